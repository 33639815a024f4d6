// The operator's own calls: the current-calls list with its durations, transfer, conference and
// paging, and the part of each status message that concerns them. Its parts are classes of their
// own: the blinking of ringing and held parties (CBlinkingParties), the senders of the call commands
// (CCallCommands), the caller ids and call durations the lists show (CCallTexts), and the call
// buttons and menu commands with their states (CCallActions, which reads the own calls through
// IOwnCalls).
//
// Owned by the console's model and used on the GUI thread only. The transfer dialog, the transfer
// question and the after-page window (dialog threads) hand their results back through a hand-back
// each (ICallWindowsHost) that queues them to run once the window's handler has returned. What
// it needs of the rest of the model (a way to send to the Communications Manager, the operator's
// own extension, the pop-up and the periodic timers) it is passed by its owner; it changes the
// site's records through the site model it is given.
#pragma once

#include "BlinkingParties.h"
#include "CACChatClient.h"
#include "CallQueue.h"
#include "CallActions.h"
#include "CallCommands.h"
#include "CallTexts.h"
#include "CallsView.h"
#include "ConferenceInfo.h"
#include "ConsoleHost.h"
#include "ConsoleProtocol.h"
#include "ConsoleTimings.h"
#include "ExtensionData.h"
#include "HoldQueueParser.h"
#include "LineData.h"
#include "MainWindowView.h"
#include "MyCallsInference.h"
#include "MyCallsRows.h"
#include "OwnCalls.h"
#include "PVAfterPageNotifier.h"
#include "QWDMessage.h"
#include "SiteModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CCallWindowHandBack;

class CMyCalls : public ICallStatusPart, public ICallsHost, public IOwnCalls
{
public:
    using Clock = std::function<int64_t()>; // seconds since 1970

    // What my calls are passed of the rest of the model.
    struct SShared
    {
        // Sends a message to the Communications Manager (false when it could not be sent).
        std::function<bool(CQWDMessage&)> send;
        // The operator's own extension (its URL id) and dial number.
        std::function<int()> ownExtension;
        std::function<int()> ownDialNumber;
        // Whether a link to the Communications Manager exists (the dial numbers are known).
        std::function<bool()> isLinked;
        // The pop-up for a caller, and taking it down.
        std::function<void(const CString& name, const CString& number)> showPopup;
        std::function<void()> deletePopup;
        // Told after a change of the blinking queues or the own calls (the periodic timers).
        std::function<void()> demandChanged;
        // Stops the model's dialog threads (before a transfer).
        std::function<void()> stopDialogThreads;
        // The caption of the console's message boxes.
        std::function<CString()> caption;
        // The operator's call log, which finished calls are written to (null while none is open).
        CMyCallsRows::CallLogSource callLog;
    };

    CMyCalls(IMainWindowView* view, const CConsoleTimings& timings, Clock clock, CSiteModel& site,
             const CClientOptions& options, SShared shared);
    ~CMyCalls() override;

    // The window's call actions, once they exist (null: none, the buttons and dialogs stay out).
    void SetCallsView(ICallsView* view);

    // IOwnCalls: what the call actions read.
    CSiteModel& GetSiteModel() override { return m_site; }
    const CSiteModel& GetSiteModel() const { return m_site; }
    int GetMyExtension() const override { return m_shared.ownExtension(); }
    int GetCurrentStatus() const override { return m_nCurrentStatus; }
    bool IsScreenedTransfer() const override { return m_bScreenedTransfer; }
    const HoldQueueMap& GetHoldQueueMap() const override { return m_holdQueueMap; }
    CConferenceInfo& GetConferenceInfo() override { return m_conferenceInfo; }
    void ResetConferenceInfo() override;
    void SetNumberBeingDialled(const CString& number) override { m_strNumberBeingDialled = number; }
    const CString& GetLastDialledNumber() const override { return m_strLastDialledNumber; }
    ECallState GetCallStateForParty(int party) const override;

    // Forgets every own call and blinking party (the link is gone), and takes down the call
    // windows: what they hand back later is dropped.
    void Clear();
    // Forgets the hold queues (the Communications Manager that told them is gone): one started
    // anew reports only the queues that hold someone, and knows nothing of those told before.
    void ForgetHoldQueues();
    // Forgets the number being dialled and the one last dialled.
    void ClearDialledNumbers();
    // Stops the call windows: the transfer dialog, the transfer question and the after-page
    // window.
    void StopCallDialogs();
    // The own calls (rows, call-time records): what the periodic timers need.
    bool HasCalls() const { return m_listCurrentCalls.GetItemCount() > 0; }
    bool HasCallTimes() const { return m_listCurrentCalls.HasCallTimes(); }

