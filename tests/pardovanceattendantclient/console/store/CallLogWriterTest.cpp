// The call log while another program holds its database (a report reading it, a backup): the
// console hands its entries over without waiting, sees them in the call log at once, and they are
// written when the program lets go, in this run or, kept in the account's own state folder, in
// the next, even after a crash. What another operator plants beside the database (a link as the
// old side file or as the database's -wal) is never followed.
#include "CallLogWriter.h"
#include "DBSession.h"
#include "LocalFileProblems.h"
#include "LogCapture.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"
#include "UserDataStore.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;
using namespace std::chrono_literals;

namespace
{
const std::string kUser = "211";

std::string DbPath()
{
    return RuntimeRoot::AllUsersProfileDir() + "/user" + kUser + ".sqlite";
}

void RemoveDatabase()
{
    for (const char* tail : {"", "-wal", "-shm", "-journal", ".pending", ".pending.new"})
        std::filesystem::remove(DbPath() + tail);
    std::filesystem::remove(CCallLogWriter::JournalPath(DbPath()));
}

// The entry lines the file of waiting entries holds (its header left out).
size_t JournalEntries()
{
    const std::string text = TestRoot::ReadFile(CCallLogWriter::JournalPath(DbPath()));
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines > 0 ? lines - 1 : 0;
}

// A file of the console's own account that another operator would like to overwrite.
struct Victim
{
    std::string path;
    Victim() : path(RuntimeRoot::Root() + "/home/victim")
    {
        TestRoot::WriteFile(path, "the operator's own file\n");
        chmod(path.c_str(), 0600);
    }
    ~Victim() { std::filesystem::remove(path); }
    bool Untouched() const
    {
        struct stat st;
        return TestRoot::ReadFile(path) == "the operator's own file\n" && stat(path.c_str(), &st) == 0 &&
               (st.st_mode & 07777) == 0600;
    }
};

bool IsLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

uid_t Nobody()
{
    return 65534;
}

// Waits until the condition holds (at most 20 s, for the slowest machines).
bool WaitFor(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Another program's connection to the database, holding its lock until released.
class OtherProgram
{
public:
    OtherProgram(const std::string& sql)
    {
        EXPECT_EQ(sqlite3_open_v2(DbPath().c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
        sqlite3_free(message);
    }
    ~OtherProgram() { Release(); }
    void Release()
    {
        if (m_db)
        {
            sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// The rows in the file as a fresh connection reads them, in row-id order.
std::vector<std::vector<std::string>> FileRows()
{
    DBSession raw(DbPath());
    DBResultSet rows;
    std::string error;
    EXPECT_TRUE(raw.evaluateSelect("SELECT rowid, name, number, status FROM calls ORDER BY rowid;", rows, error))
        << error;
    std::vector<std::vector<std::string>> data;
    for (size_t i = 1; i < rows.rows().size(); ++i)
        data.push_back(rows.rows()[i]);
    return data;
}

CallLogFilter All()
{
    CallLogFilter all;
    all.from = time_from_string("2000-01-01 00:00:00");
    all.to = time_from_string("2030-01-01 00:00:00");
    return all;
}

SCallLogWriterTimings FastTimings()
{
    SCallLogWriterTimings timings;
    timings.lockWait = 20ms;
    timings.retryFirst = 5ms;
    timings.retryMax = 40ms;
    timings.exitBudget = 100ms;
    return timings;
}

class CallLogWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoveDatabase();
        CLocalFileProblems::ResetForTesting();
        m_store.SetCallLogTimings(FastTimings());
    }
    void TearDown() override
    {
        m_store.Close();
        RemoveDatabase();
        CLocalFileProblems::ResetForTesting();
    }
    // Makes the database with the rows an earlier session wrote, and closes it, in the rollback
    // journal mode older versions left their files in.
    void MakeDatabase(const std::vector<std::string>& numbers)
    {
        m_store.Open(kUser);
        for (const std::string& number : numbers)
            ASSERT_TRUE(m_store.Get()->addCallLogEntry(
                CallLogEntry(2, 2, "earlier", number, time_from_string("2020-01-01 08:00:00"),
                             time_from_string("2020-01-01 08:01:00"))));
        m_store.Close();
        DBSession raw(DbPath());
        std::string error;
        ASSERT_TRUE(raw.evaluateStatementWithoutTransaction("PRAGMA journal_mode=DELETE;", error)) << error;
    }
    CUserDataStore m_store;
};

CallLogEntry Call(int i)
{
    ptime start = time_from_string("2026-12-16 09:00:00") + seconds(60 * i);
    return CallLogEntry(2, 16, "caller " + std::to_string(i), std::to_string(300 + i), start, start + seconds(20));
}
} // namespace

// Eight calls end while another program holds the database; the console's thread hands each over
// without waiting for the file (the printout gives how long each took), the call-log window sees
// them at once, changes of them go along, and the file has them all, in order, once the program
// lets go (or at once, where the write-ahead log lets a reader and the writer go on together).
TEST_F(CallLogWriterTest, CallsEndingWhileAnotherProgramHoldsTheDatabaseAreAllWrittenInOrder)
{
    struct Case
    {
        const char* name;
        const char* sql;
        bool beforeTheConsole; // the program holds the file when the console opens it
        bool writtenWhileHeld; // the write-ahead log lets the writer go on
        bool readableWhileHeld;
    } cases[] = {
        {"a reader's transaction", "BEGIN; SELECT * FROM calls;", false, true, true},
        {"an exclusive lock", "BEGIN EXCLUSIVE;", false, false, true},
        // The file stays in its rollback journal until the program lets go; an exclusive lock
        // there keeps every reader out, the console's too.
        {"a reader there before the console", "BEGIN; SELECT * FROM calls;", true, false, true},
        {"an exclusive lock there before the console", "BEGIN EXCLUSIVE;", true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemoveDatabase();
        // Two rows of an earlier session, so row ids the console hands out blindly are taken.
        MakeDatabase({"100", "101"});
        std::unique_ptr<OtherProgram> other;
        if (c.beforeTheConsole)
            other = std::make_unique<OtherProgram>(c.sql);
        m_store.Open(kUser);
        std::shared_ptr<UserDataAccessManager> log = m_store.Get();
        ASSERT_TRUE(log && log->HasDatabase());
        if (!c.beforeTheConsole)
            other = std::make_unique<OtherProgram>(c.sql);

        std::vector<double> handOver;
        std::vector<int> rowIds;
        for (int i = 0; i < 8; ++i)
        {
            int rowId = -1;
            const auto start = std::chrono::steady_clock::now();
            const bool added = log->addCallLogEntry(Call(i), &rowId);
            handOver.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                   .count());
            EXPECT_TRUE(added) << i;
            rowIds.push_back(rowId);
        }
        // The calls answered at last: their entries change while they may still wait.
        for (int i = 0; i < 8; i += 2)
        {
            CallLogEntry answered = Call(i);
            answered.setStatus(CallLogStatusConnected);
            answered.setRowId(rowIds[i]);
            EXPECT_TRUE(log->updateCallLogEntry(answered));
        }
        std::vector<double> sorted = handOver;
        std::sort(sorted.begin(), sorted.end());
        std::printf("[ lateness ] %s: hand-over of a call-log entry p50=%.2f ms p99=%.2f ms max=%.2f ms (8 calls)\n",
                    c.name, sorted[3], sorted[7], sorted[7]);

        auto expectAll = [&](const std::vector<CallLogEntry>& entries)
        {
            ASSERT_EQ(entries.size(), 10u);
            for (int i = 0; i < 8; ++i)
            {
                auto it = std::find_if(entries.begin(), entries.end(),
                                       [&](const CallLogEntry& e) { return e.getNumber() == Call(i).getNumber(); });
                ASSERT_NE(it, entries.end()) << i;
                EXPECT_EQ(it->getStatus(), i % 2 == 0 ? CallLogStatusConnected : CallLogStatusMissed) << i;
            }
        };
        // The call-log window, opened now, shows them (written or waiting).
        if (c.readableWhileHeld)
            expectAll(log->getFilteredCallLogEntries(All()));
        if (c.writtenWhileHeld)
        {
            EXPECT_TRUE(log->waitForCallLog(20s)) << "a reader holds the writer back";
        }
        other->Release();
        ASSERT_TRUE(log->waitForCallLog(20s));
        expectAll(log->getFilteredCallLogEntries(All()));

        std::vector<std::vector<std::string>> rows = FileRows();
        ASSERT_EQ(rows.size(), 10u);
        EXPECT_EQ(rows[0][2], "100");
        EXPECT_EQ(rows[1][2], "101");
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(rows[2 + i][1], "caller " + std::to_string(i)) << "written in the order handed over";
            EXPECT_EQ(rows[2 + i][3], std::to_string(i % 2 == 0 ? CallLogStatusConnected : CallLogStatusMissed));
        }
        // A held database is no damaged one: it is neither moved aside nor replaced.
        EXPECT_TRUE(CLocalFileProblems::Reported().empty());
        m_store.Close();
        EXPECT_FALSE(std::filesystem::exists(CCallLogWriter::SideFilePath(DbPath())));
    }
}

// The console ends while the database is held: what could not be written within the exit's time
// is kept beside the database, texts as they are, and the next start writes it first, before the
// calls of its own.
TEST_F(CallLogWriterTest, EntriesNotWrittenByTheEndAreKeptAndWrittenAtTheNextStart)
{
    MakeDatabase({"100"});
    const std::string hostile = "Tab\there, 100% \"new\nline\"\r";
    {
        m_store.Open(kUser);
        OtherProgram other("BEGIN EXCLUSIVE;");
        std::shared_ptr<UserDataAccessManager> log = m_store.Get();
        int rowId = -1;
        ASSERT_TRUE(log->addCallLogEntry(Call(1), &rowId));
        CallLogEntry odd = Call(2);
        odd.setName(hostile);
        ASSERT_TRUE(log->addCallLogEntry(odd));
        CallLogEntry changed = Call(1);
        changed.setName("changed");
        changed.setRowId(rowId);
        ASSERT_TRUE(log->updateCallLogEntry(changed));
        log.reset();
        LogCapture capture;
        m_store.Close();
        EXPECT_TRUE(capture.Contains("2 call-log entries could not be written"));
        EXPECT_FALSE(std::filesystem::exists(CCallLogWriter::SideFilePath(DbPath())))
            << "nothing is kept in the operators' shared folder";
        EXPECT_EQ(JournalEntries(), 2u);
    }
    ASSERT_EQ(FileRows().size(), 1u);

    m_store.Open(kUser);
    std::shared_ptr<UserDataAccessManager> log = m_store.Get();
    ASSERT_TRUE(log->addCallLogEntry(Call(3)));
    ASSERT_TRUE(log->waitForCallLog(20s));
    std::vector<std::vector<std::string>> rows = FileRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][1], "changed");
    EXPECT_EQ(rows[2][1], hostile);
    EXPECT_EQ(rows[3][1], "caller 3");
    EXPECT_EQ(JournalEntries(), 0u);
    std::vector<std::string> told = CLocalFileProblems::Reported();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "2 calls of an earlier session had not yet reached your call log. They are written to it now.");
}

