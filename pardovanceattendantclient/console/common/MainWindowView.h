// What the main window's logic needs of the window that shows it: timers, message boxes, the login
// dialog, the windows shown as dialog threads, and a few hooks into the panels that other
// parts of the window own. The Qt main window implements it; tests implement it with recordings.
#pragma once

#include "CString.h"
#include "MessageRouting.h"
#include "ReconnectingWarningHost.h"
#include "UiTypes.h"
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <vector>

class IDisconnectWarningHost;
class IReconnectingToPBXHost;

// A window shown as a dialog thread (a CWinThread: it runs on the GUI thread), as the main window
// starts and stops it.
class IWindowThread
{
public:
    virtual ~IWindowThread() = default;
    // Ends the window (WM_QUIT to it) and waits at most the time for it to close; true when it has
    // ended.
    virtual bool Stop(DWORD waitMs) = 0;
    virtual bool HasEnded() const = 0;
    virtual BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Message windows only: whether closing the window posts its close message.
    virtual void SetPostCloseOnOK(bool /*post*/) {}
};

// True while the window is up.
bool IsWindowThreadRunning(const std::shared_ptr<IWindowThread>& thread);
// Ends the window, if any, and forgets it: waits at most waitMs and logs a window that did not end
// in time (name: how the log calls it; empty logs nothing on success).
void EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name, DWORD waitMs);

// The fields of the login dialog.
struct CLoginValues
{
    CString userName;
    CString password;
    CString serverIP;
    int serverPort = -1;
    bool rememberMe = false;
    bool savePassword = false;
    bool signInAuto = false;
    bool ignoreSignInAuto = false;
};

// One login dialog, shown once or again after a failed connection.
class ILoginPrompt
{
public:
    virtual ~ILoginPrompt() = default;
    virtual void SetValues(const CLoginValues& values) = 0;
    virtual CLoginValues GetValues() const = 0;
    virtual void SetAuthErrorMode() = 0;
    virtual void IgnoreSignInAutomaticallyForOneTurn() = 0;
    // Ends the dialog's please-wait window, if one is up.
    virtual void RemoveWarning() = 0;
    // IDOK, IDCANCEL, or -1 when it could not be shown.
    virtual INT_PTR DoModal() = 0;
};

// What a chat window is opened with: who opened it (the operator, or a message that arrived), the
// partner and the operator as dial number, name and resource id.
struct CChatWindowRequest
{
    bool bOpenedByOperator = false;
    int nPartnerNumber = 0;
    CString partnerName;
    int nOwnNumber = 0;
    CString ownName;
    int nOwnId = 0;
    int nPartnerId = 0;
};

class IMainWindowView
{
public:
    virtual ~IMainWindowView() = default;

    // Window timers: the logic's OnTimer runs on the window's thread for each tick.
    virtual void SetTimer(UINT id, UINT periodMs) = 0;
    virtual void KillTimer(UINT id) = 0;

    // A modal message box; returns the button chosen (IDOK, IDYES, IDNO).
    virtual int MessageBox(const CString& text, const CString& caption, UINT type) = 0;
    virtual std::unique_ptr<ILoginPrompt> CreateLoginPrompt(const CString& extension, const CString& serverIP,
                                                            int serverPort, bool focusPassword) = 0;

    // Ends the main window's message loop (the quit message).
    virtual void PostQuit() = 0;
    // Ends the main dialog with the result.
    virtual void EndMainDialog(int result) = 0;

    // Dialog threads; each returns null when the window could not be started. What a window hands
    // back (the host's methods, the close or cancel call) is called from the window's handler: the
    // caller's side queues it to run once that handler has returned.
    virtual std::shared_ptr<IWindowThread>
    StartReconnectingWarning(std::shared_ptr<IReconnectingWarningHost> host) = 0;
    // The window of the Communications Manager reconnecting to the PBX; its buttons report to the host.
    virtual std::shared_ptr<IWindowThread> StartReconnectingToPBXWindow(std::shared_ptr<IReconnectingToPBXHost> host) = 0;
    virtual std::shared_ptr<IWindowThread> StartMessageWindow(const CString& text, bool postCloseOnOK,
                                                              std::function<void()> onClose) = 0;
    virtual std::shared_ptr<IWindowThread> StartConfigurationChangeWarning() = 0;
    // The countdown of a timed disconnection; its buttons and its end report to the host.
    virtual std::shared_ptr<IWindowThread> StartDisconnectWarning(int timeoutSeconds, bool initiator,
                                                                  std::shared_ptr<IDisconnectWarningHost> host) = 0;
    virtual std::shared_ptr<IWindowThread> StartClientUpdateWindow(int updateMode, int packetCount,
                                                                   std::function<void()> onCancel) = 0;

