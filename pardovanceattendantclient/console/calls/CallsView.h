// What my calls (CMyCalls) ask of the window's call actions: the call buttons' states and the call
// dialogs. The call-actions view (CCallActionsView) answers it; each function does nothing (or
// answers IDCANCEL, or starts no window) until a view is there.
#pragma once

#include "CallUiRules.h"
#include "MainWindowView.h"

class ICallsView
{
public:
    virtual ~ICallsView() = default;

    // The call buttons, their faces and the calls menu as my calls computed them.
    virtual void ShowCallActions(const CallActionsState& /*state*/) {}
    // The menu of the extension list's item (-1: none selected) that the operator asked for.
    virtual void ShowExtensionMenu(const ExtensionMenuStates& /*states*/, int /*item*/) {}

    // The voicemail-transfer dialog, run modally: IDOK with the operator's choice (the own mailbox,
    // or the mailbox number chosen), or IDCANCEL.
    virtual INT_PTR RunVoicemailTransfer(bool& /*ownMailbox*/, int& /*mailbox*/) { return IDCANCEL; }
    // The park-orbits dialog, run modally with the main window as parent.
    virtual void RunUnparkDialog() {}
    // A call the operator parked waits in the slot: the park notification with the slot's text, run
    // modally: IDOK when the operator chose to page
    // the parked call, IDCANCEL when it was closed.
    virtual INT_PTR RunParkNotification(int /*slot*/) { return IDCANCEL; }
    // The page dialog, run modally: IDOK with the page kind (0 ring group, 1 intercom, 2 overhead)
    // and the dial string it made, or IDCANCEL.
    virtual INT_PTR RunPageDialog(int& /*pageKind*/, CString& /*dialString*/) { return IDCANCEL; }

    // The transfer dialog for the call of the party (its status at opening, -1 when it is neither
    // an extension nor a line); its result comes back as one of the WM_APP_TRANSFER_ messages to
    // the destination, and it stays until it is stopped.
    virtual std::shared_ptr<IWindowThread>
    StartTransferDialog(HWND /*destination*/, int /*party*/, int /*partyStatus*/,
                        const std::vector<CSiteDirectory::ResourceEntry>& /*huntGroups*/,
                        bool /*screenedAllowed*/)
    {
        return nullptr;
    }
    // The question of a screened transfer ("Transfer" enabled or not); it posts WM_APP_SEND_FLASH
    // with 4 or 5 to the destination and ends with its answer.
    virtual std::shared_ptr<IWindowThread> StartTransferConfirm(HWND /*destination*/,
                                                                bool /*transferEnabled*/)
    {
        return nullptr;
    }
    // The after-page window: "Return" sends flash5Id, "Hang Up" hangupId to the destination.
    virtual std::shared_ptr<IWindowThread> StartAfterPageDialog(HWND /*destination*/, bool /*showReturn*/,
                                                                UINT /*hangupId*/, UINT /*flash5Id*/)
    {
        return nullptr;
    }
};
