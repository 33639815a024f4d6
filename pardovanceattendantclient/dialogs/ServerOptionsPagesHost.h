// What the Communications Manager option pages need of the console's server administration: the
// options model they edit, the site's directory and the state they show, their window handles
// registered, the server requests they start, and the reconnecting-to-PBX window.
#pragma once

#include "MessageRouting.h"

class CServerOptions;
class CSiteDirectory;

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
    // Where the initiator's disconnect warning posts its answers.
    virtual HWND GetMainHwnd() const = 0;

    // The pages register their windows (null when they go away); the administration posts to them.
    virtual void SetOptionsDialogHandle(HWND hWnd) = 0;
    virtual void SetExtensionsDialogHandle(HWND hWnd) = 0;
    virtual void SetConnectedClientsDialogHandle(HWND hWnd) = 0;
    // ServerConnect (56) with the working copy's PBX address and port; ServerDisconnect (57);
    // ConnectedUsersListRequest (68).
    virtual void ConnectServer() = 0;
    virtual void DisconnectServer() = 0;
    virtual void SendConnectedUsersListRequest() = 0;
    // Sends DisconnectWarning (74) with the seconds.
    virtual void PostSendDisconnectServerWarning(int nSeconds) = 0;
    // Shows the window of the Communications Manager reconnecting to the PBX.
    virtual void PostDisplayReconnectingServerToPBXDialog() = 0;
};