// While the database stays held the operator is told once that calls wait, and the entries that
// wait are bounded: one over the limit is not logged, the log and the operator say so, and a
// change of an entry that waits still goes along.
TEST_F(CallLogWriterTest, WhileTheDatabaseIsHeldTheOperatorIsToldOnceAndTheQueueIsBounded)
{
    SCallLogWriterTimings timings = FastTimings();
    timings.tellAfter = 0ms;
    timings.queueLimit = 3;
    m_store.SetCallLogTimings(timings);
    MakeDatabase({});
    m_store.Open(kUser);
    std::shared_ptr<UserDataAccessManager> log = m_store.Get();
    OtherProgram other("BEGIN EXCLUSIVE;");
    LogCapture capture;
    std::vector<int> rowIds(4, -1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(log->addCallLogEntry(Call(i), &rowIds[i]));
    ASSERT_TRUE(WaitFor([] { return !CLocalFileProblems::Reported().empty(); }));
    EXPECT_FALSE(log->addCallLogEntry(Call(3), &rowIds[3]));
    EXPECT_EQ(rowIds[3], -1);
    EXPECT_TRUE(capture.Contains("the call log's queue is full (3 entries wait"));
    CallLogEntry changed = Call(0);
    changed.setName("changed");
    changed.setRowId(rowIds[0]);
    EXPECT_TRUE(log->updateCallLogEntry(changed));
    EXPECT_EQ(log->pendingCallLogEntries(), 3u);
    EXPECT_FALSE(log->addCallLogEntry(Call(4)));

    std::vector<std::string> told = CLocalFileProblems::Reported();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("Calls wait to be written to your call log"), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find(DbPath()), std::string::npos) << "no path for the operator: " << told[0];
    EXPECT_NE(told[1].find("Further calls are not logged"), std::string::npos) << told[1];
    other.Release();
    ASSERT_TRUE(log->waitForCallLog(20s));
    std::vector<std::vector<std::string>> rows = FileRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], "changed");
}

