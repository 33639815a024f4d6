// The link against the PBX simulator on loopback.
#include "CPVMessageResponse.h"
#include "CPbxSimulator.h"
#include "Logger.h"
#include "LoopbackSockets.h"
#include "NetEventLoop.h"
#include "PbxLinkTestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

CBoxLinkTimings QuietTimings()
{
    CBoxLinkTimings timings;
    timings.dwPingPeriodMs = 600000;
    timings.dwNotificationRefreshPeriodMs = 600000;
    timings.dwConnectTimeoutMs = 2000;
    timings.dwProofProbeMs = 600000; // no probe unless a test asks for it
    return timings;
}

class LinkFixture
{
public:
    explicit LinkFixture(CBoxLinkTimings timings = QuietTimings(), CSimSite site = CSimSite::Default())
        : sim(site)
    {
        std::string error;
        EXPECT_TRUE(sim.Start(error)) << error;
        connector = std::make_unique<CBoxConnector>(recorder.Services(), timings);
    }
    ~LinkFixture()
    {
        connector.reset();
        sim.Stop();
    }

    // Through the port given, the simulator's when 0.
    bool Negotiate(int port = 0)
    {
        if (!connector->OpenConnection("127.0.0.1", port ? port : sim.Port()))
            return false;
        return WaitFor([this] { return sim.HasAcceptedLink() && Set(EV_AC_REPLY_RECEIVED); });
    }
    bool EnableEvents()
    {
        connector->SendEnableEventsCommand();
        return WaitFor(
            [this]
            {
                return sim.EventsEnabled() && recorder.ExtensionStatusAt(0, 0) == ExtensionOnHook &&
                       recorder.LineStatusAt(0, 0) == LineOnHook &&
                       recorder.CountCalls("PublishParkSlots(") > 0;
            });
    }
    bool Set(EConnectionEvent which) { return recorder.GetConnectionEvent(which)->IsSet(); }
    bool ClosedWith(int reason)
    {
        return WaitFor([this, reason]
                       { return recorder.HasCall("LinkLost(" + std::to_string(reason) + ")"); });
    }
    // The calls from the first one that starts with the given text on.
    std::vector<std::string> CallsFrom(const std::string& first)
    {
        std::vector<std::string> calls = recorder.Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(first, 0) == 0)
                return std::vector<std::string>(calls.begin() + static_cast<long>(i), calls.end());
        return {};
    }

    TestRoot root;
    CRecordingBoxLinkServices recorder;
    CPbxSimulator sim;
    std::unique_ptr<CBoxConnector> connector;
};

