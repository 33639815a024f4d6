// Test doubles of the main window's logic: a view that records what the logic asks of the window
// (timers, boxes, windows, the login dialog) and answers from a script, and a link that records
// what is sent and opens as told. ConsoleFixture puts them together with a temporary runtime
// root and a clock the test sets.
#pragma once

#include "CMessageBoxDialog.h"
#include "CallWindowsHost.h"
#include "Comlink.h"
#include "MainWindowView.h"
#include "ConsoleModel.h"
#include "RecordSupport.h"
#include "ServerOptionsPagesHost.h"
#include "StatusVocabularies.h"
#include "TestRoot.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CFakeWindowThread : public IWindowThread
{
public:
    CFakeWindowThread(std::string kind, CString text, bool postCloseOnOK)
        : m_kind(std::move(kind)), m_text(std::move(text)), m_bPostCloseOnOK(postCloseOnOK)
    {
    }
    bool Stop(DWORD) override
    {
        m_bEnded = true;
        ++m_nStops;
        return true;
    }
    bool HasEnded() const override { return m_bEnded; }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM) override
    {
        m_posted.push_back({message, wParam});
        return TRUE;
    }
    void SetPostCloseOnOK(bool post) override { m_bPostCloseOnOK = post; }

    std::string m_kind;
    CString m_text;
    bool m_bPostCloseOnOK;
    bool m_bEnded = false;
    int m_nStops = 0;
    int m_nTimeout = 0;
    bool m_bInitiator = false;
    std::vector<std::pair<UINT, WPARAM>> m_posted;
    // A call window's hand-back to my calls: what its buttons call.
    std::shared_ptr<ICallWindowsHost> m_calls;
    // What the window hands back: the reconnecting warning's host, the close or cancel call of a
    // message or update window, the hosts of the administration's windows.
    std::shared_ptr<IReconnectingWarningHost> m_pReconnectingHost;
    std::function<void()> m_handBack;
    std::shared_ptr<IDisconnectWarningHost> m_pWarningHost;
    std::shared_ptr<IReconnectingToPBXHost> m_pReconnectingToPBXHost;
};

// One showing of the login dialog, as the script plays it.
struct LoginAnswer
{
    INT_PTR result = IDOK;
    CLoginValues values;
};

struct LoginPromptRecord
{
    CString extension;
    CString serverIP;
    int serverPort = 0;
    bool focusPassword = false;
    bool errorMode = false;
    int ignoreOnce = 0;
    int removeWarning = 0;
    int shown = 0;
    CLoginValues filled; // what the logic put in before the first showing
};

class CFakeView : public IMainWindowView, public ICallsView
{
public:
    void SetTimer(UINT id, UINT periodMs) override
    {
        m_timers[id] = periodMs;
        m_timerStarts.push_back({id, periodMs});
    }
    void KillTimer(UINT id) override { m_timers.erase(id); }
    bool IsTimerRunning(UINT id) const { return m_timers.count(id) != 0; }
    UINT TimerPeriod(UINT id) const
    {
        auto it = m_timers.find(id);
        return it == m_timers.end() ? 0 : it->second;
    }

    int MessageBox(const CString& text, const CString& caption, UINT type) override
    {
        m_boxes.push_back({text, caption, type});
        if (m_onBox)
            m_onBox();
        if (!m_boxAnswers.empty())
        {
            int answer = m_boxAnswers.front();
            m_boxAnswers.pop_front();
            return answer;
        }
        return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    }
    std::unique_ptr<ILoginPrompt> CreateLoginPrompt(const CString& extension, const CString& serverIP,
                                                    int port, bool focusPassword) override;
    void PostQuit() override { ++m_nQuits; }
    void EndMainDialog(int result) override { m_endResults.push_back(result); }

