/*
 * Checks how a CPVConfiguration becomes an XML document and is read back, in a plain form and in a
 * file form that adds fileVersion and scrambles the passwords. Each test first builds a
 * ConfigRoot, because the machine's key and the recorded folder have to exist before a password is
 * scrambled or a bare file name is used. Populated supplies an object with distinctive values and
 * ExpectSame compares two objects member by member, so a value lost on the way out or back shows
 * up. The tests go from the exact text and round trips to the reading rules, then to failed reads
 * and writes, which must leave the old values and the old file as they were, and end with entities
 * and parallel readers.
 */
#include "PVConfiguration.h"
#include "InstallPaths.h"
#include "MachineSecrets.h"
#include "MachineSecretsSupport.h"
#include "PasswordScrambler.h"
#include "Registry.h"
#include "TestRoot.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <thread>

namespace
{
// A test root whose registry records the Communications Manager's folder, as an installation does.
class ConfigRoot : public TestRoot
{
public:
    // The TestRoot base is complete before this body runs, so the root is already in place when
    // the secrets and the registry value are made.
    ConfigRoot()
    {
        MakeTestMachineSecrets();
        // This value is why the tests can save under the bare name "ACServerConfig.xml" and then
        // find the file in the root's Communication Manager folder.
        CRegistryStore::WriteString(HKEY_LOCAL_MACHINE,
                                    GetProductRegistryKeyPath().str() +
                                        "Halvendrix Console Communication Manager",
                                    "InstallDirectory", *this / "opt/halvendrix/Communication Manager");
    }
};

// The text is compared byte for byte, so the order of elements, the tabs, the CRLF line ends and
// the missing line end after the last tag all count. It has no ScramblerKeyCheck element, as a
// fresh object has no passwords to scramble.
const char* const kFreshFileForm = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                   "<ACSConfig xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
                                   "\t<fileVersion>1</fileVersion>\r\n"
                                   "\t<ACSConfigVersion>\r\n"
                                   "\t\t<MajorVersion>-1</MajorVersion>\r\n"
                                   "\t\t<MinorVersion>-1</MinorVersion>\r\n"
                                   "\t\t<ACSConfigFileVersion>-1</ACSConfigFileVersion>\r\n"
                                   "\t</ACSConfigVersion>\r\n"
                                   "\t<PardovanceHostIP>127.0.0.1</PardovanceHostIP>\r\n"
                                   "\t<PardovancePortNumber>6063</PardovancePortNumber>\r\n"
                                   "\t<ServerPortNumber>6062</ServerPortNumber>\r\n"
                                   "\t<ServerIPs>\r\n"
                                   "\t</ServerIPs>\r\n"
                                   "\t<DisconnectSettings>\r\n"
                                   "\t\t<DisconnectWarningEnabled>0</DisconnectWarningEnabled>\r\n"
                                   "\t\t<DisconnectWarningTimeout>0</DisconnectWarningTimeout>\r\n"
                                   "\t</DisconnectSettings>\r\n"
                                   "\t<AutoRestartSettings>\r\n"
                                   "\t\t<RestartEnabled>1</RestartEnabled>\r\n"
                                   "\t\t<RestartWhen>03:00:00</RestartWhen>\r\n"
                                   "\t\t<RestartIgnoreActivity>0</RestartIgnoreActivity>\r\n"
                                   "\t\t<RestartRetryFrequency>00:02:00</RestartRetryFrequency>\r\n"
                                   "\t\t<RestartRetryCount>5</RestartRetryCount>\r\n"
                                   "\t\t<RestartServerOnCrashEnabled>1</RestartServerOnCrashEnabled>\r\n"
                                   "\t</AutoRestartSettings>\r\n"
                                   "\t<UserPermissions>\r\n"
                                   "\t</UserPermissions>\r\n"
                                   "</ACSConfig>";

// An object in which every member differs from its default.
CPVConfiguration Populated()
{
    // A member added to CPVConfiguration needs a value here and a line in ExpectSame, or its loss
    // goes unnoticed. Values of like members differ from each other too, such as ports 7001 and
    // 7002, so that a swap is seen. One user is an administrator and the other is not, which
    // covers both ways of writing the rights.
    CPVConfiguration c;
    c.m_nMajorVersion = 7;
    c.m_nMinorVersion = 31;
    c.m_nConfigFileVersion = 4;
    c.m_szHostIP = "192.168.7.20";
    c.m_nPort = 7001;
    c.m_nServerPort = 7002;
    c.m_serverIPs = {"10.0.0.1", "10.0.0.2"};
    c.m_bDisconnectWarningEnabled = 1;
    c.m_nDisconnectWarningTimeout = 45;
    c.m_bRestartEnabled = 0;
    c.m_szRestartWhen = "04:30:00";
    c.m_bRestartIgnoreActivity = 1;
    c.m_szRestartRetryFrequency = "00:05:00";
    c.m_nRestartRetryCount = 9;
    c.m_bRestartServerOnCrashEnabled = 0;
    c.AddUser("11001", "secret", true);
    c.AddUser("11002", "other pw", false);
    return c;
}

// EXPECT is used for the single members so that one run lists all the differences rather than just
// the first.
void ExpectSame(const CPVConfiguration& a, const CPVConfiguration& b)
{
    EXPECT_EQ(a.m_nMajorVersion, b.m_nMajorVersion);
    EXPECT_EQ(a.m_nMinorVersion, b.m_nMinorVersion);
    EXPECT_EQ(a.m_nConfigFileVersion, b.m_nConfigFileVersion);
    EXPECT_EQ(a.m_szHostIP, b.m_szHostIP);
    EXPECT_EQ(a.m_nPort, b.m_nPort);
    EXPECT_EQ(a.m_nServerPort, b.m_nServerPort);
    EXPECT_EQ(a.m_serverIPs, b.m_serverIPs);
    EXPECT_EQ(a.m_bDisconnectWarningEnabled, b.m_bDisconnectWarningEnabled);
    EXPECT_EQ(a.m_nDisconnectWarningTimeout, b.m_nDisconnectWarningTimeout);
    EXPECT_EQ(a.m_bRestartEnabled, b.m_bRestartEnabled);
    EXPECT_EQ(a.m_szRestartWhen, b.m_szRestartWhen);
    EXPECT_EQ(a.m_bRestartIgnoreActivity, b.m_bRestartIgnoreActivity);
    EXPECT_EQ(a.m_szRestartRetryFrequency, b.m_szRestartRetryFrequency);
    EXPECT_EQ(a.m_nRestartRetryCount, b.m_nRestartRetryCount);
    EXPECT_EQ(a.m_bRestartServerOnCrashEnabled, b.m_bRestartServerOnCrashEnabled);
    // The loop below indexes both lists by the size of the first, so unequal sizes must stop here.
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.m_userPermissions.size(), b.m_userPermissions.size());
    for (size_t k = 0; k < a.m_userPermissions.size(); ++k)
    {
        EXPECT_EQ(a.m_userPermissions[k].m_szExtension, b.m_userPermissions[k].m_szExtension);
        EXPECT_EQ(a.m_userPermissions[k].m_szPassword, b.m_userPermissions[k].m_szPassword);
        EXPECT_EQ(a.m_userPermissions[k].m_bAdminRights, b.m_userPermissions[k].m_bAdminRights);
    }
}