// Passes one connection to the simulator through, byte for byte, until the test ends it in
// either way: an orderly end of the stream, or a reset.
class CRelay
{
public:
    explicit CRelay(int upstreamPort) : m_nUpstreamPort(upstreamPort)
    {
        m_listener = ListenOnLoopback(m_nPort);
        m_wake = eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
    }
    ~CRelay()
    {
        End(EndStop);
        m_thread.join();
        for (int fd : {m_listener, m_wake})
            if (fd >= 0)
                close(fd);
    }
    int Port() const { return m_nPort; }
    enum EEnd { EndNone, EndOrderly, EndReset, EndStop };
    void End(EEnd how)
    {
        int expected = EndNone;
        m_end.compare_exchange_strong(expected, how);
        const uint64_t one = 1;
        EXPECT_EQ(write(m_wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

private:
    void Run()
    {
        pollfd waitAccept[2] = {{m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(waitAccept, 2, -1) <= 0 || !(waitAccept[0].revents & POLLIN))
            return;
        const int down = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int up = ConnectFrom("127.0.0.1", m_nUpstreamPort);
        if (down >= 0 && up >= 0)
        {
            char buffer[65536];
            for (;;)
            {
                pollfd fds[3] = {{down, POLLIN, 0}, {up, POLLIN, 0}, {m_wake, POLLIN, 0}};
                if (poll(fds, 3, -1) < 0 || (fds[2].revents & POLLIN))
                    break;
                bool open = true;
                for (auto [from, to] : {std::pair{0, 1}, std::pair{1, 0}})
                {
                    if (!(fds[from].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = recv(fds[from].fd, buffer, sizeof buffer, 0);
                    open = open && n > 0 && send(fds[to].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
                }
                if (!open)
                    break;
            }
        }
        if (down >= 0 && m_end == EndReset)
            CloseWithReset(down);
        else if (down >= 0)
        {
            shutdown(down, SHUT_RDWR);
            close(down);
        }
        if (up >= 0)
            close(up);
    }

    int m_nUpstreamPort;
    int m_listener = -1;
    int m_wake = -1;
    int m_nPort = 0;
    std::atomic<int> m_end{EndNone};
    std::thread m_thread;
};

// What a lost link does after it reported the loss: it resets the site state and reports itself
// closed; what follows is the connection's to decide.
const std::vector<std::string> kCloseAfterLoss = {
    "ResetStatuses()",
    "ResetAllStatusArrays()",
    "LinkClosed(1)",
};
} // namespace

TEST(BoxLink, NegotiatesAfterTheConnectedEvent)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    EXPECT_EQ(f.sim.ReceivedCommands(), std::vector<std::string>{"AC|REDIRECT 6062"});
    EXPECT_TRUE(f.connector->IsLinkOpen());
    EXPECT_EQ(f.sim.ProtocolViolations(), 0);
}

TEST(BoxLink, RequestsAreWrittenOneAtATimeInOrder)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    f.sim.SetReplyDelayMs(2);
    f.sim.SetSplitWrites(7, 1); // replies arrive in pieces
    std::vector<std::string> expected = {"AC|REDIRECT 6062"};
    auto expect = [&](bool queued, const std::string& text)
    {
        EXPECT_TRUE(queued) << text;
        expected.push_back(text);
    };
    for (int round = 0; round < 3; ++round)
    {
        expect(f.connector->SendEnumerateBoxesCommand(), "AT|!TN\r");
        expect(f.connector->SendDisableEventsCommand(), "AT|!tx0\r");
        expect(f.connector->SendFirmwareACProtocolVersionCommand(), "AT|V?\r");
        expect(f.connector->SendFirmwareVersionCommand(), "AT|I3\r");
        expect(f.connector->SendLabelsRequestMessage(), "AT|T\r");
        expect(f.connector->SendNotificationRefreshCommand(), "AT|!TX?\r");
        expect(f.connector->SendDialCommand(11001, *CDialText::From("202")), "AT|!C=11001,D,202\r");
        expect(f.connector->SendHangupCommand(11001), "AT|!C=11001,H\r");
        expect(f.connector->SendFlashCommand(11009, 0), "AT|!C=11009,F\r"); // answered with an error
        expect(f.connector->SendParkCommand(11002), "AT|!C=11002,PA\r");
    }
    ASSERT_TRUE(WaitFor([&] { return f.sim.ReceivedCommands().size() == expected.size(); }));
    EXPECT_EQ(f.sim.ReceivedCommands(), expected);
    EXPECT_EQ(f.sim.ProtocolViolations(), 0);
    EXPECT_TRUE(f.Set(EV_FIRMWARE_VERSION_RECEIVED));
    EXPECT_TRUE(f.Set(EV_PBX_CONFIG_RECEIVED));
    EXPECT_TRUE(f.connector->WasBoxPresentAtConnectPoint(1));
    EXPECT_EQ(f.connector->GetACProtocolVersion(), 3);
    EXPECT_EQ(f.recorder.CountCalls("LinkLost("), 0);
}

TEST(BoxLink, TheFirstReplyFrameLetsTheNextRequestGo)
{
    // A reply that is not complete yet still ends the wait for it.
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    f.sim.SetAnswerCommands(false);
    f.connector->SendEnumerateBoxesCommand();
    f.connector->SendNotificationRefreshCommand();
    ASSERT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|!TN\r") == 1; }));
    ::usleep(50000);
    EXPECT_EQ(f.sim.CountReceived("AT|!TX?\r"), 0);
    f.sim.SendFrame(SIM_REPLY, "\r\nFound Network=1|0");
    EXPECT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|!TX?\r") == 1; }));
    f.sim.SendFrame(SIM_REPLY, "|0|0\r\n\r\nOK");
    EXPECT_TRUE(WaitFor([&] { return f.connector->WasBoxPresentAtConnectPoint(1); }));
}

TEST(BoxLink, APingWithoutAnswerClosesTheLinkWithThePingFailure)
{
    CBoxLinkTimings timings = QuietTimings();
    timings.dwPingPeriodMs = 50;
    timings.dwPingReplyLimitMs = 30;
    LinkFixture f(timings);
    f.sim.SetAnswerPings(false);
    ASSERT_TRUE(f.Negotiate());
    ASSERT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|I3\r") == 1; }));
    Clock::time_point firstPingSeen = Clock::now();
    ASSERT_TRUE(f.ClosedWith(CR_PING_FAILED));
    // Three pings counted, the last one late: the link closes 2 periods plus the limit (130 ms)
    // after the first ping. The first ping is seen a little late, so only 2 periods are required:
    // a link closed after one period and the limit (80 ms) still fails.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstPingSeen).count(),
              100);
    // The unanswered ping held back every later request.
    EXPECT_EQ(f.sim.CountReceived("AT|I3\r"), 1);
    std::vector<std::string> expected = {"LinkLost(4)"};
    expected.insert(expected.end(), kCloseAfterLoss.begin(), kCloseAfterLoss.end());
    ASSERT_TRUE(WaitFor([&] { return f.recorder.HasCall("LinkClosed(1)"); }));
    EXPECT_EQ(f.CallsFrom("LinkLost("), expected);
    EXPECT_FALSE(f.connector->IsLinkOpen());
    EXPECT_TRUE(WaitFor([&] { return !f.sim.IsConnectionOpen(); }));
}

TEST(BoxLink, AnsweredPingsKeepTheLinkUp)
{
    // The period leaves a loaded machine time to answer each ping before the next one is due: an
    // answer later than a whole period would be taken for the banner of the box's firmware.
    CBoxLinkTimings timings = QuietTimings();
    timings.dwPingPeriodMs = 50;
    timings.dwPingReplyLimitMs = 1000;
    LinkFixture f(timings);
    ASSERT_TRUE(f.Negotiate());
    ASSERT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|I3\r") >= 8; }));
    EXPECT_EQ(f.recorder.CountCalls("LinkLost("), 0);
    EXPECT_TRUE(f.connector->IsLinkOpen());
    // Banners that answer pings are not read as firmware banners.
    EXPECT_FALSE(f.Set(EV_FIRMWARE_VERSION_RECEIVED));
    EXPECT_EQ(f.connector->GetUnconfirmedPingCount() <= 1, true);
}

TEST(BoxLink, KeepAlivesLeaveTheLogStill)
{
    // Many idle minutes' worth of keep-alives and notification refreshes, in a short time.
    CBoxLinkTimings timings = QuietTimings();
    timings.dwPingPeriodMs = 10;
    timings.dwPingReplyLimitMs = 1000;
    timings.dwNotificationRefreshPeriodMs = 40;
    LinkFixture f(timings);
    ASSERT_TRUE(f.Negotiate());
    // The log of this test's root (the logger keeps the file of the first test's root otherwise).
    Logger::Instance().SetFileRules(nullptr);
    PV_LOG << "the quiet stretch starts";
    Logger::Instance().Flush();
    const std::string log = Logger::Instance().CurrentPath();
    ASSERT_FALSE(log.empty());
    const auto before = std::filesystem::file_size(log);
    const int pings = f.sim.CountReceived("AT|I3\r");
    ASSERT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|I3\r") >= pings + 60; }));
    ASSERT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|!TX?\r") >= 5; }));
    EXPECT_EQ(f.recorder.CountCalls("LinkLost("), 0);
    Logger::Instance().Flush();
    // Before, each keep-alive wrote a dozen lines (over a kilobyte).
    EXPECT_LT(std::filesystem::file_size(log) - before, 512u);
}

TEST(BoxLink, TheNotificationRefreshIsSentEachPeriod)
{
    CBoxLinkTimings timings = QuietTimings();
    timings.dwNotificationRefreshPeriodMs = 20;
    LinkFixture f(timings);
    ASSERT_TRUE(f.Negotiate());
    EXPECT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|!TX?\r") >= 3; }));
    EXPECT_EQ(f.recorder.CountCalls("LinkLost("), 0);
}

TEST(BoxLink, StatusEventsUpdateTheMirror)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    ASSERT_TRUE(f.EnableEvents());
    EXPECT_EQ(f.recorder.ExtensionStatusAt(0, 49), ExtensionNotActive); // no extension 11050 at this site
    EXPECT_EQ(f.recorder.LineStatusAt(0, 8), LineOnHook);               // SIP trunk 51
    EXPECT_EQ(f.recorder.LineStatusAt(0, 2), LineNotActive);            // no line 13

    auto ext = [&](int index) { return f.recorder.ExtensionStatusAt(0, index); };
    auto line = [&](int index) { return f.recorder.LineStatusAt(0, index); };

    ASSERT_TRUE(f.sim.IncomingCall(11, "201", "5551234", "Alice"));
    EXPECT_TRUE(WaitFor([&] { return ext(0) == ExtensionRinging && line(0) == LineRinging; }));
    EXPECT_TRUE(f.recorder.LineInboundAt(0, 0));

    ASSERT_TRUE(f.sim.Answer(11001));
    EXPECT_TRUE(WaitFor([&] { return ext(0) == ExtensionConnected && line(0) == LineConnected; }));

    ASSERT_TRUE(f.sim.Transfer(11001, "202"));
    EXPECT_TRUE(WaitFor(
        [&] { return ext(0) == ExtensionOnHook && ext(1) == ExtensionRinging && line(0) == LineRinging; }));

    ASSERT_TRUE(f.sim.Answer(11002));
    EXPECT_TRUE(WaitFor([&] { return ext(1) == ExtensionConnected && line(0) == LineConnected; }));

    ASSERT_TRUE(f.sim.Park(11002));
    EXPECT_TRUE(WaitFor([&] { return ext(1) == ExtensionOnHook && line(0) == LineParked; }));

    ASSERT_TRUE(f.sim.Hangup(11));
    EXPECT_TRUE(WaitFor([&] { return line(0) == LineOnHook && !f.recorder.LineInboundAt(0, 0); }));

    // A call placed through the link.
    ASSERT_TRUE(f.connector->SendDialCommand(11003, *CDialText::From("201")));
    EXPECT_TRUE(WaitFor([&] { return ext(2) == ExtensionOffHook && ext(0) == ExtensionRinging; }));
    ASSERT_TRUE(f.connector->SendHangupCommand(11003));
    EXPECT_TRUE(WaitFor([&] { return ext(2) == ExtensionOnHook && ext(0) == ExtensionOnHook; }));

    EXPECT_EQ(f.recorder.OutOfRangeWrites(), 0);
    EXPECT_EQ(f.sim.ProtocolViolations(), 0);
}

TEST(BoxLink, GarbageAndOversizeFramesAreSurvived)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    ASSERT_TRUE(f.EnableEvents());

    std::mt19937 random(7);
    auto junk = [&](size_t n)
    {
        std::string text(n, '\0');
        for (char& c : text)
            c = static_cast<char>(random() & 0xFF);
        return text;
    };
    f.sim.SendFrame(SIM_EVENT, junk(65535));
    f.sim.SendFrame(SIM_EVENT, "STATUS=" + std::string(65528, 'F'));
    f.sim.SendFrame(SIM_EVENT, "HOLDSTATUS=" + junk(65524));
    f.sim.SendFrame(SIM_REPLY, junk(65535)); // a reply that never completes
    f.sim.SendFrame(SIM_AC_EVENT, junk(300));
    for (int id : {SIM_REPLY, SIM_EVENT, SIM_AC_EVENT})
        for (int i = 0; i < 80; ++i)
            f.sim.SendFrame(id, junk(random() % 200));
    f.sim.SendFrame(SIM_EVENT,
                    StatusPacket({{Entity(4, 1, 1), 0, true}, {Entity(4, 9, 200), 7}, {Entity(2, 1, 0), 7}}));
    EXPECT_TRUE(WaitFor([&] { return f.recorder.ExtensionStatusAt(0, 0) == ExtensionDND; }));
    EXPECT_TRUE(f.connector->IsLinkOpen());

    // Byte soup puts the stream out of step: the link thread survives it and ends the link at
    // once, with a socket error, so that it is made again.
    f.sim.SendRaw(junk(200000));
    EXPECT_TRUE(f.ClosedWith(CR_SOCKET_COMMUNICATION_ERROR));
    EXPECT_EQ(f.recorder.OutOfRangeWrites(), 0);
}

TEST(BoxLink, APeerThatClosesEndsTheLinkWithASocketError)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    f.sim.DropConnections();
    ASSERT_TRUE(f.ClosedWith(CR_SOCKET_COMMUNICATION_ERROR));
    ASSERT_TRUE(WaitFor([&] { return f.recorder.HasCall("LinkClosed(1)"); }));
    std::vector<std::string> expected = {"LinkLost(5)"};
    expected.insert(expected.end(), kCloseAfterLoss.begin(), kCloseAfterLoss.end());
    EXPECT_EQ(f.CallsFrom("LinkLost("), expected);
    EXPECT_FALSE(f.connector->IsLinkOpen());
    // Closing again from the connection later runs the teardown again without a second shutdown,
    // and is no loss.
    f.connector->CloseConnection();
    EXPECT_EQ(f.recorder.CountCalls("LinkLost("), 1);
    EXPECT_EQ(f.CallsFrom("LinkClosed(1)").back(), "LinkClosed(0)");
}

