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

namespace
{
int ReadInt(const CQWDMessage& message, long index)
{
    int value = 0;
    message.GetAt(index, value);
    return value;
}

int ReadLong(const CQWDMessage& message, long index)
{
    long value = 0; // the wire's 32-bit "long"
    message.GetAt(index, value);
    return static_cast<int>(value);
}

CString ReadText(const CQWDMessage& message, long index)
{
    CString value;
    message.GetAt(index, value);
    return value;
}

// The entries of a count-prefixed message that its elements can hold: a count larger than the
// elements present is cut to them, with an error line unless name is null.
int BoundedCount(const CQWDMessage& message, int group, const char* name)
{
    int count = ReadInt(message, 0);
    if (count <= 0)
        return 0;
    int elements = message.GetNbElements();
    int available = elements > 1 ? (elements - 1 + group - 1) / group : 0;
    if (count > available)
    {
        if (name)
            PV_LOG_ERR << name << " announces " << count << " entries but carries " << available
                       << "; reading " << available;
        count = available;
    }
    return count;
}

// The values of a message that moves the live picture, for its one log line: a busy site sends
// hundreds of them a second, and each writes that line and nothing else.
CString DescribeValues(const CQWDMessage& message)
{
    constexpr int kMaxText = 512;
    std::ostringstream text;
    switch (message.GetId())
    {
    case ExtensionStatusChanged:
    {
        int count = BoundedCount(message, 2, nullptr);
        for (int i = 0; i < count && text.tellp() < kMaxText; ++i)
            text << (i ? ", " : "") << ReadLong(message, 2 * i + 1) << ": "
                 << ExtensionStatusName(ReadInt(message, 2 * i + 2));
        break;
    }
    case LineStatusChanged:
        text << "line " << ReadLong(message, 0) << ": " << LineStatusName(ReadInt(message, 1)) << ", inbound "
             << ReadInt(message, 2);
        break;
    case OnlineStatus:
        text << "user " << ReadText(message, 0) << ", online " << ReadInt(message, 1) << ", type "
             << ReadInt(message, 2);
        break;
    case CallerId:
        text << "line " << ReadInt(message, 2) << ": " << ReadText(message, 0) << " - " << ReadText(message, 1)
             << ", incoming " << ReadInt(message, 3);
        break;
    case RelationshipStatus:
    {
        int count = BoundedCount(message, 3, nullptr);
        for (int i = 0; i < count && text.tellp() < kMaxText; ++i)
            text << (i ? ", " : "") << ReadLong(message, 3 * i + 1) << " - " << ReadLong(message, 3 * i + 2)
                 << " " << CallTypeName(ReadInt(message, 3 * i + 3));
        break;
    }
    case CallInfoSystem:
        text << "status " << ReadInt(message, 0) << ", callee " << ReadInt(message, 1) << ", connected to "
             << ReadInt(message, 2) << ", type " << ReadInt(message, 3) << ", duration " << ReadInt(message, 4)
             << ", " << ReadText(message, 5) << " - " << ReadText(message, 6) << ", for " << ReadInt(message, 7);
        break;
    case RemoveMyCall:
        text << "connected to " << ReadInt(message, 0);
        break;
    case ParkQueueStatusInfo:
        text << "party " << ReadLong(message, 0) << " in slot " << ReadLong(message, 1);
        break;
    case HoldQueueStatusInfo:
        text << "'" << ReadText(message, 0).Left(kMaxText) << "'";
        break;
    default:
        break;
    }
    std::string values = text.str();
    if (values.size() > static_cast<size_t>(kMaxText))
        values = values.substr(0, kMaxText) + "...";
    return CString(values);
}

// Counts the dispatch depth for as long as a message is being handled.
struct DispatchScope
{
    explicit DispatchScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DispatchScope() { --m_depth; }
    int& m_depth;
};
} // namespace

LRESULT CPardovanceAttendantClientCore::OnMessage(WPARAM /*wParam*/, LPARAM lParam)
{
    const CQWDMessage* message = reinterpret_cast<const CQWDMessage*>(lParam);
    if (message)
        OnMessage(*message);
    return 0;
}

