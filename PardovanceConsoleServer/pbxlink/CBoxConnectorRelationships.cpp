// The connector's table of relationships between PBX parties, its clean-up rules and its
// publication to the console server. Lock order: m_relationsMutex first, then the console
// server's locks (its relations list through CRelationsListAccess, its status lock).
#include "CBoxConnector.h"

#include "CRelationsListAccess.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "RelationshipRules.h"
#include "StatusVocabularies.h"
#include "SwitchStatus.h"

#include <algorithm>

namespace
{
void SendRemovals(IBoxLinkUserManager* users, const std::vector<CRelationshipRules::RemovedRelation>& removed)
{
    if (!users)
        return;
    for (const auto& removal : removed)
    {
        // The console logged in as the other party (-1 when none, which reaches nobody).
        const int userId = users->GetUserIdFromURL(removal.userParty);
        users->SendRemoveMyCall(userId, removal.removedParty);
    }
}
} // namespace

void CBoxConnector::AddRelationship(RelationshipStatusStruct rel)
{
    PV_TRACE("CBoxConnector::AddRelationship");
    CSingleLock lock(&m_relationsMutex, true);
    CRelationshipRules::AddRelationship(m_relationships, rel);
}

void CBoxConnector::UpdateRelationshipsOnStatusData(const std::vector<RelationshipStatusStruct>& entries)
{
    PV_TRACE("CBoxConnector::UpdateRelationshipsOnStatusData");
    IBoxLinkUserManager* users = m_services.pUserManager;
    auto isHeldAgainst = [users](int heldParty, int extension)
    {
        if (!users)
            return false;
        std::vector<int> holders = users->GetExtensionsThatHaveCallerHeldAgainstThem(heldParty);
        return std::find(holders.begin(), holders.end(), extension) != holders.end();
    };
    CSingleLock lock(&m_relationsMutex, true);
    CRelationshipRules::UpdateRelationshipsOnStatusData(m_relationships, entries, isHeldAgainst);
}

bool CBoxConnector::RelationshipDuplicatesFound(WORD from, WORD to)
{
    PV_TRACE("CBoxConnector::RelationshipDuplicatesFound");
    CSingleLock lock(&m_relationsMutex, true);
    return CRelationshipRules::RelationshipDuplicatesFound(m_relationships, from, to);
}

std::vector<RelationshipStatusStruct> CBoxConnector::GetRelationships()
{
    PV_TRACE("CBoxConnector::GetRelationships");
    CSingleLock lock(&m_relationsMutex, true);
    return CRelationshipRules::GetRelationships(m_relationships);
}

int CBoxConnector::GetRelationshipSize()
{
    CSingleLock lock(&m_relationsMutex, true);
    return static_cast<int>(m_relationships.size());
}

