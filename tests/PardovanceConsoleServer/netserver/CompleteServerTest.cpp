// The complete connection server in this process, with scripted consoles on loopback: the
// relationship rules over the status mirror, the relations sent and ended, the disconnect warning
// that nobody ends, and who counts as an administrator.
#include "BuiltInAdminLogin.h"
#include "CScriptedConsole.h"
#include "NetServer.h"
#include "NetServerTestSupport.h"
#include "SiteState.h"
#include "StatusVocabularies.h"

using namespace ConsoleProtocol;

namespace
{
template <class Record> Record ReadRecord(const CNetMessage& message)
{
    Record record;
    Read(message, record);
    return record;
}

class CompleteServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProcessRoot();
        CNetServerSocket::SetSettings(CNetConnectionSettings());
        site.SetResources({ResourceEntry("Reception", "11001", "201", RT_LEXT),
                           ResourceEntry("Sales", "11002", "202", RT_LEXT),
                           ResourceEntry("Support", "11003", "203", RT_LEXT)});
        server = std::make_unique<CNetServer>(TestPermissions(), TestParts());
        server->SetSiteState(&site);
        CNetServerSettings settings = server->GetSettings();
        settings.nWarningGraceMs = 50;
        server->SetSettings(settings);
        ASSERT_TRUE(server->StartListening(0));
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<CScriptedConsole> LoggedIn(const char* extension, const char* password)
    {
        auto console = std::make_unique<CScriptedConsole>();
        EXPECT_TRUE(console->Connect("127.0.0.1", server->GetListeningPort()));
        if (console->Login(extension, password, kVersion) != ServerProvisioningData)
        {
            ADD_FAILURE() << "the login of " << extension << " was not accepted";
            return nullptr;
        }
        return console;
    }

    // A console that logs in while the PBX link is away waits for its loads: the link's return
    // sends them.
    std::unique_ptr<CScriptedConsole> AdmittedAtTheLinksReturn(const char* extension, const char* password)
    {
        std::unique_ptr<CScriptedConsole> console = LoggedIn(extension, password);
        const std::vector<long> waiting = server->GetPrematureUsers();
        if (!console || waiting.size() != 1)
        {
            ADD_FAILURE() << "the console of " << extension << " does not wait alone for its loads";
            return nullptr;
        }
        server->SendInfoToPrematureConnection(waiting.front());
        return console;
    }

    // Statuses as the PBX link applies them, then published.
    struct Status
    {
        int party;
        int status;
    };
    void SetStatuses(const std::vector<Status>& statuses)
    {
        site.ResetStatuses();
        for (const Status& s : statuses)
        {
            if (s.party >= 11001 && s.party <= 14128)
                site.SetExtensionStatus(s.party / 1000 - 11, s.party % 1000 - 1,
                                        static_cast<EExtensionStatus>(s.status));
            else // an analog line of unit 1
                site.SetLineStatus(0, s.party - 11, static_cast<ELineStatus>(s.status), true);
        }
        site.PublishExtensionStatus();
        site.PublishLineStatus();
    }

    CSiteState site;
    std::unique_ptr<CNetServer> server;
};
} // namespace