void CPardovanceAttendantClientCore::OnMessage(const CQWDMessage& received)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnMessage");
    DispatchScope scope(m_nDispatchDepth);
    // A copy: a box or a dialog opened below lets further messages through, which reuse the link's
    // message object.
    const CQWDMessage message(received);
    const long id = message.GetId();
    // The Communications Manager sends the caller id of every active line again with each new one:
    // a caller id that the console shows already changes nothing, and is not logged either.
    if (id == CallerId && m_bInitialLoadFinished &&
        IsCallIdApplied(ReadInt(message, 2), ReadText(message, 0), ReadText(message, 1)))
        return;
    const CString values = DescribeValues(message);
    if (values.IsEmpty())
        PV_LOG << "Client (" << m_myExtension << ") Message received: " << GetMessageIDName(id);
    else
        PV_LOG << "Client (" << m_myExtension << ") Message received: " << GetMessageIDName(id) << " - " << values;

    static const bool kAnyTime = true;
    auto loaded = [this] { return m_bInitialLoadFinished; };
    try
    {
        switch (id)
        {
        case UserAuthenticated:
            OnUserAuthenticated(message);
            break;
        case ExtensionStatusChanged:
            if (loaded())
                OnExtensionStatusChanged(message);
            break;
        case LineStatusChanged:
            if (loaded())
                OnLineStatusChanged(message);
            break;
        case OnlineStatus:
            if (kAnyTime)
                OnOnlineStatus(message);
            break;
        case PrivateMessage:
            if (loaded())
                OnPrivateMessage(message);
            break;
        case CallerId:
            if (loaded())
                OnCallerId(message);
            break;
        case RelationshipStatus:
            if (loaded())
                OnRelationshipStatus(message);
            break;
        case RemoveMyCall:
            if (loaded())
                OnRemoveMyCall(message);
            break;
        case TypingNotification:
        case EndOfTypingNotification:
            if (loaded())
                OnTypingNotification(message, id == TypingNotification);
            break;
        case InitialExtensionLoadError:
            OnInitialExtensionLoadError(message);
            break;
        case InitialExtensionLoadPrompt:
        case RepeatInitialExtensionLoadPromptExtension:
            OnInitialExtensionLoadPrompt(message, true);
            break;
        case RepeatInitialExtensionLoadPromptPassword:
            OnRepeatPromptPassword(message);
            break;
        case LogoutAfterRepeatAuthentication:
            OnLogoutAfterRepeatAuthentication(message);
            break;
        case IncompatibleClientVersion:
            OnIncompatibleClientVersion(message);
            break;
        case JoinDeniedTimedDisconnectInProgress:
            OnJoinDeniedTimedDisconnect(message);
            break;
        case InvalidUserName:
            OnInvalidUserName(message);
            break;
        case WaitingForParkNotification:
            if (loaded())
                OnWaitingForParkNotification(message);
            break;
        case ServerShuttingDown:
            OnServerShuttingDown(message);
            break;
        case ConferencedCallsInfoResponse:
            OnConferencedCallsInfoResponse(message);
            break;
        case YouGotParkedNotification:
            break;
        case ServerOptionsReply:
            OnServerOptionsReply(message);
            break;
        case ServerOptionsLocked:
            OnServerOptionsLocked(message);
            break;
        case ServerConnectFailed:
            OnServerConnectFailed(message);
            break;
        case ServerConnectSucceeded:
            OnServerConnectSucceeded(message);
            break;
        case ServerDisconnectedFromPBX:
            OnServerDisconnectedFromPBXMessage(message);
            break;
        case ServerProvisioningData:
            OnServerProvisioningData(message);
            break;
        case ServerOptionsSaved:
            OnServerOptionsSaved(message);
            break;
        case ServerOptionsSaveFailed:
            OnServerOptionsSaveFailed(message);
            break;
        case ServerDisconnectSucceeded:
            PostToPages(WM_APP_CONNECTION_TRANSITION_ENDED, 0, true, true, false);
            break;
        case ParkQueueStatusInfo:
            if (loaded())
                OnParkQueueStatusInfo(message);
            break;
        case HoldQueueStatusInfo:
            if (loaded())
                OnHoldQueueStatusInfo(message);
            break;
        case ConnectedUsersListResponse:
            OnConnectedUsersListResponse(message);
            break;
        case ServerConnectionLost:
            OnServerConnectionLost(message);
            break;
        case IncorrectPBXPassword:
            OnIncorrectPBXPassword(message);
            break;
        case IncorrectFWVersion:
            OnIncorrectFWVersion(message);
            break;
        case DisconnectWarning:
            OnDisconnectWarning(message);
            break;
        case DisconnectWarningAborted:
            OnDisconnectWarningAborted(message);
            break;
        case ConfigurationChangeWarning:
            OnConfigurationChangeWarningMessage(message);
            break;
        case ConfigurationChanged:
            OnConfigurationChanged(message);
            break;
        case ServerConnectionEvent:
            OnServerConnectionEvent(message);
            break;
        case ServerOptionsChanged:
            OnServerOptionsChanged(message);
            break;
        case CancelAutoReconnectToPBXResponse:
            OnCancelAutoReconnectToPBXResponse(message);
            break;
        case AutoReconnectSucceeded:
            OnAutoReconnectSucceeded(message);
            break;
        case SoftwareUpdateNeeded:
            OnSoftwareUpdateNeeded(message);
            break;
        case FileTransferPacket:
            OnFileTransferPacket(message);
            break;
        case AbortTransfer:
            break;
        case FileTransferFinished:
            OnFileTransferFinished(message);
            break;
        case CallInfoSystem:
            if (loaded())
                OnCallInfoSystem(message);
            break;
        default:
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

void CPardovanceAttendantClientCore::OnExtensionStatusChanged(const CQWDMessage& message)
{
    int count = BoundedCount(message, 2, "ExtensionStatusChanged");
    for (int i = 0; i < count; ++i)
        ApplyExtensionStatus(ReadLong(message, 2 * i + 1), ReadInt(message, 2 * i + 2));
}

void CPardovanceAttendantClientCore::ApplyExtensionStatus(int party, int status)
{
    PV_TRACE("CPardovanceAttendantClientDlg::ApplyExtensionStatus");
    StopTransferDialogThreadFor(party, status);
    const bool callInfo = ExtensionStatusIncludesCallInfo(status);
    if (!callInfo)
    {
        SetItemDetails(party, -1);
        UpdateCallTimeRecords(false, party, -1);
    }
    if (status != ExtensionParked && status != ExtensionHolding)
        ScreenedCheck();

    if (party == m_myExtension)
    {
        m_nCurrentStatus = status;
        if (status == ExtensionOnHook)
        {
            if (m_afterPageNotifier.IsCreated())
                m_afterPageNotifier.HideDialog();
            m_bScreenedTransfer = false;
        }
        m_pView->HandleButtonStates(m_nCurrentStatus);
        if (status == ExtensionDialPickupRing)
        {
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
            RemoveInitiatedCall();
        }
    }

    if (m_conferenceInfo.IsInitiated())
    {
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

    const bool parked = IsParked(party);
    if (parked && status != ExtensionParked && GetConnectionStatusStringForParty(party) == "Connected")
        RemoveMyCalls(party);
    if (!parked && status == ExtensionParked && IsValidExtension(party))
    {
        CQWDMessage waiting(WaitingForParkNotification);
        waiting.Add(party);
        SendMessageToServer(waiting, true);
    }

    CRowList<CExtensionData>& combined = m_extensionLists[0];
    int combinedRow = -1;
    if (combined.HasRows() && FindExtIndexFor(0, party, combinedRow))
    {
        CExtensionData shown = GetExtensionData(0, combinedRow);
        if ((status == ExtensionUnknown || status == ExtensionInvalid) &&
            shown.m_status != ExtensionUnknown && shown.m_status != ExtensionInvalid)
            status = ExtensionOffHook;
    }

    int rows[2] = {-1, -1};
    const bool shown = IsViewEnabled(party);
    if (shown)
    {
        int key = ExtensionStatusGroupBase(status) + party;
        int image = m_extensionImageKeys.count(key) ? key : 0;
        for (int tab = 0; tab < 2; ++tab)
        {
            if (tab == 0 && !combined.HasRows())
            {
                PV_LOG << "trying to access an item from empty list";
                continue;
            }
            if (FindExtIndexFor(tab, party, rows[tab]))
                m_extensionLists[tab].SetImage(rows[tab], image);
        }
    }

    CExtensionData record = GetExtensionMapData(0, party);
    if (!IsValidExtension(record.m_url))
        return;
    if (!record.m_bCallFlag && party == m_myExtension && status == ExtensionRinging)
        record.m_bCallFlag = true;
    else if (status == ExtensionOnHook)
        record.ResetCallInfo();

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

    record.m_status = status;
    SetExtensionData(0, rows[0], record);
    SetExtensionData(1, rows[1], record);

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
                EndWindowThread(m_pTransferConfirmThread, "m_pTransferConfirmThread");
            m_pTransferConfirmThread = m_pView->StartTransferConfirm(
                GetSafeHwnd(), status == ExtensionConnected || status == ExtensionVoiceMail);
            PV_LOG << "screened transfer: the consulted party is in status " << status;
        }
    }
    if (!callInfo)
        ParseLinkCallRecords();
}

// ---- LineStatusChanged (6).

void CPardovanceAttendantClientCore::OnLineStatusChanged(const CQWDMessage& message)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnLineStatusChanged");
    const int line = ReadLong(message, 0);
    const int status = ReadInt(message, 1);
    const int inbound = ReadInt(message, 2);
    StopTransferDialogThreadFor(line, status);
    const bool callInfo = LineStatusIncludesCallInfo(status);
    if (!callInfo)
    {
        SetItemDetails(line, -1);
        UpdateCallTimeRecords(false, line, -1);
    }
    if (status != LineHolding)
        ScreenedCheck();
    if (status == LineUnknown || status == LineInvalid || status == LineOnHook)
        RemoveCallIdFor(line);

    int row = -1;
    const bool hasRow = FindLineIndexFor(line, row);
    if (inbound != 0 && hasRow)
    {
        CLineData record = GetLineData(row);
        record.m_bInbound = 1;
        SetLineData(row, record);
    }
    if (IsParked(line) && status != LineParked && GetConnectionStatusStringForParty(line) == "Connected")
        RemoveMyCalls(line);

    if (GetLineType(line) == -1)
    {
        PV_LOG << "Line type for line " << line << " is -1";
        return;
    }
    const bool shown = IsViewEnabled(line);
    if (hasRow && shown)
    {
        int image = LINE_IMAGE_BUSY;
        if (status == LineUnknown || status == LineInvalid || status == LineOnHook)
            image = LINE_IMAGE_IDLE;
        else if (status == LineNotRegistered)
            image = LINE_IMAGE_NOT_REGISTERED;
        m_linesList.SetImage(row, image);
    }

    CLineData record = hasRow ? GetLineData(row) : GetLineMapData(line);
    if (record.m_lineNumber == line)
    {
        if (status == LineOnHook)
            record.ResetCallerInfo();
        if (!callInfo)
            record.m_connectedTo = -1;
        record.m_status = status;
        SetLineData(row, record);
    }
    else
    {
        PV_LOG_ERR << "no record of line " << line << "; its status is not kept";
    }

    if (shown && status == LineRinging)
        AddToLineRingingQueue(line, status);
    else
        RemoveFromLineRingingQueue(line, status);
    if ((shown && status == LineHolding) || status == LineHoldNotify || status == LineParked)
        AddToLineHoldQueue(line, status);
    else
        RemoveFromLineHoldQueue(line, status);

    if (!callInfo)
        ParseLinkCallRecords();
}

