// The PBX link's state as its observer sees it while several threads change it, and while a thread
// that holds the observer's own lock changes it too; and the service's tray events, which mirror it,
// under the same, and when a console's command meets a link that the PBX reset.
#include "LinkState.h"
#include "LoopbackSockets.h"
#include "ServiceAppFixture.h"
#include "ServiceTestSupport.h"
#include "TestRoot.h"

#include "CBoxConnector.h"
#include "DialText.h"
#include "NetEventLoop.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int kWriters = 4;
constexpr int kChangesPerWriter = 2000;

// Writer k sets k * kStride + 1, + 2, ... in its order: values outside the states are stored as
// they are, which lets the observer tell whose change it is told of and in which order.
constexpr int kStride = 100000;

// Ends the program when the threads did not finish: a thread that waits for a lock another one
// never gives back cannot be joined.
void JoinOrEnd(std::vector<std::thread>& threads, std::atomic<int>& finished)
{
    if (!WaitFor([&] { return finished.load() == static_cast<int>(threads.size()); }, 60000))
    {
        ADD_FAILURE() << "the threads that change the state wait for each other for good";
        std::_Exit(1);
    }
    for (std::thread& thread : threads)
        thread.join();
}
} // namespace

TEST(LinkState, TheObserverFollowsConcurrentChangesInOrderToTheLastWithoutLocksInTheOtherOrder)
{
    CLinkState state;
    // The observer's own lock, which a thread below holds while it changes the state (recursive,
    // as the service's are: that thread may be the one that tells the observer).
    std::recursive_mutex observerLock;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::map<int, int> lastSeenOf; // writer -> last value told (under observerLock)
    int outOfOrder = 0;
    int lastTold = STATE_UNKNOWN;
    state.SetObserver(
        [&](ServerConnectionState told)
        {
            if (inside.exchange(true))
                ++overlaps;
            {
                std::lock_guard<std::recursive_mutex> lock(observerLock);
                const int value = static_cast<int>(told);
                if (value > 0)
                {
                    int& last = lastSeenOf[value / kStride];
                    if (value <= last)
                        ++outOfOrder;
                    last = value;
                }
                lastTold = value;
            }
            inside = false;
        });

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int writer = 1; writer <= kWriters; ++writer)
        threads.emplace_back(
            [&, writer]
            {
                for (int i = 1; i <= kChangesPerWriter; ++i)
                {
                    const auto value = static_cast<ServerConnectionState>(writer * kStride + i);
                    if (writer == 1)
                    {
                        // The other direction: the observer's lock first, then the state's.
                        std::lock_guard<std::recursive_mutex> lock(observerLock);
                        state.SetState(value);
                    }
                    else
                        state.SetState(value);
                }
                ++finished;
            });
    JoinOrEnd(threads, finished);

    EXPECT_EQ(overlaps.load(), 0) << "the observer was told by two threads at once";
    std::lock_guard<std::recursive_mutex> lock(observerLock);
    EXPECT_EQ(outOfOrder, 0) << "a change was told after a later one of the same thread";
    EXPECT_EQ(lastTold, static_cast<int>(state.GetState())) << "the observer did not end on the last state";
}

TEST(LinkState, AnObserverReplacedIsNeverCalledAfterTheReplacementReturned)
{
    CLinkState state;
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    state.SetObserver(
        [&](ServerConnectionState)
        {
            inside = true;
            WaitFor([&] { return release.load(); });
            inside = false;
        });
    std::thread changer([&] { state.SetState(STATE_CONNECTING); });
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));

    std::atomic<bool> replacing{false};
    std::atomic<bool> insideAfterReplacement{true};
    std::thread replacer(
        [&]
        {
            replacing = true;
            state.SetObserver(nullptr);
            insideAfterReplacement = inside.load();
        });
    ASSERT_TRUE(WaitFor([&] { return replacing.load(); }));
    release = true;
    replacer.join();
    changer.join();
    EXPECT_FALSE(insideAfterReplacement.load()) << "the replaced observer still ran";

    // Nobody is told any more; the state is still kept.
    state.SetState(STATE_CONNECTED);
    EXPECT_EQ(state.GetState(), STATE_CONNECTED);
}

