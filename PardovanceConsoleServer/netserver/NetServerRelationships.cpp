// CNetServer: the relationship rules. A relation is a call between two parties (lines and
// extensions), kept as a CCallInfo in the relations list of the status mirror; every change of
// one reaches all consoles as a pair of CallInfoSystem messages, one from each party's side, and
// an ended one as RemoveMyCall to the consoles logged in on its parties.
//
// Lock order: the status lock, then the relations lock (CRelationsListAccess), then the registry
// lock inside every status read, user lookup and send.
#include "NetServer.h"

#include "CRelationsListAccess.h"
#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetUserManager.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "SwitchStatus.h"

using namespace ConsoleProtocol;

namespace
{
bool IsLineOrExtension(long party)
{
    return IsValidLine(static_cast<int>(party)) || IsValidExtension(static_cast<int>(party));
}

bool IsLine(long party)
{
    return IsValidLine(static_cast<int>(party)) != 0;
}

bool IsExtension(long party)
{
    return IsValidExtension(static_cast<int>(party));
}

// The party's own status marks it as in voicemail, parked or holding.
bool IsInVoiceMail(long party, int status)
{
    return (IsLine(party) && status == LineVoiceMail) || (IsExtension(party) && status == ExtensionVoiceMail);
}

bool IsParked(long party, int status)
{
    return (IsLine(party) && status == LineParked) || (IsExtension(party) && status == ExtensionParked);
}

bool IsHolding(long party, int status)
{
    return (IsLine(party) && status == LineHolding) || (IsExtension(party) && status == ExtensionHolding);
}

// The inbound flag of the relation's line (caller1's first): false when neither is a line.
bool RelationInbound(CNetUserManager& users, long caller1, long caller2)
{
    int box = 0;
    int jack = 0;
    if (LineNumberToBoxAndJack(static_cast<int>(caller1), box, jack))
        return users.GetLineStatusInbound(box - 1, jack - 1);
    if (LineNumberToBoxAndJack(static_cast<int>(caller2), box, jack))
        return users.GetLineStatusInbound(box - 1, jack - 1);
    return false;
}

int RelationCallType(long caller1, long caller2, bool bInbound)
{
    if (!IsLine(caller1) && !IsLine(caller2))
        return CallTypeIntercom;
    return bInbound ? CallTypeInbound : CallTypeOutbound;
}

// One side of a relation: the party, the other party, and the caller id completed from the
// other party's record.
CNetMessage BuildCallInfoSystem(CNetUserManager& users, const CCallInfo& info, long party, long other,
                                int callType, CString& name, CString& number)
{
    name = info.m_cidName;
    number = info.m_cidNumber;
    users.AdjustCallerIdInfo(static_cast<int>(other), name, number);
    SCallInfoSystem side;
    side.status = info.m_status;
    side.party = static_cast<int32_t>(party);
    side.otherParty = static_cast<int32_t>(other);
    side.callType = callType;
    side.duration = 0;
    side.callerName = name;
    side.callerNumber = number;
    side.partyAgain = static_cast<int32_t>(party);
    CNetMessage message(side.kId);
    Write(message, side);
    return message;
}
} // namespace

void CNetServer::GetCallerStatuses(int& status1, long caller1, long caller2, int& status2, CString& name1,
                                   CString& name2)
{
    PV_TRACE("CNetServer::GetCallerStatuses");
    status1 = 0;
    status2 = 0;
    name1.Empty();
    name2.Empty();
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    auto statusOf = [pUsers](const char* label, long caller, int& status, CString& name)
    {
        if (IsLine(caller))
        {
            int value = pUsers->GetLineStatus(static_cast<int>(caller));
            if (value != 0 && value != -1)
            {
                status = value;
                name = LineStatusName(value).c_str();
            }
            PV_LOG << label << caller << " has line key " << LineNumberToIndex(static_cast<int>(caller))
                   << " (status: " << name << ")";
        }
        else if (IsExtension(caller))
        {
            int value = pUsers->GetExtensionStatus(static_cast<int>(caller));
            if (value != 0)
            {
                status = value;
                name = ExtensionStatusName(value).c_str();
            }
            PV_LOG << label << caller << " (status: " << name << ")";
        }
    };
    statusOf("caller1 ", caller1, status1, name1);
    statusOf("caller2 ", caller2, status2, name2);
}

