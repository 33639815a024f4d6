// The console's messages: one row for each message the console is handed by its protocol layer,
// naming the part that owns it (the link, the server administration, the update, the model, the
// site, my calls, the chat) and its one typed handler. The link hands every server message here
// (CConsoleLink::OnServerMessage). Besides this table only the protocol layer (CComlink) chooses
// by message id: it reads the site's directory and holds back, until the initial load has been
// taken over, the messages that need it; a handler here never asks whether the load is done.
//
// Each message is read once, into the record of its row (a status message comes with the record
// the protocol layer read of it), logged with the values of that record, and handed to the handler.
// An id without a row is logged as unknown.
//
// The initial loads and InitialLoadFinished have no row: the protocol layer reads them into the
// site's directory and hands the load over itself, and never passes them on.
#pragma once

#include "ComlinkOwner.h"
#include "ConsoleProtocol.h"
#include "QWDMessage.h"

#include <span>

class CConsoleChat;
class CConsoleLink;
class CConsoleUpdate;
class CMyCalls;
class CConsoleModel;
class CServerAdministration;
class CSiteModel;

// The parts that handle the server's messages, for the length of one dispatch.
struct SConsoleMessageParts
{
    CConsoleLink& link;
    CServerAdministration& administration;
    CConsoleUpdate& update;
    CConsoleModel& model;
    CSiteModel& site;
    CMyCalls& calls;
    CConsoleChat& chat;
};

struct CConsoleMessageTable
{
    enum class EPart
    {
        Link,
        Administration,
        Update,
        Model,
        Site,
        Calls,
        Chat,
    };
    using Runner = void (*)(const SConsoleMessageParts&, const CQWDMessage&, const SLinkReadRecord&);

    struct SRow
    {
        long id;
        EPart part;
        Runner run; // null: the message is logged and nothing else is done with it
    };

    // Every row, in the order of the protocol's catalogue.
    static std::span<const SRow> Rows();
    // The row of an id; null for an id the console does not handle.
    static const SRow* Find(long id);
    static const char* PartName(EPart part);

    // Hands the message to the handler of its row; an id without a row is logged.
    static void Dispatch(const SConsoleMessageParts& parts, const CQWDMessage& message,
                         const SLinkReadRecord& read = {});
};
