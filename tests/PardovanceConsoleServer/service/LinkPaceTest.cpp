// The pace of the PBX link's own attempts when links come up and go again, against the PBX
// simulator: a link lost before it proved itself is a failed attempt, spaced with a growing pause,
// and the consoles hear once that the link is away instead of being reloaded at every attempt; a
// link that held the proven time is made again at once. The attempts and the pauses are counted
// (each pause is the delay of the one timed call the connection asks for); the clock that says
// how long a link held is the test's.
#include "ConnectionTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
class LinkPaceTest : public ConnectionTest
{
protected:
    LinkPaceTest()
    {
        connection->SetClock([clock = m_clock] { return clock->load(); });
        // A console logged in all along: every loss it hears of makes it wait for its loads.
        consoles->connected = {7};
    }
    // The pauses before attempts, from the timed call's delays: those not the proof's.
    std::vector<DWORD> Spacings(size_t from = 0)
    {
        std::vector<DWORD> spacings;
        const std::vector<DWORD> delays = work.Delays();
        for (size_t i = from; i < delays.size(); ++i)
            if (delays[i] != m_provenMs)
                spacings.push_back(delays[i]);
        return spacings;
    }
    void SetSpacing(DWORD firstMs, DWORD longestMs, DWORD provenMs)
    {
        m_provenMs = provenMs;
        connection->SetReconnectSpacing({firstMs, longestMs, provenMs});
    }
    int Loads() { return notices->Count("initialLoads(7)"); }

    std::shared_ptr<std::atomic<int64_t>> m_clock = std::make_shared<std::atomic<int64_t>>(1000 * 1000);
    std::atomic<int64_t>& clockMs = *m_clock;
    DWORD m_provenMs = 0;
};
} // namespace

// The tester's case: a link that had proven itself drops, and from then on the PBX takes every link
// and drops it at once. The loss of the proven link is made good at once; each link after it that
// is lost before it proved itself is one more failed attempt, the pause doubling to the longest and
// never starting again from the first. The consoles heard once that the link went, and got their
// loads once, when it came back; the links that came and went after that reloaded nobody. (Every
// loss was made good at once: hundreds of attempts in a few seconds, each a full reload.) Once the
// PBX keeps a link, it proves itself and the consoles get their loads; the loss of that proven link
// is made good at once again and the pause starts again from the first.
TEST_F(LinkPaceTest, APbxThatDropsEveryLinkAtOnceIsDialledAtTheSpacingAndReloadsTheConsolesOnce)
{
    SetSpacing(20, 80, 2000);
    ASSERT_TRUE(Connect());
    clockMs += 2000; // the link has proven itself
    notices->Clear();
    sim.SetDropAfterEventsMs(30);
    sim.DropConnections();

    constexpr int kLinks = 10;
    ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() >= kLinks; }, 30000)) << TestLogText();
    const int links = sim.ConnectionCount();
    const std::vector<DWORD> spacings = Spacings();
    // The first link after the loss is made at once; every one after it waited its turn.
    EXPECT_GE(static_cast<int>(spacings.size()), links - 2);
    ASSERT_GE(spacings.size(), 4u);
    EXPECT_EQ(std::vector<DWORD>(spacings.begin(), spacings.begin() + 4), (std::vector<DWORD>{20, 40, 80, 80}))
        << "the pause grows across the losses and never starts again from the first";
    EXPECT_LE(Loads(), 1) << "the links that came and went reload nobody";
    EXPECT_LE(notices->Count("connectionLost"), 2) << "the consoles hear once that the link is away";
    EXPECT_TRUE(connection->IsOnProbation());

    // The PBX keeps the next link: it proves itself, and only then do the consoles hear of it.
    const int loads = Loads();
    const int succeeded = notices->Count("autoReconnectSucceeded(1)");
    sim.SetDropAfterEventsMs(-1);
    ASSERT_TRUE(WaitFor([&] { return notices->Count("autoReconnectSucceeded(1)") > succeeded; }, 30000))
        << TestLogText();
    ASSERT_TRUE(StateIs(STATE_CONNECTED));
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(Loads(), loads + 1);
    EXPECT_FALSE(connection->IsOnProbation());
    EXPECT_FALSE(connection->IsReconnectAttemptPending());
    EXPECT_TRUE(connection->GetLink().IsConnected());

    // Proven: its loss is made good at once, and the next unproven loss waits the first pause.
    clockMs += 2000;
    const size_t mark = work.Delays().size();
    sim.SetDropAfterEventsMs(30);
    sim.DropConnections();
    ASSERT_TRUE(WaitFor([&] { return !Spacings(mark).empty(); }, 30000)) << TestLogText();
    EXPECT_EQ(Spacings(mark).front(), 20u);
}

