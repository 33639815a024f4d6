// The server options as administrators edit them: read under a lock that belongs to one user,
// saved (the file replaced only by a document that reads, the stored passwords kept), refused to
// users without rights and to anyone but the holder.
#include "E2ESupport.h"

using namespace ConsoleProtocol;

namespace
{
std::string WithUser(std::string text, const std::string& extension, const std::string& password)
{
    size_t end = text.find("</UserPermissions>");
    if (end == std::string::npos)
        return text;
    text.insert(end, "<UserPermission extensionName=\"" + extension + "\"><Extension>" + extension +
                         "</Extension><Password>" + password + "</Password></UserPermission>\n");
    return text;
}
} // namespace

TEST_F(E2ETest, OptionsAreReadLockedSavedAndRefused)
{
    std::unique_ptr<CScriptedConsole> admin = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> user = site.LogIn("202");
    std::unique_ptr<CScriptedConsole> otherAdmin = site.LogIn("203");
    ASSERT_TRUE(admin && user && otherAdmin);
    const std::string fileBefore = TestRoot::ReadFile(site.ConfigurationPath());

    // A user without administrator rights gets neither the options nor a save.
    ASSERT_TRUE(user->SendRecord(SServerOptionsRequest()));
    ASSERT_TRUE(user->WaitForMessage(ServerOptionsLocked, 5000));
    SServerOptionsToSave save;
    save.configuration = site.ConfigurationText().c_str();
    ASSERT_TRUE(user->SendRecord(save));
    ASSERT_TRUE(user->WaitForMessage(ServerOptionsSaveFailed, 5000));

    // The administrator takes the options: the document without a single password.
    ASSERT_TRUE(admin->SendRecord(SServerOptionsRequest()));
    SServerOptionsReply reply;
    ASSERT_TRUE(admin->WaitForRecord(reply, 5000));
    EXPECT_EQ(reply.serverState, 0);
    EXPECT_NE(reply.configuration.Find("<Extension>204</Extension>"), -1);
    for (const CSiteUser& siteUser : SiteUsers())
        EXPECT_EQ(reply.configuration.Find(siteUser.password.c_str()), -1) << siteUser.extension;

    // Held by 201: another administrator is told they are locked, and may neither save nor cancel.
    // Asked again within the minute in which its refusal's log line is not repeated: refused all
    // the same, and the lock stays 201's.
    for (int i = 0; i < 2; ++i)
    {
        size_t mark = otherAdmin->Count();
        ASSERT_TRUE(otherAdmin->SendRecord(SServerOptionsRequest()));
        ASSERT_TRUE(otherAdmin->WaitForMessage(ServerOptionsLocked, 5000, nullptr, mark)) << "request " << i;
    }
    SServerOptionsToSave intruder;
    intruder.configuration = WithUser(reply.configuration.str(), "206", "Intruder").c_str();
    ASSERT_TRUE(otherAdmin->SendRecord(intruder));
    ASSERT_TRUE(otherAdmin->WaitForMessage(ServerOptionsSaveFailed, 5000));
    ASSERT_TRUE(otherAdmin->SendRecord(SServerOptionsSaveCancelled()));
    EXPECT_EQ(TestRoot::ReadFile(site.ConfigurationPath()), fileBefore);

    // While the options are held, every admission tells the consoles who is connected.
    size_t adminMark = admin->Count();
    std::unique_ptr<CScriptedConsole> late = site.LogIn("204");
    ASSERT_TRUE(late);
    SConnectedUsersListResponse connected;
    ASSERT_TRUE(admin->WaitForRecord(connected, 5000, {}, adminMark));
    EXPECT_EQ(connected.regularUsers, "11001|11002|11003|11004");

    // The holder saves: a new user 205; the others keep their passwords though the text has none.
    size_t userMark = user->Count();
    save.configuration = WithUser(reply.configuration.str(), "205", "Kiwi-205").c_str();
    ASSERT_TRUE(admin->SendRecord(save));
    ASSERT_TRUE(admin->WaitForMessage(ServerOptionsSaved, 5000));
    SServerOptionsChanged changed;
    ASSERT_TRUE(user->WaitForRecord(changed, 5000, {}, userMark));
    ASSERT_TRUE(changed.configuration.has_value());
    EXPECT_NE(changed.configuration->Find("<Extension>205</Extension>"), -1);
    EXPECT_EQ(changed.configuration->Find("Kiwi-205"), -1);
    std::string fileAfter = TestRoot::ReadFile(site.ConfigurationPath());
    EXPECT_NE(fileAfter, fileBefore);
    EXPECT_EQ(fileAfter.find("Kiwi-205"), std::string::npos) << "passwords are stored scrambled";

    std::unique_ptr<CScriptedConsole> newcomer = site.Connect();
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(newcomer->Login("205", "Kiwi-205"), ServerProvisioningData);
    std::unique_ptr<CScriptedConsole> again = site.Connect();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Login("202", SiteUser("202").password.c_str()), ServerProvisioningData)
        << "an empty password in the saved text keeps the stored one";

    // The lock is free again. A document that cannot be read changes nothing and frees it.
    ASSERT_TRUE(otherAdmin->SendRecord(SServerOptionsRequest()));
    ASSERT_TRUE(otherAdmin->WaitForMessage(ServerOptionsReply, 5000));
    SServerOptionsToSave broken;
    broken.configuration = "<ACSConfig><UserPermissions>";
    ASSERT_TRUE(otherAdmin->SendRecord(broken));
    ASSERT_TRUE(otherAdmin->WaitForMessage(ServerOptionsSaveFailed, 5000));
    EXPECT_EQ(TestRoot::ReadFile(site.ConfigurationPath()), fileAfter);
    std::unique_ptr<CScriptedConsole> still = site.Connect();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->Login("205", "Kiwi-205"), ServerProvisioningData) << "the saved options stay in use";

    // Options that list one extension twice are refused, never stored as two permission blocks.
    size_t twiceMark = otherAdmin->Count();
    ASSERT_TRUE(otherAdmin->SendRecord(SServerOptionsRequest()));
    SServerOptionsReply current;
    ASSERT_TRUE(otherAdmin->WaitForRecord(current, 5000, {}, twiceMark));
    SServerOptionsToSave twice;
    twice.configuration = WithUser(current.configuration.str(), "202", "Other-202").c_str();
    ASSERT_TRUE(otherAdmin->SendRecord(twice));
    ASSERT_TRUE(otherAdmin->WaitForMessage(ServerOptionsSaveFailed, 5000, nullptr, twiceMark));
    EXPECT_EQ(TestRoot::ReadFile(site.ConfigurationPath()), fileAfter);
    EXPECT_TRUE(PollUntil([&] { return site.CountInLog("The options list extension 202 more than once") == 1; }, 10000))
        << site.Log();

    // The holder's cancel answers as a save does.
    size_t mark = admin->Count();
    ASSERT_TRUE(admin->SendRecord(SServerOptionsRequest()));
    ASSERT_TRUE(admin->WaitForMessage(ServerOptionsReply, 5000, nullptr, mark));
    mark = admin->Count();
    ASSERT_TRUE(admin->SendRecord(SServerOptionsSaveCancelled()));
    ASSERT_TRUE(admin->WaitForMessage(ServerOptionsSaved, 5000, nullptr, mark));
}