TEST(BoxLink, ACloseByItsOwnerIsReportedClosedNotLost)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    f.recorder.ClearCalls();
    f.connector->SendEnumerateBoxesCommand();
    f.connector->CloseConnection();
    EXPECT_EQ(f.recorder.Calls(),
              (std::vector<std::string>{"ResetStatuses()", "ResetAllStatusArrays()", "LinkClosed(0)"}));
    EXPECT_FALSE(f.connector->IsLinkOpen());
    EXPECT_EQ(f.connector->GetQueuedMessageCount(), 0u);
    EXPECT_TRUE(WaitFor([&] { return !f.sim.IsConnectionOpen(); }));
    Clock::time_point start = Clock::now();
    f.connector.reset(); // takes the link off its loop
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
}

// The link tells the site state when it last heard the PBX: the send time of the newest request
// the PBX answered while the link followed its statuses. The PBX answers behind every report it
// wrote before the request reached it, so that is when every change it made had reached the link.
// Its reports prove nothing (those after them may be held back and lost), nor does an orderly end
// of the stream (it proves only that what the PBX wrote arrived), nor a reset.
TEST(BoxLink, TheLastHeardTimeIsTheSendTimeOfTheNewestAnswerNotAReportNorAnEnd)
{
    for (CRelay::EEnd end : {CRelay::EndOrderly, CRelay::EndReset})
    {
        SCOPED_TRACE(end == CRelay::EndOrderly ? "an orderly end of the stream" : "a reset");
        std::atomic<int64_t> clockMs{500};
        CBoxLinkTimings timings = QuietTimings();
        timings.steadyMsClock = [&clockMs] { return clockMs.load(); };
        LinkFixture f(timings);
        CRelay relay(f.sim.Port());
        ASSERT_TRUE(f.Negotiate(relay.Port()));
        f.connector->SendEnumerateBoxesCommand();
        ASSERT_TRUE(WaitFor([&] { return f.connector->WasBoxPresentAtConnectPoint(1); }));
        EXPECT_EQ(f.connector->GetLastHeardMs(), std::nullopt) << "before the statuses, nothing counts";
        clockMs = 1000;
        ASSERT_TRUE(f.EnableEvents());
        ASSERT_TRUE(WaitFor([&] { return f.Set(EV_STATUSES_INITIALISED); }));
        EXPECT_EQ(f.connector->GetLastHeardMs(), std::nullopt)
            << "the enabling request's answer came before the statuses it asked for";

        clockMs = 2000;
        ASSERT_TRUE(f.sim.IncomingCall(11, "201", "5551234", "Alice"));
        ASSERT_TRUE(WaitFor([&] { return f.recorder.LineStatusAt(0, 0) == LineRinging; }));
        EXPECT_EQ(f.connector->GetLastHeardMs(), std::nullopt) << "a report proves nothing";

        clockMs = 3000;
        f.sim.SetReplyDelayMs(50);
        f.connector->SendNotificationRefreshCommand();
        ASSERT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|!TX?\r") == 1; }));
        clockMs = 3500; // answered later: the request's send time counts
        ASSERT_TRUE(WaitFor([&] { return f.connector->GetLastHeardMs().has_value(); }));
        EXPECT_EQ(f.connector->GetLastHeardMs(), 3000);
        f.sim.SetReplyDelayMs(0);

        clockMs = 4000;
        ASSERT_TRUE(f.sim.Answer(11001));
        ASSERT_TRUE(WaitFor([&] { return f.recorder.LineStatusAt(0, 0) == LineConnected; }));
        EXPECT_EQ(f.connector->GetLastHeardMs(), 3000) << "a report proves nothing";

        clockMs = 5000;
        relay.End(end);
        ASSERT_TRUE(f.ClosedWith(CR_SOCKET_COMMUNICATION_ERROR));
        // The site's statuses are reset just after the close is told.
        EXPECT_TRUE(WaitFor([&] { return !f.recorder.LastHeardAtResets().empty(); }));
        EXPECT_EQ(f.recorder.LastHeardAtResets(), (std::vector<std::optional<int64_t>>{3000}));
    }
}