// ---- OnlineStatus (26).

void CPardovanceAttendantClientCore::OnOnlineStatus(const CQWDMessage& message)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnOnlineStatus");
    const CString userName = ReadText(message, 0);
    const int onlineStatus = ReadInt(message, 1);
    const int userType = ToUserType(ReadInt(message, 2));
    const int admin = ReadInt(message, 3);
    const int user = TextToInt(userName.str());
    if (user == m_myExtension)
        SetMyCaption(onlineStatus == 1);

    if (IsValidLocalExtension(user))
    {
        for (int tab = 0; tab < 3; ++tab)
        {
            int row = -1;
            CRowList<CExtensionData>& list = m_extensionLists[tab];
            if (!FindExtIndexFor(tab, user, row) || !list.HasRows())
                continue;
            CExtensionData record = GetExtensionData(tab, row);
            if (!m_bInitialLoadFinished || !IsValidExtension(record.m_url))
                return;
            record.m_online = onlineStatus == 1;
            SetExtensionData(tab, row, record);
            list.SetState(row, onlineStatus != 0 ? ROW_STATE_OVERLAY_ONLINE : 0, ROW_STATE_OVERLAY_MASK);
            if (tab == 0)
                m_pView->ChatPartnerOnline(record.m_url, onlineStatus == 1);
        }
    }

    if (CServerOptions* options = CServerOptions::Instance())
        options->UserStatusChanged(onlineStatus != 0, userName.str(), userType);
    (void)admin;
    PostToPages(WM_APP_CONNECTED_USERS_CHANGED, 0, false, false, true);

    if (user == m_myExtension && onlineStatus == 1 && IsWindowThreadRunning(m_pNotConnectedThread))
    {
        if (!m_bWizardMode && !m_bAdminMode)
            m_pNotConnectedThread->SetPostCloseOnOK(false);
        EndWindowThread(m_pNotConnectedThread, "m_pNotConnectedThread");
    }
}