// The sheet's Apply saves and leaves the sheet open: its OK (or Cancel) afterwards is answered
// as the holder's, until another administrator takes the options.
TEST_F(E2ETest, OptionsSavedByApplyAreSavedAgainByOk)
{
    std::unique_ptr<CScriptedConsole> admin = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> otherAdmin = site.LogIn("203");
    ASSERT_TRUE(admin && otherAdmin);
    auto take = [](CScriptedConsole& console, SServerOptionsReply& reply)
    {
        const size_t mark = console.Count();
        return console.SendRecord(SServerOptionsRequest()) && console.WaitForRecord(reply, 5000, {}, mark);
    };
    // The answer to a save (Saved or SaveFailed) that arrives after mark.
    auto saveAnswer = [](CScriptedConsole& console, const std::string& text) -> long
    {
        const size_t mark = console.Count();
        SServerOptionsToSave save;
        save.configuration = text.c_str();
        if (!console.SendRecord(save))
            return -1;
        long answer = -1;
        console.WaitUntil(
            [&](const std::vector<CNetMessage>& messages)
            {
                for (size_t i = mark; i < messages.size() && answer == -1; ++i)
                    if (messages[i].GetId() == ServerOptionsSaved || messages[i].GetId() == ServerOptionsSaveFailed)
                        answer = messages[i].GetId();
                return answer != -1;
            },
            5000);
        return answer;
    };
    SServerOptionsReply reply;
    ASSERT_TRUE(take(*admin, reply));
    // Apply, then OK with one more user.
    EXPECT_EQ(saveAnswer(*admin, WithUser(reply.configuration.str(), "205", "Kiwi-205")), ServerOptionsSaved);
    std::string text = WithUser(reply.configuration.str(), "205", "Kiwi-205");
    EXPECT_EQ(saveAnswer(*admin, WithUser(text, "206", "Lime-206")), ServerOptionsSaved) << site.Log();
    std::unique_ptr<CScriptedConsole> newcomer = site.Connect();
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(newcomer->Login("206", "Lime-206"), ServerProvisioningData) << "the OK's save is in use";

    // Apply, then Cancel: answered as a cancel.
    ASSERT_TRUE(take(*admin, reply));
    EXPECT_EQ(saveAnswer(*admin, reply.configuration.str()), ServerOptionsSaved);
    size_t mark = admin->Count();
    ASSERT_TRUE(admin->SendRecord(SServerOptionsSaveCancelled()));
    EXPECT_TRUE(admin->WaitForMessage(ServerOptionsSaved, 5000, nullptr, mark));
    // After the cancel the sheet is closed: a later save is no longer the holder's.
    EXPECT_EQ(saveAnswer(*admin, reply.configuration.str()), ServerOptionsSaveFailed);

    // Apply, then another administrator takes the options: the first one's OK is refused and
    // changes nothing.
    ASSERT_TRUE(take(*admin, reply));
    EXPECT_EQ(saveAnswer(*admin, reply.configuration.str()), ServerOptionsSaved);
    SServerOptionsReply otherReply;
    ASSERT_TRUE(take(*otherAdmin, otherReply));
    const std::string fileBefore = TestRoot::ReadFile(site.ConfigurationPath());
    EXPECT_EQ(saveAnswer(*admin, WithUser(reply.configuration.str(), "207", "Plum-207")), ServerOptionsSaveFailed);
    EXPECT_EQ(TestRoot::ReadFile(site.ConfigurationPath()), fileBefore);
    EXPECT_EQ(saveAnswer(*otherAdmin, otherReply.configuration.str()), ServerOptionsSaved);
}