TEST_F(CompleteServerTest, RelationshipStatusFollowsBothPartiesStatuses)
{
    struct Case
    {
        std::vector<Status> statuses;
        int caller1;
        int caller2;
        int expected;
    };
    const std::vector<Case> cases{
        {{{11001, 7}, {11002, 7}}, 11001, 11002, RelationshipConnected},
        {{{11, 7}, {11001, 3}}, 11, 11001, RelationshipHolding},
        {{{11001, 3}, {11, 7}}, 11001, 11, RelationshipHolding},
        {{{11001, 4}, {11002, 2}}, 11001, 11002, RelationshipUnknown},
        {{{11001, 4}}, 11001, 30000, RelationshipRinging},
        {{{11001, 6}, {11, 7}}, 11001, 11, RelationshipUnknown},
        {{{11001, 6}, {11002, 7}}, 11001, 11002, RelationshipVoiceMail},
        {{{11, 8}, {11001, 7}}, 11, 11001, RelationshipVoiceMail},
        {{{11001, 9}, {11002, 7}}, 11001, 11002, RelationshipParked},
        {{{11, 10}, {11001, 2}}, 11, 11001, RelationshipParked},
        {{{11001, 5}, {11002, 7}}, 11001, 11002, RelationshipHolding},
        {{{11, 4}, {11001, 4}}, 11, 11001, RelationshipRinging},
        {{{11001, 2}, {11002, 2}}, 11001, 11002, RelationshipUnknown},
    };
    for (const Case& c : cases)
    {
        SetStatuses(c.statuses);
        EXPECT_EQ(site.GetRelationshipStatus(c.caller1, c.caller2), c.expected)
            << c.caller1 << " - " << c.caller2;
    }
}

TEST_F(CompleteServerTest, ARelationIsSentFromBothSidesAndItsEndGoesToItsPartiesConsoles)
{
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    ASSERT_TRUE(reception && sales);
    SetStatuses({{11001, 4}, {11, 4}});

    site.AddRelationToList(11001, 11, CallTypeInbound, 11);
    for (CScriptedConsole* console : {reception.get(), sales.get()})
    {
        ASSERT_TRUE(console->WaitUntil(
            [](const std::vector<CNetMessage>& m)
            {
                return std::count_if(m.begin(), m.end(),
                                     [](const CNetMessage& x) { return x.GetId() == CallInfoSystem; }) == 2;
            },
            5000));
        std::vector<SCallInfoSystem> sides;
        for (const CNetMessage& m : console->Messages())
            if (m.GetId() == CallInfoSystem)
                sides.push_back(ReadRecord<SCallInfoSystem>(m));
        EXPECT_EQ(sides[0].party, 11001);
        EXPECT_EQ(sides[0].otherParty, 11);
        EXPECT_EQ(sides[1].party, 11);
        EXPECT_EQ(sides[1].otherParty, 11001);
        for (const SCallInfoSystem& side : sides)
        {
            EXPECT_EQ(side.status, RelationshipRinging);
            EXPECT_EQ(side.callType, CallTypeInbound) << "the line's inbound flag";
            EXPECT_EQ(side.partyAgain, side.party);
        }
    }
    // The same pair reported again, in the crossed order, is no new relation.
    site.AddRelationToList(11, 11001, CallTypeInbound, 11);
    EXPECT_EQ(site.GetRelationsList().size(), 1u);

    // The PBX ends the call: only the console logged in on a party hears of it.
    site.RemoveRelation(11001, 11);
    site.CleanUpRelationships();
    SRemoveMyCall removed;
    ASSERT_TRUE(reception->WaitForRecord(removed, 5000));
    EXPECT_EQ(removed.otherParty, 11);
    EXPECT_TRUE(site.GetRelationsList().empty());
    // A message that certainly comes after: the sales console never got RemoveMyCall.
    ASSERT_TRUE(sales->SendRecord(SConnectedUsersListRequest()));
    ASSERT_TRUE(sales->WaitForMessage(ConnectedUsersListResponse, 5000));
    EXPECT_EQ(sales->Count(RemoveMyCall), 0u);
}

