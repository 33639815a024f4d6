// `cmake --install` into a temporary prefix puts every file in the installation folders of the
// layout, the programs find their libraries without any environment variable, and what a person
// starts afterwards (the desktop entries, the service's unit, the console's start at log-on) starts
// the installed programs.
#include "AutoStart.h"
#include "ConsoleModel.h"
#include "ProcessRunner.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Installs the build into a new temporary root before every fixture test, then checks that root
// from the outside. One test compares the installed tree with a complete list of paths, another
// asks the dynamic loader where the libraries come from, and the others read the text of generated
// files and compare their commands with paths below the root. The unit test stands apart: it has a
// unit generated for the prefix "/" and needs no installation. The fixture's helpers only read, so
// what a test sees comes from the install step and from the commands the test itself runs.
const std::string kManager = "opt/halvendrix/Communication Manager/";
// Both folders are relative to the prefix and end in a slash, so a file name can be appended
// directly and a search for the folder cannot match a longer folder name.
const std::string kConsole = "opt/halvendrix/Console/";

class InstallTest : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so no test examines a
    // half-installed root.
    void SetUp() override
    {
        std::string output;
        int code = -1;
        ASSERT_TRUE(CProcessRunner::Run({HALVENDRIX_CMAKE_COMMAND, "--install", TestRoot::BinDir() + "/..",
                                         "--prefix", m_root.Path()},
                                        code, &output))
            << output;
        ASSERT_EQ(code, 0) << output;
    }

    // The value of the key in the desktop entry or unit file (the first line "key=...").
    std::string Value(const std::string& file, const std::string& key)
    {
        // The "=" belongs to the prefix compared, so "Exec" does not match a line "ExecStart=...".
        // Section headings are ignored, and a missing key gives the same empty string as a key
        // without a value.
        std::istringstream lines(TestRoot::ReadFile(file));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        return std::string();
    }

    // Removes one enclosing pair of quotes, as paths with a space such as "Communication Manager"
    // may carry. The size check leaves a lone quote as it is, and escapes inside the text are not
    // decoded.
    static std::string Unquoted(const std::string& text)
    {
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            return text.substr(1, text.size() - 2);
        return text;
    }

    static bool IsProgram(const std::string& path)
    {
        // The file type is checked too because folders normally carry execute bits and would pass
        // access() alone.
        return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0;
    }

    // GoogleTest makes a new fixture object for each test, so this root is never shared between
    // tests.
    TestRoot m_root;
};
} // namespace

TEST_F(InstallTest, EveryFileGoesToItsInstallationFolder)
{
    std::set<std::string> expected{
        "lib/systemd/system/HalvendrixConsoleCommunicationManager.service",
        "usr/lib/tmpfiles.d/halvendrix-communications-manager.conf",
        "usr/share/halvendrix/ACServerConfig.xml",
        "opt/halvendrix/Sounds/Ring_2.wav",
        "opt/halvendrix/Sounds/Chime_high.wav",
        "opt/halvendrix/UserGuides/Halvendrix Console User Guide.pdf",
    };
    for (const char* file : {"HalvendrixConsoleCommunicationManager", "HalvendrixConsoleCommunicationManagerTray",
                             "HalvendrixConsoleCommunicationManagerAdmin", "siteconfig", "libHalvendrixPlatform.so",
                             "libHalvendrixLog.so", "libHalvendrixProtocol.so", "libQWD.so"})
        expected.insert(kManager + file);
    for (const char* file : {"HalvendrixConsole", "SettingsPorter", "siteconfig", "libHalvendrixPlatform.so",
                             "libHalvendrixLog.so", "libHalvendrixProtocol.so", "libQWD.so"})
        expected.insert(kConsole + file);
    // Used as an ordinary condition, so the macro needs a value in every build, 0 included.
    // Without the key the list holds 48 paths (6 + 8 + 7, and 3 entries with 9 files each), with
    // it 49.
    if (HALVENDRIX_UPDATE_PUBLIC_KEY_CONFIGURED)
        expected.insert(kConsole + "UpdateSigningKey.pub");
    for (const char* entry : {"halvendrix-console", "halvendrix-console-admin", "halvendrix-console-tray"})
    {
        expected.insert(std::string("usr/share/applications/") + entry + ".desktop");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            expected.insert("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                            "/apps/" + entry + ".png");
    }

    std::set<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path()))
        if (!entry.is_directory())
            installed.insert(fs::relative(entry.path(), m_root.Path()).string());
    // Equality works in both directions: a missing file fails, and so does an installed file that
    // nobody added to the list.
    EXPECT_EQ(installed, expected);
    // The set above leaves folders out, so the log folder needs a check of its own.
    EXPECT_TRUE(fs::is_directory(m_root / "opt/halvendrix/Logs"));
    // Only the owner may change a program, a library or a folder they are loaded from.
    for (const auto& entry : fs::recursive_directory_iterator(m_root / "opt/halvendrix"))
        if ((entry.status().permissions() & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none)
            ADD_FAILURE() << entry.path() << " is writable by others than its owner";
}

