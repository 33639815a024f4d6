// The dispatch of the server's messages, and the messages that move the live picture of the PBX:
// extension and line status, relations, caller id, own calls, park and hold queues, presence and
// chat.
#include "PardovanceAttendantClientCore.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "ServerOptions.h"
#include "TextToInt.h"

#include <sstream>

using namespace ConsoleProtocol;

namespace
{
// Limits the work as well as the length: the loops below stop adding entries near it, and
// DescribeForLog makes the exact cut.
constexpr int kMaxText = 512;

// The values of a message that moves the live picture, for its one log line: a busy site sends
// hundreds of them a second, and each writes that line and nothing else. The line describes the
// record the handler receives; other messages are logged by their name alone.
template <class Record> void DescribeValues(std::ostringstream&, const Record&) {}

// For its own record type this plain overload wins over the empty template above. A new overload
// must stand above DescribeForLog; placed below it, it would not be found, and the message would
// silently be logged by name alone.
void DescribeValues(std::ostringstream& text, const SExtensionStatusChanged& changed)
{
    // The length is tested before an entry is added, so the entry that crosses 512 is still
    // written whole. This keeps a message with hundreds of entries from being formatted just to be
    // cut.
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
    // The queue text is cut before it enters the stream. A full 512 characters with the two quotes
    // make 514, which DescribeForLog then cuts to 512 and adds the dots.
    text << "'" << hold.queues.Left(kMaxText) << "'";
}

template <class Record> CString DescribeForLog(const Record& record)
{
    std::ostringstream text;
    DescribeValues(text, record);
    std::string values = text.str();
    // The dots come on top of the limit, so the longest result has 515 characters.
    if (values.size() > static_cast<size_t>(kMaxText))
        values = values.substr(0, kMaxText) + "...";
    return CString(values);
}

// Reads the record of a message; for a message of one repeated group, a count beyond the entries
// it holds is logged.
template <class Record> void ReadRecord(const CQWDMessage& message, Record& record)
{
    Read(message, record);
    // Decided at compile time: a record type without a member named entries has no count to
    // compare, and this block drops out for it.
    if constexpr (requires { record.entries; })
    {
        const int32_t count = ReadAnnouncedCount(message);
        // The sign is tested before the cast, as a negative count would turn into a huge unsigned
        // number. A message that announces 5 entries but carries 3 is logged and then handled with
        // those 3.
        if (count > 0 && static_cast<size_t>(count) > record.entries.size())
            PV_LOG_ERR << GetMessageIDName(Record::kId) << " announces " << count << " entries but carries "
                       << record.entries.size() << "; reading " << record.entries.size();
    }
}
} // namespace

// Changes nothing in the model itself: the message and the record the link read go to the session,
// while the model's own handling sits in OnModelMessage.
void CPardovanceAttendantClientCore::OnMessage(const CQWDMessage& message, const SLinkReadRecord& read)
{
    m_session.OnServerMessage(message, read);
}

void CPardovanceAttendantClientCore::LogReceived(long id, const CString& values)
{
    if (values.IsEmpty())
        PV_LOG << "Client (" << m_myExtension << ") Message received: " << GetMessageIDName(id);
    else
        PV_LOG << "Client (" << m_myExtension << ") Message received: " << GetMessageIDName(id) << " - " << values;
}

// Common path of a message with a record: take or read the record, drop a repeated caller id,
// write the log line, then call the handler if the load allows it. With bAfterLoad set, the
// handler may rely on the initial load being finished.
template <class Target, class Record>
void CPardovanceAttendantClientCore::Handle(const CQWDMessage& message, Target& target,
                                            void (Target::*handler)(const Record&), bool bAfterLoad,
                                            const Record* given)
{
    // The record the link read of the message, or read here when none was given.
    Record read;
    // A given record saves the second read, but it also skips ReadRecord and with it the
    // comparison of the announced count. It must stay alive until the handler returns, because it
    // is used by reference.
    if (!given)
        ReadRecord(message, read);
    const Record& record = given ? *given : read;
    // The Communications Manager sends the caller id of every active line again with each new one:
    // a caller id that the console shows already changes nothing, and is not logged either.
    if constexpr (std::is_same_v<Record, SCallerId>)
        if (m_site.IsInitialLoadFinished() && IsCallIdApplied(record.lineNumber, record.name, record.number))
            return;
    // Logged before the load is tested, so a message that comes too early still leaves its line
    // although its handler does not run. Handle keeps no copy of such a message.
    LogReceived(Record::kId, DescribeForLog(record));
    if (!bAfterLoad || m_site.IsInitialLoadFinished())
        (target.*handler)(record);
}