TEST_F(CompleteServerTest, AStatusChangeUpdatesTheRelationAndALeftCallEnds)
{
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    ASSERT_TRUE(reception);
    SetStatuses({{11001, 4}, {11002, 3}});
    site.AddRelationToList(11001, 11002, CallTypeIntercom, 11002);
    // The publication of the call ends with the answers of its parties: the next one starts after.
    ASSERT_TRUE(reception->WaitUntil(
        [](const std::vector<CNetMessage>& m)
        {
            auto side = std::find_if(m.rbegin(), m.rend(),
                                     [](const CNetMessage& x) { return x.GetId() == CallInfoSystem; });
            return std::count_if(m.begin(), m.end(),
                                 [](const CNetMessage& x) { return x.GetId() == CallInfoSystem; }) == 2 &&
                   std::any_of(m.rbegin(), side, [](const CNetMessage& x) { return x.GetId() == PartyCallStatus; });
        },
        5000));

    // Both answer: the fan-out of the new statuses sends the connected pair before the change.
    size_t mark = reception->Count();
    site.SetExtensionStatus(0, 0, ExtensionConnected);
    site.SetExtensionStatus(0, 1, ExtensionConnected);
    site.PublishExtensionStatus();
    ASSERT_TRUE(reception->WaitForMessage(ExtensionStatusChanged, 5000, nullptr, mark));
    std::vector<CNetMessage> messages = reception->Messages();
    ASSERT_GE(messages.size(), mark + 3);
    EXPECT_EQ(messages[mark].GetId(), CallInfoSystem);
    EXPECT_EQ(ReadRecord<SCallInfoSystem>(messages[mark]).status, RelationshipConnected);
    EXPECT_EQ(ReadRecord<SCallInfoSystem>(messages[mark]).callType, CallTypeIntercom);

    // The caller hangs up while the other is still connected: the call has ended for both.
    mark = reception->Count();
    site.SetExtensionStatus(0, 1, ExtensionOnHook);
    site.PublishExtensionStatus();
    SRemoveMyCall removed;
    ASSERT_TRUE(reception->WaitForRecord(removed, 5000, {}, mark));
    EXPECT_EQ(removed.otherParty, 11002);
    EXPECT_TRUE(site.GetRelationsList().empty());
}

TEST_F(CompleteServerTest, TheCallsOfALoadedConsoleComeAfterItsLoads)
{
    // A call in progress at 201 when its console (re)joins, as after the PBX link's return, and
    // one between two other extensions, which the console's tiles of them name.
    SetStatuses({{11001, ExtensionConnected},
                 {11002, ExtensionConnected},
                 {11003, ExtensionConnected},
                 {11004, ExtensionConnected}});
    site.AddRelationToList(11001, 11002, CallTypeIntercom, 11002);
    site.AddRelationToList(11003, 11004, CallTypeIntercom, 11003);
    std::unique_ptr<CScriptedConsole> reception = AdmittedAtTheLinksReturn("201", "secret");
    ASSERT_TRUE(reception);
    ASSERT_TRUE(reception->WaitUntil(
        [](const std::vector<CNetMessage>& m)
        {
            auto finished = std::find_if(m.begin(), m.end(),
                                         [](const CNetMessage& x) { return x.GetId() == InitialLoadFinished; });
            return std::count_if(finished, m.end(),
                                 [](const CNetMessage& x) { return x.GetId() == CallInfoSystem; }) == 4;
        },
        5000))
        << "both sides of both calls follow InitialLoadFinished, where the console takes them";
    std::vector<CNetMessage> messages = reception->Messages();
    auto finished = std::find_if(messages.begin(), messages.end(),
                                 [](const CNetMessage& x) { return x.GetId() == InitialLoadFinished; });
    EXPECT_EQ(std::count_if(messages.begin(), finished,
                            [](const CNetMessage& x) { return x.GetId() == CallInfoSystem; }),
              0)
        << "no call report is sent where the console still drops it";
    std::vector<SCallInfoSystem> sides;
    for (auto it = finished; it != messages.end(); ++it)
        if (it->GetId() == CallInfoSystem)
            sides.push_back(ReadRecord<SCallInfoSystem>(*it));
    ASSERT_EQ(sides.size(), 4u);
    EXPECT_EQ(sides[0].status, RelationshipConnected);
    EXPECT_EQ(sides[0].party + sides[0].otherParty, 11001 + 11002);
    EXPECT_EQ(sides[2].status, RelationshipConnected);
    EXPECT_EQ(sides[2].party + sides[2].otherParty, 11003 + 11004);
}

