// The console's session with the Communications Manager: it makes the console's parts of one
// concern each and wires them: the link (log-in, ping, reconnection, exit, the handing of server
// messages to the console's message table), the settings and view preferences, the update
// download, and the server administration (the options sheet, the disconnect warnings, the
// administrator's menu). What the administration needs of the rest of the console the link gives
// it (IAdministrationLink).
//
// One object per process, made by the main window's model and used on the window's thread only.
// The view, the timings and the site model are passed in; the few steps of the rest of the model
// the parts take part in (emptying the model, its timers, its windows) are passed as SParts.
#pragma once

#include "ConsoleLink.h"
#include "ConsoleSettings.h"
#include "ConsoleUpdate.h"
#include "ConsoleHost.h"
#include "MainWindowView.h"
#include "MessageRouting.h"
#include "ServerAdministration.h"
#include "SiteModel.h"

#include <functional>
#include <memory>
#include <string>

class CConsoleChat;
class CUserDataStore;


class CConsoleSession : public IConsoleSessionHost
{
public:
    using LinkFactory = CConsoleLink::LinkFactory;
    // What the session is passed of the rest of the model.
    struct SParts
    {
        // Every server message, handed to the console's message table, with the record the link
        // read of a status message.
        std::function<void(const CQWDMessage&, const SLinkReadRecord&)> dispatch;
        // The link has the initial load: the model takes it over (IComlinkOwner).
        std::function<LRESULT(WPARAM, LPARAM)> loadInitialData;
        // After each server message: the model's timers follow its state.
        std::function<void()> afterMessage;
        // Empties the site's records and rows, the own calls and the queues.
        std::function<void()> emptyModel;
        // The model's periodic timers start (logged in) and stop.
        std::function<void()> startTimers;
        std::function<void()> stopTimers;
        // Ends the windows of the calls (the transfer dialog and question, the after-page notice).
        std::function<void()> stopCallWindows;
        // The operator's own extension (its URL and dial number) once the site is loaded.
        std::function<int()> ownExtension;
        std::function<int()> ownDialNumber;
    };

    // The stores, the site model and the chat are the model's; the session's parts keep references,
    // and the link makes its first link when Start is called. Made on the window's thread, whose
    // queue runs the windows' hand-backs.
    CConsoleSession(IMainWindowView* view, const CConsoleTimings& timings, const SConsoleStores& stores,
                    CSiteModel& site, CConsoleChat& chat, SParts parts, LinkFactory linkFactory = LinkFactory());
    ~CConsoleSession() override;
    // Makes the first link (the model's parts exist by now).
    void Start();

    CConsoleLink& GetLink() { return m_link; }
    const CConsoleLink& GetLink() const { return m_link; }
    CConsoleSettings& GetSettings() { return m_settings; }
    const CConsoleSettings& GetSettings() const { return m_settings; }
    CConsoleUpdate& GetUpdate() { return m_update; }
    const CConsoleUpdate& GetUpdate() const { return m_update; }
    CServerAdministration& GetAdministration() { return m_admin; }
    const CServerAdministration& GetAdministration() const { return m_admin; }

    void SetWizardMode(bool wizard) { m_link.SetWizardMode(wizard); }
    // The window is up: the settings are read, the periodic timers run and the login dialog is
    // asked for (queued, so it opens once the window has finished its own start).
    void OnInitDialog();
    // The session's timers (the link's, the options reply). False for a timer that is not theirs.
    bool OnTimer(UINT id);
    // Ends every dialog thread the console shows (the session's and the calls').
    void StopDialogThreads();

    // The operator's own extension came online: the not-connected window goes.
    void OnOwnExtensionOnline() { m_admin.OnOwnExtensionOnline(); }

    // ---- Server administration.
    void OnViewServerOptions() { m_admin.OnViewServerOptions(); }
    bool IsAdminMode() const { return m_admin.IsAdminMode(); }
    bool IsWizardMode() const { return m_link.IsWizardMode(); }
    int GetBoxDisconnectReason() const { return m_admin.GetBoxDisconnectReason(); }

    // IConsoleSessionHost: what the console's dialogs ask of the session.
    const CSiteDirectory* GetSiteDirectory() const override { return &m_site.GetSiteDirectory(); }
    bool IsServerConnected() const override { return m_admin.IsServerConnected(); }
    int GetDisplayOption() const override { return m_settings.GetDisplayOption(); }
    std::string GetPreferredHG() const override { return m_settings.GetPreferredHG(); }
    int GetC2CDblClickAction() const override { return m_settings.GetC2CDblClickAction(); }
    std::shared_ptr<UserDataAccessManager> GetUserData() const override;

private:
    // What the link is passed of the rest of the console.
    CConsoleLink::SParts LinkParts();
    // Shows, each in a message, the problems with the console's own files not told yet.
    void TellLocalFileProblems();

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    CUserDataStore& m_userData;
    CSiteModel& m_site;
    SParts m_parts;
    // The windows' hand-backs and the parts' later steps, run once the call that queued them has
    // returned; closed
    // before the parts go.
    std::shared_ptr<CCallQueue> m_pQueue;

    CConsoleSettings m_settings;
    CConsoleLink m_link;
    CConsoleUpdate m_update;
    CServerAdministration m_admin;
};