// While the PBX has a call up, the link renews that proof with a probe whenever it is a probe
// interval old; the probe's answer is no firmware banner and no ping's answer, and neither writes
// a line, even at the detailed level. With no call up there is nothing to keep and no probe.
TEST(BoxLink, WhileACallIsUpAProbeKeepsTheProofFreshAndSilent)
{
    std::atomic<int64_t> clockMs{1000};
    CBoxLinkTimings timings = QuietTimings();
    timings.dwProofProbeMs = 10;
    timings.steadyMsClock = [&clockMs] { return clockMs.load(); };
    LinkFixture f(timings);
    ASSERT_TRUE(f.Negotiate());
    f.connector->SendEnumerateBoxesCommand();
    ASSERT_TRUE(WaitFor([&] { return f.connector->WasBoxPresentAtConnectPoint(1); }));
    ASSERT_TRUE(f.EnableEvents());
    ASSERT_TRUE(WaitFor([&] { return f.Set(EV_STATUSES_INITIALISED); }));
    EXPECT_EQ(f.sim.CountReceived("AT|I3\r"), 0) << "no call up, no probe";

    Logger::Instance().SetFileRules(nullptr);
    const bool wasDetailed = Logger::Instance().IsDetailed();
    Logger::Instance().SetDetailed(true);
    PV_LOG << "the probes start";
    Logger::Instance().Flush();
    const std::string log = Logger::Instance().CurrentPath();
    ASSERT_FALSE(log.empty());
    const auto before = std::filesystem::file_size(log);

    ASSERT_TRUE(f.sim.IncomingCall(11, "201", "5551234", "Alice"));
    ASSERT_TRUE(WaitFor([&] { return f.connector->GetLastHeardMs() == 1000; }));
    // The proof is renewed once it is a probe interval old, and not sooner.
    clockMs = 1005;
    for (int64_t at : {1020, 1040, 1060})
    {
        clockMs = at;
        ASSERT_TRUE(WaitFor([&] { return f.connector->GetLastHeardMs() == at; })) << at;
    }
    const int probes = f.sim.CountReceived("AT|I3\r");
    EXPECT_GE(probes, 4);
    Logger::Instance().Flush();
    const auto after = std::filesystem::file_size(log);
    Logger::Instance().SetDetailed(wasDetailed);
    // The call's own reports write their lines; the probes and their answers none.
    const std::string text = TestRoot::ReadFile(log).substr(before);
    EXPECT_EQ(text.find("AT|I3"), std::string::npos) << text;
    EXPECT_EQ(text.find("Copyright"), std::string::npos) << text;
    EXPECT_LT(after - before, 20000u);

    // The keep-alive's bookkeeping is its own; the answers are no firmware banner.
    EXPECT_EQ(f.connector->GetPingSendTime(), -1);
    EXPECT_EQ(f.connector->GetUnconfirmedPingCount(), 0);
    EXPECT_FALSE(f.Set(EV_FIRMWARE_VERSION_RECEIVED));
    EXPECT_EQ(f.recorder.CountCalls("FirmwareRefused("), 0);
    EXPECT_EQ(f.sim.ProtocolViolations(), 0);
}

