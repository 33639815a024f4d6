/*
 * Checks how the console's settings travel between a ClientSettings object and the shared
 * clientSettings.xml: construction reads the file, and SaveSettings or destruction writes it back.
 * Most tests put a file in place, open the settings, compare the getters, then close and read the
 * file's text again. Because reading happens in the constructor, a file must be written before
 * OpenSettings, and CloseSettings must come before a file is replaced or read afresh. The tests
 * share the settings path, the working directory, where an older program-folder file is looked
 * for, and the machine's scrambler keys. They also cover files that must be left untouched, the
 * conversion of older content and the messages shown to the user.
 */
#include "ClientSettings.h"
#include "LocalFileProblems.h"
#include "LogCapture.h"
#include "MachineSecretsSupport.h"
#include "PasswordScrambler.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives the key the console's saved login is scrambled with, as made by MakeTestMachineSecrets. A
// failed read is recorded with its reason and the test goes on, since a fatal assertion cannot be
// used in a function that returns a value.
std::string ConsoleKey()
{
    std::string key, error;
    EXPECT_TRUE(ReadMachineScramblerKey(key, error, EScramblerKey::Console)) << error;
    return key;
}

std::string SettingsPath()
{
    return RuntimeRoot::AllUsersProfileDir() + "/clientSettings.xml";
}

// Wraps the body in the root element the reader expects; the name is matched with its case, as the
// wrong-root case further down shows.
std::string Document(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<ACClientSettings>" + body + "</ACClientSettings>\n";
}

// Each test starts with no settings object and no settings files.
class ClientSettingsTest : public ::testing::Test
{
protected:
    // Closing comes before removing, because closing writes the file back and would bring it to
    // life again. The working directory moves to a folder of this process's own, so that a
    // clientSettings.xml written with a relative name is found as the program-folder file and test
    // processes running side by side do not meet.
    void SetUp() override
    {
        MakeTestMachineSecrets();
        CloseSettings();
        std::filesystem::remove(SettingsPath());
        m_cwd = std::filesystem::current_path();
        m_work = std::filesystem::temp_directory_path() / ("settings-cwd-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_work);
        std::filesystem::current_path(m_work);
    }
    // Closes before removing for the same reason as SetUp, and leaves the work folder before
    // deleting it, so the process is not left standing in a directory that no longer exists.
    void TearDown() override
    {
        CloseSettings();
        std::filesystem::remove(SettingsPath());
        std::filesystem::current_path(m_cwd);
        std::filesystem::remove_all(m_work);
    }
    std::filesystem::path m_cwd, m_work;
    // The console's settings object, as a start of the console makes it (read from the file), and
    // its end (written back).
    ClientSettings* OpenSettings()
    {
        // An object already open is returned as it is, without reading the file again. The pointer
        // is valid only until CloseSettings.
        if (!m_settings)
            m_settings = std::make_unique<ClientSettings>();
        return m_settings.get();
    }
    // Destroying the object is what saves, so a file the test wants to keep unchanged must be one
    // the settings treat as read-only.
    void CloseSettings() { m_settings.reset(); }
    std::unique_ptr<ClientSettings> m_settings;
};
} // namespace

