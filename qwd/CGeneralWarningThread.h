// Shows the please-wait window (CGeneralWarning) with a string of the library until WM_QUIT.
#pragma once

#include "CGeneralWarning.h"
#include "CWinThread.h"

#include <memory>

class CGeneralWarningThread : public CWinThread
{
    DECLARE_DYNCREATE(CGeneralWarningThread)

public:
    CGeneralWarningThread();
    ~CGeneralWarningThread() override;

    void SetMsgID(UINT nMsgID) { m_nMsgID = nMsgID; }

    BOOL InitInstance() override;

private:
    UINT m_nMsgID = static_cast<UINT>(-1);
    std::unique_ptr<CGeneralWarning> m_pWarning;
};