TEST(BoxLink, ALossOfAConnectorThatNeverOpenedStillResets)
{
    TestRoot root;
    CRecordingBoxLinkServices recorder;
    CBoxConnector connector(recorder.Services(), QuietTimings());
    connector.CloseLostLink(CR_SOCKET_COMMUNICATION_ERROR);
    std::vector<std::string> expected = {"LinkLost(5)"};
    expected.insert(expected.end(), kCloseAfterLoss.begin(), kCloseAfterLoss.end());
    EXPECT_EQ(recorder.Calls(), expected);
}

// An attempt that cannot open reports nothing: the connection that opened it decides.
TEST(BoxLink, OpenFailuresGiveTheAddressReason)
{
    TestRoot root;
    {
        CRecordingBoxLinkServices recorder;
        CBoxConnector connector(recorder.Services(), QuietTimings());
        BoxConnectionClosingReason failure = CR_NOT_CONNECTED;
        EXPECT_FALSE(connector.OpenConnection("no-such-host.invalid", 6063, &failure));
        EXPECT_EQ(failure, CR_INCORRECT_IP_OR_PORT);
        EXPECT_TRUE(recorder.Calls().empty());
        EXPECT_FALSE(connector.IsLinkOpen());
    }
    {
        // A port where nothing listens.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        int port = ntohs(a.sin_port);
        close(fd);
        CRecordingBoxLinkServices recorder;
        CBoxConnector connector(recorder.Services(), QuietTimings());
        BoxConnectionClosingReason failure = CR_NOT_CONNECTED;
        EXPECT_FALSE(connector.OpenConnection("127.0.0.1", port, &failure));
        EXPECT_EQ(failure, CR_INCORRECT_IP_OR_PORT);
    }
    {
        CRecordingBoxLinkServices recorder;
        CBoxConnector connector(recorder.Services(), QuietTimings());
        BoxConnectionClosingReason failure = CR_NOT_CONNECTED;
        EXPECT_FALSE(connector.OpenConnection("127.0.0.1", 70000, &failure));
        EXPECT_EQ(failure, CR_INCORRECT_IP_OR_PORT);
    }
}