TEST_F(ClientSettingsTest, NoFileGivesDefaultsAndClosingWritesThem)
{
    ClientSettings* s = OpenSettings();
    EXPECT_EQ(s->getConnectionPort(), -1);
    EXPECT_EQ(s->getConnectionServer(), "");
    EXPECT_EQ(s->getExtensionControlHeight(), 466);
    EXPECT_EQ(s->getToasterTimeout(), 1);
    EXPECT_EQ(s->getDisplaycolorOption(), -1);
    EXPECT_TRUE(s->getCallSoundEnabled());
    EXPECT_FALSE(s->getRememberUser());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath())) << "the constructor never saves";

    s->setConnectionPort(6062);
    CloseSettings(); // saves without an explicit SaveSettings
    std::string file = TestRoot::ReadFile(SettingsPath());
    EXPECT_NE(file.find("<fileVersion>3</fileVersion>"), std::string::npos) << file;
    EXPECT_NE(file.find("<port>6062</port>"), std::string::npos);
    // Settings nobody touched are written too, with their default values.
    EXPECT_NE(file.find("<colorOption>-1</colorOption>"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
    // The file is shared between operators, so its group may write it as well; the mask drops the
    // file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(ClientSettingsTest, EverySettingRoundTripsAndThePasswordIsStoredScrambled)
{
    ClientSettings* s = OpenSettings();
    s->setConnectionPort(7000);
    // Angle brackets, an ampersand and quotes would break the XML if they were written unescaped;
    // the é in the sound path below does the same for text outside ASCII.
    s->setConnectionServer("pbx <main> & \"co\"");
    s->setNewCallSound("/snd/call é.wav");
    s->setNewMessageSound("/snd/msg.wav");
    s->setCallSoundEnabled(false);
    s->setMessageSoundEnabled(false);
    s->setRememberUser(true);
    s->setSavePassword(true);
    s->setAutoSignIn(true);
    s->setAutoSignInIgnoreOnce(true);
    s->setBringToFront(false);
    s->setShowPopUps(false);
    s->setToasterTimeout(4);
    s->setMinimizeToTray(false);
    s->setDisplayColorOption(2);
    s->setNewMessagePopUp(false);
    s->setShowMenuBar(false);
    s->setShowMinimizeInfo(false);
    s->setDefaultExtensionAction(false);
    s->setExtensionControlHeight(300);
    s->setSortExtensionByNumber(true);
    s->setLinesAsPhones(false);
    s->setShowCOLines(false);
    s->setDisplayExtensionInThreeTabs(false);
    // Comes back unchanged after the reopening: numbers are converted only when an older file is
    // taken over, not in one already of version 3.
    s->setViewPreferences(";11001,T;11002,F;");
    s->setAvailablaForChat(true);
    s->setValue1("201");
    s->setValue2("s3cret'pw");
    s->setC2CHG("9");
    s->setC2CDblClkAction(1);
    s->SaveSettings();

    std::string file = TestRoot::ReadFile(SettingsPath());
    EXPECT_EQ(file.find("s3cret"), std::string::npos) << "password written in clear";
    // Scrambling gives the same text for the same key and password, so the expected element can be
    // computed here. Searching for the clear text alone would also pass if the password had not
    // been written at all.
    std::string scrambled = ScrambledWithConsoleKey("s3cret'pw");
    EXPECT_NE(file.find("<value2>" + scrambled + "</value2>"), std::string::npos) << file;

    // Without closing, OpenSettings would return the same object and the getters would only repeat
    // what was set, proving nothing about the file.
    CloseSettings();
    s = OpenSettings();
    EXPECT_EQ(s->getConnectionPort(), 7000);
    EXPECT_EQ(s->getConnectionServer(), "pbx <main> & \"co\"");
    EXPECT_EQ(s->getNewCallSound(), "/snd/call é.wav");
    EXPECT_EQ(s->getNewMessageSound(), "/snd/msg.wav");
    EXPECT_FALSE(s->getCallSoundEnabled());
    EXPECT_FALSE(s->getMessageSoundEnabled());
    EXPECT_TRUE(s->getRememberUser());
    EXPECT_TRUE(s->getSavePassword());
    EXPECT_TRUE(s->getAutoSignIn());
    EXPECT_TRUE(s->getAutoSignInIgnoreOnce());
    EXPECT_FALSE(s->getBringToFront());
    EXPECT_FALSE(s->getShowPopUps());
    EXPECT_EQ(s->getToasterTimeout(), 4);
    EXPECT_FALSE(s->getMinimizeToTray());
    EXPECT_EQ(s->getDisplaycolorOption(), 2);
    EXPECT_FALSE(s->getNewMessagePopUp());
    EXPECT_FALSE(s->getShowMenuBar());
    EXPECT_FALSE(s->getShowMinimizeInfo());
    EXPECT_FALSE(s->getDefaultExtensionAction());
    EXPECT_EQ(s->getExtensionControlHeight(), 300);
    EXPECT_TRUE(s->getSortExtensionByNumber());
    EXPECT_FALSE(s->getLinesAsPhones());
    EXPECT_FALSE(s->getShowCOLines());
    EXPECT_FALSE(s->getDisplayExtensionInThreeTabs());
    EXPECT_EQ(s->getViewPreferences(), ";11001,T;11002,F;");
    EXPECT_TRUE(s->getAvailableForChat());
    EXPECT_EQ(s->getValue1(), "201");
    EXPECT_EQ(s->getValue2(), "s3cret'pw");
    EXPECT_EQ(s->getC2CHG(), "9");
    EXPECT_EQ(s->getC2CDblClkAction(), 1);
}

TEST_F(ClientSettingsTest, ReadingRules)
{
    TestRoot::WriteFile(
        SettingsPath(),
        Document(
            "<fileVersion>3</fileVersion>"
            "<connection><port>6062abc</port><server>first</server></connection>"
            "<connection><port>1</port><server>second</server></connection>"
            "<authentication><rememberUser>false</rememberUser><savePassword>0</savePassword>"
            "<autoSignIn> </autoSignIn></authentication>"
            "<display><popUpTimeout>abc</popUpTimeout></display>"
            "<click2Call><huntGroup>9</huntGroup><doubleClickAction>1</doubleClickAction></click2Call>"));
    // Has to exist before the settings are opened, since the reading itself writes the log line
    // checked at the end.
    LogCapture log;
    ClientSettings* s = OpenSettings();
    // A number is read up to its first other character, so 6062abc gives 6062.
    EXPECT_EQ(s->getConnectionPort(), 6062);
    EXPECT_EQ(s->getConnectionServer(), "first") << "only the first group is read";
    // The word false therefore counts as true, and so does the lone space in autoSignIn.
    EXPECT_TRUE(s->getRememberUser()) << "only \"0\" is false";
    EXPECT_FALSE(s->getSavePassword());
    EXPECT_TRUE(s->getAutoSignIn());
    // Text without leading digits gives 0, not the default of 1; a default survives only where the
    // value is absent.
    EXPECT_EQ(s->getToasterTimeout(), 0);
    EXPECT_EQ(s->getC2CHG(), "9");
    EXPECT_EQ(s->getExtensionControlHeight(), 466) << "missing group keeps the default";
    EXPECT_TRUE(log.Contains("failed extracting show pop ups or empty value"));
}

TEST_F(ClientSettingsTest, FilesThatCannotBeUsedAreNeverOverwritten)
{
    // Three reasons to leave a file alone: a root element in the wrong case, a version above 3,
    // and XML that ends before its elements are closed. Saving over any of them would destroy
    // content this build did not understand.
    struct Case
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"wrong root case",
         "<?xml "
         "version=\"1.0\"?><acclientsettings><connection><port>5</port></connection></acclientsettings>"},
        {"newer version", Document("<fileVersion>4</fileVersion><connection><port>5</port></connection>"
                                   "<customFields><value2>plain</value2></customFields>")},
        {"damaged", "<?xml version=\"1.0\"?><ACClientSettings><connection><port>5</port>"},
    };
    for (const Case& c : cases)
    {
        TestRoot::WriteFile(SettingsPath(), c.content);
        ClientSettings* s = OpenSettings();
        EXPECT_TRUE(s->IsFileReadOnly()) << c.name;
        // The change lives in memory only. Both the explicit save and the one made on closing must
        // leave the file byte for byte as it was.
        s->setConnectionServer("changed");
        s->SaveSettings();
        CloseSettings();
        EXPECT_EQ(TestRoot::ReadFile(SettingsPath()), c.content) << c.name;
    }
    // The newer file is read as far as it matches, its login texts taken as they stand.
    ClientSettings* s = OpenSettings();
    // The last case's file is still on disk. It does hold port 5, but XML that does not parse as a
    // whole yields nothing, not even its readable start.
    EXPECT_EQ(s->getConnectionPort(), -1) << "the damaged file gives the defaults";
    CloseSettings();
    TestRoot::WriteFile(SettingsPath(), cases[1].content);
    s = OpenSettings();
    EXPECT_EQ(s->getConnectionPort(), 5);
    EXPECT_EQ(s->getValue2(), "plain");
}

