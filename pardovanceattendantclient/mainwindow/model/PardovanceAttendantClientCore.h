// The console main window's logic without a window: it makes the session with the Communications
// Manager (CConsoleSession), the site model and the chat, dispatches the server messages the
// session hands on, and holds the model of own calls, queues and caller id that the window's lists
// show.
//
// One object per process, owned by the main window, used on the window's thread only. It is a
// message target of that thread: the windows of the calls that run on threads of their own post it
// the main window's private messages. Timers, message boxes and windows are asked of the view
// (IMainWindowView); the clock and the link can be replaced for tests.
#pragma once

#include "CACChatClient.h"
#include "ClientUpdateDownload.h"
#include "ConsoleSession.h"
#include "ConferenceInfo.h"
#include "ConsoleChat.h"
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
#include "RowIndex.h"
#include "RowList.h"
#include "ServerLink.h"
#include "ServerOptionsHost.h"
#include "ServerOptionsPagesHost.h"
#include "SiteDirectory.h"
#include "SiteModel.h"
#include "ViewOptionsHost.h"
#include "ViewPreferences.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// Private window messages of the main window's model. The session's are in ConsoleSession.h;
// those shared with the console's dialogs are in DialogMessages.h.
constexpr UINT WM_APP_RELOAD_INITIAL_DATA = WM_APP + 1045;

// The model of the main window: it makes the parts (the session, the site model, the chat) and
// holds the own calls, call commands and queues; the call dialogs' host (IConsoleHost).
class CPardovanceAttendantClientCore : public CMessageTarget, public IConsoleHost
{
public:
    using LinkFactory = CConsoleSession::LinkFactory;
    using Clock = std::function<int64_t()>; // seconds since 1970

    // Duration base of an own call (Connected, Holding or Queued row).
    struct CallTimeRecord
    {
        CallTimeRecord() = default;
        CallTimeRecord(int64_t now, bool held, int value);
        int64_t start = 0;
        int value = 0;
        bool held = false;
        int64_t holdStart = 0;
        int heldValue = 0;
    };

    // The link factory makes the links to the Communications Manager (by default CServerLink).
    CPardovanceAttendantClientCore(IMainWindowView* view, const CConsoleTimings& timings = CConsoleTimings(),
                                   LinkFactory linkFactory = LinkFactory());
    ~CPardovanceAttendantClientCore() override;

    // The one instance of the process (null when none exists).
    static CPardovanceAttendantClientCore* Instance();

    void SetLinkFactory(LinkFactory factory) { m_session.SetLinkFactory(std::move(factory)); }
    void SetClock(Clock clock);
    const CConsoleTimings& GetTimings() const { return m_timings; }

    // The console's session with the Communications Manager (log-in, link, exit, server
    // administration, update, settings); the link and the option pages talk to it.
    CConsoleSession& GetSession() { return m_session; }
    const CConsoleSession& GetSession() const { return m_session; }
    // The session's settings, which the model and the window read.
    CClientOptions& GetOptions() { return m_session.GetOptions(); }
    const CClientOptions& GetOptions() const { return m_session.GetOptions(); }
    bool IsWizardMode() const override { return m_session.IsWizardMode(); }
    bool IsViewEnabled(int party) const { return m_session.IsViewEnabled(party); }

    // ---- Sending: through the session's link.
    bool SendMessageToServer(CQWDMessage& msg, bool bCloseOnError);
    template <class Record> bool SendRecord(const Record& record, bool bCloseOnError)
    {
        return m_session.SendRecord(record, bCloseOnError);
    }
    // Ends the windows of the calls (the transfer dialog and question, the after-page notice).
    void StopCallWindows();
    // Empties the site's records and rows, the own calls and the queues.
    void EmptyModel();

    // ---- Timers.
    void SetTimers();
    void KillTimers();
    void OnTimer(UINT id);

    // ---- Pop-up notification. The pop-up's clean-up (timer 5) runs only while a pop-up exists;
    // windows that show one themselves call WatchTaskbarPopup after showing it.
    void ShowTaskbarPopup(const CString& name, const CString& number);
    void DeleteTaskbarPopup();
    void WatchTaskbarPopup();
    bool IsPopupCleanupRunning() const { return m_bPopupCleanupRunning; }
    // The periodic timers run only while they have work: the blinking while a party rings or is
    // held, the timers of the own calls (durations, hold sweep, call-time prune) while there are
    // own calls. Called after every change of them.
    void UpdateDemandTimers();