// A link that held the proven time is made again at once; one lost a moment sooner waits its
// pause (far longer than the test), and the consoles hear of its loss once.
TEST_F(LinkPaceTest, OnlyALinkThatHeldTheProvenTimeIsMadeAgainAtOnce)
{
    struct Case
    {
        int64_t heldMs;
        bool atOnce;
    } cases[] = {{999, false}, {1000, true}};
    SetSpacing(60000, 60000, 1000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.heldMs);
        if (connection->IsReconnectAttemptPending())
        {
            DisconnectAsTheTrayAsks(); // the waiting attempt ends
            ASSERT_TRUE(DrainApcQueue());
        }
        ASSERT_TRUE(Connect()) << TestLogText();
        const int before = sim.ConnectionCount();
        const size_t mark = work.Delays().size();
        clockMs += c.heldMs;
        notices->Clear();
        sim.DropConnections();
        if (c.atOnce)
        {
            ASSERT_TRUE(WaitFor([&] { return sim.ConnectionCount() > before && StateIs(STATE_CONNECTED, 0); }))
                << TestLogText();
            ASSERT_TRUE(Noticed("autoReconnectSucceeded(1)"));
            EXPECT_TRUE(Spacings(mark).empty());
            EXPECT_EQ(Loads(), 1);
        }
        else
        {
            ASSERT_TRUE(WaitFor([&] { return connection->IsReconnectAttemptPending(); })) << TestLogText();
            ASSERT_TRUE(DrainApcQueue());
            ASSERT_TRUE(DrainApcQueue());
            EXPECT_EQ(sim.ConnectionCount(), before) << "no attempt at once";
            EXPECT_EQ(Spacings(mark), (std::vector<DWORD>{60000}));
            EXPECT_EQ(connection->GetServerState(), STATE_DISCONNECTED);
            EXPECT_EQ(notices->Count("connectionLost"), 1);
            EXPECT_EQ(notices->Count("connectionEvent(1)"), 1) << "the consoles see the reconnection under way";
            EXPECT_TRUE(connection->IsOnProbation());
        }
    }
}

// A console cancels the reconnection while a link waits to prove itself: the cancel is answered at
// once, not when the proof's time comes, and the link is taken down as a cancelled reconnection's is.
TEST_F(LinkPaceTest, ACancelWhileALinkWaitsToProveItselfIsAnsweredAtOnce)
{
    SetSpacing(20, 80, 600000);
    ASSERT_TRUE(Connect());
    sim.DropConnections(); // the first link had not proven itself: the next waits for its proof
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const std::vector<DWORD> delays = work.Delays();
            return !delays.empty() && delays.back() == 600000 && sim.HasAcceptedLink();
        }))
        << TestLogText();
    EXPECT_EQ(connection->GetServerState(), STATE_CONNECTING) << "the consoles do not hear of it yet";
    EXPECT_EQ(Loads(), 0);
    EXPECT_EQ(connection->GetReconnect(), IServerControl::EReconnect::Running);

    EXPECT_EQ(connection->CancelReconnect(), IServerControl::ERequestAnswer::Taken);
    ASSERT_TRUE(Noticed("connectionEvent(2)", 10000)) << TestLogText();
    ASSERT_TRUE(StateIs(STATE_DISCONNECTED)) << TestLogText();
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_FALSE(HasBoxConnector());
    EXPECT_FALSE(connection->IsOnProbation());
    EXPECT_FALSE(connection->IsReconnectAttemptPending());
    EXPECT_EQ(connection->GetReconnect(), IServerControl::EReconnect::None);
}