// The saved login of a file written before the machines had keys (the key of older versions), or
// before the console had a key of its own (the Communications Manager's key), is read and saved
// with the console's key; one scrambled with a key not this machine's is lost alone.
TEST_F(ClientSettingsTest, TheSavedLoginMovesToTheMachinesKey)
{
    std::string daemonKey, error;
    ASSERT_TRUE(ReadMachineScramblerKey(daemonKey, error, EScramblerKey::Daemon)) << error;
    for (const std::string& key : {std::string(kFormerScramblerKey), daemonKey})
    {
        // ScramblePassword works in place, so this holds the clear password first and the
        // scrambled one after the call.
        std::string older = "s3cret";
        ScramblePassword(older, key);
        // The keyCheck element tells which key scrambled the login. A file in the oldest form has
        // none, and its absence is what points the reader to the former key.
        const std::string check = key == kFormerScramblerKey ? "" : "<keyCheck>" + ScramblerKeyCheck(key) + "</keyCheck>";
        TestRoot::WriteFile(SettingsPath(),
                            Document("<fileVersion>3</fileVersion><connection><port>5</port></connection>"
                                     "<customFields>" + check + "<value1>" + std::string("lsec") +
                                     "</value1><value2>" + older + "</value2></customFields>"));
        ClientSettings* s = OpenSettings();
        EXPECT_EQ(s->getValue2(), "s3cret");
        s->SaveSettings();
        std::string file = TestRoot::ReadFile(SettingsPath());
        EXPECT_NE(file.find("<value2>" + ScrambledWithConsoleKey("s3cret") + "</value2>"), std::string::npos) << file;
        EXPECT_NE(file.find("<keyCheck>" + ScramblerKeyCheck(ConsoleKey()) + "</keyCheck>"), std::string::npos)
            << file;
        // Matters in the second pass, where the file began with the daemon's check: saving must
        // replace it, or the login would next be read with the wrong key.
        EXPECT_EQ(file.find(ScramblerKeyCheck(daemonKey)), std::string::npos) << "written with the daemon's key";
        CloseSettings();
        // Reads the converted file once more, now through the console's own key, to show that the
        // move is complete.
        EXPECT_EQ(OpenSettings()->getValue2(), "s3cret");
        CloseSettings();
    }

    // The check in this file matches no key of this machine, so both login texts come back empty
    // instead of as garbage, while the port beside them is still read.
    std::string other = "s3cret";
    ScramblePassword(other, "another-key-0123");
    TestRoot::WriteFile(SettingsPath(),
                        Document("<fileVersion>3</fileVersion><connection><port>5</port></connection>"
                                 "<customFields><keyCheck>" + ScramblerKeyCheck("another-key-0123") +
                                 "</keyCheck><value1>lsec</value1><value2>" + other + "</value2></customFields>"));
    ClientSettings* s = OpenSettings();
    EXPECT_EQ(s->getConnectionPort(), 5);
    EXPECT_EQ(s->getValue1(), "");
    EXPECT_EQ(s->getValue2(), "");
}