// A console admitted while a line is parked and another held learns the call each party is in
// after its loads and the calls themselves: who parked the line and in which slot, who holds the
// other, and that the holder holds it.
TEST_F(CompleteServerTest, AnAdmittedConsoleLearnsTheCallEachPartyIsIn)
{
    SetStatuses({{11, LineParked}, {11001, ExtensionOnHook}, {12, LineHolding}, {11002, ExtensionOffHook}});
    site.SetParkQueueSlotValue(500, 11);
    site.PublishParkSlots();
    site.SetExtensionHoldQueue(11002, {HoldQueueItem{12, false}});
    site.PublishHoldQueues();
    site.AddRelationToList(11001, 11, CallTypeInbound, 11);
    site.AddRelationToList(11002, 12, CallTypeInbound, 12);
    std::unique_ptr<CScriptedConsole> reception = AdmittedAtTheLinksReturn("201", "secret");
    ASSERT_TRUE(reception);
    ASSERT_TRUE(reception->WaitForMessage(PartyCallStatus, 5000));

    std::vector<CNetMessage> messages = reception->Messages();
    auto calls = std::find_if(messages.begin(), messages.end(),
                              [](const CNetMessage& x) { return x.GetId() == PartyCallStatus; });
    EXPECT_TRUE(std::any_of(messages.begin(), calls, [](const CNetMessage& x) { return x.GetId() == CallInfoSystem; }))
        << "the calls come first";
    std::map<int, SPartyCallStatus::Entry> byParty;
    for (const SPartyCallStatus::Entry& entry : ReadRecord<SPartyCallStatus>(*calls).entries)
        byParty[static_cast<int>(entry.party)] = entry;
    ASSERT_EQ(byParty.size(), 3u) << "the parker, on hook, is in no call";
    EXPECT_EQ(byParty[11].role, PartyCallParkedBy);
    EXPECT_EQ(byParty[11].otherParty, 11001);
    EXPECT_EQ(byParty[11].parkSlot, 500);
    EXPECT_EQ(byParty[12].role, PartyCallHeldBy);
    EXPECT_EQ(byParty[12].otherParty, 11002);
    EXPECT_EQ(byParty[11002].role, PartyCallHolding);
    EXPECT_EQ(byParty[11002].otherParty, 12);
    EXPECT_EQ(byParty[12].callId, byParty[11002].callId);
    EXPECT_FALSE(byParty[12].callId.IsEmpty());
}

TEST_F(CompleteServerTest, ADisconnectWarningThatNobodyEndsExpires)
{
    std::unique_ptr<CScriptedConsole> admin = LoggedIn("202", "pass202");
    std::unique_ptr<CScriptedConsole> user = LoggedIn("201", "secret");
    ASSERT_TRUE(admin && user);
    SDisconnectWarning warning;
    warning.timeoutSeconds = 0;
    ASSERT_TRUE(admin->SendRecord(warning));
    ASSERT_TRUE(user->WaitForMessage(DisconnectWarning, 5000));
    // Expired after its time-out and the grace: the others are told, logins are taken again.
    ASSERT_TRUE(user->WaitForMessage(DisconnectWarningAborted, 5000));
    EXPECT_FALSE(server->IsADisconnectWarningInProgress());
    EXPECT_EQ(server->GetDisconnectWarningTimeout(), -1);
    EXPECT_TRUE(LoggedIn("12345", "five"));
}

TEST_F(CompleteServerTest, TheBuiltInLoginFromThisMachineAdministersTheServer)
{
    std::string error;
    CBuiltInAdminLogin login = ReadBuiltInAdminLogin(error);
    ASSERT_TRUE(login.m_bValid) << error;
    std::unique_ptr<CScriptedConsole> console =
        LoggedIn(login.m_szUserName.GetString(), login.m_szPassword.GetString());
    ASSERT_TRUE(console);
    ASSERT_TRUE(console->SendRecord(SServerOptionsRequest()));
    ASSERT_TRUE(console->WaitForMessage(ServerOptionsReply, 5000));
    EXPECT_EQ(server->GetIdOfAdminUser(), 1);
    // A user without the right is told the options are locked, and takes nothing.
    std::unique_ptr<CScriptedConsole> user = LoggedIn("201", "secret");
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->SendRecord(SServerOptionsSaveCancelled()));
    ASSERT_TRUE(user->SendRecord(SServerOptionsRequest()));
    ASSERT_TRUE(user->WaitForMessage(ServerOptionsLocked, 5000));
    EXPECT_TRUE(server->GetServerOptionsInUse());
    EXPECT_EQ(server->GetIdOfAdminUser(), 1);
}

