// The console's end of the console protocol. It reads each message of the site's directory (the
// initial loads of local extensions, lines, ring groups, hunt groups, general mailboxes and remote
// extensions, and the live status of extensions and lines) once, into its record, and hands each
// load to the owner's site (IComlinkOwner::LoadSiteDirectory); it hands every other message, and
// the status messages with the record it read, to the owner (IComlinkOwner::OnServerMessage),
// which updates the directory's status - holding back the few kinds that need the directory until
// the owner has taken over the initial load. The console's link (CConsoleLink) owns it and is its
// owner.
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

    static bool IsMessageAllowedBeforeInitialLoad(long id);

    // The connection, behind virtual calls so that tests can stand in for the network.
    virtual bool Open(const CString& address, long port, bool quietClose);
    virtual bool IsOpen() const;
    virtual bool Send(CQWDMessage& message, bool closeOnError);
    // An orderly close; unless quiet the server is told first.
    virtual void Close(bool quiet);
    // Releases what the connection holds.
    virtual void Release();

private:
    // The owner's directory; null without an owner, when the records are read and dropped.
    const CSiteDirectory* Directory() const;
    // Reads the message into its record.
    template <class Record> void ToDirectory(const CQWDMessage& message, Record& record);
    // Reads a load message and hands its record to the owner's site.
    template <class Record> void ToDirectory(const CQWDMessage& message);
    // Hands the message (with the record read of it) to the owner, or drops it while the gate is
    // closed.
    void Forward(const CQWDMessage& message, const CString& name, bool throughGate,
                 const SLinkReadRecord& read = {});

    IComlinkOwner* m_pOwner;
};