// For a handler that takes the message itself: there is no record to describe, so the empty values
// make LogReceived write the name alone.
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
    PV_TRACE("CPardovanceAttendantClientDlg::OnMessage");
    // The session has copied the message already.
    const long id = message.GetId();
    // Each message is read once, into its record, which its log line describes and its handler
    // receives. Messages of the live picture wait for the initial load.
    constexpr bool kAfterLoad = true;
    using Core = CPardovanceAttendantClientCore;
    // Covers the reading as well as the handling, so a record that fails to read ends in the same
    // log line as a handler that throws. Steps a handler took before it threw stay in effect.
    try
    {
        switch (id)
        {
        // This message and the next are passed on with the record the link has read, if there is
        // one; for the others Handle reads the record itself.
        case ExtensionStatusChanged:
            Handle(message, &Core::OnExtensionStatusChanged, kAfterLoad, read.extensionStatus);
            break;
        case LineStatusChanged:
            Handle(message, &Core::OnLineStatusChanged, kAfterLoad, read.lineStatus);
            break;
        // Handled during the initial load too; OnOnlineStatus tests the load itself where it
        // touches a row.
        case OnlineStatus:
            Handle(message, &Core::OnOnlineStatus);
            break;
        case CallerId:
            Handle(message, &Core::OnCallerId, kAfterLoad);
            break;
        case RelationshipStatus:
            Handle(message, &Core::OnRelationshipStatus, kAfterLoad);
            break;
        case RemoveMyCall:
            Handle(message, &Core::OnRemoveMyCall, kAfterLoad);
            break;
        case WaitingForParkNotification:
            Handle(message, &Core::OnWaitingForParkNotification, kAfterLoad);
            break;
        case ConferencedCallsInfoResponse:
            Handle(message, &Core::OnConferencedCallsInfoResponse);
            break;
        case ParkQueueStatusInfo:
            Handle(message, &Core::OnParkQueueStatusInfo, kAfterLoad);
            break;
        case HoldQueueStatusInfo:
            Handle(message, &Core::OnHoldQueueStatusInfo, kAfterLoad);
            break;
        case CallInfoSystem:
            Handle(message, &Core::OnCallInfoSystem, kAfterLoad);
            break;
        // Known messages that need no action beyond their log line. Listing them keeps them out of
        // the default branch, which would report them as unknown.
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
    // Stands outside the try block, so the timers are brought in line with the model even after a
    // handler failed halfway.
    UpdateDemandTimers();
}

// ---- Shared steps.

void CPardovanceAttendantClientCore::ScreenedCheck()
{
    if (!m_bScreenedTransfer)
        return;
    std::vector<HoldQueueEntry> entries;
    if (!GetHoldQueueEntries(m_holdQueueMap, m_myExtension, entries) || entries.empty())
    {
        m_bScreenedTransfer = false;
        m_pView->HandleButtonStates(m_nCurrentStatus);
    }
}

// ---- ExtensionStatusChanged (5).

void CPardovanceAttendantClientCore::OnExtensionStatusChanged(const SExtensionStatusChanged& changed)
{
    // Applied in the order of the message, so when an extension appears twice the later entry
    // decides.
    for (const auto& change : changed.entries)
        ApplyExtensionStatus(change.url, change.status);
}

// Carries one status change through dialogs, call times, buttons, conference, lists, record and
// queues. The status may be replaced on the way, so the order matters: steps above the replacement
// see what the server sent, steps below it see what the console shows.
void CPardovanceAttendantClientCore::ApplyExtensionStatus(int party, int status)
{
    PV_TRACE("CPardovanceAttendantClientDlg::ApplyExtensionStatus");
    StopTransferDialogThreadFor(party, status);
    // Taken from the status as received and used again at the very end, so the replacement further
    // down does not change whether the link records are parsed.
    const bool callInfo = ExtensionStatusIncludesCallInfo(status);
    if (!callInfo)
    {
        SetItemDetails(party, -1);
        UpdateCallTimeRecords(false, party, -1);
    }
    // The hold queue arrives in a message of its own, so at a parked or holding status it may not
    // list the call yet, and a check now could end the transfer too early.
    if (status != ExtensionParked && status != ExtensionHolding)
        ScreenedCheck();

    if (party == m_myExtension)
    {
        // Stored before HandleButtonStates and the later steps, as ScreenedCheck passes this
        // member on when it refreshes the buttons.
        m_nCurrentStatus = status;
        if (status == ExtensionOnHook)
        {
            if (m_afterPageNotifier.IsCreated())
                m_afterPageNotifier.HideDialog();
            // Going on hook abandons the screened transfer. Cleared before the buttons are set,
            // and it also keeps the question near the end of this method from being asked.
            m_bScreenedTransfer = false;
        }
        m_pView->HandleButtonStates(m_nCurrentStatus);
        if (status == ExtensionDialPickupRing)
        {
            // The phone is ringing out for a number dialled from the console. It becomes the last
            // dialled number, and its value decides the kind of row: an extension or ring group
            // gives an initiated call, anything else an external one.
            if (!m_strNumberBeingDialled.IsEmpty())
            {
                m_strLastDialledNumber = m_strNumberBeingDialled;
                int number = TextToInt(m_strLastDialledNumber.str());
                if (IsValidExtension(number) || IsValidRingGroup(number))
                    AddInitiatedCall();
                else
                    AddExternalCall();
            }
        }
        else
        {
            // Any other status of the own extension means that the outgoing ring is over, so its
            // row goes.
            RemoveInitiatedCall();
        }
    }

    if (m_conferenceInfo.IsInitiated())
    {
        // At most one branch runs for a status change. The own extension connecting starts the
        // timer that leads to the confirmation; the invited party or the one on hold going on hook
        // changes its own part of the conference data.
        if (status == ExtensionConnected && party == m_myExtension)
        {
            m_conferenceInfo.SetNeedsToBeConfirmed();
            m_pView->SetTimer(TIMER_CONFIRM_CONFERENCE, m_timings.confirmConferenceMs);
        }
        else if (status == ExtensionOnHook && party == m_conferenceInfo.InitiatedWith())
            m_conferenceInfo.SetInitiated();
        else if (status == ExtensionOnHook && party == m_conferenceInfo.GetExtensionOnHold())
            m_conferenceInfo.SetExtensionOnHold();
    }

    // Read once, so both tests below work from the same answer even though RemoveMyCalls runs
    // between them.
    const bool parked = m_site.IsParked(party);
    if (parked && status != ExtensionParked && GetConnectionStatusStringForParty(party) == "Connected")
        RemoveMyCalls(party);
    // The status says parked but the park map does not hold the party yet, so the server is asked
    // about it. A record of the same type coming back carries the slot and lands in
    // OnWaitingForParkNotification.
    if (!parked && status == ExtensionParked && IsValidExtension(party))
    {
        ConsoleProtocol::SWaitingForParkNotification waiting;
        waiting.flag = party;
        SendRecord(waiting, true);
    }

    CRowList<CExtensionData>& combined = m_site.GetExtensionListOfTab(0);
    int combinedRow = -1;
    if (combined.HasRows() && m_site.FindExtIndexFor(0, party, combinedRow))
    {
        CExtensionData shown = m_site.GetExtensionData(0, combinedRow);
        // An extension shown with a real status does not fall back to unknown: if it was connected
        // and ExtensionUnknown arrives, it goes on as off hook. One already shown as unknown or
        // invalid keeps the received status.
        if ((status == ExtensionUnknown || status == ExtensionInvalid) &&
            shown.m_status != ExtensionUnknown && shown.m_status != ExtensionInvalid)
            status = ExtensionOffHook;
    }

    // A row stays -1 when the extension is not shown or has no row in that tab, and is passed on
    // like that when the record is stored below.
    int rows[2] = {-1, -1};
    const bool shown = IsViewEnabled(party);
    if (shown)
    {
        // Image keys are the base of the status group plus the extension: with a base of 2000,
        // say, extension 105 looks for 2105. If no such image exists, image 0 is used.
        int key = ExtensionStatusGroupBase(status) + party;
        int image = m_site.GetExtensionImageKeys().count(key) ? key : 0;
        for (int tab = 0; tab < 2; ++tab)
        {
            if (tab == 0 && !combined.HasRows())
            {
                PV_LOG << "trying to access an item from empty list";
                continue;
            }
            if (m_site.FindExtIndexFor(tab, party, rows[tab]))
                m_site.GetExtensionListOfTab(tab).SetImage(rows[tab], image);
        }
    }

    // Without a valid record the method ends here, so the ringing queues, the screened transfer
    // and the link records below are left alone.
    CExtensionData record = m_site.GetExtensionMapData(0, party);
    if (!IsValidExtension(record.m_url))
        return;
    // Set at the first ring of the own extension and kept through further ringing; going on hook
    // clears it together with the rest of the call's data.
    if (!record.m_bCallFlag && party == m_myExtension && status == ExtensionRinging)
        record.m_bCallFlag = true;
    else if (status == ExtensionOnHook)
        record.ResetCallInfo();

    // A hidden extension takes the removal branch even while it rings. Adding and removing both
    // cover the two values of the last argument, so neither queue keeps a stale entry.
    if (shown && status == ExtensionRinging)
    {
        AddToExtensionRingingQueue(party, status, true);
        AddToExtensionRingingQueue(party, status, false);
    }
    else
    {
        RemoveFromExtensionRingingQueue(party, status, true);
        RemoveFromExtensionRingingQueue(party, status, false);
    }

    // The record keeps the possibly replaced status, and both tabs get the same record so that
    // they cannot disagree.
    record.m_status = status;
    m_site.SetExtensionData(0, rows[0], record);
    m_site.SetExtensionData(1, rows[1], record);

    // Off hook and ringing are stages on the way to the consulted party and decide nothing yet.
    // The flag is cleared before the question is started, so the next status does not ask again.
    if (m_bScreenedTransfer && party == m_myExtension && status != ExtensionOffHook &&
        status != ExtensionRinging)
    {
        m_bScreenedTransfer = false;
        std::vector<HoldQueueEntry> entries;
        if (GetHoldQueueEntries(m_holdQueueMap, m_myExtension, entries) && !entries.empty())
        {
            // The consulted party answered (or its call went on): complete the transfer or go
            // back to the held caller. Only one question is up at a time.
            if (m_pTransferConfirmThread)
                m_session.EndWindowThread(m_pTransferConfirmThread, "m_pTransferConfirmThread");
            // True for a party that answered or whose voice mail did; another status, such as
            // busy, passes false for the way back to the held caller.
            m_pTransferConfirmThread = m_pView->StartTransferConfirm(
                GetSafeHwnd(), status == ExtensionConnected || status == ExtensionVoiceMail);
            PV_LOG << "screened transfer: the consulted party is in status " << status;
        }
    }
    if (!callInfo)
        ParseLinkCallRecords();
}

// ---- LineStatusChanged (6).

void CPardovanceAttendantClientCore::OnLineStatusChanged(const SLineStatusChanged& changed)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnLineStatusChanged");
    const int line = changed.lineNumber;
    const int status = changed.status;
    const int inbound = changed.inbound;
    StopTransferDialogThreadFor(line, status);
    const bool callInfo = LineStatusIncludesCallInfo(status);
    if (!callInfo)
    {
        SetItemDetails(line, -1);
        UpdateCallTimeRecords(false, line, -1);
    }
    if (status != LineHolding)
        ScreenedCheck();
    // The caller id is forgotten when the line falls idle. Otherwise Handle could take the same
    // caller's next call on this line for a repeat and drop it.
    if (status == LineUnknown || status == LineInvalid || status == LineOnHook)
        RemoveCallIdFor(line);

    int row = -1;
    const bool hasRow = m_site.FindLineIndexFor(line, row);
    // Stored at once, so that the record read again further down already has the mark and does not
    // overwrite it. An inbound value of 0 leaves an earlier mark as it is.
    if (inbound != 0 && hasRow)
    {
        CLineData record = m_site.GetLineData(row);
        record.m_bInbound = 1;
        m_site.SetLineData(row, record);
    }
    if (m_site.IsParked(line) && status != LineParked &&
        GetConnectionStatusStringForParty(line) == "Connected")
        RemoveMyCalls(line);

    // A line without a type ends here, before its image, its record and its queues are touched.
    if (m_site.GetLineType(line) == -1)
    {
        PV_LOG << "Line type for line " << line << " is -1";
        return;
    }
    const bool shown = IsViewEnabled(line);
    if (hasRow && shown)
    {
        // Busy is the default: ringing, holding and parked lines all show it, and just the idle
        // and unregistered states differ.
        int image = LINE_IMAGE_BUSY;
        if (status == LineUnknown || status == LineInvalid || status == LineOnHook)
            image = LINE_IMAGE_IDLE;
        else if (status == LineNotRegistered)
            image = LINE_IMAGE_NOT_REGISTERED;
        m_site.GetLinesList().SetImage(row, image);
    }

    // A listed line is read by its row, one without a row from the map. The comparison of line
    // numbers then tells whether a record of this line was found at all.
    CLineData record = hasRow ? m_site.GetLineData(row) : m_site.GetLineMapData(line);
    if (record.m_lineNumber == line)
    {
        if (status == LineOnHook)
            record.ResetCallerInfo();
        // A status without call info has no partner, so -1 replaces the old one before the record
        // is stored.
        if (!callInfo)
            record.m_connectedTo = -1;
        record.m_status = status;
        m_site.SetLineData(row, record);
    }
    else
    {
        PV_LOG_ERR << "no record of line " << line << "; its status is not kept";
    }

    if (shown && status == LineRinging)
        AddToLineRingingQueue(line, status);
    else
        RemoveFromLineRingingQueue(line, status);
    // Holding counts just for a line that is shown, while hold notify and parked enter the queue
    // for a hidden line as well.
    if ((shown && status == LineHolding) || status == LineHoldNotify || status == LineParked)
        AddToLineHoldQueue(line, status);
    else
        RemoveFromLineHoldQueue(line, status);

    if (!callInfo)
        ParseLinkCallRecords();
}

