// After a page the operator chooses between going back to the held call and hanging up. The
// notifier remembers the extension paged over its intercom and shows the after-page window (a
// dialog thread, through the main window's view) when the page is answered, and takes it
// down again when the call ends.
#pragma once

#include "CallsView.h"

#include <memory>

class CPVAfterPageNotifier
{
public:
    // view: what starts the window; stopWaitMs: how long taking the window down may wait for it.
    CPVAfterPageNotifier(ICallsView* view, DWORD stopWaitMs = 2000);

    // Forgets the paged party.
    void Reset() { m_nPagedParty = 0; }
    void SetShowReturnButton(bool show) { m_bShowReturnButton = show; }
    int GetPagedParty() const { return m_nPagedParty; }
    void SetPagedParty(int party) { m_nPagedParty = party; }
    void SetView(ICallsView* view) { m_pView = view; }

    // The after-page window is up. A window the operator has already closed counts as down.
    bool IsCreated() const;
    // A window was started and not taken down since (the operator may have closed it).
    bool HasWindow() const { return m_pAfterPageDialogThread != nullptr; }
    // Starts the after-page window, replacing one that is up; its choice goes to calls.
    void ShowDialog(std::shared_ptr<ICallWindowsHost> calls);
    // Takes the window down (when up) and forgets the paged party.
    void HideDialog();

private:
    ICallsView* m_pView;
    DWORD m_stopWaitMs;
    int m_nPagedParty = 0;
    bool m_bShowReturnButton = false;
    std::shared_ptr<IWindowThread> m_pAfterPageDialogThread;
};