// ---- Chat (27, 33, 34).

void CPardovanceAttendantClientCore::OnPrivateMessage(const CQWDMessage& message)
{
    if (!m_extensionLists[0].HasRows())
        return;
    const int sender = ReadInt(message, 0);
    const int addressee = ReadInt(message, 1);
    const CString text = ReadText(message, 2);
    const int partner = sender == m_myExtension ? addressee : sender;
    const CExtensionData partnerRecord = GetExtensionMapData(0, partner);
    const CExtensionData ownRecord = GetExtensionMapData(0, m_myExtension);
    if (!IsValidExtension(partnerRecord.m_url) || !IsValidExtension(ownRecord.m_url))
        return;
    if (!m_pView->IsInChatWith(partner) &&
        !StartCoversationWindow(false, partnerRecord.m_nDialNumber, partnerRecord.m_name, ownRecord.m_name,
                                m_myExtension, partner))
        return;
    m_pView->ChatMessage(partner, sender, text);
}

void CPardovanceAttendantClientCore::OnTypingNotification(const CQWDMessage& message, bool typing)
{
    if (!m_extensionLists[0].HasRows())
        return;
    const int sender = ReadInt(message, 0);
    CExtensionData record = GetExtensionMapData(0, sender);
    if (!IsValidExtension(record.m_url))
        return;
    CString name = record.m_name;
    if (name.IsEmpty() || name == " ")
        name.Format("%d", record.m_nDialNumber);
    m_pView->ChatTypingNotification(sender, typing ? name : CString());
}

