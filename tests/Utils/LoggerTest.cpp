#include "CString.h"
#include "LogFiles.h"
#include "Logger.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"
#include "StringUtil.h"
#include "TestRoot.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <numeric>
#include <set>
#include <dirent.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <regex>
#include <fcntl.h>
#include <filesystem>
#include <iomanip>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The two libraries built like libQWD.so (LoggingLibrary.cpp).
extern "C" void LogFromLibraryA(int first, int count);
extern "C" void LogFromLibraryB(int first, int count);

TEST(LoggerTimeText, FractionOnlyWhenNotZero)
{
    std::regex withFraction(R"(\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d\d \d\d:\d\d:\d\d\.\d{6})");
    std::regex whole(R"(\d{4}-[A-Z][a-z]{2}-\d\d \d\d:\d\d:\d\d)");
    auto t = Logger::Clock::time_point(std::chrono::seconds(1700000000));
    EXPECT_TRUE(std::regex_match(Logger::TimeText(t), whole)) << Logger::TimeText(t);
    EXPECT_TRUE(std::regex_match(Logger::TimeText(t + std::chrono::microseconds(5)), withFraction));
    EXPECT_EQ(Logger::TimeText(t + std::chrono::microseconds(5)).substr(20), ".000005");
}

// The logger lives once per process, so each case runs its body in a fresh child process: the
// test binary itself, started with a filter that selects the body and HALVENDRIX_LOGGER_CHILD set.
static bool InChild()
{
    return std::getenv("HALVENDRIX_LOGGER_CHILD") != nullptr;
}

static std::string LogPath(const TestRoot& root, const std::string& suffix = "")
{
    return root / ("opt/halvendrix/Logs/utils_logger_tests" + suffix + ".log");
}

static size_t CountOf(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The shared file rules, except that the writer is held inside the first look-up of the file
// names until the test lets it go: lines logged meanwhile stay queued.
class HeldWriterRules : public LogFileRules
{
public:
    explicit HeldWriterRules(uint64_t rollOverSize) : m_rollOverSize(rollOverSize) {}
    void FileNames(const std::string& baseName, std::string& current, std::string& rolled) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bEntered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_bReleased; });
        current = RuntimeRoot::LogsDir() + "/" + baseName + ".log";
        rolled = RuntimeRoot::LogsDir() + "/" + baseName + "(1).log";
    }
    uint64_t RollOverSize() override { return m_rollOverSize; }
    bool RenameFailed() override { return false; }

    // Holds every writer of the file: a flush of its own waits inside FileNames, holding the
    // file lock. Returns once it does.
    static std::shared_ptr<HeldWriterRules> Hold(uint64_t rollOverSize)
    {
        auto rules = std::make_shared<HeldWriterRules>(rollOverSize);
        Logger::Instance().SetFileRules(rules);
        PV_LOG << "the writer is held from here";
        rules->m_flush = std::thread([] { Logger::Instance().Flush(); });
        std::unique_lock<std::mutex> lock(rules->m_mutex);
        rules->m_changed.wait(lock, [&] { return rules->m_bEntered; });
        return rules;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
            m_changed.notify_all();
        }
        m_flush.join();
    }

private:
    uint64_t m_rollOverSize;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bEntered = false;
    bool m_bReleased = false;
    std::thread m_flush;
};

static std::string RunChildAndReadLog(const TestRoot& root, const std::string& body)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        setenv("HALVENDRIX_LOGGER_CHILD", "1", 1);
        std::string filter = "--gtest_filter=LoggerChild." + body;
        execl("/proc/self/exe", "utils_logger_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return TestRoot::ReadFile(LogPath(root));
}

// Writes a line of its own while it is streamed into another one.
struct LogsWhileStreamed
{
};

std::ostream& operator<<(std::ostream& out, const LogsWhileStreamed&)
{
    PV_LOG << "inner line " << 7;
    return out << "outer part";
}

TEST(LoggerChild, Formats)
{
    if (!InChild())
        return;
    PV_TRACE("Outer::Function");
    PV_LOG << "hello " << 42;
    PV_LOG_ERR << "bad thing";
    PV_LOG << "in hex " << std::hex << 255;
    PV_LOG << "in decimal again " << 255 << std::endl;
    PV_LOG << "before " << LogsWhileStreamed{} << " after " << 3;
    PV_LOG << "mixed " << -7 << ' ' << 18446744073709551615ull << std::setw(4) << 5 << '|' << std::string("text")
           << std::string_view("view") << CString("cs") << true << static_cast<unsigned char>('u');
}

