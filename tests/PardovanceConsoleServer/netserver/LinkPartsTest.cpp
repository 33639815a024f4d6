// The console server with stand-ins for what it is handed of the PBX link and of whoever runs it:
// the consoles' commands reach the link on behalf of their own console, a login shows the link's
// state and the reconnection, and the server administration reaches the server control.
#include "CScriptedConsole.h"
#include "ICallCommands.h"
#include "ILinkStatus.h"
#include "NetServer.h"
#include "NetServerTestSupport.h"
#include "ServerControl.h"
#include "SiteState.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace ConsoleProtocol;

namespace
{
// Records each command with the console it came from; answers the state it is given.
class CFakeLink : public ICallCommands, public ILinkStatus
{
public:
    bool Dial(uint64_t c, int extension, const CDialText& number, bool external) override
    {
        return Note(c, "dial " + std::to_string(extension) + " " + number.GetString() + (external ? " out" : ""));
    }
    bool Flash(uint64_t c, int extension, int digit) override
    {
        return Note(c, "flash " + std::to_string(extension) + " " + std::to_string(digit));
    }
    bool Hangup(uint64_t c, int extension) override { return Note(c, "hangup " + std::to_string(extension)); }
    bool Pickup(uint64_t c, int extension, int party) override
    {
        return Note(c, "pickup " + std::to_string(extension) + " " + std::to_string(party));
    }
    bool BlindTransfer(uint64_t c, int extension, const CDialText& target) override
    {
        return Note(c, "transfer " + std::to_string(extension) + " " + target.GetString());
    }
    bool Park(uint64_t c, int extension) override { return Note(c, "park " + std::to_string(extension)); }
    bool Redirect(uint64_t c, int extension, const CDialText& target) override
    {
        return Note(c, "redirect " + std::to_string(extension) + " " + target.GetString());
    }
    bool Unpark(uint64_t c, int extension, int party) override
    {
        return Note(c, "unpark " + std::to_string(extension) + " " + std::to_string(party));
    }
    bool TransferParked(uint64_t c, int target, int parkSlot) override
    {
        return Note(c, "transfer parked " + std::to_string(target) + " " + std::to_string(parkSlot));
    }
    bool Forward(uint64_t c, int source, int target) override
    {
        return Note(c, "forward " + std::to_string(source) + " " + std::to_string(target));
    }
    bool ResetBox(uint64_t c) override { return Note(c, "reset"); }
    // While overPace holds, every user is over its pace.
    bool RefuseOverPace(uint64_t c) override
    {
        if (!overPace.load())
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_refused[c];
        return true;
    }
    size_t DropCommands(uint64_t c) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dropped.push_back(c);
        return 0;
    }
    std::map<uint64_t, int> Refused()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refused;
    }
    std::vector<uint64_t> Dropped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dropped;
    }

    ServerConnectionState GetState() override { return state.load(); }
    bool IsConnected() override { return connected.load(); }
    FirmwareVersion GetFirmwareVersion() override { return FirmwareVersion{7, 20, 5}; }
    BoxConnectionClosingReason GetClosingReason() override { return CR_NOT_CONNECTED; }

    std::vector<std::pair<uint64_t, std::string>> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    std::atomic<ServerConnectionState> state{STATE_CONNECTED};
    std::atomic<bool> connected{true};
    std::atomic<bool> overPace{false};

private:
    bool Note(uint64_t nConsole, std::string what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.emplace_back(nConsole, std::move(what));
        return true;
    }

    std::mutex m_mutex;
    std::vector<std::pair<uint64_t, std::string>> m_calls;
    std::map<uint64_t, int> m_refused;
    std::vector<uint64_t> m_dropped;
};

class CFakeControl : public IServerControl
{
public:
    ERequestAnswer Connect(const CPbxAddress& /*address*/, const std::function<void()>& apply,
                           int64_t& /*nWaitMs*/) override
    {
        ++connects;
        const ERequestAnswer answer = connectAnswer.load();
        if (answer == ERequestAnswer::Taken)
            apply();
        return answer;
    }
    ERequestAnswer Disconnect() override
    {
        ++disconnects;
        return disconnectAnswer.load();
    }
    ERequestAnswer CancelReconnect() override
    {
        ++cancels;
        return ERequestAnswer::Taken;
    }
    EReconnect GetReconnect() override { return reconnect.load(); }

    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> cancels{0};
    std::atomic<ERequestAnswer> connectAnswer{ERequestAnswer::Taken};
    std::atomic<ERequestAnswer> disconnectAnswer{ERequestAnswer::Taken};
    std::atomic<EReconnect> reconnect{EReconnect::None};
};

class LinkPartsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessRoot();
        CNetServerSocket::SetSettings(CNetConnectionSettings());
        site.SetResources({ResourceEntry("Reception", "11001", "201", RT_LEXT),
                           ResourceEntry("Sales", "11002", "202", RT_LEXT)});
        CNetServerParts parts = TestParts();
        parts.pCommands = &link;
        parts.pLinkStatus = &link;
        parts.pControl = &control;
        server = std::make_unique<CNetServer>(TestPermissions(), parts);
        server->SetSiteState(&site);
        ASSERT_TRUE(server->StartListening(0));
    }

    // A console logged in as the user, with its provisioning record.
    std::unique_ptr<CScriptedConsole> LoggedIn(const char* extension, const char* password,
                                               SServerProvisioningData* pProvisioning = nullptr)
    {
        auto console = std::make_unique<CScriptedConsole>();
        EXPECT_TRUE(console->Connect("127.0.0.1", server->GetListeningPort()));
        if (console->Login(extension, password, kVersion) != ServerProvisioningData)
        {
            ADD_FAILURE() << "the login of " << extension << " was not accepted";
            return nullptr;
        }
        SServerProvisioningData provisioning;
        EXPECT_TRUE(console->WaitForRecord(provisioning, 10000));
        if (pProvisioning)
            *pProvisioning = provisioning;
        return console;
    }

    // Every console request has been handled once its console got the answer to this one.
    static void Settle(CScriptedConsole& console)
    {
        const size_t from = console.Count();
        ASSERT_TRUE(console.SendRecord(SConnectedUsersListRequest()));
        ASSERT_TRUE(console.WaitForMessage(ConnectedUsersListResponse, 10000, nullptr, from));
    }

    CFakeLink link;
    CFakeControl control;
    CSiteState site;
    std::unique_ptr<CNetServer> server;
};

CString Text(const char* text)
{
    return CString(text);
}

// Sends the record as the fill makes it.
template <class Record, class Fill> std::function<bool(CScriptedConsole&)> Sending(Fill fill)
{
    return [fill](CScriptedConsole& console)
    {
        Record record;
        fill(record);
        return console.SendRecord(record);
    };
}
} // namespace

TEST_F(LinkPartsTest, CommandsReachTheLinkOnBehalfOfTheirOwnConsole)
{
    struct Command
    {
        std::function<bool(CScriptedConsole&)> send;
        const char* expected;
    };
    const std::vector<Command> commands{
        {Sending<SCommandDial>([](auto& r) { r.extension = 11001, r.number = Text("202"); }), "dial 11001 202"},
        {Sending<SCommandDial>([](auto& r) { r.extension = 11001, r.number = Text("5551234"), r.external = 1; }),
         "dial 11001 5551234 out"},
        {Sending<SCommandFlash>([](auto& r) { r.extension = 11001, r.digit = 3; }), "flash 11001 3"},
        {Sending<SCommandHangup>([](auto& r) { r.extension = 11001; }), "hangup 11001"},
        {Sending<SCommandPickup>([](auto& r) { r.first = 11002, r.second = 11001; }), "pickup 11002 11001"},
        {Sending<SCommandBlindTransfer>([](auto& r) { r.extension = 11001, r.target = Text("203"); }),
         "transfer 11001 203"},
        {Sending<SCommandPark>([](auto& r) { r.extension = 11001; }), "park 11001"},
        {Sending<SCommandRedirect>([](auto& r) { r.extension = 11001, r.target = Text("600"); }),
         "redirect 11001 600"},
        {Sending<SCommandUnpark>([](auto& r) { r.first = 11001, r.second = 500; }), "unpark 11001 500"},
        {Sending<SCommandTransferParked>([](auto& r) { r.first = 11002, r.second = 501; }),
         "transfer parked 11002 501"},
        {Sending<SCommandForward>([](auto& r) { r.first = 11001, r.second = 11002; }), "forward 11001 11002"},
        {Sending<SResetPBX>([](auto&) {}), "reset"},
    };

    // The administrator's console first, then the other one; each sends every command.
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    ASSERT_TRUE(sales && reception);
    std::vector<std::string> expected;
    for (CScriptedConsole* console : {sales.get(), reception.get()})
    {
        for (const Command& command : commands)
        {
            // The reset is the administrator's only.
            if (console == reception.get() && std::string(command.expected) == "reset")
                continue;
            ASSERT_TRUE(command.send(*console));
            expected.push_back(command.expected);
        }
        Settle(*console);
    }

    const std::vector<std::pair<uint64_t, std::string>> calls = link.Calls();
    ASSERT_EQ(calls.size(), expected.size());
    // On behalf of the user: its extension, whichever login it comes from.
    const uint64_t salesId = calls.front().first;
    const uint64_t receptionId = calls.back().first;
    EXPECT_EQ(salesId, 202u);
    EXPECT_EQ(receptionId, 201u);
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].second, expected[i]);
        EXPECT_EQ(calls[i].first, i < commands.size() ? salesId : receptionId) << calls[i].second;
    }
}

