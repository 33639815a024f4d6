// The table of the console's messages and the reading and logging every row shares.
#include "ConsoleMessageTable.h"

#include "ConsoleChat.h"
#include "ConsoleLink.h"
#include "ConsoleModel.h"
#include "ConsoleUpdate.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "MyCalls.h"
#include "ServerAdministration.h"
#include "SiteModel.h"

#include <algorithm>
#include <sstream>
#include <type_traits>

using namespace ConsoleProtocol;

namespace
{
constexpr int kMaxText = 512;

// The values of a message that moves the live picture, for its one log line: a busy site sends
// hundreds of them a second, and each writes that line and nothing else. The line describes the
// record the handler receives; other messages are logged by their name alone.
template <class Record> void DescribeValues(std::ostringstream&, const Record&) {}

void DescribeValues(std::ostringstream& text, const SExtensionStatusChanged& changed)
{
    for (size_t i = 0; i < changed.entries.size() && text.tellp() < kMaxText; ++i)
        text << (i ? ", " : "") << changed.entries[i].url << ": "
             << ExtensionStatusName(changed.entries[i].status);
}

void DescribeValues(std::ostringstream& text, const SLineStatusChanged& changed)
{
    text << "line " << changed.lineNumber << ": " << LineStatusName(changed.status) << ", inbound "
         << changed.inbound;
}

void DescribeValues(std::ostringstream& text, const SOnlineStatus& status)
{
    text << "user " << status.url << ", online " << status.online << ", type " << status.userType;
}

void DescribeValues(std::ostringstream& text, const SCallerId& caller)
{
    text << "line " << caller.lineNumber << ": " << caller.name << " - " << caller.number << ", incoming "
         << caller.incoming;
}

void DescribeValues(std::ostringstream& text, const SRelationshipStatus& relations)
{
    for (size_t i = 0; i < relations.entries.size() && text.tellp() < kMaxText; ++i)
        text << (i ? ", " : "") << relations.entries[i].extension << " - " << relations.entries[i].otherParty
             << " " << CallTypeName(relations.entries[i].callType);
}

void DescribeValues(std::ostringstream& text, const SCallInfoSystem& info)
{
    text << "status " << info.status << ", callee " << info.party << ", connected to " << info.otherParty
         << ", type " << info.callType << ", duration " << info.duration << ", " << info.callerName << " - "
         << info.callerNumber << ", for " << info.partyAgain;
    if (info.callId)
        text << ", call " << *info.callId;
}

void DescribeValues(std::ostringstream& text, const SRemoveMyCall& removed)
{
    text << "connected to " << removed.otherParty;
}

void DescribeValues(std::ostringstream& text, const SParkQueueStatusInfo& park)
{
    text << "party " << park.party << " in slot " << park.slot;
    if (park.sameCall.value_or(0) == 1)
        text << " since before the return";
}

void DescribeValues(std::ostringstream& text, const SHoldQueueStatusInfo& hold)
{
    text << "'" << hold.queues.Left(kMaxText) << "'";
}

void DescribeValues(std::ostringstream& text, const SPartyCallStatus& calls)
{
    for (size_t i = 0; i < calls.entries.size() && text.tellp() < kMaxText; ++i)
    {
        const SPartyCallStatus::Entry& entry = calls.entries[i];
        text << (i ? ", " : "") << entry.party << " " << PartyCallRoleName(entry.role) << " " << entry.otherParty;
        if (entry.parkSlot != 0)
            text << " at " << entry.parkSlot;
        text << " " << entry.seconds << "s";
    }
}

template <class Record> CString DescribeForLog(const Record& record)
{
    // One stream for every message: making a stream sets up its locale, which costs more than
    // the few numbers written into it.
    static thread_local std::ostringstream text;
    text.str(std::string());
    text.clear();
    DescribeValues(text, record);
    std::string values = text.str();
    if (values.size() > static_cast<size_t>(kMaxText))
        values = values.substr(0, kMaxText) + "...";
    return CString(values);
}

void LogReceived(const SConsoleMessageParts& parts, long id, const CString& values = CString())
{
    const int own = parts.model.GetMyExtension();
    if (values.IsEmpty())
        PV_LOG << "Client (" << own << ") Message received: " << GetMessageIDName(id);
    else
        PV_LOG << "Client (" << own << ") Message received: " << GetMessageIDName(id) << " - " << values;
}

// Reads the record of a message; for a message of one repeated group, a count beyond the entries
// it holds is logged.
template <class Record> void ReadRecord(const CQWDMessage& message, Record& record)
{
    Read(message, record);
    if constexpr (requires { record.entries; })
    {
        const int32_t count = ReadAnnouncedCount(message);
        if (count > 0 && static_cast<size_t>(count) > record.entries.size())
            PV_LOG_ERR << GetMessageIDName(Record::kId) << " announces " << count << " entries but carries "
                       << record.entries.size() << "; reading " << record.entries.size();
    }
}

// The record the protocol layer has read already, if any.
template <class Record> const Record* ReadBefore(const SLinkReadRecord&)
{
    return nullptr;
}
template <> const SExtensionStatusChanged* ReadBefore<SExtensionStatusChanged>(const SLinkReadRecord& read)
{
    return read.extensionStatus;
}
template <> const SLineStatusChanged* ReadBefore<SLineStatusChanged>(const SLinkReadRecord& read)
{
    return read.lineStatus;
}

// A message that changes nothing the console shows, and is not logged either.
template <class Record> bool ChangesNothing(const SConsoleMessageParts&, const Record&)
{
    return false;
}
// The Communications Manager sends the caller id of every active line again with each new one:
// a caller id that the console shows already changes nothing.
template <> bool ChangesNothing(const SConsoleMessageParts& parts, const SCallerId& caller)
{
    return parts.calls.GetCallTexts().IsCallIdApplied(caller.lineNumber, caller.name, caller.number);
}

// The part a handler belongs to.
template <class Part> struct SPartOf;
template <> struct SPartOf<CConsoleLink>
{
    static constexpr auto kPart = CConsoleMessageTable::EPart::Link;
    static CConsoleLink& Get(const SConsoleMessageParts& parts) { return parts.link; }
};
template <> struct SPartOf<CServerAdministration>
{
    static constexpr auto kPart = CConsoleMessageTable::EPart::Administration;
    static CServerAdministration& Get(const SConsoleMessageParts& parts) { return parts.administration; }
};
template <> struct SPartOf<CConsoleUpdate>
{
    static constexpr auto kPart = CConsoleMessageTable::EPart::Update;
    static CConsoleUpdate& Get(const SConsoleMessageParts& parts) { return parts.update; }
};
template <> struct SPartOf<CConsoleModel>
{
    static constexpr auto kPart = CConsoleMessageTable::EPart::Model;
    static CConsoleModel& Get(const SConsoleMessageParts& parts) { return parts.model; }
};
template <> struct SPartOf<CSiteModel>
{
    static constexpr auto kPart = CConsoleMessageTable::EPart::Site;
    static CSiteModel& Get(const SConsoleMessageParts& parts) { return parts.site; }
};
template <> struct SPartOf<CMyCalls>
{
    static constexpr auto kPart = CConsoleMessageTable::EPart::Calls;
    static CMyCalls& Get(const SConsoleMessageParts& parts) { return parts.calls; }
};
template <> struct SPartOf<CConsoleChat>
{
    static constexpr auto kPart = CConsoleMessageTable::EPart::Chat;
    static CConsoleChat& Get(const SConsoleMessageParts& parts) { return parts.chat; }
};

// What a handler takes: the record of its message, the message as received, or nothing.
template <class Handler> struct SHandlerOf;
template <class Part, class Record> struct SHandlerOf<void (Part::*)(const Record&)>
{
    using PartType = Part;
    using RecordType = Record;
};
template <class Part> struct SHandlerOf<void (Part::*)()>
{
    using PartType = Part;
    using RecordType = void;
};
} // namespace

