// The console's side of the Communications Manager's administration: the options an administrator
// edits in the options sheet (requested, shown, then saved or cancelled), the state of the
// Communications Manager's PBX link as it reports it, the consoles connected to it, connecting and
// disconnecting that link (optionally after a timed warning to every console), and the windows of
// the concern: the disconnect warning, the configuration-change notice, the Communications Manager
// reconnecting to the PBX, and the not-connected notice.
//
// One object, made by the console's model and used on the GUI thread only. The console's message
// table hands it the server messages of the administration (ConsoleMessageTable.h); what it needs
// of the link comes through IAdministrationLink. Its windows and the option pages hand back through
// typed interfaces whose calls it queues to run later; what it tells the pages goes the
// same way, to the pages still attached when the call runs.
#pragma once

#include "CallQueue.h"
#include "ConsoleProtocol.h"
#include "ConsoleTimings.h"
#include "MainWindowView.h"
#include "QWDMessage.h"
#include "ServerOptions.h"
#include "ServerOptionsHost.h"
#include "ServerOptionsPagesHost.h"

#include <functional>
#include <memory>
#include <vector>

class CSiteModel;

// What the administration needs of the console's link (CConsoleLink).
class IAdministrationLink
{
public:
    virtual ~IAdministrationLink() = default;
    // Sends to the Communications Manager (a failed send closes the link); false when it did not go.
    virtual bool SendToServer(CQWDMessage& message) = 0;
    virtual bool IsWizardMode() const = 0;
    // The console ends, as by its exit command.
    virtual void ExitConsole() = 0;
    // The caption of the console's message boxes.
    virtual CString ProgramCaption() const = 0;
    // The operator's own extension: its resource id and its dial number (0 before the site is loaded).
    virtual int OwnExtension() const = 0;
    virtual int OwnDialNumber() const = 0;
    // Ends every dialog thread the console shows, the administration's too.
    virtual void StopDialogThreads() = 0;
    // A message window; closing it ends the console when closeEnds.
    virtual std::shared_ptr<IWindowThread> ShowMessageWindow(const CString& text, bool closeEnds) = 0;
    // Empties the site's records and rows.
    virtual void EmptyModel() = 0;
    // The reconnecting-to-server warning: whether it is up, and ending it with the reconnection.
    virtual bool IsReconnectingToServer() const = 0;
    virtual void EndReconnectingToServer() = 0;
    // The title says that the Communications Manager holds no link to the phone system and is not
    // trying to win it back, until the site is loaded again.
    virtual void SetPhoneSystemAwayCaption() = 0;
};

class CServerAdministration : public IServerOptionsHost, public IServerOptionsPagesHost
{
public:
    CServerAdministration(IAdministrationLink& link, IMainWindowView* view, const CConsoleTimings& timings,
                          CSiteModel& site);
    ~CServerAdministration() override;

    // TIMER_OPTIONS_REPLY: in wizard mode a request the Communications Manager has not answered
    // in time ends the console.
    void CheckServerOptionsClosure();

    // The administrator's menu: asks the Communications Manager for its options (once at a time);
    // its reply opens the sheet.
    void OnViewServerOptions();
    // The sheet's OK or Cancel: in wizard mode the save or the cancel follows and the sheet stays
    // open (true); otherwise nothing happens here (false).
    bool HandlePropSheetClose(bool bOk);
    // The sheet's Apply: the options are saved while the sheet stays open.
    void PostPropSheetApplyPressed();
    // The sheet's validation error goes to the pages.
    void PostOptionsValidationError(int nCode);

    // The console's own events that touch the administration's windows and state.
    // The link to the Communications Manager was lost or it is shutting down: its PBX link is unknown.
    void OnServerGone() { m_options.SetServerConnected(false); }
    // A reconnection to the Communications Manager starts: its reconnecting-to-PBX window goes.
    void OnReconnectingToServer();
    // The operator's own extension came online: the not-connected window goes.
    void OnOwnExtensionOnline();
    // A user logged in or out of the Communications Manager (the connected consoles change).
    void OnUserStatusChanged(bool joined, const std::string& name, int kind);
    // Ends the administration's windows; bExiting: the not-connected notice as well, without its
    // close ending the console.
    void StopWindows(bool bExiting);

    // State.
    CServerOptions& GetOptions() override { return m_options; }
    bool IsAdminMode() const { return m_bAdminMode; }
    bool IsServerConnected() const { return m_bServerConnected; }
    bool IsBoxFailureReported() const { return m_bBoxFailureReported; }
    int GetBoxDisconnectReason() const override { return m_nBoxDisconnectReason; }
    bool IsReconnectingToPBXWindowShown() const { return IsWindowThreadRunning(m_pReconnectingToPBXThread); }
    bool IsNotConnectedWindowShown() const { return IsWindowThreadRunning(m_pNotConnectedThread); }

