// The connector's table of relationships between PBX parties and its clean-up rules; the site
// state publishes the table and keeps the calls between parties. Lock order: m_relationsMutex
// first, then the site state's locks.
#include "CBoxConnector.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "RelationshipRules.h"
#include "StatusVocabularies.h"
#include "SwitchStatus.h"

#include <algorithm>

namespace
{
// Called with m_relationsMutex held, so the site state takes its own locks second, as the lock
// order asks. With no site state, or when no relation was removed, nothing is published.
void SendRemovals(ISiteStateLink* site, const std::vector<CRelationshipRules::RemovedRelation>& removed)
{
    if (site && !removed.empty())
        site->PublishCallsRemoved(removed);
}
} // namespace

void CBoxConnector::AddRelationship(RelationshipStatusStruct rel)
{
    PV_TRACE("CBoxConnector::AddRelationship");
    CSingleLock lock(&m_relationsMutex, true);
    CRelationshipRules::AddRelationship(m_relationships, rel);
}

// The rules ask the site state who holds a party while they walk the table, so the callback runs
// under m_relationsMutex; code behind it must not wait for that mutex from another thread.
void CBoxConnector::UpdateRelationshipsOnStatusData(const std::vector<RelationshipStatusStruct>& entries)
{
    PV_TRACE("CBoxConnector::UpdateRelationshipsOnStatusData");
    ISiteStateLink* site = m_services.pSiteState;
    auto isHeldAgainst = [site](int heldParty, int extension)
    {
        if (!site)
            return false;
        // The site state returns the holders of the party as a list; the extension counts as a
        // holder when it is in it.
        std::vector<int> holders = site->GetExtensionsThatHaveCallerHeldAgainstThem(heldParty);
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

// The result is built under the lock and returned by value, so the caller can go through it after
// the lock is released.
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

// Takes no lock, because it works on the snapshot it was handed and does not touch the table.
void CBoxConnector::OnRelationshipStatus(std::vector<RelationshipStatusStruct> snapshot)
{
    PV_TRACE("CBoxConnector::OnRelationshipStatus");
    if (m_services.pSiteState)
        m_services.pSiteState->PublishRelationships(snapshot);
}

// The table loses the relations first, then the site state marks the matching calls
// RelationshipUnknown. Both steps run under one lock, so no other change to the table comes
// between them. The initiator only goes into the log line.
void CBoxConnector::RemoveOtherCallerToExtRelationships(int toID, int fromID, int initiator)
{
    PV_TRACE("CBoxConnector::RemoveOtherCallerToExtRelationships");
    PV_LOG_DETAIL << "removing relation from " << fromID << " to " << toID << " initiator " << initiator;
    ISiteStateLink* site = m_services.pSiteState;
    CSingleLock lock(&m_relationsMutex, true);
    SendRemovals(site, CRelationshipRules::RemoveOtherCallerRelations(m_relationships, toID, fromID));
    if (site)
        site->MarkOtherCallsOfInitiator(toID, fromID, RelationshipUnknown);
}

// Differs from the caller-to-extension clean-up in the rule applied to the table, which looks at
// relations both ways, and in the mark the calls get, RelationshipIgnoreVM.
void CBoxConnector::RemoveOtherCOToExtVMRelationships(int toID, int fromID, int initiator)
{
    PV_TRACE("CBoxConnector::RemoveOtherCOToExtVMRelationships");
    PV_LOG_DETAIL << "removing relation from " << fromID << " to " << toID << " initiator " << initiator;
    ISiteStateLink* site = m_services.pSiteState;
    CSingleLock lock(&m_relationsMutex, true);
    SendRemovals(site, CRelationshipRules::RemoveOtherRelationsBothWays(m_relationships, toID, fromID));
    if (site)
        site->MarkOtherCallsOfInitiator(toID, fromID, RelationshipIgnoreVM);
}

// Here the order is turned round: the site state marks its calls first and returns the relations
// they stand for, and that list decides what leaves the table.
void CBoxConnector::RemoveOtherActiveExtToExtVMRelationships(int toID, int fromID, int initiator)
{
    PV_TRACE("CBoxConnector::RemoveOtherActiveExtToExtVMRelationships");
    (void)initiator;
    ISiteStateLink* site = m_services.pSiteState;
    CSingleLock lock(&m_relationsMutex, true);
    // Stays empty when there is no site state, so no relation is listed for removal.
    std::vector<RelationshipStatusStruct> collected;
    if (site)
        collected = site->MarkActiveExtToExtVMCalls(toID, fromID);
    SendRemovals(site, CRelationshipRules::RemoveListedRelations(m_relationships, collected));
}
