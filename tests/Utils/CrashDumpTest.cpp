#include "CrashDump.h"
#include "TestRoot.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Each crash runs in a child process: this test binary started again with a filter that selects
// one CrashChild case and HALVENDRIX_CRASH_CHILD set. The child writes its thread id to the file
// named by HALVENDRIX_CRASH_TID just before it faults.
namespace
{
bool InChild()
{
    return std::getenv("HALVENDRIX_CRASH_CHILD") != nullptr;
}

void StartChild(bool quiet)
{
    SetCrashDumpQuiet(quiet);
    InstallCrashExceptionFilter();
    if (const char* command = std::getenv("HALVENDRIX_CRASH_MESSAGE"))
        SetCrashMessageCommand({command, "--show-crash-message"});
}

void NoteThread()
{
    std::ofstream(std::getenv("HALVENDRIX_CRASH_TID")) << syscall(SYS_gettid);
}

// Writes to a page that may not be written: a real fault, which no sanitizer reports first.
[[gnu::noinline]] void WriteThroughNull()
{
    NoteThread();
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::ofstream(std::string(std::getenv("HALVENDRIX_CRASH_TID")) + ".address") << page;
    *static_cast<volatile int*>(page) = 1;
}

[[gnu::noinline]] int Recurse(int depth)
{
    volatile char buffer[1024];
    buffer[0] = static_cast<char>(depth);
    if (depth < 0) // never: keeps the compiler from seeing an endless recursion
        return 0;
    return Recurse(depth + 1) + buffer[0];
}

std::string LocalStamp(time_t when)
{
    struct tm local;
    localtime_r(&when, &local);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

struct CrashResult
{
    int status = 0;
    pid_t pid = 0;
    std::string tid;
    std::string before, after; // local time stamps around the run
    std::vector<std::string> dumps;
    std::string message; // what the message program was given ("" when it did not run)
    std::string address; // the address written to, when the child noted one
};

class CrashTest : public ::testing::Test
{
protected:
    // Runs the child case with the diagnostics under dataHome and the given current folder, and
    // collects the dumps found in dumpFolder.
    CrashResult Run(const std::string& body, const std::string& dataHome, const std::string& cwd,
                    const std::string& dumpFolder)
    {
        std::string script = m_root / "show-message";
        TestRoot::WriteFile(script, "#!/bin/sh\n[ \"$1\" = --show-crash-message ] && printf '%s' \"$2\" > '" +
                                        (m_root / "message.txt") + "'\n");
        chmod(script.c_str(), 0755);

        CrashResult result;
        result.before = LocalStamp(time(nullptr));
        pid_t pid = fork();
        if (pid == 0)
        {
            setenv("HALVENDRIX_CRASH_CHILD", "1", 1);
            setenv("HALVENDRIX_CRASH_TID", (m_root / "tid").c_str(), 1);
            setenv("HALVENDRIX_CRASH_MESSAGE", script.c_str(), 1);
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            std::string filter = "--gtest_filter=CrashChild." + body;
            execl("/proc/self/exe", "utils_crash_tests", filter.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, &result.status, 0);
        result.after = LocalStamp(time(nullptr));
        result.pid = pid;
        result.tid = TestRoot::ReadFile(m_root / "tid");
        result.address = TestRoot::ReadFile(m_root / "tid.address");
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dumpFolder, ec))
            if (entry.path().extension() == ".dmp")
                result.dumps.push_back(entry.path().string());
        if (std::filesystem::exists(m_root / "message.txt"))
            result.message = TestRoot::ReadFile(m_root / "message.txt");
        return result;
    }

    std::string DataHome() { return m_root / "home/.local/share"; }
    std::string Diagnostics() { return DataHome() + "/Halvendrix Console/Diagnostics"; }

    // The dump's name and content belong to this crash.
    void ExpectDump(const CrashResult& r, int signal, const char* signalName)
    {
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
        EXPECT_EQ(WTERMSIG(r.status), signal);
        ASSERT_EQ(r.dumps.size(), 1u);
        std::string name = std::filesystem::path(r.dumps[0]).filename();
        std::smatch m;
        ASSERT_TRUE(
            std::regex_match(name, m, std::regex(R"(DUMP_7\.31\.001\.04-(\d+)-(\d+)-(\d{8})-(\d{6})\.dmp)")))
            << name;
        EXPECT_EQ(m[1].str(), std::to_string(r.pid));
        EXPECT_EQ(m[2].str(), r.tid);
        std::string stamp = m[3].str() + m[4].str();
        EXPECT_LE(r.before, stamp);
        EXPECT_GE(r.after, stamp);

        std::string dump = TestRoot::ReadFile(r.dumps[0]);
        EXPECT_NE(dump.find("Version: 7.31.001.04\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("Process: " + std::to_string(r.pid) + "\n"), std::string::npos);
        EXPECT_NE(dump.find("Thread: " + r.tid + "\n"), std::string::npos);
        EXPECT_NE(dump.find("Signal: " + std::to_string(signal) + " (" + signalName + ")"),
                  std::string::npos);
        EXPECT_NE(dump.find("Program: "), std::string::npos);
        EXPECT_NE(dump.find("utils_crash_tests"), std::string::npos);
        std::smatch fault;
        EXPECT_TRUE(std::regex_search(dump, fault, std::regex("Fault address: 0x([0-9a-f]{16})\n")));
        if (!r.address.empty() && signal == SIGSEGV)
        {
            EXPECT_EQ(std::stoull(fault[1].str(), nullptr, 16), std::stoull(r.address, nullptr, 16))
                << r.address;
        }
#if defined(__x86_64__)
        EXPECT_TRUE(std::regex_search(dump, std::regex("\n  RIP 0x[0-9a-f]{16}\n")));
#endif
        // At least a few frames, then the memory map to place them.
        size_t trace = dump.find("Backtrace:\n");
        size_t map = dump.find("Memory map:\n");
        ASSERT_NE(trace, std::string::npos);
        ASSERT_NE(map, std::string::npos);
        std::string frames = dump.substr(trace, map - trace);
        EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 4) << frames;
        EXPECT_NE(dump.find("[stack]", map), std::string::npos);
        struct stat st;
        ASSERT_EQ(stat(r.dumps[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    TestRoot m_root;
};
} // namespace

TEST(CrashChild, Segv)
{
    if (!InChild())
        return;
    StartChild(false);
    WriteThroughNull();
}

TEST(CrashChild, QuietSegv)
{
    if (!InChild())
        return;
    StartChild(true);
    WriteThroughNull();
}

TEST(CrashChild, OtherThread)
{
    if (!InChild())
        return;
    StartChild(false);
    std::thread([] { WriteThroughNull(); }).join();
}

TEST(CrashChild, UncaughtException)
{
    if (!InChild())
        return;
    StartChild(false);
    // Thrown on a thread of its own, where no test framework catches it.
    std::thread(
        []
        {
            NoteThread();
            throw std::runtime_error("nobody catches this");
        })
        .join();
}

TEST(CrashChild, StackOverflow)
{
    if (!InChild())
        return;
    StartChild(false);
    NoteThread();
    Recurse(0);
}

TEST(CrashChild, SegvAtPlantedNames)
{
    if (!InChild())
        return;
    StartChild(false);
    // Another account that can write the current folder guesses the report's name for the next
    // seconds and plants a link to a file of its choice at each.
    char name[4096];
    ASSERT_TRUE(MakeCrashDumpFileName(name, sizeof name));
    const std::string base = std::filesystem::path(name).filename();
    const std::string stem = base.substr(0, base.size() - std::string("YYYYMMDD-HHMMSS.dmp").size());
    for (int ahead = 0; ahead < 5; ++ahead)
    {
        const std::string stamp = LocalStamp(time(nullptr) + ahead);
        const std::string planted = stem + stamp.substr(0, 8) + "-" + stamp.substr(8) + ".dmp";
        if (symlink(std::getenv("HALVENDRIX_CRASH_VICTIM"), planted.c_str()) != 0 && errno != EEXIST)
            _exit(125);
    }
    WriteThroughNull();
}

TEST_F(CrashTest, AFaultLeavesADumpAndTellsTheUser)
{
    CrashResult r = Run("Segv", DataHome(), m_root.Path(), Diagnostics());
    ExpectDump(r, SIGSEGV, "SIGSEGV");
    EXPECT_EQ(r.message, kCrashMessageText);
}

TEST_F(CrashTest, AQuietProgramWritesTheDumpButShowsNothing)
{
    CrashResult r = Run("QuietSegv", DataHome(), m_root.Path(), Diagnostics());
    ExpectDump(r, SIGSEGV, "SIGSEGV");
    EXPECT_EQ(r.message, "");
}

TEST_F(CrashTest, TheDumpNamesTheCrashingThread)
{
    CrashResult r = Run("OtherThread", DataHome(), m_root.Path(), Diagnostics());
    ExpectDump(r, SIGSEGV, "SIGSEGV");
    EXPECT_NE(r.tid, std::to_string(r.pid));
}

TEST_F(CrashTest, AnUncaughtExceptionIsACrash)
{
    CrashResult r = Run("UncaughtException", DataHome(), m_root.Path(), Diagnostics());
    ExpectDump(r, SIGABRT, "SIGABRT");
    EXPECT_EQ(r.message, kCrashMessageText);
}

TEST_F(CrashTest, AStackOverflowIsReportedFromTheAlternateStack)
{
    CrashResult r = Run("StackOverflow", DataHome(), m_root.Path(), Diagnostics());
    ExpectDump(r, SIGSEGV, "SIGSEGV");
}

TEST_F(CrashTest, WithoutItsFolderTheDumpGoesToTheCurrentFolder)
{
    std::string cwd = m_root / "cwd";
    std::filesystem::create_directories(cwd);
    CrashResult r = Run("Segv", "/proc/no-such-folder", cwd, cwd);
    ExpectDump(r, SIGSEGV, "SIGSEGV");
    EXPECT_EQ(r.message, kCrashMessageText);
}

// The report is always a file of its own: a name planted in a folder others can write is never
// followed, and what it points to stays as it was.
TEST_F(CrashTest, AReportIsNeverWrittenThroughANamePlantedBeforeIt)
{
    std::string cwd = m_root / "shared";
    std::filesystem::create_directories(cwd);
    const std::string victim = m_root / "victim";
    TestRoot::WriteFile(victim, "keep me");
    setenv("HALVENDRIX_CRASH_VICTIM", victim.c_str(), 1);
    CrashResult r = Run("SegvAtPlantedNames", "/proc/no-such-folder", cwd, m_root.Path());
    unsetenv("HALVENDRIX_CRASH_VICTIM");
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    EXPECT_EQ(TestRoot::ReadFile(victim), "keep me");
    EXPECT_EQ(r.message, "") << "no report written, none announced";
}

TEST_F(CrashTest, NoDumpMeansNoMessage)
{
    // Neither the diagnostics folder nor the current folder (/proc) takes a file.
    CrashResult r = Run("Segv", "/proc/no-such-folder", "/proc", m_root.Path());
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    EXPECT_TRUE(r.dumps.empty());
    EXPECT_EQ(r.message, "");
}

TEST(CrashDump, FolderAndFileName)
{
    TestRoot root;
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    EXPECT_EQ(GetDiagnosticsFolder(), CString(root / "data/Halvendrix Console/Diagnostics/"));
    unsetenv("XDG_DATA_HOME");
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (root / "home").c_str(), 1);
    EXPECT_EQ(GetDiagnosticsFolder(), CString(root / "home/.local/share/Halvendrix Console/Diagnostics/"));
    setenv("HOME", home.c_str(), 1);

    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    InstallCrashExceptionFilter();
    char name[4096];
    ASSERT_TRUE(MakeCrashDumpFileName(name, sizeof name));
    EXPECT_TRUE(std::regex_match(std::string(name),
                                 std::regex(".*/data/Halvendrix Console/Diagnostics/DUMP_7\\.31\\.001\\.04-" +
                                            std::to_string(getpid()) + "-" +
                                            std::to_string(syscall(SYS_gettid)) + "-\\d{8}-\\d{6}\\.dmp")))
        << name;
    char small[20];
    EXPECT_FALSE(MakeCrashDumpFileName(small, sizeof small));
    EXPECT_FALSE(std::filesystem::exists(root / "data")); // created only by a crash
    unsetenv("XDG_DATA_HOME");
}