    std::shared_ptr<IWindowThread> Start(const std::string& kind, const CString& text = CString(),
                                         bool postClose = false)
    {
        auto thread = std::make_shared<CFakeWindowThread>(kind, text, postClose);
        m_threads.push_back(thread);
        return thread;
    }
    std::shared_ptr<IWindowThread> StartReconnectingWarning(std::shared_ptr<IReconnectingWarningHost> host) override
    {
        auto thread = std::make_shared<CFakeWindowThread>("reconnecting", CString(), false);
        thread->m_pReconnectingHost = std::move(host);
        m_threads.push_back(thread);
        return thread;
    }
    std::shared_ptr<IWindowThread> StartReconnectingToPBXWindow(std::shared_ptr<IReconnectingToPBXHost> host) override
    {
        auto thread = std::make_shared<CFakeWindowThread>("reconnecting-to-pbx", CString(), false);
        thread->m_pReconnectingToPBXHost = std::move(host);
        m_threads.push_back(thread);
        return thread;
    }
    std::shared_ptr<IWindowThread> StartMessageWindow(const CString& text, bool postCloseOnOK,
                                                      std::function<void()> onClose) override
    {
        auto thread = std::make_shared<CFakeWindowThread>("message", text, postCloseOnOK);
        thread->m_handBack = std::move(onClose);
        m_threads.push_back(thread);
        return thread;
    }
    std::shared_ptr<IWindowThread> StartConfigurationChangeWarning() override
    {
        return Start("config-change");
    }
    std::shared_ptr<IWindowThread> StartDisconnectWarning(int timeout, bool initiator,
                                                          std::shared_ptr<IDisconnectWarningHost> host) override
    {
        auto thread = std::make_shared<CFakeWindowThread>("disconnect-warning", CString(), false);
        thread->m_nTimeout = timeout;
        thread->m_bInitiator = initiator;
        thread->m_pWarningHost = std::move(host);
        m_threads.push_back(thread);
        return thread;
    }
    std::shared_ptr<IWindowThread> StartClientUpdateWindow(int, int packets, std::function<void()> onCancel) override
    {
        auto thread = std::make_shared<CFakeWindowThread>("client-update", CString(), false);
        thread->m_nTimeout = packets;
        thread->m_handBack = std::move(onCancel);
        m_threads.push_back(thread);
        return thread;
    }
    void ShowSplash() override { ++m_nSplashShown; }
    void HideSplash() override { ++m_nSplashHidden; }
    void SetWindowTitle(const CString& title) override { m_title = title; }
    void SetTrayTip(const CString& text) override { m_trayTip = text; }
    void ShowNotice(const CString& text) override { m_notices.push_back(text); }
    void HideTrayIcon() override { ++m_nTrayHides; }
    void EnableAdminUI(bool enable) override { m_adminUI.push_back(enable); }
    void TaskBarPopUp(const CString& name, const CString& number) override
    {
        m_popups.push_back({name, number});
        m_bPopupExists = true;
    }
    void DeleteTaskbarPopup() override { m_bPopupExists = false; }
    bool HasTaskbarPopup() const override { return m_bPopupExists; }
    // The pop-up is released once it has hidden itself (m_bPopupHidden).
    void CleanUpTaskbarPopup() override
    {
        ++m_nPopupCleanUps;
        if (m_bPopupHidden)
            m_bPopupExists = false;
    }
    bool IsInChatWith(int partner) override { return m_chatWindows.count(partner) != 0; }
    void RaiseChatWindow(int partner) override { m_raisedChats.push_back(partner); }
    bool StartConversationWindow(const CChatWindowRequest& request) override
    {
        m_chatRequests.push_back(request);
        if (m_bChatWindowsFail)
            return false;
        m_chatWindows.insert(request.nPartnerId);
        return true;
    }
    void ChatMessage(int partner, int sender, const CString& text) override
    {
        m_chat.push_back({partner, sender, text});
    }
    INT_PTR RunServerOptionsSheet() override
    {
        ++m_nSheets;
        return m_sheetResult;
    }
    INT_PTR RunVoicemailTransfer(bool& ownMailbox, int& mailbox) override
    {
        ++m_nVoicemailDialogs;
        ownMailbox = m_bVoicemailOwn;
        mailbox = m_nVoicemailBox;
        return m_voicemailResult;
    }
    void RunUnparkDialog(int selectedSlot) override
    {
        ++m_nUnparkDialogs;
        m_nUnparkSelectedSlot = selectedSlot;
    }
    void ShowCallActions(const CallActionsState& state) override { m_callActions.push_back(state); }
    INT_PTR RunParkNotification(int slot) override
    {
        m_parkSlots.push_back(slot);
        return m_parkNotificationResult;
    }
    INT_PTR RunPageDialog(int& pageKind, CString& dialString) override
    {
        ++m_nPageDialogs;
        pageKind = m_nPageKind;
        dialString = m_strPageDialString;
        return m_pageResult;
    }
    std::shared_ptr<IWindowThread>
    StartTransferDialog(std::shared_ptr<ICallWindowsHost> calls, int party, int partyStatus,
                        const std::vector<CSiteDirectory::ResourceEntry>& huntGroups,
                        bool screenedAllowed) override
    {
        m_transferDialogs.push_back({party, partyStatus, huntGroups.size(), screenedAllowed});
        return StartCallWindow("transfer", std::move(calls), false);
    }
    std::shared_ptr<IWindowThread> StartTransferConfirm(std::shared_ptr<ICallWindowsHost> calls,
                                                        bool transferEnabled) override
    {
        return StartCallWindow("transfer-confirm", std::move(calls), transferEnabled);
    }
    std::shared_ptr<IWindowThread> StartAfterPageDialog(std::shared_ptr<ICallWindowsHost> calls,
                                                        bool showReturn) override
    {
        return StartCallWindow("after-page", std::move(calls), showReturn);
    }
    // A call window: its hand-back kept, its flag (Transfer enabled, Return shown) as initiator.
    std::shared_ptr<CFakeWindowThread> StartCallWindow(const std::string& kind,
                                                       std::shared_ptr<ICallWindowsHost> calls, bool flag)
    {
        auto thread = std::make_shared<CFakeWindowThread>(kind, CString(), false);
        thread->m_bInitiator = flag;
        thread->m_calls = std::move(calls);
        m_threads.push_back(thread);
        return thread;
    }
    INT_PTR RunPortSelector(int& port) override
    {
        ++m_nPortSelectors;
        if (m_portAnswers.empty())
            return IDCANCEL;
        port = m_portAnswers.front();
        m_portAnswers.pop_front();
        return IDOK;
    }
    void WaitKeepingWindowAlive(UINT ms) override
    {
        m_nWaitedMs += ms;
        if (m_onWait)
            m_onWait();
    }
    bool StartProgram(const CString& path) override
    {
        m_programs.push_back(path);
        return true;
    }

