// The settings converter as it runs on a machine: the real program in a temporary runtime root,
// against a machine registry holding an old console version's settings, and then the console's own
// settings object reading the file it wrote.
#include "ClientSettings.h"
#include "Logger.h"
#include "MachineSecretsSupport.h"
#include "PasswordScrambler.h"
#include "Registry.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Path of the older settings under HKEY_LOCAL_MACHINE. The helpers write to it and read from it,
// and the program prints it, so kLookingFor is built from the same constant.
const char* const kKey = "Software\\Pardovance Derezirad Izurezi 1.20\\Derezirad Izurezi Client";
// First line of the program's standard output, printed before it is known whether the key exists.
// The expected outputs below start with it and append what the case adds.
const std::string kLookingFor = std::string("Looking for ") + kKey + "\n";

// The test process's own log goes to one root for the whole binary; each test has a root of its
// own for the program it runs.
class PorterTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The program started by Run inherits this environment through fork and execl, so a value
        // set by the caller would reach it as well as this process.
        unsetenv("ALLUSERSPROFILE");
        m_root = std::make_unique<TestRoot>();
        // Logs and flushes one line before any test body runs, so the logger is put to use while
        // this root is in place and before a fixture makes its own.
        PV_LOG << "settings converter tests";
        Logger::Instance().Flush();
    }
    void TearDown() override
    {
        // Pending lines have to be written out while the root still exists, hence the flush before
        // the reset.
        Logger::Instance().Flush();
        m_root.reset();
    }

private:
    // Held by pointer so that the root exists only from SetUp to TearDown, although the
    // environment object itself is created during static initialisation.
    std::unique_ptr<TestRoot> m_root;
};

// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the object and deletes it, so it must not be deleted here; the variable exists only
// to make the call.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PorterTestEnvironment);

