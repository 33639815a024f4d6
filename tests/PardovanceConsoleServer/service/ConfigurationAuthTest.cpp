// The server configuration object, console authentication, the built-in administrator login and
// the small text helpers of the console connection server.
#include "AuthConfiguration.h"
#include "BuiltInAdminLogin.h"
#include "Logger.h"
#include "MachineSecrets.h"
#include "ServerConfiguration.h"
#include "ServerTextHelpers.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// The flush comes first because lines still held by the logger would be absent from the file. The
// whole log comes back, so a match proves only that a message was written at some time before the
// call, not which step wrote it.
std::string LogText()
{
    Logger::Instance().Flush();
    return TestRoot::ReadFile(Logger::Instance().CurrentPath());
}

// Builds an entry directly in memory, so the authentication test needs no configuration file.
CUserPermission User(const char* extension, const char* password, bool admin)
{
    CUserPermission user;
    user.m_szExtension = extension;
    user.m_szPassword = password;
    user.m_bAdminRights = admin;
    return user;
}

// GoogleTest makes a new fixture object for each test, so every test here starts from the same
// freshly written file, whatever an earlier one saved.
class ServerConfigurationTest : public ::testing::Test
{
protected:
    ServerConfigurationTest()
    {
        CServerConfiguration::SetPbxSearchSettings(0, 0); // no PBX advertisement to look for
        // The save below gets a bare file name, and the tests later find that file in the
        // installation directory under root. The installation is therefore recorded before
        // anything is saved.
        RecordInstallation(root);
        CPVConfiguration file;
        // The address and both ports differ from the defaults that the unreadable-file test
        // expects (ports 6063 and 6062), so a silent fallback to the defaults cannot pass for a
        // successful read.
        file.m_szHostIP = "127.0.0.5";
        file.m_nPort = 7001;
        file.m_nServerPort = 7002;
        file.AddUser("201", "pw201", false);
        // The password holds characters that have a meaning in XML, so it comes back intact only
        // if writing and reading both treat them as text.
        file.AddUser("202", "Secret<&>", true);
        file.SaveToFile("ACServerConfig.xml");
    }
    // As a member, it is constructed before the constructor's body runs, which already needs it.
    TestRoot root;
};
} // namespace

TEST(ConsoleAuthentication, LoginsAreCheckedByExtensionPasswordAndTheFirstEntry)
{
    TestRoot root;
    // The two entries for 204 differ in both password and right, so a mix of the two would show.
    // 203 has an empty password on purpose: it must be matched like any other, not taken as
    // "accept anything".
    CAuthConfiguration auth({User("201", "pw201", false), User("202", "Secret", true), User("203", "", false),
                             User("204", "first", false), User("204", "second", true)});
    const struct
    {
        const char* extension;
        const char* password;
        ELoginCheck result;
        bool admin;
    } cases[] = {
        {"201", "pw201", LOGIN_ACCEPTED, false},
        {"201", "PW201", LOGIN_WRONG_PASSWORD, false},
        {"201", "pw2011", LOGIN_WRONG_PASSWORD, false},
        {"201", "", LOGIN_WRONG_PASSWORD, false},
        {"202", "Secret", LOGIN_ACCEPTED, true},
        {"202", "pw201", LOGIN_WRONG_PASSWORD, false},
        {"203", "", LOGIN_ACCEPTED, false},
        {"203", "x", LOGIN_WRONG_PASSWORD, false},
        {"999", "pw201", LOGIN_UNKNOWN_EXTENSION, false},
        {"0201", "pw201", LOGIN_UNKNOWN_EXTENSION, false},
        {"", "", LOGIN_UNKNOWN_EXTENSION, false},
        // Two entries for one extension: the first decides the password and the right alike.
        {"204", "first", LOGIN_ACCEPTED, false},
        {"204", "second", LOGIN_WRONG_PASSWORD, false},
    };
    for (const auto& c : cases)
    {
        // Starts as true so that a refusal has to clear it. For 999 the check finds no user, and
        // admin must still end as false.
        bool admin = true;
        EXPECT_EQ(auth.CheckLogin(c.extension, c.password, admin), c.result)
            << c.extension << "/" << c.password;
        EXPECT_EQ(admin, c.admin) << c.extension << "/" << c.password;
    }
    CString password = "stale";
    EXPECT_TRUE(auth.GetPasswordForExtension("204", password));
    EXPECT_EQ(password, "first");
    EXPECT_FALSE(auth.IsAdminUser("204"));
    EXPECT_TRUE(auth.IsAdminUser("202"));
    // The variable holds "first" from the successful lookup above, so the empty text afterwards
    // shows that a failed lookup clears its output.
    EXPECT_FALSE(auth.GetPasswordForExtension("999", password));
    EXPECT_EQ(password, "");
    EXPECT_FALSE(auth.IsValidUser("999"));
    EXPECT_TRUE(auth.IsValidUser("203"));
    EXPECT_NE(LogText().find("The extension 204 has more than one user entry: only the first one counts"),
              std::string::npos);

    // A reload replaces the list as a whole.
    auth.LoadPermissions({User("301", "x", true)});
    // 201 was valid in the former list, so its refusal shows the new list was not merged into the
    // old one.
    EXPECT_FALSE(auth.IsValidUser("201"));
    EXPECT_TRUE(auth.IsAdminUser("301"));
}

