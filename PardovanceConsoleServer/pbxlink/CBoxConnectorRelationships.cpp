// The connector's table of relationships between PBX parties and its publication.
//
// Not kept yet: the table stays empty and nothing is published.
#include "CBoxConnector.h"

#include "Logger.h"

void CBoxConnector::AddRelationship(RelationshipStatusStruct rel)
{
    PV_TRACE("CBoxConnector::AddRelationship");
    PV_LOG << "adding relation from '" << rel.FromID << "' to '" << rel.ToID << "' initiator '" << rel.initiator
           << "'";
}

void CBoxConnector::UpdateRelationshipsOnStatusData(const std::vector<RelationshipStatusStruct>&) {}

bool CBoxConnector::RelationshipDuplicatesFound(WORD, WORD)
{
    return false;
}

std::vector<RelationshipStatusStruct> CBoxConnector::GetRelationships()
{
    return {};
}

int CBoxConnector::GetRelationshipSize()
{
    return 0;
}

void CBoxConnector::OnRelationshipStatus(std::vector<RelationshipStatusStruct>) {}

void CBoxConnector::RemoveOtherCallerToExtRelationships(int, int, int) {}

void CBoxConnector::RemoveOtherCOToExtVMRelationships(int, int, int) {}

void CBoxConnector::RemoveOtherActiveExtToExtVMRelationships(int, int, int) {}