    // ---- The own calls' rows.
    CMyCallsRows& GetMyCallsList() override { return m_listCurrentCalls; }
    const CMyCallsRows& GetMyCallsList() const { return m_listCurrentCalls; }
    void SetFocusOnMyCallsSelectLast(int row);

    // ---- The parts of my calls: the blinking parties, the senders of the call commands, the texts
    // the lists show of calls, and the call buttons and menu commands with their states.
    CBlinkingParties& GetBlinking() { return m_blinking; }
    const CBlinkingParties& GetBlinking() const { return m_blinking; }
    CCallCommands& GetCommands() { return m_commands; }
    CCallTexts& GetCallTexts() { return m_texts; }
    CCallActions& GetActions() { return m_actions; }
    const CCallActions& GetActions() const { return m_actions; }

    // ---- Own calls and durations.
    // A report of one of the own calls (CallInfoSystem), with the Communications Manager's id of
    // the call (empty: none told). firstHeard: the report is the first this console has of the
    // call (it began before the console signed in): a row that comes ringing rings from as long
    // ago as the report says, not from now.
    void DisplayMyCalls(int callStatus, int connectedTo, int connectionType, int duration,
                        const CString& name, const CString& number, int nCallee, const CString& callId = CString(),
                        bool firstHeard = false);
    void AddExternalCall();
    void AddInitiatedCall();
    void RemoveInitiatedCall();
    void RemoveMyCalls(int connectedTo);
    // The row's status text; callId is the call the report names (the row's own until it takes it).
    void SetMyCallStatusText(int row, int status, const CString& callId = CString());
    // The selection leaves a call that offers nothing (left in a mailbox) for the last call that does.
    void MoveSelectionOffCallLeftAlone();
    void SetParkedCallTextSlot(int party, int slot);
    // The other extension of an intercom call as its row names it: its name and dial number from
    // the site's directory (none while the directory does not know it).
    std::optional<CMyCallsRows::CallerId> ExtensionCallerOf(int extension) const;
    // The held and queued rows as the hold queues tell them (calls not told). previousHolder: the
    // extension whose queue held the own extension before the report.
    void ApplyHoldQueueChangesToMyCalls(int previousHolder);
    // The held own calls take their hold starts from the own queue as the Communications Manager told it.
    void TakeHoldStartsOfMyCalls(const HoldQueueMap& own);
    // Since when the party has been in its call with the operator's extension, as the
    // Communications Manager told it (none: not told, or told of another call).
    std::optional<int64_t> ToldSinceOfCallWith(int party) const;
    // The last queue report said since when each party is held.
    bool m_bHoldStartsTold = false;
    // The periodic sweep of held rows the hold queues no longer show (where calls are told, of
    // those whose call no record named).
    void ParseMyCallsOnHold();
    // The hold queues known show the party holding the own extension or held by it.
    bool HoldShownByQueues(int party) const;
    // The held rows whose call the Communications Manager told ended go once the queues no
    // longer show their hold; those still shown wait for the next queue report (where calls are
    // told, those whose end came before the records).
    void EndHeldRowsWhoseCallEnded();
    // A held or queued own call shows the time its party has been in the hold queue, the same
    // clock as its tooltip on every console; then every call's duration as of now.
    void RefreshCallDurations();

    // ---- The call part of the status messages. An extension's or a line's status, once the site's
    // records, rows and call links have it.
    void OnPartyStatusChanged(const SPartyStatusChange& change) override;
    // The told call of these parties changed: their rows follow it (see OnPartyCallsChanged in
    // MyCallsStatus.cpp).
    void OnPartyCallsChanged(const std::vector<int>& parties) override;
    void OnCallerId(const ConsoleProtocol::SCallerId& caller);
    void OnCallInfoSystem(const ConsoleProtocol::SCallInfoSystem& info);
    void OnRemoveMyCall(const ConsoleProtocol::SRemoveMyCall& removed);
    void OnWaitingForParkNotification(const ConsoleProtocol::SWaitingForParkNotification& waiting);
    void OnConferencedCallsInfoResponse(const ConsoleProtocol::SConferencedCallsInfoResponse& response);
    void OnParkQueueStatusInfo(const ConsoleProtocol::SParkQueueStatusInfo& park);
    void OnHoldQueueStatusInfo(const ConsoleProtocol::SHoldQueueStatusInfo& hold);

    // ICallsHost: what the call dialogs ask (dialling, the parked calls, the unpark command).
    void DialNumber(bool bExternal, const std::string& name, const std::string& number,
                    const std::string& partyName = std::string()) override;
    std::map<int, ::ParkedCallInfo> GetParkedCalls() const override;
    CString GetExtensionName(int url) const override;
    bool GetParkedLineName(int nLine, CString& name, CString& number) const override;
    void SendUnparkMessage(int slot) override { m_actions.SendUnparkMessage(slot); }
    void OnButtonHungup();

