// The console connections of the real Communications Manager under load and abuse, with the PBX
// simulator and consoles on loopback: a console that stops reading among many, consoles that send a
// byte at a time or close in the middle of a message, 64 consoles logging in at once, strangers
// that connect and never log in, a keep-alive flood before login, and password guessing.
//
// The limits and times of the program are shortened through HALVENDRIX_CONSOLE_LIMITS; the figures
// each test saw (admission times, memory, log growth, guesses per second) go to its output.
#include "E2ESupport.h"

#include "LoopbackSockets.h"
#include "ProcessFigures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ConsoleProtocol;

namespace
{
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Wire(const CNetMessage& message)
{
    CNetMessageBytes bytes = EncodeNetMessage(message);
    return std::string(bytes->begin(), bytes->end()) + "\x07\x07\x07";
}

template <class Record> std::string WireRecord(const Record& record)
{
    CNetMessage message(Record::kId);
    Write(message, record);
    return Wire(message);
}

SUserJoin Join(const std::string& extension, const std::string& password)
{
    SUserJoin join;
    join.version = "7.31.1";
    join.extension = extension.c_str();
    join.password = password.c_str();
    return join;
}

class ConnectionsE2ETest : public ::testing::Test
{
protected:
    // A console connected and logged in as a configured user, its loads received.
    std::unique_ptr<CScriptedConsole> LogInAs(const std::string& extension, const std::string& password)
    {
        auto console = site.Connect();
        if (!console)
            return nullptr;
        if (console->Login(extension.c_str(), password.c_str()) != ServerProvisioningData)
        {
            ADD_FAILURE() << "login of " << extension << " failed";
            return nullptr;
        }
        return console;
    }

    pid_t DaemonPid() { return site.daemon ? site.daemon->Pid() : -1; }

    // The daemon's own log folder.
    std::string LogsFolder() { return site.root / "opt/halvendrix/Logs/Communication Manager"; }
    CSiteUnderTest site;
};
} // namespace

// One console that stops reading is dropped when what waits for it passes its bound or its writes
// stall; the others get every event of a flood from the PBX meanwhile.
TEST_F(ConnectionsE2ETest, AConsoleThatStopsReadingIsDroppedAndTheOthersGetEverything)
{
    // Big chats to the stalled console, their pace open, fill what its socket holds and its share of
    // its queue for chat (half the queue, the rest refused to their sender); the PBX's events fill
    // the rest of its queue, or its writes stall for the send time-out. That is set for a loaded
    // machine, where a console that reads may wait seconds for its turn.
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] =
        "maxQueuedBytes=262144,sendTimeoutMs=10000,chatTextsPerSecond=100000,chatTextBurst=100000,"
        "chatBytesPerSecond=1000000000,chatByteBurst=1000000000";
    ASSERT_TRUE(site.Start());
    std::vector<std::unique_ptr<CScriptedConsole>> readers;
    for (const char* extension : {"201", "202", "203"})
    {
        readers.push_back(site.LogIn(extension));
        ASSERT_TRUE(readers.back());
    }
    auto stalled = std::make_unique<CScriptedConsole>();
    stalled->SetReceiveBufferSize(4096);
    ASSERT_TRUE(stalled->Connect("127.0.0.1", site.serverPort));
    ASSERT_EQ(stalled->Login("204", SiteUser("204").password.c_str()), ServerProvisioningData);
    stalled->SetReading(false);

    std::thread chatter(
        [&]
        {
            SPrivateMessage chat;
            chat.sender = 11001;
            chat.receiver = 11004;
            chat.text = std::string(100000, 'c').c_str();
            for (int i = 0; i < 80 && readers[0]->IsConnected(); ++i)
                readers[0]->SendRecord(chat);
        });
    const int nEvents = 3000;
    for (int k = 0; k < nEvents; ++k)
    {
        std::string error;
        ASSERT_TRUE(site.sim.Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                                 { return pbx.SetDnd(11005, k % 2 == 0, events, e); },
                                 error))
            << error;
    }
    chatter.join();
    auto changesOf11005 = [](const std::vector<CNetMessage>& messages)
    {
        int count = 0;
        for (const CNetMessage& message : messages)
            if (message.GetId() == ExtensionStatusChanged)
            {
                SExtensionStatusChanged changed;
                Read(message, changed);
                for (const auto& entry : changed.entries)
                    count += entry.url == 11005 ? 1 : 0;
            }
        return count;
    };
    for (auto& reader : readers)
        EXPECT_TRUE(reader->WaitUntil([&](const auto& messages) { return changesOf11005(messages) >= nEvents; },
                                      60000))
            << "every event reached every console that reads";
    EXPECT_TRUE(PollUntil(
        [&]
        {
            return site.CountInLog("the console does not read") + site.CountInLog("error code = 10060") > 0;
        },
        20000));
    stalled->SetReading(true);
    EXPECT_TRUE(stalled->WaitForEnd(20000)) << "the console that stopped reading was dropped";
    for (auto& reader : readers)
        EXPECT_TRUE(reader->IsConnected());
}