TEST_F(InstallTest, ProgramsFindTheirLibrariesWithoutTheEnvironment)
{
    for (const std::string& folder : {kManager, kConsole})
    {
        for (const auto& entry : fs::directory_iterator(m_root / folder))
        {
            // The public key is data, which ldd cannot examine; the programs and libraries beside
            // it are all checked.
            if (!entry.is_regular_file() || entry.path().extension() == ".pub")
                continue;
            std::string output;
            int code = -1;
            // An empty environment rules out LD_LIBRARY_PATH, so only paths recorded in the files
            // and the system's defaults can resolve a library.
            ASSERT_TRUE(CProcessRunner::Run({"env", "-i", "ldd", entry.path().string()}, code, &output));
            EXPECT_EQ(output.find("not found"), std::string::npos) << entry.path() << ":\n" << output;
            // Our own libraries come from the folder of the program, not from the build.
            std::istringstream lines(output);
            for (std::string line; std::getline(lines, line);)
                if (line.find("libHalvendrix") != std::string::npos || line.find("libQWD") != std::string::npos)
                {
                    // ldd prints "name => path (address)", so the text after the arrow must begin
                    // with this very folder. A copy found in the other package's folder fails as
                    // well.
                    EXPECT_NE(line.find("=> " + (m_root / folder)), std::string::npos) << line;
                }
        }
    }
    // The installed programs start: each answers a wrong command line with its usage.
    for (const std::string& program :
         {m_root / kManager + "HalvendrixConsoleCommunicationManager", m_root / kConsole + "SettingsPorter"})
    {
        std::string output;
        int code = -1;
        ASSERT_TRUE(CProcessRunner::Run({"env", "-i", "HALVENDRIX_ROOT=" + m_root.Path(), program, "--no-such-option"},
                                        code, &output));
        // Exit code 2 must come from the program's own argument handling; a loader that misses a
        // library would end it with 127 instead.
        EXPECT_EQ(code, 2) << program << ": " << output;
    }
}

TEST_F(InstallTest, DesktopEntriesAndTheServiceStartTheInstalledPrograms)
{
    const struct
    {
        const char* entry;
        std::string program;
    } entries[] = {
        {"halvendrix-console", m_root / kConsole + "HalvendrixConsole"},
        {"halvendrix-console-admin", m_root / kManager + "HalvendrixConsoleCommunicationManagerAdmin"},
        {"halvendrix-console-tray", m_root / kManager + "HalvendrixConsoleCommunicationManagerTray"},
    };
    for (const auto& e : entries)
    {
        const std::string file = m_root / "usr/share/applications/" + e.entry + ".desktop";
        EXPECT_EQ(Value(file, "Type"), "Application") << e.entry;
        // The whole value must be the path: an argument after the closing quote would leave the
        // quotes in place and fail the comparison.
        EXPECT_EQ(Unquoted(Value(file, "Exec")), e.program) << e.entry;
        EXPECT_TRUE(IsProgram(e.program)) << e.program;
        // Icon holds a bare name without folder or extension, looked up here in one of the
        // installed sizes.
        EXPECT_TRUE(fs::exists(m_root / "usr/share/icons/hicolor/48x48/apps/" + Value(file, "Icon") + ".png"))
            << e.entry;
    }
    const std::string unit = m_root / "lib/systemd/system/HalvendrixConsoleCommunicationManager.service";
    EXPECT_EQ(Unquoted(Value(unit, "ExecStart")), m_root / kManager + "HalvendrixConsoleCommunicationManager");
    // The quotes enclose the whole assignment, name included, so they are removed before
    // comparing.
    EXPECT_EQ(Unquoted(Value(unit, "Environment")), "HALVENDRIX_ROOT=" + m_root.Path());
    EXPECT_EQ(Value(unit, "User"), "halvendrix");
}

