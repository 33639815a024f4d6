// The simulator on loopback: the conversation a Communications Manager has with it, the switches
// tests use, the control socket, scenario files and the program.
#include "CPbxSimulator.h"
#include "SimTestSupport.h"
#include "TestRoot.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
// Runs a simulator on loopback and plays the manager's side towards it. Accepted() goes through
// the greeting and the announcement of a port, after which Ask() sends one command and waits for
// its reply, so a test that uses Ask() has one request open at a time.
class SimServer : public ::testing::Test
{
protected:
    // The start is checked here and not in a constructor, because ASSERT_TRUE has to return from
    // the function. A failure here also keeps the test body from running.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.Start(error)) << error;
    }
    // Connects, reads "CONNECTED" and negotiates; the client is then accepted.
    std::unique_ptr<SimClient> Accepted(const std::string& expectedAnswer = "OK", int port = 6062)
    {
        auto client = std::make_unique<SimClient>(sim.Port());
        EXPECT_TRUE(client->Connected());
        CSimFrame frame;
        EXPECT_TRUE(client->Read(frame));
        EXPECT_EQ(frame.id, SIM_AC_EVENT);
        EXPECT_EQ(frame.text, "CONNECTED");
        client->Send(SIM_AC_COMMAND, "AC|REDIRECT " + std::to_string(port));
        EXPECT_TRUE(client->Read(frame));
        EXPECT_EQ(frame.id, SIM_AC_EVENT);
        EXPECT_EQ(frame.text, expectedAnswer);
        return client;
    }
    std::string Ask(SimClient& client, const std::string& command)
    {
        client.Send(SIM_AT_COMMAND, command);
        CSimFrame frame;
        // The marker equals none of the replies the tests expect, so a missing reply shows up as a
        // readable mismatch.
        if (!client.ReadId(SIM_REPLY, frame))
            return "<no reply>";
        return frame.text;
    }

    CPbxSimulator sim;
};

// Returns a connected socket, which the caller has to close, or -1 when the connection fails.
int ConnectControl(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads byte by byte up to the newline, so that nothing after the first line of the reply is
// consumed. A closed connection or an error ends the loop too, and what came so far is returned.
std::string ControlLine(int fd, const std::string& line)
{
    std::string text = line + "\n";
    (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string reply;
    char c;
    while (recv(fd, &c, 1, 0) == 1 && c != '\n')
        reply += c;
    return reply;
}
} // namespace

TEST_F(SimServer, GreetsNegotiatesAndAnswers)
{
    auto client = Accepted();
    EXPECT_TRUE(sim.HasAcceptedLink());
    EXPECT_NE(Ask(*client, "AT|I3\r").find("Silverquent Pardovance Copyright 2011, V7.20f05"),
              std::string::npos);
    EXPECT_EQ(Ask(*client, "AT|V?\r"), "Version - 3\r\n\r\nOK");
    EXPECT_EQ(Ask(*client, "AT|!TN\r"), "\r\nFound Network=1|0|0|0\r\n\r\nOK");
    EXPECT_EQ(Ask(*client, "AT|T\r").substr(0, 4), "EXT:");
    EXPECT_EQ(Ask(*client, "AT|!TX?\r"), "\r\nStatus = 1\r\n\r\nOK");
    EXPECT_EQ(Ask(*client, "AT|!tx0\r"), "\r\nOK");
    EXPECT_EQ(Ask(*client, "AT|bogus\r"), "\r\nERROR");
    EXPECT_EQ(sim.ProtocolViolations(), 0);
    EXPECT_EQ(sim.ReceivedCommands().front(), "AC|REDIRECT 6062");
}

TEST_F(SimServer, EnablingEventsSendsTheFullReportThenCallEvents)
{
    auto client = Accepted();
    EXPECT_EQ(Ask(*client, "AT|!tx29\r"), "\r\nOK");
    CSimFrame frame;
    // The frames come in a fixed order: the reply, the status report, then the hold status. The
    // 177 entries are the same full report that the model tests count.
    ASSERT_TRUE(client->ReadId(SIM_EVENT, frame));
    std::vector<DecodedEntry> entries;
    ASSERT_TRUE(DecodeStatus(frame.text, entries));
    EXPECT_EQ(entries.size(), 177u);
    ASSERT_TRUE(client->ReadId(SIM_EVENT, frame));
    EXPECT_EQ(frame.text.substr(0, 13), "HOLDSTATUS=1:");

    ASSERT_TRUE(sim.IncomingCall(11, "201"));
    ASSERT_TRUE(client->ReadId(SIM_EVENT, frame));
    // Emptied so that the count below is that of this event alone.
    entries.clear();
    ASSERT_TRUE(DecodeStatus(frame.text, entries));
    ASSERT_EQ(entries.size(), 2u); // only what changed: line 11 and extension 11001
    EXPECT_EQ(entries[0].type, 2);
    EXPECT_TRUE(entries[0].flag);
    EXPECT_EQ(entries[1].type, 4);
    EXPECT_EQ(entries[1].raw, SIM_RINGING);
    EXPECT_EQ(entries[1].destination, CSimPbx::EntityWord(11));
}

TEST_F(SimServer, ASecondManagerIsRedirectedToTheFirst)
{
    auto first = Accepted("OK", 6062);
    // The second manager is told the port the first one announced, 6062, and not its own 7000.
    auto second = Accepted("REDIRECT 127.0.0.1 6062", 7000);
    EXPECT_EQ(sim.ConnectionCount(), 2);
    first.reset();
    // The simulator notices the closed link a little later, so the third client has to wait for
    // it. The second is still connected, but it was redirected and does not count as accepted.
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return !sim.HasAcceptedLink(); }, 5000));
    auto third = Accepted("OK", 7001);
}