// A console that sends one byte at a time is served like any other; one that closes in the middle
// of a message leaves nothing behind but its departure.
TEST_F(ConnectionsE2ETest, BytesOneAtATimeAndACloseInTheMiddleOfAMessage)
{
    ASSERT_TRUE(site.Start());
    auto reception = site.LogIn("201");
    ASSERT_TRUE(reception);

    auto slow = site.Connect();
    ASSERT_TRUE(slow);
    for (char byte : WireRecord(Join("202", SiteUser("202").password)))
        ASSERT_TRUE(slow->SendRaw(std::string(1, byte)));
    ASSERT_TRUE(slow->WaitForMessage(ServerProvisioningData, 10000));
    SPrivateMessage chat;
    chat.sender = 11002;
    chat.receiver = 11001;
    chat.text = "one byte after another \x07\x07\x07 and on";
    for (char byte : WireRecord(chat))
        ASSERT_TRUE(slow->SendRaw(std::string(1, byte)));
    SPrivateMessage received;
    ASSERT_TRUE(reception->WaitForRecord(received, 10000));
    EXPECT_EQ(received.text, chat.text);

    auto leaving = site.LogIn("203");
    ASSERT_TRUE(leaving);
    std::string half = WireRecord(chat);
    half.resize(half.size() / 2);
    ASSERT_TRUE(leaving->SendRaw(half));
    leaving->Close();
    SOnlineStatus offline;
    std::function<bool(const SOnlineStatus&)> offlineOf11003 = [](const SOnlineStatus& status)
    { return status.url == "11003" && status.online == 0; };
    EXPECT_TRUE(reception->WaitForRecord(offline, 10000, offlineOf11003));
    EXPECT_TRUE(site.LogIn("203")) << "the extension logs in again";
    EXPECT_TRUE(reception->IsConnected());
    EXPECT_TRUE(slow->IsConnected());
}

// 64 consoles log in at the same moment: all are admitted, on a fixed number of threads; the 65th
// login is refused.
TEST_F(ConnectionsE2ETest, SixtyFourConsolesLogInAtOnce)
{
    for (int i = 1; i <= 65; ++i)
        site.extraUsers.push_back({std::to_string(5000 + i), "pw-" + std::to_string(5000 + i), false, 0});
    site.WriteConfiguration();
    ASSERT_TRUE(site.Start());
    const long nThreadsWithNone = ProcStatusNumber(DaemonPid(), "Threads");

    std::vector<std::unique_ptr<CScriptedConsole>> consoles;
    for (int i = 1; i <= 64; ++i)
    {
        consoles.push_back(std::make_unique<CScriptedConsole>());
        ASSERT_TRUE(consoles.back()->Connect("127.0.0.1", site.serverPort));
    }
    Clock::time_point start = Clock::now();
    for (int i = 1; i <= 64; ++i)
        ASSERT_TRUE(consoles[i - 1]->SendRecord(Join(std::to_string(5000 + i), "pw-" + std::to_string(5000 + i))));
    double slowestMs = 0;
    for (auto& console : consoles)
    {
        ASSERT_TRUE(console->WaitForMessage(ServerProvisioningData, 30000));
        slowestMs = std::max(slowestMs, MsSince(start));
    }
    const long nThreadsWith64 = ProcStatusNumber(DaemonPid(), "Threads");
    printf("64 logins at once: all admitted within %.1f ms; daemon threads %ld without consoles, %ld with 64\n",
           slowestMs, nThreadsWithNone, nThreadsWith64);
    EXPECT_EQ(nThreadsWith64, nThreadsWithNone) << "no thread per console";

    CScriptedConsole refused;
    ASSERT_TRUE(refused.Connect("127.0.0.1", site.serverPort));
    ASSERT_TRUE(refused.SendRecord(Join("5065", "pw-5065")));
    EXPECT_TRUE(refused.WaitForEnd(10000)) << "the 65th login is refused";
    for (auto& console : consoles)
        EXPECT_TRUE(console->IsConnected());
}

// 200 strangers connect and never log in: they take no console slot, the oldest make room, and a
// real console still logs in at once.
TEST_F(ConnectionsE2ETest, TwoHundredIdleConnectionsAndARealConsoleStillLogsIn)
{
    ASSERT_TRUE(site.Start());
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i)
    {
        // Most from one host, some from others.
        std::string from = i % 4 == 0 ? "127.0.0." + std::to_string(10 + i % 40) : "127.0.0.2";
        int fd = ConnectFrom(from, site.serverPort);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    Clock::time_point start = Clock::now();
    auto console = site.LogIn("201");
    const double admissionMs = MsSince(start);
    ASSERT_TRUE(console);
    int nClosed = 0;
    for (int fd : idle)
        nClosed += WaitForEnd(fd, 0) ? 1 : 0;
    printf("200 idle connections: a console logged in in %.1f ms; %d of the idle were closed to make room\n",
           admissionMs, nClosed);
    EXPECT_GT(nClosed, 0) << "the host with many idle connections gave way";
    for (int fd : idle)
        close(fd);
}

