// Shows one OK message box on its own UI thread: informational, or fatal (error icon, the text
// after "The application is closing down:", and the on-close message posted to the destination
// window after OK).
#pragma once

#include "CMessageBoxDialog.h"
#include "CWinThread.h"

#include <memory>

class CDialogThread : public CWinThread
{
    DECLARE_DYNCREATE(CDialogThread)

public:
    CDialogThread();
    ~CDialogThread() override;

    // The message text (the setter's name says caption); it wins over the string id.
    void SetCaption(const CString& strCaption) { m_strCaption = strCaption; }
    void SetCaptionID(UINT nCaptionID) { m_nCaptionID = nCaptionID; }
    void SetPostCloseOnOK(bool bPostCloseOnOK) { m_bPostCloseOnOK = bPostCloseOnOK; }
    void SetDestinationHwnd(HWND hDestination) { m_hDestination = hDestination; }
    void SetOnCloseMessage(UINT nOnCloseMessage) { m_nOnCloseMessage = nOnCloseMessage; }

    BOOL InitInstance() override;

private:
    UINT m_nCaptionID = static_cast<UINT>(-1);
    CString m_strCaption;
    bool m_bPostCloseOnOK = false;
    HWND m_hDestination = nullptr;
    UINT m_nOnCloseMessage = 0;
    std::unique_ptr<CMessageBoxDialog> m_pBox;
};