    // IServerOptionsPagesHost: what the option pages ask.
    const CSiteDirectory* GetSiteDirectory() const override;
    bool IsWizardMode() const override { return m_link.IsWizardMode(); }
    bool IsInitialLoadFinished() const override;
    void AttachPage(IServerOptionsPage* page) override;
    void DetachPage(IServerOptionsPage* page) override;
    void ConnectServer() override;
    void DisconnectServer() override;
    void SendConnectedUsersListRequest() override;
    void PostSendDisconnectServerWarning(int nSeconds) override;
    std::shared_ptr<IDisconnectWarningHost> GetDisconnectWarningHost() override;
    void PostDisplayReconnectingServerToPBXDialog() override;

    // IServerOptionsHost: what the options model asks.
    CString GetServerOptionsString() override { return m_strServerOptions; }
    bool IsServerConnected() override { return m_bServerConnected; }
    void SendServerSettings() override;

private:
    friend struct CConsoleMessageTableRows;
    // What the administration's windows hand back: queued, run later while the
    // administration lives.
    class CWindowsHost;

    template <class Record> bool Send(const Record& record);

    // The server's messages.
    void OnServerOptionsReply(const ConsoleProtocol::SServerOptionsReply& reply);
    void OnServerOptionsLocked();
    void OnServerOptionsSaved();
    void OnServerOptionsSaveFailed();
    void OnServerOptionsChanged(const ConsoleProtocol::SServerOptionsChanged& changed);
    void OnConnectedUsersListResponse(const ConsoleProtocol::SConnectedUsersListResponse& lists);
    void OnServerProvisioningData(const ConsoleProtocol::SServerProvisioningData& data);
    void OnServerConnectSucceeded(const ConsoleProtocol::SServerConnectSucceeded& succeeded);
    void OnServerConnectFailed(const ConsoleProtocol::SServerConnectFailed& failed);
    void OnServerConnectionLost(const ConsoleProtocol::SServerConnectionLost& lost);
    void OnServerDisconnectedFromPBX();
    void OnServerDisconnectSucceeded();
    void OnIncorrectPBXPassword();
    void OnIncorrectFWVersion(const ConsoleProtocol::SIncorrectFWVersion& firmware);
    void OnDisconnectWarning(const ConsoleProtocol::SDisconnectWarningRelay& warning);
    void OnDisconnectWarningAborted();
    void OnConfigurationChangeWarning();
    void OnConfigurationChanged();
    void OnServerConnectionEvent(const ConsoleProtocol::SServerConnectionEvent& event);
    void OnCancelAutoReconnectToPBXResponse();
    void OnAutoReconnectSucceeded(const ConsoleProtocol::SAutoReconnectSucceeded& reconnect);

    // The windows' answers.
    void OnDisconnectNow();
    void OnAbortDisconnection();
    void OnCancelAutoReconnectToPBX();

    // The sheet and its answers.
    void DisplayServerOptionsDialog();
    void SendServerOptionsToSave();
    void SendSaveOptionsCancelled();
    void OnServerOptionsApplyPressed();
    void ApplyServerOptionsValues();
    void StartReplyTimeout();
    void EndReplyTimeout();
    void EndApply();

    // Shared steps.
    CString FailureText(UINT defaultId, const CString& redirectAddress, int redirectPort) const;
    void SetServerConnectedState(int state);
    void SetServerConnected(bool connected);
    // The PBX link is back: the failure announced for its outage is done with.
    void EndAnnouncedOutage();
    void ShowReconnectingToPBXWindow();
    void ShowNotConnectedWindow(bool closeEnds);
    void EndWindow(std::shared_ptr<IWindowThread>& thread, const char* name);
    // Runs the call once what it is doing has returned (while this lives).
    void Later(std::function<void()> call);
    // Tells the pages attached when the call runs.
    void TellPages(std::function<void(IServerOptionsPage&)> tell);

    IAdministrationLink& m_link;
    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    CSiteModel& m_site;
    CServerOptions m_options;

    bool m_bAdminMode = false;
    bool m_bServerConnected = false;
    bool m_bBoxFailureReported = false;
    int m_nBoxDisconnectReason = 0;
    CString m_strServerOptions;
    bool m_bOptionsRetrieveInProgress = false;
    bool m_bOptionsReplyPending = false;
    bool m_bOptionsApplyInProgress = false;
    bool m_bServerOptionsSheetOpen = false;
    std::vector<IServerOptionsPage*> m_pages;
    std::shared_ptr<CCallQueue> m_pQueue;
    std::shared_ptr<CWindowsHost> m_pWindowsHost;

    std::shared_ptr<IWindowThread> m_pDisconnectWarningThread;
    std::shared_ptr<IWindowThread> m_pConfigChangedWarningThread;
    std::shared_ptr<IWindowThread> m_pReconnectingToPBXThread;
    std::shared_ptr<IWindowThread> m_pNotConnectedThread;
};