TEST_F(LinkPartsTest, ALoginShowsTheLinkStateAndTheReconnection)
{
    struct Case
    {
        ServerConnectionState state;
        bool connected;
        IServerControl::EReconnect reconnect;
        int autoReconnect; // as the provisioning record carries it
        bool premature;    // the console waits for the loads of the next connection
    };
    using R = IServerControl::EReconnect;
    const std::vector<Case> cases{
        {STATE_CONNECTED, true, R::None, 1, false},
        {STATE_CONNECTING, true, R::None, 1, true},
        {STATE_CONNECTING, false, R::Running, 0, true},
        {STATE_DISCONNECTED, false, R::Running, 0, true},
        {STATE_DISCONNECTED, false, R::Cancelled, 2, true},
    };
    for (const Case& c : cases)
    {
        link.state = c.state;
        link.connected = c.connected;
        control.reconnect = c.reconnect;
        SServerProvisioningData provisioning;
        std::unique_ptr<CScriptedConsole> console = LoggedIn("201", "secret", &provisioning);
        ASSERT_TRUE(console);
        EXPECT_EQ(provisioning.serverState, c.state);
        EXPECT_EQ(provisioning.autoReconnect, c.autoReconnect) << "state " << c.state;
        EXPECT_EQ(server->GetPrematureUsers().size(), c.premature ? 1u : 0u) << "state " << c.state;
        console->Close();
        ASSERT_TRUE(WaitFor([&] { return server->GetUsers()->GetUsersCount() == 0; }));
    }
}

TEST_F(LinkPartsTest, ServerAdministrationReachesTheServerControl)
{
    using Answer = IServerControl::ERequestAnswer;
    std::unique_ptr<CScriptedConsole> admin = LoggedIn("202", "pass202");
    std::unique_ptr<CScriptedConsole> other = LoggedIn("201", "secret");
    ASSERT_TRUE(admin && other);

    SServerConnect connect;
    connect.pbxAddress = Text("127.0.0.1");
    connect.pbxPort = 6062;
    ASSERT_TRUE(admin->SendRecord(connect));
    ASSERT_TRUE(admin->SendRecord(SCancelAutoReconnectToPBX()));
    Settle(*admin);
    EXPECT_EQ(control.connects.load(), 1);
    EXPECT_EQ(control.cancels.load(), 1);
    EXPECT_EQ(admin->Count(ServerConnectFailed), 0u) << "the connection's result comes from the service";

    // A connection refused for its pace is answered at once to its console, as a failed one, and
    // to no other.
    control.connectAnswer = Answer::Refused;
    ASSERT_TRUE(admin->SendRecord(connect));
    EXPECT_TRUE(admin->WaitForMessage(ServerConnectFailed, 10000));
    Settle(*other);
    EXPECT_EQ(other->Count(ServerConnectFailed), 0u);

    // A disconnection on its way is announced to every console; one that joins a disconnection
    // under way (or finds no link) is answered to its own console only; one that could not be
    // queued is answered to none.
    const struct
    {
        Answer answer;
        size_t toAdmin;
        size_t toOther;
    } cases[] = {{Answer::Taken, 1, 1}, {Answer::Joined, 1, 0}, {Answer::Refused, 0, 0}};
    for (const auto& c : cases)
    {
        const size_t adminBefore = admin->Count(ServerDisconnectSucceeded);
        const size_t otherBefore = other->Count(ServerDisconnectSucceeded);
        control.disconnectAnswer = c.answer;
        ASSERT_TRUE(admin->SendRecord(SServerDisconnect()));
        // The announcement to every console is posted: it may come after the answers that settle.
        EXPECT_TRUE(WaitFor(
            [&]
            {
                return admin->Count(ServerDisconnectSucceeded) - adminBefore >= c.toAdmin &&
                       other->Count(ServerDisconnectSucceeded) - otherBefore >= c.toOther;
            }));
        Settle(*admin);
        Settle(*other);
        EXPECT_EQ(admin->Count(ServerDisconnectSucceeded) - adminBefore, c.toAdmin) << static_cast<int>(c.answer);
        EXPECT_EQ(other->Count(ServerDisconnectSucceeded) - otherBefore, c.toOther) << static_cast<int>(c.answer);
    }
    EXPECT_EQ(control.disconnects.load(), 3);
}

// A login of the same user again draws on the same pace and share: its commands go on behalf of
// the user, not of the login.
TEST_F(LinkPartsTest, EveryLoginOfAUserCommandsOnBehalfOfTheUser)
{
    for (int login = 0; login < 3; ++login)
    {
        std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
        ASSERT_TRUE(sales);
        SCommandHangup hangup;
        hangup.extension = 11002;
        ASSERT_TRUE(sales->SendRecord(hangup));
        Settle(*sales);
    }
    const std::vector<std::pair<uint64_t, std::string>> calls = link.Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls)
        EXPECT_EQ(call.first, 202u);
}