TEST_F(ClientSettingsTest, OlderProgramFolderFileIsCopiedConvertedAndSavedScrambled)
{
    // Written by the settings converter: no fileVersion, no click2Call, login texts in clear.
    std::string old = Document("<connection><port>6062</port><server>cm</server></connection>"
                               "<resourcesView><viewContains>;112,T;1101,F;</viewContains></resourcesView>"
                               "<customFields><value1>201</value1><value2>pw</value2></customFields>"
                               "<version>7.20</version>");
    TestRoot::WriteFile("clientSettings.xml", old); // the program-folder file of a non-console binary
    ClientSettings* s = OpenSettings();
    EXPECT_EQ(s->getConnectionServer(), "cm");
    // Each number gains a 0 after its second digit: 112 becomes 1102 and 1101 becomes 11001. The
    // file's missing version is what calls for the conversion.
    EXPECT_EQ(s->getViewPreferences(), ";1102,T;11001,F;");
    EXPECT_EQ(s->getValue1(), "201");
    EXPECT_EQ(s->getValue2(), "pw");

    // Nothing has called SaveSettings yet. Taking over an older file saves at once, unlike a start
    // without any file, which writes only on closing.
    std::string file = TestRoot::ReadFile(SettingsPath());
    EXPECT_NE(file.find("<fileVersion>3</fileVersion>"), std::string::npos);
    // The older file had no click2Call group, so its settings appear with their defaults, whereas
    // the version text is carried over.
    EXPECT_NE(file.find("<huntGroup></huntGroup>"), std::string::npos) << file;
    EXPECT_NE(file.find("<doubleClickAction>0</doubleClickAction>"), std::string::npos);
    EXPECT_NE(file.find("<version>7.20</version>"), std::string::npos);
    EXPECT_EQ(file.find("<value2>pw</value2>"), std::string::npos);
    EXPECT_EQ(TestRoot::ReadFile("clientSettings.xml"), old) << "the program-folder file stays in place";

    // A current file is read as it is: the program-folder file is never read again.
    CloseSettings();
    // A different server name shows which file was read: had the program-folder file been taken
    // again, the result would be other.
    TestRoot::WriteFile("clientSettings.xml", Document("<connection><server>other</server></connection>"));
    EXPECT_EQ(OpenSettings()->getConnectionServer(), "cm");
}