TEST(BuiltInAdministratorLogin, IsTheMachinesOwnAndComesOnlyFromThisMachine)
{
    TestRoot root;
    // Every change of the file is seen at once (by default, at most a second later).
    SetBuiltInAdminLoginCheckInterval(0);
    const CString formerUser = kFormerBuiltInAdminUserName;
    const CString formerPassword = kFormerBuiltInAdminPassword;
    // No login at all before the machine's is made: neither the values of older versions nor any.
    EXPECT_FALSE(IsBuiltInAdminLogin(formerUser, formerPassword, "127.0.0.1"));
    EXPECT_FALSE(IsBuiltInAdminUserName(formerUser));
    EXPECT_NE(LogText().find("builtin-admin.conf is missing"), std::string::npos);

    CMachineSecretsReport report;
    std::string error;
    // An assertion, since every later step needs the login made here.
    ASSERT_TRUE(MakeMachineSecrets(report, error)) << error;
    // The test cannot know the values beforehand, so it reads them back and builds the table from
    // them.
    CBuiltInAdminLogin login = ReadBuiltInAdminLogin(error);
    ASSERT_TRUE(login.m_bValid) << error;
    const CString user = login.m_szUserName;
    const CString password = login.m_szPassword;
    // Serves the row that checks case. It relies on the password having at least one capital
    // letter: otherwise this equals the password, and that row would contradict the first.
    CString lower = password;
    lower.MakeLower();
    // The first rows keep the right name and password and vary only the peer. Any address whose
    // first number is 127 counts as this machine, 128 no longer does, and the IPv6 forms follow
    // the same rule. An empty peer or a host name is refused, as only a numeric loopback address
    // counts. The remaining rows keep a loopback peer and vary the name and password.
    const struct
    {
        CString user;
        CString password;
        const char* peer;
        bool accepted;
    } cases[] = {
        {user, password, "127.0.0.1", true},
        {user, password, "127.44.3.2", true},
        {user, password, "::1", true},
        {user, password, "::ffff:127.0.0.1", true},
        {user, password, "192.0.2.5", false},
        {user, password, "10.0.0.1", false},
        {user, password, "128.0.0.1", false},
        {user, password, "::ffff:192.0.2.5", false},
        {user, password, "", false},
        {user, password, "localhost", false},
        {user, lower, "127.0.0.1", false},
        {password, user, "127.0.0.1", false},
        {user, "", "127.0.0.1", false},
        {"201", password, "127.0.0.1", false},
        {formerUser, formerPassword, "127.0.0.1", false},
        {user, formerPassword, "127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsBuiltInAdminLogin(c.user, c.password, c.peer), c.accepted)
            << c.user << " / " << c.password << " from " << c.peer;
    EXPECT_TRUE(IsBuiltInAdminUserName(user));
    EXPECT_FALSE(IsBuiltInAdminUserName(password));
    // Logged for the row in which the right name and password came from an outside address.
    EXPECT_NE(LogText().find("accepted only from this machine; refused from 192.0.2.5"), std::string::npos);

    // A setting that holds the values of older versions is no login, whoever wrote it there.
    std::string path = GetBuiltInAdminLoginPath();
    TestRoot::WriteFile(path, "UserName=" + formerUser.str() + "\nPassword=" + formerPassword.str() + "\n");
    // The peer is loopback, so the refusal comes from the values and not from where the login was
    // made.
    EXPECT_FALSE(IsBuiltInAdminLogin(formerUser, formerPassword, "127.0.0.1"));
    // The file was overwritten, so the machine's own login, accepted a moment ago, is gone as
    // well.
    EXPECT_FALSE(IsBuiltInAdminLogin(user, password, "127.0.0.1"));
    EXPECT_NE(LogText().find("holds the built-in administrator login of older versions"), std::string::npos);

    // A setting without a password gives no built-in login at all.
    TestRoot::WriteFile(path, "UserName=AAAAAAAA_BBBB_CCCC_DDDD_EEEEEEEEEEEE\n");
    // The empty password given here must not count as equal to the missing setting.
    EXPECT_FALSE(IsBuiltInAdminLogin("AAAAAAAA_BBBB_CCCC_DDDD_EEEEEEEEEEEE", "", "127.0.0.1"));
    EXPECT_FALSE(IsBuiltInAdminUserName("AAAAAAAA_BBBB_CCCC_DDDD_EEEEEEEEEEEE"));
}

TEST_F(ServerConfigurationTest, ReadsTheFileAndSendsNoPasswordToConsoles)
{
    // The constructor itself reads the file; no separate load call is needed.
    CServerConfiguration configuration;
    EXPECT_EQ(configuration.GetHostIP(), "127.0.0.5");
    EXPECT_EQ(configuration.GetPort(), 7001);
    EXPECT_EQ(configuration.GetServerPort(), 7002);
    std::vector<CUserPermission> users = configuration.GetPermissions();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].m_szPassword, "Secret<&>") << "unscrambled in memory";

    CString text = configuration.SaveToString();
    EXPECT_EQ(text.Find("fileVersion"), -1);
    EXPECT_EQ(text.Find("pw201"), -1);
    EXPECT_EQ(text.Find("Secret"), -1);
    EXPECT_NE(text.Find("<Extension>202</Extension>"), -1) << text;

    // The text comes back from a console with a new user and a changed password.
    CPVConfiguration edited;
    edited.PopulateFromString(text);
    edited.m_userPermissions[0].m_szPassword = "new201";
    edited.AddUser("205", "", false);
    CString options;
    edited.SaveToString(options, false);
    // The text sent to the console held no passwords, so a blank one coming back has two meanings.
    // 201 has a new password and takes it, 202 is known and blank and so keeps the old one, and
    // 205 is new and blank and so stays blank.
    configuration.PopulateFromString(options);
    users = configuration.GetPermissions();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].m_szPassword, "new201");
    EXPECT_EQ(users[1].m_szPassword, "Secret<&>") << "an existing user keeps its password";
    EXPECT_EQ(users[2].m_szPassword, "") << "a new user's empty password stays empty";
    EXPECT_TRUE(users[1].m_bAdminRights);

    // A text that is not an options document changes nothing.
    EXPECT_THROW(configuration.PopulateFromString("<Other/>"), CPVConfigException);
    // The text before is well formed with the wrong root element; this one has the right root but
    // never closes it. Both must throw before anything is changed, which the three users and the
    // port below confirm.
    EXPECT_THROW(configuration.PopulateFromString("<ACSConfig>"), CPVConfigException);
    EXPECT_EQ(configuration.GetPermissions().size(), 3u);
    EXPECT_EQ(configuration.GetServerPort(), 7002);

    configuration.SetHostIP("127.0.0.6");
    configuration.SetPort(7003);
    configuration.SetServerIPs({"192.0.2.1"});
    configuration.SaveToFile("ACServerConfig.xml");
    struct stat info;
    ASSERT_EQ(stat((root / "opt/halvendrix/Communication Manager/ACServerConfig.xml").c_str(), &info), 0);
    // The mask drops the file type bits. The file holds the users' passwords, so the owner may
    // read and write it, the group may read it, and others have no access.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // A second object has only the file to go by, so it shows that the setters' values and the
    // password merged from the console's text were really saved.
    CServerConfiguration reread;
    EXPECT_EQ(reread.GetHostIP(), "127.0.0.6");
    EXPECT_EQ(reread.GetPort(), 7003);
    EXPECT_EQ(reread.GetServerIPs(), std::vector<CString>{"192.0.2.1"});
    EXPECT_EQ(reread.GetPermissions()[0].m_szPassword, "new201");
}