// The checks every request passes before its handler: a request that fails one is not carried
// out, and only a request whose refusal has a reply gets one. Each row is sent by user 201 (no
// administrator right, offered no update, not holding the options); a request that passes, sent
// after them on the same connection, shows that the refused ones left nothing behind.
TEST_F(CompleteServerTest, RequestsThatFailTheirChecksAreNotCarriedOut)
{
    std::unique_ptr<CScriptedConsole> sender = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> other = LoggedIn("202", "pass202");
    ASSERT_TRUE(sender && other);

    SPrivateMessage forged;
    forged.sender = 11002; // not the session's own user
    forged.receiver = 11002;
    forged.text = "forged";
    STypingNotification forgedTyping;
    forgedTyping.sender = 11003;
    forgedTyping.receiver = 11002;
    SOnlineStatusNotification forgedPresence;
    forgedPresence.url = "11002";
    forgedPresence.online = 1;
    SServerOptionsToSave save;
    save.configuration = "<ACSConfig/>";
    SDisconnectWarning warning;
    warning.timeoutSeconds = 30;
    const CNetMessage noCommand(Command); // no sub-code

    struct Case
    {
        const char* name;
        std::function<bool()> send;
        long lReply; // -1: none
    };
    const std::vector<Case> cases = {
        {"a chat under another user", [&] { return sender->SendRecord(forged); }, -1},
        {"typing under another user", [&] { return sender->SendRecord(forgedTyping); }, -1},
        {"presence of another user", [&] { return sender->SendRecord(forgedPresence); }, -1},
        {"an update answer without an offer", [&] { return sender->SendRecord(SFileTransferPacketResponse()); },
         -1},
        {"a command without a sub-code", [&] { return sender->Send(noCommand); }, -1},
        {"a disconnect warning without the right", [&] { return sender->SendRecord(warning); }, -1},
        {"saving the options without the right", [&] { return sender->SendRecord(save); },
         ServerOptionsSaveFailed},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(c.send()) << c.name;
        if (c.lReply >= 0)
        {
            EXPECT_TRUE(sender->WaitForMessage(c.lReply, 5000)) << c.name;
        }
    }

    SPrivateMessage chat;
    chat.sender = 11001;
    chat.receiver = 11002;
    chat.text = "real";
    ASSERT_TRUE(sender->SendRecord(chat));
    SPrivateMessageRelay relayed;
    ASSERT_TRUE(other->WaitForRecord<SPrivateMessageRelay>(relayed, 5000, [](const SPrivateMessageRelay& r)
                                                           { return r.text == "real"; }));
    for (const CNetMessage& message : other->Messages())
    {
        EXPECT_NE(message.GetId(), TypingNotification);
        if (message.GetId() == PrivateMessage)
        {
            EXPECT_EQ(ReadRecord<SPrivateMessageRelay>(message).text, "real");
        }
        if (message.GetId() == OnlineStatus)
        {
            EXPECT_NE(ReadRecord<SOnlineStatus>(message).url, "11002");
        }
    }
    EXPECT_FALSE(server->IsADisconnectWarningInProgress());
    EXPECT_FALSE(server->GetServerOptionsInUse());
}