// ---- OnlineStatus (26).

void CPardovanceAttendantClientCore::OnOnlineStatus(const SOnlineStatus& status)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnOnlineStatus");
    const CString& userName = status.url;
    const int onlineStatus = status.online;
    const int userType = ToUserType(status.userType);
    const int user = TextToInt(userName.str());
    if (user == m_myExtension)
        m_session.SetMyCaption(onlineStatus == 1);

    // Tabs hold extensions, so other users skip the rows, but the options and the pages below
    // still hear of them.
    if (IsValidLocalExtension(user))
    {
        for (int tab = 0; tab < 3; ++tab)
        {
            int row = -1;
            CRowList<CExtensionData>& list = m_site.GetExtensionListOfTab(tab);
            if (!m_site.FindExtIndexFor(tab, user, row) || !list.HasRows())
                continue;
            CExtensionData record = m_site.GetExtensionData(tab, row);
            // Leaves the whole method and not just this tab: with a row present but the load
            // unfinished, the options and pages are not told either.
            if (!m_site.IsInitialLoadFinished() || !IsValidExtension(record.m_url))
                return;
            record.m_online = onlineStatus == 1;
            m_site.SetExtensionData(tab, row, record);
            list.SetState(row, onlineStatus != 0 ? ROW_STATE_OVERLAY_ONLINE : 0, ROW_STATE_OVERLAY_MASK);
            // Told from the first tab alone, so an open chat window gets one notice although the
            // extension may have a row in several tabs.
            if (tab == 0)
                m_pView->ChatPartnerOnline(record.m_url, onlineStatus == 1);
        }
    }

    // The options need not exist at this moment, hence the test of the pointer.
    if (CServerOptions* options = CServerOptions::Instance())
        options->UserStatusChanged(onlineStatus != 0, userName.str(), userType);
    m_session.PostToPages(WM_APP_CONNECTED_USERS_CHANGED, 0, false, false, true);

    // Comes last, when lists, options and pages already reflect the own extension as online.
    if (user == m_myExtension && onlineStatus == 1)
        m_session.OnOwnExtensionOnline();
}