// A side file that is damaged in places is read line by line: the sound lines are written, each
// other one is logged and skipped. A file of that name that is no side file is left as it is.
TEST_F(CallLogWriterTest, AKeptFileIsReadLineByLineAndAStrangeOneIsLeftAlone)
{
    MakeDatabase({"100"});
    const std::string side = CCallLogWriter::SideFilePath(DbPath());
    TestRoot::WriteFile(side, "halvendrix call log pending 1\n"
                              "I\t7\t2\t16\t20261216T090000\t20261216T090020\tgood%09one\t301\n"
                              "I\t8\t2\t16\t20261216T090000\n"
                              "I\t-3\t2\t16\t20261216T090000\t20261216T090020\tx\t302\n"
                              "I\t9\t2\t16\tyesterday\t20261216T090020\tx\t303\n"
                              "I\t10\t2\t16\t20261216T090000\t20261216T090020\tbad%zz\t304\n"
                              "X\t11\t2\t16\t20261216T090000\t20261216T090020\tx\t305\n"
                              "U\t1\t2\t2\t20200101T080000\t20200101T080100\tearlier, answered\t100\n");
    LogCapture capture;
    m_store.Open(kUser);
    ASSERT_TRUE(m_store.Get()->waitForCallLog(20s));
    std::vector<std::vector<std::string>> rows = FileRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "earlier, answered");
    EXPECT_EQ(rows[1][0], "7");
    EXPECT_EQ(rows[1][1], "good\tone");
    EXPECT_EQ(capture.Count(", skipped"), 5);
    EXPECT_FALSE(std::filesystem::exists(side));
    m_store.Close();

    TestRoot::WriteFile(side, "somebody's notes\n");
    m_store.Open(kUser);
    OtherProgram other("BEGIN EXCLUSIVE;");
    ASSERT_TRUE(m_store.Get()->addCallLogEntry(Call(1)));
    m_store.Close();
    EXPECT_EQ(TestRoot::ReadFile(side), "somebody's notes\n");
}

