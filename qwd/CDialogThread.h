// Shows one OK message box as a dialog thread: informational, or fatal (error icon, the text
// after "The application is closing down:", and the on-close call made after OK).
#pragma once

#include "CMessageBoxDialog.h"
#include "CWinThread.h"

#include <functional>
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
    // Called once a fatal message has been closed with OK.
    void SetOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    // The box belongs to the main window and stays above it (CWinThread::RunDialog).
    void SetOwnedByMainWindow(bool bOwned) { m_bOwned = bOwned; }

    BOOL InitInstance() override;

private:
    UINT m_nCaptionID = static_cast<UINT>(-1);
    CString m_strCaption;
    bool m_bPostCloseOnOK = false;
    bool m_bOwned = false;
    std::function<void()> m_onClose;
    std::unique_ptr<CMessageBoxDialog> m_pBox;
};