    // ---- Transfer and conference: flows of more than one command, with a dialog or a
    // later event of the PBX.
    void OnButtonTransfer();
    void StopTransferDialogThread();
    bool IsTransferDialogShown() const { return IsWindowThreadRunning(m_pTransferThread); }
    // The Cancel button: back to the held caller of a screened transfer.
    void OnButtonCancel();
    // The 3-way conference question (timer 6).
    void ConfirmConference();
    CPVAfterPageNotifier& GetAfterPageNotifier() override { return m_afterPageNotifier; }

    // ---- State read by the window and by tests.
    int GetMyHolder() const { return m_lMyHolder; }

private:
    friend class CCallWindowHandBack;

    int64_t Now() const { return m_clock(); }
    int MyExtension() const { return m_shared.ownExtension(); }
    template <class Record> bool SendRecord(const Record& record) { return m_commands.SendRecord(record); }
    // The call windows' results act through these.
    void SendDial(const CString& dialString, UINT delayMs, bool external)
    {
        m_commands.SendDial(dialString, delayMs, external);
    }
    void SendFlash(int digit, UINT delayMs) { m_commands.SendFlash(digit, delayMs); }
    void BlindTransfer(const CString& target) { m_commands.BlindTransfer(target); }
    bool BlindTransferHeld(int target, int source) { return m_commands.BlindTransferHeld(target, source); }
    bool BlindTransferParked(int slot, int target) { return m_commands.BlindTransferParked(slot, target); }
    void ShowCommandRefusal(const CString& text) { m_commands.ShowCommandRefusal(text); }
    void HandleButtonStates(int status) { m_actions.HandleButtonStates(status); }
    void ScreenedCheck();
    void OnExtensionStatus(const SPartyStatusChange& change);
    void OnLineStatus(const SPartyStatusChange& change);
    // A row's clock starts with the report of a call that talks, is held or is parked, once.
    void StartRowClock(int row, int callStatus, int duration);
    // What a report shows besides the row's call and clock: the after-page window, the call's type
    // and number, the ringing pop-ups, and the caller texts of a new row (false: the other
    // extension or the callee is not in the directory yet, the row waits for its next report).
    void ShowAfterPageWindowIfPaged(int callStatus, int connectedTo, int nCallee);
    void ShowCallType(int row, int connectionType, const CString& number);
    void PopUpRingingExtension(int extension, int nCallee);
    bool ShowCallerOfNewRow(int row, int callStatus, int connectedTo, int connectionType, int nCallee,
                            const CMyCallsRows::CallerId& received);
    // A park report's two ends: the party that left the slot (previous) takes its parked row and
    // the held rows kept for its park along; a call this console parked before a long return of
    // the link, found in its slot again, comes back as a row of its own.
    void FollowPartyThatLeftSlot(int slot, int previous);
    void TakeBackParkedRow(const ConsoleProtocol::SParkQueueStatusInfo& park);
    // What a status changes besides the rows: the operator's own buttons and dialled call, the
    // 3-way conference under way, the flashing of ringing and held parties, and the question of a
    // screened transfer once the consulted party's call goes on.
    void OnMyExtensionStatus(int status);
    void FollowConference(int party, int status);
    void ShowExtensionRinging(int party, bool ringing);
    void ShowLineFlashes(int line, int kept, bool shown);
    void AskScreenedTransferOutcome(int party, int kept);
    void StopTransferDialogThreadFor(int party, int status);
    // ---- The call windows (dialog threads). Each started window is numbered; its hand-back
    // carries the number, and what it hands back is acted on only while that window is the one
    // my calls follow.
    std::shared_ptr<ICallWindowsHost> HandBack(unsigned window);
    void ShowAfterPageWindow() override;
    // The transfer dialog's result: acted on while the dialog is up, and it stops it.
    void OnTransferChosen(unsigned window, ETransferKind kind, const CString& target);
    void OnTransferCancelled(unsigned window);
    void TransferHeld(const CString& target);
    void TransferParked(const CString& target);
    void TransferScreened(const CString& target);
    // The transfer question: flash 4 completes the transfer, flash 5 takes the call back.
    void OnTransferAnswered(unsigned window, bool complete);
    // The after-page window: flash 5 back to the held call, or hang up.
    void OnAfterPageChosen(unsigned window, bool hangUp);
    // The row of the current-calls list an action on "the call" takes: the selected row, or the
    // first one when none is selected; -1 when the list is empty.
    int SelectedOrFirstCallRow() const;
    // The party a dial number typed in a dialog stands for (0 when none).
    int PartyForDialText(const CString& text) const;