int CNetServer::GetRelationshipStatus(long caller1, long caller2)
{
    PV_TRACE("CNetServer::GetRelationshipStatus");
    int s1 = 0;
    int s2 = 0;
    CString name1;
    CString name2;
    GetCallerStatuses(s1, caller1, caller2, s2, name1, name2);
    const bool party1 = IsLineOrExtension(caller1);
    const bool party2 = IsLineOrExtension(caller2);

    int result = RelationshipUnknown;
    if (party1 && party2 && s1 == 7 && s2 == 7)
        result = RelationshipConnected;
    else if ((IsInVoiceMail(caller1, s1) && IsExtension(caller2)) ||
             (IsInVoiceMail(caller2, s2) && IsExtension(caller1)))
        result = RelationshipVoiceMail;
    else if (IsParked(caller1, s1) || IsParked(caller2, s2))
        result = RelationshipParked;
    else if (IsHolding(caller1, s1) || IsHolding(caller2, s2))
        result = RelationshipHolding;
    else if ((party1 && s1 == 4 && s2 != 2 && s2 != 1) || (party2 && s2 == 4 && s1 != 2 && s1 != 1))
        result = RelationshipRinging;
    else if ((IsLine(caller1) && s1 == LineConnected && IsExtension(caller2) && s2 == ExtensionOffHook) ||
             (IsLine(caller2) && s2 == LineConnected && IsExtension(caller1) && s1 == ExtensionOffHook))
        result = RelationshipHolding;
    PV_LOG << "Caller1: " << caller1 << " (" << name1 << "), Caller2: " << caller2 << " (" << name2 << ") "
           << RelationshipStatusName(result);
    return result;
}

void CNetServer::AddRelationToList(int party1, int party2, int callType, int initiator)
{
    PV_TRACE("CNetServer::AddRelationToList");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    // Each party is judged by its own status.
    auto holdsOrParked = [pUsers](int party)
    {
        if (IsLine(party))
        {
            int status = pUsers->GetLineStatus(party);
            return status == LineHolding || status == LineParked;
        }
        if (IsExtension(party))
        {
            int status = pUsers->GetExtensionStatus(party);
            return status == ExtensionHolding || status == ExtensionParked;
        }
        return false;
    };
    const bool bHoldOrPark = holdsOrParked(party1) || holdsOrParked(party2);
    {
        CRelationsListAccess access(pUsers);
        for (CCallInfo& info : access.Relations())
        {
            if ((info.m_caller1 == party1 && info.m_caller2 == party2) ||
                (info.m_caller1 == party2 && info.m_caller2 == party1))
            {
                info.m_bActive = true;
                if (!bHoldOrPark)
                    info.m_bHoldQueueActive = false;
                return;
            }
        }
    }

    CCallInfo info;
    info.m_caller1 = party1;
    info.m_caller2 = party2;
    info.m_connectionType = callType;
    info.m_bActive = true;
    info.m_status = GetRelationshipStatus(party1, party2);
    info.m_initiator = initiator;
    if (callType != 0)
    {
        for (const CCallInfo& record : pUsers->GetCurrentCallerIDList())
        {
            if (record.m_caller1 == info.m_caller2 || record.m_caller1 == info.m_caller1)
            {
                info.m_cidName = record.m_cidName;
                info.m_cidNumber = record.m_cidNumber;
                info.m_connectionType = record.m_connectionType;
            }
        }
    }
    pUsers->AddItemToRelationsList(info);
    UpdateRelationsForClients(info);
}