// Strangers flood keep-alives (and messages they may not send yet) before logging in: memory and
// the Logs folder stay bounded, and a real console logs in meanwhile.
TEST_F(ConnectionsE2ETest, AKeepAliveFloodBeforeLoginStaysBounded)
{
    ASSERT_TRUE(site.Start());
    auto warmUp = site.LogIn("202");
    ASSERT_TRUE(warmUp);
    const std::string logs = LogsFolder();
    // The lines of the start and of that login are in the file before the growth is measured.
    ASSERT_TRUE(PollUntil([&] { return site.CountInLog("User 202 connected to server") > 0; }, 10000));
    const long rssBeforeKiB = ProcStatusNumber(DaemonPid(), "VmRSS");
    const long long logBefore = FolderBytes(logs);

    std::string keepAlives;
    for (int i = 0; i < 4096; ++i)
        keepAlives += Wire(CNetMessage(IsServerAlive));
    SPrivateMessage early;
    early.sender = 11001;
    early.receiver = 11002;
    early.text = "not yet";
    std::string earlyChats;
    for (int i = 0; i < 1024; ++i)
        earlyChats += WireRecord(early);
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t)
        flooders.emplace_back(
            [&, t]
            {
                int fd = ConnectFrom("127.0.0.3", site.serverPort);
                const std::string& bytes = t == 3 ? earlyChats : keepAlives;
                while (fd >= 0 && !stop.load())
                {
                    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                if (fd >= 0)
                    close(fd);
            });
    // The flood is under way, and then goes on while a console logs in (the amounts, not times).
    auto floodReaches = [&](long long bytes) { return PollUntil([&] { return sent.load() >= bytes; }, 20000); };
    floodReaches(2LL << 20);
    Clock::time_point start = Clock::now();
    auto console = site.LogIn("201");
    const double admissionMs = MsSince(start);
    floodReaches(sent.load() + (16LL << 20));
    const long rssDuringKiB = ProcStatusNumber(DaemonPid(), "VmRSS");
    stop = true;
    for (auto& flooder : flooders)
        flooder.join();
    ASSERT_TRUE(console);
    // What the flood and the login wrote is in the file once a later broadcast's line is.
    std::string error;
    ASSERT_TRUE(site.sim.Run([](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                             { return pbx.SetDnd(11005, true, events, e); },
                             error))
        << error;
    ASSERT_TRUE(
        PollUntil([&] { return site.CountInLog("Sent ExtensionStatusChanged to 2 of 2 consoles") > 0; }, 10000));
    const long long logGrowth = FolderBytes(logs) - logBefore;
    printf("keep-alive flood: %.1f MB sent; a console logged in in %.1f ms; daemon memory %ld KiB before, "
           "%ld KiB during; Logs folder grew by %lld bytes\n",
           static_cast<double>(sent.load()) / 1e6, admissionMs, rssBeforeKiB, rssDuringKiB, logGrowth);
    EXPECT_LT(logGrowth, 256 * 1024) << "keep-alives write nothing; early messages a few lines";
#ifndef HALVENDRIX_SANITIZED
    EXPECT_LT(rssDuringKiB - rssBeforeKiB, 64 * 1024) << "the flood does not pile up in memory";
#endif
    EXPECT_TRUE(warmUp->IsConnected());
}

// The log keeps its history under traffic: a message to every console is one line naming it and
// the consoles it reached, and keep-alives write nothing.
TEST_F(ConnectionsE2ETest, ABroadcastIsOneLineAndKeepAlivesWriteNone)
{
    ASSERT_TRUE(site.Start());
    std::vector<std::unique_ptr<CScriptedConsole>> consoles;
    for (const char* extension : {"201", "202", "203"})
    {
        consoles.push_back(site.LogIn(extension));
        ASSERT_TRUE(consoles.back());
    }
    // What was logged so far is in the file once a later broadcast's line is.
    auto flushedAfterBroadcast = [&](const std::string& line, int nBefore)
    { return PollUntil([&] { return site.CountInLog(line) > nBefore; }, 10000); };
    const std::string dndLine = "Sent ExtensionStatusChanged to 3 of 3 consoles";
    const int nDndLines = site.CountInLog(dndLine);
    std::string error;
    ASSERT_TRUE(site.sim.Run([](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                             { return pbx.SetDnd(11005, true, events, e); },
                             error))
        << error;
    ASSERT_TRUE(flushedAfterBroadcast(dndLine, nDndLines)) << site.Log();
    // Every read that brought a message the server takes up leaves its lines; keep-alives do not.
    const int nReadLinesBefore = site.CountInLog("received size is");

    // Each console sends keep-alives, then a chat that shows the server has read them.
    const std::string keepAlive = Wire(CNetMessage(IsServerAlive));
    for (size_t i = 0; i < consoles.size(); ++i)
    {
        for (int k = 0; k < 200; ++k)
            ASSERT_TRUE(consoles[i]->SendRaw(keepAlive));
        SPrivateMessage chat;
        chat.sender = static_cast<int>(11001 + i);
        chat.receiver = i == 0 ? 11002 : 11001;
        chat.text = "after the keep-alives";
        ASSERT_TRUE(consoles[i]->SendRecord(chat));
    }
    auto chatsTo = [](CScriptedConsole& console)
    {
        int count = 0;
        for (long id : console.MessageIds())
            count += id == PrivateMessage ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(PollUntil([&] { return chatsTo(*consoles[0]) >= 2 && chatsTo(*consoles[1]) >= 1; }, 10000));

    ASSERT_TRUE(site.sim.IncomingCall(12, "202", "5550100", "Bob"));
    for (auto& console : consoles)
    {
        SCallerId callerId;
        ASSERT_TRUE(console->WaitForRecord(callerId, 10000));
    }
    auto callerIdsOf = [](CScriptedConsole& console)
    {
        int count = 0;
        for (long id : console.MessageIds())
            count += id == CallerId ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(PollUntil(
        [&] { return site.CountInLog("Sent CallerId to 3 of 3 consoles") >= callerIdsOf(*consoles[0]); }, 10000))
        << site.Log();

    // Lines of the console server's sending side that speak of the caller (its record of the PBX's
    // state notes each PBX event once): only the broadcast's own, one for each caller-id message a
    // console got.
    const std::string log = site.Log();
    int nBroadcastLines = 0;
    int nOtherLines = 0;
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        start = end + 2;
        if (line.find("/netserver/") == std::string::npos)
            continue;
        if (line.find("Sent CallerId to 3 of 3 consoles") != std::string::npos)
            ++nBroadcastLines;
        else if (line.find("CallerId") != std::string::npos || line.find("5550100") != std::string::npos ||
                 line.find("Bob") != std::string::npos)
        {
            ++nOtherLines;
            ADD_FAILURE() << "more than the broadcast's line: " << line;
        }
    }
    EXPECT_EQ(nBroadcastLines, callerIdsOf(*consoles[0])) << "one line per message to every console";
    EXPECT_EQ(nOtherLines, 0);
    EXPECT_EQ(site.CountInLog("IsServerAlive"), 0) << "keep-alives are not logged";
    EXPECT_EQ(site.CountInLog("received size is"), nReadLinesBefore) << "reads are logged at the detailed level only";
    for (auto& console : consoles)
        EXPECT_TRUE(console->IsConnected());
}

// Guessing passwords from one address is slowed after 10 failures: each further attempt waits
// longer (the delays are shortened here), and the right password then still logs in.
TEST_F(ConnectionsE2ETest, FortyWrongPasswordsAreSlowedAndTheRightOneThenWorks)
{
    const int nFirstDelayMs = 25;
    const int nMaxDelayMs = 100;
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] =
        "throttleFirstDelayMs=" + std::to_string(nFirstDelayMs) + ",throttleMaxDelayMs=" + std::to_string(nMaxDelayMs);
    ASSERT_TRUE(site.Start());

    std::unique_ptr<CScriptedConsole> guesser;
    std::vector<double> answerMs;
    Clock::time_point start = Clock::now();
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        if (attempt % 5 == 0)
        {
            // Five failures close a connection: the guesser connects again.
            if (guesser)
            {
                EXPECT_TRUE(guesser->WaitForEnd(10000));
            }
            guesser = site.Connect();
            ASSERT_TRUE(guesser);
        }
        size_t from = guesser->Count();
        Clock::time_point sentAt = Clock::now();
        ASSERT_TRUE(guesser->SendRecord(Join("201", "wrong-" + std::to_string(attempt))));
        ASSERT_TRUE(guesser->WaitForMessage(RepeatInitialExtensionLoadPromptPassword, 20000, nullptr, from))
            << "attempt " << attempt;
        answerMs.push_back(MsSince(sentAt));
    }
    const double guessingMs = MsSince(start);
    int delay = nFirstDelayMs;
    for (int attempt = 10; attempt < 40; ++attempt)
    {
        EXPECT_GE(answerMs[static_cast<size_t>(attempt)], delay - 1) << "attempt " << attempt;
        delay = std::min(delay * 2, nMaxDelayMs);
    }
    ASSERT_TRUE(guesser->WaitForEnd(10000));
    auto console = LogInAs("201", SiteUser("201").password);
    EXPECT_TRUE(console) << "the right password still logs in";
    EXPECT_EQ(site.CountInLog("its further logins are answered late"), 1) << "one line when the slowing starts";
    printf("40 wrong passwords in %.0f ms (%.1f guesses per second with the delays shortened to %d..%d ms)\n",
           guessingMs, 40000.0 / guessingMs, nFirstDelayMs, nMaxDelayMs);
}

// Floods a console may repeat without end (connections that close before logging in, requests it
// may send again and again) write at most a line each, so the log's older files keep what was
// written before them.
TEST_F(ConnectionsE2ETest, ConnectCloseAndRequestFloodsLeaveTheOlderHistoryInPlace)
{
    // Small files, so that the flood would push the history out of the set if it wrote much.
    site.environment["HALVENDRIX_LOG_FILE_BYTES"] = "100000";
    ASSERT_TRUE(site.Start());
    auto console = site.LogIn("201");
    ASSERT_TRUE(console);
    const std::string logs = LogsFolder();
    const std::string firstLine = "**************** New Instance";
    auto tail = [&]
    {
        const std::string text = site.AllLogs();
        return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    };
    ASSERT_TRUE(site.LogFlushed());
    long long before = FolderBytes(logs);

    const int nConnections = 2000;
    for (int i = 0; i < nConnections; ++i)
    {
        int fd = ConnectFrom("127.0.0.5", site.serverPort);
        ASSERT_GE(fd, 0) << i;
        close(fd);
    }
    ASSERT_TRUE(site.LogFlushed()) << tail();
    const long long afterConnections = FolderBytes(logs);

    // The console is available for chat, so every request has an answer.
    SOnlineStatusNotification available;
    available.url = "11001";
    available.online = 1;
    ASSERT_TRUE(console->SendRecord(available));
    const int nRequests = 2000;
    SOnlineStatusRequest request;
    request.dialNumber = 202;
    request.url = 11002;
    for (int i = 0; i < nRequests; ++i)
        ASSERT_TRUE(console->SendRecord(request));
    ASSERT_TRUE(console->WaitUntil(
        [&](const std::vector<CNetMessage>& messages)
        {
            int answers = 0;
            for (const CNetMessage& message : messages)
                answers += message.GetId() == OnlineStatus ? 1 : 0;
            return answers >= nRequests;
        },
        60000));
    ASSERT_TRUE(site.LogFlushed()) << tail();
    const long long afterRequests = FolderBytes(logs);

    const double perConnection = static_cast<double>(afterConnections - before) / nConnections;
    const double perRequest = static_cast<double>(afterRequests - afterConnections) / nRequests;
    printf("log bytes: %.1f per connection closed before login, %.1f per repeated request\n", perConnection,
           perRequest);
    EXPECT_LT(perConnection, 400) << "at most one line per connection before login";
    EXPECT_LT(perRequest, 50) << "no line per repeated request";
    EXPECT_NE(site.AllLogs().find(firstLine), std::string::npos) << "the first line before the floods is kept";
    EXPECT_TRUE(console->IsConnected());
}

// A daemon that cannot open its log says so once on standard error (the journal under systemd) and
// goes on serving.
TEST_F(ConnectionsE2ETest, ADaemonThatCannotOpenItsLogSaysSoOnceAndServes)
{
    // A plain file stands where the log folder would be.
    std::filesystem::remove_all(LogsFolder());
    TestRoot::WriteFile(LogsFolder(), "no folder\n");
    site.errorFile = site.root / "daemon-stderr.txt";
    ASSERT_TRUE(site.Start());
    auto first = site.LogIn("201");
    ASSERT_TRUE(first) << "the daemon serves without its log";
    auto second = site.LogIn("202");
    ASSERT_TRUE(second);
    const std::string line = "HalvendrixConsoleCommunicationManager.log cannot be opened";
    ASSERT_TRUE(PollUntil([&] { return TestRoot::ReadFile(site.errorFile).find(line) != std::string::npos; }, 10000));
    first.reset();
    second.reset();
    // Its last lines are written (or found unwritable) when it stops.
    site.Stop();
    const std::string errors = TestRoot::ReadFile(site.errorFile);
    size_t count = 0;
    for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << errors;
}

// Requests that are refused or ignored, repeated at will - a non-administrator's options request
// and PBX reset, a chat under another sender, a command naming no number of the plan - and what a
// connection sends before logging in write a line per cause and console a minute, not a line per
// request: the flood leaves the log as it was, and the count of what was left out is told.
TEST_F(ConnectionsE2ETest, ARefusedRequestFloodWritesALinePerCauseNotPerRequest)
{
    ASSERT_TRUE(site.Start());
    auto console = site.LogIn("202"); // no administrator rights
    ASSERT_TRUE(console);
    auto stranger = site.Connect();
    ASSERT_TRUE(stranger);
    ASSERT_TRUE(site.LogFlushed());
    const long long before = FolderBytes(LogsFolder());

    SCommandHangup hangup;
    hangup.extension = 99999; // no number of the numbering plan
    SPrivateMessage chat;
    chat.sender = SiteUser("203").url; // not the console's own
    chat.receiver = SiteUser("201").url;
    chat.text = "under another name";
    std::string round = WireRecord(SServerOptionsRequest()) + WireRecord(SResetPBX()) + WireRecord(chat) +
                        WireRecord(hangup);
    const std::string strangerRound = WireRecord(hangup) + WireRecord(chat) + WireRecord(SResetPBX()) +
                                      WireRecord(SServerOptionsRequest());
    const int nRoundsPerBurst = 100;
    const int nBursts = 50;
    std::string burst, strangerBurst;
    for (int i = 0; i < nRoundsPerBurst; ++i)
    {
        burst += round;
        strangerBurst += strangerRound;
    }
    for (int i = 0; i < nBursts; ++i)
    {
        ASSERT_TRUE(console->SendRaw(burst));
        ASSERT_TRUE(stranger->SendRaw(strangerBurst));
    }
    const int nRounds = nRoundsPerBurst * nBursts;
    const int nRequests = 2 * 4 * nRounds;
    // Every refused options request is answered; a wrong password after the stranger's flood is
    // answered once the flood has been read.
    ASSERT_TRUE(console->WaitUntil(
        [&](const std::vector<CNetMessage>& messages)
        {
            return std::count_if(messages.begin(), messages.end(), [](const CNetMessage& m)
                                 { return m.GetId() == ServerOptionsLocked; }) >= nRounds;
        },
        60000));
    ASSERT_TRUE(stranger->SendRecord(Join("201", "wrong")));
    ASSERT_TRUE(stranger->WaitForMessage(RepeatInitialExtensionLoadPromptPassword, 20000));
    ASSERT_TRUE(site.LogFlushed());
    const double perRequest = static_cast<double>(FolderBytes(LogsFolder()) - before) / nRequests;
    printf("log bytes per refused request: %.3f (%d requests, half of them before a login)\n", perRequest,
           nRequests);
    EXPECT_LT(perRequest, 0.1) << "a line per cause a minute, not per request";
    EXPECT_NE(site.AllLogs().find("**************** New Instance"), std::string::npos) << "the first line is kept";
    // The first of each cause is told.
    for (const char* line : {"has no administrator rights: ServerOptionsRequest is refused",
                             "has no administrator rights: ResetPBX is refused", "names sender 11003",
                             "refused: extension 99999 is not a number of the numbering plan"})
        EXPECT_EQ(site.CountInAllLogs(line), 1) << line;
    EXPECT_EQ(site.CountInAllLogs("has not logged in: "), 1) << "one line for the stranger, whatever it sent";

    // The console leaves: one line counts what was left out.
    console->Close();
    stranger->Close();
    ASSERT_TRUE(PollUntil([&] { return site.CountInAllLogs("closed with refused requests left out of the log") == 1; },
                          10000))
        << site.AllLogs().substr(0, 0);
    const std::string all = site.AllLogs();
    const std::string expected = "another sender: " + std::to_string(nRounds - 1);
    EXPECT_NE(all.find(expected), std::string::npos) << expected;
}

// What one PBX event costs in the log at the default level: the frame's line and the line of the
// broadcast it leads to, no dump and no copies of its fields. The figure gives the history that
// the log's bound keeps at 200 events a second.
TEST_F(ConnectionsE2ETest, APbxEventCostsAFewLinesOfLog)
{
    ASSERT_TRUE(site.Start());
    auto console = site.LogIn("201");
    ASSERT_TRUE(console);
    const std::string logs = LogsFolder();
    const std::string line = "Sent ExtensionStatusChanged to 1 of 1 consoles";
    auto setDnd = [&](bool on)
    {
        std::string error;
        EXPECT_TRUE(site.sim.Run([on](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                                 { return pbx.SetDnd(11005, on, events, e); },
                                 error))
            << error;
    };
    setDnd(true);
    ASSERT_TRUE(PollUntil([&] { return site.CountInLog(line) >= 1; }, 10000));
    const int nBefore = site.CountInLog(line);
    const long long before = FolderBytes(logs);
    const int nEvents = 1000;
    for (int k = 0; k < nEvents; ++k)
        setDnd(k % 2 == 0 ? false : true);
    ASSERT_TRUE(PollUntil([&] { return site.CountInLog(line) >= nBefore + nEvents; }, 30000)) << site.CountInLog(line);
    const double perEvent = static_cast<double>(FolderBytes(logs) - before) / nEvents;
    const double boundBytes = 25e6 * 11; // the current file and ten older ones
    printf("log bytes per PBX event: %.0f; at 200 events a second the log keeps %.0f minutes\n", perEvent,
           boundBytes / (perEvent * 200) / 60);
    EXPECT_LT(perEvent, 1000) << "no dump and no field-by-field lines at the default level";
}

namespace
{
// Guesses at a password for the extension on connections of its own from the loopback address
// source (a new one after every five, which close the connection), and records how long each
// answer took.
class CGuesser
{
public:
    CGuesser(CSiteUnderTest& site, std::string source = "127.0.0.1") : m_site(site), m_source(std::move(source)) {}

    // One wrong guess; false when no answer came. A connection the server closed without an answer
    // (one of many that a busy server turned away) is made again and the guess sent again. A guess
    // told to come back (as many of the address's attempts at the user wait as may) is answered
    // without being tried: the guesser comes back when it was told to, within `untilMs` of the
    // clock's start.
    bool Guess(const std::string& extension, double untilMs = 0, Clock::time_point start = Clock::now())
    {
        for (int nTry = 0; nTry < 3; ++nTry)
        {
            if (!m_console || m_nOnConnection == 5)
            {
                if (m_console)
                {
                    EXPECT_TRUE(m_console->WaitForEnd(10000));
                }
                m_console = std::make_unique<CScriptedConsole>();
                m_console->SetSourceAddress(m_source);
                if (!PollUntil([&] { return m_console->Connect("127.0.0.1", m_site.serverPort); }, 10000))
                    return false;
                m_nOnConnection = 0;
            }
            const size_t nBefore = m_console->Count(RepeatInitialExtensionLoadPromptPassword);
            const size_t nDeniedBefore = m_console->Count(JoinDeniedTimedDisconnectInProgress);
            Clock::time_point sentAt = Clock::now();
            if (m_console->SendRecord(Join(extension, "wrong-" + std::to_string(answerMs.size()))) &&
                PollUntil([&] { return m_console->Count(RepeatInitialExtensionLoadPromptPassword) > nBefore ||
                                       m_console->Count(JoinDeniedTimedDisconnectInProgress) > nDeniedBefore ||
                                       m_console->HasEnded(); },
                          60000, 1))
            {
                if (m_console->Count(RepeatInitialExtensionLoadPromptPassword) > nBefore)
                {
                    answerMs.push_back(MsSince(sentAt));
                    ++m_nOnConnection;
                    return true;
                }
                if (m_console->Count(JoinDeniedTimedDisconnectInProgress) > nDeniedBefore)
                {
                    ++nToldToWait;
                    const double comeBackMs = MsSince(sentAt) + 1000.0 * ToldToWaitSeconds();
                    PollUntil([&] { return MsSince(sentAt) >= comeBackMs || MsSince(start) >= untilMs; },
                              static_cast<int>(comeBackMs) + 1000, 5);
                    return true;
                }
            }
            if (!m_console->HasEnded())
                return false;
            ++nTurnedAway;
            m_console.reset();
        }
        return false;
    }
    void Close() { m_console.reset(); }

    std::vector<double> answerMs;
    int nTurnedAway = 0; // connections closed without an answer
    int nToldToWait = 0; // guesses told to come back later, not tried

private:
    // The wait the last answer that told the guesser to come back named.
    int ToldToWaitSeconds()
    {
        int nSeconds = 1;
        for (const CNetMessage& message : m_console->Messages())
            if (message.GetId() == JoinDeniedTimedDisconnectInProgress)
            {
                SJoinDeniedTimedDisconnectInProgress denied;
                ConsoleProtocol::Read(message, denied);
                nSeconds = std::max(1, denied.timeoutSeconds);
            }
        return nSeconds;
    }

    CSiteUnderTest& m_site;
    std::string m_source;
    std::unique_ptr<CScriptedConsole> m_console;
    int m_nOnConnection = 0;
};

std::string Limits(int nFirstDelayMs, int nMaxDelayMs)
{
    return "throttleFirstDelayMs=" + std::to_string(nFirstDelayMs) + ",throttleMaxDelayMs=" +
           std::to_string(nMaxDelayMs);
}
} // namespace

// Logging in with one's own extension between the guesses at another's password clears only one's
// own failures: the guessing stays slowed.
TEST_F(ConnectionsE2ETest, GuessingBetweenValidLoginsOfAnotherUserStaysSlowed)
{
    const int nFirstDelayMs = 25;
    const int nMaxDelayMs = 100;
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] = Limits(nFirstDelayMs, nMaxDelayMs);
    ASSERT_TRUE(site.Start());

    CGuesser guesser(site);
    Clock::time_point start = Clock::now();
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        ASSERT_TRUE(guesser.Guess("201")) << "attempt " << attempt;
        // After every nine guesses, a valid login of one's own.
        if (attempt % 9 == 8)
        {
            ASSERT_TRUE(LogInAs("202", SiteUser("202").password));
        }
    }
    const double guessingMs = MsSince(start);
    for (size_t attempt = 10; attempt < guesser.answerMs.size(); ++attempt)
        EXPECT_GE(guesser.answerMs[attempt], nFirstDelayMs - 1) << "attempt " << attempt << " was not slowed";
    guesser.Close();
    EXPECT_TRUE(LogInAs("201", SiteUser("201").password)) << "the right password still logs in";
    printf("40 wrong passwords between 4 valid logins of another user in %.0f ms (%.1f guesses per second with the "
           "delays shortened to %d..%d ms)\n",
           guessingMs, 40000.0 / guessingMs, nFirstDelayMs, nMaxDelayMs);
}