    // Threads of one kind, in start order.
    std::vector<std::shared_ptr<CFakeWindowThread>> Threads(const std::string& kind) const
    {
        std::vector<std::shared_ptr<CFakeWindowThread>> found;
        for (const auto& thread : m_threads)
            if (thread->m_kind == kind)
                found.push_back(thread);
        return found;
    }
    int RunningThreads(const std::string& kind) const
    {
        int n = 0;
        for (const auto& thread : Threads(kind))
            n += thread->HasEnded() ? 0 : 1;
        return n;
    }

    std::map<UINT, UINT> m_timers;
    std::vector<std::pair<UINT, UINT>> m_timerStarts;
    std::vector<MessageBoxRequest> m_boxes;
    std::vector<CString> m_notices;
    std::deque<int> m_boxAnswers;
    std::function<void()> m_onBox; // runs while a box is up, as the window's loop would
    std::deque<LoginAnswer> m_loginScript;
    std::vector<std::shared_ptr<LoginPromptRecord>> m_prompts;
    int m_nQuits = 0;
    std::vector<int> m_endResults;
    std::vector<std::shared_ptr<CFakeWindowThread>> m_threads;
    int m_nSplashShown = 0;
    int m_nSplashHidden = 0;
    CString m_title;
    CString m_trayTip;
    int m_nTrayHides = 0;
    std::vector<bool> m_adminUI;
    std::vector<std::pair<CString, CString>> m_popups;
    bool m_bPopupExists = false;
    bool m_bPopupHidden = false;
    int m_nPopupCleanUps = 0;
    struct Chat
    {
        int partner;
        int sender;
        CString text;
    };
    std::vector<Chat> m_chat;
    std::set<int> m_chatWindows;
    std::vector<CChatWindowRequest> m_chatRequests;
    std::vector<int> m_raisedChats;
    bool m_bChatWindowsFail = false;
    std::vector<int> m_parkSlots;
    int m_nSheets = 0;
    INT_PTR m_sheetResult = IDCANCEL;
    std::vector<CString> m_programs;
    INT_PTR m_voicemailResult = IDCANCEL;
    bool m_bVoicemailOwn = false;
    int m_nVoicemailBox = 0;
    int m_nVoicemailDialogs = 0;
    int m_nUnparkDialogs = 0;
    int m_nUnparkSelectedSlot = -1;
    std::vector<CallActionsState> m_callActions;
    INT_PTR m_parkNotificationResult = IDCANCEL;
    int m_nPageDialogs = 0;
    INT_PTR m_pageResult = IDCANCEL;
    int m_nPageKind = 0;
    CString m_strPageDialString;
    struct TransferDialog
    {
        int party;
        int partyStatus;
        size_t huntGroups;
        bool screenedAllowed;
    };
    std::vector<TransferDialog> m_transferDialogs;
    std::deque<int> m_portAnswers;
    int m_nPortSelectors = 0;
    UINT m_nWaitedMs = 0;
    std::function<void()> m_onWait;
};