TEST(LoggerChild, Threads)
{
    if (!InChild())
        return;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                PV_LOG << "thread " << t << " line " << i;
        });
    for (auto& th : threads)
        th.join();
}

TEST(LoggerChild, Assert)
{
    if (!InChild())
        return;
    Logger::Instance().EnableAssertWriters(true);
    PV_TRACE("A::a");
    {
        PV_TRACE("B::b");
        {
            PV_TRACE("C::c");
            PV_ASSERT_TEXT("broken");
        }
    }
}

TEST(LoggerChild, RollOver)
{
    if (!InChild())
        return;
    Logger::Instance().SetRollOverSizeForTesting(1000);
    PV_LOG << std::string(1200, 'x');
    Logger::Instance().Flush();
    PV_LOG << "after roll-over";
}

// True when every other thread of this process is asleep (waiting on something).
static bool OtherThreadsSleep()
{
    const std::string self = std::to_string(gettid());
    bool asleep = true;
    DIR* tasks = opendir("/proc/self/task");
    while (struct dirent* entry = tasks ? readdir(tasks) : nullptr)
    {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self)
            continue;
        const std::string stat = TestRoot::ReadFile("/proc/self/task/" + tid + "/stat");
        const size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'S')
            asleep = false;
    }
    if (tasks)
        closedir(tasks);
    return asleep;
}