// A plain-form document whose root holds the given elements.
CString Document(const std::string& body, const std::string& root = "ACSConfig")
{
    // The body is inserted without escaping, which lets a case hold markup or even invalid bytes.
    // Another root name makes a document that the reader has to refuse.
    return CString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">" + body + "</" + root + ">");
}

std::string MachineKey()
{
    // ASSERT cannot be used in a function that returns a value, so a failed read is reported and
    // the test continues with whatever key holds.
    std::string key, error;
    EXPECT_TRUE(ReadMachineScramblerKey(key, error)) << error;
    return key;
}

// Scrambled with the machine's key, or the one given.
std::string Scrambled(std::string text, std::string key = "")
{
    // An empty key stands for the machine's key, so this helper cannot be used to scramble with an
    // empty one.
    if (key.empty())
        return ScrambledWithMachineKey(text);
    // ScramblePassword changes its argument in place; text is a copy, so the caller's string keeps
    // its value.
    ScramblePassword(text, key);
    return text;
}

std::string KeyCheck()
{
    // The element by which a file names the key its passwords were scrambled with. A reader that
    // finds it expects the machine's key, and one that does not falls back to the former key.
    return "<ScramblerKeyCheck>" + ScramblerKeyCheck(MachineKey()) + "</ScramblerKeyCheck>";
}
} // namespace