// What every link of a test did, kept by the fixture (links come and go with reconnections).
struct LinkLog
{
    std::deque<bool> openResults; // scripted results of Open, true when empty
    bool sendOk = true;
    int sendFailures = 0; // the next sends that fail (closing the link when asked to)
    std::vector<std::pair<CString, long>> opens;
    std::vector<CQWDMessage> sent;
    std::vector<bool> closes; // the quiet flag of each close
    int created = 0;
    int destroyed = 0;
};

class CFakeLink : public CComlink
{
public:
    CFakeLink(IComlinkOwner* owner, LinkLog* log) : CComlink(owner), m_pLog(log) { ++m_pLog->created; }
    ~CFakeLink() override { ++m_pLog->destroyed; }
    bool Open(const CString& address, long port, bool) override
    {
        m_pLog->opens.push_back({address, port});
        bool result = true;
        if (!m_pLog->openResults.empty())
        {
            result = m_pLog->openResults.front();
            m_pLog->openResults.pop_front();
        }
        m_bOpen = result;
        return result;
    }
    bool IsOpen() const override { return m_bOpen; }
    bool Send(CQWDMessage& message, bool closeOnError) override
    {
        if (!m_bOpen)
            return false;
        if (m_pLog->sendFailures > 0)
        {
            --m_pLog->sendFailures;
            if (closeOnError)
                m_bOpen = false;
            return false;
        }
        m_pLog->sent.push_back(message);
        if (!m_pLog->sendOk && closeOnError)
            m_bOpen = false;
        return m_pLog->sendOk;
    }
    void Close(bool quiet) override
    {
        m_pLog->closes.push_back(quiet);
        m_bOpen = false;
    }
    void Release() override {}
    // The ping runs on the test's clock: PingPeriod does what one period of the ping's thread does.
    void StartPing(DWORD periodMs, std::function<bool()> onLost) override
    {
        m_pingPeriodMs = periodMs;
        m_onPingLost = std::move(onLost);
    }
    void StopPing() override
    {
        m_pingPeriodMs = 0;
        m_onPingLost = nullptr;
        m_bPingFailed = false;
    }
    bool IsPinging() const { return m_pingPeriodMs != 0; }
    void PingPeriod()
    {
        if (!IsPinging())
            return;
        CQWDMessage ping(IsServerAlive);
        if (!m_bPingFailed && m_bOpen && Send(ping, false))
            return;
        m_bPingFailed = true;
        if (m_onPingLost())
            StopPing();
    }

