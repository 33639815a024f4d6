// What floods cost in the log of the real Communications Manager, with the PBX simulator answering
// as fast as it can: one console flooding the PBX with commands, and strangers connecting from eight
// loopback addresses again and again. The log set must keep an hour of history at the default level
// under either (the bytes written a second, times 3600, fit in the set), and the lines of another
// console's ordinary work are all there.
//
// The figures each test saw (bytes a second, the hours the set keeps, the flood's size) go to its
// output.
#include "E2ESupport.h"

#include "LoopbackSockets.h"
#include "ProcessFigures.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

// The log set as the test configures it: files of this size, this many older ones beside the
// current file.
constexpr long long kFileBytes = 25000000;
constexpr int kOlderFiles = 10;
constexpr double kSetBytes = static_cast<double>(kFileBytes) * (kOlderFiles + 1);

template <class Record> std::string Repeated(const Record& record, size_t nMessages)
{
    CNetMessage message(Record::kId);
    Write(message, record);
    CNetMessageBytes bytes = EncodeNetMessage(message);
    const std::string one = std::string(bytes->begin(), bytes->end()) + "\x07\x07\x07";
    std::string block;
    for (size_t i = 0; i < nMessages; ++i)
        block += one;
    return block;
}

class LogHistoryE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        site.environment["HALVENDRIX_LOG_FILE_BYTES"] = std::to_string(kFileBytes);
        site.environment["HALVENDRIX_LOG_FILES"] = std::to_string(kOlderFiles);
        // The floods here last as long as the measure needs: a flooder is not disconnected.
        site.environment["HALVENDRIX_CONSOLE_LIMITS"] = "floodRefusals=0";
        ASSERT_TRUE(site.Start()) << site.Log();
        m_logs = std::filesystem::path(DaemonLogPath(site.root)).parent_path().string();
        // Every command that reaches the PBX is counted as it arrives.
        site.sim.SetFrameObserver(
            [this](const CSimFrame& frame, Clock::time_point)
            {
                if (frame.text == m_floodCommand)
                    ++m_nFloodReceived;
            });
    }

    // A console's ordinary work during a flood: a flash on its own extension, sent when the last
    // one has reached the PBX.
    void OrdinaryCommand(CScriptedConsole& console)
    {
        SCommandFlash flash;
        flash.extension = 11001;
        flash.digit = 0;
        const int nBefore = site.sim.CountReceived(m_ordinaryCommand);
        ASSERT_TRUE(console.SendRecord(flash));
        ASSERT_TRUE(PollUntil([&] { return site.sim.CountReceived(m_ordinaryCommand) > nBefore; }, 10000, 2));
    }

    // The bytes written a second over the time from the start to the end of the flood: the bytes
    // are those in the files once the flood's lines have reached them.
    struct SMeasure
    {
        long long nBytesBefore = 0;
        Clock::time_point start;
    };
    SMeasure Begin()
    {
        EXPECT_TRUE(site.LogFlushed());
        return {FolderBytes(m_logs), Clock::now()};
    }
    double BytesPerSecond(const SMeasure& measure)
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - measure.start).count();
        EXPECT_TRUE(site.LogFlushed());
        return static_cast<double>(FolderBytes(m_logs) - measure.nBytesBefore) / seconds;
    }

    CSiteUnderTest site;
    std::string m_logs;
    const std::string m_floodCommand = "AT|!C=11002,H\r";
    const std::string m_ordinaryCommand = "AT|!C=11001,F\r";
    std::atomic<long> m_nFloodReceived{0};
};
} // namespace