// The rows and their runners; a friend of the parts whose handlers are their own business.
struct CConsoleMessageTableRows
{
    using SRow = CConsoleMessageTable::SRow;
    using EPart = CConsoleMessageTable::EPart;

    template <auto Handler>
    static void Run(const SConsoleMessageParts& parts, const CQWDMessage& message,
                    const SLinkReadRecord& read)
    {
        using Traits = SHandlerOf<decltype(Handler)>;
        using Record = typename Traits::RecordType;
        auto& part = SPartOf<typename Traits::PartType>::Get(parts);
        if constexpr (std::is_void_v<Record>)
        {
            LogReceived(parts, message.GetId());
            (part.*Handler)();
        }
        else if constexpr (std::is_same_v<Record, CQWDMessage>)
        {
            LogReceived(parts, message.GetId());
            (part.*Handler)(message);
        }
        else
        {
            Record own;
            const Record* given = ReadBefore<Record>(read);
            if (!given)
                ReadRecord(message, own);
            const Record& record = given ? *given : own;
            if (ChangesNothing(parts, record))
                return;
            LogReceived(parts, Record::kId, DescribeForLog(record));
            (part.*Handler)(record);
        }
    }

    // A row whose handler takes the message's record: the record names the id.
    template <auto Handler> static constexpr SRow Row()
    {
        using Traits = SHandlerOf<decltype(Handler)>;
        return {Traits::RecordType::kId, SPartOf<typename Traits::PartType>::kPart, &Run<Handler>};
    }
    // A row whose handler takes the message as received, or nothing.
    template <auto Handler> static constexpr SRow Row(long id)
    {
        using Traits = SHandlerOf<decltype(Handler)>;
        return {id, SPartOf<typename Traits::PartType>::kPart, &Run<Handler>};
    }
    // A message the console receives and only logs.
    static constexpr SRow Logged(long id, EPart part) { return {id, part, nullptr}; }

