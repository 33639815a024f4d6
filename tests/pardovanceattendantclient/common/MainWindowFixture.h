// The Qt main window offscreen for the window's tests: logged in through a scripted login dialog
// and a recording link, with the site of a small office streamed to it, a notification area of
// its own and message boxes answered by the test.
#pragma once

#include "CTrayDialog.h"
#include "ClientSettings.h"
#include "ConsoleTestSupport.h"
#include "PardovanceAttendantClientDlg.h"
#include "QtTestSupport.h"
#include "UserDataAccessManager.h"

#include <QIcon>
#include <QMenu>

// Takes the place of the login dialog: DoModal returns IDOK without showing anything, so the
// log-in goes straight on with the fixed values of GetValues. The user name 201 matches the first
// extension that LogInAndLoad streams.
class CScriptedPrompt : public ILoginPrompt
{
public:
    void SetValues(const CLoginValues&) override {}
    CLoginValues GetValues() const override
    {
        CLoginValues values;
        values.userName = "201";
        values.password = "secret";
        values.serverIP = "127.0.0.1";
        values.serverPort = 6062;
        return values;
    }
    void SetAuthErrorMode() override {}
    void IgnoreSignInAutomaticallyForOneTurn() override {}
    void RemoveWarning() override {}
    INT_PTR DoModal() override { return IDOK; }
};

// A notification area that is always there and records the icon's coming and going.
struct TrayLog
{
    // A test sets this to false to play a desktop without a notification area.
    bool available = true;
    int adds = 0;
    int deletes = 0;
    bool shown = false;
};

// Writes to a TrayLog it does not own, so the log must outlive the icon. Here the window owns the
// icon, and the fixture's log outlives the window.
class CTestTrayIcon : public ITrayIcon
{
public:
    explicit CTestTrayIcon(TrayLog* log) : m_pLog(log) {}
    bool IsAvailable() const override { return m_pLog->available; }
    bool Add(const QIcon&, const QString&) override
    {
        ++m_pLog->adds;
        m_pLog->shown = true;
        return true;
    }
    bool Delete() override
    {
        ++m_pLog->deletes;
        m_pLog->shown = false;
        return true;
    }
    void SetToolTip(const QString&) override {}
    void PopupMenu(QMenu*, const QPoint&) override {}

private:
    TrayLog* m_pLog;
};

// The real window with its outward contacts replaced: the tray icon, the login prompt and the
// starting of programs. The first is set in the constructor, the other two are overrides, and what
// they are asked for is counted or kept for the test.
class CTestWindow : public CPardovanceAttendantClientDlg
{
public:
    CTestWindow(CConsoleTimings timings, CConsoleModel::LinkFactory factory, TrayLog* tray)
        : CPardovanceAttendantClientDlg(timings, std::move(factory))
    {
        SetTrayIcon(std::make_unique<CTestTrayIcon>(tray));
    }
    std::unique_ptr<ILoginPrompt> CreateLoginPrompt(const CString&, const CString&, int, bool) override
    {
        ++m_nPrompts;
        return std::make_unique<CScriptedPrompt>();
    }
    // Logging out starts the console again: recorded instead.
    bool StartProgram(const CString& path) override
    {
        // Answering true lets the caller go on as if the program had started, while the test reads
        // the path from m_started.
        m_started.push_back(path);
        return true;
    }
    int m_nPrompts = 0;
    std::vector<CString> m_started;
};

