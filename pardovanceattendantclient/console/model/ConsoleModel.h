// The console main window's logic without a window. It makes the console's parts, one concern
// each, and wires them: what the console keeps on this machine (the client settings, the
// operator's address book and call log); the link to the Communications Manager (log-in, ping,
// reconnection, exit), which hands every server message to the console's message table
// (ConsoleMessageTable.h) and that to the part that handles it; the settings and view preferences;
// the update download; the server administration (the options sheet, the disconnect warnings, the
// administrator's menu); the site model; my calls (CMyCalls); and the chat.
//
// One object per process, owned by the main window, used on the window's thread only. It is a
// message target of that thread. Timers, message boxes and windows are asked of the view
// (IMainWindowView); the clock and the link can be replaced for tests.
#pragma once

#include "CACChatClient.h"
#include "ClientSettings.h"
#include "ClientUpdateDownload.h"
#include "Comlink.h"
#include "ConsoleHost.h"
#include "ConsoleLink.h"
#include "ConsoleSettings.h"
#include "ConsoleUpdate.h"
#include "ServerAdministration.h"
#include "ConferenceInfo.h"
#include "ConsoleChat.h"
#include "ConsoleMessageTable.h"
#include "ConsoleProtocol.h"
#include "ConsoleTimings.h"
#include "ExtensionData.h"
#include "HoldQueueParser.h"
#include "LineData.h"
#include "MainWindowView.h"
#include "MessageRouting.h"
#include "MyCalls.h"
#include "QWDMessage.h"
#include "RowIndex.h"
#include "RowList.h"
#include "ServerOptionsHost.h"
#include "ServerOptionsPagesHost.h"
#include "SiteDirectory.h"
#include "SiteModel.h"
#include "UserDataStore.h"
#include "ViewOptionsHost.h"
#include "ViewPreferences.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// The model's own window message: the initial load is asked for again (the link's, which hands the
// load over, is in ComlinkOwner.h). The windows hand their results back through typed calls.
constexpr UINT WM_APP_RELOAD_INITIAL_DATA = WM_APP + 1045;

// The model of the main window: it makes the parts and passes them the few things they share. The
// dialogs talk to the model (IConsoleModelHost) and to my calls.
class CConsoleModel : public CMessageTarget, public IConsoleModelHost
{
public:
    using LinkFactory = CConsoleLink::LinkFactory;
    using Clock = std::function<int64_t()>; // seconds since 1970

    // The link factory makes the links to the Communications Manager (by default CComlink).
    CConsoleModel(IMainWindowView* view, const CConsoleTimings& timings = CConsoleTimings(),
                                   LinkFactory linkFactory = LinkFactory());
    ~CConsoleModel() override;

    void SetClock(Clock clock);
    const CConsoleTimings& GetTimings() const { return m_timings; }

    // ---- The link with the Communications Manager (log-in, reconnection, exit), the settings, the
    // update, the server administration.
    CConsoleLink& GetLink() { return m_link; }
    const CConsoleLink& GetLink() const { return m_link; }
    CConsoleSettings& GetSettings() { return m_settings; }
    const CConsoleSettings& GetSettings() const { return m_settings; }
    CConsoleUpdate& GetUpdate() { return m_update; }
    const CConsoleUpdate& GetUpdate() const { return m_update; }
    CServerAdministration& GetAdministration() { return m_admin; }
    const CServerAdministration& GetAdministration() const { return m_admin; }
    // The settings, which the model and the window read.
    CClientOptions& GetOptions() { return m_settings.GetOptions(); }
    const CClientOptions& GetOptions() const { return m_settings.GetOptions(); }
    void SetWizardMode(bool wizard) { m_link.SetWizardMode(wizard); }
    bool IsWizardMode() const { return m_link.IsWizardMode(); }
    bool IsAdminMode() const { return m_admin.IsAdminMode(); }
    int GetBoxDisconnectReason() const { return m_admin.GetBoxDisconnectReason(); }
    void OnViewServerOptions() { m_admin.OnViewServerOptions(); }
    bool IsViewEnabled(int party) const { return m_settings.IsViewEnabled(party); }

    // The window is up: the settings are read, the periodic timers run and the login dialog is
    // asked for (queued, so it opens once the window has finished its own start).
    void OnInitDialog();
    // Ends every dialog thread the console shows (the calls', the administration's, the link's and the update's).
    void StopDialogThreads();

    // What the console keeps on this machine: the settings of everybody who uses it here, and the
    // signed-in operator's address book and call log (open from the log-in to the exit).
    ClientSettings& GetClientSettings() { return m_clientSettings; }
    CUserDataStore& GetUserDataStore() { return m_userData; }

    // IConsoleModelHost: what the console's dialogs ask of the console.
    const CSiteDirectory* GetSiteDirectory() const override { return &m_site.GetSiteDirectory(); }
    bool IsServerConnected() const override { return m_admin.IsServerConnected(); }
    int GetDisplayOption() const override { return m_settings.GetDisplayOption(); }
    std::string GetPreferredHG() const override { return m_settings.GetPreferredHG(); }
    int GetC2CDblClickAction() const override { return m_settings.GetC2CDblClickAction(); }
    std::shared_ptr<UserDataAccessManager> GetUserData() const override { return m_userData.Get(); }