TEST(LoggerChild, Fork)
{
    if (!InChild())
        return;
    PV_LOG << "parent before fork";
    // The parent has its log file open before it forks (the child carries on in that file), and
    // has one more line queued that only the parent may write.
    Logger::Instance().Flush();
    PV_LOG << "parent queued at fork";
    // The fork waits until the writer thread sleeps in its wait for lines: a fork then never
    // catches it in the middle of its start or of a batch. (The C library's allocator is safe
    // with a fork at any moment; the sanitizers' allocator has a lock that the child would then
    // wait on for ever.)
    for (int i = 0; i < 10000 && !OtherThreadsSleep(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pid_t pid = fork();
    if (pid == 0)
    {
        PV_LOG << "from forked child";
        exit(0); // ends the child's logging: must not wait for a writer thread it does not have
    }
    int status = 0;
    waitpid(pid, &status, 0);
    PV_LOG << "child status " << status;
}

TEST(Logger, BannerFirstAndLineFormats)
{
    TestRoot root;
    std::string log = RunChildAndReadLog(root, "Formats");
    EXPECT_EQ(log.rfind("**************** New Instance *************************\r\n", 0), 0u) << log;
    std::regex info(R"(tests/Utils/LoggerTest\.cpp\(\d+\): \[LOG\] - \d{4}-\w{3}-\d\d [\d:.]+ : Outer::Function - hello 42\r\n)");
    std::regex error(R"(tests/Utils/LoggerTest\.cpp\(\d+\): \[LOG_ERR\] - .* : Outer::Function - bad thing\r\n)");
    EXPECT_TRUE(std::regex_search(log, info)) << log;
    EXPECT_TRUE(std::regex_search(log, error)) << log;
    // A line's stream settings end with it, and a line written while another is being built
    // leaves that one whole.
    for (const char* text : {"Outer::Function - in hex ff\r\n", "Outer::Function - in decimal again 255\n\r\n",
                             " - inner line 7\r\n", "Outer::Function - before outer part after 3\r\n",
                             "Outer::Function - mixed -7 18446744073709551615   5|textviewcs1u\r\n"})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
}

TEST(Logger, LinesFromManyThreadsArriveWholeAndInOrder)
{
    TestRoot root;
    std::string log = RunChildAndReadLog(root, "Threads");
    for (int t = 0; t < 4; ++t)
    {
        size_t last = 0;
        for (int i = 0; i < 500; ++i)
        {
            std::string needle = " - thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n";
            size_t at = log.find(needle, last);
            ASSERT_NE(at, std::string::npos) << needle;
            last = at;
        }
    }
}

TEST(Logger, AssertWritesTraceLinesOutermostFirst)
{
    TestRoot root;
    std::string log = RunChildAndReadLog(root, "Assert");
    size_t a = log.find("): [ASSERT] - ");
    ASSERT_NE(a, std::string::npos) << log;
    size_t ta = log.find("[STACK-TRACE]::A::a ", a);
    size_t tb = log.find("[STACK-TRACE]::B::b ", a);
    size_t tc = log.find("[STACK-TRACE]::C::c ", a);
    EXPECT_TRUE(ta != std::string::npos && ta < tb && tb < tc && tc != std::string::npos) << log;
}

TEST(Logger, AForkedChildWritesOnlyItsOwnLines)
{
    TestRoot root;
    std::string log = RunChildAndReadLog(root, "Fork");
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("from forked child\r\n"), 1u) << log;
    EXPECT_EQ(count("parent before fork\r\n"), 1u) << log;
    EXPECT_EQ(count("parent queued at fork\r\n"), 1u) << log;
    EXPECT_EQ(count("child status 0\r\n"), 1u) << log;
}

TEST(Logger, RollsOverPastTheThreshold)
{
    TestRoot root;
    RunChildAndReadLog(root, "RollOver");
    std::string rolled = TestRoot::ReadFile(root / "opt/halvendrix/Logs/utils_logger_tests(1).log");
    std::string current = TestRoot::ReadFile(root / "opt/halvendrix/Logs/utils_logger_tests.log");
    EXPECT_NE(rolled.find(std::string(1200, 'x')), std::string::npos);
    EXPECT_NE(current.find("after roll-over"), std::string::npos);
    EXPECT_EQ(current.find(std::string(100, 'x')), std::string::npos);
}

TEST(LoggerChild, Flood)
{
    if (!InChild())
        return;
    Logger::Instance().SetQueueLimitForTesting(64 * 1024);
    auto held = HeldWriterRules::Hold(25000000);
    for (int i = 0; i < 5000; ++i)
        PV_LOG << "flood line " << i << " " << std::string(150, '-');
    EXPECT_GT(Logger::Instance().DroppedLines(), 0u);
    held->Release();
    Logger::Instance().Flush();
}

TEST(Logger, AFloodIsBoundedAndTheDroppedLinesAreCounted)
{
    TestRoot root;
    std::string log = RunChildAndReadLog(root, "Flood");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match,
                                  std::regex(R"(\[LOG_ERR\] - .* : Logger::writeLines - (\d+) log lines were )"
                                             R"(dropped because the log queue was full\r\n)")))
        << log.substr(0, 2000);
    size_t dropped = std::stoul(match[1]);
    size_t written = CountOf(log, " - flood line ");
    // Every line is either in the file or counted, and the queue never held much more than its limit.
    EXPECT_EQ(written + dropped, 5000u);
    EXPECT_LT(written * 200, 80u * 1024) << written << " lines were queued";
    EXPECT_EQ(CountOf(log, "dropped because the log queue was full"), 1u);
}

TEST(LoggerChild, RollOverInsideABatch)
{
    if (!InChild())
        return;
    auto held = HeldWriterRules::Hold(10000);
    for (int i = 0; i < 300; ++i)
        PV_LOG << "batch line " << i << " " << std::string(100, '=');
    held->Release(); // all of it is written as one batch
    Logger::Instance().Flush();
}