// A test may first change StoredSettings, then calls MakeWindow or goes straight to LogInAndLoad,
// which makes the window if there is none. FeedLiveSite comes after that, because its messages
// refer to the extensions and lines that LogInAndLoad streams.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The root is made first and released last, so the settings and the window live wholly
        // within its lifetime.
        m_root = std::make_unique<TestRoot>();
        SetMessageBoxHook(
            [this](const MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text);
                // The mask strips the icon and default button bits before the comparison: MB_YESNO
                // with MB_ICONQUESTION is 0x24, and masked it is 4, which is MB_YESNO. Such a box
                // is answered No, and other boxes OK.
                return (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
            });
        SetQuitMessageHandler([this](int) { ++m_nQuits; });
    }
    void TearDown() override
    {
        // The window goes while the hooks are still set, so a box or quit it causes on its way out
        // is recorded too. The hooks capture this fixture and must be cleared before it is
        // destroyed.
        m_window.reset();
        SetMessageBoxHook(nullptr);
        SetQuitMessageHandler(nullptr);
        m_presets.reset();
        m_root.reset();
    }
    // The client settings: before the window is made, those it will find in the settings file (they
    // are written there when it is made); after, the window's own.
    ClientSettings& StoredSettings()
    {
        // Once the window exists its model holds the settings, so a change made here acts on the
        // running window and not on the presets.
        if (m_window)
            return Model().GetClientSettings();
        if (!m_presets)
            m_presets = std::make_unique<ClientSettings>();
        return *m_presets;
    }
    // The operator's address book and call log (null before the log-in).
    std::shared_ptr<UserDataAccessManager> UserData() { return Model().GetUserDataStore().Get(); }
    // The window is made once the test has set the client settings it starts with.
    void MakeWindow()
    {
        // The presets are gone before the window is constructed, so a reference taken earlier from
        // StoredSettings is no longer valid after this call.
        m_presets.reset();
        CConsoleTimings timings;
        timings.blinkMs = 50;
        // The links made by this factory write to m_links, and the icon to m_tray. Both belong to
        // the fixture, which is why the window must be destroyed before them.
        m_window = std::make_unique<CTestWindow>(
            timings, [this](IComlinkOwner* owner) { return std::make_unique<CFakeLink>(owner, &m_links); },
            &m_tray);
    }
    CConsoleModel& Model() { return m_window->GetModel(); }
    void Feed(const CQWDMessage& message)
    {
        // The link gets a copy, so the caller's message stays as it was and can be fed again.
        CQWDMessage copy(message);
        Model().GetLink().GetComLink()->OnMessage(copy);
    }
    // A failed ASSERT leaves this function but not the test that called it. A test that cannot go
    // on without a loaded window has to check HasFatalFailure after the call.
    void LogInAndLoad()
    {
        if (!m_window)
            MakeWindow();
        ASSERT_TRUE(m_window->Create());
        // The server's answer may be fed only once the console has sent something over the link,
        // as a real server would answer a request.
        ASSERT_TRUE(PumpUntil([this] { return !m_links.sent.empty(); }));
        Feed(Msg(UserAuthenticated));
        ConsoleProtocol::SInitialExtensionLoad locals;
        locals.entries = {{11001, "201", "Reception", ExtensionOnHook, "201"},
                          {11002, "201", "Sales", ExtensionOnHook, "202"},
                          {11003, "201", "Support", ExtensionOnHook, "203"},
                          {11004, "201", "Warehouse", ExtensionDND, "204"},
                          {11005, "201", "Front Desk", ExtensionOnHook, "205"},
                          {11006, "201", "Lab", ExtensionNotRegistered, "206"}};
        Feed(MessageOf(locals));
        ConsoleProtocol::SInitialLineLoad lines;
        lines.entries = {{11, "5550100", LineOnHook, 0, 0},
                         {12, "", LineOnHook, 0, 0},
                         {51, "", LineOnHook, 0, 1},
                         {901, "", LineOnHook, 0, 2}};
        Feed(MessageOf(lines));
        ConsoleProtocol::SInitialRemoteExtensionLoad remotes;
        remotes.entries = {{301, "Branch", "21001"}};
        Feed(MessageOf(remotes));
        ConsoleProtocol::SInitialRingGroupLoad ringGroups;
        ringGroups.entries = {{401, "All Sales", "30000"}};
        Feed(MessageOf(ringGroups));
        // This closes the initial load, so it has to follow all the lists above.
        Feed(Msg(InitialLoadFinished));
        PumpEvents(20);
    }
    // Calls in every state: line 11 talks to the operator, 203 rings, a call waits on hold on
    // line 12 and another is parked in slot 501.
    void FeedLiveSite()
    {
        Feed(MessageOf(ConsoleProtocol::SCallerId{
            .name = "ACME Corp", .number = "6135551234", .lineNumber = 11, .incoming = 1}));
        Feed(MessageOf(
            ConsoleProtocol::SLineStatusChanged{.lineNumber = 11, .status = LineConnected, .inbound = 1}));
        Feed(MessageOf(
            ConsoleProtocol::SLineStatusChanged{.lineNumber = 12, .status = LineHolding, .inbound = 1}));
        Feed(MessageOf(ConsoleProtocol::SExtensionStatusChanged{
            .entries = {{11001, ExtensionConnected}, {11003, ExtensionRinging}, {11005, ExtensionHolding}}}));
        Feed(MessageOf(ConsoleProtocol::SOnlineStatus{.url = "11002", .online = 1}));
        Feed(MessageOf(ConsoleProtocol::SCallInfoSystem{.status = RelationshipConnected,
                                                        .party = 11001,
                                                        .otherParty = 11,
                                                        .callType = CallTypeInbound,
                                                        .duration = 95,
                                                        .callerName = "ACME Corp",
                                                        .callerNumber = "6135551234",
                                                        .partyAgain = 11001}));
        Feed(MessageOf(ConsoleProtocol::SCallInfoSystem{.status = RelationshipHolding,
                                                        .party = 11001,
                                                        .otherParty = 12,
                                                        .callType = CallTypeInbound,
                                                        .duration = 20,
                                                        .callerName = "Globex",
                                                        .callerNumber = "5550199",
                                                        .partyAgain = 11001}));
        // Party 51 is one of the lines loaded by LogInAndLoad, and 501 is the slot it is parked
        // in.
        Feed(MessageOf(ConsoleProtocol::SParkQueueStatusInfo{.party = 51, .slot = 501}));
        Feed(MessageOf(ConsoleProtocol::SHoldQueueStatusInfo{.queues = "11001;12H*"}));
        PumpEvents(60);
    }

    // Members are destroyed in reverse order, so even without TearDown the window would go before
    // the logs it writes to, and the root last.
    std::unique_ptr<TestRoot> m_root;
    std::unique_ptr<ClientSettings> m_presets;
    LinkLog m_links;
    TrayLog m_tray;
    std::unique_ptr<CTestWindow> m_window;
    std::vector<CString> m_boxes;
    int m_nQuits = 0;
};
