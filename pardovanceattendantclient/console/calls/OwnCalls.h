// What the call actions (CCallActions) and the rules' snapshots (CallUiSnapshot.h) read of the own
// calls: their rows, the own extension and its status, the hold queues, the conference and the
// numbers dialled. My calls (CMyCalls) answer it.
#pragma once

#include "CallState.h"
#include "ConferenceInfo.h"
#include "HoldQueueParser.h"
#include "MyCallsRows.h"
#include "PVAfterPageNotifier.h"
#include "SiteModel.h"

class IOwnCalls
{
public:
    virtual ~IOwnCalls() = default;

    virtual CSiteModel& GetSiteModel() = 0;
    virtual CMyCallsRows& GetMyCallsList() = 0;
    virtual int GetMyExtension() const = 0;
    // The own extension's status as the last status message gave it.
    virtual int GetCurrentStatus() const = 0;
    // A screened transfer waits for the consulted party.
    virtual bool IsScreenedTransfer() const = 0;
    virtual const HoldQueueMap& GetHoldQueueMap() const = 0;
    virtual CConferenceInfo& GetConferenceInfo() = 0;
    // Forgets a conference that was initiated but never made.
    virtual void ResetConferenceInfo() = 0;
    // The number the operator has just dialled (the call commands set it), and the one last dialled.
    virtual void SetNumberBeingDialled(const CString& number) = 0;
    virtual const CString& GetLastDialledNumber() const = 0;
    // The window that follows a page (the held call back, or hanging up).
    virtual CPVAfterPageNotifier& GetAfterPageNotifier() = 0;
    // Shows the after-page window (the page went out over the loudspeakers).
    virtual void ShowAfterPageWindow() = 0;
    // The state of the party's call (its last row), None when it has none.
    virtual ECallState GetCallStateForParty(int party) const = 0;
};