TEST(PVConfiguration, FreshObjectFileFormIsExact)
{
    ConfigRoot root;
    CPVConfiguration fresh;
    CString text;
    fresh.SaveToString(text, true);
    EXPECT_EQ(text.str(), kFreshFileForm);

    // The plain form is expected to be the same text without the fileVersion line, so it is
    // derived from the constant instead of being kept twice. If that line were ever missing from
    // the constant, find would give npos and erase would throw.
    fresh.SaveToString(text, false);
    std::string plain = kFreshFileForm;
    plain.erase(plain.find("\t<fileVersion>"), strlen("\t<fileVersion>1</fileVersion>\r\n"));
    EXPECT_EQ(text.str(), plain);
}

TEST(PVConfiguration, UserBlocksInBothForms)
{
    ConfigRoot root;
    CPVConfiguration c;
    c.AddUser("11001", "pw", true);
    c.AddUser("11001", "pw2", false); // no check for an existing entry
    CString text;
    c.SaveToString(text, false);
    // Both entries for 11001 are written, in the order they were added. The second has no
    // AdminRights element: rights that are false are expressed by leaving it out, and the reader
    // takes its absence for false.
    EXPECT_NE(text.str().find("\t<UserPermissions>\r\n"
                              "\t\t<UserPermission extensionName=\"11001\">\r\n"
                              "\t\t\t<Extension>11001</Extension>\r\n"
                              "\t\t\t<Password>pw</Password>\r\n"
                              "\t\t\t<AdminRights>true</AdminRights>\r\n"
                              "\t\t</UserPermission>\r\n"
                              "\t\t<UserPermission extensionName=\"11001\">\r\n"
                              "\t\t\t<Extension>11001</Extension>\r\n"
                              "\t\t\t<Password>pw2</Password>\r\n"
                              "\t\t</UserPermission>\r\n"
                              "\t</UserPermissions>\r\n"),
              std::string::npos)
        << text;
    // Scrambling the same text with the same key gives the same result, so the expected password
    // can be computed here. The second check makes sure that the readable one is not written
    // alongside it.
    c.SaveToString(text, true);
    EXPECT_NE(text.str().find("<Password>" + Scrambled("pw") + "</Password>"), std::string::npos);
    EXPECT_EQ(text.str().find("<Password>pw</Password>"), std::string::npos);
}

