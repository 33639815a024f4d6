// CNetServer: the fan-out of the PBX status mirror to the consoles, and the places where the
// relationship rules, the request dispatcher and the admission sequence join the server.
#include "NetServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "NumberingPlan.h"

void CNetServer::OnExtensionStatus()
{
    PV_TRACE("CNetServer::OnExtensionStatus");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    CSingleLock lock(&m_statusLock, true);
    pUsers->LoadInitialExtensionsDataIfNotLoaded();
    StatusMap changes;
    pUsers->GetCurrentExtensionChangesInStatus(changes);
    if (!changes.empty())
    {
        ConsoleProtocol::SExtensionStatusChanged changed;
        for (const auto& [url, status] : changes)
        {
            AddStatusToRelationsList(url);
            changed.entries.push_back({url, status});
        }
        CNetMessage message(changed.kId);
        ConsoleProtocol::Write(message, changed);
        SendMessageToAllUsers(message);
    }
    CleanUpRelationships();
}

void CNetServer::OnLineStatus()
{
    PV_TRACE("CNetServer::OnLineStatus");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    CSingleLock lock(&m_statusLock, true);
    pUsers->LoadInitialLinesDataIfNotLoaded();
    StatusMap changes;
    pUsers->GetCurrentLineChangesInStatus(changes);
    for (const auto& [slot, status] : changes)
    {
        int lineNumber = LineIndexToLineNumber(slot + 1);
        AddStatusToRelationsList(lineNumber);
        if (status == LineOnHook)
            pUsers->DeleteCallerID(lineNumber);
        bool bInbound = false;
        int box = 0;
        int jack = 0;
        if (LineNumberToBoxAndJack(lineNumber, box, jack))
            bInbound = pUsers->GetLineStatusInbound(box - 1, jack - 1);
        ConsoleProtocol::SLineStatusChanged changed;
        changed.lineNumber = lineNumber;
        changed.status = status;
        changed.inbound = bInbound ? 1 : 0;
        CNetMessage message(changed.kId);
        ConsoleProtocol::Write(message, changed);
        SendMessageToAllUsers(message);
        if (status == LineOnHook || status == LineUnknown)
            pUsers->DeleteLineCallInfo(lineNumber);
    }
    CleanUpRelationships();
}

void CNetServer::OnParkQueueStatus()
{
    PV_TRACE("CNetServer::OnParkQueueStatus");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    for (const auto& [slot, party] : pUsers->GetCurrentParkQueueList())
    {
        ConsoleProtocol::SParkQueueStatusInfo info;
        info.party = party;
        info.slot = slot;
        CNetMessage message(info.kId);
        ConsoleProtocol::Write(message, info);
        SendMessageToAllUsers(message);
    }
}

void CNetServer::OnHoldQueueStatus()
{
    PV_TRACE("CNetServer::OnHoldQueueStatus");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    CString strQueues;
    for (const auto& [extension, items] : pUsers->GetCurrentHoldQueue())
    {
        CString strParties;
        for (const HoldQueueItem& item : items)
        {
            if (!strParties.IsEmpty())
                strParties += ",";
            strParties.AppendFormat("%d%c", item.m_number, item.m_bQueued ? 'Q' : 'H');
        }
        if (!strQueues.IsEmpty())
            strQueues += "*";
        strQueues.AppendFormat("%d;%s", extension, strParties.GetString());
    }
    ConsoleProtocol::SHoldQueueStatusInfo info;
    info.queues = strQueues;
    CNetMessage message(info.kId);
    ConsoleProtocol::Write(message, info);
    SendMessageToAllUsers(message);
}

void CNetServer::OnCallerIDEvent()
{
    PV_TRACE("CNetServer::OnCallerIDEvent");
    CNetUserManager* pUsers = CNetUserManager::Instance();
    if (!pUsers)
        return;
    for (const auto& [line, info] : pUsers->GetCallInfo())
    {
        if (!IsValidLine(info.m_nPhoneID))
            continue;
        ConsoleProtocol::SCallerId callerId;
        callerId.name = info.m_szLabel;
        callerId.number = info.m_szNumber;
        callerId.lineNumber = info.m_nPhoneID;
        callerId.incoming = info.m_bIncoming ? 1 : 0;
        CNetMessage message(callerId.kId);
        ConsoleProtocol::Write(message, callerId);
        SendMessageToAllUsers(message);
    }
}

void CNetServer::SendRelationshipStatus(const std::vector<RelationshipStatusTriple>& triples)
{
    PV_TRACE("CNetServer::SendRelationshipStatus");
    if (triples.empty())
        return;
    ConsoleProtocol::SRelationshipStatus relations;
    for (const RelationshipStatusTriple& triple : triples)
        relations.entries.push_back({triple.party1, triple.party2, triple.callType});
    CNetMessage message(relations.kId);
    ConsoleProtocol::Write(message, relations);
    SendMessageToAllUsers(message);
}

// ---- Where the relationship rules, the dispatcher and the admission sequence join -------------------

void CNetServer::AddStatusToRelationsList(int party)
{
    (void)party;
}

void CNetServer::AddRelationToList(int party1, int party2, int callType, int initiator)
{
    PV_TRACE("CNetServer::AddRelationToList");
    PV_LOG << "relation " << party1 << " - " << party2 << ", call type " << callType << ", initiator "
           << initiator << ": the relationship rules do not follow calls in this build";
}

void CNetServer::CleanUpRelationships()
{
    PV_TRACE("CNetServer::CleanUpRelationships");
}

void CNetServer::OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message)
{
    PV_TRACE("CNetServer::OnConsoleRequest");
    PV_LOG << "Message " << GetMessageIDName(message.GetId()) << " of user " << connection.GetOwnUserID()
           << " is not handled";
}

void CNetServer::RunAdmissionSequence(CNetServerSocket& connection, EAdmissionVariant eVariant,
                                      const CString& strExt)
{
    PV_TRACE("CNetServer::RunAdmissionSequence");
    PV_LOG << "User " << connection.GetOwnUserID() << " (" << strExt << ") admitted, variant " << eVariant;
}

void CNetServer::SendInfoToPrematureConnection(long lUserId)
{
    PV_TRACE("CNetServer::SendInfoToPrematureConnection");
    PV_LOG << "User " << lUserId << ": no initial loads to send in this build";
}