    // Window state the logic decides.
    virtual void ShowSplash() {}
    virtual void HideSplash() {}
    virtual void SetWindowTitle(const CString& /*title*/) {}
    virtual void SetTrayTip(const CString& /*text*/) {}
    // A notice the operator reads when she likes: shown out of the way, never over her calls,
    // never taking the focus or the keyboard, until she dismisses it.
    virtual void ShowNotice(const CString& text) = 0;
    virtual void HideTrayIcon() {}
    virtual void EnableAdminUI(bool /*enable*/) {}
    // The model was (re)loaded: the window lays its lists out again.
    virtual void OnInitialLoadApplied() {}
    // The user's database is open (or was reloaded): the address book shows its entries.
    virtual void PopulatePhonebook() {}
    // The server went away: the address book shows nothing until the next load.
    virtual void ClearPhonebook() {}
    // The settings are about to be written: the window puts the ones it keeps itself (menu bar,
    // minimizing, lines panel) into the logic's copy.
    virtual void StoreWindowSettings() {}
    // The extension lists' height, remembered at exit: negative when they were collapsed, 0 when
    // the window never laid them out.
    virtual int GetExtensionListHeight() { return 0; }

    // Hooks into parts of the window built elsewhere (pop-ups, chat windows).
    virtual void TaskBarPopUp(const CString& /*name*/, const CString& /*number*/) {}
    virtual void DeleteTaskbarPopup() {}
    // Whether a pop-up exists (shown, or hiding and not yet released); the logic runs timer 5 only
    // while one does.
    virtual bool HasTaskbarPopup() const { return false; }
    // Timer 5: releases the pop-up once it has hidden itself.
    virtual void CleanUpTaskbarPopup() {}
    // Chat windows, one per partner (by resource id): whether one is open, bringing it to the
    // front, opening one (false when it could not be created), and what they show.
    virtual bool IsInChatWith(int /*partner*/) { return false; }
    virtual void RaiseChatWindow(int /*partner*/) {}
    virtual bool StartConversationWindow(const CChatWindowRequest& /*request*/) { return false; }
    // A line of the chat with the partner (the sender's): the partner's window shows it and clears
    // its typing notice.
    virtual void ChatMessage(int /*partner*/, int /*sender*/, const CString& /*text*/) {}
    virtual void ChatTypingNotification(int /*partner*/, const CString& /*text*/) {}
    virtual void ChatPartnerOnline(int /*partner*/, bool /*online*/) {}

    // The Communications Manager options sheet, run modally: IDOK, IDCANCEL or -1.
    virtual INT_PTR RunServerOptionsSheet() { return -1; }
    // The sheet's Apply button, while the sheet is open.
    virtual void EnableServerOptionsApply(bool /*enable*/) {}

    // The administrator build's port selector, run modally: IDOK with the port entered, or IDCANCEL.
    virtual INT_PTR RunPortSelector(int& /*port*/) { return IDCANCEL; }
    // Keeps the window answering for the time (a wait of the administrator build).
    virtual void WaitKeepingWindowAlive(UINT ms) = 0;

    // Runs the compaction of the user's call log at exit behind the compaction dialog, which stays
    // up until the work is done; false when the window has no dialog (the logic then compacts by
    // itself).
    virtual bool RunCompactingDialog(std::function<bool()> compaction)
    {
        (void)compaction;
        return false;
    }

    // Starts a program (the console itself at logout); true when it was started.
    virtual bool StartProgram(const CString& path) = 0;
};
