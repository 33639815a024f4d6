// What the Communications Manager option pages and the administration's windows need of the
// console's server administration, and how it tells the open pages what the Communications
// Manager answered. Each is a small interface of typed calls: the administration queues what it
// is told onto the GUI thread and tells a page only while that page is attached.
#pragma once

#include <memory>

class CServerOptions;
class CSiteDirectory;

// An open option page, told of the Communications Manager's answers. Each page takes what it shows.
class IServerOptionsPage
{
public:
    virtual ~IServerOptionsPage() = default;
    // The PBX link finished connecting or disconnecting.
    virtual void OnConnectionTransitionEnded() {}
    // Connecting the PBX link failed, or the link was lost.
    virtual void OnConnectionFailed() {}
    // The Communications Manager is connecting (1) or disconnecting (2) the PBX link by itself.
    virtual void OnServerConnectionEvent(int /*code*/) {}
    // New options and state were received.
    virtual void OnRefreshOptionValues() {}
    // The consoles connected to the Communications Manager changed.
    virtual void OnConnectedUsersChanged() {}
    // The initiator's disconnect warning ended: the disconnection was sent, or it was aborted.
    virtual void OnDisconnectWarningClosed(bool /*aborted*/) {}
    // The sheet refused its values (2: the PBX host is not valid).
    virtual void OnOptionsValidationError(int /*code*/) {}
};

// What the disconnect warning hands back.
class IDisconnectWarningHost
{
public:
    virtual ~IDisconnectWarningHost() = default;
    // The initiator's countdown ran out, or "Disconnect Now": the PBX link is disconnected.
    virtual void DisconnectNow() = 0;
    // The initiator's "Abort Disconnection".
    virtual void AbortDisconnection() = 0;
    // Every other console's "Close Console".
    virtual void CloseConsole() = 0;
};

// What the window of the Communications Manager reconnecting to the PBX hands back.
class IReconnectingToPBXHost
{
public:
    virtual ~IReconnectingToPBXHost() = default;
    // "Cancel Reconnect": the Communications Manager stops trying.
    virtual void CancelReconnect() = 0;
    // "Close Console".
    virtual void CloseConsole() = 0;
};

class IServerOptionsPagesHost
{
public:
    virtual ~IServerOptionsPagesHost() = default;

    // The options as received and the working copy the pages edit.
    virtual CServerOptions& GetOptions() = 0;
    // The model's directory of the site's parties.
    virtual const CSiteDirectory* GetSiteDirectory() const = 0;
    virtual bool IsWizardMode() const = 0;
    virtual bool IsInitialLoadFinished() const = 0;
    // Why the Communications Manager's PBX link closed last (BoxConnectionClosingReason).
    virtual int GetBoxDisconnectReason() const = 0;

    // A page is told while attached: from its start until it goes (before it is destroyed).
    virtual void AttachPage(IServerOptionsPage* page) = 0;
    virtual void DetachPage(IServerOptionsPage* page) = 0;
    // ServerConnect (56) with the working copy's PBX address and port; ServerDisconnect (57);
    // ConnectedUsersListRequest (68).
    virtual void ConnectServer() = 0;
    virtual void DisconnectServer() = 0;
    virtual void SendConnectedUsersListRequest() = 0;
    // DisconnectWarning (74) with the seconds goes out; the initiator's warning reports to the
    // warning host.
    virtual void PostSendDisconnectServerWarning(int nSeconds) = 0;
    virtual std::shared_ptr<IDisconnectWarningHost> GetDisconnectWarningHost() = 0;
    // Shows the window of the Communications Manager reconnecting to the PBX.
    virtual void PostDisplayReconnectingServerToPBXDialog() = 0;
};
