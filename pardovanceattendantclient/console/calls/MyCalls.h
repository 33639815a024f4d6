// The operator's own calls: the current-calls list with its durations, the blinking of ringing and
// held parties, the call commands and buttons, transfer, conference and paging, the drop of a drag,
// the call links between parties and the caller ids, and the part of each status message that
// concerns them.
//
// Owned by the console's model and used on the window's thread only. It is a message target of
// that thread: the transfer dialog, the transfer question and the after-page window post their
// results to it. What it needs of the rest of the model (a way to send to the Communications
// Manager, the operator's own extension, the pop-up and the periodic timers) it is passed by its
// owner; it changes the site's records through the site model it is given.
#pragma once

#include "CACChatClient.h"
#include "CallsView.h"
#include "ConferenceInfo.h"
#include "ConsoleHost.h"
#include "ConsoleProtocol.h"
#include "ConsoleTimings.h"
#include "DialogMessages.h"
#include "ExtensionData.h"
#include "HoldQueueParser.h"
#include "LineData.h"
#include "MainWindowView.h"
#include "MessageRouting.h"
#include "MyCallsRows.h"
#include "PVAfterPageNotifier.h"
#include "QWDMessage.h"
#include "SiteModel.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

class CMyCalls : public CMessageTarget, public ICallStatusPart, public ICallsHost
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
        // Stops the windows of the model that run on threads of their own (before a transfer).
        std::function<void()> stopDialogThreads;
        // The caption of the console's message boxes.
        std::function<CString()> caption;
    };

    CMyCalls(IMainWindowView* view, const CConsoleTimings& timings, Clock clock, CSiteModel& site,
             const CClientOptions& options, SShared shared);
    ~CMyCalls() override;

    // The one instance of the process (null when none exists).
    static CMyCalls* Instance();
    // The window's call actions, once they exist (null: none, the buttons and dialogs stay out).
    void SetCallsView(ICallsView* view);

    CSiteModel& GetSiteModel() { return m_site; }
    const CSiteModel& GetSiteModel() const { return m_site; }
    int GetMyExtension() const { return m_shared.ownExtension(); }
    bool IsInitialLoadFinished() const { return m_site.IsInitialLoadFinished(); }
    // The own extension's status as the last status message gave it.
    int GetCurrentStatus() const { return m_nCurrentStatus; }

    // Forgets every own call and blinking party (the link is gone).
    void Clear();
    // The call buttons and menus follow the model as it is now.
    void RefreshCallActions() { HandleButtonStates(-1); }
    // Computes the call buttons, their faces and the calls menu from the own extension's status
    // (-1: read from the own record) and the selected call, and shows them in the call actions.
    void HandleButtonStates(int status);
    // The right button on the extension list in view, its item selected (-1: none): the menu it opens.
    void OnExtensionsContextMenu(int item);
    // The operator chose another call in the current-calls list (or none).
    void OnCallSelectionChanged() { HandleButtonStates(-1); }
    // The faces the Hold and Park buttons show (and so what pressing them does).
    bool IsHoldFace() const { return m_bHoldFace; }
    bool IsParkFace() const { return m_bParkFace; }
    const CallActionsState& GetCallActions() const { return m_callActions; }
    // Forgets the blinking parties (a new load fills them again).
    void ClearBlinking();
    // Forgets the number being dialled and the one last dialled.
    void ClearDialledNumbers();
    // Stops the call windows on threads of their own: the transfer dialog, the transfer question
    // and the after-page window.
    void StopCallDialogs();
    // Something blinks, and the own calls (rows, call-time records): what the periodic timers need.
    bool HasBlinking() const;
    bool HasCalls() const { return m_listCurrentCalls.GetItemCount() > 0; }
    bool HasCallTimes() const { return m_listCurrentCalls.HasCallTimes(); }

    // ---- The own calls' rows.
    CMyCallsRows& GetMyCallsList() { return m_listCurrentCalls; }
    const CMyCallsRows& GetMyCallsList() const { return m_listCurrentCalls; }
    bool IsInExtensionRingingQueue(int url, bool combined) const;
    bool IsInLineRingingQueue(int line) const;
    bool IsInLineHoldQueue(int line) const;
    // The state of the party's call (its last row), None when it has none.
    ECallState GetCallStateForParty(int party) const;
    void SetFocusOnMyCallsSelectLast(int row);

    // ---- Blinking queues.
    bool AddToExtensionRingingQueue(int url, int status, bool combined);
    bool RemoveFromExtensionRingingQueue(int url, int status, bool combined);
    bool AddToLineRingingQueue(int line, int status);
    bool RemoveFromLineRingingQueue(int line, int status);
    bool AddToLineHoldQueue(int line, int status);
    bool RemoveFromLineHoldQueue(int line, int status);
    void BlinkStep();
    void HoldFlashRestore();
    const std::list<int>& GetExtensionRingingQueue(bool combined) const
    {
        return combined ? m_allExtRingingFlashQueue : m_localExtRingingFlashQueue;
    }
    const std::list<int>& GetLineRingingQueue() const { return m_lineRingingFlashQueue; }
    const std::list<int>& GetLineHoldQueue() const { return m_lineHoldFlashQueue; }

    // ---- Own calls and durations.
    void DisplayMyCalls(int callStatus, int connectedTo, int connectionType, int duration,
                        const CString& name, const CString& number, int nCallee);
    void AddExternalCall();
    void AddInitiatedCall();
    void RemoveInitiatedCall();
    void RemoveMyCalls(int connectedTo);
    void SetMyCallStatusText(int row, int status);
    void SetParkedCallTextSlot(int party, int slot);
    CString GetDurationForMyCall(int party) const;
    void ApplyHoldQueueChangesToMyCalls();
    void ParseMyCallsOnHold();
    void RefreshCallDurations();
    void PruneCallTimeRecords();
    // The number the operator has just dialled (the call commands set it).
    void SetNumberBeingDialled(const CString& number) { m_strNumberBeingDialled = number; }
    const CString& GetLastDialledNumber() const { return m_strLastDialledNumber; }

    // ---- The call part of the status messages. An extension's or a line's status, once the site's
    // records, rows and call links have it.
    void OnPartyStatusChanged(const SPartyStatusChange& change) override;
    void OnCallerId(const ConsoleProtocol::SCallerId& caller);
    void OnCallInfoSystem(const ConsoleProtocol::SCallInfoSystem& info);
    void OnRemoveMyCall(const ConsoleProtocol::SRemoveMyCall& removed);
    void OnWaitingForParkNotification(const ConsoleProtocol::SWaitingForParkNotification& waiting);
    void OnConferencedCallsInfoResponse(const ConsoleProtocol::SConferencedCallsInfoResponse& response);
    void OnParkQueueStatusInfo(const ConsoleProtocol::SParkQueueStatusInfo& park);
    void OnHoldQueueStatusInfo(const ConsoleProtocol::SHoldQueueStatusInfo& hold);

    // ---- Call commands: every call action reaches the PBX as one Command message whose first
    // element is the sub-code (ConsoleProtocol::ECommandCode); the console never waits for its answer.
    // The wait after a command that asks for one (a flash that holds a call is given a second);
    // it blocks the window's thread. Tests record it instead.
    using Pause = std::function<void(UINT ms)>;
    void SetPause(Pause pause) { m_pause = std::move(pause); }
    void SendDial(const CString& dialString, UINT delayMs, bool external);
    void SendFlash(int digit, UINT delayMs);
    // Both act on the one instance: the first from windows that hold no main window, the second
    // posted (the transfer-confirm question).
    static void DialNumber(bool external, const char* name, const char* number);
    // ICallsHost: what the call dialogs ask (dialling, the parked calls, the unpark command).
    void DialNumber(bool bExternal, const std::string& name, const std::string& number) override;
    std::map<int, ::ParkedCallInfo> GetParkedCalls() const override;
    CString GetExtensionName(int url) const override;
    bool GetParkedLineName(int nLine, CString& name, CString& number) const override;
    static void PostSendFlash(int digit);
    LRESULT OnSendFash(WPARAM wParam, LPARAM lParam);
    LRESULT DoHangup(WPARAM wParam, LPARAM lParam);
    LRESULT DoFlash5(WPARAM wParam, LPARAM lParam);
    void SendPickupMessage(int party);
    void SendUnparkMessage(int slot) override;
    void BlindTransfer(const CString& target);
    void BlindTransfer(int target);
    // Each returns true when it sent its command, false when it showed a refusal.
    bool BlindTransferHeld(int target, int source);
    // A parked call in its slot (0: the slot is not known) to the target.
    bool BlindTransferParked(int slot, const CString& target);
    bool BlindTransferParked(int slot, int target);
    bool BlindTransferRinging(int source, int target);
    bool BlindTransferRinging(int source, const CString& target);
    void ResetConferenceInfo();
    void OnButtonHungup();
    // The call buttons and menu commands. The selection of a list is the window's and is passed
    // in: the item of the extension list in view (or the one being dragged), the row of the lines
    // list, -1 for none. The current-calls list keeps its own selection.
    void OnButtonHold();
    void OnButtonVoicemail();
    // The Park button with its face: Park (true) parks the selected call, Unpark opens the dialog.
    void OnButtonPark(bool parkFace);
    void OnButtonPark() { OnButtonPark(m_bParkFace); }
    void UnparkSelectedCall();
    void OnExtensionsmenuCall(int item);
    void OnExtensionsmenuRedirect(int item);
    void OnDblclkListColines(int row);
    // Shows a retrieved call on the own record at once, before the PBX reports it.
    void UpdateExtensionDataWithLastSelected(CExtensionData& own, int party);
    // A double click on the current-calls list: unpark, retrieve or hold the selected call.
    void OnDblclkListCurrentCalls();
    // The end of a drag in the window: what lies under the point (the item of the extension list
    // in view, -1 none; whether it is inside the current-calls list; the address-book entry's
    // number when one is hit) and the first dragged extension (-1 when a call was dragged).
    void DropItem(int hitIndex, bool bInsideCallsList, int dragItem, bool bEntryFound = false,
                  const CString& entryNumber = CString());

    // ---- Transfer, conference and paging: flows of more than one command, with a dialog or a
    // later event of the PBX.
    void OnButtonTransfer();
    // The transfer dialog's results: wParam the target as a CMessageString, lParam the call's
    // party (held and parked calls). Each is acted on only while the dialog is up, and stops it.
    LRESULT OnTransferScreened(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferBlind(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferHeld(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferParked(WPARAM wParam, LPARAM lParam);
    LRESULT OnTransferCancel(WPARAM wParam, LPARAM lParam);
    void StopTransferDialogThread();
    bool IsTransferDialogShown() const { return m_pTransferThread && !m_pTransferThread->HasEnded(); }
    // The Cancel button: back to the held caller of a screened transfer.
    void OnButtonCancel();
    bool IsScreenedTransfer() const { return m_bScreenedTransfer; }
    // The 3-way conference question (timer 6).
    void ConfirmConference();
    // The Page button; ButtonPage(false) pages a parked call from the park notification.
    void OnButtonPage();
    void ButtonPage(bool bShowReturn);
    CPVAfterPageNotifier& GetAfterPageNotifier() { return m_afterPageNotifier; }

    // ---- Durations of the call links (the site model keeps the links) and caller id.
    CString GetDurationStringCommon(int caller1, int caller2) const;
    CString GetDurationStringForExtension(const CExtensionData& data) const;
    CString GetDurationStringForLine(const CLineData& data) const;
    void AddCallId(int party, const CString& name, const CString& number);
    // AddCallId with these values would change nothing: the map, the line's row and the own calls
    // hold them already.
    bool IsCallIdApplied(int party, const CString& name, const CString& number) const;
    void UpdateCallId(int party, const CString& name, const CString& number);
    void RemoveCallIdFor(int party);
    void UpdateMyCallsWithCallIDInfo();
    // The parts of a caller id that are known (not empty) replace those of the own call's.
    void TakeCallerId(int row, const CMyCallsRows::CallerId& known);
    // How the own calls show a number: a resource's dial number, grouped.
    CString CallerNumberText(const CString& number) const;

    // ---- State read by the window and by tests.
    const HoldQueueMap& GetHoldQueueMap() const { return m_holdQueueMap; }
    const HoldQueueMap& GetOwnHoldQueueMap() const { return m_newHoldQueueMap; }
    int GetMyHolder() const { return m_lMyHolder; }
    CConferenceInfo& GetConferenceInfo() { return m_conferenceInfo; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int64_t Now() const { return m_clock(); }
    int MyExtension() const { return m_shared.ownExtension(); }
    // Sends the message of a record of the protocol catalogue.
    template <class Record> bool SendRecord(const Record& record)
    {
        CQWDMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        return m_shared.send(message);
    }
    void ScreenedCheck();
    void OnExtensionStatus(const SPartyStatusChange& change);
    void OnLineStatus(const SPartyStatusChange& change);
    void StopTransferDialogThreadFor(int party, int status);
    void EndWindowThread(std::shared_ptr<IWindowThread>& thread, const char* name);
    // The tab type of the extension list in view.
    int ViewTab() const;
    // A refusal of a call command: an OK box with the console caption.
    void ShowCommandRefusal(const CString& text);
    // The row of the current-calls list an action on "the call" takes: the selected row, or the
    // first one when none is selected; -1 when the list is empty.
    int SelectedOrFirstCallRow() const;
    // The party a dial number typed in a dialog stands for (0 when none).
    int PartyForDialText(const CString& text) const;
    // Takes a transfer result's text over when it is still registered.
    bool TakeTransferTarget(WPARAM wParam, CString& target) const;
    // The caller id the site knows of the party of an own call (carriage returns made blanks);
    // false when it has none.
    bool CallerIdForMyCall(int row, CMyCallsRows::CallerId& caller) const;
    // Redirect of the source's ringing call to the target (sent as its decimal text).
    void SendRedirect(int source, int target);
    void SendRedirect(int source, const CString& target);
    static CString DecimalText(int value);
    void PauseFor(UINT ms);

    IMainWindowView* m_pView;
    ICallsView m_noCallsView;
    ICallsView* m_pCallsView = &m_noCallsView;
    CConsoleTimings m_timings;
    Clock m_clock;
    CSiteModel& m_site;
    const CClientOptions& m_options;
    SShared m_shared;
    Pause m_pause;
    static CMyCalls* s_pInstance;

    int m_nCurrentStatus = 0;
    bool m_bScreenedTransfer = false;
    bool m_bHoldFace = true;
    bool m_bParkFace = true;
    CallActionsState m_callActions;

    // The transfer dialog, with the party it was opened for and that party's status then.
    std::shared_ptr<IWindowThread> m_pTransferThread;
    int m_nTransferParty = -1;
    int m_nTransferPartyStatus = -1;
    std::shared_ptr<IWindowThread> m_pTransferConfirmThread;
    CPVAfterPageNotifier m_afterPageNotifier;

    // Own calls.
    CMyCallsRows m_listCurrentCalls;
    HoldQueueMap m_holdQueueMap;
    HoldQueueMap m_newHoldQueueMap;
    int m_lMyHolder = 0;
    CConferenceInfo m_conferenceInfo;
    CString m_strNumberBeingDialled;
    CString m_strLastDialledNumber;

    // Blinking queues.
    std::list<int> m_allExtRingingFlashQueue;
    std::list<int> m_localExtRingingFlashQueue;
    std::list<int> m_lineRingingFlashQueue;
    std::list<int> m_lineHoldFlashQueue;
    int m_blinkPhase = 0;
    int m_holdFlashCounter = 0;
    std::vector<int> m_holdFlashRows; // held lines shown with the flash image until the restore tick
};
