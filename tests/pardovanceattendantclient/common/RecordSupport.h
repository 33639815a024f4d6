// The console's messages in the tests as their records: a message made from its record, a sent
// message read as one, compared with an expected one, or described as "Name {field value, ...}".
#pragma once

#include "Archive.h"
#include "ConsoleProtocol.h"
#include "File.h"
#include "QWDMessage.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// A message from its record.
template <class Record> CQWDMessage MessageOf(const Record& record)
{
    CQWDMessage message(Record::kId);
    ConsoleProtocol::Write(message, record);
    return message;
}

// A message read as the record it should be.
template <class Record> Record ReadAs(const CQWDMessage& message)
{
    Record record;
    ConsoleProtocol::Read(message, record);
    return record;
}

// A record's fields as "name value" texts, in order.
struct CFieldTexts
{
    std::string text;
    void operator()(const char* name, const int32_t& value) { Add(name, std::to_string(value)); }
    void operator()(const char* name, const ConsoleProtocol::Long& value)
    {
        Add(name, std::to_string(value.value));
    }
    void operator()(const char* name, const CString& value) { Add(name, "'" + value.str() + "'"); }
    template <class T> void operator()(const char* name, const T&) { Add(name, "..."); }
    void Add(const char* name, const std::string& value)
    {
        text += (text.empty() ? "" : ", ") + std::string(name) + " " + value;
    }
};

template <class Record> std::string FieldTexts(const Record& record)
{
    CFieldTexts texts;
    const_cast<Record&>(record).Fields(texts);
    return texts.text;
}

inline std::vector<BYTE> Encoded(const CQWDMessage& message)
{
    CQWDMessage copy(message);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        copy.Serialize(ar);
        ar.Flush();
    }
    return file.Detach();
}

// Whether a sent message is the expected record: read as that record it has the same fields, and
// it is the message the console writes for the record (the same elements of the same types).
template <class Record>::testing::AssertionResult IsRecord(const CQWDMessage& sent, const Record& expected)
{
    Record read;
    ConsoleProtocol::Read(sent, read);
    if (sent.GetId() != Record::kId || FieldTexts(read) != FieldTexts(expected))
        return ::testing::AssertionFailure()
               << "sent " << GetMessageIDName(sent.GetId()) << " {" << FieldTexts(read) << "}, expected "
               << GetMessageIDName(Record::kId) << " {" << FieldTexts(expected) << "}";
    CQWDMessage written(Record::kId);
    ConsoleProtocol::Write(written, expected);
    if (Encoded(sent) != Encoded(written))
        return ::testing::AssertionFailure()
               << "sent {" << FieldTexts(read) << "} with other elements than its record";
    return ::testing::AssertionSuccess();
}

// An expected message as its record, "Name {field value, ...}", the form SentEvent gives a sent one.
template <class Record> std::string Event(const Record& record)
{
    return GetMessageIDName(Record::kId).str() + " {" + FieldTexts(record) + "}";
}

// A sent message as the record of its id (and, for a Command, of its sub-code) that the console
// writes; a message that this record does not write back element for element is marked so.
struct CSentEvent
{
    const CQWDMessage& sent;
    std::string text;
    template <class Record> void operator()()
    {
        if (!text.empty() || Record::kDirection != ConsoleProtocol::ToServer || Record::kId != sent.GetId())
            return;
        if constexpr (requires { Record::kCode; })
            if (Record::kCode != ConsoleProtocol::ReadCommandCode(sent))
                return;
        Record read;
        ConsoleProtocol::Read(sent, read);
        CQWDMessage written(Record::kId);
        ConsoleProtocol::Write(written, read);
        text = Event(read) + (Encoded(written) == Encoded(sent) ? "" : " with other elements");
    }
};
inline std::string SentEvent(const CQWDMessage& sent)
{
    CSentEvent event{sent, std::string()};
    ConsoleProtocol::ForEachMessage(event);
    return event.text.empty() ? GetMessageIDName(sent.GetId()).str() + " without a record" : event.text;
}