// What one run of the program left behind. Run fills it only after the child has ended, so both
// texts are complete.
struct RunResult
{
    // Stays -1 for a child that did not exit normally, for instance one ended by a signal; a real
    // exit code is never negative.
    int exitCode = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Follows kLookingFor when the key is absent and goes with exit code 3, the code for nothing to
// do, as opposed to 1 for a failed conversion.
const std::string kNoOldSettings = "nothing to convert: no settings of an older console version on this machine\n";

// As the older console scrambled its login texts in the registry.
std::string Scrambled(std::string text)
{
    // The parameter is a copy, so the caller's clear text stays usable for later comparisons.
    ScramblePassword(text, kFormerScramblerKey);
    return text;
}



// Position of the element's opening tag, npos when missing.
size_t Tag(const std::string& file, const std::string& name)
{
    // Matches the literal "<name>" only, so an opening tag with attributes counts as missing. The
    // angle bracket keeps "version" from matching inside "<fileVersion>" or the XML declaration.
    return file.find("<" + name + ">");
}

// Gives each test a fresh root with its own registry, settings file and log folder. A test
// prepares the registry with the Set helpers, starts the program with Run, and then checks its
// output, the marker, the settings file and the log. OpenSettings and CloseSettings play the
// console's start and end on the same file.
class SettingsPorterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloseSettings();
        // The machine's secrets, as an installation makes them.
        MakeTestMachineSecrets();
        m_work = m_root / "work";
        std::filesystem::create_directories(m_work);
        // Remembered because the working folder belongs to the whole test process; TearDown goes
        // back to it before m_root is destroyed.
        m_cwd = std::filesystem::current_path();
        std::filesystem::current_path(m_work);
    }
    void TearDown() override
    {
        // Closing writes the settings file, so it must happen while the root exists. Leaving it to
        // the destructors would be too late: m_settings is declared before m_root and is therefore
        // destroyed after it.
        CloseSettings();
        std::filesystem::current_path(m_cwd);
    }
    // The console's settings object, as a start of the console makes it (read from the file), and
    // its end (written back).
    ClientSettings* OpenSettings()
    {
        // An object that is already open is returned as it is, without reading the file again. To
        // see a file changed since, call CloseSettings first; that also invalidates pointers
        // returned earlier.
        if (!m_settings)
            m_settings = std::make_unique<ClientSettings>();
        return m_settings.get();
    }
    void CloseSettings() { m_settings.reset(); }
    std::unique_ptr<ClientSettings> m_settings;

    // Runs the program in the working folder m_work and collects its standard output. Run by the
    // superuser, unprivileged runs the program as the user "nobody".
    RunResult Run(bool unprivileged = false)
    {
        // A non-fatal check, because GoogleTest's ASSERT macros can only be used in functions
        // returning void.
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        // Standard error goes to a file: the output is small, and one pipe is read at a time.
        const std::string errorsPath = m_root / "porter-errors.txt";
        // The child redirects its output, drops its privileges if asked, enters the work folder
        // and becomes the program, in that order. Its own failures end with 125, 126 or 127, which
        // cannot be mistaken for the 0, 1 and 3 the tests expect from the program.
        pid_t pid = fork();
        if (pid == 0)
        {
            dup2(pipeFds[1], STDOUT_FILENO);
            // Both original descriptors are closed, leaving standard output as the child's only
            // hold on the pipe, so the reader sees the end of the file when the program ends.
            close(pipeFds[0]);
            close(pipeFds[1]);
            // Opened before the privileges are dropped, since the other user may not be able to
            // create a file in the root. O_CLOEXEC closes only this descriptor at execl; the copy
            // made by dup2 does not inherit the flag and stays open as standard error.
            int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (errors >= 0)
                dup2(errors, STDERR_FILENO);
            // The groups go first and the user last, because after setuid the process may no
            // longer change its groups. For a caller who is not the superuser the flag changes
            // nothing, and the program runs as that user.
            if (unprivileged && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(125);
            // Done as the final user, so a root folder that user cannot enter shows up as exit
            // code 126.
            if (chdir(m_work.c_str()) != 0)
                _exit(126);
            std::string program = TestRoot::BinDir() + "/SettingsPorter";
            execl(program.c_str(), "SettingsPorter", static_cast<char*>(nullptr));
            // Reached only when execl failed. _exit skips the exit handlers and stream buffers
            // copied from the test process, which would otherwise run or be written twice.
            _exit(127);
        }
        // The parent must give up its write end before reading; otherwise the pipe would never
        // report its end and the loop below would block forever.
        close(pipeFds[1]);
        RunResult result;
        char buffer[4096];
        ssize_t n;
        // Drains the pipe before waitpid: a program that filled the pipe would block on writing
        // while the parent waited for it to end.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read after the program has ended. O_TRUNC above empties the file at each run, so errors
        // of an earlier run in the same test do not show up here.
        result.errors = TestRoot::ReadFile(errorsPath);
        return result;
    }
    // Last line of output after a successful conversion; its absence in the failure tests shows
    // that the program stopped earlier.
    std::string Converted() { return "converted into " + SettingsPath() + "\n"; }

    // Whether the user "nobody" can reach and run the program (a build folder inside a private
    // folder cannot be).
    static bool NobodyCanRunTheProgram()
    {
        // The check runs in a child because giving up superuser rights cannot be undone. setuid as
        // the superuser changes the real user too, which is the one access() looks at. For an
        // ordinary caller setgroups fails and the answer is false.
        pid_t pid = fork();
        if (pid == 0)
        {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(1);
            std::string program = TestRoot::BinDir() + "/SettingsPorter";
            _exit(access(program.c_str(), X_OK) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void SetDword(const char* name, DWORD value)
    {
        // A failed ASSERT returns from this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_EQ(CRegistryStore::WriteDword(HKEY_LOCAL_MACHINE, kKey, name, value), ERROR_SUCCESS);
    }
    void SetText(const char* name, const std::string& value)
    {
        ASSERT_EQ(CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, kKey, name, value), ERROR_SUCCESS);
    }
    void CreateEmptyKey()
    {
        // Creates the key without values, so the program finds old settings but can read none of
        // them. The handle has to be closed by the caller.
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The marker as a number, or -1 when it is not a REG_DWORD.
    long long Marker()
    {
        // The wider return type keeps -1 apart from any stored number: a marker of 0xFFFFFFFF
        // would come back as 4294967295. A missing value also gives -1.
        DWORD value = 0;
        if (CRegistryStore::ReadDword(HKEY_LOCAL_MACHINE, kKey, "conversionExecuted", value) != ERROR_SUCCESS)
            return -1;
        return value;
    }

    std::string SettingsPath() { return m_root / "var/lib/halvendrix/clientSettings.xml"; }
    std::string SettingsFile() { return TestRoot::ReadFile(SettingsPath()); }
    // Holds for tests without old installation values in the registry; with them the log is in
    // another folder, as TheLogFollowsTheOldInstallation shows.
    std::string PorterLog() { return TestRoot::ReadFile(m_root / "opt/halvendrix/Logs/SettingsPorter.log"); }
    bool SettingsFileExists() { return std::filesystem::exists(SettingsPath()); }

    TestRoot m_root;
    std::filesystem::path m_work, m_cwd;
};

// Compares literally, so XML must be given in its escaped form. The failure is not fatal and
// prints the whole text.
void ExpectContains(const std::string& text, const std::string& wanted)
{
    EXPECT_NE(text.find(wanted), std::string::npos) << "missing: " << wanted << "\nin:\n" << text;
}

// An empty text passes, so the tests also check the same text with ExpectContains to prove that
// there was something to search.
void ExpectLacks(const std::string& text, const std::string& wanted)
{
    EXPECT_EQ(text.find(wanted), std::string::npos) << "unexpected: " << wanted << "\nin:\n" << text;
}
} // namespace

TEST_F(SettingsPorterTest, OldSettingsReachTheConsoleWhichStoresTheLoginScrambled)
{
    // Holds the five characters XML must escape and a letter outside ASCII. "wörd" contains none
    // of the five, so it looks the same escaped or not and serves below to detect the clear
    // password.
    const std::string password = "pa<ss>&'\"wörd";
    // Values are chosen to differ from the defaults where those are known, so a lost one is
    // noticed: the height is 300 instead of 466, the timeout 3 instead of 1, and bring-to-front 0
    // instead of 1.
    SetDword("clientAvaliableForChat", 1);
    SetDword("clientBringToFront", 0);
    SetDword("clientConnectToPort", 6070);
    SetText("clientConnectToServer", "pbx-main.local");
    SetDword("clientDefaultExtensionAction", 0);
    SetDword("clientExtCtrlHeight", 300);
    // Any number but 0 counts as true: this 2 is expected as 1 in the file.
    SetDword("clientExtensionSortByNumber", 2);
    SetDword("clientLinesAsPhones", 0);
    SetDword("clientRememberMe", 1);
    SetDword("clientSavePwd", 1);
    SetDword("clientShowPopUps", 0);
    SetDword("clientShowTelLines", 0);
    SetDword("clientSignInAutomatically", 1);
    SetDword("clientSignInAutomaticallyIGNOREonce", 1);
    SetDword("clientToasterTimeout", 3);
    // The numbers cross over on the way: clientValue2 becomes value1 in the file, here "201", and
    // clientValue1 becomes value2, the password.
    SetText("clientValue2", Scrambled("201"));
    SetText("clientValue1", Scrambled(password));
    SetDword("closeToSysTray", 0);
    SetDword("displayExtensionsInThreeTabs", 0);
    SetDword("newMsgPopUp", 0);
    SetDword("showMenuBar", 0);
    SetDword("showMinimizeInfo", 0);
    SetText("soundFileOnNewCall", "/opt/halvendrix/Sounds/ring & call.wav");
    SetText("soundFileOnNewMsg", "/snd/msg.wav");
    SetDword("soundOnNewCall", 0);
    SetDword("soundOnNewMsg", 0);
    // The converter copies this text unchanged; the console renumbers it when it reads the file.
    // Each number gains a 0 after its second digit: 112 becomes 1102, 1101 becomes 11001 and 300
    // becomes 3000.
    SetText("viewPreferences", ";112,T;1101,F;300,T;");

    RunResult run = Run();
    EXPECT_EQ(run.exitCode, 0);
    // Nothing of the login texts is printed.
    EXPECT_EQ(run.output, kLookingFor + "found\nconverting\n" + Converted());
    EXPECT_EQ(Marker(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_work / "clientSettings.xml")) << "written to the working folder";

    // The older layout: no file version, no click-to-dial group, the login texts in clear.
    std::string file = SettingsFile();
    ExpectLacks(file, "fileVersion");
    ExpectLacks(file, "click2Call");
    std::vector<size_t> order = {Tag(file, "ACClientSettings"),
                                 Tag(file, "connection"),
                                 Tag(file, "sounds"),
                                 Tag(file, "authentication"),
                                 Tag(file, "display"),
                                 Tag(file, "resourcesView"),
                                 Tag(file, "chat"),
                                 Tag(file, "customFields"),
                                 Tag(file, "version")};
    for (size_t i = 0; i < order.size(); ++i)
    {
        // Must come before the comparison: npos is the largest size_t, so a missing element would
        // otherwise pass as lying after its predecessor.
        ASSERT_NE(order[i], std::string::npos) << i << "\n" << file;
        if (i > 0)
        {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    ExpectContains(file, "<port>6070</port>");
    ExpectContains(file, "<sortExtensionByNumber>1</sortExtensionByNumber>");
    ExpectContains(file, "<callSound>/opt/halvendrix/Sounds/ring &amp; call.wav</callSound>");
    ExpectContains(file, "<value1>201</value1>");
    ExpectContains(file, "<value2>pa&lt;ss&gt;&amp;&apos;&quot;wörd</value2>");
    ExpectContains(file, "<viewContains>;112,T;1101,F;300,T;</viewContains>");
    // No registry value was set for this one and the log reports none as unreadable, so -1 is
    // simply the default.
    ExpectContains(file, "<colorOption>-1</colorOption>");
    struct stat st;
    ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
    // Read and write for owner and group, nothing for others; at this point the file still holds
    // the login texts in clear.
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    std::string log = PorterLog();
    ExpectContains(log, std::string("Opened HKEY_LOCAL_MACHINE key: ") + kKey);
    ExpectContains(log, "created conversionExecuted key");
    ExpectLacks(log, "cannot read");
    ExpectLacks(log, "wörd");

    // The console takes the file over at its next start.
    ClientSettings* s = OpenSettings();
    EXPECT_TRUE(s->getAvailableForChat());
    EXPECT_FALSE(s->getBringToFront());
    EXPECT_EQ(s->getConnectionPort(), 6070);
    EXPECT_EQ(s->getConnectionServer(), "pbx-main.local");
    EXPECT_FALSE(s->getDefaultExtensionAction());
    EXPECT_EQ(s->getExtensionControlHeight(), 300);
    EXPECT_TRUE(s->getSortExtensionByNumber());
    EXPECT_FALSE(s->getLinesAsPhones());
    EXPECT_TRUE(s->getRememberUser());
    EXPECT_TRUE(s->getSavePassword());
    EXPECT_FALSE(s->getShowPopUps());
    EXPECT_FALSE(s->getShowCOLines());
    EXPECT_TRUE(s->getAutoSignIn());
    EXPECT_TRUE(s->getAutoSignInIgnoreOnce());
    EXPECT_EQ(s->getToasterTimeout(), 3);
    EXPECT_EQ(s->getValue1(), "201");
    EXPECT_EQ(s->getValue2(), password);
    EXPECT_FALSE(s->getMinimizeToTray());
    EXPECT_FALSE(s->getDisplayExtensionInThreeTabs());
    EXPECT_FALSE(s->getNewMessagePopUp());
    EXPECT_FALSE(s->getShowMenuBar());
    EXPECT_FALSE(s->getShowMinimizeInfo());
    EXPECT_EQ(s->getNewCallSound(), "/opt/halvendrix/Sounds/ring & call.wav");
    EXPECT_EQ(s->getNewMessageSound(), "/snd/msg.wav");
    EXPECT_FALSE(s->getCallSoundEnabled());
    EXPECT_FALSE(s->getMessageSoundEnabled());
    EXPECT_EQ(s->getDisplaycolorOption(), -1);
    EXPECT_EQ(s->getViewPreferences(), ";1102,T;11001,F;3000,T;");
    EXPECT_FALSE(s->IsFileReadOnly());
    // Closing is what writes the file back, so it has to come before the file is read again below.
    CloseSettings();

    // The console's conversion rewrote the file in its current layout, the login texts scrambled.
    file = SettingsFile();
    ExpectContains(file, "<fileVersion>3</fileVersion>");
    ExpectContains(file, "<click2Call>");
    ExpectContains(file, "<value1>" + ScrambledWithConsoleKey("201") + "</value1>");
    ExpectContains(file, "<value2>" + ScrambledWithConsoleKey(password) + "</value2>");
    ExpectLacks(file, "wörd");

    // Later runs leave everything as it is, even the console's file.
    RunResult again = Run();
    // The marker set by the first run stops this one before it reaches "converting", so the
    // console's newer file is not even considered.
    EXPECT_EQ(again.exitCode, 3);
    EXPECT_EQ(again.output, kLookingFor + "found\nnothing to convert: the settings were converted before\n");
    EXPECT_EQ(SettingsFile(), file);
}

// Values of odd types, sizes and contents spoil only themselves; each keeps what the file held.
TEST_F(SettingsPorterTest, UnreadableValuesKeepWhatTheExistingFileHeld)
{
    // Without a fileVersion element the file counts as the older layout, so the converter updates
    // it instead of refusing it. Its values differ from the defaults where possible, to tell a
    // kept value from a default one.
    TestRoot::WriteFile(SettingsPath(),
                        "<?xml version=\"1.0\"?>\n<ACClientSettings>"
                        "<connection><port>5000</port><server>old-server</server></connection>"
                        "<sounds><callSound>/old/call.wav</callSound>"
                        "<messageSound>/old/msg.wav</messageSound></sounds>"
                        "<display><showMenuBar>yes</showMenuBar><showPopUps>0</showPopUps>"
                        "<colorOption>2</colorOption></display>"
                        "<resourcesView><extensionControlHeight>350</extensionControlHeight>"
                        "<viewContains>;11001,T;</viewContains></resourcesView>"
                        "<customFields><value1>301</value1><value2>old</value2></customFields>"
                        "<click2Call><huntGroup>9</huntGroup></click2Call>"
                        "<version>6.2.1</version></ACClientSettings>\n");
    SetText("conversionExecuted", "1"); // not a REG_DWORD: not taken for the marker
    // Ends up as -1, the same 32 bits read as a signed number.
    SetDword("clientConnectToPort", 0xFFFFFFFF);
    // The longest text that fits: 2047 letters and the terminating zero make 2048 bytes.
    SetText("clientConnectToServer", std::string(2047, 's'));
    SetText("clientExtCtrlHeight", "300");                 // a number stored as text
    SetText("soundFileOnNewCall", std::string(2048, 'c')); // no room for its terminating zero
    SetText("soundFileOnNewMsg", "/snd/\xff\xfe.wav");     // not UTF-8
    SetText("viewPreferences", ";112,T\x01;");             // a character XML cannot carry
    SetText("clientValue2", Scrambled("42") + "a");        // an unpaired last letter is dropped
    SetText("clientValue1", "");                           // an empty password
    SetDword("clientRememberMe", 2);

    RunResult run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, kLookingFor + "found\nconverting\n" + Converted());
    EXPECT_EQ(Marker(), 1) << "the marker is rewritten as a REG_DWORD";

    std::string log = PorterLog();
    // Including the line end makes the whole name match, not just the beginning of a longer one.
    for (const char* name :
         {"clientExtCtrlHeight", "soundFileOnNewCall", "soundFileOnNewMsg", "viewPreferences"})
        ExpectContains(log, std::string("cannot read ") + name + "\r\n");
    for (const char* name :
         {"clientConnectToPort", "clientConnectToServer", "clientValue1", "clientValue2", "clientRememberMe"})
        ExpectLacks(log, std::string("cannot read ") + name + "\r\n");

    std::string file = SettingsFile();
    ExpectContains(file, "<port>-1</port>");
    ExpectContains(file, "<server>" + std::string(2047, 's') + "</server>");
    // 350 comes from the existing file; 300 would mean the text was taken as a number, and 466
    // that the default had replaced the file's value.
    ExpectContains(file, "<extensionControlHeight>350</extensionControlHeight>");
    ExpectContains(file, "<callSound>/old/call.wav</callSound>");
    ExpectContains(file, "<messageSound>/old/msg.wav</messageSound>");
    ExpectContains(file, "<viewContains>;11001,T;</viewContains>");
    ExpectContains(file, "<showMenuBar>1</showMenuBar>");
    ExpectContains(file, "<showPopUps>0</showPopUps>");
    ExpectContains(file, "<colorOption>2</colorOption>");
    ExpectContains(file, "<rememberUser>1</rememberUser>");
    ExpectContains(file, "<value1>42</value1>");
    ExpectContains(file, "<value2></value2>");
    ExpectContains(file, "<version>6.2.1</version>");
    ExpectLacks(file, "fileVersion");
}

TEST_F(SettingsPorterTest, WithoutAnOldKeyNothingIsWritten)
{
    RunResult run = Run();
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, kLookingFor + kNoOldSettings);
    EXPECT_FALSE(SettingsFileExists());
    ExpectContains(PorterLog(), "failed opening client settings key");
    // Looking for the key must not create the registry file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(m_root / "etc/halvendrix/registry.reg"));
}

TEST_F(SettingsPorterTest, AnEmptyOldKeyGivesAFileOfDefaultsAndTheMarker)
{
    CreateEmptyKey();
    RunResult run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, kLookingFor + "found\nconverting\n" + Converted());
    EXPECT_EQ(Marker(), 1);

    std::string log = PorterLog();
    // A sample of the names; each missing value is logged and leaves its default in the file
    // without failing the run.
    for (const char* name :
         {"clientAvaliableForChat", "clientConnectToPort", "clientValue1", "clientValue2", "viewPreferences"})
        ExpectContains(log, std::string("cannot read ") + name);

    std::string file = SettingsFile();
    for (const char* leaf :
         {"<port>-1</port>", "<server></server>", "<callNotificationEnabled>1</callNotificationEnabled>",
          "<rememberUser>0</rememberUser>", "<bringToFront>1</bringToFront>",
          "<popUpTimeout>1</popUpTimeout>", "<colorOption>-1</colorOption>",
          "<extensionControlHeight>466</extensionControlHeight>", "<availableForChat>0</availableForChat>",
          "<value1></value1>", "<value2></value2>", "<version></version>"})
        ExpectContains(file, leaf);

    ClientSettings* s = OpenSettings();
    EXPECT_EQ(s->getConnectionPort(), -1);
    EXPECT_EQ(s->getExtensionControlHeight(), 466);
    EXPECT_TRUE(s->getShowMenuBar());
    EXPECT_EQ(s->getValue2(), "");
}

TEST_F(SettingsPorterTest, AMarkerOfZeroStillMeansDone)
{
    // The presence of the REG_DWORD decides, not its value, and the run leaves the 0 in place. A
    // marker stored as text, as in the test above, does not count.
    SetDword("conversionExecuted", 0);
    SetDword("clientConnectToPort", 6070);
    RunResult run = Run();
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, kLookingFor + "found\nnothing to convert: the settings were converted before\n");
    EXPECT_FALSE(SettingsFileExists());
    EXPECT_EQ(Marker(), 0);
}