TEST(PVConfiguration, EveryMemberRoundTripsInBothForms)
{
    ConfigRoot root;
    CPVConfiguration original = Populated();

    CString plain;
    // The plain form is checked first and without a file, so a failure here points at writing or
    // parsing the document and not at scrambling or the disk.
    original.SaveToString(plain, false);
    CPVConfiguration fromText;
    fromText.PopulateFromString(plain);
    ExpectSame(fromText, original);

    original.SaveToFile("ACServerConfig.xml");
    std::string path = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    std::string onDisk = TestRoot::ReadFile(path);
    // "secret" is the first user's password in Populated; finding it would mean that the file form
    // was written unscrambled.
    EXPECT_EQ(onDisk.find("secret"), std::string::npos);
    EXPECT_NE(onDisk.find("<fileVersion>1</fileVersion>"), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The owner may read and write, the group may read, and others get nothing, since the file
    // holds passwords.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // The same file is read by its bare name and by its full path, with the flag set both ways,
    // and both reads must give the saved object.
    CPVConfiguration fromFile;
    fromFile.PopulateFromFile("ACServerConfig.xml", true);
    ExpectSame(fromFile, original);
    CPVConfiguration byPath;
    byPath.PopulateFromFile(path.c_str(), false);
    ExpectSame(byPath, original);
}

// A file of an older version (passwords scrambled with the key once compiled into the programs,
// no key named) is read, and the next save scrambles them with the machine's key.
TEST(PVConfiguration, AFileOfTheFormerKeyIsSavedWithTheMachinesKey)
{
    ConfigRoot root;
    std::string path = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    // What marks this as an older file is the combination: fileVersion 1 says that the passwords
    // are scrambled, and the absence of ScramblerKeyCheck says that the former key was used.
    TestRoot::WriteFile(path, Document("<fileVersion>1</fileVersion><UserPermissions><UserPermission>"
                                       "<Extension>201</Extension><Password>" +
                                       Scrambled("Orange-201", kFormerScramblerKey) +
                                       "</Password></UserPermission></UserPermissions>")
                                  .str());
    CPVConfiguration config;
    config.PopulateFromFile("ACServerConfig.xml", true);
    ASSERT_EQ(config.m_userPermissions.size(), 1u);
    EXPECT_EQ(config.m_userPermissions[0].m_szPassword, "Orange-201");
    // Saving moves the file to the machine's key as a whole. The check element and the password
    // must change together: new scrambling without the element would be read back with the former
    // key and give a wrong password.
    config.SaveToFile("ACServerConfig.xml");
    std::string onDisk = TestRoot::ReadFile(path);
    EXPECT_NE(onDisk.find(KeyCheck()), std::string::npos);
    EXPECT_NE(onDisk.find("<Password>" + Scrambled("Orange-201") + "</Password>"), std::string::npos);
    EXPECT_EQ(onDisk.find(Scrambled("Orange-201", kFormerScramblerKey)), std::string::npos);
    // This read takes the other path, as the file now names its key, and must still give the same
    // password.
    CPVConfiguration again;
    again.PopulateFromFile("ACServerConfig.xml", true);
    EXPECT_EQ(again.m_userPermissions[0].m_szPassword, "Orange-201");
}

// Without the machine's key a password is never written with another one: the save fails.
TEST(PVConfiguration, WithoutTheMachinesKeyNoPasswordIsSaved)
{
    ConfigRoot root;
    std::string path = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    // ConfigRoot has made the key, so it is removed here to get a machine without one.
    ASSERT_EQ(unlink(GetScramblerKeyPath().c_str()), 0);
    CPVConfiguration config;
    config.AddUser("201", "pw", false);
    try
    {
        config.SaveToFile("ACServerConfig.xml");
        // ADD_FAILURE records the failure and continues, so the checks on the file below still
        // run.
        ADD_FAILURE() << "saved without a key";
    }
    catch (const CPVConfigException& e)
    {
        // The message has to tell the administrator which command makes the missing key.
        EXPECT_NE(e.GetMessage().str().find("siteconfig --machine-secrets"), std::string::npos) << e.GetMessage();
    }
    // The save has to fail before the file exists; a file left without its passwords would later
    // be read as a valid one with the users' data incomplete.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Without passwords there is nothing to scramble.
    CPVConfiguration().SaveToFile("ACServerConfig.xml");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(PVConfiguration, MarkupInValuesIsEscapedAndReadsBack)
{
    ConfigRoot root;
    CPVConfiguration original = Populated();
    // The first value holds the five characters XML reserves. The second has "]]>", which may not
    // stand unescaped in text, and "&amp;", which must come back as those five characters and not
    // as a single ampersand.
    original.m_szHostIP = "a<b>&c\"d'e";
    original.m_szRestartWhen = "x]]>y&amp;";
    original.m_serverIPs = {"&lt;", "\xc3\xa9t\xc3\xa9"};
    // This adds 300 times 5 characters to the 8 already there, 1508 in all before escaping, enough
    // to reveal a value that is cut short or put together wrongly from pieces.
    for (int k = 0; k < 300; ++k)
        original.m_szRestartRetryFrequency += "&<>'\"";
    original.m_userPermissions.clear();
    // The extension is also written as the extensionName attribute, hence the quote in it. The
    // password closes its own element and claims administrator rights: written unescaped, it would
    // make this user an administrator when read.
    original.AddUser("11\"0<1", "</Password><AdminRights>true</AdminRights><Password>", false);
    // An XML parser turns a literal CRLF into a single line feed, so the carriage return survives
    // only if it is written as a character reference.
    original.AddUser("11002", "p&w\r\nline\tz\xe2\x82\xac", false);

    // The plain form goes through a string and the file form through the disk, because the two are
    // read by different methods.
    for (bool fileForm : {false, true})
    {
        CString text;
        original.SaveToString(text, fileForm);
        CPVConfiguration copy;
        if (fileForm)
        {
            original.SaveToFile("ACServerConfig.xml");
            copy.PopulateFromFile("ACServerConfig.xml", true);
        }
        else
        {
            copy.PopulateFromString(text);
        }
        ExpectSame(copy, original);
        EXPECT_FALSE(copy.m_userPermissions[0].m_bAdminRights);
    }

    // Control characters that a document cannot hold are left out rather than breaking the file.
    CPVConfiguration controls;
    controls.m_szHostIP = CString(std::string("1.2\x01.3\x1f.4", 9));
    CString text;
    controls.SaveToString(text, false);
    CPVConfiguration copy;
    copy.PopulateFromString(text);
    EXPECT_EQ(copy.m_szHostIP, "1.2.3.4");
}

TEST(PVConfiguration, ReadingRules)
{
    ConfigRoot root;
    // The table must come after root: KeyCheck and Scrambled read the machine's key while the
    // cases are being built. Each check sees an object that was Populated before the read, so a
    // kept value such as port 7001 can be told from the default 6063.
    const struct
    {
        const char* name;
        std::string body;
        std::function<void(const CPVConfiguration&)> check;
    } cases[] = {
        {"scrambled with the machine's key when fileVersion is 1 and the file names it",
         "<fileVersion>1</fileVersion>" + KeyCheck() +
             "<UserPermissions><UserPermission><Extension>11001</Extension><Password>" + Scrambled("pw") +
             "</Password></UserPermission></UserPermissions>",
         [](const CPVConfiguration& c) { EXPECT_EQ(c.m_userPermissions.at(0).m_szPassword, "pw"); }},
        {"scrambled with the key of older versions when the file names none",
         "<fileVersion>1</fileVersion><UserPermissions><UserPermission><Extension>11001</"
         "Extension><Password>" +
             Scrambled("pw", kFormerScramblerKey) + "</Password></UserPermission></UserPermissions>",
         [](const CPVConfiguration& c) { EXPECT_EQ(c.m_userPermissions.at(0).m_szPassword, "pw"); }},
        {"plain without fileVersion",
         "<UserPermissions><UserPermission><Extension>11001</Extension><Password>" + Scrambled("pw") +
             "</Password></UserPermission></UserPermissions>",
         [](const CPVConfiguration& c)
         { EXPECT_EQ(c.m_userPermissions.at(0).m_szPassword, Scrambled("pw")); }},
        {"port 0 becomes 6063, server port 0 stays",
         "<PardovancePortNumber>0</PardovancePortNumber><ServerPortNumber>0</ServerPortNumber>",
         [](const CPVConfiguration& c)
         {
             // Zero falls back to the default 6063, not to the 7001 the object had before. The
             // server port has no such rule and takes the 0.
             EXPECT_EQ(c.m_nPort, 6063);
             EXPECT_EQ(c.m_nServerPort, 0);
         }},
        {"numbers read like atoi",
         "<PardovancePortNumber>  77x</PardovancePortNumber><ServerPortNumber>99999999999</ServerPortNumber>"
         "<AutoRestartSettings><RestartEnabled>true</RestartEnabled><RestartRetryCount>-3</RestartRetryCount>"
         "</AutoRestartSettings>",
         [](const CPVConfiguration& c)
         {
             // Leading spaces are skipped and reading stops at the x, which gives 77. A number too
             // large for an int ends at INT_MAX instead of wrapping round, and "true" has no
             // digits and so counts as 0.
             EXPECT_EQ(c.m_nPort, 77);
             EXPECT_EQ(c.m_nServerPort, INT_MAX);
             EXPECT_EQ(c.m_bRestartEnabled, 0);
             EXPECT_EQ(c.m_nRestartRetryCount, -3);
         }},
        {"admin only for exactly true",
         "<UserPermissions><UserPermission><Extension>1</Extension><AdminRights>TRUE</AdminRights></"
         "UserPermission>"
         "<UserPermission><Extension>2</Extension><AdminRights>true</AdminRights></UserPermission>"
         "<UserPermission><Password>x</Password></UserPermission></UserPermissions>",
         [](const CPVConfiguration& c)
         {
             // The third entry is indexed below, so the size is asserted first. This ASSERT leaves
             // only the lambda, and the remaining cases still run.
             ASSERT_EQ(c.m_userPermissions.size(), 3u);
             EXPECT_FALSE(c.m_userPermissions[0].m_bAdminRights);
             EXPECT_TRUE(c.m_userPermissions[1].m_bAdminRights);
             EXPECT_EQ(c.m_userPermissions[2].m_szExtension, ""); // appended without an extension
         }},
        {"every UserPermissions block, only the first ServerIPs block",
         "<UserPermissions><UserPermission><Extension>1</Extension></UserPermission></UserPermissions>"
         "<ServerIPs><ServerIP> 10. 0.0 .1 </ServerIP><ServerIP></ServerIP><ServerIP>\t10.0.0.2</ServerIP>"
         "</ServerIPs><ServerIPs><ServerIP>10.9.9.9</ServerIP></ServerIPs>"
         "<UserPermissions><UserPermission><Extension>2</Extension></UserPermission></UserPermissions>",
         [](const CPVConfiguration& c)
         {
             ASSERT_EQ(c.m_userPermissions.size(), 2u);
             EXPECT_EQ(c.m_userPermissions[1].m_szExtension, "2");
             EXPECT_EQ(c.m_serverIPs, (std::vector<CString>{"10.0.0.1", "\t10.0.0.2"}));
         }},
        {"missing and empty elements keep their members",
         "<PardovanceHostIP></PardovanceHostIP><AutoRestartSettings><RestartWhen/></AutoRestartSettings>",
         [](const CPVConfiguration& c)
         {
             // An empty element counts as a missing one, so a document cannot clear the host
             // address or the restart time; the object keeps what it had.
             EXPECT_EQ(c.m_szHostIP, "192.168.7.20");
             EXPECT_EQ(c.m_szRestartWhen, "04:30:00");
             EXPECT_EQ(c.m_nPort, 7001);
             EXPECT_TRUE(c.m_serverIPs.empty()); // the lists start empty on every read
             EXPECT_TRUE(c.m_userPermissions.empty());
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps one case's values from reaching the next.
        CPVConfiguration config = Populated();
        config.PopulateFromString(Document(c.body));
        c.check(config);
    }
}

TEST(PVConfiguration, FailedReadsKeepTheOldValues)
{
    ConfigRoot root;
    std::string path = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    // A complete and valid document, from which the truncated case takes the first half.
    std::string good;
    {
        CString text;
        CPVConfiguration().SaveToString(text, true);
        good = text.str();
    }
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"wrong root", Document("<PardovanceHostIP>1.1.1.1</PardovanceHostIP>", "acsconfig").str()},
        {"newer file version",
         Document("<fileVersion>2</fileVersion><PardovanceHostIP>1.1.1.1</PardovanceHostIP>").str()},
        {"passwords of another machine's key",
         Document("<fileVersion>1</fileVersion><ScramblerKeyCheck>" + ScramblerKeyCheck("another-key-0123") +
                  "</ScramblerKeyCheck><PardovanceHostIP>1.1.1.1</PardovanceHostIP><UserPermissions>"
                  "<UserPermission><Extension>201</Extension><Password>" +
                  Scrambled("pw", "another-key-0123") + "</Password></UserPermission></UserPermissions>")
             .str()},
        {"truncated", good.substr(0, good.size() / 2)},
        {"not XML", "hello"},
        {"empty", ""},
        {"invalid UTF-8", Document("<PardovanceHostIP>\xff\xfe</PardovanceHostIP>").str()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPVConfiguration config = Populated();
        EXPECT_THROW(config.PopulateFromString(c.text), CPVConfigException);
        // The whole object is compared, lists included: although a successful read starts the
        // lists empty, a failed one must not have emptied them.
        ExpectSame(config, Populated());

        // The same text is now read as a file. A missing file is created with the present values,
        // and a file that cannot be read must not be mistaken for one: that would replace it and
        // lose its users.
        TestRoot::WriteFile(path, c.text);
        EXPECT_THROW(config.PopulateFromFile("ACServerConfig.xml", true), CPVConfigException);
        ExpectSame(config, Populated());
        EXPECT_EQ(TestRoot::ReadFile(path), c.text); // never overwritten
    }
    try
    {
        CPVConfiguration().PopulateFromString(Document("", "Other"));
    }
    catch (const CPVConfigException& e)
    {
        // Find gives -1 when the text is absent; the message has to name the root element that was
        // expected.
        EXPECT_NE(e.GetMessage().Find("ACSConfig"), -1) << e.GetMessage();
    }
}

TEST(PVConfiguration, MissingFileIsCreatedWithThePresentValues)
{
    ConfigRoot root;
    std::string path = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    CPVConfiguration config = Populated();
    // There is no file yet, so this read writes one from the object and does not throw.
    config.PopulateFromFile("ACServerConfig.xml", true);
    CPVConfiguration expected = Populated();
    // The lists are emptied as on other reads, so neither the object nor the new file has users or
    // server addresses, while the single values stay.
    expected.m_userPermissions.clear();
    expected.m_serverIPs.clear();
    ExpectSame(config, expected);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // A file created by reading gets the same mode as one that is saved.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Reading the new file into a fresh object shows that the values really went to disk and did
    // not just stay in config.
    CPVConfiguration reread;
    reread.PopulateFromFile("ACServerConfig.xml", true);
    ExpectSame(reread, expected);
}

TEST(PVConfiguration, WriteFailuresLeaveTheOldFile)
{
    ConfigRoot root;
    std::string path = root / "opt/halvendrix/Communication Manager/ACServerConfig.xml";
    // A good file has to exist first, so that there is something a failed save could damage.
    Populated().SaveToFile("ACServerConfig.xml");
    std::string before = TestRoot::ReadFile(path);

    CPVConfiguration bad = Populated();
    bad.m_szHostIP = "\xff\xfe"; // not UTF-8: the text would not read back
    try
    {
        bad.SaveToFile("ACServerConfig.xml");
        FAIL() << "no exception";
    }
    catch (const CPVConfigException& e)
    {
        EXPECT_EQ(e.GetMessage(), "Could not write to file.");
    }
    // The bytes are unchanged, so a text that would not read back has to be detected before the
    // old file is touched.
    EXPECT_EQ(TestRoot::ReadFile(path), before);

    // Folders missing on the way to the file are a failure as well, reported by the same exception
    // type.
    EXPECT_THROW(Populated().SaveToFile("no/such/folder/ACServerConfig.xml"), CPVConfigException);
}

TEST(PVConfiguration, NoEntityFromOutsideTheDocument)
{
    ConfigRoot root;
    std::string secret = root / "secret.txt";
    TestRoot::WriteFile(secret, "TOPSECRET");
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE ACSConfig [<!ENTITY x SYSTEM \"file://" + secret +
                       "\">]>\n<ACSConfig><PardovanceHostIP>a&x;b</PardovanceHostIP></ACSConfig>";
    CPVConfiguration config;
    // The reader may refuse the document or leave the entity out; both are accepted, which is why
    // the handler is empty. What counts is that the other file's content does not reach the value.
    try
    {
        config.PopulateFromString(text);
    }
    catch (const CPVConfigException&)
    {
    }
    EXPECT_EQ(config.m_szHostIP.Find("TOPSECRET"), -1) << config.m_szHostIP;

    // Nested internal entities are bounded.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE ACSConfig [<!ENTITY a \"aaaaaaaaaa\">";
    const char* names = "abcdefghij";
    // Entity a is ten letters and each following one refers ten times to the one before: b stands
    // for 100 letters and j, the tenth, for 10 to the power of 10. Expanding &j; in full would
    // exhaust memory, although the document itself is tiny.
    for (int k = 1; k < 10; ++k)
    {
        bomb += std::string("<!ENTITY ") + names[k] + " \"";
        for (int r = 0; r < 10; ++r)
            bomb += std::string("&") + names[k - 1] + ";";
        bomb += "\">";
    }
    bomb += "]>\n<ACSConfig><PardovanceHostIP>&j;</PardovanceHostIP></ACSConfig>";
    CPVConfiguration bombed;
    EXPECT_THROW(bombed.PopulateFromString(bomb), CPVConfigException);
    // The address is still the default of a fresh object, so no part of the expansion was taken
    // over before the exception.
    EXPECT_EQ(bombed.m_szHostIP, "127.0.0.1");
}

TEST(PVConfiguration, ParallelReadersShareTheLibrary)
{
    ConfigRoot root;
    CString text;
    Populated().SaveToString(text, false);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                // The threads share the text, which they only read, and each read fills an object
                // of its own. An exception leaving this lambda would end the whole test program.
                for (int k = 0; k < 50; ++k)
                {
                    CPVConfiguration c;
                    c.PopulateFromString(text);
                    if (c.m_userPermissions.size() == 2)
                        ++good;
                }
            });
    // Joining comes before the count is read and before text and root go out of scope, as the
    // threads use text by reference.
    for (auto& t : threads)
        t.join();
    // Four threads with 50 reads each, and each read must find both users.
    EXPECT_EQ(good.load(), 200);
}
