// What my calls (CMyCalls) ask of the window's call actions: the call buttons' states and the call
// dialogs. The call-actions view (CCallActionsView) answers it; each function does nothing (or
// answers IDCANCEL, or starts no window) until a view is there.
#pragma once

#include "CallUiRules.h"
#include "CallWindowsHost.h"
#include "MainWindowView.h"
#include "SiteDirectory.h"

#include <vector>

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
    // The park-orbits dialog, run modally with the main window as parent; the orbit of the call
    // selected in my calls (0 when none is parked there) is chosen when it opens.
    virtual void RunUnparkDialog(int /*selectedSlot*/) {}
    // A call the operator parked waits in the slot: the park notification with the slot's text, run
    // modally: IDOK when the operator chose to page
    // the parked call, IDCANCEL when it was closed.
    virtual INT_PTR RunParkNotification(int /*slot*/) { return IDCANCEL; }
    // The page dialog, run modally: IDOK with the page kind (0 ring group, 1 intercom, 2 overhead)
    // and the dial string it made, or IDCANCEL.
    virtual INT_PTR RunPageDialog(int& /*pageKind*/, CString& /*dialString*/) { return IDCANCEL; }

    // The windows below are dialog threads and hand the operator's choice back to calls, the
    // hand-back my calls made for that window.
    // The transfer dialog for the call of the party (its status at opening, -1 when it is neither
    // an extension nor a line): the target chosen, or Cancel; it stays until it is stopped.
    virtual std::shared_ptr<IWindowThread>
    StartTransferDialog(std::shared_ptr<ICallWindowsHost> /*calls*/, int /*party*/, int /*partyStatus*/,
                        const std::vector<CSiteDirectory::ResourceEntry>& /*huntGroups*/,
                        bool /*screenedAllowed*/)
    {
        return nullptr;
    }
    // The question of a screened transfer ("Transfer" enabled or not); it ends with its answer.
    virtual std::shared_ptr<IWindowThread> StartTransferConfirm(std::shared_ptr<ICallWindowsHost> /*calls*/,
                                                                bool /*transferEnabled*/)
    {
        return nullptr;
    }
    // The after-page window: "Return" or "Hang Up"; it ends with the choice.
    virtual std::shared_ptr<IWindowThread> StartAfterPageDialog(std::shared_ptr<ICallWindowsHost> /*calls*/,
                                                                bool /*showReturn*/)
    {
        return nullptr;
    }
};