// ---- CallerId (28), RelationshipStatus (29), CallInfoSystem (99), RemoveMyCall (31).

void CPardovanceAttendantClientCore::OnCallerId(const SCallerId& caller)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnCallerId");
    const int line = caller.lineNumber;
    // The caller id is stored before the line is checked, so a line of unknown type is logged but
    // keeps its caller.
    AddCallId(line, caller.name, caller.number);
    if (IsValidLine(line) && m_site.GetLineType(line) == -1)
        PV_LOG_ERR << "Incorrect line number received: " << line;
}

void CPardovanceAttendantClientCore::OnRelationshipStatus(const SRelationshipStatus& relations)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnRelationshipStatus");
    for (const auto& relation : relations.entries)
    {
        const int extension = relation.extension;
        const int other = relation.otherParty;
        const int callType = relation.callType;
        // Done ahead of the extension checks, which skip an entry that has no extension record and
        // would lose the call time of two joined lines.
        if (IsValidLine(extension) && IsValidLine(other))
            UpdateCallTimeRecords(true, extension, other);
        if (!m_site.GetExtensionListOfTab(0).HasRows() || !m_site.IsInitialLoadFinished())
            continue;
        CExtensionData record = m_site.GetExtensionMapData(0, extension);
        if (!IsValidExtension(record.m_url))
            continue;
        record.m_callType = callType;
        // On an internal call the other extension is the caller: for 105 in a call with 210, the
        // record of 105 gets the name of 210 and the number "210".
        if (callType == CallTypeIntercom)
        {
            CExtensionData otherRecord = m_site.GetExtensionMapData(0, other);
            if (IsValidExtension(otherRecord.m_url))
            {
                record.m_callerName = otherRecord.m_name;
                record.m_callerNumber.Format("%d", otherRecord.m_url);
            }
        }
        else if (callType == CallTypeNone || callType == CallTypeInbound || callType == CallTypeOutbound)
        {
            // For these types the other party is the line in use. If no caller id is known for it,
            // the name and number already in the record stay.
            record.m_lineInUse = other;
            auto it = m_site.GetCallerIdMap().find(other);
            if (it != m_site.GetCallerIdMap().end())
            {
                record.m_callerName = it->second.name;
                record.m_callerNumber = it->second.number;
            }
        }
        else
        {
            PV_LOG_ERR << "Unknown call type.";
        }
        // The record goes in by its row in the first tab, or into the map when it has none there,
        // so an extension without a row keeps its call data too. The loop then brings the other
        // tabs in line.
        int row = -1;
        if (m_site.FindExtIndexFor(0, extension, row))
            m_site.SetExtensionData(0, row, record);
        else
            m_site.SetExtensionMapData(record);
        for (int tab = 1; tab < EXTENSION_TAB_COUNT; ++tab)
            if (m_site.FindExtIndexFor(tab, extension, row))
                m_site.SetExtensionData(tab, row, record);
    }
}