void CNetServer::UpdateRelationsForClients(CCallInfo info)
{
    PV_TRACE("CNetServer::UpdateRelationsForClients");
    CSingleLock lock(&m_statusLock, true);
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    if (info.m_status == RelationshipUnknown)
    {
        PV_LOG << "RL status (" << info.m_caller1 << "-" << info.m_caller2
               << ") is unknown, info is not sent";
        return;
    }
    const bool bInbound = RelationInbound(*pUsers, info.m_caller1, info.m_caller2);
    const int callType = RelationCallType(info.m_caller1, info.m_caller2, bInbound);
    CString name;
    CString number;
    auto logSide = [&](long party, long other)
    {
        PV_LOG << "CallInfoSystem "
               << " m_callStatus: " << info.m_status << " m_caller1: " << party << " m_caller2: " << other
               << " m_connectionType: " << callType << " bInbound: " << bInbound << " callIdName: " << name
               << " callIdNumber: " << number;
    };
    CNetMessage first =
        BuildCallInfoSystem(*pUsers, info, info.m_caller1, info.m_caller2, callType, name, number);
    logSide(info.m_caller1, info.m_caller2);
    SendMessageToAllUsers(first);
    CNetMessage second =
        BuildCallInfoSystem(*pUsers, info, info.m_caller2, info.m_caller1, callType, name, number);
    logSide(info.m_caller2, info.m_caller1);
    SendMessageToAllUsers(second);
}

void CNetServer::AddStatusToRelationsList(int party)
{
    PV_TRACE("CNetServer::AddStatusToRelationsList");
    CSingleLock lock(&m_statusLock, true);
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    CRelationsListAccess access(pUsers);
    for (CCallInfo& info : access.Relations())
    {
        if (info.m_caller1 != party && info.m_caller2 != party)
            continue;
        const int newStatus = GetRelationshipStatus(info.m_caller1, info.m_caller2);
        if (newStatus == info.m_status)
        {
            if (newStatus != RelationshipUnknown)
                PV_LOG << "Relationship status didn't change";
            else
                PV_LOG_ERR << "Relationship status in unknown!";
            continue;
        }
        PV_LOG << "Updating status for relationship " << info.m_caller1 << " (caller1) - " << info.m_caller2
               << " (caller2) - relationship " << RelationshipStatusName(info.m_status) << "(old) "
               << RelationshipStatusName(newStatus) << " (new)";
        if (info.m_status == RelationshipIgnoreVM && newStatus == RelationshipVoiceMail)
        {
            PV_LOG << "forcing to unknown...";
            info.m_status = RelationshipUnknown;
        }
        else
            info.m_status = newStatus;
        UpdateRelationsForClients(info);
        // Further relations of the party wait for the clean-up.
        break;
    }
    // The clean-up works on the list as it was before this update; the write-back of this
    // working copy follows it, and the fan-out's own clean-up settles the list afterwards.
    CleanUpRelationships();
}