// ---- CallerId (28), RelationshipStatus (29), CallInfoSystem (99), RemoveMyCall (31).

void CPardovanceAttendantClientCore::OnCallerId(const CQWDMessage& message)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnCallerId");
    const CString name = ReadText(message, 0);
    const CString number = ReadText(message, 1);
    const int line = ReadInt(message, 2);
    AddCallId(line, name, number);
    if (IsValidLine(line) && GetLineType(line) == -1)
        PV_LOG_ERR << "Incorrect line number received: " << line;
}

void CPardovanceAttendantClientCore::OnRelationshipStatus(const CQWDMessage& message)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnRelationshipStatus");
    int count = BoundedCount(message, 3, "RelationshipStatus");
    for (int i = 0; i < count; ++i)
    {
        const int extension = ReadLong(message, 3 * i + 1);
        const int other = ReadLong(message, 3 * i + 2);
        const int callType = ReadInt(message, 3 * i + 3);
        if (IsValidLine(extension) && IsValidLine(other))
            UpdateCallTimeRecords(true, extension, other);
        if (!m_extensionLists[0].HasRows() || !m_bInitialLoadFinished)
            continue;
        CExtensionData record = GetExtensionMapData(0, extension);
        if (!IsValidExtension(record.m_url))
            continue;
        record.m_callType = callType;
        if (callType == CallTypeIntercom)
        {
            CExtensionData otherRecord = GetExtensionMapData(0, other);
            if (IsValidExtension(otherRecord.m_url))
            {
                record.m_callerName = otherRecord.m_name;
                record.m_callerNumber.Format("%d", otherRecord.m_url);
            }
        }
        else if (callType == CallTypeNone || callType == CallTypeInbound || callType == CallTypeOutbound)
        {
            record.m_lineInUse = other;
            auto it = m_callerIdMap.find(other);
            if (it != m_callerIdMap.end())
            {
                record.m_callerName = it->second.name;
                record.m_callerNumber = it->second.number;
            }
        }
        else
        {
            PV_LOG_ERR << "Unknown call type.";
        }
        int row = -1;
        if (FindExtIndexFor(0, extension, row))
            SetExtensionData(0, row, record);
        else
            SetExtensionMapData(record);
        for (int tab = 1; tab < EXTENSION_TAB_COUNT; ++tab)
            if (FindExtIndexFor(tab, extension, row))
                SetExtensionData(tab, row, record);
    }
}