// A file the console has written (or one that cannot be read) is never replaced, and the marker
// stays unset so that the old settings are still there for a later run.
TEST_F(SettingsPorterTest, ACurrentOrUnreadableFileIsNeverOverwritten)
{
    // Lets the console itself produce the file, so the test depends on what it really writes. The
    // content is complete only after CloseSettings.
    ClientSettings* s = OpenSettings();
    s->setConnectionPort(7777);
    s->setValue2("current");
    s->setC2CHG("9");
    CloseSettings();
    const std::string current = SettingsFile();
    ASSERT_NE(current.find("<fileVersion>3</fileVersion>"), std::string::npos);

    // Two ways to be refused: a file version of 3 or higher, and a file that cannot be used,
    // either because its elements are not closed or because its root element is another one.
    struct Case
    {
        const char* what;
        std::string content;
        const char* reason;
    } cases[] = {
        {"current", current, "has the console's file version 3; it is left as it is"},
        {"newer",
         "<ACClientSettings><fileVersion>4</fileVersion><connection><port>1</port></connection>"
         "</ACClientSettings>",
         "has the console's file version 4; it is left as it is"},
        {"damaged", "<ACClientSettings><connection><port>1</port>", "exists but cannot be read"},
        {"other root", "<ACSConfig><port>1</port></ACSConfig>", "exists but cannot be read"},
    };
    // Set once for the whole loop: a refused run leaves the marker unset, so the next case gets as
    // far as converting again.
    SetDword("clientConnectToPort", 6070);
    SetText("clientValue1", Scrambled("old"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestRoot::WriteFile(SettingsPath(), c.content);
        // Two cases expect the same reason, so a log left from "damaged" would let "other root"
        // pass without having logged anything.
        std::filesystem::remove(m_root / "opt/halvendrix/Logs/SettingsPorter.log");
        RunResult run = Run();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, kLookingFor + "found\nconverting\n");
        EXPECT_EQ(run.errors, "SettingsPorter: settings not converted: " + SettingsPath() +
                                  " is of a newer version or cannot be read; it is left as it is\n");
        EXPECT_EQ(SettingsFile(), c.content);
        EXPECT_EQ(Marker(), -1);
        std::string log = PorterLog();
        ExpectContains(log, c.reason);
        ExpectContains(log, "settings not converted; conversionExecuted not set");
    }

    // The console still reads its file as it was.
    TestRoot::WriteFile(SettingsPath(), current);
    s = OpenSettings();
    EXPECT_EQ(s->getConnectionPort(), 7777);
    EXPECT_EQ(s->getValue2(), "current");
    EXPECT_EQ(s->getC2CHG(), "9");
}