TEST_F(SimServer, AcPoliciesAndUnansweredCommands)
{
    sim.SetAcPolicy(EAcPolicy::Busy);
    // The client returned is a temporary and closes at the end of the statement, before the next
    // one connects.
    Accepted("BUSY");
    sim.SetAcPolicy(EAcPolicy::Redirect, "192.0.2.7", 6062);
    Accepted("REDIRECT 192.0.2.7 6062");
    sim.SetAcPolicy(EAcPolicy::Accept);
    auto client = Accepted();

    // Stops the answer to AT|I3, while the AT|!TN sent below is still answered. That second
    // request arrives with the first one open, which makes the one violation.
    sim.SetAnswerPings(false);
    client->Send(SIM_AT_COMMAND, "AT|I3\r");
    CSimFrame frame;
    EXPECT_FALSE(client->Read(frame, 200));
    // A request while the last is unanswered is counted as a violation of one-at-a-time.
    EXPECT_EQ(sim.ProtocolViolations(), 0);
    client->Send(SIM_AT_COMMAND, "AT|!TN\r");
    ASSERT_TRUE(client->ReadId(SIM_REPLY, frame));
    EXPECT_EQ(sim.ProtocolViolations(), 1);

    sim.SetAnswerCommands(false);
    client->Send(SIM_AT_COMMAND, "AT|!TN\r");
    EXPECT_FALSE(client->Read(frame, 200));
}

TEST_F(SimServer, RepliesCanArriveLateAndInPieces)
{
    auto client = Accepted();
    sim.SetSplitWrites(3, 5);
    sim.SetReplyDelayMs(20);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(*client, "AT|V?\r"), "Version - 3\r\n\r\nOK");
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count(),
              20);
    // Pieces of 3 bytes make seven writes for this reply, but several of them may arrive in one
    // receive, so the check asks for 4 and not for 7.
    EXPECT_GE(client->Receives(), 4); // 21 bytes in pieces of 3, 5 ms apart
}

TEST_F(SimServer, TheResetDropsTheLinkAndRawBytesPassThrough)
{
    auto client = Accepted();
    // Id 3, length 2 with the low byte first, then "ab". The literal is in two parts because a and
    // b are hex digits, which \x00 would otherwise take in; the explicit 5 keeps the zero byte
    // from ending the string.
    sim.SendRaw(std::string("\x03\x02\x00"
                            "ab",
                            5));
    CSimFrame frame;
    ASSERT_TRUE(client->Read(frame));
    EXPECT_EQ(frame.text, "ab");
    client->Send(SIM_AT_COMMAND, "AT|!TW~N\r");
    EXPECT_FALSE(client->Read(frame, 2000));
    EXPECT_TRUE(client->Closed());
}