void CBoxConnector::OnRelationshipStatus(std::vector<RelationshipStatusStruct> snapshot)
{
    PV_TRACE("CBoxConnector::OnRelationshipStatus");
    IBoxLinkUserManager* users = m_services.pUserManager;
    IBoxLinkNetServer* server = m_services.pNetServer;
    PV_LOG_DETAIL << "Beginning of RelationshipStatusStruct";

    // The call type of a call on a line: inbound or outbound as the line's status says.
    auto lineCallType = [users](int line)
    {
        int box = 0;
        int jack = 0;
        if (!LineNumberToBoxAndJack(line, box, jack))
            return static_cast<int>(CallTypeNone);
        const bool inbound = users && users->GetLineStatusInbound(box - 1, jack - 1);
        return static_cast<int>(inbound ? CallTypeInbound : CallTypeOutbound);
    };
    auto isConnected = [users](int extension)
    { return users && users->GetExtensionStatus(extension) == ExtensionConnected; };
    auto addToList = [server](int party1, int party2, int callType, int initiator)
    {
        if (server)
            server->AddRelationToList(party1, party2, callType, initiator);
    };

    // The snapshot is walked over its own size: the table may have changed since it was taken.
    std::vector<RelationshipStatusTriple> triples;
    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        const int T = snapshot[i].ToID;
        const int F = snapshot[i].FromID;
        PV_LOG_DETAIL << "ToID: " << T << ", FromID: " << F << ", element: " << i;
        if (IsValidLine(T) && IsValidExtension(F))
        {
            const int callType = lineCallType(T);
            if (!isConnected(F))
                triples.push_back(RelationshipStatusTriple{F, T, callType});
            addToList(F, T, callType, F);
        }
        else if (IsValidLine(F) && IsValidExtension(T))
        {
            const int callType = lineCallType(F);
            if (!isConnected(T))
                triples.push_back(RelationshipStatusTriple{T, F, callType});
            addToList(T, F, callType, F);
        }
        else if (IsValidExtension(T) && IsValidExtension(F))
        {
            if (!isConnected(F))
                triples.push_back(RelationshipStatusTriple{F, T, CallTypeIntercom});
            if (!isConnected(T))
                triples.push_back(RelationshipStatusTriple{T, F, CallTypeIntercom});
            addToList(T, F, CallTypeIntercom, F);
        }
        else if (IsValidLine(T) && IsValidLine(F))
        {
            const int callType = lineCallType(F);
            triples.push_back(RelationshipStatusTriple{F, T, callType});
            addToList(T, F, callType, F);
        }
    }
    if (!triples.empty() && server)
        server->SendRelationshipStatus(triples);

    PV_LOG_DETAIL << "End of RelationshipStatusStruct";
    if (users)
        users->EmptyRelationsList();
    if (server)
        server->CleanUpRelationships();
}

void CBoxConnector::RemoveOtherCallerToExtRelationships(int toID, int fromID, int initiator)
{
    PV_TRACE("CBoxConnector::RemoveOtherCallerToExtRelationships");
    PV_LOG_DETAIL << "removing relation from " << fromID << " to " << toID << " initiator " << initiator;
    IBoxLinkUserManager* users = m_services.pUserManager;
    CSingleLock lock(&m_relationsMutex, true);
    SendRemovals(users, CRelationshipRules::RemoveOtherCallerRelations(m_relationships, toID, fromID));
    CRelationsListAccess access(users);
    CRelationshipRules::MarkOtherCallsOfInitiator(access.Relations(), toID, fromID, RelationshipUnknown);
}

void CBoxConnector::RemoveOtherCOToExtVMRelationships(int toID, int fromID, int initiator)
{
    PV_TRACE("CBoxConnector::RemoveOtherCOToExtVMRelationships");
    PV_LOG_DETAIL << "removing relation from " << fromID << " to " << toID << " initiator " << initiator;
    IBoxLinkUserManager* users = m_services.pUserManager;
    CSingleLock lock(&m_relationsMutex, true);
    SendRemovals(users, CRelationshipRules::RemoveOtherRelationsBothWays(m_relationships, toID, fromID));
    CRelationsListAccess access(users);
    CRelationshipRules::MarkOtherCallsOfInitiator(access.Relations(), toID, fromID, RelationshipIgnoreVM);
}

void CBoxConnector::RemoveOtherActiveExtToExtVMRelationships(int toID, int fromID, int initiator)
{
    PV_TRACE("CBoxConnector::RemoveOtherActiveExtToExtVMRelationships");
    (void)initiator;
    IBoxLinkUserManager* users = m_services.pUserManager;
    CSingleLock lock(&m_relationsMutex, true);
    std::vector<RelationshipStatusStruct> collected;
    {
        CRelationsListAccess access(users);
        collected = CRelationshipRules::MarkActiveExtToExtVMCalls(access.Relations(), toID, fromID);
    }
    SendRemovals(users, CRelationshipRules::RemoveListedRelations(m_relationships, collected));
}
