// The PBX link's console commands against the PBX simulator, on the link of a connection the
// service made: refused in every state but connected, handed on unchanged when connected, and
// never letting a bad number text reach the PBX.
#include "ConnectionTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
CDialText Dial(const char* text)
{
    std::optional<CDialText> checked = CDialText::From(text);
    EXPECT_TRUE(checked) << text;
    return checked.value_or(*CDialText::From(""));
}

struct Command
{
    const char* name;
    std::function<bool(ICallCommands&)> call;
    const char* command; // what the PBX receives when the link is up
};

const std::vector<Command>& AllCommands()
{
    static const std::vector<Command> commands = {
        {"dial", [](ICallCommands& a) { return a.Dial(7, 11001, Dial("202"), false); },
         "AT|!C=11001,D,202\r"},
        {"dial external", [](ICallCommands& a) { return a.Dial(7, 11001, Dial("5551234"), true); },
         "AT|!C=11001,D2,5551234\r"},
        {"dial empty", [](ICallCommands& a) { return a.Dial(7, 11001, Dial(""), false); },
         "AT|!C=11001,D,\r"},
        {"flash", [](ICallCommands& a) { return a.Flash(7, 11001, 0); }, "AT|!C=11001,F\r"},
        {"flash digit", [](ICallCommands& a) { return a.Flash(7, 11001, 3); },
         "AT|!C=11001,F3\r"},
        {"hangup", [](ICallCommands& a) { return a.Hangup(7, 11001); }, "AT|!C=11001,H\r"},
        {"pickup", [](ICallCommands& a) { return a.Pickup(7, 11002, 11001); },
         "AT|!C=11002,P,11001\r"},
        {"transfer", [](ICallCommands& a) { return a.BlindTransfer(7, 11001, Dial("203")); },
         "AT|!C=11001,T,203\r"},
        {"transfer outside",
         [](ICallCommands& a) { return a.BlindTransfer(7, 11001, Dial("5551234")); },
         "AT|!C=11001,TE,5551234\r"},
        {"park", [](ICallCommands& a) { return a.Park(7, 11001); }, "AT|!C=11001,PA\r"},
        {"redirect", [](ICallCommands& a) { return a.Redirect(7, 11001, Dial("600")); },
         "AT|!C=11001,RE,600\r"},
        {"unpark", [](ICallCommands& a) { return a.Unpark(7, 11001, 500); },
         "AT|!C=11001,DP,500\r"},
        {"transfer parked", [](ICallCommands& a) { return a.TransferParked(7, 11002, 501); },
         "AT|!C=11002,TRP,501\r"},
        {"forward", [](ICallCommands& a) { return a.Forward(7, 11001, 11002); },
         "AT|!C=11001,FRW,11002\r"},
        {"reset", [](ICallCommands& a) { return a.ResetBox(7); }, "AT|!TW~N\r"},
    };
    return commands;
}
} // namespace

TEST_F(ConnectionTest, CommandsAreRefusedInEveryStateButConnected)
{
    connection->GetLinkState().SetState(STATE_CONNECTED);
    for (const Command& w : AllCommands())
        EXPECT_FALSE(w.call(connection->GetLink())) << w.name << " without a PBX link";
    EXPECT_EQ(connection->GetLink().GetFirmwareVersion(), FirmwareVersion());
    EXPECT_NE(TestLogText().find("box connector is null"), std::string::npos);
    connection->GetLinkState().SetState(STATE_DISCONNECTED);

    ASSERT_TRUE(Connect());
    const size_t connected = sim.ReceivedCommands().size();
    for (ServerConnectionState state :
         {STATE_DISCONNECTED, STATE_CONNECTING, STATE_DISCONNECTING, STATE_ACTING_AS_PROXY, STATE_UNKNOWN})
    {
        connection->GetLinkState().SetState(state);
        for (const Command& w : AllCommands())
            EXPECT_FALSE(w.call(connection->GetLink())) << w.name << " in state " << state;
        EXPECT_EQ(connection->GetLink().GetFirmwareVersion(),
                  state == STATE_CONNECTING ? (FirmwareVersion{7, 20, 5}) : FirmwareVersion())
            << "state " << state;
        EXPECT_NE(TestLogText().find("The box is not in the correct state (current state is " +
                                     std::to_string(static_cast<int>(state)) + ")"),
                  std::string::npos);
    }
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(sim.ReceivedCommands().size(), connected) << "a refused command reaches the PBX";

    // Connected: each command goes to the PBX unchanged, in order. The last, the reset, restarts
    // the PBX, which boots before it takes a link again: the attempts go on until it is back.
    sim.SetBootMs(CPbxSimulator::kShortestBootMs);
    connection->SetReconnectSpacing({50, 300, 0});
    connection->GetLinkState().SetState(STATE_CONNECTED);
    std::vector<std::string> expected;
    for (const Command& w : AllCommands())
    {
        EXPECT_TRUE(w.call(connection->GetLink())) << w.name;
        expected.push_back(w.command);
    }
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommands().size() >= connected + expected.size(); }));
    std::vector<std::string> commands = sim.ReceivedCommands();
    EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<long>(connected),
                                       commands.begin() + static_cast<long>(connected + expected.size())),
              expected);
    // The reset closes the link after it was written; the link reconnects by itself.
    EXPECT_TRUE(
        WaitFor([&] { return sim.ConnectionCount() == 2 && connection->GetServerState() == STATE_CONNECTED; }))
        << TestLogText();
}

TEST_F(ConnectionTest, BadNumberTextsNeverReachThePbx)
{
    ASSERT_TRUE(Connect());
    const size_t connected = sim.ReceivedCommands().size();
    const char* bad[] = {"12\r\nAT|!TW~N",
                         "201,1",
                         "1|2",
                         "12a",
                         " 201",
                         "201\r",
                         "2 0 1",
                         "+15551234",
                         "0x1F",
                         "\x01",
                         "123456789012345678901234567890123"}; // 33 characters
    // The commands take a number text only as a CDialText: none of these becomes one.
    for (const char* text : bad)
        EXPECT_FALSE(CDialText::From(text)) << text;
    // 32 characters of digits, "*" and "#" are a number.
    EXPECT_TRUE(connection->GetLink().Dial(7, 11001, Dial("*#012345678901234567890123456789"), false));
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommands().size() == connected + 1; }));
    EXPECT_EQ(sim.ReceivedCommands().back(), "AT|!C=11001,D,*#012345678901234567890123456789\r");
    ASSERT_TRUE(DrainApcQueue());
    EXPECT_EQ(sim.ReceivedCommands().size(), connected + 1);
    EXPECT_EQ(sim.CountReceived("AT|!TW~N\r"), 0);
    EXPECT_EQ(sim.ConnectionCount(), 1);
    EXPECT_EQ(connection->GetServerState(), STATE_CONNECTED);
}
