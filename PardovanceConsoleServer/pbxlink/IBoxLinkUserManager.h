// What the PBX link calls of the console server's user manager (CNetUserManager): the PBX status
// mirror, park slots, hold queues, caller IDs and the relations list. Implementations check every
// index themselves as well; the link keeps them in range.
#pragma once

#include "CCallInfo.h"
#include "CallerIdInfo.h"
#include "HoldQueueItem.h"
#include "StatusVocabularies.h"

#include <list>
#include <vector>

class IBoxLinkUserManager
{
public:
    static constexpr int UNIT_COUNT = 4;
    static constexpr int EXTENSIONS_PER_UNIT = 128;
    static constexpr int LINES_PER_UNIT = 66;

    virtual ~IBoxLinkUserManager() = default;

    // Status tables: unit index 0-3, extension index 0-127, line index 0-65.
    virtual void SetExtensionStatus(int unitIndex, int extensionIndex, EExtensionStatus status) = 0;
    virtual void SetLineStatus(int unitIndex, int lineIndex, ELineStatus status, bool bInbound) = 0;
    // The extension's status last published to consoles; 0 when unknown.
    virtual int GetExtensionStatus(int extensionUrl) = 0;
    virtual bool GetLineStatusInbound(int unitIndex, int lineIndex) = 0;
    virtual std::vector<int> GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl) = 0;

    // Back to the start values (every extension Unknown, every line LineNotActive).
    virtual void ResetStatuses() = 0;
    // Forgets the published snapshots, the relations list and the caller IDs.
    virtual void ResetAllStatusArrays() = 0;
    virtual void MarkAllConnectedUsersAsPremature() = 0;

    virtual void SetCallInfo(int lineId, CallerIdInfo info) = 0;

    virtual void SetParkQueueSlotValue(int slot, int value) = 0; // -1 for an empty slot
    virtual int GetParkQueueSlotValue(int slot) = 0;             // -1 for an empty or unreported slot
    virtual void ClearExtensionHoldQueue(int extensionUrl) = 0;
    virtual void SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items) = 0;

    // The id of the first console logged in as that resource, -1 when none.
    virtual int GetUserIdFromURL(int url) = 0;
    // Sends RemoveMyCall (element 0: the party, int) to one console; nothing when no user has the id.
    virtual void SendRemoveMyCall(int userId, int party) = 0;

    // The relations list; Get and Set are called between LockRelationsList and UnlockRelationsList
    // (CRelationsListAccess).
    virtual void LockRelationsList() = 0;
    virtual void UnlockRelationsList() = 0;
    virtual void GetRelationsList(std::list<CCallInfo>& list) = 0;
    virtual void SetRelationsList(const std::list<CCallInfo>& list) = 0;
    virtual void EmptyRelationsList() = 0;
    virtual void RemoveRelation(int party1, int party2) = 0;
};