TEST_F(SettingsPorterTest, AFailedSaveLeavesTheMarkerUnset)
{
    SetDword("clientConnectToPort", 6070);
    // The all-users folder is taken by a plain file, so the settings file cannot be written.
    std::filesystem::remove_all(m_root / "var/lib/halvendrix");
    // A plain file in the folder's place stops the superuser as well, whom permission bits would
    // not.
    TestRoot::WriteFile(m_root / "var/lib/halvendrix", "not a folder");

    RunResult run = Run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, kLookingFor + "found\nconverting\n");
    EXPECT_EQ(run.errors, "SettingsPorter: settings not converted: " + SettingsPath() + " could not be written\n");
    EXPECT_EQ(Marker(), -1);
    ExpectContains(PorterLog(), "the settings file was not written; conversionExecuted not set");

    // Once the folder is back, the next run converts.
    std::filesystem::remove(m_root / "var/lib/halvendrix");
    std::filesystem::create_directories(m_root / "var/lib/halvendrix");
    run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Marker(), 1);
    ExpectContains(SettingsFile(), "<port>6070</port>");
}

TEST_F(SettingsPorterTest, WithoutWriteAccessToTheRegistryNothingIsConverted)
{
    SetDword("clientConnectToPort", 6070);
    std::string folder = m_root / "etc/halvendrix";
    // Permission bits do not hold back the superuser, so in that case the program runs as another
    // user; otherwise the registry file and its folder are made read-only for the current one.
    bool superuser = geteuid() == 0;
    if (superuser && !NobodyCanRunTheProgram())
        GTEST_SKIP() << "the user nobody cannot reach " << TestRoot::BinDir();
    // The other user has to pass through the root both to read the registry and to enter the work
    // folder, where Run would otherwise end with 126.
    if (superuser)
        chmod(m_root.Path().c_str(), 0755); // the program runs as another user, who may read but not write
    else
    {
        chmod((folder + "/registry.reg").c_str(), 0444);
        chmod(folder.c_str(), 0555);
    }

    RunResult run = Run(true);
    // Restored before the checks, so that the folder is writable again whatever they find;
    // removing the registry file below needs that.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(run.exitCode, 1);
    // Stops before "found", with exit code 1: a key that exists but cannot be opened for writing
    // is a failure, unlike a missing one.
    EXPECT_EQ(run.output, kLookingFor);
    ExpectContains(run.errors, "SettingsPorter: settings not converted: the older settings cannot be opened");
    EXPECT_FALSE(SettingsFileExists());
    EXPECT_EQ(Marker(), -1);
    if (!superuser) // the other user cannot write the log folder either
        ExpectContains(PorterLog(), "failed opening client settings key");

    // Without an old key there is nothing to convert, which is no failure.
    std::filesystem::remove(folder + "/registry.reg");
    // Writing an unrelated key gives the program a registry file it can read but that lacks the
    // old key, so the same missing write access now leads to 3 instead of 1.
    CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, "Software\\Other", "Name", "value");
    if (!superuser)
    {
        chmod((folder + "/registry.reg").c_str(), 0444);
        chmod(folder.c_str(), 0555);
    }
    run = Run(true);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, kLookingFor + kNoOldSettings);
}