void CNetServer::CleanUpRelationships()
{
    PV_TRACE("CNetServer::CleanUpRelationships");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    auto sendRemoveMyCall = [this](long lUserId, long removedParty, long userParty)
    {
        PV_LOG << "RemoveMyCall";
        PV_LOG << "remove a call to which party: " << removedParty;
        PV_LOG << "sending to user: " << userParty;
        PV_LOG << "userId: " << lUserId;
        SRemoveMyCall remove;
        remove.otherParty = static_cast<int32_t>(removedParty);
        CNetMessage message(remove.kId);
        Write(message, remove);
        SendMessageToUser(message, lUserId);
    };

    // First pass: relations whose status is unknown have ended.
    {
        CRelationsListAccess access(pUsers);
        std::list<CCallInfo>& relations = access.Relations();
        for (auto it = relations.begin(); it != relations.end();)
        {
            if (it->m_status != RelationshipUnknown)
            {
                ++it;
                continue;
            }
            long u1 = pUsers->GetUserIdFromURL(it->m_caller1);
            if (u1 != -1)
                sendRemoveMyCall(u1, it->m_caller2, it->m_caller1);
            long u2 = pUsers->GetUserIdFromURL(it->m_caller2);
            if (u2 != -1)
                sendRemoveMyCall(u2, it->m_caller1, it->m_caller2);
            it = relations.erase(it);
        }
    }

    // Second pass: relations that a party left, and statuses that changed.
    {
        CRelationsListAccess access(pUsers);
        std::list<CCallInfo>& relations = access.Relations();
        for (auto it = relations.begin(); it != relations.end();)
        {
            const long c1 = it->m_caller1;
            const long c2 = it->m_caller2;
            const long u1 = pUsers->GetUserIdFromURL(static_cast<int>(c1));
            const long u2 = pUsers->GetUserIdFromURL(static_cast<int>(c2));
            const int new1 = pUsers->GetExtensionNewStatus(static_cast<int>(c1));
            const int new2 = pUsers->GetExtensionNewStatus(static_cast<int>(c2));
            auto left = [](int own, int other)
            {
                return (own == ExtensionOffHook || own == ExtensionOnHook) &&
                       (other == ExtensionConnected || other == ExtensionOnHook || other == ExtensionOffHook);
            };
            const bool bEndedFrom1 = left(new1, new2);
            const bool bEndedFrom2 = left(new2, new1);
            auto notify = [&](long firstUser, long firstOther, long firstParty, long secondUser,
                              long secondOther, long secondParty)
            {
                if (firstUser != -1)
                    sendRemoveMyCall(firstUser, firstOther, firstParty);
                if (secondUser != -1)
                    sendRemoveMyCall(secondUser, secondOther, secondParty);
                if (firstUser == -1 && secondUser == -1)
                    PV_LOG << "Not sending to RemoveMyCall to " << c1 << " and " << c2
                           << "(incorrect userId)";
            };
            if (bEndedFrom1)
                notify(u1, c2, c1, u2, c1, c2);
            if (bEndedFrom2)
                notify(u2, c1, c2, u1, c2, c1);
            if (bEndedFrom1 || bEndedFrom2)
            {
                it = relations.erase(it);
                continue;
            }

            const int newStatus = GetRelationshipStatus(c1, c2);
            if (newStatus == it->m_status)
            {
                ++it;
                continue;
            }
            it->m_status = newStatus;
            const bool bInbound = RelationInbound(*pUsers, c1, c2);
            const int callType = RelationCallType(c1, c2, bInbound);
            it->m_connectionType = callType;
            CString name;
            CString number;
            CNetMessage first = BuildCallInfoSystem(*pUsers, *it, c1, c2, callType, name, number);
            PV_LOG << "CallInfoSystem "
                   << " callInfo.m_callStatus: " << newStatus << " bInbound: " << bInbound
                   << " callType: " << callType << " callInfo.m_caller1: " << c1
                   << " callInfo.m_caller2: " << c2 << " callIdName: " << name << " callIdNumber: " << number
                   << " sending to user: " << c1;
            if (newStatus != RelationshipUnknown)
                SendMessageToAllUsers(first);
            else
                PV_LOG << "skipped sending message, state and type are unknown";
            CNetMessage second = BuildCallInfoSystem(*pUsers, *it, c2, c1, callType, name, number);
            PV_LOG << "CallInfoSystem "
                   << " callInfo.m_callStatus: " << newStatus << " callType: " << callType
                   << " callInfo.m_caller1: " << c2 << " callInfo.m_caller2: " << c1
                   << " callIdName: " << name << " callIdNumber: " << number << " sending to user : " << c2;
            if (newStatus != RelationshipUnknown)
                SendMessageToAllUsers(second);
            else
                PV_LOG << "skipped sending message, state and type are unknown";
            ++it;
        }
    }
}