TEST(BoxLink, TheResetCommandClosesTheLinkOnceWritten)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());
    f.connector->ResetBox();
    f.connector->SendEnumerateBoxesCommand(); // dropped with the link
    ASSERT_TRUE(f.ClosedWith(CR_SOCKET_COMMUNICATION_ERROR));
    ASSERT_TRUE(WaitFor([&] { return f.recorder.HasCall("LinkClosed(1)"); }));
    // The simulator's reader may take the frame after the link has closed.
    EXPECT_TRUE(WaitFor([&] { return f.sim.CountReceived("AT|!TW~N\r") == 1; }));
    EXPECT_EQ(f.sim.CountReceived("AT|!TN\r"), 0);
    ::usleep(50000);
    EXPECT_EQ(f.recorder.CountCalls("LinkLost("), 1);
    EXPECT_EQ(f.recorder.CountCalls("LinkClosed("), 1);
}

namespace
{
std::mutex g_responseMutex;
std::vector<std::string> g_responses;

void OnResponse(uintptr_t argument)
{
    std::unique_ptr<CPVMessageResponse> response(reinterpret_cast<CPVMessageResponse*>(argument));
    std::lock_guard<std::mutex> lock(g_responseMutex);
    g_responses.push_back(std::to_string(response->m_nContextId) + ":" + response->m_messageData.str() + ":" +
                          std::to_string(response->m_pContextData));
}
} // namespace

