// One relationship between two PBX parties, each named by its ResourceURL. A relationship and its
// reverse (ToID and FromID exchanged) are the same relationship.
#pragma once

#include <cstdint>

struct RelationshipStatusStruct
{
    int32_t ToID = 0;      // the party that is called, rung or held against
    int32_t FromID = 0;    // the caller, the held party or the party that rings
    int32_t initiator = 0; // the party that started the call, or 0
};

// One triple of the console message RelationshipStatus: (first party, second party, ECallType).
struct RelationshipStatusTriple
{
    int32_t party1 = 0;
    int32_t party2 = 0;
    int32_t callType = 0;
};