void CPardovanceAttendantClientCore::OnCallInfoSystem(const SCallInfoSystem& info)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnCallInfoSystem");
    const int callee = info.party;
    const int connectedTo = info.otherParty;
    // Rows of the own calls are meant for calls of this console, and the own extension as the
    // other party would list the operator as a partner of himself.
    if (info.partyAgain == m_myExtension && connectedTo != m_myExtension)
        DisplayMyCalls(info.status, connectedTo, info.callType, info.duration, info.callerName, info.callerNumber,
                       callee);
    // Both ends must be a local extension or a line; for any other number no call time is kept.
    auto linkable = [](int party) { return IsValidLocalExtension(party) || IsValidLine(party); };
    if (linkable(callee) && linkable(connectedTo))
        UpdateCallTimeRecords(true, callee, connectedTo);
}

void CPardovanceAttendantClientCore::OnRemoveMyCall(const SRemoveMyCall& removed)
{
    RemoveMyCalls(removed.otherParty);
}

// ---- Park, conference and hold queues (42, 46, 65, 66).

// The message has the layout of the console's own WaitingForParkNotification: one int, here the slot.
void CPardovanceAttendantClientCore::OnWaitingForParkNotification(const SWaitingForParkNotification& waiting)
{
    const int slot = waiting.flag;
    PV_LOG << "the call waits in park slot " << slot;
    // Any answer but IDCANCEL goes on to paging, so that the parked call can be announced.
    if (m_pView->RunParkNotification(slot) != IDCANCEL)
        ButtonPage(false);
}