TEST_F(ServerConfigurationTest, SingletonIsMadeOnceAndAuthenticationReadsIt)
{
    // Has to come before InitInstance, as it checks the answer while no singleton exists: a null
    // pointer and a log line.
    EXPECT_EQ(CServerConfiguration::Instance(), nullptr);
    EXPECT_NE(LogText().find("Trying to access the singleton before it was initialized"), std::string::npos);
    CServerConfiguration::InitInstance();
    CServerConfiguration* first = CServerConfiguration::Instance();
    ASSERT_NE(first, nullptr);
    // A repeated call is logged but keeps the object, so pointers taken earlier still refer to the
    // current configuration.
    CServerConfiguration::InitInstance();
    EXPECT_EQ(CServerConfiguration::Instance(), first);
    EXPECT_NE(LogText().find("Initializing the singleton again!!!!!!!"), std::string::npos);

    CAuthConfiguration auth(first->GetPermissions());
    bool admin = false;
    // Joins both halves: the password the fixture wrote to the file is accepted in its plain form.
    EXPECT_EQ(auth.CheckLogin("202", "Secret<&>", admin), LOGIN_ACCEPTED);
    EXPECT_TRUE(admin);
}

// Does not use the fixture, which would put a valid file in place.
TEST(ServerConfigurationFile, AnUnreadableFileLeavesTheDefaults)
{
    TestRoot root;
    CServerConfiguration::SetPbxSearchSettings(0, 0);
    RecordInstallation(root);
    TestRoot::WriteFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml",
                        "<ACSConfig><broken>");
    // Unlike PopulateFromString, the constructor does not let the parse error out: it logs it and
    // goes on with the defaults.
    CServerConfiguration configuration;
    EXPECT_EQ(configuration.GetHostIP(), "127.0.0.1");
    EXPECT_EQ(configuration.GetPort(), 6063);
    EXPECT_EQ(configuration.GetServerPort(), 6062);
    EXPECT_NE(LogText().find("Reading of the configuration file failed with error: "), std::string::npos);
    EXPECT_EQ(TestRoot::ReadFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml"),
              "<ACSConfig><broken>")
        << "an unreadable file is never overwritten";
}

TEST(ServerTextHelpers, LineTypesAndJoinedTexts)
{
    EXPECT_EQ(GetLineType(18), 0);
    EXPECT_EQ(GetLineType(51), 1);
    EXPECT_EQ(GetLineType(901), 2);
    // 19 lies right after the known 18 and is still unknown, so the types are not ranges; -1
    // stands for no known type.
    EXPECT_EQ(GetLineType(19), -1);
    EXPECT_EQ(GetLineType(0), -1);
    EXPECT_EQ(JoinStrings({}, ","), "");
    // Empty texts at the start leave no separator, but later ones do. The result grows as "", "",
    // "a", "a,", "a,,b".
    EXPECT_EQ(JoinStrings({"", "", "a", "", "b"}, ","), "a,,b");
    // Each number is followed by Q when its flag is true and by H when it is false.
    EXPECT_EQ(JoinHoldQueueEntries({{101, true}, {102, false}}, ","), "101Q,102H");
    EXPECT_EQ(JoinHoldQueueEntries({}, ","), "");
}
