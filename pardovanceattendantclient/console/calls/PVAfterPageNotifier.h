// After a page the operator chooses between going back to the held call and hanging up. The
// notifier remembers the extension paged over its intercom and shows the after-page window (on a
// UI thread of its own, through the main window's view) when the page is answered, and takes it
// down again when the call ends.
#pragma once

#include "CallsView.h"

#include <memory>

class CPVAfterPageNotifier
{
public:
    // view: what starts the window; owner: the handle the window's two commands go to; stopWaitMs:
    // how long taking the window down may wait for it.
    CPVAfterPageNotifier(ICallsView* view, HWND owner, DWORD stopWaitMs = 2000);

    // Forgets the paged party.
    void Reset() { m_nPagedParty = 0; }
    void SetShowReturnButton(bool show) { m_bShowReturnButton = show; }
    bool GetShowReturnButton() const { return m_bShowReturnButton; }
    int GetPagedParty() const { return m_nPagedParty; }
    void SetPagedParty(int party) { m_nPagedParty = party; }
    void SetOwner(HWND owner) { m_hOwner = owner; }
    void SetView(ICallsView* view) { m_pView = view; }

    // The after-page window is up. A window the operator has already closed counts as down.
    bool IsCreated() const;
    // Starts the after-page window: "Return" sends WM_APP_DO_FLASH5, "Hang Up" WM_APP_DO_HANGUP
    // to the owner.
    void ShowDialog();
    // Takes the window down (when up) and forgets the paged party.
    void HideDialog();

private:
    ICallsView* m_pView;
    HWND m_hOwner;
    DWORD m_stopWaitMs;
    int m_nPagedParty = 0;
    bool m_bShowReturnButton = false;
    std::shared_ptr<IWindowThread> m_pAfterPageDialogThread;
};
