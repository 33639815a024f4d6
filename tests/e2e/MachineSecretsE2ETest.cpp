// The machine's secrets against the real Communications Manager: the built-in administrator login
// is the one made for this machine and nothing else, and a configuration that an older version
// scrambled with the key once compiled into the programs is read and written anew with the
// machine's key.
#include "E2ESupport.h"

#include "BuiltInAdminLogin.h"
#include "MachineSecrets.h"
#include "MachineSecretsSupport.h"
#include "PasswordScrambler.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace ConsoleProtocol;

namespace
{
// The reply to a join with the user name and password, from the loopback address source.
long JoinReply(CSiteUnderTest& site, const std::string& user, const std::string& password,
               const std::string& source = "127.0.0.1")
{
    CScriptedConsole console;
    console.SetSourceAddress(source);
    if (!PollUntil([&] { return console.Connect("127.0.0.1", site.serverPort); }, 10000))
    {
        ADD_FAILURE() << "cannot connect from " << source;
        return -1;
    }
    return console.Login(user.c_str(), password.c_str());
}
} // namespace

TEST(MachineSecretsE2E, TheBuiltInLoginIsTheMachinesOwnAndNothingElse)
{
    CSiteUnderTest site;
    ASSERT_TRUE(site.Start()) << site.Log();
    const CBuiltInAdminLogin login = TestBuiltInLogin();
    const std::string user = login.m_szUserName.str();
    const std::string password = login.m_szPassword.str();

    // The values older versions compiled into every program are refused, whole or in part.
    EXPECT_EQ(JoinReply(site, kFormerBuiltInAdminUserName, kFormerBuiltInAdminPassword), InvalidUserName);
    EXPECT_EQ(JoinReply(site, user, kFormerBuiltInAdminPassword), InvalidUserName);
    EXPECT_EQ(JoinReply(site, kFormerBuiltInAdminUserName, password), InvalidUserName);
    // The machine's own is taken from this machine: any address of 127/8. (That a connection from
    // another address is refused is shown by the server's tests with the accepted address.)
    EXPECT_EQ(JoinReply(site, user, password), ServerProvisioningData);
    EXPECT_EQ(JoinReply(site, user, password, "127.0.0.9"), ServerProvisioningData);

    // Without the file there is no built-in login at all. The daemon reads the file again once it
    // sees it changed, which it looks at no more than once a second.
    ASSERT_EQ(std::remove(GetBuiltInAdminLoginPath().c_str()), 0);
    EXPECT_TRUE(PollUntil([&] { return JoinReply(site, user, password) == InvalidUserName; }, 5000, 250));
    EXPECT_EQ(JoinReply(site, kFormerBuiltInAdminUserName, kFormerBuiltInAdminPassword), InvalidUserName);
    EXPECT_TRUE(PollUntil([&] { return site.CountInLog("builtin-admin.conf is missing") > 0; }, 10000));
    EXPECT_EQ(site.CountInLog("builtin-admin.conf is missing"), 1) << "the missing file is logged once";
    // Making it again gives a new login; the old one is gone with its file.
    MakeTestMachineSecrets();
    const CBuiltInAdminLogin again = TestBuiltInLogin();
    EXPECT_NE(again.m_szPassword, login.m_szPassword);
    EXPECT_TRUE(PollUntil(
        [&] { return JoinReply(site, again.m_szUserName.str(), again.m_szPassword.str()) == ServerProvisioningData; },
        5000, 250));
    EXPECT_EQ(JoinReply(site, user, password), InvalidUserName);
    EXPECT_EQ(site.Log().find(password), std::string::npos) << "a password in the log";
}

// An older version's file: fileVersion 1, the passwords scrambled with the former key, no key
// named. The Communications Manager reads it, writes it back at its start with the machine's key,
// and the users log in with their passwords.
TEST(MachineSecretsE2E, AConfigurationOfTheFormerKeyIsReadAndWrittenWithTheMachinesKey)
{
    CSiteUnderTest site;
    std::string text = site.ConfigurationText();
    text.replace(text.find("<ACSConfig>\n"), 12, "<ACSConfig>\n  <fileVersion>1</fileVersion>\n");
    for (const CSiteUser& user : SiteUsers())
    {
        std::string scrambled = user.password;
        ScramblePassword(scrambled, kFormerScramblerKey);
        const std::string plain = "<Password>" + user.password + "</Password>";
        text.replace(text.find(plain), plain.size(), "<Password>" + scrambled + "</Password>");
    }
    TestRoot::WriteFile(site.ConfigurationPath(), text);
    ASSERT_TRUE(site.Start()) << site.Log();

    ASSERT_TRUE(site.LogIn("201"));
    ASSERT_TRUE(site.LogIn("202"));
    std::string key, error;
    ASSERT_TRUE(ReadMachineScramblerKey(key, error)) << error;
    const std::string file = TestRoot::ReadFile(site.ConfigurationPath());
    EXPECT_NE(file.find("<ScramblerKeyCheck>" + ScramblerKeyCheck(key) + "</ScramblerKeyCheck>"), std::string::npos)
        << file;
    for (const CSiteUser& user : SiteUsers())
    {
        std::string former = user.password;
        ScramblePassword(former, kFormerScramblerKey);
        EXPECT_NE(file.find("<Password>" + ScrambledWithMachineKey(user.password) + "</Password>"),
                  std::string::npos)
            << user.extension << ": " << file;
        EXPECT_EQ(file.find(former), std::string::npos) << user.extension << " still under the former key";
        EXPECT_EQ(file.find(user.password), std::string::npos) << user.extension << " in clear";
    }
}

// A configuration scrambled with a key this machine does not have is not read with the wrong one:
// the Communications Manager does not start, and the file stays as it was.
TEST(MachineSecretsE2E, AConfigurationOfAnotherMachinesKeyIsLeftAlone)
{
    CSiteUnderTest site;
    std::string text = site.ConfigurationText();
    std::string scrambled = SiteUser("201").password;
    ScramblePassword(scrambled, "another-key-0123");
    text.replace(text.find("<ACSConfig>\n"), 12,
                 "<ACSConfig>\n  <fileVersion>1</fileVersion>\n  <ScramblerKeyCheck>" +
                     ScramblerKeyCheck("another-key-0123") + "</ScramblerKeyCheck>\n");
    const std::string plain = "<Password>" + SiteUser("201").password + "</Password>";
    text.replace(text.find(plain), plain.size(), "<Password>" + scrambled + "</Password>");
    TestRoot::WriteFile(site.ConfigurationPath(), text);
    ASSERT_TRUE(site.Launch());
    int code = 0;
    ASSERT_TRUE(site.daemon->WaitExit(code, 20000));
    EXPECT_NE(code, 0);
    site.daemon.reset();
    EXPECT_EQ(TestRoot::ReadFile(site.ConfigurationPath()), text);
    EXPECT_NE(site.Log().find("scrambled with another key"), std::string::npos) << site.Log();
}