TEST_F(SimServer, RefusedConnectionsAndDrops)
{
    sim.SetRefuseConnections(true);
    SimClient refused(sim.Port());
    EXPECT_FALSE(refused.Connected());
    sim.SetRefuseConnections(false);
    auto client = Accepted();
    sim.DropConnections();
    CSimFrame frame;
    EXPECT_FALSE(client->Read(frame, 2000));
    EXPECT_TRUE(client->Closed());
}

// A restart, the control language's or a reset request's, keeps the box unreachable while it
// boots: never for less than a real box takes, so that a restart is never taken for a short drop.
TEST_F(SimServer, ARestartRefusesLinksWhileTheBoxBoots)
{
    EXPECT_EQ(sim.ExecuteCommand("boot 0"), "OK"); // the shortest boot the simulator allows
    for (const char* how : {"restart", "reset"})
    {
        SCOPED_TRACE(how);
        auto client = Accepted();
        // Taken before the request goes out, so the time measured from here includes the whole
        // boot.
        const auto restarted = std::chrono::steady_clock::now();
        if (std::string(how) == "restart")
            EXPECT_EQ(sim.ExecuteCommand("restart"), "OK");
        else
            client->Send(SIM_AT_COMMAND, "AT|!TW~N\r");
        CSimFrame frame;
        EXPECT_FALSE(client->Read(frame, 2000));
        EXPECT_TRUE(client->Closed());
        EXPECT_TRUE(sim.IsBooting());
        SimClient early(sim.Port());
        // Still booting after the attempt: it was booting while the attempt was made.
        if (sim.IsBooting())
        {
            EXPECT_FALSE(early.Connected()) << "a booting box takes no link";
        }
        ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return !sim.IsBooting(); }, 5000));
        EXPECT_GE(std::chrono::steady_clock::now() - restarted,
                  std::chrono::milliseconds(CPbxSimulator::kShortestBootMs));
        // The port may open a little after booting ends, so this tries until a connection
        // succeeds. The next pass needs a box that can be reached.
        ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return SimClient(sim.Port()).Connected(); }, 2000));
    }
}

