// The console connection server as the Communications Manager service sees it (IConsoleServer):
// creating it makes the user registry and the CNetServer, destroying it stops the server (its
// threads and connections) and then the registry. The server shows the consoles the site state it
// is given (and subscribes to its change sets). The service's notices to the consoles and the
// notices the PBX link is handed go to the server and the registry.
#pragma once

#include "ConsoleServer.h"

#include <memory>

class CNetServer;
class CSiteState;

class CNetConsoleServer : public IConsoleServer
{
public:
    explicit CNetConsoleServer(CSiteState& siteState);
    ~CNetConsoleServer() override;
    CNetConsoleServer(const CNetConsoleServer&) = delete;
    CNetConsoleServer& operator=(const CNetConsoleServer&) = delete;

    CNetServer* GetServer() const { return m_pServer.get(); }

    // IConsoleServer
    bool StartListening(int port) override;
    void PostSendServerConnectionEvent(ServerConnectionEventCode code) override;
    void PostHandleServerDisconnectSuceeded() override;
    void SendServerShuttingDown(bool plannedRestart) override;
    bool IsThereAnActiveStatus() override;

    // IConsoleConnectionNotices
    void SendServerConnectFailed(BoxConnectionClosingReason reason, bool configurationReload,
                                 const CString& proxyAddress, int proxyPort) override;
    void SendServerConnectSucceeded(ServerConnectionState state) override;
    void SendServerDisconnectedFromPBX() override;
    void PostCancelAutoReconnectResponse() override;
    void PostAutoReconnectSucceeded(bool succeeded, BoxConnectionClosingReason reason) override;
    void PostConfigurationChangeWarningNotification() override;
    void PostConfigurationChangedNotification() override;
    void PostSendNewConfigurationToAllUsers() override;
    void CorrectURLS() override;
    std::vector<long> GetPrematureUsers() override;
    void SendInfoToPrematureConnection(long userId) override;
    void ClearPrematureFlag(long userId) override;
    IBoxLinkNetServer* GetBoxLinkNetServer() override;
    CNetEventLoop* GetEventLoop() override;

private:
    std::unique_ptr<CNetServer> m_pServer;
};