void CPardovanceAttendantClientCore::OnCallInfoSystem(const CQWDMessage& message)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnCallInfoSystem");
    const int callStatus = ReadInt(message, 0);
    const int callee = ReadInt(message, 1);
    const int connectedTo = ReadInt(message, 2);
    const int connectionType = ReadInt(message, 3);
    const int duration = ReadInt(message, 4);
    const CString name = ReadText(message, 5);
    const CString number = ReadText(message, 6);
    const int reporter = ReadInt(message, 7);
    if (reporter == m_myExtension && connectedTo != m_myExtension)
        DisplayMyCalls(callStatus, connectedTo, connectionType, duration, name, number, callee);
    auto linkable = [](int party) { return IsValidLocalExtension(party) || IsValidLine(party); };
    if (linkable(callee) && linkable(connectedTo))
        UpdateCallTimeRecords(true, callee, connectedTo);
}

void CPardovanceAttendantClientCore::OnRemoveMyCall(const CQWDMessage& message)
{
    const int connectedTo = ReadInt(message, 0);
    RemoveMyCalls(connectedTo);
}

// ---- Park, conference and hold queues (42, 46, 65, 66).

void CPardovanceAttendantClientCore::OnWaitingForParkNotification(const CQWDMessage& message)
{
    const int slot = ReadInt(message, 0);
    PV_LOG << "the call waits in park slot " << slot;
    if (m_pView->RunParkNotification(slot) != IDCANCEL)
        ButtonPage(false);
}

void CPardovanceAttendantClientCore::OnConferencedCallsInfoResponse(const CQWDMessage& message)
{
    const int first = ReadInt(message, 0);
    const int second = ReadInt(message, 1);
    if (first != -1 && second != -1)
        m_conferenceInfo.SetConferencedExts(first, second);
}

void CPardovanceAttendantClientCore::OnParkQueueStatusInfo(const CQWDMessage& message)
{
    const int party = ReadLong(message, 0);
    const int slot = ReadLong(message, 1);
    auto it = m_parkMap.find(slot);
    if (it == m_parkMap.end() || it->second.party != party)
    {
        const int previous = it == m_parkMap.end() ? 0 : it->second.party;
        m_parkMap[slot] = ParkedCallInfo{party, Now()};
        // The call that waited in the slot was taken elsewhere: its parked row would never be
        // told of it again.
        const int row = previous > 0 ? m_listCurrentCalls.FindItemByData(previous) : -1;
        if (row >= 0 && !IsParked(previous) &&
            m_listCurrentCalls.GetItemText(row, CMyCallsRows::ColumnStatus).Left(6) == "Parked")
        {
            PV_LOG << "the parked call of " << previous << " left slot " << slot;
            RemoveMyCalls(previous);
        }
    }
    if (IsParked(party))
        SetParkedCallTextSlot(party, slot);
}

void CPardovanceAttendantClientCore::OnHoldQueueStatusInfo(const CQWDMessage& message)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnHoldQueueStatusInfo");
    const CString text = ReadText(message, 0);
    const int64_t now = Now();
    ParseHoldQueueStatus(text, m_newHoldQueueMap, now);
    std::vector<HoldQueueEntry> added =
        GetNewHoldQueueEntries(m_holdQueueMap, m_myExtension, m_newHoldQueueMap);
    if (!added.empty())
    {
        const int party = added.front().number;
        CString name;
        CString number;
        if (IsValidLine(party))
        {
            auto it = m_callerIdMap.find(party);
            if (it != m_callerIdMap.end())
            {
                name = it->second.name;
                number = it->second.number;
            }
        }
        else if (IsValidExtension(party))
        {
            CExtensionData record = GetExtensionMapData(0, party);
            if (IsValidExtension(record.m_url))
            {
                name = record.m_name;
                number.Format("%d", record.m_nDialNumber);
            }
        }
        if (!name.IsEmpty() || !number.IsEmpty())
            ShowTaskbarPopup(name, number);
    }
    m_lMyHolder = 0;
    FindHoldQueueOwner(m_myExtension, m_lMyHolder, m_newHoldQueueMap);
    m_holdQueueMap = m_newHoldQueueMap;
    HoldQueueMap own = m_holdQueueMap;
    ParseHoldQueueStatusForExtension(text, own, m_myExtension, now);
    m_newHoldQueueMap = own;
    m_pView->HandleButtonStates(-1);
    ApplyHoldQueueChangesToMyCalls();
}