// The log goes to the old installation's Logs folder named by the 1.10 installation values.
TEST_F(SettingsPorterTest, TheLogFollowsTheOldInstallation)
{
    const std::string product = "SOFTWARE\\Pardovance Derezirad Izurezi 1.10\\";
    // nullptr means the value is not written. The client's folder wins over the server's; a last
    // part of Client or Server is replaced by Logs, whereas "plain" gets Logs appended. With
    // neither value the log stays in the default folder.
    struct Case
    {
        const char* client;
        const char* server;
        const char* logFolder;
    } cases[] = {
        {"old/Client", "other/Server", "old/Logs"},
        {nullptr, "srv/Server", "srv/Logs"},
        {"plain", nullptr, "plain/Logs"},
        {nullptr, nullptr, "opt/halvendrix/Logs"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logFolder);
        // Clears the installation values of the previous case and also its marker, which would
        // make the next run end with 3.
        std::filesystem::remove(m_root / "etc/halvendrix/registry.reg");
        if (c.client)
            CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Derezirad Izurezi Client",
                                        "InstallDirectory", m_root / c.client);
        if (c.server)
            CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Derezirad Izurezi Server",
                                        "InstallDirectory", m_root / c.server);
        // The 1.10 values only place the log; the 1.20 key must exist too for the conversion to
        // run and end with 0.
        CreateEmptyKey();
        EXPECT_EQ(Run().exitCode, 0);
        std::string log = TestRoot::ReadFile(m_root / (std::string(c.logFolder) + "/SettingsPorter.log"));
        ExpectContains(log, "**************** New Instance *************************");
        ExpectContains(log, "created conversionExecuted key");
        std::filesystem::remove_all(m_root / c.logFolder);
    }
}