    static std::span<const SRow> Rows()
    {
        using Link = CConsoleLink;
        using Admin = CServerAdministration;
        using Update = CConsoleUpdate;
        using Model = CConsoleModel;
        using Chat = CConsoleChat;
        static const SRow kRows[] = {
            // Log-in, admission and update.
            Row<&Link::OnUserAuthenticated>(UserAuthenticated),
            Row<&Link::OnInitialExtensionLoadError>(InitialExtensionLoadError),
            Row<&Link::OnInitialExtensionLoadPrompt>(InitialExtensionLoadPrompt),
            Row<&Link::OnInitialExtensionLoadPrompt>(RepeatInitialExtensionLoadPromptExtension),
            Row<&Link::OnRepeatPromptPassword>(RepeatInitialExtensionLoadPromptPassword),
            Row<&Link::OnJoinDeniedTimedDisconnect>(),
            Row<&Link::OnInvalidUserName>(InvalidUserName),
            Row<&Link::OnIncompatibleClientVersion>(),
            Row<&Update::OnSoftwareUpdateNeeded>(),
            Row<&Update::OnFileTransferPacket>(),
            Row<&Update::OnFileTransferFinished>(FileTransferFinished),
            Logged(AbortTransfer, EPart::Update),
            Row<&Link::OnLogoutAfterRepeatAuthentication>(LogoutAfterRepeatAuthentication),
            Row<&Admin::OnServerProvisioningData>(),
            Row<&Admin::OnConnectedUsersListResponse>(),
            // Live PBX state. The protocol layer hands on the status messages, the call messages
            // and the park notices only once the initial load has been taken over.
            Row<&Model::OnExtensionStatusChanged>(),
            Row<&Model::OnLineStatusChanged>(),
            Row<&Model::OnOnlineStatus>(),
            Row<&CMyCalls::OnCallerId>(),
            Row<&CSiteModel::OnRelationshipStatus>(),
            Row<&CMyCalls::OnCallInfoSystem>(),
            Row<&CMyCalls::OnRemoveMyCall>(),
            Row<&CMyCalls::OnParkQueueStatusInfo>(),
            Row<&CMyCalls::OnHoldQueueStatusInfo>(),
            Row<&CSiteModel::OnPartyCallStatus>(),
            // Calls.
            Row<&CMyCalls::OnWaitingForParkNotification>(),
            Row<&CMyCalls::OnConferencedCallsInfoResponse>(),
            Logged(YouGotParkedNotification, EPart::Calls),
            // Chat: it does not need the PBX, and goes on while the site waits for the PBX link.
            Row<&Chat::OnPrivateMessage>(),
            Row<&Chat::OnTypingNotification>(),
            Row<&Chat::OnEndOfTypingNotification>(),
            Row<&Chat::OnPrivateMessageNotSent>(),
            // Server administration and the PBX link's state.
            Row<&Admin::OnServerOptionsReply>(),
            Row<&Admin::OnServerOptionsLocked>(ServerOptionsLocked),
            Row<&Admin::OnServerOptionsSaved>(ServerOptionsSaved),
            Row<&Admin::OnServerOptionsSaveFailed>(ServerOptionsSaveFailed),
            Row<&Admin::OnServerOptionsChanged>(),
            Row<&Admin::OnServerDisconnectSucceeded>(ServerDisconnectSucceeded),
            Row<&Admin::OnServerConnectFailed>(),
            Row<&Admin::OnServerConnectSucceeded>(),
            Row<&Admin::OnServerDisconnectedFromPBX>(ServerDisconnectedFromPBX),
            Row<&Admin::OnServerConnectionLost>(),
            Row<&Admin::OnIncorrectPBXPassword>(IncorrectPBXPassword),
            Row<&Admin::OnIncorrectFWVersion>(),
            Row<&Admin::OnDisconnectWarning>(),
            Row<&Admin::OnDisconnectWarningAborted>(DisconnectWarningAborted),
            Row<&Admin::OnConfigurationChangeWarning>(ConfigurationChangeWarning),
            Row<&Admin::OnConfigurationChanged>(ConfigurationChanged),
            Row<&Admin::OnServerConnectionEvent>(),
            Row<&Admin::OnCancelAutoReconnectToPBXResponse>(CancelAutoReconnectToPBXResponse),
            Row<&Admin::OnAutoReconnectSucceeded>(),
            Row<&Link::OnServerShuttingDown>(),
        };
        return kRows;
    }
};