// Guesses at one user spread over many addresses are counted for the user: after ten, each further
// one from an address that failed for the user is slowed (an address that never failed is not
// held behind another's guessing).
TEST_F(ConnectionsE2ETest, GuessingFromManyAddressesIsSlowedForTheUser)
{
    const int nFirstDelayMs = 25;
    const int nMaxDelayMs = 100;
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] = Limits(nFirstDelayMs, nMaxDelayMs);
    ASSERT_TRUE(site.Start());

    std::vector<double> answerMs;
    Clock::time_point start = Clock::now();
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        // Twenty addresses guess once, then each once more.
        CGuesser guesser(site, "127.0.1." + std::to_string(attempt % 20 + 1));
        ASSERT_TRUE(guesser.Guess("201")) << "attempt " << attempt;
        answerMs.push_back(guesser.answerMs[0]);
    }
    const double guessingMs = MsSince(start);
    for (size_t attempt = 20; attempt < answerMs.size(); ++attempt)
        EXPECT_GE(answerMs[attempt], nFirstDelayMs - 1) << "attempt " << attempt << " was not slowed";
    EXPECT_TRUE(LogInAs("202", SiteUser("202").password)) << "another user logs in";
    printf("40 wrong passwords from 40 addresses in %.0f ms (%.1f guesses per second with the delays shortened "
           "to %d..%d ms)\n",
           guessingMs, 40000.0 / guessingMs, nFirstDelayMs, nMaxDelayMs);
}