TEST(LinkState, NamesEveryStateAndNothingElse)
{
    EXPECT_EQ(CLinkState::StateName(STATE_CONNECTED), "STATE_CONNECTED");
    EXPECT_EQ(CLinkState::StateName(STATE_DISCONNECTED), "STATE_DISCONNECTED");
    EXPECT_EQ(CLinkState::StateName(STATE_CONNECTING), "STATE_CONNECTING");
    EXPECT_EQ(CLinkState::StateName(STATE_DISCONNECTING), "STATE_DISCONNECTING");
    EXPECT_EQ(CLinkState::StateName(STATE_ACTING_AS_PROXY), "STATE_ACTING_AS_PROXY");
    EXPECT_EQ(CLinkState::StateName(STATE_UNKNOWN), "STATE_UNKNOWN");
    EXPECT_EQ(CLinkState::StateName(static_cast<ServerConnectionState>(7)), "");
    EXPECT_EQ(CLinkState::StateName(static_cast<ServerConnectionState>(-2)), "");
}

namespace
{
// The service with its tray lock in reach, to take it before the link's state as nothing in the
// service does today.
class TrayLockingApp : public RecordingApp
{
public:
    using RecordingApp::RecordingApp;
    template <class F> void UnderTrayLock(F call)
    {
        CSingleLock lock(&m_trayLock, true);
        call();
    }
};
} // namespace

TEST(LinkStateMirror, TheTrayEventsEndOnTheLinksLastStateWhateverThreadsChangeAndReadIt)
{
    TestRoot root;
    TrayLockingApp app{std::make_shared<CallLog>()};
    const std::string folder = root / "run/halvendrix";
    app.CreateTrayEvents();

    const std::map<ServerConnectionState, std::string> mirrored = {
        {STATE_CONNECTING, "110"},      {STATE_CONNECTED, "100"},    {STATE_DISCONNECTING, "010"},
        {STATE_ACTING_AS_PROXY, "101"}, {STATE_DISCONNECTED, "000"},
    };
    const ServerConnectionState states[] = {STATE_CONNECTING, STATE_CONNECTED, STATE_DISCONNECTING,
                                            STATE_ACTING_AS_PROXY, STATE_DISCONNECTED};
    constexpr int kChanges = 150;

    std::atomic<int> finished{0};
    std::atomic<int> changersLeft{4};
    std::vector<std::thread> threads;
    // The connection sequence's way: the service's transitions.
    for (int k = 0; k < 2; ++k)
        threads.emplace_back(
            [&, k]
            {
                for (int i = 0; i < kChanges; ++i)
                    app.GetConnection().GetLinkState().SetState(states[(i + k) % 5]);
                --changersLeft;
                ++finished;
            });
    // The other direction: the tray lock first, then the link's state.
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < kChanges; ++i)
                app.UnderTrayLock(
                    [&]
                    {
                        app.GetConnection().GetLinkState().SetState(states[(i + 2) % 5]);
                        if (CTrayEvent* connected = app.GetTrayEvent(TRAY_SERVER_CONNECTED))
                            connected->IsSet();
                    });
            --changersLeft;
            ++finished;
        });
    // The link object's way: a connection that closes.
    threads.emplace_back(
        [&]
        {
            CBoxLinkServices services;
            services.pEvents = &app.GetConnection();
            services.pLinkState = &app.GetConnection().GetLinkState();
            for (int i = 0; i < 20; ++i)
            {
                CBoxConnector connector(services);
                connector.CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
            }
            --changersLeft;
            ++finished;
        });
    // The tray's side: its requests checked and the events read while the state changes.
    threads.emplace_back(
        [&]
        {
            while (changersLeft.load() > 0)
            {
                app.CheckForSysTrayRequests();
                if (CTrayEvent* transition = app.GetTrayEvent(TRAY_SERVER_IN_TRANSITION))
                    transition->IsSet();
            }
            ++finished;
        });
    JoinOrEnd(threads, finished);

    const ServerConnectionState last = app.GetConnection().GetServerState();
    ASSERT_EQ(mirrored.count(last), 1u) << static_cast<int>(last);
    const std::string events = TrayEventStatesSeenOutside(folder);
    ASSERT_EQ(events.size(), static_cast<size_t>(TRAY_EVENT_COUNT)) << events;
    EXPECT_EQ((std::string{events[TRAY_SERVER_CONNECTED], events[TRAY_SERVER_IN_TRANSITION],
                           events[TRAY_SERVER_ACTING_AS_PROXY]}),
              mirrored.at(last))
        << "the tray events do not show the link's last state " << CLinkState::StateName(last);
}