TEST(Logger, AFileRollsOverInsideABatchAndKeepsItsLimit)
{
    TestRoot root;
    std::string current = RunChildAndReadLog(root, "RollOverInsideABatch");
    std::string rolled = TestRoot::ReadFile(LogPath(root, "(1)"));
    const size_t longestLine = 250;
    EXPECT_GT(rolled.size(), 10000u - longestLine);
    EXPECT_LE(rolled.size(), 10000u + longestLine);
    EXPECT_LE(current.size(), 10000u + longestLine);
    EXPECT_NE(current.find(" - batch line 299 "), std::string::npos);

    struct stat st;
    ASSERT_EQ(stat(LogPath(root).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "log files are readable by the owner and the group only";
    gid_t group;
    if (ServiceAccount::LookupGroup(group) && st.st_gid != group)
        ADD_FAILURE() << "the log file is not in the group halvendrix";
}

TEST(LoggerChild, TwoLibraries)
{
    if (!InChild())
        return;
    Logger::Instance().SetRollOverSizeForTesting(6000);
    LogFromLibraryA(0, 20);
    Logger::Instance().Flush();
    LogFromLibraryB(0, 20);
    Logger::Instance().Flush();
    LogFromLibraryA(20, 5);
    LogFromLibraryB(20, 5);
    PV_LOG << "the program's own line";
}

TEST(Logger, TwoLibrariesOfAProcessLogToOneFileAndARollOverKeepsTheOlderFile)
{
    TestRoot root;
    std::string current = RunChildAndReadLog(root, "TwoLibraries");
    std::string rolled = TestRoot::ReadFile(LogPath(root, "(1)"));
    std::string both = rolled + current;
    EXPECT_EQ(CountOf(both, "**************** New Instance"), 1u) << "one logger, one banner";
    EXPECT_FALSE(rolled.empty()) << "the older file is kept at roll-over";
    EXPECT_EQ(rolled.rfind("**************** New Instance", 0), 0u) << "the older file begins the run";
    for (const char* library : {"A", "B"})
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(CountOf(both, std::string(" - library ") + library + " line " + std::to_string(i) + " "), 1u)
                << library << i;
    EXPECT_NE(current.find("the program's own line"), std::string::npos);
    EXPECT_EQ(CountOf(both, "Problem with"), 0u) << both;
}

TEST(StringUtil, SplitRules)
{
    struct Case
    {
        std::string text, sep;
        std::vector<std::string> split, splitAll;
    } cases[] = {
        {"/Logs/a.log", "/", {"Logs", "a.log"}, {"", "Logs", "a.log"}},
        {"a,,b,", ",", {"a", "b"}, {"a", "", "b", ""}},
        {"", ",", {}, {""}},
        {"abc", "", {"abc"}, {"abc"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(StringUtil::split(c.text, c.sep), c.split) << c.text;
        EXPECT_EQ(SplitString(c.text, c.sep), c.splitAll) << c.text;
    }
}

// A static object whose destructor opens a trace scope, as singletons destroyed at exit do.
struct TracingAtExit
{
    ~TracingAtExit()
    {
        PV_TRACE("TracingAtExit::~TracingAtExit");
        PV_LOG << "traced at exit";
    }
};

TEST(LoggerChild, TraceAtExit)
{
    if (!InChild())
        return;
    PV_LOG << "before exit"; // the logger first, so the tracer is destroyed before it
    static TracingAtExit tracer;
}

TEST(Logger, TraceScopesInStaticDestructorsAreHarmless)
{
    TestRoot root;
    std::string log = RunChildAndReadLog(root, "TraceAtExit");
    EXPECT_NE(log.find("before exit"), std::string::npos) << log;
    EXPECT_NE(log.find("traced at exit"), std::string::npos) << log;
}

TEST(LoggerChild, NumberedOlderFiles)
{
    if (!InChild())
        return;
    Logger::Instance().SetRollOverSizeForTesting(1000);
    Logger::Instance().SetKeptFiles(3);
    for (int i = 0; i < 6; ++i)
    {
        PV_LOG << "file " << i << " " << std::string(1200, 'x');
        Logger::Instance().Flush();
    }
    PV_LOG << "the current file";
}

TEST(Logger, OlderFilesAreKeptAsANumberedSetWithinTheirCount)
{
    TestRoot root;
    std::string current = RunChildAndReadLog(root, "NumberedOlderFiles");
    EXPECT_NE(current.find("the current file"), std::string::npos);
    // Six files were rolled over: the three newest are kept, "(1)" the newest of them.
    for (int n = 1; n <= 3; ++n)
    {
        std::string older = TestRoot::ReadFile(LogPath(root, "(" + std::to_string(n) + ")"));
        EXPECT_NE(older.find(" - file " + std::to_string(6 - n) + " "), std::string::npos) << n << older.substr(0, 300);
    }
    struct stat st;
    EXPECT_NE(stat(LogPath(root, "(4)").c_str(), &st), 0) << "the oldest beyond the set is removed";
}

TEST(LoggerChild, DetailedLevel)
{
    if (!InChild())
        return;
    PV_LOG_DETAIL << "detail while off";
    PV_LOG << "control characters " << Logger::Excerpt(std::string("a\r\nb\x01", 5));
    PV_LOG << "long text " << Logger::Excerpt(std::string(500, 'y'), 20);
    // Streamed as an excerpt, the same text with plain stream settings and after a manipulator.
    const std::string control("a\r\nb\x01", 5);
    PV_LOG << "streamed " << Logger::ExcerptOf(control) << " " << std::hex << 255 << " " << Logger::ExcerptOf(control, 2);
    Logger::Instance().SetDetailed(true);
    PV_LOG_DETAIL << "detail while on";
}

TEST(Logger, DetailedLinesOnlyAtTheDetailedLevelAndExcerptsStayOnOneLine)
{
    TestRoot root;
    std::string log = RunChildAndReadLog(root, "DetailedLevel");
    EXPECT_EQ(log.find("detail while off"), std::string::npos);
    EXPECT_NE(log.find("): [LOG] - "), std::string::npos);
    EXPECT_NE(log.find(" - detail while on\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - control characters a\\r\\nb\\x01\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - long text " + std::string(20, 'y') + "... (500 bytes)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - streamed a\\r\\nb\\x01 ff a\\r... (5 bytes)\r\n"), std::string::npos) << log;
}

// Fills the file system of the log folder with a filler file; returns its path.
static std::string FillLogFolder()
{
    std::string filler = RuntimeRoot::LogsDir() + "/filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0)
    {
    }
    // The last pages may take a smaller write.
    while (fd >= 0 && write(fd, block.data(), 1) > 0)
    {
    }
    if (fd >= 0)
        close(fd);
    return filler;
}

TEST(LoggerChild, DiskFull)
{
    if (!InChild())
        return;
    Logger& logger = Logger::Instance();
    logger.SetRollOverSizeForTesting(12000);
    logger.SetKeptFiles(3);
    PV_LOG << "the first line before the disk filled";
    // Two older files and most of a current one of history.
    for (int i = 0; i < 240; ++i)
    {
        PV_LOG << "before full " << i << " " << std::string(100, '-');
        if (i % 20 == 19)
            logger.Flush();
    }
    logger.Flush();
    std::string filler = FillLogFolder();
    for (int i = 0; i < 300; ++i)
    {
        PV_LOG << "disk line " << i << " " << std::string(100, '=');
        if (i % 20 == 19)
            logger.Flush();
    }
    logger.Flush();
    std::remove(filler.c_str());
    PV_LOG << "lost while full: " << logger.LostLines();
    PV_LOG << "after the disk has room again";
}

TEST(Logger, AFullDiskDropsTheOldestFilesFirstAndKeepsTheNewestLines)
{
    TestRoot root;
    const std::string logs = root / "opt/halvendrix/Logs";
    std::filesystem::create_directories(logs);
    if (geteuid() != 0 || mount("tmpfs", logs.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "a small file system for the log folder needs root";
    std::string current = RunChildAndReadLog(root, "DiskFull");
    std::string all;
    for (int n = 3; n >= 1; --n)
        all += TestRoot::ReadFile(LogPath(root, "(" + std::to_string(n) + ")"));
    all += current;
    umount2(logs.c_str(), MNT_DETACH);

    // The newest lines written while the disk was full are kept, whole; the oldest history made
    // room for them.
    EXPECT_NE(all.find(" - disk line 299 " + std::string(100, '=') + "\r\n"), std::string::npos) << current;
    EXPECT_EQ(all.find("the first line before the disk filled"), std::string::npos)
        << "the oldest history made room";
    EXPECT_EQ(CountOf(all, " - disk line "), CountOf(all, std::string(100, '=') + "\r\n"));
    // The lines in the files are the newest ones: no line is missing after the first one kept.
    std::smatch first;
    ASSERT_TRUE(std::regex_search(all, first, std::regex(R"( - disk line (\d+) )")));
    const size_t nFirstKept = std::stoul(first[1]);
    EXPECT_EQ(CountOf(all, " - disk line "), 300 - nFirstKept);
    // Lines that could not be written at all are counted.
    std::smatch lost;
    ASSERT_TRUE(std::regex_search(current, lost, std::regex(R"( - lost while full: (\d+)\r\n)"))) << current;
    if (std::stoul(lost[1]) > 0)
    {
        EXPECT_NE(all.find(" log lines were lost because the log file could not be written"), std::string::npos);
    }
    EXPECT_NE(current.find("after the disk has room again"), std::string::npos);
}

// One process of several of a program (HALVENDRIX_LOG_WRITER names it): once it has its files, it
// waits until the other (writers 1 and 2) has its own too, then both write at the same time and
// roll over often.
TEST(LoggerChild, OneOfTwoWriters)
{
    if (!InChild())
        return;
    const int id = std::atoi(std::getenv("HALVENDRIX_LOG_WRITER"));
    const std::string meeting = std::getenv("HALVENDRIX_LOG_MEETING");
    Logger::Instance().SetRollOverSizeForTesting(4000);
    Logger::Instance().SetKeptFiles(1000);
    PV_LOG << "writer " << id << " starts";
    Logger::Instance().Flush();
    if (id <= 2)
    {
        TestRoot::WriteFile(meeting + "/ready-" + std::to_string(id), "");
        const std::string other = meeting + "/ready-" + std::to_string(3 - id);
        for (int waited = 0; !std::filesystem::exists(other) && waited < 30000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(other));
    }
    for (int i = 0; i < 1500; ++i)
    {
        PV_LOG << "writer " << id << " line " << i << " " << std::string(40, '.');
        if (i % 25 == 24)
            Logger::Instance().Flush();
    }
}

TEST(Logger, TwoProcessesOfAProgramWriteFilesOfTheirOwnAndNeitherLosesALineToTheOthersRollOver)
{
    TestRoot root;
    const std::string meeting = root / "meeting";
    std::filesystem::create_directories(meeting);
    auto start = [&](int id)
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            setenv("HALVENDRIX_LOGGER_CHILD", "1", 1);
            setenv("HALVENDRIX_LOG_WRITER", std::to_string(id).c_str(), 1);
            setenv("HALVENDRIX_LOG_MEETING", meeting.c_str(), 1);
            execl("/proc/self/exe", "utils_logger_tests", "--gtest_filter=LoggerChild.OneOfTwoWriters",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    auto finish = [](pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    // The lines of each writer, by the set of files ("" the first, "-2" ...) they were found in.
    auto read = [&]
    {
        std::map<std::string, std::map<int, std::vector<int>>> sets;
        const std::regex file(R"(utils_logger_tests(-\d+)?(\(\d+\))?\.log)");
        const std::regex line(R"( - writer (\d) line (\d+) )");
        for (const auto& entry : std::filesystem::directory_iterator(root / "opt/halvendrix/Logs"))
        {
            std::smatch name;
            const std::string fileName = entry.path().filename();
            if (!std::regex_match(fileName, name, file))
                continue;
            const std::string text = TestRoot::ReadFile(entry.path());
            auto& lines = sets[name[1].str()];
            for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
                lines[std::stoi((*it)[1].str())].push_back(std::stoi((*it)[2].str()));
        }
        return sets;
    };

    const pid_t first = start(1);
    const pid_t second = start(2);
    finish(first);
    finish(second);
    auto sets = read();
    ASSERT_EQ(sets.size(), 2u) << "one set of files for each process";
    std::vector<int> all(1500);
    std::iota(all.begin(), all.end(), 0);
    std::set<int> writers;
    for (auto& [set, lines] : sets)
    {
        ASSERT_EQ(lines.size(), 1u) << "a set holds one process's lines: set \"" << set << "\"";
        auto& [writer, numbers] = *lines.begin();
        writers.insert(writer);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, all) << "writer " << writer << ": every line once";
    }
    EXPECT_EQ(writers, (std::set<int>{1, 2}));
    EXPECT_EQ(sets.count(""), 1u);
    EXPECT_EQ(sets.count("-2"), 1u);

    // A process that starts after both ended takes the first set over: no set is added.
    finish(start(3));
    sets = read();
    EXPECT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[""].count(3), 1u) << "the third writer continues the first set";
}

// Holds the lock files of the program's first sets of log files in another process until it is
// destroyed, as another process of the program, or another program of the account, would.
class SlotLockHolder
{
public:
    SlotLockHolder(const std::string& logs, unsigned count)
    {
        std::vector<std::string> paths;
        for (unsigned slot = 1; slot <= count; ++slot)
            paths.push_back(logs + "/" + Logger::SlotFileStem("utils_logger_tests", slot) + ".log.lock");
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            close(ready[0]);
            close(release[1]);
            for (const std::string& path : paths)
            {
                const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
                    _exit(1);
            }
            char c = 'r';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1); // until the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char c = 0;
        m_bHeld = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~SlotLockHolder()
    {
        if (m_release >= 0)
            close(m_release);
        int status = 0;
        if (m_pid > 0)
            waitpid(m_pid, &status, 0);
    }
    bool Held() const { return m_bHeld; }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_bHeld = false;
};

// A hard link put at the name of a set's log file or lock file (in a folder another account
// writes, to a file of the account that logs) is never written or re-moded: that set is passed
// over, and the file the link names stays as it was.
TEST(Logger, AHardLinkAtALogFilesNameLeavesTheFileItNamesAlone)
{
    for (const char* suffix : {".log", ".log.lock"})
    {
        SCOPED_TRACE(suffix);
        TestRoot root;
        const std::string victim = root / "victim";
        TestRoot::WriteFile(victim, "not a log\n");
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        const std::string logs = root / "opt/halvendrix/Logs";
        ASSERT_EQ(link(victim.c_str(), (logs + "/utils_logger_tests" + suffix).c_str()), 0);
        RunChildAndReadLog(root, "Formats");
        struct stat st;
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(TestRoot::ReadFile(victim), "not a log\n");
        EXPECT_NE(TestRoot::ReadFile(logs + "/utils_logger_tests-2.log").find("hello 42"), std::string::npos)
            << "the next set is written";
    }
}

// A lock another process holds never silences the logger: it passes the set over for the next
// one, or for the account's own file when every set is held, and says so; a file it cannot open is
// named on standard error.
TEST(Logger, AHeldSetIsPassedOverAndSaidSoAndAFileThatCannotBeOpenedIsNamed)
{
    struct Case
    {
        const char* what;
        unsigned held;            // sets whose lock another process holds
        bool logsFolderIsAFile;   // no usable log folder at all
        std::string writtenStem;  // the file the lines go to
        const char* logSays;      // in that file
        const char* stderrSays;   // on standard error ("" for nothing)
    } cases[] = {
        {"the first set held", 1, false, "utils_logger_tests-2", "utils_logger_tests.log is held by another process",
         ""},
        {"every set held", Logger::kLogSlots, false, LogFiles::AccountFileStem("utils_logger_tests"),
         "are held by other processes", "this process writes "},
        {"no log folder", 0, true, "utils_logger_tests", "", "cannot be opened"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestRoot root;
        const std::string logs = root / "opt/halvendrix/Logs";
        if (c.logsFolderIsAFile)
        {
            std::filesystem::remove_all(logs);
            TestRoot::WriteFile(logs, "no folder\n");
        }
        SlotLockHolder holder(logs, c.held);
        ASSERT_TRUE(c.held == 0 || holder.Held());
        const std::string errors = root / "stderr.txt";
        pid_t pid = fork();
        if (pid == 0)
        {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            setenv("HALVENDRIX_LOGGER_CHILD", "1", 1);
            execl("/proc/self/exe", "utils_logger_tests", "--gtest_filter=LoggerChild.Formats",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string written = logs + "/" + c.writtenStem + ".log";
        const std::string stderrText = TestRoot::ReadFile(errors);
        if (c.logsFolderIsAFile)
        {
            EXPECT_NE(stderrText.find("the log file " + written + " cannot be opened"), std::string::npos)
                << stderrText;
            continue;
        }
        const std::string log = TestRoot::ReadFile(written);
        EXPECT_NE(log.find("hello 42"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logSays), std::string::npos) << log;
        EXPECT_NE(stderrText.find(std::string(c.stderrSays) + (*c.stderrSays ? written : "")), std::string::npos)
            << stderrText;
        EXPECT_EQ(TestRoot::ReadFile(LogPath(root)).find("hello 42"), std::string::npos)
            << "the held set's file is left alone";
        // The lock files are the owner's alone: no other account can hold them.
        struct stat st;
        ASSERT_EQ(stat((written + ".lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}
