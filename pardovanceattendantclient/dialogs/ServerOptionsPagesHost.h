// What the Communications Manager option pages need of the console's session besides what every
// dialog asks of it: their window handles registered, the server requests they start, and the
// reconnecting-to-PBX window.
#pragma once

#include "ConsoleHost.h"

class IServerOptionsPagesHost : public virtual IConsoleSessionHost
{
public:
    // The pages register their windows (null when they go away); the dispatch posts to them.
    virtual void SetOptionsDialogHandle(HWND hWnd) = 0;
    virtual void SetExtensionsDialogHandle(HWND hWnd) = 0;
    virtual void SetConnectedClientsDialogHandle(HWND hWnd) = 0;
    // ServerConnect (56) with the working copy's PBX address and port; ServerDisconnect (57);
    // ConnectedUsersListRequest (68).
    virtual void ConnectServer() = 0;
    virtual void DisconnectServer() = 0;
    virtual void SendConnectedUsersListRequest() = 0;
    // Has the main window send DisconnectWarning (74) with the seconds.
    virtual void PostSendDisconnectServerWarning(int nSeconds) = 0;
    // Shows the window of the Communications Manager reconnecting to the PBX.
    virtual void PostDisplayReconnectingServerToPBXDialog() = 0;
};