// The unit the packages install (prefix "/"): the service runs sandboxed, with the administrators'
// group for the daemon's secrets, writing only its data, log and runtime folders.
TEST(InstalledUnit, TheServiceIsSandboxed)
{
    TestRoot root;
    const std::string unit = root / "HalvendrixConsoleCommunicationManager.service";
    std::string output;
    // The fixture's unit names paths below its temporary root, so the unit for "/" is generated
    // separately.
    ASSERT_TRUE(CProcessRunner::RunOk({TestRoot::BinDir() + "/servicefile", "/", unit}, &output)) << output;
    const std::string text = TestRoot::ReadFile(unit);
    // The newline ending each text pins the end of the value: "CapabilityBoundingSet=" must be
    // empty, which leaves the service no capabilities. The "-" before a path tells systemd to
    // ignore it when it does not exist.
    for (const char* line :
         {"User=halvendrix\n", "SupplementaryGroups=halvendrix-admin\n", "NoNewPrivileges=yes\n",
          "ProtectSystem=strict\n", "ProtectHome=yes\n", "PrivateTmp=yes\n", "CapabilityBoundingSet=\n",
          "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n",
          "ReadWritePaths=\"-/opt/halvendrix/Communication Manager/Data\"\n",
          "ReadWritePaths=\"-/opt/halvendrix/Logs\"\n", "ReadWritePaths=\"-/run/halvendrix\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // The closing quote right after "Manager" keeps the permitted Data entry from matching.
    EXPECT_EQ(text.find("ReadWritePaths=\"-/opt/halvendrix/Communication Manager\"\n"), std::string::npos)
        << "the programs' folder is the service's to read only";

    // systemd's own rating of the unit, where systemd's tools are installed.
    int code = -1;
    // A nonzero exit code other than 127 does not skip the test as long as a rating was printed.
    // Failures recorded above still count when the rest is skipped.
    if (!CProcessRunner::Run({"systemd-analyze", "security", "--offline=yes", unit}, code, &output) || code == 127 ||
        output.find("Overall exposure level") == std::string::npos)
        GTEST_SKIP() << "no systemd-analyze with --offline: " << output;
    const size_t at = output.find("Overall exposure level");
    // The number follows the first ": " after the label, and stod stops at the word behind it:
    // "...service: 3.8 OK" gives 3.8. Lower means less exposed.
    const size_t colon = output.find(": ", at);
    ASSERT_NE(colon, std::string::npos) << output;
    const double rating = std::stod(output.substr(colon + 2));
    EXPECT_LE(rating, 4.5) << output;
}

TEST_F(InstallTest, StartAtLogOnStartsTheInstalledConsole)
{
    // The root's registry records the installation folders, as the packages and make-root do.
    std::string output;
    // This must run before Enable, on the same root that SetUp installed into.
    ASSERT_TRUE(CProcessRunner::RunOk(
        {"env", "HALVENDRIX_BIN=" + TestRoot::BinDir(), TestRoot::SourceDir() + "/scripts/make-root", m_root.Path()},
        &output))
        << output;
    std::string error;
    ASSERT_TRUE(AutoStart::Enable(CConsoleSettings::GetStartupPath().str(), false, error)) << error;
    const std::string entry = AutoStart::UserFolder() + "/" + AutoStart::kEntryFileName;
    // The command is read back from the entry file, so the test covers what the desktop session
    // will find there.
    const std::string program = Unquoted(Value(entry, "Exec"));
    // HALVENDRIX_BIN named the build's programs above, so this also shows that the entry does not
    // point at the build's console.
    EXPECT_EQ(program, m_root / kConsole + "HalvendrixConsole");
    EXPECT_TRUE(IsProgram(program)) << program;
}
