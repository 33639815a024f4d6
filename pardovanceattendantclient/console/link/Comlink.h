// The console's end of the console protocol, and the one place where the console waits for the
// initial load. It reads each message of the site's directory (the initial loads of local
// extensions, lines, ring groups, hunt groups, general mailboxes and remote extensions) once, into
// its record, and hands each load to the owner's site (IComlinkOwner::LoadSiteDirectory); on
// InitialLoadFinished the owner takes the load over. Every other message goes to the owner
// (IComlinkOwner::OnServerMessage), the status messages with the record read of them - except the
// few kinds that need the site the owner makes of the load: until the load is taken over these are
// dropped, and the status messages among them go into the owner's directory instead
// (IComlinkOwner::UpdateDirectoryStatus). The console's link
// (CConsoleLink) owns it and is its owner.
//
// Everything runs on the thread that owns the connection.
#pragma once

#include "CString.h"
#include "ComlinkOwner.h"
#include "QWDClient.h"
#include "QWDMessage.h"
#include "QWDMessageIDs.h"

class CSiteDirectory;

class CComlink : public CQWDClient
{
public:
    explicit CComlink(IComlinkOwner* owner);
    ~CComlink() override;

    void OnMessage(CQWDMessage& message) override;
    void OnDisconnect(QWDClientDisconnection reason) override;

    // False for the messages that wait for the initial load to be taken over.
    static bool IsMessageAllowedBeforeInitialLoad(long id);

    // The connection, behind virtual calls so that tests can stand in for the network.
    virtual bool Open(const CString& address, long port, bool quietClose);
    virtual bool IsOpen() const;
    virtual bool Send(CQWDMessage& message, bool closeOnError);
    // An orderly close; unless quiet the server is told first.
    virtual void Close(bool quiet);
    // Releases what the connection holds.
    virtual void Release();
    // The liveness ping: IsServerAlive every period, sent from a thread of the connection's own so
    // that an idle console sleeps; no answer is awaited. When a ping finds the connection closed or
    // cannot be sent, the pings end and onLost runs on that thread, again a period later for as
    // long as it returns false.
    virtual void StartPing(DWORD periodMs, std::function<bool()> onLost);
    virtual void StopPing();

private:
    // The owner's directory; null without an owner, when the records are read and dropped.
    const CSiteDirectory* Directory() const;
    // Reads the message into its record.
    template <class Record> void ToDirectory(const CQWDMessage& message, Record& record);
    // Logs a load message, reads it and hands its record to the owner's site.
    template <class Record> void ToDirectory(const CQWDMessage& message);
    // A status message: into the directory while it is held back, else to the owner with its record.
    template <class Record> void ToDirectoryOrOwner(const CQWDMessage& message, const CString& name);
    // Hands the message (with the record read of it) to the owner, or drops it while it is held back.
    void Forward(const CQWDMessage& message, const CString& name, const SLinkReadRecord& read = {});
    // Whether a message of this id waits for the owner to take the initial load over.
    bool IsHeldBack(long id) const;
    void LogReceived(const CString& name) const;

    IComlinkOwner* m_pOwner;
};