    // IConsoleHost: the call dialogs' host; what they ask of the session is the session's.
    HWND GetMainHwnd() const override { return GetSafeHwnd(); }
    const CSiteDirectory* GetSiteDirectory() const override { return &m_site.GetSiteDirectory(); }
    bool IsServerConnected() const override { return m_session.IsServerConnected(); }
    int GetBoxDisconnectReason() const override { return m_session.GetBoxDisconnectReason(); }
    int GetDisplayOption() const override { return m_session.GetDisplayOption(); }
    std::string GetPreferredHG() const override { return m_session.GetPreferredHG(); }
    int GetC2CDblClickAction() const override { return m_session.GetC2CDblClickAction(); }
    void DialNumber(bool bExternal, const std::string& name, const std::string& number) override;
    std::map<int, ::ParkedCallInfo> GetParkedCalls() const override;
    bool GetParkedLineName(int nLine, CString& name, CString& number) const override;

    // ---- Server messages: those tests hand in go through the session as the link's do; the
    // session hands on those that are not its own. A status message comes with the record the
    // link read of it, and is read here only when none is given.
    void OnMessage(const CQWDMessage& message, const SLinkReadRecord& read = {});
    void OnModelMessage(const CQWDMessage& message, const SLinkReadRecord& read);

    // ---- The site's extensions and lines (the lists' records and rows) and the own calls' rows.
    CSiteModel& GetSiteModel() { return m_site; }
    const CSiteModel& GetSiteModel() const { return m_site; }
    CMyCallsRows& GetMyCallsList() { return m_listCurrentCalls; }
    // IConsoleHost: the name of an extension of the site.
    CString GetExtensionName(int url) const override;
    bool IsInExtensionRingingQueue(int url, bool combined) const;
    bool IsInLineRingingQueue(int line) const;
    bool IsInLineHoldQueue(int line) const;
    CString GetConnectionStatusStringForParty(int party) const;
    void SetFocusOnMyCallsSelectLast(int row);
    bool IsInitialLoadFinished() const override { return m_site.IsInitialLoadFinished(); }

