// The call log while another program holds its database (a report reading it, a backup): the
// console hands its entries over without waiting, sees them in the call log at once, and they are
// written when the program lets go, in this run or, kept beside the database, in the next.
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
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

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
            EXPECT_TRUE(log->waitForCallLog(20s)) << "a reader holds the writer back";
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
        EXPECT_TRUE(std::filesystem::exists(CCallLogWriter::SideFilePath(DbPath())));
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
    EXPECT_FALSE(std::filesystem::exists(CCallLogWriter::SideFilePath(DbPath())));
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
    EXPECT_NE(told[0].find("Calls wait to be written to the call log"), std::string::npos) << told[0];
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