    IMainWindowView* m_pView;
    ICallsView m_noCallsView;
    ICallsView* m_pCallsView = &m_noCallsView;
    CConsoleTimings m_timings;
    Clock m_clock;
    CSiteModel& m_site;
    const CClientOptions& m_options;
    SShared m_shared;
    // Runs the call windows' hand-backs once their handlers have returned; closed when my calls go.
    std::shared_ptr<CCallQueue> m_pQueue;
    unsigned m_nLastWindow = 0;

    int m_nCurrentStatus = 0;
    bool m_bScreenedTransfer = false;

    // The transfer dialog, with the party it was opened for and that party's status then.
    std::shared_ptr<IWindowThread> m_pTransferThread;
    unsigned m_nTransferWindow = 0;
    int m_nTransferParty = -1;
    int m_nTransferPartyStatus = -1;
    std::shared_ptr<IWindowThread> m_pTransferConfirmThread;
    unsigned m_nTransferConfirmWindow = 0;
    CPVAfterPageNotifier m_afterPageNotifier;
    unsigned m_nAfterPageWindow = 0;

    // Own calls.
    CMyCallsRows m_listCurrentCalls;
    HoldQueueMap m_holdQueueMap;
    HoldQueueMap m_newHoldQueueMap;
    // The parties with a row reported held since the last queue report: the queues known are
    // older than their hold (a line's call queued here is reported held just before the queue
    // report that names it), so the sweep of held rows leaves them until the next queue report.
    std::vector<int> m_heldSinceQueueReport;
    // The parties of held rows whose call the Communications Manager told ended while the queues
    // still showed the hold (the call's status comes before the queue report that lets it go, as
    // when the extension holding the own one hangs up): the next queue report that no longer
    // shows the hold ends the row, not the sweep of held rows a period later. Judged once by that
    // report, so never more than the rows.
    std::vector<int> m_heldCallsEnded;
    // A party's call as the Communications Manager reports it, inferred from the order of the
    // reports while it tells no party's call (CSiteModel::RecordsTold); fed and asked only then.
    CMyCallsInference m_inference;
    // The party is in another call than the row's (false for no call): as its told call says when
    // calls are told, else as inferred.
    bool InAnotherCallThanItsRow(int party) const;
    bool InAnotherCallThan(int party, const CString& call) const;
    // Told calls: the party's told call names this call (false for none or an empty id).
    bool ToldInCall(int party, const CString& call) const;
    // Told calls: the slot the party waits in for this call (the row's call; empty: any), parked by
    // the operator's extension or by no one known (0: none told).
    int ToldParkSlot(int party, const CString& call) const;
    // Told calls: the operator's extension (myParty) is told in a call with a party that has no row,
    // and a row of that call names a party told out of it (a transfer handed the call on, and no
    // report said so): the row follows the call to that party.
    void FollowCallHandedOn(int myParty);
    // Told calls: the ringing or talking rows whose call, told before, neither their party nor the
    // operator's extension (myParty) is told in any more end, and so do the held or queued rows
    // whose party the records no longer tell with it (EndHeldRowToldOver).
    void EndRowsOfCallsToldOver(int myParty);
    // Told calls: the held or queued row ends once its party and the operator's extension (myParty)
    // are no longer told with each other in the row's call, which the records told before or whose
    // end was reported (callEnded).
    void EndHeldRowToldOver(int row, int myParty, bool callEnded);
    // The party waits unanswered in the operator's queue: as its told call says when calls are
    // told, else as the hold queues reported last (the own queue alone).
    bool QueuedHere(int party) const;
    // A held or queued own call counts from when its hold began as the hold queues tell it (calls
    // not told).
    void TakeHoldStartsFromQueues(int64_t now);
    // A parked row whose party was reported in another call since, while the operator's own
    // extension waits in an orbit, is the operator's own parked call: it shows no slot of the party
    // (calls not told).
    void ForgetSlotOfPartyParkedElsewhere(int party, int slot);
    // The row of the party taken back in its slot, which the party left: the call it left in, as
    // reported since the take back, is the row's (its record comes only after the row ended).
    void NameCallTakenFromTheOrbit(int row, int party);
    // Told calls: the row of the party takes the park slot its told call says.
    void TakeToldCall(int row, int party);
    int m_lMyHolder = 0;
    CConferenceInfo m_conferenceInfo;
    CString m_strNumberBeingDialled;
    CString m_strLastDialledNumber;

    CBlinkingParties m_blinking;
    CCallCommands m_commands;
    CCallTexts m_texts;
    CCallActions m_actions;
};