std::span<const CConsoleMessageTable::SRow> CConsoleMessageTable::Rows()
{
    return CConsoleMessageTableRows::Rows();
}

const CConsoleMessageTable::SRow* CConsoleMessageTable::Find(long id)
{
    const std::span<const SRow> rows = Rows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [id](const SRow& candidate) { return candidate.id == id; });
    return row != rows.end() ? &*row : nullptr;
}

const char* CConsoleMessageTable::PartName(EPart part)
{
    switch (part)
    {
    case EPart::Link:
        return "link";
    case EPart::Administration:
        return "administration";
    case EPart::Update:
        return "update";
    case EPart::Model:
        return "model";
    case EPart::Site:
        return "site";
    case EPart::Calls:
        return "calls";
    case EPart::Chat:
        return "chat";
    }
    return "?";
}

void CConsoleMessageTable::Dispatch(const SConsoleMessageParts& parts, const CQWDMessage& message,
                                    const SLinkReadRecord& read)
{
    PV_TRACE("CConsoleMessageTable::Dispatch");
    const long id = message.GetId();
    const SRow* row = Find(id);
    if (!row)
    {
        LogReceived(parts, id);
        PV_LOG << "Unknown message received " << id << " with " << message.GetNbElements();
        return;
    }
    if (row->run)
        row->run(parts, message, read);
    else
        LogReceived(parts, id);
}