// The live messages of the Communications Manager, made from their records.
inline CQWDMessage ExtensionStatusMsg(const std::vector<std::pair<int, int>>& changes)
{
    ConsoleProtocol::SExtensionStatusChanged changed;
    for (auto [url, status] : changes)
        changed.entries.push_back({url, status});
    return MessageOf(changed);
}
inline CQWDMessage ExtensionStatusMsg(int url, int status)
{
    return ExtensionStatusMsg({{url, status}});
}
inline CQWDMessage LineStatusMsg(int line, int status, int inbound)
{
    ConsoleProtocol::SLineStatusChanged changed;
    changed.lineNumber = line;
    changed.status = status;
    changed.inbound = inbound;
    return MessageOf(changed);
}
inline CQWDMessage CallerIdMsg(const CString& name, const CString& number, int line, int incoming)
{
    ConsoleProtocol::SCallerId caller;
    caller.name = name;
    caller.number = number;
    caller.lineNumber = line;
    caller.incoming = incoming;
    return MessageOf(caller);
}
inline CQWDMessage CallInfoMsg(int status, int party, int otherParty, int callType, int duration,
                               const CString& callerName, const CString& callerNumber, int partyAgain)
{
    ConsoleProtocol::SCallInfoSystem info;
    info.status = status;
    info.party = party;
    info.otherParty = otherParty;
    info.callType = callType;
    info.duration = duration;
    info.callerName = callerName;
    info.callerNumber = callerNumber;
    info.partyAgain = partyAgain;
    return MessageOf(info);
}
inline CQWDMessage ParkQueueMsg(int party, int slot)
{
    ConsoleProtocol::SParkQueueStatusInfo park;
    park.party = party;
    park.slot = slot;
    return MessageOf(park);
}
inline CQWDMessage HoldQueueMsg(const CString& queues)
{
    ConsoleProtocol::SHoldQueueStatusInfo hold;
    hold.queues = queues;
    return MessageOf(hold);
}
inline CQWDMessage RemoveMyCallMsg(int otherParty)
{
    ConsoleProtocol::SRemoveMyCall removed;
    removed.otherParty = otherParty;
    return MessageOf(removed);
}
inline CQWDMessage OnlineStatusMsg(const CString& url, int online, int userType, int loggedIn)
{
    ConsoleProtocol::SOnlineStatus status;
    status.url = url;
    status.online = online;
    status.userType = userType;
    status.loggedIn = loggedIn;
    return MessageOf(status);
}
inline CQWDMessage RelationshipMsg(int extension, int otherParty, int callType)
{
    ConsoleProtocol::SRelationshipStatus relations;
    relations.entries.push_back({extension, otherParty, callType});
    return MessageOf(relations);
}