    bool m_bOpen = false;
    LinkLog* m_pLog;
    DWORD m_pingPeriodMs = 0; // 0: no ping running
    std::function<bool()> m_onPingLost;
    bool m_bPingFailed = false;
};

// A message from its id and elements: ints, texts (const char* or CString) and byte blocks.
struct Bytes
{
    std::string data;
};
inline void AddElement(CQWDMessage& m, int v)
{
    m.Add(v);
}
inline void AddElement(CQWDMessage& m, long v)
{
    m.Add(v);
}
inline void AddElement(CQWDMessage& m, const char* v)
{
    m.Add(CString(v));
}
inline void AddElement(CQWDMessage& m, const CString& v)
{
    m.Add(v);
}
inline void AddElement(CQWDMessage& m, const std::string& v)
{
    m.Add(CString(v));
}
inline void AddElement(CQWDMessage& m, const Bytes& v)
{
    m.Add(v.data.data(), static_cast<unsigned int>(v.data.size()));
}
template <class... T> CQWDMessage Msg(long id, const T&... elements)
{
    CQWDMessage m(id);
    (AddElement(m, elements), ...);
    return m;
}

// A site as the Communications Manager loads it: local extensions 201-204 (URL 11001-11004; the
// user is 201), a remote extension, a ring group and four lines (two CO, one VoIP, one PRI).
struct SiteEntry
{
    int url;
    const char* dial;
    const char* name;
    int status;
};

class ConsoleFixture : public ::testing::Test
{
protected:
    ConsoleFixture();
    ~ConsoleFixture() override;

    // The model goes (it saves the client settings) and a new one starts, reading them again as the
    // next start of the console would; whileStopped runs in between.
    void RestartModel(const std::function<void()>& whileStopped = nullptr);
    // The model, logged in as the given extension's dial number (the login dialog says OK once).
    void LogIn(const char* extension = "201");
    // Streams the standard site and InitialLoadFinished through the link.
    void LoadSite(const std::vector<SiteEntry>& extensions = DefaultExtensions());
    static std::vector<SiteEntry> DefaultExtensions();
    // Feeds a message to the link as the transport would.
    void Feed(const CQWDMessage& message);
    // The messages sent by the current link, with this id.
    std::vector<CQWDMessage> Sent(long id) const;
    std::vector<CQWDMessage> SentAll() const;
    void ClearSent();
    // The model's current link (null when it has none).
    CFakeLink* Link() const { return static_cast<CFakeLink*>(m_model->GetLink().GetComLink()); }
    // Runs the messages posted to the model (and others of this thread).
    void Pump();
    // Fires a timer as the window would.
    void Tick(UINT id) { m_model->OnTimer(id); }
    // One period of the current link's liveness ping, and what the model does with its outcome.
    void Ping()
    {
        if (Link())
            Link()->PingPeriod();
        Pump();
    }
    bool Pinging() const { return Link() && Link()->IsPinging(); }
    // The model's client settings, and the operator's address book and call log (null before the
    // log-in has loaded the site).
    ClientSettings& StoredSettings() { return m_model->GetClientSettings(); }
    std::shared_ptr<UserDataAccessManager> UserData() { return m_model->GetUserDataStore().Get(); }

    void MakeModel();

    std::unique_ptr<TestRoot> m_root;
    CFakeView m_view;
    CConsoleTimings m_timings;
    std::unique_ptr<CConsoleModel> m_model;
    LinkLog m_links;
    int64_t m_now = 1'700'000'000;
};

// Sets a party's status in the site table alone, as a status report would leave it, without the rows
// and calls that follow a report.
void SetTableStatus(CSiteModel& site, int url, int status);

// The Communications Manager's report of the party's side of a call with the other, for the
// party's console.
CQWDMessage CallSideOf(int status, int party, int other, int callType, const CString& callId);

// Row text helpers.
CString CallsCell(CConsoleModel& model, int row, int column);
int CallsRowOf(CConsoleModel& model, int party);
