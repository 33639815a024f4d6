// The dispatch of the server's messages the session hands on (those neither its own nor the
// chat's): the site model takes the status of its parties and relations and hands their call part
// to my calls (CMyCalls), which take the call messages; presence is read here.
#include "PardovanceAttendantClientCore.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

#include <sstream>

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
        text << (i ? ", " : "") << changed.entries[i].url << ": " << ExtensionStatusName(changed.entries[i].status);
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
}

void DescribeValues(std::ostringstream& text, const SRemoveMyCall& removed)
{
    text << "connected to " << removed.otherParty;
}

void DescribeValues(std::ostringstream& text, const SParkQueueStatusInfo& park)
{
    text << "party " << park.party << " in slot " << park.slot;
}

void DescribeValues(std::ostringstream& text, const SHoldQueueStatusInfo& hold)
{
    text << "'" << hold.queues.Left(kMaxText) << "'";
}

template <class Record> CString DescribeForLog(const Record& record)
{
    std::ostringstream text;
    DescribeValues(text, record);
    std::string values = text.str();
    if (values.size() > static_cast<size_t>(kMaxText))
        values = values.substr(0, kMaxText) + "...";
    return CString(values);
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
} // namespace

void CPardovanceAttendantClientCore::OnMessage(const CQWDMessage& message, const SLinkReadRecord& read)
{
    m_session.GetLink().OnServerMessage(message, read);
}

void CPardovanceAttendantClientCore::LogReceived(long id, const CString& values)
{
    if (values.IsEmpty())
        PV_LOG << "Client (" << m_myExtension << ") Message received: " << GetMessageIDName(id);
    else
        PV_LOG << "Client (" << m_myExtension << ") Message received: " << GetMessageIDName(id) << " - " << values;
}

template <class Target, class Record>
void CPardovanceAttendantClientCore::Handle(const CQWDMessage& message, Target& target,
                                            void (Target::*handler)(const Record&), bool bAfterLoad,
                                            const Record* given)
{
    // The record the link read of the message, or read here when none was given.
    Record read;
    if (!given)
        ReadRecord(message, read);
    const Record& record = given ? *given : read;
    // The Communications Manager sends the caller id of every active line again with each new one:
    // a caller id that the console shows already changes nothing, and is not logged either.
    if constexpr (std::is_same_v<Record, SCallerId>)
        if (m_site.IsInitialLoadFinished() && m_calls.GetCallTexts().IsCallIdApplied(record.lineNumber, record.name, record.number))
            return;
    LogReceived(Record::kId, DescribeForLog(record));
    if (!bAfterLoad || m_site.IsInitialLoadFinished())
        (target.*handler)(record);
}

void CPardovanceAttendantClientCore::Handle(const CQWDMessage& message,
                                            void (CPardovanceAttendantClientCore::*handler)(const CQWDMessage&),
                                            bool bAfterLoad)
{
    LogReceived(message.GetId(), CString());
    if (!bAfterLoad || m_site.IsInitialLoadFinished())
        (this->*handler)(message);
}