TEST(BoxLink, RepliesReachTheRequesterWhenAsked)
{
    LinkFixture f;
    ASSERT_TRUE(f.Negotiate());

    CPVMessageRequest direct(1, "AT|!C=11001,H\r");
    direct.m_bNotifyResponse = true;
    direct.m_bCallDirectly = true;
    direct.m_pfnResponseCallback = &OnResponse;
    direct.m_nContextId = 7;
    direct.m_pContextData = 99;
    f.connector->QueueMessage(direct);

    CPVMessageRequest viaApc(1, "AT|!C=11002,H\r");
    viaApc.m_bNotifyResponse = true;
    viaApc.m_pfnResponseCallback = &OnResponse;
    viaApc.m_hRequesterThread = CApcQueue::Current();
    viaApc.m_nContextId = 8;
    f.connector->QueueMessage(viaApc);

    auto count = []
    {
        std::lock_guard<std::mutex> lock(g_responseMutex);
        return g_responses.size();
    };
    ASSERT_TRUE(WaitFor([&] { return count() == 1; }));
    // The second answer waits for this thread to wait alertably.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (count() < 2 && Clock::now() < deadline)
        SleepEx(20, true);
    std::lock_guard<std::mutex> lock(g_responseMutex);
    EXPECT_EQ(g_responses, (std::vector<std::string>{"7:\r\nERROR:99", "8:\r\nERROR:0"}));
}