// Entries written while the call log is read are never missing from the read: the window and the
// check that finds an entry to go on (a call cut and back) see each entry once it is handed over,
// whether it still waits or was written meanwhile.
TEST_F(CallLogWriterTest, AReadWhileEntriesAreWrittenMissesNone)
{
    m_store.Open(kUser);
    const std::shared_ptr<UserDataAccessManager> db = m_store.Get();
    constexpr int kCalls = 300;
    for (int i = 0; i < kCalls; ++i)
    {
        const CallLogEntry call = Call(i);
        ASSERT_TRUE(db->addCallLogEntry(call));
        const std::vector<CallLogEntry> seen = db->getFilteredCallLogEntries(All());
        ASSERT_EQ(seen.size(), static_cast<size_t>(i + 1)) << "after call " << i;
        CallLogEntry found;
        ASSERT_TRUE(db->doesCallLogEntryExist(call, found)) << "call " << i;
    }
    ASSERT_TRUE(WaitFor([&] { return FileRows().size() == static_cast<size_t>(kCalls); }));
}

// What an earlier version kept beside the database, in the folder every operator may write, and
// the file that keeps the waiting entries now: a link planted under any of their names, or a file
// of another account, is never written through, re-moded, read or renamed. The console's user
// file stays as it was; entries that wait go to the account's own folder.
TEST_F(CallLogWriterTest, LinksAndFilesOfOthersWhereEntriesAreKeptAreNeverFollowed)
{
    const std::string side = CCallLogWriter::SideFilePath(DbPath());
    const std::string journal = CCallLogWriter::JournalPath(DbPath());
    struct Case
    {
        const char* name;
        std::string planted;
        bool link;        // else a file of another account with kept entries in it
        bool keptSafe;    // the entries that wait still go to the file of waiting entries
    } cases[] = {
        {"old temporary name as a link", side + ".new", true, true},
        {"old side file as a link", side, true, true},
        {"old side file of another account", side, false, true},
        {"file of waiting entries as a link", journal, true, false},
        {"file of waiting entries of another account", journal, false, false},
    };
    const std::string foreign = "halvendrix call log pending 1\n"
                                "I\t90\t2\t16\t20261216T090000\t20261216T090020\tplanted\t999\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemoveDatabase();
        CLocalFileProblems::ResetForTesting();
        MakeDatabase({"100"});
        Victim victim;
        std::filesystem::create_directories(CCallLogJournal::Folder());
        if (c.link)
            std::filesystem::create_symlink(victim.path, c.planted);
        else
        {
            TestRoot::WriteFile(c.planted, foreign);
            ASSERT_EQ(chown(c.planted.c_str(), Nobody(), Nobody()), 0);
        }
        {
            LogCapture capture;
            m_store.Open(kUser);
            OtherProgram other("BEGIN EXCLUSIVE;");
            ASSERT_TRUE(m_store.Get()->addCallLogEntry(Call(1)));
            ASSERT_TRUE(m_store.Get()->addCallLogEntry(Call(2)));
            m_store.Close();
            EXPECT_TRUE(victim.Untouched());
            EXPECT_EQ(FileRows().size(), 1u) << "nothing planted is written to the call log";
            if (c.link)
                EXPECT_TRUE(IsLink(c.planted)) << "left as it is";
            else
                EXPECT_EQ(TestRoot::ReadFile(c.planted), foreign) << "left as it is";
            if (c.keptSafe)
                EXPECT_EQ(JournalEntries(), 2u);
            else
            {
                EXPECT_TRUE(capture.Contains("cannot be kept safe on disk"));
                const std::vector<std::string> told = CLocalFileProblems::Reported();
                ASSERT_GE(told.size(), 1u);
                EXPECT_NE(told[0].find("Calls that wait for your call log cannot be kept safe"), std::string::npos)
                    << told[0];
            }
            if (c.planted == side)
            {
                EXPECT_TRUE(capture.Contains(side + " is left as it is"));
            }
        }
        std::filesystem::remove(c.planted);
        m_store.Open(kUser);
        ASSERT_TRUE(m_store.Get()->waitForCallLog(20s));
        m_store.Close();
        EXPECT_EQ(FileRows().size(), c.keptSafe ? 3u : 1u);
        EXPECT_TRUE(victim.Untouched());
    }
}