TEST_F(E2ETest, AdministrationNeedsAnAdministrator)
{
    std::unique_ptr<CScriptedConsole> user = site.LogIn("202");
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->SendRecord(SServerDisconnect()));
    ASSERT_TRUE(user->SendRecord(SResetPBX()));
    SDisconnectWarning warning;
    warning.timeoutSeconds = 60;
    ASSERT_TRUE(user->SendRecord(warning));
    // Answered after the three were handled.
    ASSERT_TRUE(user->SendRecord(SConnectedUsersListRequest()));
    ASSERT_TRUE(user->WaitForMessage(ConnectedUsersListResponse, 5000));
    EXPECT_EQ(user->Count(ServerDisconnectSucceeded), 0u);
    EXPECT_TRUE(site.IsConnectedToPbx());
    std::unique_ptr<CScriptedConsole> other = site.Connect();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Login("204", SiteUser("204").password.c_str()), ServerProvisioningData)
        << "no disconnect warning holds the logins";
}

TEST_F(E2ETest, DisconnectWarningHoldsLoginsUntilItEndsOrItsConsoleLeaves)
{
    std::unique_ptr<CScriptedConsole> admin = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> user = site.LogIn("202");
    ASSERT_TRUE(admin && user);
    SDisconnectWarning warning;
    warning.timeoutSeconds = 45;
    ASSERT_TRUE(admin->SendRecord(warning));
    SDisconnectWarningRelay relayed;
    ASSERT_TRUE(user->WaitForRecord(relayed, 5000));
    EXPECT_EQ(relayed.timeoutSeconds, 45);
    EXPECT_EQ(admin->Count(DisconnectWarning), 0u) << "not echoed to its sender";

    std::unique_ptr<CScriptedConsole> late = site.Connect();
    ASSERT_TRUE(late);
    ASSERT_EQ(late->Login("204", SiteUser("204").password.c_str()), JoinDeniedTimedDisconnectInProgress);
    SJoinDeniedTimedDisconnectInProgress denied;
    ASSERT_TRUE(late->WaitForRecord(denied, 1000));
    EXPECT_EQ(denied.timeoutSeconds, 45);

    // The announcing console goes away: the warning ends, the others are told, logins are taken.
    admin->Close();
    ASSERT_TRUE(user->WaitForMessage(DisconnectWarningAborted, 10000));
    EXPECT_EQ(late->Login("204", SiteUser("204").password.c_str()), ServerProvisioningData);
}