TEST_F(SimServer, ControlLanguageDrivesTheSite)
{
    EXPECT_EQ(sim.ExecuteCommand("call 11 201 5551234 Alice Smith"), "OK");
    // The values are the raw state, the id of the other party and the flag. The flag is 1 for a
    // line with an inbound call and, as for 11003 below, for an extension on do-not-disturb.
    EXPECT_EQ(sim.ExecuteCommand("state 11001"), "OK 5 11 0");
    EXPECT_EQ(sim.ExecuteCommand("state 11"), "OK 5 11001 1");
    EXPECT_EQ(sim.ExecuteCommand("answer 11001"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("park 11001"), "OK");
    EXPECT_EQ(sim.ParkedAt(500), 11);
    // Makes 11002 ring with the parked call instead of connecting it, hence the answer that
    // follows.
    EXPECT_EQ(sim.ExecuteCommand("retrieve 11002 500"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("answer 11002"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("hangup 11002"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("hangup 11002").substr(0, 5), "ERROR");
    EXPECT_EQ(sim.ExecuteCommand("dnd 11003 on"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("state 11003"), "OK 0 0 1");
    EXPECT_EQ(sim.ExecuteCommand("holdorder states-first"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("holdorder hold-first"), "OK");
    EXPECT_EQ(sim.ExecuteCommand("holdorder sideways").substr(0, 5), "ERROR");
    EXPECT_EQ(sim.ExecuteCommand("frobnicate").substr(0, 5), "ERROR");
    EXPECT_EQ(sim.ExecuteCommand("answer x").substr(0, 5), "ERROR");
    EXPECT_EQ(sim.ExecuteCommand("# a comment"), "OK");
    EXPECT_EQ(sim.ExecuteCommand(""), "OK");
}

TEST_F(SimServer, TheControlSocketAndScenarioFiles)
{
    CPbxSimulatorOptions options;
    // Port 0 lets the system choose a free port, which ControlPort() then tells.
    options.controlPort = 0;
    CPbxSimulator withControl(CSimSite::Default(), options);
    std::string error;
    ASSERT_TRUE(withControl.Start(error)) << error;
    ASSERT_GT(withControl.ControlPort(), 0);
    int fd = ConnectControl(withControl.ControlPort());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ControlLine(fd, "call 12 202"), "OK");
    EXPECT_EQ(ControlLine(fd, "state 11002"), "OK 5 12 0");
    // A sleep is refused over the socket but accepted in a scenario file, as the one below shows.
    EXPECT_EQ(ControlLine(fd, "sleep 10").substr(0, 5), "ERROR");
    EXPECT_EQ(ControlLine(fd, "nonsense").substr(0, 5), "ERROR");
    close(fd);

    TestRoot root;
    TestRoot::WriteFile(root / "scenario.txt", "# test\ncall 11 203\nsleep 5\nanswer 11003\n");
    EXPECT_TRUE(sim.RunScenarioFile(root / "scenario.txt", error)) << error;
    EXPECT_EQ(sim.StateOf(11003).raw, SIM_CONNECTED);
    TestRoot::WriteFile(root / "bad.txt", "call 12 201\nanswer 11002\n");
    EXPECT_FALSE(sim.RunScenarioFile(root / "bad.txt", error));
    EXPECT_NE(error.find("bad.txt:2: ERROR"), std::string::npos) << error;
}

TEST(SimLoopbackOnly, OtherAddressesAreRefused)
{
    CPbxSimulatorOptions options;
    options.address = "0.0.0.0";
    CPbxSimulator sim(CSimSite::Default(), options);
    std::string error;
    EXPECT_FALSE(sim.Start(error));
    EXPECT_NE(error.find("loopback"), std::string::npos);
}

TEST(SimProgram, RunsASiteAndAnswersItsControlSocket)
{
    // The programs are in bin/ beside the folder of the test programs.
    char self[4096];
    // The path comes back without a terminating zero, so the string is built from the length n.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string exe(self, static_cast<size_t>(n));
    std::string program = exe.substr(0, exe.find_last_of('/')) + "/../bin/pbxsim";
    std::string site = TestRoot::SourceDir() + "/tools/pbxsim/sites/small-office.site";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(program.c_str(), "pbxsim", "--site", site.c_str(), "--port", "0", "--control-port", "0",
              static_cast<char*>(nullptr));
        // Reached when execl() fails. The child must leave by _exit(), which runs no exit handlers
        // and flushes no buffers copied from the test program.
        _exit(127);
    }
    // While the parent kept its own write end open, fgets() would not see the end of the stream if
    // the child died early, and would wait for ever.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[256];
    int port = 0, control = 0;
    // The two lines may come in either order: both patterns are tried on each, and a sscanf() that
    // does not match leaves its variable as it was.
    for (int i = 0; i < 2 && fgets(line, sizeof line, in); ++i)
    {
        sscanf(line, "pbxsim: listening on 127.0.0.1:%d", &port);
        sscanf(line, "pbxsim: control on 127.0.0.1:%d", &control);
    }
    ASSERT_GT(port, 0);
    ASSERT_GT(control, 0);
    {
        SimClient client(port);
        CSimFrame frame;
        ASSERT_TRUE(client.Read(frame));
        EXPECT_EQ(frame.text, "CONNECTED");
    }
    int fd = ConnectControl(control);
    // The default site has extensions 201 to 203, so a call that rings at 206 shows that the
    // program loaded the file given with --site.
    EXPECT_EQ(ControlLine(fd, "call 901 206"), "OK");
    EXPECT_EQ(ControlLine(fd, "state 11006"), "OK 5 901 0");
    close(fd);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    fclose(in);
    // A program killed by SIGTERM would not count as having exited, so these checks require it to
    // handle the signal and end with 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
