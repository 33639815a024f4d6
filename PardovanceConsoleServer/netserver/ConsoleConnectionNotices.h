// What the PBX connection (connect, reconnect, reload, teardown, a loss of the link) tells the
// consoles, and the console-server part that a PBX link object is handed (the event loop). The console
// connection server implements these; the service only calls them.
//
// Each operation stands for one console message or one operation of the console server:
//   SendServerConnectFailed            ServerConnectFailed (58) to every console, sent at once:
//                                      reason, reserved text, reload flag, proxy address, proxy port
//   SendServerConnectSucceeded         ServerConnectSucceeded (59): reserved int, the server state
//   SendServerDisconnectedFromPBX      ServerDisconnectedFromPBX (60)
//   PostCancelAutoReconnectResponse    CancelAutoReconnectToPBXResponse (89), queued
//   PostAutoReconnectSucceeded         AutoReconnectSucceeded (90), queued: reserved int, 1 or 0,
//                                      and the reason only with 0
//   PostConfigurationChangeWarning...  ConfigurationChangeWarning (76), queued
//   PostConfigurationChanged...        ConfigurationChanged (77), queued
//   PostSendNewConfigurationToAllUsers every console's PBX configuration again, queued
//   PostSendServerConnectionEvent      ServerConnectionEvent (78) with the code to every console,
//                                      queued
//   PostHandleServerDisconnectSuce...  ServerDisconnectSucceeded to every console, queued, and
//                                      every connected user marked premature
//   PostNotifyAllConnectedUsersOf-
//     ConnectionLoss                   ServerConnectionLost with the link's closing reason and
//                                      ServerDisconnectedFromPBX to every console, queued, and every
//                                      connected user marked premature
//     IncorrectFwVersion               IncorrectFWVersion with the PBX's firmware to the holder of
//                                      the server options, queued, and every user marked premature
//   MarkAllConnectedUsersAsPremature   every connected console waits for the initial loads of the
//                                      next PBX connection
//   CorrectURLS                        every logged-in user's resource id from its dial number again
//   GetPrematureUsers, SendInfoToPrematureConnection, ClearPrematureFlag
//                                      the users who logged in before the link was up, their full
//                                      initial loads, and the end of their premature state
//
// A console server without consoles has nobody to tell: every default does nothing.
#pragma once

#include "BoxConnectionClosingReason.h"
#include "CString.h"
#include "ServerConnectionState.h"

#include <vector>

class CNetEventLoop;

class IConsoleConnectionNotices
{
public:
    virtual ~IConsoleConnectionNotices() = default;

    virtual void SendServerConnectFailed(BoxConnectionClosingReason /*reason*/, bool /*configurationReload*/,
                                         const CString& /*proxyAddress*/, int /*proxyPort*/)
    {
    }
    virtual void SendServerConnectSucceeded(ServerConnectionState /*state*/) {}
    virtual void SendServerDisconnectedFromPBX() {}
    virtual void PostCancelAutoReconnectResponse() {}
    virtual void PostAutoReconnectSucceeded(bool /*succeeded*/, BoxConnectionClosingReason /*reason*/) {}
    virtual void PostConfigurationChangeWarningNotification() {}
    virtual void PostConfigurationChangedNotification() {}
    virtual void PostSendNewConfigurationToAllUsers() {}
    virtual void PostSendServerConnectionEvent(ServerConnectionEventCode /*code*/) {}
    virtual void PostHandleServerDisconnectSuceeded() {}
    virtual void CorrectURLS() {}
    virtual std::vector<long> GetPrematureUsers() { return {}; }
    virtual void SendInfoToPrematureConnection(long /*userId*/) {}
    virtual void ClearPrematureFlag(long /*userId*/) {}
    virtual void PostNotifyAllConnectedUsersOfConnectionLoss() {}
    virtual void PostNotifyAllConnectedUsersOfIncorrectFwVersion() {}
    virtual void MarkAllConnectedUsersAsPremature() {}
    // The event loop that serves the consoles, which serves the PBX link too (null when there is
    // none: the link then runs a loop of its own).
    virtual CNetEventLoop* GetEventLoop() { return nullptr; }
};