TEST_F(E2ETest, AServerDisconnectIsAnnouncedAndARequestedConnectionBringsTheLoadsBack)
{
    std::unique_ptr<CScriptedConsole> admin = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> user = site.LogIn("202");
    ASSERT_TRUE(admin && user);
    size_t mark = user->Count();
    ASSERT_TRUE(admin->SendRecord(SServerDisconnect()));
    ASSERT_TRUE(user->WaitForMessage(ServerDisconnectSucceeded, 5000, nullptr, mark));
    ASSERT_TRUE(PollUntil([&] { return !site.sim.HasAcceptedLink(); }, 10000));
    ASSERT_TRUE(PollUntil([&] { return site.IsSettledDisconnected(); }, 10000, 50));

    // The options show the link closed at a console's request.
    ASSERT_TRUE(admin->SendRecord(SServerOptionsRequest()));
    SServerOptionsReply reply;
    ASSERT_TRUE(admin->WaitForRecord(reply, 5000));
    EXPECT_EQ(reply.serverState, 1);
    EXPECT_EQ(reply.lastClosingReason, 6);

    // The administrator connects again to the same PBX: the consoles get their loads anew.
    mark = user->Count();
    SServerConnect connect;
    connect.pbxAddress = "127.0.0.1";
    connect.pbxPort = site.sim.Port();
    ASSERT_TRUE(admin->SendRecord(connect));
    ASSERT_TRUE(user->WaitForMessage(InitialLoadFinished, 20000, nullptr, mark)) << site.Log();
    ASSERT_TRUE(user->WaitForMessage(InitialExtensionLoad, 1000, nullptr, mark));
}

// An administrator's connection, against the real Communications Manager and two PBX simulators,
// while the link is up: naming the link's own address it is answered as connected and nothing is
// dialled; naming a port that cannot be valid it is refused at once; naming another PBX it remakes
// the link there, every console hears so, and each later loss dials that PBX. (Each of these went
// unanswered, the link stayed, and the next loss dialled what the last one named.)
TEST_F(E2ETest, AConnectionWhileTheLinkIsUpIsAnsweredAndAnotherPbxTakesTheLink)
{
    CPbxSimulator other(CSiteUnderTest::SmallOffice());
    std::string error;
    ASSERT_TRUE(other.Start(error)) << error;
    std::unique_ptr<CScriptedConsole> admin = site.LogIn("201");
    std::unique_ptr<CScriptedConsole> user = site.LogIn("202");
    ASSERT_TRUE(admin && user);
    const int links = site.sim.ConnectionCount();

    SServerConnect connect;
    connect.pbxAddress = "127.0.0.1";
    connect.pbxPort = site.sim.Port();
    size_t mark = admin->Count();
    ASSERT_TRUE(admin->SendRecord(connect));
    SServerConnectSucceeded succeeded;
    ASSERT_TRUE(admin->WaitForRecord(succeeded, 5000, {}, mark)) << site.Log();
    EXPECT_EQ(succeeded.serverState, 0) << "connected";

    for (int port : {-1, 0, 65536})
    {
        connect.pbxPort = port;
        mark = admin->Count();
        ASSERT_TRUE(admin->SendRecord(connect));
        SServerConnectFailed failed;
        ASSERT_TRUE(admin->WaitForRecord(failed, 5000, {}, mark)) << "port " << port;
        EXPECT_EQ(failed.lastClosingReason, 1) << "the address is wrong";
    }
    connect.pbxAddress = std::string(65536, 'p').c_str();
    connect.pbxPort = other.Port();
    mark = admin->Count();
    ASSERT_TRUE(admin->SendRecord(connect));
    SServerConnectFailed failed;
    ASSERT_TRUE(admin->WaitForRecord(failed, 5000, {}, mark)) << "a host of 64 KB";
    EXPECT_EQ(failed.lastClosingReason, 1) << "the address is wrong";
    EXPECT_EQ(site.sim.ConnectionCount(), links) << "the link was remade";
    EXPECT_TRUE(site.sim.HasAcceptedLink());

    // Another PBX: the link is remade there, and every console hears of it.
    connect.pbxAddress = "127.0.0.1";
    mark = admin->Count();
    const size_t userMark = user->Count();
    ASSERT_TRUE(admin->SendRecord(connect));
    ASSERT_TRUE(admin->WaitForRecord(succeeded, 20000, {}, mark)) << site.Log();
    EXPECT_EQ(succeeded.serverState, 0) << "connected";
    EXPECT_TRUE(other.HasAcceptedLink());
    EXPECT_TRUE(PollUntil([&] { return !site.sim.HasAcceptedLink(); }, 10000));
    ASSERT_TRUE(user->WaitForMessage(ServerDisconnectedFromPBX, 5000, nullptr, userMark));
    ASSERT_TRUE(user->WaitForMessage(InitialLoadFinished, 20000, nullptr, userMark)) << site.Log();

    // The loss that follows dials the new PBX.
    other.DropConnections();
    ASSERT_TRUE(PollUntil([&] { return other.ConnectionCount() >= 2 && other.HasAcceptedLink(); }, 20000))
        << site.Log();
    EXPECT_EQ(site.sim.ConnectionCount(), links) << "the old PBX was dialled again";
    other.Stop();
}