// Held guesses whose connections close give their turns back: twenty one-message connections
// closed at once leave the right password answered within the longest delay, and once the server
// has seen them go, the right password waits no more than if they had never come.
TEST_F(ConnectionsE2ETest, ClosedGuessesLeaveTheRightPasswordAnsweredWithinTheLongestDelay)
{
    const int nFirstDelayMs = 50;
    const int nMaxDelayMs = 2000;
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] = Limits(nFirstDelayMs, nMaxDelayMs);
    ASSERT_TRUE(site.Start());
    const std::string guess = WireRecord(Join("201", "wrong"));

    struct Pattern
    {
        const char* name;
        bool bWaitForTheServer; // the guessers half-close and wait until the server has ended them
        double nBoundMs;
    };
    for (const Pattern& pattern : {Pattern{"closed at once", false, nMaxDelayMs + 1500.0},
                                   Pattern{"seen closed", true, nMaxDelayMs / 2.0}})
    {
        SCOPED_TRACE(pattern.name);
        // Ten failures: the address and the user are slowed.
        CGuesser guesser(site);
        for (int attempt = 0; attempt < 10; ++attempt)
            ASSERT_TRUE(guesser.Guess("201"));
        guesser.Close();

        std::vector<int> sockets;
        for (int i = 0; i < 20; ++i)
        {
            int fd = ConnectFrom("127.0.0.1", site.serverPort);
            ASSERT_GE(fd, 0);
            sockets.push_back(fd);
        }
        for (int fd : sockets)
            ASSERT_EQ(send(fd, guess.data(), guess.size(), MSG_NOSIGNAL), static_cast<ssize_t>(guess.size()));
        for (int fd : sockets)
        {
            if (pattern.bWaitForTheServer)
            {
                shutdown(fd, SHUT_WR);
                EXPECT_TRUE(WaitForEnd(fd)) << "a held guess whose peer left was kept";
            }
            close(fd);
        }

        auto console = site.Connect();
        ASSERT_TRUE(console);
        Clock::time_point sentAt = Clock::now();
        // A closed guess still held gives its turn back when the right password comes; the login
        // is tried in its turn (a console told to come back tries again).
        long lLast = -1;
        for (int attempt = 0; attempt < 5 && lLast != ServerProvisioningData; ++attempt)
            lLast = console->Login("201", SiteUser("201").password.c_str(), "7.31.1", 60000);
        ASSERT_EQ(lLast, ServerProvisioningData);
        const double waitMs = MsSince(sentAt);
        // Twenty turns booked one after another would have made it wait some 35 s.
        EXPECT_LE(waitMs, pattern.nBoundMs) << "the closed connections' turns were kept";
        printf("the right password answered %.0f ms after 20 one-message connections %s (delays %d..%d ms)\n",
               waitMs, pattern.name, nFirstDelayMs, nMaxDelayMs);
    }
}

