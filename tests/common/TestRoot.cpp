/*
 * Builds a temporary folder tree for a test and points the environment of the process at it; the
 * destructor restores the variables and removes the tree. The environment is shared by the whole
 * process, so the root has to exist before the code or child programs that read these variables
 * start. The static helpers read and write files and find the build and source folders, and
 * UnreapedChildren counts child processes from /proc.
 */
#include "TestRoot.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

void TestSleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TestRoot::TestRoot()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/halvendrix-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so base holds the real path afterwards.
    if (!mkdtemp(base.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = base;
    for (const char* dir : {"opt/halvendrix/Communication Manager/Updates", "opt/halvendrix/Console",
                            "opt/halvendrix/Sounds", "opt/halvendrix/Logs", "etc/halvendrix",
                            "var/lib/halvendrix", "run/halvendrix", "home/.config/halvendrix"})
        std::filesystem::create_directories(m_path + "/" + dir);
    // The run-time folders with the modes of an installed machine (the tray folder's group is left
    // to the user running the tests).
    std::filesystem::create_directories(m_path + "/run/halvendrix/tray");
    // chmod sets the exact modes, which creating the folders would not, as the umask takes bits
    // away there.
    chmod((m_path + "/run/halvendrix").c_str(), 0755);
    // The leading 3 is setgid plus sticky: new files take the folder's group, and members of the
    // group cannot delete each other's files.
    chmod((m_path + "/run/halvendrix/tray").c_str(), 03770);

    SetForTest("HALVENDRIX_ROOT", m_path);
    SetForTest("XDG_CONFIG_HOME", m_path + "/home/.config");
    // What the programs keep in the user's cache (the archives of the logs) and state (the logs of
    // an account that may not write the installation's Logs folder) stays in the root too.
    SetForTest("XDG_CACHE_HOME", m_path + "/home/.cache");
    SetForTest("XDG_STATE_HOME", m_path + "/home/.local/state");
}

void TestRoot::SetForTest(const char* name, const std::string& value)
{
    const char* old = std::getenv(name);
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // empty optional keeps "unset" apart from "set to an empty text".
    m_savedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
}

TestRoot::~TestRoot()
{
    for (const auto& [name, old] : m_savedEnv)
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    // Being set is enough, even to an empty value, to keep the folder for a look after the test.
    if (!std::getenv("HALVENDRIX_KEEP_TEST_ROOT"))
    {
        std::error_code ec;
        // The error_code form reports a file it cannot remove without throwing, which would end
        // the program from a destructor.
        std::filesystem::remove_all(m_path, ec);
    }
}

// A file that cannot be opened gives an empty string, just as an empty file does. UnreapedChildren
// relies on this when a process vanishes between the listing and the read.
std::string TestRoot::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void TestRoot::WriteFile(const std::string& path, const std::string& content)
{
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TestRoot::BinDir()
{
    const char* dir = std::getenv("HALVENDRIX_BINARY_DIR");
    return std::string(dir ? dir : HALVENDRIX_BINARY_DIR_DEFAULT) + "/bin";
}

std::string TestRoot::SourceDir()
{
    const char* dir = std::getenv("HALVENDRIX_SOURCE_DIR");
    return dir ? dir : HALVENDRIX_SOURCE_DIR_DEFAULT;
}

int UnreapedChildren(bool endedOnly)
{
    int count = 0;
    const std::string self = std::to_string(getpid());
    std::error_code error;
    // The error_code forms end the loop on a failure instead of throwing.
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error))
    {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
        const std::string stat = TestRoot::ReadFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // Splitting after the last parenthesis keeps the fields right: "12 (a) b) Z 7" gives state
        // Z and parent 7.
        std::istringstream rest(stat.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if ((state == "Z" || !endedOnly) && parent == self)
            ++count;
    }
    return count;
}
