// Asks a Yes/No question as a dialog thread and posts the answer to the destination window:
// Yes the on-yes message (0, 0), No the on-no message (on-no wParam, 0).
#pragma once

#include "CMessageBoxDialog.h"
#include "CWinThread.h"

#include <memory>

class CYesNoDialogThread : public CWinThread
{
    DECLARE_DYNCREATE(CYesNoDialogThread)

public:
    CYesNoDialogThread();
    ~CYesNoDialogThread() override;

    // The question's text; the string id wins over it.
    void SetCaption(const CString& strCaption) { m_strCaption = strCaption; }
    void SetCaptionID(UINT nCaptionID) { m_nCaptionID = nCaptionID; }
    void SetDestinationHwnd(HWND hDestination) { m_hDestination = hDestination; }
    void SetOnYesMessage(UINT nOnYesMessage) { m_nOnYesMessage = nOnYesMessage; }
    void SetOnNoMessage(UINT nOnNoMessage) { m_nOnNoMessage = nOnNoMessage; }
    void SetOnNoMessageWParam(UINT nOnNoWParam) { m_nOnNoWParam = nOnNoWParam; }

    BOOL InitInstance() override;

private:
    UINT m_nCaptionID = static_cast<UINT>(-1);
    CString m_strCaption;
    HWND m_hDestination = nullptr;
    UINT m_nOnYesMessage = 0;
    UINT m_nOnNoMessage = 0;
    UINT m_nOnNoWParam = 0;
    std::unique_ptr<CMessageBoxDialog> m_pBox;
};
