// What the PBX link calls of the console connection server (CNetServer). The console server
// implements it; tests use CRecordingBoxLinkServices. Every operation may be called from the PBX
// link's listen thread and must not call back into the link.
#pragma once

#include "BoxConnectionClosingReason.h"
#include "RelationshipStatusStruct.h"
#include "ServerConnectionState.h"

#include <vector>

class IBoxLinkNetServer
{
public:
    virtual ~IBoxLinkNetServer() = default;

    // Stores the reason that later notices carry and sets the server state to STATE_DISCONNECTED.
    virtual void SetLastDisconnectReason(BoxConnectionClosingReason reason) = 0;
    virtual BoxConnectionClosingReason GetLastDisconnectReason() = 0;

    // Queued notices to every connected console.
    virtual void
    PostNotifyAllConnectedUsersOfConnectionLoss() = 0; // ServerConnectionLost, ServerDisconnectedFromPBX
    virtual void PostNotifyAllConnectedUsersOfIncorrectFwVersion() = 0;             // IncorrectFWVersion
    virtual void PostSendServerConnectionEvent(ServerConnectionEventCode code) = 0; // ServerConnectionEvent

    // Fan-outs of the status mirror after the link wrote to it.
    virtual void OnExtensionStatus() = 0;
    virtual void OnLineStatus() = 0;
    virtual void OnParkQueueStatus() = 0;
    virtual void OnHoldQueueStatus() = 0;
    virtual void OnCallerIDEvent() = 0;

    // Calls between parties (the relations list) and their reconciliation after a publication.
    virtual void AddRelationToList(int party1, int party2, int callType, int initiator) = 0;
    virtual void CleanUpRelationships() = 0;

    // Sends RelationshipStatus to every connected console: element 0 the number of triples, then
    // each triple as (long, long, int ECallType). Called only with at least one triple.
    virtual void SendRelationshipStatus(const std::vector<RelationshipStatusTriple>& triples) = 0;
};