// One console sends Hangup for its own extension as fast as the daemon reads it, and the PBX
// answers each at once. An accepted command writes one line at the default level (its reply, the
// command and the console) and a console's flood writes a few of them a minute: the log keeps an
// hour, and another console's commands meanwhile each have their line.
TEST_F(LogHistoryE2ETest, ACommandFloodLeavesAnHourOfHistoryAndTheOthersLines)
{
    site.sim.SetReplyDelayMs(0);
    auto flooder = site.LogIn("202");
    auto ordinary = site.LogIn("201");
    ASSERT_TRUE(flooder && ordinary);
    flooder->SetKeepMessages(false);

    SCommandHangup hangup;
    hangup.extension = 11002;
    const std::string block = Repeated(hangup, 256);
    const SMeasure measure = Begin();
    std::atomic<bool> bStop{false};
    std::atomic<long long> nSent{0};
    std::thread flood(
        [&]
        {
            while (!bStop.load() && flooder->SendRaw(block))
                nSent += 256;
        });
    // The flood runs until the daemon has taken many thousands of its commands (those over the
    // console's pace are refused, the rest reach the PBX); the other console works meanwhile.
    const int nOrdinary = 10;
    const long long nFloodTarget = 100000;
    for (int i = 0; i < nOrdinary; ++i)
    {
        const long long target = nSent.load() + nFloodTarget / nOrdinary;
        ASSERT_TRUE(PollUntil([&] { return nSent.load() >= target; }, 60000, 2))
            << nSent.load() << " of the flood's commands were taken by the daemon";
        OrdinaryCommand(*ordinary);
    }
    // Refusals cost the daemon little, so the flood's commands go fast: it goes on for a few
    // seconds, so that the rate is the flood's and not that of the few lines every login writes.
    PollUntil([&] { return Clock::now() - measure.start >= std::chrono::seconds(3); }, 10000, 20);
    ASSERT_GT(m_nFloodReceived.load(), 0) << "the flood's first commands reach the PBX";
    const double seconds = std::chrono::duration<double>(Clock::now() - measure.start).count();
    bStop = true;
    flood.join();
    const double bytesPerSecond = BytesPerSecond(measure);

    printf(
        "command flood: %lld sent, %ld reached the PBX in %.1f s (%.0f a second); log %.0f bytes a second, "
        "the set of %.0f MB keeps %.1f hours\n",
        nSent.load(), m_nFloodReceived.load(), seconds, m_nFloodReceived.load() / seconds, bytesPerSecond,
        kSetBytes / 1e6, kSetBytes / (bytesPerSecond * 3600));
    EXPECT_LE(bytesPerSecond * 3600, kSetBytes) << "the log keeps an hour of history under the flood";
    EXPECT_EQ(site.CountInAllLogs("to \"AT|!C=11001,F\" of user "), nOrdinary)
        << "every command of the other console has its line";
    EXPECT_GE(site.CountInAllLogs("to \"AT|!C=11002,H\" of user "), 1) << "the flood's first commands are told";
    EXPECT_EQ(site.CountInAllLogs("Sending to PBX"), 0) << "no dump at the default level";
    EXPECT_TRUE(ordinary->IsConnected());
}

// Strangers connect from eight loopback addresses as fast as they can and go again: some close at
// once, some send bytes that are no message, some reset the connection. The addresses write a few
// lines a minute each: the log keeps an hour, and a console's commands meanwhile each have their
// line.
TEST_F(LogHistoryE2ETest, AConnectionFloodFromEightAddressesLeavesAnHourOfHistory)
{
    auto ordinary = site.LogIn("201");
    ASSERT_TRUE(ordinary);

    const SMeasure measure = Begin();
    std::atomic<bool> bStop{false};
    std::atomic<long> nConnections{0};
    std::atomic<long> nFailed{0};
    std::vector<std::thread> strangers;
    for (int a = 0; a < 8; ++a)
        strangers.emplace_back(
            [&, a]
            {
                const std::string source = "127.3." + std::to_string(a) + "." + std::to_string(10 + a);
                for (long i = 0; !bStop.load(); ++i)
                {
                    int fd = ConnectFrom(source, site.serverPort);
                    if (fd < 0)
                    {
                        ++nFailed;
                        continue;
                    }
                    if (i % 3 == 1)
                    {
                        const char junk[] = "\xff\xff\xff\x7f no message at all";
                        (void)!send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL);
                    }
                    else if (i % 3 == 2)
                    {
                        struct linger reset = {1, 0};
                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    }
                    close(fd);
                    ++nConnections;
                }
            });
    const int nOrdinary = 10;
    const long nFloodTarget = 20000;
    for (int i = 0; i < nOrdinary; ++i)
    {
        const long target = nConnections.load() + nFloodTarget / nOrdinary;
        ASSERT_TRUE(PollUntil([&] { return nConnections.load() >= target; }, 60000, 2));
        OrdinaryCommand(*ordinary);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - measure.start).count();
    bStop = true;
    for (std::thread& stranger : strangers)
        stranger.join();
    const double bytesPerSecond = BytesPerSecond(measure);

    printf("connection flood: %ld connections from 8 addresses in %.1f s (%.0f a second, %ld could not be "
           "made); log %.0f bytes a second, the set of %.0f MB keeps %.1f hours\n",
           nConnections.load(), seconds, nConnections.load() / seconds, nFailed.load(), bytesPerSecond,
           kSetBytes / 1e6, kSetBytes / (bytesPerSecond * 3600));
    EXPECT_LE(bytesPerSecond * 3600, kSetBytes) << "the log keeps an hour of history under the flood";
    EXPECT_EQ(site.CountInAllLogs("to \"AT|!C=11001,F\" of user "), nOrdinary)
        << "every command of the console has its line";
    EXPECT_TRUE(ordinary->IsConnected());
}