void CPardovanceAttendantClientCore::OnConferencedCallsInfoResponse(const SConferencedCallsInfoResponse& response)
{
    // A pair counts just when both are known; with -1 in either place the earlier pair stays.
    if (response.first != -1 && response.second != -1)
        m_conferenceInfo.SetConferencedExts(response.first, response.second);
}

void CPardovanceAttendantClientCore::OnParkQueueStatusInfo(const SParkQueueStatusInfo& park)
{
    const int party = park.party;
    const int slot = park.slot;
    auto it = m_site.GetParkMap().find(slot);
    // Runs for a new slot or a changed party. The same party reported again for its slot leaves
    // the entry alone, so the time since it was parked does not start over.
    if (it == m_site.GetParkMap().end() || it->second.party != party)
    {
        const int previous = it == m_site.GetParkMap().end() ? 0 : it->second.party;
        m_site.GetParkMap()[slot] = CSiteModel::ParkedCallInfo{party, Now()};
        // The call that waited in the slot was taken elsewhere: its parked row would never be
        // told of it again.
        const int row = previous > 0 ? m_listCurrentCalls.FindItemByData(previous) : -1;
        // Tested after the slot has its new party, so IsParked no longer finds the previous one
        // here. If it was moved to another slot it is still parked and keeps its row. The
        // comparison takes six characters because the status text may go on after the word.
        if (row >= 0 && !m_site.IsParked(previous) &&
            m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus).Left(6) == "Parked")
        {
            PV_LOG << "the parked call of " << previous << " left slot " << slot;
            RemoveMyCalls(previous);
        }
    }
    if (m_site.IsParked(party))
        SetParkedCallTextSlot(party, slot);
}