// The other messages of the Communications Manager the tests send the console, made from their records.
inline CQWDMessage PrivateMessageMsg(int32_t sender, int32_t receiver, const CString& text)
{
    ConsoleProtocol::SPrivateMessageRelay record;
    record.sender = sender;
    record.receiver = receiver;
    record.text = text;
    return MessageOf(record);
}
inline CQWDMessage ConferencedCallsInfoResponseMsg(int32_t first, int32_t second)
{
    ConsoleProtocol::SConferencedCallsInfoResponse record;
    record.first = first;
    record.second = second;
    return MessageOf(record);
}
inline CQWDMessage ServerShuttingDownMsg(int32_t automaticRestart)
{
    ConsoleProtocol::SServerShuttingDown record;
    record.automaticRestart = automaticRestart;
    return MessageOf(record);
}
inline CQWDMessage ServerConnectionLostMsg(int32_t closingReason)
{
    ConsoleProtocol::SServerConnectionLost record;
    record.closingReason = closingReason;
    return MessageOf(record);
}
inline CQWDMessage ServerConnectFailedMsg(int32_t lastClosingReason, const CString& reserved,
                                          int32_t endsConfigurationReload, const CString& redirectAddress,
                                          int32_t redirectPort)
{
    ConsoleProtocol::SServerConnectFailed record;
    record.lastClosingReason = lastClosingReason;
    record.reserved = reserved;
    record.endsConfigurationReload = endsConfigurationReload;
    record.redirectAddress = redirectAddress;
    record.redirectPort = redirectPort;
    return MessageOf(record);
}
inline CQWDMessage AutoReconnectSucceededMsg(int32_t reserved, int32_t reconnected,
                                             std::optional<int32_t> closingReason)
{
    ConsoleProtocol::SAutoReconnectSucceeded record;
    record.reserved = reserved;
    record.reconnected = reconnected;
    record.closingReason = closingReason;
    return MessageOf(record);
}
inline CQWDMessage ServerOptionsReplyMsg(const CString& configuration, int32_t serverState,
                                         int32_t lastClosingReason)
{
    ConsoleProtocol::SServerOptionsReply record;
    record.configuration = configuration;
    record.serverState = serverState;
    record.lastClosingReason = lastClosingReason;
    return MessageOf(record);
}
inline CQWDMessage ServerConnectSucceededMsg(int32_t reserved, int32_t serverState)
{
    ConsoleProtocol::SServerConnectSucceeded record;
    record.reserved = reserved;
    record.serverState = serverState;
    return MessageOf(record);
}
inline CQWDMessage IncorrectFWVersionMsg(int32_t major, int32_t minor, int32_t build)
{
    ConsoleProtocol::SIncorrectFWVersion record;
    record.major = major;
    record.minor = minor;
    record.build = build;
    return MessageOf(record);
}
inline CQWDMessage DisconnectWarningMsg(int32_t timeoutSeconds)
{
    ConsoleProtocol::SDisconnectWarningRelay record;
    record.timeoutSeconds = timeoutSeconds;
    return MessageOf(record);
}
inline CQWDMessage JoinDeniedTimedDisconnectInProgressMsg(int32_t timeoutSeconds)
{
    ConsoleProtocol::SJoinDeniedTimedDisconnectInProgress record;
    record.timeoutSeconds = timeoutSeconds;
    return MessageOf(record);
}
inline CQWDMessage IncompatibleClientVersionMsg(const CString& updateVersion)
{
    ConsoleProtocol::SIncompatibleClientVersion record;
    record.updateVersion = updateVersion;
    return MessageOf(record);
}
inline CQWDMessage WaitingForParkNotificationMsg(int32_t flag)
{
    ConsoleProtocol::SWaitingForParkNotification record;
    record.flag = flag;
    return MessageOf(record);
}
inline CQWDMessage ServerProvisioningDataMsg(int32_t administrator, int32_t serverState,
                                             const CString& tspUsers, const CString& laUsers,
                                             const CString& regularUsers, int32_t lastClosingReason,
                                             const CString& configuration, int32_t reserved7,
                                             const CString& reserved8, int32_t reserved9,
                                             int32_t autoReconnect)
{
    ConsoleProtocol::SServerProvisioningData record;
    record.administrator = administrator;
    record.serverState = serverState;
    record.tspUsers = tspUsers;
    record.laUsers = laUsers;
    record.regularUsers = regularUsers;
    record.lastClosingReason = lastClosingReason;
    record.configuration = configuration;
    record.reserved7 = reserved7;
    record.reserved8 = reserved8;
    record.reserved9 = reserved9;
    record.autoReconnect = autoReconnect;
    return MessageOf(record);
}
inline CQWDMessage SoftwareUpdateNeededMsg(int32_t updateMode, int32_t packetSize, int32_t packetCount,
                                           int32_t totalSize, const CString& fileName,
                                           const CString& updateVersion,
                                           const ConsoleProtocol::Buffer& signature)
{
    ConsoleProtocol::SSoftwareUpdateNeeded record;
    record.updateMode = updateMode;
    record.packetSize = packetSize;
    record.packetCount = packetCount;
    record.totalSize = totalSize;
    record.fileName = fileName;
    record.updateVersion = updateVersion;
    record.signature = signature;
    return MessageOf(record);
}
inline CQWDMessage FileTransferPacketMsg(int32_t index, int32_t byteCount,
                                         const ConsoleProtocol::Buffer& bytes)
{
    ConsoleProtocol::SFileTransferPacket record;
    record.index = index;
    record.byteCount = byteCount;
    record.bytes = bytes;
    return MessageOf(record);
}

// An extension load of one extension: 201 Reception (11001), on hook, the user's own.
inline ConsoleProtocol::SInitialExtensionLoad ReceptionOnly()
{
    ConsoleProtocol::SInitialExtensionLoad load;
    load.entries = {{11001, "201", "Reception", ExtensionOnHook, "201"}};
    return load;
}