TEST(ClientSettingsConversion, ViewListRenumbering)
{
    // Mostly a 0 goes in after the second digit, as in 1432 to 14032, with exceptions: 210 gives
    // 2110, 151 gives 1109 and 188 gives 1416. A converted list begins and ends with a semicolon.
    // An entry such as 0112 is dropped when another one is usable, but a list without any usable
    // entry is returned exactly as it came.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {";112,T;1101,F;", ";1102,T;11001,F;"},
        {"148,T", ";1408,T;"},
        {"151,T;158,F;188,T", ";1109,T;1116,F;1416,T;"},
        {"211,T;219,T;210,F;249,T", ";2101,T;2109,T;2110,F;2409,T;"},
        {"300,T;3009,F", ";3000,T;30009,F;"},
        {"1432,T;2101,F;2401,T", ";14032,T;21001,F;24001,T;"},
        {"12,T", ";12,T;"},
        {"0112,T;112,T", ";1102,T;"},
        {"999,T;0112,F", "999,T;0112,F"},
        {"12345,T;1,T;x", "12345,T;1,T;x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientSettings::ConvertViewPreferences(c.in), c.out) << c.in;
}

// The user hears once of settings that cannot be read or saved; the file stays as it was.
TEST_F(ClientSettingsTest, SettingsThatCannotBeReadOrSavedAreToldOnce)
{
    // An empty file counts as one that cannot be read, not as a missing one, so it too is reported
    // and kept.
    struct Case
    {
        const char* name;
        std::string content; // written to the settings file; none for the unwritable folder
        bool bFolderUnwritable;
        const char* told;
    } cases[] = {
        {"damaged", "<?xml version=\"1.0\"?><ACClientSettings><connection>", false, "cannot be read"},
        {"empty", "", false, "cannot be read"},
        {"newer version", Document("<fileVersion>4</fileVersion>"), false, "newer version"},
        {"unwritable folder", "", true, "cannot be saved"},
    };
    for (const Case& c : cases)
    {
        // The record of what was told belongs to the process, not to the settings object; without
        // the reset, a problem told in an earlier case could silence a later one.
        CLocalFileProblems::ResetForTesting();
        int tellings = 0;
        CLocalFileProblems::SetTeller([&] { ++tellings; });
        const std::string folder = RuntimeRoot::AllUsersProfileDir();
        if (!c.bFolderUnwritable)
            TestRoot::WriteFile(SettingsPath(), c.content);
        else
            std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        // The problem can arise up to four times here, on opening, in two saves and on closing,
        // yet just one message may result.
        ClientSettings* s = OpenSettings();
        s->setConnectionServer("changed");
        s->SaveSettings();
        s->SaveSettings();
        CloseSettings();
        // Restored before the first check, so that a failing assertion cannot leave a folder
        // behind that the clean-up is unable to write to.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::vector<std::string> told = CLocalFileProblems::TakeUntold();
        if (c.bFolderUnwritable && geteuid() == 0)
        {
            // Root writes into any folder: there the folder is no fault.
            EXPECT_TRUE(told.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << c.name << ": told once, however often it happens";
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(SettingsPath()), std::string::npos) << "the message names the file";
        EXPECT_EQ(tellings, 1) << c.name;
        if (!c.bFolderUnwritable)
        {
            EXPECT_EQ(TestRoot::ReadFile(SettingsPath()), c.content) << c.name << ": the file is kept";
        }
        // The unwritable-folder case depends on this: it must find no settings file, so that a
        // save has to create one.
        std::filesystem::remove(SettingsPath());
    }
    CLocalFileProblems::ResetForTesting();
}

// The all-users folder is every operator's: a link planted as the shared settings file is never
// written through (the copy of an older program-folder file makes a new file or none) nor
// re-moded, and the file it points to stays as it was.
TEST_F(ClientSettingsTest, ALinkPlantedAsTheSharedSettingsFileIsNeverFollowed)
{
    const std::string victim = RuntimeRoot::Root() + "/home/victim.xml";
    for (bool victimExists : {false, true})
    {
        SCOPED_TRACE(victimExists ? "a link to a file of the operator's" : "a link to no file yet");
        CloseSettings();
        // Removes the link itself and not the file it points to, which is why the victim is
        // removed separately.
        std::filesystem::remove(SettingsPath());
        std::filesystem::remove(victim);
        if (victimExists)
        {
            TestRoot::WriteFile(victim, "<?xml version=\"1.0\"?>\n<mine/>\n");
            // Differs from the 0660 given to the shared file, so a change of mode made through the
            // link would show.
            chmod(victim.c_str(), 0600);
        }
        std::filesystem::create_symlink(victim, SettingsPath());
        // Gives the opening something to copy, so a write to the shared path is really attempted;
        // the closing that follows attempts another.
        TestRoot::WriteFile("clientSettings.xml", Document("<connection><server>cm</server></connection>"));
        OpenSettings();
        CloseSettings();
        struct stat st;
        if (victimExists)
        {
            EXPECT_EQ(TestRoot::ReadFile(victim), "<?xml version=\"1.0\"?>\n<mine/>\n");
            ASSERT_EQ(stat(victim.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        else
            EXPECT_FALSE(std::filesystem::exists(victim)) << "nothing was made through the link";
        // The victim lies outside the work folder, so TearDown would not remove it.
        std::filesystem::remove(victim);
    }
}
