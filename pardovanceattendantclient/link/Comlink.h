// The console's end of the console protocol. It reads each message of the site's directory (the
// initial loads of local extensions, lines, ring groups, hunt groups, general mailboxes and remote
// extensions, and the live status of extensions and lines) once, into its record, and hands the
// record to the owner's directory (SiteDirectory.h); it hands every other message to the main
// window as WM_APP_SERVER_MESSAGE - holding back the few kinds that need the directory until the
// main window has taken over the initial load.
//
// Everything runs on the thread that owns the connection.
#pragma once

#include "CString.h"
#include "QWDClient.h"
#include "QWDMessage.h"
#include "QWDMessageIDs.h"

class IComlinkOwner;
class CSiteDirectory;

class CComlink : public CQWDClient
{
public:
    explicit CComlink(IComlinkOwner* owner);
    ~CComlink() override;

    void OnMessage(CQWDMessage& message) override;
    void OnDisconnect(QWDClientDisconnection reason) override;

    static bool IsMessageAllowedBeforeInitialLoad(long id);

private:
    // The owner's directory; null without an owner, when the records are read and dropped.
    CSiteDirectory* Directory() const;
    // Reads the message into its record and hands it to the directory.
    template <class Record> void ToDirectory(const CQWDMessage& message);
    // Hands the message to the owner's window, or drops it while the gate is closed.
    void Forward(CQWDMessage& message, const CString& name, bool throughGate);

    IComlinkOwner* m_pOwner;
};