// The tray monitor reads the events as the service publishes them, one change at a time: a link
// that is being made or ended never reads as made on the way.
TEST(LinkStateMirror, ALinkOnlyBeingMadeOrEndedNeverReadsAsMade)
{
    TestRoot root;
    TrayLockingApp app{std::make_shared<CallLog>()};
    const std::string folder = root / "run/halvendrix";
    app.CreateTrayEvents();
    app.GetConnection().GetLinkState().SetState(STATE_DISCONNECTED);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> seenAsMade{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                const std::string events = TrayEventStatesSeenOutside(folder);
                if (events.size() == static_cast<size_t>(TRAY_EVENT_COUNT) && events[TRAY_SERVER_CONNECTED] == '1' &&
                    events[TRAY_SERVER_IN_TRANSITION] == '0')
                    ++seenAsMade;
                ++reads;
            }
        });
    // Attempts that never succeed, in both directions, until the reader has looked many times.
    for (int i = 0; i < 400 && (i < 50 || reads.load() < 500); ++i)
    {
        app.GetConnection().GetLinkState().SetState(STATE_CONNECTING);
        app.GetConnection().GetLinkState().SetState(i % 2 ? STATE_DISCONNECTED : STATE_DISCONNECTING);
        app.GetConnection().GetLinkState().SetState(STATE_DISCONNECTED);
    }
    done = true;
    reader.join();
    EXPECT_EQ(seenAsMade.load(), 0) << "of " << reads.load() << " reads";
}

