// The borderless please-wait window: a text from the string table and the connecting animation.
// Enter and Escape do nothing; its thread ends it.
#pragma once

#include "CNoticeWindow.h"

class CGeneralWarning : public CNoticeWindow
{
public:
    explicit CGeneralWarning(CWnd* pParent = nullptr);

    void SetMsgID(UINT nMsgID) { m_nMsgID = nMsgID; }
    UINT GetMsgID() const { return m_nMsgID; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    UINT m_nMsgID = static_cast<UINT>(-1);
};