// Guessing at one account from one address over 64 connections at once gets no more guesses than
// over one: a few attempts of the address and user wait their turns, each the delay after the one
// before, and the others are told to come back, untried, so the guesses tried follow the delay
// schedule (shortened here to 250 ms doubling
// to 1 s, standing for 1 s to 30 s). The same user from an address that never failed logs in
// without waiting. The guesses tried are counted in the log's detailed lines: an attempt told to
// come back never reaches the password check.
TEST_F(ConnectionsE2ETest, GuessingOverManyConnectionsGetsNoMoreGuessesThanTheDelaySchedule)
{
    const int nFirstDelayMs = 250;
    const int nMaxDelayMs = 1000;
    site.environment["HALVENDRIX_CONSOLE_LIMITS"] =
        Limits(nFirstDelayMs, nMaxDelayMs) + ",maxWaitingPerAddress=256,maxWaiting=512" +
        // The address's pace of logins would refuse most of these at once: the delays are measured.
        ",loginAddressBurst=1000000000";
    site.environment["HALVENDRIX_LOG_DETAIL"] = "1";
    site.environment["HALVENDRIX_LOG_FILE_BYTES"] = "1000000000";
    ASSERT_TRUE(site.Start());
    const std::string address = "127.0.0.7";
    const std::string checked = "strExt: 201, strPwd: ******";
    // Ten failures: the address and the user are slowed.
    {
        CGuesser first(site, address);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(first.Guess("201"));
    }

    const int nConnections = 64;
    const double runMs = 6.0 * nMaxDelayMs;
    std::atomic<int> nAnswered{0}, nUnanswered{0}, nTurnedAway{0}, nToldToWait{0};
    std::vector<std::thread> guessers;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < nConnections; ++i)
        guessers.emplace_back(
            [&]
            {
                CGuesser guesser(site, address);
                while (MsSince(start) < runMs)
                {
                    if (!guesser.Guess("201", runMs, start))
                    {
                        ++nUnanswered;
                        break;
                    }
                    ++nAnswered;
                }
                nTurnedAway += guesser.nTurnedAway;
                nToldToWait += guesser.nToldToWait;
            });
    // Meanwhile the user logs in from an address that never failed.
    CScriptedConsole user;
    user.SetSourceAddress("127.0.0.9");
    ASSERT_TRUE(PollUntil([&] { return user.Connect("127.0.0.1", site.serverPort); }, 10000));
    Clock::time_point loginAt = Clock::now();
    EXPECT_EQ(user.Login("201", SiteUser("201").password.c_str()), ServerProvisioningData);
    const double loginMs = MsSince(loginAt);
    for (std::thread& guesser : guessers)
        guesser.join();
    const double elapsedMs = MsSince(start);
    ASSERT_TRUE(user.WaitForMessage(InitialLoadFinished, 10000));
    // Once more from another address that never failed, now that the user's delay has grown to the
    // longest: it is not held.
    CScriptedConsole again;
    again.SetSourceAddress("127.0.0.10");
    ASSERT_TRUE(PollUntil([&] { return again.Connect("127.0.0.1", site.serverPort); }, 10000));
    Clock::time_point againAt = Clock::now();
    EXPECT_EQ(again.Login("201", SiteUser("201").password.c_str()), ServerProvisioningData);
    const double againMs = MsSince(againAt);
    ASSERT_TRUE(site.LogFlushed());
    // The ten guesses before and the user's own logins were checked too.
    const int nTried = site.CountInLog(checked) - 12;

    // The schedule: the turns booked one after another within the time the guessing took.
    int nSchedule = 0;
    double bookedMs = 0;
    for (int delay = nFirstDelayMs; bookedMs + delay <= elapsedMs; delay = std::min(2 * delay, nMaxDelayMs))
    {
        bookedMs += delay;
        ++nSchedule;
    }
    printf("%d connections from one address guessing at one account for %.0f ms: %d guesses tried (the delay "
           "schedule allows %d) of %d answered; %.2f guesses per longest delay (per 30 s at the real schedule); "
           "the user from another address logged in in %.0f ms meanwhile, %.0f ms after (%d connections turned "
           "away)\n",
           nConnections, elapsedMs, nTried, nSchedule, nAnswered.load(), nTried * nMaxDelayMs / elapsedMs, loginMs,
           againMs, nTurnedAway.load());
    EXPECT_EQ(nUnanswered.load(), 0) << "every attempt is answered";
    EXPECT_GT(nToldToWait.load(), 0) << "attempts beyond those that may wait are told to come back";
    EXPECT_LE(nTried, nSchedule + 1) << "more connections brought more guesses";
    EXPECT_GT(nAnswered.load(), nTried);
    EXPECT_LT(againMs, nMaxDelayMs / 2) << "an address that never failed is not held behind the guessing";
}