// A user over its pace has its commands refused before they are read, and the console that goes on
// sending far over it after the refusals is disconnected with one line; its commands still waiting
// are dropped, and its user's next login is held back. Another console goes on as before.
TEST_F(LinkPartsTest, AConsoleThatGoesOnFloodingIsDisconnectedAndItsUserWaits)
{
    CNetConnectionSettings settings = CNetServerSocket::GetSettings();
    settings.nFloodRefusals = 100;
    settings.nFloodForgivenPerSecond = 0;
    CNetServerSocket::SetSettings(settings);
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    ASSERT_TRUE(sales && reception);
    link.overPace = true;

    SCommandHangup hangup;
    hangup.extension = 11002;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(sales->SendRecord(hangup));
    Settle(*sales);
    EXPECT_EQ(link.Refused()[202], 100) << "each refused before it was read";
    EXPECT_TRUE(link.Calls().empty());
    EXPECT_TRUE(sales->IsConnected()) << "up to the threshold the console stays";

    for (int i = 0; i < 50; ++i)
        sales->SendRecord(hangup);
    EXPECT_TRUE(WaitFor([&] { return !sales->IsConnected(); })) << "past it, the console is disconnected";
    EXPECT_EQ(link.Refused()[202], 101) << "nothing more is read of it";
    EXPECT_EQ(link.Dropped(), std::vector<uint64_t>{202});
    const std::string log = ReadProcessLog();
    const std::string line = "User 202 (connection ";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << "the disconnection has its line";
    EXPECT_NE(log.find("went on sending commands far over its pace: 101 refused", at), std::string::npos);
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line";

    // The user's next login is held back, and told for how long; another user is not.
    auto again = std::make_unique<CScriptedConsole>();
    ASSERT_TRUE(again->Connect("127.0.0.1", server->GetListeningPort()));
    EXPECT_EQ(again->Login("202", "pass202", kVersion), JoinDeniedTimedDisconnectInProgress);
    link.overPace = false;
    SCommandFlash flash;
    flash.extension = 11001;
    ASSERT_TRUE(reception->SendRecord(flash));
    Settle(*reception);
    EXPECT_EQ(link.Calls().size(), 1u);
    EXPECT_TRUE(reception->IsConnected());
}

// A console admitted while the link is up (as every console is again after the service's
// restart) learns the call each party is in once, after its loads and the calls; with no party in
// a call it still gets the record, empty, so that it shows no party in one.
TEST_F(LinkPartsTest, AConsoleAdmittedWithTheLinkUpLearnsTheCallEachPartyIsIn)
{
    site.ResetStatuses();
    site.SetExtensionStatus(0, 0, ExtensionConnected);
    site.SetExtensionStatus(0, 1, ExtensionConnected);
    site.PublishExtensionStatus();
    site.PublishLineStatus();
    site.AddRelationToList(11001, 11002, CallTypeIntercom, 11001);

    for (const bool bInCall : {true, false})
    {
        if (!bInCall)
        {
            site.SetExtensionStatus(0, 0, ExtensionOnHook);
            site.SetExtensionStatus(0, 1, ExtensionOnHook);
            site.PublishExtensionStatus();
            site.CleanUpRelationships();
        }
        std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
        ASSERT_TRUE(reception);
        ASSERT_TRUE(reception->WaitForMessage(PartyCallStatus, 10000)) << "in a call: " << bInCall;
        Settle(*reception);
        std::vector<CNetMessage> messages = reception->Messages();
        auto finished = std::find_if(messages.begin(), messages.end(),
                                     [](const CNetMessage& x) { return x.GetId() == InitialLoadFinished; });
        auto calls = std::find_if(messages.begin(), messages.end(),
                                  [](const CNetMessage& x) { return x.GetId() == PartyCallStatus; });
        EXPECT_LT(finished, calls) << "the record follows the loads";
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const CNetMessage& x) { return x.GetId() == PartyCallStatus; }),
                  1)
            << "once";
        SPartyCallStatus record;
        Read(*calls, record);
        if (!bInCall)
        {
            EXPECT_TRUE(record.entries.empty());
            continue;
        }
        ASSERT_EQ(record.entries.size(), 2u);
        EXPECT_EQ(record.entries[0].party, 11001);
        EXPECT_EQ(record.entries[0].role, PartyCallTalking);
        EXPECT_EQ(record.entries[0].otherParty, 11002);
        EXPECT_EQ(record.entries[1].role, PartyCallTalking);
        EXPECT_FALSE(record.entries[0].callId.IsEmpty());
    }
}