    // ---- Initial load.
    LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam);
    LRESULT OnReloadInitialData(WPARAM wParam, LPARAM lParam);

    // ---- Blinking queues.
    bool AddToExtensionRingingQueue(int url, int status, bool combined);
    bool RemoveFromExtensionRingingQueue(int url, int status, bool combined);
    bool AddToLineRingingQueue(int line, int status);
    bool RemoveFromLineRingingQueue(int line, int status);
    bool AddToLineHoldQueue(int line, int status);
    bool RemoveFromLineHoldQueue(int line, int status);
    void BlinkStep();
    void SetUpdateTimer();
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
    bool BlindTransferParked(const CString& statusText, const CString& target);
    bool BlindTransferParked(const CString& statusText, int target);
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
    bool IsTransferDialogShown() const { return CConsoleSession::IsWindowThreadRunning(m_pTransferThread); }
    // The Cancel button: back to the held caller of a screened transfer.
    void OnButtonCancel();
    bool IsScreenedTransfer() const { return m_bScreenedTransfer; }
    // The 3-way conference question (timer 6).
    void ConfirmConference();
    // The Page button; ButtonPage(false) pages a parked call from the park notification.
    void OnButtonPage();
    void ButtonPage(bool bShowReturn);
    CPVAfterPageNotifier& GetAfterPageNotifier() { return m_afterPageNotifier; }

    // ---- Call links and caller id.
    void UpdateCallTimeRecords(bool bAdd, int caller1, int caller2);
    void ParseLinkCallRecords();
    void SetItemDetails(int party, int connectedTo);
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
    void SetCallerNumber(int row, const CString& number);
    // What SetCallerNumber writes for the number.
    CString CallerNumberText(const CString& number) const;

    // ---- Chat and presence (CConsoleChat). The chat windows' requests go through the session
    // (CACChatClient) to the chat, which sends them under the operator's own id.
    CConsoleChat& GetChat() { return m_chat; }

    // ---- State read by the window and by tests.
    bool AreTimersStarted() const { return m_bTimersStarted; }
    int GetMyExtension() const { return m_myExtension; }
    int GetMyDialNumber() const { return m_myDialNumber; }
    int GetCurrentStatus() const { return m_nCurrentStatus; }
    const std::map<int, CallTimeRecord>& GetMyCallTimes() const { return m_myCallTimes; }
    const HoldQueueMap& GetHoldQueueMap() const { return m_holdQueueMap; }
    const HoldQueueMap& GetOwnHoldQueueMap() const { return m_newHoldQueueMap; }
    int GetMyHolder() const { return m_lMyHolder; }
    CConferenceInfo& GetConferenceInfo() { return m_conferenceInfo; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    int64_t Now() const;

private:
    // Dispatch: each message is read once into its record, logged and handed to its handler
    // (bAfterLoad: only once the initial load has finished).
    template <class Target, class Record>
    void Handle(const CQWDMessage& message, Target& target, void (Target::*handler)(const Record&),
                bool bAfterLoad = false, const Record* given = nullptr);
    template <class Record>
    void Handle(const CQWDMessage& message, void (CPardovanceAttendantClientCore::*handler)(const Record&),
                bool bAfterLoad = false, const Record* given = nullptr)
    {
        Handle(message, *this, handler, bAfterLoad, given);
    }
    void Handle(const CQWDMessage& message, void (CPardovanceAttendantClientCore::*handler)(const CQWDMessage&),
                bool bAfterLoad = false);
    void LogReceived(long id, const CString& values);

    // Dispatch cases.
    void OnExtensionStatusChanged(const ConsoleProtocol::SExtensionStatusChanged& changed);
    void ApplyExtensionStatus(int party, int status);
    void OnLineStatusChanged(const ConsoleProtocol::SLineStatusChanged& changed);
    void OnOnlineStatus(const ConsoleProtocol::SOnlineStatus& status);
    void OnCallerId(const ConsoleProtocol::SCallerId& caller);
    void OnRelationshipStatus(const ConsoleProtocol::SRelationshipStatus& relations);
    void OnCallInfoSystem(const ConsoleProtocol::SCallInfoSystem& info);
    void OnRemoveMyCall(const ConsoleProtocol::SRemoveMyCall& removed);
    void OnWaitingForParkNotification(const ConsoleProtocol::SWaitingForParkNotification& waiting);
    void OnConferencedCallsInfoResponse(const ConsoleProtocol::SConferencedCallsInfoResponse& response);
    void OnParkQueueStatusInfo(const ConsoleProtocol::SParkQueueStatusInfo& park);
    void OnHoldQueueStatusInfo(const ConsoleProtocol::SHoldQueueStatusInfo& hold);

    // Shared steps.
    // What the chat is passed of the rest of the model.
    CConsoleChat::SShared ChatShared();
    void StopTransferDialogThreadFor(int party, int status);
    void ScreenedCheck();
    // What the session is passed of the rest of the model.
    CConsoleSession::SParts SessionParts();
    void HoldFlashRestore();
    // A refusal of a call command: an OK box with the console caption.
    void ShowCommandRefusal(const CString& text);
    // The row of the current-calls list an action on "the call" takes: the selected row, or the
    // first one when none is selected; -1 when the list is empty.
    int SelectedOrFirstCallRow() const;
    // The party a dial number typed in a dialog stands for (0 when none).
    int PartyForDialText(const CString& text) const;
    // Takes a transfer result's text over when it is still registered.
    bool TakeTransferTarget(WPARAM wParam, CString& target) const;
    // The caller id of the party of an own call, as the call shows it; false when it has none.
    bool CallIdTextsForMyCall(int row, CString& name, CString& number) const;
    // Redirect of the source's ringing call to the target (sent as its decimal text).
    void SendRedirect(int source, int target);
    void SendRedirect(int source, const CString& target);
    static CString DecimalText(int value);
    void PauseFor(UINT ms);

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    Clock m_clock;
    Pause m_pause;
    static CPardovanceAttendantClientCore* s_pInstance;

    // Own extension.
    int m_myExtension = 0;
    int m_myDialNumber = 0;
    int m_nCurrentStatus = 0;
    bool m_bMySipPhone = false;

    // Modes and flags.
    bool m_bTimersStarted = false;
    bool m_bPopupCleanupRunning = false;
    std::set<UINT> m_demandTimers; // the timers of UpdateDemandTimers that run now
    bool m_bScreenedTransfer = false;
    // The transfer dialog, with the party it was opened for and that party's status then.
    std::shared_ptr<IWindowThread> m_pTransferThread;
    int m_nTransferParty = -1;
    int m_nTransferPartyStatus = -1;
    std::shared_ptr<IWindowThread> m_pTransferConfirmThread;
    CPVAfterPageNotifier m_afterPageNotifier;

    // Extension and line model.
    std::map<int, CallTimeRecord> m_myCallTimes;
    HoldQueueMap m_holdQueueMap;
    HoldQueueMap m_newHoldQueueMap;
    int m_lMyHolder = 0;
    CConferenceInfo m_conferenceInfo;
    CString m_strNumberBeingDialled;
    CString m_strLastDialledNumber;

    // The session comes first: the site model reads its settings. It makes its first link once
    // the site model and the chat exist.
    CConsoleSession m_session;
    // The site's records and rows; its directory outlives the links that fill it.
    CSiteModel m_site;
    CMyCallsRows m_listCurrentCalls;

    // Blinking queues.
    std::list<int> m_allExtRingingFlashQueue;
    std::list<int> m_localExtRingingFlashQueue;
    std::list<int> m_lineRingingFlashQueue;
    std::list<int> m_lineHoldFlashQueue;
    int m_blinkPhase = 0;
    int m_holdFlashCounter = 0;
    std::vector<int> m_holdFlashRows; // held lines shown with the flash image until the restore tick

    CConsoleChat m_chat;
};