namespace
{
// The PBX's end of one loopback connection, which it can end with a reset: the link's next write
// fails at once.
class ResettingPeer
{
public:
    ResettingPeer() { m_listener = ListenOnLoopback(m_nPort); }
    ~ResettingPeer()
    {
        for (int fd : {m_peer, m_listener})
            if (fd >= 0)
                close(fd);
    }
    int Port() const { return m_nPort; }
    // The connection the link made (it is waiting already).
    bool Accept()
    {
        m_peer = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer >= 0;
    }
    void Reset()
    {
        CloseWithReset(m_peer);
        m_peer = -1;
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    int m_nPort = 0;
};
} // namespace

// A console's command arrives on the loop that serves the link, whose write then fails because the
// PBX reset the connection: the link closes, and the tray mirror waits for the tray lock that
// another thread holds while it changes the state and asks the link. The link's lock must be free
// by then, or the two threads wait for each other for good.
TEST(LinkStateMirror, ACommandWhoseWriteFailsClosesTheLinkWithTheLinksLockFree)
{
    TestRoot root;
    CNetEventLoop loop;
    ASSERT_TRUE(loop.Start());
    ResettingPeer pbx;
    ASSERT_NE(pbx.Port(), 0);
    // Goes before the loop: its link object leaves the loop first.
    TrayLockingApp app{std::make_shared<CallLog>()};
    const std::string folder = root / "run/halvendrix";
    app.CreateTrayEvents();

    CBoxLinkServices services;
    services.pEvents = &app.GetConnection();
    services.pLinkState = &app.GetConnection().GetLinkState();
    services.pLoop = &loop;
    CBoxLinkTimings timings;
    timings.dwPingPeriodMs = 600000;
    timings.dwNotificationRefreshPeriodMs = 600000;
    CBoxConnector* connector =
        app.GetConnection().GetLink().Install(std::make_unique<CBoxConnector>(services, timings));
    ASSERT_TRUE(connector->OpenConnection("127.0.0.1", pbx.Port()));
    ASSERT_TRUE(pbx.Accept());
    app.GetConnection().GetLinkState().SetState(STATE_CONNECTED);

    // The loop is held while the PBX resets the connection, so that the command is what meets the
    // reset.
    std::atomic<bool> loopHeld{false};
    std::atomic<bool> go{false};
    std::atomic<int> taken{-1};
    ASSERT_TRUE(loop.Post(
        [&]
        {
            loopHeld = true;
            WaitFor([&] { return go.load(); });
            taken = app.GetConnection().GetLink().Dial(7, 11001, *CDialText::From("202"), false) ? 1 : 0;
        }));
    ASSERT_TRUE(WaitFor([&] { return loopHeld.load(); }));
    pbx.Reset();

    // The other direction: the tray lock first, then the link's state and the link's lock.
    std::atomic<bool> trayHeld{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> linkAnswered{false};
    std::atomic<bool> answeredUnderTrayLock{false};
    std::atomic<int> finished{0};
    std::thread asker;
    std::vector<std::thread> threads;
    threads.emplace_back(
        [&]
        {
            app.UnderTrayLock(
                [&]
                {
                    trayHeld = true;
                    closed =
                        WaitFor([&] { return app.GetConnection().GetServerState() == STATE_DISCONNECTED; });
                    app.GetConnection().GetLinkState().SetState(STATE_CONNECTING);
                    asker = std::thread(
                        [&]
                        {
                            app.GetConnection().GetLink().IsConnected();
                            linkAnswered = true;
                        });
                    answeredUnderTrayLock = WaitFor([&] { return linkAnswered.load(); });
                });
            // Let go of the tray lock first: a link's lock held by the mirror is released then.
            asker.join();
            ++finished;
        });
    ASSERT_TRUE(WaitFor([&] { return trayHeld.load(); }));
    go = true;
    JoinOrEnd(threads, finished);

    // The loop runs the write the command asked for before it reads the socket again, so it is the
    // write that meets the reset and closes the link.
    EXPECT_TRUE(closed.load()) << "the failed write did not close the link";
    EXPECT_TRUE(answeredUnderTrayLock.load())
        << "the link's lock was held while the tray mirror waited for the tray lock";
    ASSERT_TRUE(WaitFor([&] { return taken.load() != -1; }));
    EXPECT_EQ(taken.load(), 1) << "the command was not taken while the link was up";
    EXPECT_FALSE(app.GetConnection().GetLink().IsConnected());
    // Once the loop has done the close, the mirror shows the link's last state (the close ends on
    // STATE_DISCONNECTED; the change made under the tray lock may come before or after it).
    loop.RunAndWait([] {});
    const ServerConnectionState last = app.GetConnection().GetServerState();
    EXPECT_TRUE(last == STATE_DISCONNECTED || last == STATE_CONNECTING) << static_cast<int>(last);
    const std::string events = TrayEventStatesSeenOutside(folder);
    ASSERT_EQ(events.size(), static_cast<size_t>(TRAY_EVENT_COUNT)) << events;
    EXPECT_EQ((std::string{events[TRAY_SERVER_CONNECTED], events[TRAY_SERVER_IN_TRANSITION],
                           events[TRAY_SERVER_ACTING_AS_PROXY]}),
              last == STATE_CONNECTING ? "110" : "000")
        << "the tray events do not show the link's last state " << CLinkState::StateName(last);
}
