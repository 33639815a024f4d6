#include "CMessageQueue.h"
#include "CPVMessage.h"
#include "DebugAsHex.h"
#include "PbxLinkTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Encode(int id, const std::string& text, int declaredLength = -1)
{
    CPVMessage message;
    message.m_messageId = id;
    message.m_messageData = CString(text);
    message.m_messageLength = declaredLength < 0 ? static_cast<int>(text.size()) : declaredLength;
    std::vector<BYTE> bytes;
    EXPECT_TRUE(message.WriteToBuffer(bytes));
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(PVMessage, EncodesTheFrameForm)
{
    struct Case
    {
        int id;
        std::string text;
        int declared;
        std::string bytes;
    };
    const std::string text256(256, 'a');
    const Case cases[] = {
        {1, "AT|I3\r", -1, std::string("\x01\x06\x00", 3) + "AT|I3\r"},
        {4, "AC|REDIRECT 6062", -1, std::string("\x04\x10\x00", 3) + "AC|REDIRECT 6062"},
        {1, "", -1, std::string("\x01\x00\x00", 3)},
        // The length field is the text's length, whatever m_messageLength says.
        {1, "AT|T\r", 99, std::string("\x01\x05\x00", 3) + "AT|T\r"},
        // Only the low 8 bits of the id are written.
        {0x104, "x", -1, std::string("\x04\x01\x00", 3) + "x"},
        {2, text256, -1, std::string("\x02\x00\x01", 3) + text256},
        {3, std::string("a\0b", 3), -1,
         std::string("\x03\x03\x00"
                     "a\0b",
                     6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.id, c.text, c.declared), c.bytes) << c.text.size();
}

TEST(PVMessage, RefusesTextLongerThanAFrame)
{
    CPVMessage message;
    message.m_messageId = 1;
    message.m_messageData = CString(std::string(65535, 'x'));
    std::vector<BYTE> bytes;
    ASSERT_TRUE(message.WriteToBuffer(bytes));
    EXPECT_EQ(bytes.size(), 65538u);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xFF);

    message.m_messageData = CString(std::string(65536, 'x'));
    bytes.clear();
    EXPECT_FALSE(message.WriteToBuffer(bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(PVMessage, DecodesAFrameAndRejectsEveryTruncation)
{
    std::string frame = Frame(2, "\r\nSilverquent Pardovance Copyright\r\n\r\nOK");
    CPVMessage whole(reinterpret_cast<const BYTE*>(frame.data()), static_cast<int>(frame.size()));
    EXPECT_EQ(whole.m_messageId, 2);
    EXPECT_EQ(whole.m_messageLength, static_cast<int>(frame.size()) - 3);
    EXPECT_EQ(whole.m_messageData.str(), frame.substr(3));

    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_THROW(CPVMessage(reinterpret_cast<const BYTE*>(frame.data()), static_cast<int>(cut)),
                     CPVMessageDecodeException)
            << "cut at " << cut;

    std::string withTail = frame + "tail";
    CPVMessage first(reinterpret_cast<const BYTE*>(withTail.data()), static_cast<int>(withTail.size()));
    EXPECT_EQ(first.m_messageData.str(), frame.substr(3));

    std::string empty = Frame(3, "");
    CPVMessage none(reinterpret_cast<const BYTE*>(empty.data()), 3);
    EXPECT_EQ(none.m_messageId, 3);
    EXPECT_EQ(none.m_messageLength, 0);
    EXPECT_TRUE(none.m_messageData.IsEmpty());
}

TEST(PVMessage, DebugAsHexDumpsLowerCaseBytesWithoutLeadingZeros)
{
    const BYTE bytes[] = {0x0A, 0xFF, 0x00, 0x10};
    EXPECT_EQ(DebugAsHex(2, bytes), "DebugAsHex: Len is: 2 Data is: a ff \r\n");
    EXPECT_EQ(DebugAsHex(4, bytes), "DebugAsHex: Len is: 4 Data is: a ff 0 10 \r\n");
    EXPECT_EQ(DebugAsHex(0, bytes), "DebugAsHex: Len is: 0 Data is: \r\n");
}

TEST(MessageQueue, KeepsOrderAcrossThreadsAndEmpties)
{
    CMessageQueue queue;
    CPVMessageRequest none = queue.GetNextMessage();
    EXPECT_EQ(none.m_messageId, 0);
    EXPECT_EQ(none.m_messageLength, 0);
    EXPECT_TRUE(none.m_messageData.IsEmpty());
    EXPECT_EQ(none.m_nContextId, -1);
    EXPECT_FALSE(none.m_bCloseAfterSend);
    EXPECT_FALSE(queue.IsMessageAvailable());

    // Each producer's requests come out in the order that producer added them.
    const int producers = 4, perProducer = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back(
            [&queue, p]
            {
                for (int i = 0; i < perProducer; ++i)
                    queue.AddMessage(
                        CPVMessageRequest(1, CString(std::to_string(p) + ":" + std::to_string(i))));
            });
    for (auto& t : threads)
        t.join();
    std::vector<int> next(producers, 0);
    for (int n = 0; n < producers * perProducer; ++n)
    {
        ASSERT_TRUE(queue.IsMessageAvailable());
        std::string text = queue.GetNextMessage().m_messageData.str();
        int p = std::stoi(text.substr(0, text.find(':')));
        int i = std::stoi(text.substr(text.find(':') + 1));
        EXPECT_EQ(i, next[p]++);
    }
    EXPECT_FALSE(queue.IsMessageAvailable());

    for (int i = 0; i < 5; ++i)
        queue.AddMessage(CPVMessageRequest(1, "x"));
    queue.EmptyQueue();
    EXPECT_FALSE(queue.IsMessageAvailable());
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(MessageQueue, ConsolesTakeTurnsWithinTheirShares)
{
    CMessageQueue::SLimits limits;
    limits.nPerConsole = 4;
    limits.nConsoles = 6;
    limits.nLink = 3;
    CMessageQueue queue(limits);
    auto from = [](uint64_t source, const char* text)
    {
        CPVMessageRequest request(1, text);
        request.m_nSource = source;
        return request;
    };
    // Console 1's backlog, then one command each of console 2 and of the link itself.
    for (const char* text : {"a1", "a2", "a3", "a4"})
        EXPECT_EQ(queue.AddMessage(from(1, text)), CMessageQueue::Added);
    EXPECT_EQ(queue.AddMessage(from(1, "a5")), CMessageQueue::OverShare) << "console 1 has its share waiting";
    EXPECT_EQ(queue.AddMessage(from(2, "b1")), CMessageQueue::Added);
    EXPECT_EQ(queue.AddMessage(from(CMessageQueue::LINK_SOURCE, "l1")), CMessageQueue::Added);
    EXPECT_EQ(queue.AddMessage(from(2, "b2")), CMessageQueue::Added);
    // The consoles have the total waiting: console 3, within an even share of it, gets in, and the
    // newest command of console 1, the one with the most waiting, gives way.
    std::optional<CPVMessageRequest> evicted;
    EXPECT_EQ(queue.AddMessage(from(3, "c1"), &evicted), CMessageQueue::Added);
    ASSERT_TRUE(evicted.has_value());
    EXPECT_EQ(evicted->m_messageData.str(), "a4");
    EXPECT_EQ(queue.AddMessage(from(3, "c2"), &evicted), CMessageQueue::Added);
    ASSERT_TRUE(evicted.has_value());
    EXPECT_EQ(evicted->m_messageData.str(), "a3");
    EXPECT_EQ(queue.AddMessage(from(3, "c3"), &evicted), CMessageQueue::OverTotal)
        << "console 3 has its even share of the total (6 over 3 consoles) waiting";
    EXPECT_EQ(queue.AddMessage(from(CMessageQueue::LINK_SOURCE, "l2")), CMessageQueue::Added)
        << "the link's own requests are bounded on their own";
    EXPECT_EQ(queue.GetCount(), 8u);
    EXPECT_EQ(queue.GetCount(1), 2u);

    // Each source in turn, one request at a time; a source's own requests in their order.
    std::vector<std::string> order;
    while (queue.IsMessageAvailable())
        order.push_back(queue.GetNextMessage().m_messageData.str());
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "l1", "c1", "a2", "b2", "l2", "c2"}));
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(queue.AddMessage(from(3, "c4")), CMessageQueue::Added) << "room again once the queue drained";
}

// Consoles that spent their bursts take turns; a console that sent little lately goes ahead of
// them, so it waits for the request being served, not for a round of every flooding console.
TEST(MessageQueue, AConsoleThatSentLittleGoesAheadOfThoseThatSpentTheirBursts)
{
    CMessageQueue::SLimits limits;
    limits.nPacePerSecond = 1;
    limits.nPaceBurst = 6;
    CMessageQueue queue(limits);
    int64_t now = 1000;
    queue.SetClock([&] { return now; });
    auto add = [&](uint64_t source, const std::string& text)
    {
        CPVMessageRequest request(1, text.c_str());
        request.m_nSource = source;
        EXPECT_EQ(queue.AddMessage(request), CMessageQueue::Added) << text;
    };
    auto next = [&] { return queue.GetNextMessage().m_messageData.str(); };
    // Three consoles spend half their bursts at once.
    for (uint64_t source : {1, 2, 3})
        for (int i = 1; i <= 3; ++i)
            add(source, std::string(1, static_cast<char>('a' + source - 1)) + std::to_string(i));
    EXPECT_EQ(next(), "a1");
    add(9, "n1");
    EXPECT_EQ(next(), "n1") << "ahead of the consoles that spent their bursts";
    EXPECT_EQ(next(), "b1");
    add(9, "n2");
    add(8, "m1");
    EXPECT_EQ(next(), "n2");
    EXPECT_EQ(next(), "m1");
    add(CMessageQueue::LINK_SOURCE, "l1");
    EXPECT_EQ(next(), "l1") << "the link's own requests are never behind the floods";
    // Console 9 spends its burst too: it takes its turn with the others.
    add(9, "n3");
    EXPECT_EQ(next(), "c1");
    EXPECT_EQ(queue.DropSource(2), 2u);
    std::vector<std::string> rest;
    while (queue.IsMessageAvailable())
        rest.push_back(next());
    EXPECT_EQ(rest, (std::vector<std::string>{"a2", "n3", "c2", "a3", "c3"}));
    // Time refills the burst: a console quiet for a while is ahead again.
    for (uint64_t source : {1, 9})
        add(source, source == 1 ? "a4" : "n4");
    EXPECT_EQ(next(), "a4");
    now += 3000;
    add(1, "a5");
    add(9, "n5");
    EXPECT_EQ(next(), "n4");

    // A flood that has only begun has most of its burst left, but a backlog: it is not ahead.
    CMessageQueue fresh;
    auto addTo = [&](uint64_t source, const char* text)
    {
        CPVMessageRequest request(1, text);
        request.m_nSource = source;
        EXPECT_EQ(fresh.AddMessage(request), CMessageQueue::Added) << text;
    };
    for (const char* text : {"f1", "f2", "f3"})
        addTo(5, text);
    addTo(6, "o1");
    EXPECT_EQ(fresh.GetNextMessage().m_messageData.str(), "o1");
    EXPECT_EQ(fresh.GetNextMessage().m_messageData.str(), "f1");
}

// The pace of a console's commands, on a clock the test moves: a burst at once, then the rate; a
// quiet spell fills the burst again, and nothing more; each source has its own.
TEST(CommandPace, ABurstThenTheRate)
{
    CCommandPace pace(20, 5);
    int64_t now = 1000;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(pace.Take(1, now)) << "command " << i << " of the burst";
    EXPECT_FALSE(pace.Take(1, now)) << "over the burst";
    EXPECT_FALSE(pace.HasRoom(1, now + 49));
    EXPECT_TRUE(pace.Take(2, now)) << "another console is paced on its own";
    now += 50; // one command's worth at 20 a second
    EXPECT_TRUE(pace.HasRoom(1, now));
    EXPECT_TRUE(pace.Take(1, now));
    EXPECT_FALSE(pace.Take(1, now));
    EXPECT_FALSE(pace.Take(1, now - 500)) << "a clock that goes back gives nothing";
    now += 3600 * 1000; // an hour quiet: the burst again, not an hour's worth
    int taken = 0;
    while (pace.Take(1, now))
        ++taken;
    EXPECT_EQ(taken, 5);

    // Sources whose buckets filled up again are forgotten when the table is full.
    for (uint64_t source = 10; source < 10 + CCommandPace::MAX_SOURCES; ++source)
        pace.Take(source, now);
    EXPECT_LE(pace.GetSourceCount(), CCommandPace::MAX_SOURCES);
    EXPECT_TRUE(pace.Take(99999, now + 1000));
    EXPECT_LE(pace.GetSourceCount(), CCommandPace::MAX_SOURCES);
    CCommandPace off(0, 5);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(off.Take(1, now)) << "a rate of 0 does not pace";
}

// A pace of one action every few seconds (the logins of a user), keyed by name: a hold empties a
// bucket until it ends, and a table at its bound forgets only buckets that filled up again, never
// a held or a spent one: forgetting can never give a source a fresh allowance.
TEST(CommandPace, AHoldLastsAndAFullTableForgetsOnlyWhatFilledUp)
{
    CPaceTable<std::string> pace;
    pace.SetInterval(3000, 5);
    int64_t now = 1000;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(pace.Take("202", now)) << "login " << i << " of the burst";
    EXPECT_FALSE(pace.Take("202", now));
    EXPECT_EQ(pace.WaitMs("202", now), 3000);
    EXPECT_EQ(pace.WaitMs("202", now + 1000), 2000);
    EXPECT_TRUE(pace.Take("202", now + 3000)) << "one every 3 s after the burst";

    pace.Hold("203", now, now + 60000);
    EXPECT_FALSE(pace.HasRoom("203", now + 59999)) << "held from its first login on";
    EXPECT_EQ(pace.WaitMs("203", now), 63000) << "refilling only once the hold is over";
    EXPECT_TRUE(pace.Take("203", now + 63000));
    EXPECT_FALSE(pace.Take("203", now + 63000)) << "and then at the pace, not with a new burst";

    // The table fills with sources that each spent a little: none of them is forgotten, and the
    // spent and held ones keep what they have.
    pace.Hold("204", now, now + 600000);
    for (size_t i = 0; pace.GetSourceCount() < CPaceTable<std::string>::MAX_SOURCES; ++i)
        pace.Take("other " + std::to_string(i), now);
    EXPECT_TRUE(pace.Take("one too many", now)) << "a source past the bound is not held to a pace";
    EXPECT_EQ(pace.GetSourceCount(), CPaceTable<std::string>::MAX_SOURCES);
    EXPECT_FALSE(pace.HasRoom("204", now + 100000));
    // Once the others filled up again they give way; the held one stays held.
    now += 20000;
    EXPECT_TRUE(pace.Take("a newcomer", now));
    EXPECT_LT(pace.GetSourceCount(), 10u);
    EXPECT_FALSE(pace.HasRoom("204", now)) << "a hold outlives the pruning of the table";

    CPaceTable<std::string> off;
    off.SetInterval(0, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(off.Take("202", now)) << "an interval of 0 does not pace";
}

// A console over its pace is told so before its request is built, and the requests of a console
// disconnected for a flood can be dropped, leaving the others' in their turns.
TEST(MessageQueue, OverThePaceIsKnownBeforeAndAConsolesWaitingRequestsCanBeDropped)
{
    CMessageQueue::SLimits limits;
    limits.nPacePerSecond = 20;
    limits.nPaceBurst = 3;
    CMessageQueue queue(limits);
    int64_t now = 0;
    queue.SetClock([&now] { return now; });
    auto from = [](uint64_t source, const char* text)
    {
        CPVMessageRequest request(1, text);
        request.m_nSource = source;
        return request;
    };
    for (const char* text : {"a1", "a2", "a3"})
    {
        EXPECT_FALSE(queue.IsOverPace(202));
        EXPECT_EQ(queue.AddMessage(from(202, text)), CMessageQueue::Added);
    }
    EXPECT_TRUE(queue.IsOverPace(202));
    EXPECT_EQ(queue.AddMessage(from(202, "a4")), CMessageQueue::OverPace);
    EXPECT_FALSE(queue.IsOverPace(201)) << "another user has its own pace";
    EXPECT_FALSE(queue.IsOverPace(CMessageQueue::LINK_SOURCE)) << "the link's own requests are not paced";
    now += 50;
    EXPECT_FALSE(queue.IsOverPace(202)) << "one command's worth later";

    EXPECT_EQ(queue.AddMessage(from(201, "b1")), CMessageQueue::Added);
    EXPECT_EQ(queue.AddMessage(from(CMessageQueue::LINK_SOURCE, "ping")), CMessageQueue::Added);
    EXPECT_EQ(queue.DropSource(202), 3u);
    EXPECT_EQ(queue.DropSource(CMessageQueue::LINK_SOURCE), 0u) << "the link's requests are never dropped";
    EXPECT_EQ(queue.GetCount(), 2u);
    std::vector<std::string> order;
    while (queue.IsMessageAvailable())
        order.push_back(queue.GetNextMessage().m_messageData.str());
    EXPECT_EQ(order, (std::vector<std::string>{"b1", "ping"}));
}

// Many consoles flooding at once keep the queue full; a console within its pace and its even share
// still gets every command in, and the floods are the ones refused.
TEST(MessageQueue, AConsoleWithinItsPaceIsNeverRefusedWhileOthersFlood)
{
    CMessageQueue::SLimits limits;
    limits.nPerConsole = 8;
    limits.nConsoles = 40;
    limits.nPacePerSecond = 20;
    limits.nPaceBurst = 10;
    CMessageQueue queue(limits);
    int64_t now = 0;
    queue.SetClock([&now] { return now; });
    auto from = [](uint64_t source, int i)
    {
        CPVMessageRequest request(1, ("c" + std::to_string(source) + ":" + std::to_string(i)).c_str());
        request.m_nSource = source;
        return request;
    };
    std::map<CMessageQueue::EAdded, int> flooders;
    int nEvicted = 0;
    int nOrdinary = 0;
    // 10 flooders (sources 100..109) send 50 commands each every 10 ms, while the box takes one;
    // console 1 sends one every 200 ms, less than its turns with the box bring.
    for (int step = 0; step < 300; ++step, now += 10)
    {
        for (uint64_t flooder = 100; flooder < 110; ++flooder)
            for (int i = 0; i < 50; ++i)
            {
                std::optional<CPVMessageRequest> evicted;
                ++flooders[queue.AddMessage(from(flooder, i), &evicted)];
                EXPECT_FALSE(evicted && evicted->m_nSource == 1) << "the ordinary console never gives way";
            }
        if (step % 20 == 0)
        {
            std::optional<CPVMessageRequest> evicted;
            EXPECT_EQ(queue.AddMessage(from(1, step), &evicted), CMessageQueue::Added) << "at step " << step;
            nEvicted += evicted ? 1 : 0;
            ++nOrdinary;
        }
        EXPECT_LE(queue.GetCount(), limits.nConsoles);
        queue.GetNextMessage();
    }
    EXPECT_GT(flooders[CMessageQueue::OverPace], 0) << "the floods are over their pace";
    EXPECT_GT(flooders[CMessageQueue::Added], 0);
    EXPECT_GT(flooders[CMessageQueue::OverTotal] + nEvicted, 0) << "the queue was full";
    EXPECT_EQ(nOrdinary, 15);
    printf("flooders: %d added, %d over their pace, %d over their share, %d over the total; %d gave way\n",
           flooders[CMessageQueue::Added], flooders[CMessageQueue::OverPace], flooders[CMessageQueue::OverShare],
           flooders[CMessageQueue::OverTotal], nEvicted);
}

TEST(MessageQueue, RefusalsOfAConsoleAreOneLineAnIntervalWithACount)
{
    CMessageQueue queue;
    uint64_t nLeftOut = 99;
    EXPECT_TRUE(queue.NoteRefusal(7, 1000, nLeftOut)) << "the first refusal is logged";
    EXPECT_EQ(nLeftOut, 0u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(queue.NoteRefusal(7, 1000 + 10 * i, nLeftOut));
    EXPECT_TRUE(queue.NoteRefusal(8, 1100, nLeftOut)) << "another console has its own line";
    EXPECT_FALSE(queue.NoteRefusal(7, 60999, nLeftOut));
    EXPECT_TRUE(queue.NoteRefusal(7, 61000, nLeftOut)) << "a minute after its last line";
    EXPECT_EQ(nLeftOut, 6u) << "with the refusals left out since";

    // The interval follows the limits.
    CMessageQueue::SLimits limits = queue.GetLimits();
    limits.nRefusalLogIntervalMs = 1000;
    queue.SetLimits(limits);
    EXPECT_FALSE(queue.NoteRefusal(7, 61999, nLeftOut));
    EXPECT_TRUE(queue.NoteRefusal(7, 62000, nLeftOut));
    EXPECT_EQ(nLeftOut, 1u);
}