    // ---- Sending: through the link.
    bool SendMessageToServer(CQWDMessage& msg, bool bCloseOnError);
    template <class Record> bool SendRecord(const Record& record, bool bCloseOnError)
    {
        return m_link.SendRecord(record, bCloseOnError);
    }
    // Ends the windows of the calls (the transfer dialog and question, the after-page notice).
    void StopCallWindows();
    // Empties the site's records and rows, the own calls and the queues.
    void EmptyModel();

    // ---- Timers.
    void SetTimers();
    void KillTimers();
    void OnTimer(UINT id);

    // ---- Pop-up notification. The pop-up's clean-up (timer 5) runs only while a pop-up exists;
    // windows that show one themselves call WatchTaskbarPopup after showing it.
    void ShowTaskbarPopup(const CString& name, const CString& number);
    void DeleteTaskbarPopup();
    void WatchTaskbarPopup();
    // The periodic timers run only while they have work: the blinking while a party rings or is
    // held, the timers of the own calls (durations, hold sweep, call-time prune) while there are
    // own calls. Called after every change of them.
    void UpdateDemandTimers();

    // ---- Server messages: a message handed in here goes through the link as the link's own do,
    // to the console's message table. A status message comes with the record the link read of
    // it, and is read only when none is given.
    void OnMessage(const CQWDMessage& message, const SLinkReadRecord& read = {});

    // ---- The site's extensions and lines (the lists' records and rows) and my calls.
    CSiteModel& GetSiteModel() { return m_site; }
    const CSiteModel& GetSiteModel() const { return m_site; }
    CMyCalls& GetMyCalls() { return m_calls; }
    const CMyCalls& GetMyCalls() const { return m_calls; }
    bool IsInitialLoadFinished() const { return m_site.IsInitialLoadFinished(); }

    // ---- Initial load.
    LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam);
    LRESULT OnReloadInitialData(WPARAM wParam, LPARAM lParam);

    // ---- Chat and presence (CConsoleChat). The chat windows' requests (CACChatClient) go to the
    // chat, which sends them under the operator's own id.
    CConsoleChat& GetChat() { return m_chat; }

    // ---- State read by the window and by tests.
    bool AreTimersStarted() const { return m_bTimersStarted; }
    int GetMyExtension() const { return m_myExtension; }
    int GetMyDialNumber() const { return m_myDialNumber; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    int64_t Now() const;

private:
    friend struct CConsoleMessageTableRows;
    // The parts the console's message table hands the server's messages to.
    SConsoleMessageParts MessageParts();

    // The model's server messages (ConsoleMessageTable.cpp).
    void OnExtensionStatusChanged(const ConsoleProtocol::SExtensionStatusChanged& changed);
    void OnLineStatusChanged(const ConsoleProtocol::SLineStatusChanged& changed);
    void OnOnlineStatus(const ConsoleProtocol::SOnlineStatus& status);

    // Shared steps.
    // What the chat is passed of the rest of the model.
    CConsoleChat::SShared ChatShared();
    // What my calls are passed of the rest of the model.
    CMyCalls::SShared CallsShared();
    // What the link is passed of the rest of the console.
    CConsoleLink::SParts LinkParts();
    // Shows, each in a message, the problems with the console's own files not told yet.
    void TellLocalFileProblems();

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    Clock m_clock;

    // Own extension.
    int m_myExtension = 0;
    int m_myDialNumber = 0;
    bool m_bMySipPhone = false;

    // Modes and flags.
    bool m_bTimersStarted = false;
    bool m_bPopupCleanupRunning = false;
    std::set<UINT> m_demandTimers; // the timers of UpdateDemandTimers that run now

    // The stores come first: the parts read and write them.
    ClientSettings m_clientSettings;
    CUserDataStore m_userData;
    // The windows' hand-backs and the parts' later steps, run once the call that queued them has
    // returned; closed before the parts go.
    std::shared_ptr<CCallQueue> m_pQueue;
    // The model's parts come next: the site model reads the settings. The link makes its first
    // link once the site model and the chat exist.
    CConsoleSettings m_settings;
    CConsoleLink m_link;
    CConsoleUpdate m_update;
    CServerAdministration m_admin;
    // The site's records and rows; its directory outlives the links that fill it.
    CSiteModel m_site;
    CMyCalls m_calls;

    // The site's extensions as they were when the site was last emptied (the PBX link went): chat
    // does not need the PBX, and a message that arrives before the site comes again still finds
    // its sender's name and number. Replaced at each emptying of a loaded site.
    std::unordered_map<int, CExtensionData> m_chatPartners;
    // The extension's record, from the site or else from m_chatPartners (an invalid URL when
    // neither knows it).
    CExtensionData ChatPartner(int url) const;
    CConsoleChat m_chat;
};