void CPardovanceAttendantClientCore::OnModelMessage(const CQWDMessage& message, const SLinkReadRecord& read)
{
    PV_TRACE("CPardovanceAttendantClientCore::OnModelMessage");
    // The session has copied the message already.
    const long id = message.GetId();
    // Each message is read once, into its record, which its log line describes and its handler
    // receives. Messages of the live picture wait for the initial load.
    constexpr bool kAfterLoad = true;
    using Core = CPardovanceAttendantClientCore;
    try
    {
        switch (id)
        {
        case ExtensionStatusChanged:
            Handle(message, &Core::OnExtensionStatusChanged, !kAfterLoad, read.extensionStatus);
            break;
        case LineStatusChanged:
            Handle(message, &Core::OnLineStatusChanged, !kAfterLoad, read.lineStatus);
            break;
        case OnlineStatus:
            Handle(message, &Core::OnOnlineStatus);
            break;
        case CallerId:
            Handle(message, m_calls, &CMyCalls::OnCallerId, kAfterLoad);
            break;
        case RelationshipStatus:
            Handle(message, m_site, &CSiteModel::OnRelationshipStatus, kAfterLoad);
            break;
        case RemoveMyCall:
            Handle(message, m_calls, &CMyCalls::OnRemoveMyCall, kAfterLoad);
            break;
        case WaitingForParkNotification:
            Handle(message, m_calls, &CMyCalls::OnWaitingForParkNotification, kAfterLoad);
            break;
        case ConferencedCallsInfoResponse:
            Handle(message, m_calls, &CMyCalls::OnConferencedCallsInfoResponse);
            break;
        case ParkQueueStatusInfo:
            Handle(message, m_calls, &CMyCalls::OnParkQueueStatusInfo, kAfterLoad);
            break;
        case HoldQueueStatusInfo:
            Handle(message, m_calls, &CMyCalls::OnHoldQueueStatusInfo, kAfterLoad);
            break;
        case CallInfoSystem:
            Handle(message, m_calls, &CMyCalls::OnCallInfoSystem, kAfterLoad);
            break;
        case YouGotParkedNotification:
        case AbortTransfer:
            LogReceived(id, CString());
            break;
        default:
            LogReceived(id, CString());
            PV_LOG << "Unknown message received " << id << " with " << message.GetNbElements();
            break;
        }
    }
    catch (const std::exception& e)
    {
        // One message that cannot be handled must not take the console down.
        PV_LOG_ERR << "handling " << GetMessageIDName(id) << " failed: " << e.what();
    }
    UpdateDemandTimers();
}

// ---- ExtensionStatusChanged (5), LineStatusChanged (6), RelationshipStatus (29): the site table
// takes the status; once the initial load is taken over, the site model updates its rows and call
// links from what the table did and hands the call part to my calls. Before that the lists are
// made from the table when the load is taken over.

void CPardovanceAttendantClientCore::OnExtensionStatusChanged(const SExtensionStatusChanged& changed)
{
    if (!m_site.IsInitialLoadFinished())
        m_site.GetSiteDirectory().Apply(changed);
    else
        m_site.OnExtensionStatusChanged(changed, [this](int party) { return IsViewEnabled(party); },
                                        m_myExtension);
}

void CPardovanceAttendantClientCore::OnLineStatusChanged(const SLineStatusChanged& changed)
{
    if (!m_site.IsInitialLoadFinished())
        m_site.GetSiteDirectory().Apply(changed);
    else
        m_site.OnLineStatusChanged(changed, [this](int party) { return IsViewEnabled(party); });
}

// ---- OnlineStatus (26).

void CPardovanceAttendantClientCore::OnOnlineStatus(const SOnlineStatus& status)
{
    PV_TRACE("CPardovanceAttendantClientCore::OnOnlineStatus");
    const CString& userName = status.url;
    const int onlineStatus = status.online;
    const int userType = ToUserType(status.userType);
    const int user = TextToInt(userName.str());
    if (user == m_myExtension)
        m_session.GetLink().SetMyCaption(onlineStatus == 1);

    if (IsValidLocalExtension(user))
    {
        for (int tab = 0; tab < 3; ++tab)
        {
            int row = -1;
            CRowList<CExtensionData>& list = m_site.GetExtensionListOfTab(tab);
            if (!m_site.FindExtIndexFor(tab, user, row) || !list.HasRows())
                continue;
            CExtensionData record = m_site.GetExtensionData(tab, row);
            if (!m_site.IsInitialLoadFinished() || !IsValidExtension(record.m_url))
                return;
            record.m_online = onlineStatus == 1;
            m_site.SetExtensionData(tab, row, record);
            list.SetState(row, onlineStatus != 0 ? ROW_STATE_OVERLAY_ONLINE : 0, ROW_STATE_OVERLAY_MASK);
            if (tab == 0)
                m_pView->ChatPartnerOnline(record.m_url, onlineStatus == 1);
        }
    }

    m_session.GetAdministration().OnUserStatusChanged(onlineStatus != 0, userName.str(), userType);

    if (user == m_myExtension && onlineStatus == 1)
        m_session.OnOwnExtensionOnline();
}