void CPardovanceAttendantClientCore::OnHoldQueueStatusInfo(const SHoldQueueStatusInfo& hold)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnHoldQueueStatusInfo");
    const CString& text = hold.queues;
    const int64_t now = Now();
    // Parsed into the new map while m_holdQueueMap still holds the last state; the entries added
    // for the own extension come from comparing the two, so the old map may be replaced only
    // afterwards.
    ParseHoldQueueStatus(text, m_newHoldQueueMap, now);
    std::vector<HoldQueueEntry> added =
        GetNewHoldQueueEntries(m_holdQueueMap, m_myExtension, m_newHoldQueueMap);
    if (!added.empty())
    {
        // One pop-up per message: if several calls were added at once, the first one is announced.
        const int party = added.front().number;
        CString name;
        CString number;
        if (IsValidLine(party))
        {
            auto it = m_site.GetCallerIdMap().find(party);
            if (it != m_site.GetCallerIdMap().end())
            {
                name = it->second.name;
                number = it->second.number;
            }
        }
        else if (IsValidExtension(party))
        {
            CExtensionData record = m_site.GetExtensionMapData(0, party);
            if (IsValidExtension(record.m_url))
            {
                name = record.m_name;
                number.Format("%d", record.m_nDialNumber);
            }
        }
        // With neither name nor number, as for a line whose caller id has not arrived, no pop-up
        // appears.
        if (!name.IsEmpty() || !number.IsEmpty())
            ShowTaskbarPopup(name, number);
    }
    // Reset before the search, so that the holder found for an earlier message does not stay when
    // there is none now.
    m_lMyHolder = 0;
    FindHoldQueueOwner(m_myExtension, m_lMyHolder, m_newHoldQueueMap);
    m_holdQueueMap = m_newHoldQueueMap;
    // The text is parsed a second time for the own extension, on a copy, so m_holdQueueMap keeps
    // the general result while m_newHoldQueueMap takes the own one. Both must be in place before
    // the rows of the own calls are updated below.
    HoldQueueMap own = m_holdQueueMap;
    ParseHoldQueueStatusForExtension(text, own, m_myExtension, now);
    m_newHoldQueueMap = own;
    // This message brings no new phone status, so -1 is passed in place of one while the buttons
    // are refreshed for the changed queue.
    m_pView->HandleButtonStates(-1);
    ApplyHoldQueueChangesToMyCalls();
}