// The account's own folder for the waiting entries must be its own and closed to others: a folder
// open to the group, one of another account or a link in its place is refused, the log says why,
// and the operator is told once, in plain words; calls are still logged.
TEST_F(CallLogWriterTest, AFolderForWaitingEntriesThatIsNotPrivateIsRefusedAndTold)
{
    const std::string folder = CCallLogJournal::Folder();
    const std::string elsewhere = RuntimeRoot::Root() + "/home/elsewhere";
    struct Case
    {
        const char* name;
        std::function<void()> make;
        const char* logged;
    } cases[] = {
        {"open to the group", [&] { std::filesystem::create_directories(folder); chmod(folder.c_str(), 0770); },
         "is open to other accounts (mode 0770)"},
        {"another account's",
         [&]
         {
             std::filesystem::create_directories(folder);
             chmod(folder.c_str(), 0700);
             ASSERT_EQ(chown(folder.c_str(), Nobody(), Nobody()), 0);
         },
         "belongs to another account"},
        {"a link",
         [&]
         {
             std::filesystem::remove_all(folder);
             std::filesystem::create_directories(elsewhere);
             chmod(elsewhere.c_str(), 0700);
             std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
             std::filesystem::create_symlink(elsewhere, folder);
         },
         "is a link or no folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemoveDatabase();
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        CLocalFileProblems::ResetForTesting();
        MakeDatabase({});
        c.make();
        LogCapture capture;
        m_store.Open(kUser);
        ASSERT_TRUE(m_store.Get()->addCallLogEntry(Call(1)));
        ASSERT_TRUE(m_store.Get()->waitForCallLog(20s));
        m_store.Close();
        EXPECT_EQ(FileRows().size(), 1u);
        EXPECT_TRUE(capture.Contains(c.logged));
        const std::vector<std::string> told = CLocalFileProblems::Reported();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("cannot be kept safe"), std::string::npos) << told[0];
        EXPECT_TRUE(!std::filesystem::exists(elsewhere) || std::filesystem::is_empty(elsewhere));
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(elsewhere);
}

// The database's -wal, -shm and -journal (and the database itself) planted as links would either
// be followed to a file of the account's or leave the console without its call log for the whole
// session: they are refused, the log says which, the operator is told once in plain words, and
// the file the link points to stays as it was. A -wal of another operator's console (a plain file
// of another account) is the database's own and is used.
TEST_F(CallLogWriterTest, TheDatabasesFilesPlantedAsLinksAreRefusedAndTold)
{
    for (const char* tail : {"-wal", "-shm", "-journal", ""})
    {
        SCOPED_TRACE(std::string("link as ") + (*tail ? tail : "the database"));
        RemoveDatabase();
        CLocalFileProblems::ResetForTesting();
        if (*tail)
            MakeDatabase({"100"});
        Victim victim;
        std::filesystem::create_symlink(victim.path, DbPath() + tail);
        LogCapture capture;
        m_store.Open(kUser);
        EXPECT_FALSE(m_store.Get()->HasDatabase());
        m_store.Close();
        EXPECT_TRUE(victim.Untouched());
        EXPECT_TRUE(IsLink(DbPath() + tail));
        EXPECT_TRUE(capture.Contains(DbPath() + tail + " is a link"));
        const std::vector<std::string> told = CLocalFileProblems::Reported();
        ASSERT_EQ(told.size(), 1u);
        const std::string name = "user" + kUser + ".sqlite" + tail;
        EXPECT_NE(told[0].find("Your call log cannot be written: its file \"" + name + "\""), std::string::npos)
            << told[0];
        EXPECT_EQ(told[0].find(RuntimeRoot::AllUsersProfileDir()), std::string::npos) << told[0];
    }

    // Another operator's console left the write-ahead log: a plain file of another account.
    RemoveDatabase();
    CLocalFileProblems::ResetForTesting();
    MakeDatabase({"100"});
    {
        OtherProgram other("PRAGMA journal_mode=WAL; BEGIN; INSERT INTO calls (type,name,number,time,duration,"
                           "status) VALUES (2,'other','101','20200101T080000','20200101T080100',2);");
    }
    TestRoot::WriteFile(DbPath() + "-wal", "");
    ASSERT_EQ(chown((DbPath() + "-wal").c_str(), Nobody(), Nobody()), 0);
    m_store.Open(kUser);
    ASSERT_TRUE(m_store.Get()->HasDatabase());
    ASSERT_TRUE(m_store.Get()->addCallLogEntry(Call(1)));
    ASSERT_TRUE(m_store.Get()->waitForCallLog(20s));
    m_store.Close();
    EXPECT_EQ(FileRows().size(), 3u);
    EXPECT_TRUE(CLocalFileProblems::Reported().empty());
}

// The console killed (kill -9, a crash, a power cut) while entries wait for a held database:
// every entry handed over is on disk in the account's own folder, and the next start writes them
// all and says how many it found. The console runs as a process of its own (this test binary
// again, with only the child's test), so the kill is a real one.
TEST_F(CallLogWriterTest, EntriesThatWaitSurviveAKillAndTheNextStartSaysHowManyItFound)
{
    constexpr int kWaiting = 8;
    MakeDatabase({"100"});
    OtherProgram other("BEGIN EXCLUSIVE;");
    const std::string filter = "--gtest_filter=CallLogWriterCrashChild.*";
    const std::string rootVariable = "HALVENDRIX_CALLLOG_CHILD_ROOT=" + RuntimeRoot::Root();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(rootVariable);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child hands its entries over and goes on working; it is killed once they are handed.
    const bool handed = WaitFor([&] { return JournalEntries() == kWaiting; });
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(handed) << JournalEntries();
    EXPECT_TRUE(WIFSIGNALED(status));
    other.Release();
    ASSERT_EQ(FileRows().size(), 1u) << "nothing reached the database before the kill";
    // An append the kill cut off in the middle of a line is no entry.
    {
        std::ofstream cut(CCallLogWriter::JournalPath(DbPath()), std::ios::app | std::ios::binary);
        cut << "I\t12345\t2\t16\t2026";
    }

    LogCapture capture;
    m_store.Open(kUser);
    ASSERT_TRUE(m_store.Get()->waitForCallLog(20s));
    m_store.Close();
    std::vector<std::vector<std::string>> rows = FileRows();
    ASSERT_EQ(rows.size(), 1u + kWaiting);
    for (int i = 0; i < kWaiting; ++i)
        EXPECT_EQ(rows[1 + i][1], "caller " + std::to_string(i));
    EXPECT_TRUE(capture.Contains("8 call-log entries of an earlier run were found waiting"));
    const std::vector<std::string> told = CLocalFileProblems::Reported();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "8 calls of an earlier session had not yet reached your call log. They are written to it now.");
    EXPECT_EQ(JournalEntries(), 0u);
}

// The console of the test above: runs only when that test starts it.
TEST(CallLogWriterCrashChild, HandsEntriesOverAndWorksOn)
{
    const char* root = std::getenv("HALVENDRIX_CALLLOG_CHILD_ROOT");
    if (!root)
        GTEST_SKIP() << "started by EntriesThatWaitSurviveAKillAndTheNextStartSaysHowManyItFound";
    // The root this process was given goes now: a killed process removes nothing at its end.
    std::filesystem::remove_all(RuntimeRoot::Root());
    setenv("HALVENDRIX_ROOT", root, 1);
    setenv("XDG_STATE_HOME", (std::string(root) + "/home/.local/state").c_str(), 1);
    CUserDataStore store;
    store.SetCallLogTimings(FastTimings());
    store.Open(kUser);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(store.Get()->addCallLogEntry(Call(i)));
    // Works on until it is killed (the test gives up on it after a minute).
    std::this_thread::sleep_for(60s);
}