// The connected users' answer is shared by the consoles that ask until the users change: every
// login and every leaving is in the next answer, whoever asked before.
TEST_F(CompleteServerTest, TheConnectedUsersAnswerFollowsEveryLoginAndLeaving)
{
    auto ask = [](CScriptedConsole& console)
    {
        const size_t from = console.Count();
        CNetMessage answer;
        EXPECT_TRUE(console.SendRecord(SConnectedUsersListRequest()));
        if (!console.WaitForMessage(ConnectedUsersListResponse, 5000, &answer, from))
            return std::string("(no answer)");
        return std::string(ReadRecord<SConnectedUsersListResponse>(answer).regularUsers.GetString());
    };
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    ASSERT_TRUE(reception);
    EXPECT_EQ(ask(*reception), "11001");
    EXPECT_EQ(ask(*reception), "11001") << "asked again, the same";
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    ASSERT_TRUE(sales);
    EXPECT_EQ(ask(*reception), "11001|11002");
    EXPECT_EQ(ask(*sales), "11001|11002");
    sales->Close();
    ASSERT_TRUE(WaitFor([&] { return ask(*reception) == "11001"; }, 5000)) << ask(*reception);
}

// At a return of the PBX link the consoles that logged in wait for their loads; a connection that
// has not logged in is no console and waits for nothing. Each console gets the presence rows once,
// with its own loads. (Every connection counted: each stranger logged "Extension not found", and
// every console got every row again for each connection.)
TEST_F(CompleteServerTest, AReturnOfTheLinkLoadsEachConsoleOnceAndNoStranger)
{
    std::unique_ptr<CScriptedConsole> reception = LoggedIn("201", "secret");
    std::unique_ptr<CScriptedConsole> sales = LoggedIn("202", "pass202");
    ASSERT_TRUE(reception && sales);
    std::vector<std::unique_ptr<CScriptedConsole>> strangers;
    for (int i = 0; i < 3; ++i)
    {
        strangers.push_back(std::make_unique<CScriptedConsole>());
        ASSERT_TRUE(strangers.back()->Connect("127.0.0.1", server->GetListeningPort()));
    }
    // Both consoles are present, so that there are presence rows to send.
    const struct
    {
        CScriptedConsole* console;
        const char* url;
    } present[] = {{reception.get(), "11001"}, {sales.get(), "11002"}};
    for (const auto& p : present)
    {
        SOnlineStatusNotification presence;
        presence.url = p.url;
        presence.online = 1;
        ASSERT_TRUE(p.console->SendRecord(presence));
    }
    ASSERT_TRUE(WaitFor([&] { return server->GetUsers()->GetOnlineIndicationMap().size() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return server->GetUsers()->GetUsersCount() == 5; })) << "the strangers are served";
    // Everything sent to the consoles before the answer to a request made now has arrived with it.
    auto settle = [](CScriptedConsole& console)
    {
        const size_t from = console.Count();
        ASSERT_TRUE(console.SendRecord(SConnectedUsersListRequest()));
        ASSERT_TRUE(console.WaitForMessage(ConnectedUsersListResponse, 10000, nullptr, from));
    };
    settle(*reception); // the presence changes reached both
    settle(*sales);

    // The link goes and comes back.
    server->MarkAllConnectedUsersAsPremature();
    const std::vector<long> waiting = server->GetPrematureUsers();
    EXPECT_EQ(waiting.size(), 2u) << "only the consoles wait for their loads";
    const size_t fromReception = reception->Count();
    const size_t fromSales = sales->Count();
    for (long id : waiting)
    {
        server->SendInfoToPrematureConnection(id);
        server->ClearPrematureFlag(id);
    }
    settle(*reception);
    settle(*sales);
    auto rowsSince = [](CScriptedConsole& console, size_t from)
    {
        const std::vector<long> ids = console.MessageIds();
        return std::count(ids.begin() + static_cast<long>(std::min(from, ids.size())), ids.end(), OnlineStatus);
    };
    EXPECT_EQ(rowsSince(*reception, fromReception), 2);
    EXPECT_EQ(rowsSince(*sales, fromSales), 2);
    EXPECT_EQ(ReadProcessLog().find("Extension not found"), std::string::npos);
}