TEST(BoxLink, LargeRequestsReachASlowReaderWhole)
{
    // A box that reads slowly: every request still arrives as one whole frame, in order.
    TestRoot root;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    std::vector<std::string> texts;
    for (char c : {'a', 'b', 'c'})
        texts.push_back(std::string(60000, c) + "\r");
    std::vector<CSimFrame> received;
    std::thread box(
        [&]
        {
            int fd = accept(listener, nullptr, nullptr);
            ::usleep(150000);
            CSimFrameReader reader;
            char buffer[8192];
            while (received.size() < texts.size())
            {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reader.Append(buffer, static_cast<size_t>(n));
                CSimFrame frame;
                while (reader.Next(frame))
                {
                    received.push_back(frame);
                    std::string reply = EncodeSimFrame(SIM_REPLY, "\r\nOK");
                    (void)send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
            ::usleep(50000);
            close(fd);
        });

    CRecordingBoxLinkServices recorder;
    CBoxLinkTimings timings = QuietTimings();
    timings.dwSendTimeoutMs = 200;
    {
        CBoxConnector connector(recorder.Services(), timings);
        ASSERT_TRUE(connector.OpenConnection("127.0.0.1", ntohs(a.sin_port)));
        for (const std::string& text : texts)
            ASSERT_TRUE(connector.QueueMessage(CPVMessageRequest(1, CString(text))));
        box.join();
        ASSERT_EQ(received.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
        {
            EXPECT_EQ(received[i].id, 1);
            EXPECT_TRUE(received[i].text == texts[i]) << i;
        }
    }
    close(listener);
}

TEST(BoxLink, ACommandOnTheServingLoopIsWrittenBeforeTheCallReturns)
{
    // The link is served by the loop it is given (the consoles' loop in the daemon): a command
    // that a console's request queues on that loop goes to the socket at once, with no other
    // thread to wake; one queued elsewhere is handed to the loop.
    CNetEventLoop loop;
    ASSERT_TRUE(loop.Start());
    TestRoot root;
    CPbxSimulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    CRecordingBoxLinkServices recorder;
    CBoxLinkServices services = recorder.Services();
    services.pLoop = &loop;
    auto connector = std::make_unique<CBoxConnector>(services, QuietTimings());
    ASSERT_TRUE(connector->OpenConnection("127.0.0.1", sim.Port()));
    ASSERT_TRUE(WaitFor([&] { return recorder.GetConnectionEvent(EV_AC_REPLY_RECEIVED)->IsSet(); }));
    ASSERT_TRUE(WaitFor([&] { return !connector->IsAwaitingReply(); }));

    for (int extension : {11001, 11002})
    {
        size_t queuedAfterCall = 99;
        bool awaitingAfterCall = false;
        loop.RunAndWait(
            [&]
            {
                EXPECT_TRUE(loop.IsLoopThread());
                EXPECT_TRUE(connector->SendHangupCommand(extension));
                queuedAfterCall = connector->GetQueuedMessageCount();
                awaitingAfterCall = connector->IsAwaitingReply();
            });
        EXPECT_EQ(queuedAfterCall, 0u) << extension;
        EXPECT_TRUE(awaitingAfterCall) << extension;
        const std::string text = "AT|!C=" + std::to_string(extension) + ",H\r";
        ASSERT_TRUE(WaitFor([&] { return sim.CountReceived(text) == 1; })) << extension;
        ASSERT_TRUE(WaitFor([&] { return !connector->IsAwaitingReply(); }));
    }

    // From another thread, and several at once: written one at a time, in order.
    EXPECT_TRUE(connector->SendDialCommand(11003, *CDialText::From("201")));
    EXPECT_TRUE(connector->SendHangupCommand(11003));
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommands().size() == 5; }));
    EXPECT_EQ(sim.ReceivedCommands(),
              (std::vector<std::string>{"AC|REDIRECT 6062", "AT|!C=11001,H\r", "AT|!C=11002,H\r",
                                        "AT|!C=11003,D,201\r", "AT|!C=11003,H\r"}));
    EXPECT_EQ(sim.ProtocolViolations(), 0);

    // The connector leaves the loop it was lent running, and nothing of it stays behind.
    connector.reset();
    EXPECT_TRUE(loop.IsRunning());
    loop.Stop();
    sim.Stop();
}
