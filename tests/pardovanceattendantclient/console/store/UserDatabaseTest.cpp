/*
 * Exercises the per-user SQLite store of address book and call log against real files in the
 * profile folder, from normal use to damaged files and folders that refuse writing. The fixture
 * tests share g_store and start from a fresh database for user 201, reached through the manager
 * the store hands out. The plain tests at the end manage opening and closing themselves, since
 * they check what Open does with odd names, existing files and failures. A store that is already
 * open ignores another Open, so tests on g_store close it first, and they remove their files so
 * that the next run starts clean.
 */
#include "DBSession.h"
#include "LocalFileProblems.h"
#include "LogCapture.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"
#include "UserDataStore.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

namespace
{
// The database as the console holds it: opened at the log-in, closed at the exit.
CUserDataStore g_store;

ptime T(const char* text)
{
    return time_from_string(text);
}

// Has to give the same path the store builds from the user name, because tests use it to delete,
// plant and look for the database file.
std::string DbPath(const std::string& user)
{
    return RuntimeRoot::AllUsersProfileDir() + "/user" + user + ".sqlite";
}

class UserDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Close comes first because Open on an open store keeps the old database. The file is
        // deleted while the store is closed, so each test begins with empty tables.
        g_store.Close();
        std::filesystem::remove(DbPath("201"));
        g_store.SetChangeNotifiers({[this] { ++m_phoneBookChanges; }, [this] { ++m_callLogChanges; }});
        g_store.Open("201");
        m_db = g_store.Get();
        ASSERT_TRUE(m_db && m_db->HasDatabase());
    }
    void TearDown() override
    {
        g_store.Close();
        // The notifiers capture this fixture, while g_store lives on after it. Clearing them keeps
        // a later change from calling into a destroyed object.
        g_store.SetChangeNotifiers({});
        std::filesystem::remove(DbPath("201"));
    }
    // Rows straight into the file, in one transaction, as an older version or a damaged file has them.
    void RawInsertCalls(const std::vector<std::array<std::string, 6>>& rows)
    {
        // A second connection to the same file, beside the one m_db holds. It bypasses
        // addCallLogEntry, so texts the manager would not write itself can be stored. The six
        // strings follow the column order, and type and status must be numeric because they go
        // through std::stoi.
        DBSession raw(DbPath("201"));
        // One transaction for all rows matters for the large insert: without it SQLite would
        // commit each of the 10500 rows separately.
        DBTransaction tx(raw);
        std::string error;
        for (const auto& r : rows)
            ASSERT_TRUE(raw.evaluatePreparedStatement(
                "INSERT INTO calls (type,name,number,time,duration,status) VALUES (?,?,?,?,?,?);",
                {int64_t(std::stoi(r[0])), r[1], r[2], r[3], r[4], int64_t(std::stoi(r[5]))}, error))
                << error;
        ASSERT_TRUE(tx.commit());
    }
    std::shared_ptr<UserDataAccessManager> m_db;
    int m_phoneBookChanges = 0;
    int m_callLogChanges = 0;
};
} // namespace

TEST_F(UserDatabaseTest, AddressBookKeepsHostileTextsAndFollowsItsLookupRules)
{
    // The quotes, the semicolon and the non-ASCII letter must come back unchanged. The order also
    // matters: by plain byte values "alpha" would sort last, after "O" and "Z", so its first place
    // below proves that case is ignored.
    const std::string names[] = {"O'Brien; DROP TABLE calls;--", "Zoë, \"the\" boss", "alpha"};
    EXPECT_TRUE(m_db->addAddressBookEntry(AddressBookEntry(names[0], "555")));
    EXPECT_TRUE(m_db->addAddressBookEntry(AddressBookEntry(names[1], "555")));
    EXPECT_TRUE(m_db->addAddressBookEntry(AddressBookEntry(names[2], "555")));
    EXPECT_EQ(m_phoneBookChanges, 3);
    EXPECT_EQ(m_db->getAddressBookEntriesCount(), 3);

    auto byName = m_db->getAllAddressBookEntries(true);
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName[0].getName(), "alpha") << "ordered case-insensitively by name";
    EXPECT_EQ(byName[1].getName(), names[0]);
    EXPECT_EQ(byName[2].getName(), names[1]);

    // Three rows with the same number: the second in the database's order.
    EXPECT_EQ(m_db->findAddressBookEntryByNumber("555").getName(), names[1]);
    // Row id -1 marks "not found". The text is compared as a number like any other, so it matches
    // none of the three rows.
    EXPECT_EQ(m_db->findAddressBookEntryByNumber("' OR '1'='1").getRowId(), -1);

    AddressBookEntry stored = m_db->getAddressBookEntryByID(byName[0].getRowId());
    EXPECT_EQ(stored.getName(), "alpha");
    // The row to change is chosen by the row id in the third argument; name and number are the new
    // values.
    EXPECT_TRUE(m_db->updateAddressBookEntry(AddressBookEntry("beta", "556", stored.getRowId())));
    EXPECT_EQ(m_db->getAddressBookEntryByID(stored.getRowId()).getNumber(), "556");

    // An entry that was never stored changes no row, but the update still counts as done.
    int before = m_phoneBookChanges;
    EXPECT_TRUE(m_db->updateAddressBookEntry(AddressBookEntry("x", "y")));
    EXPECT_EQ(m_phoneBookChanges, before + 1);
    EXPECT_EQ(m_db->getAddressBookEntriesCount(), 3);

    EXPECT_TRUE(m_db->deleteAddressBookEntryByID(stored.getRowId()));
    EXPECT_EQ(m_db->getAddressBookEntriesCount(), 2);
}

TEST_F(UserDatabaseTest, CallLogFiltersByTimeTypeAndStatus)
{
    // Types and statuses are single bits, so a filter mask can select several at once. The first
    // three calls lie in March, the last two one second outside it on either side.
    struct Call
    {
        int type, status;
        const char* when;
    } calls[] = {
        {1, 8, "2010-03-01 00:00:00"},  {2, 2, "2010-03-15 12:00:00"},  {4, 16, "2010-03-31 23:59:59"},
        {2, 16, "2010-04-01 00:00:00"}, {4, 64, "2010-02-28 23:59:59"},
    };
    for (const Call& c : calls)
        ASSERT_TRUE(m_db->addCallLogEntry(
            CallLogEntry(c.type, c.status, "name", "100", T(c.when), T(c.when) + seconds(30))));
    EXPECT_EQ(m_callLogChanges, 5);

    // A zero mask means no restriction, and the two masks must both match. For example {6, 18}
    // takes types 2 or 4 with statuses 2 or 16, which leaves the calls of 15 and 31 March; the one
    // of 1 April fits the masks but not the time range.
    struct Filter
    {
        int typeMask, statusMask;
        size_t expected;
    } filters[] = {
        {0, 0, 3},  {2, 0, 1},  {6, 0, 2}, {1, 0, 1},       {0, 16, 1},
        {0, 18, 2}, {6, 18, 2}, {8, 0, 0}, {0, 256 | 2, 1},
    };
    for (const Filter& f : filters)
    {
        CallLogFilter filter;
        filter.typeMask = f.typeMask;
        filter.statusMask = f.statusMask;
        filter.from = T("2010-03-01 00:00:00");
        // The upper bound is 23:59:58.999999, yet the call at 23:59:59 is among the three expected
        // for {0, 0}. A call starting within that last second must still be counted.
        filter.to = T("2010-03-31 23:59:59") - boost::posix_time::microseconds(1);
        EXPECT_EQ(m_db->getFilteredCallLogEntries(filter).size(), f.expected)
            << "types " << f.typeMask << " statuses " << f.statusMask;
    }
}

TEST_F(UserDatabaseTest, FindsTheSameCallAndEarlierSegmentsOfIt)
{
    ptime start = T("2010-03-01 10:00:00");
    ASSERT_TRUE(m_db->addCallLogEntry(CallLogEntry(2, 16, "ring", "300", start, start + seconds(10))));
    CallLogEntry found;
    // Name, status and end differ from the stored call and it is still found, with the stored
    // entry copied out through found. Another number alone is enough to miss.
    EXPECT_TRUE(m_db->doesCallLogEntryExist(CallLogEntry(2, 2, "", "300", start, start), found));
    EXPECT_EQ(found.getName(), "ring");
    EXPECT_FALSE(m_db->doesCallLogEntryExist(CallLogEntry(2, 2, "", "301", start, start), found));

    // A segment continues the stored call, which ended at 10:00:10, if it starts zero to two
    // seconds after that end and has status 4 or 64. So 10:00:12 with 64 fits, 10:00:13 is too
    // late, 10:00:09 is before the end, and status 2 does not fit even one second later.
    struct Case
    {
        int secondsAfterEnd, newStatus;
        bool fits;
    } cases[] = {
        {0, 4, true}, {2, 64, true}, {3, 4, false}, {1, 2, false}, {-1, 4, false},
    };
    for (const Case& c : cases)
    {
        ptime newStart = start + seconds(10) + seconds(c.secondsAfterEnd);
        CallLogEntry segment(2, c.newStatus, "", "300", newStart, newStart);
        EXPECT_EQ(m_db->guessIfCallLogEntryExist(segment, found), c.fits)
            << c.secondsAfterEnd << " s later, status " << c.newStatus;
    }
    // A call sent to voicemail, logged as such, that shows again while it is in the mailbox.
    ASSERT_TRUE(m_db->addCallLogEntry(CallLogEntry(2, 4, "mailbox", "302", start, start + seconds(10))));
    for (const Case& c : {Case{1, 4, true}, Case{1, 2, false}, Case{3, 4, false}})
    {
        ptime newStart = start + seconds(10) + seconds(c.secondsAfterEnd);
        CallLogEntry segment(2, c.newStatus, "", "302", newStart, newStart);
        EXPECT_EQ(m_db->guessIfCallLogEntryExist(segment, found), c.fits)
            << c.secondsAfterEnd << " s later, status " << c.newStatus;
    }
}

TEST_F(UserDatabaseTest, OlderAndDamagedRowsAreReadOrSkipped)
{
    // The duration column normally holds the end time as a text like the start. Row x has a length
    // instead, row y an unreadable start, and row z an end that is neither form.
    RawInsertCalls({{"2", "x", "1", "20100301T101500", "00:05:00", "2"},
                    {"2", "y", "1", "garbage", "20100301T101500", "2"},
                    {"2", "z", "1", "20100301T110000", "nonsense", "2"}});
    LogCapture log;
    CallLogFilter all;
    all.from = T("2010-03-01 00:00:00");
    all.to = T("2010-03-02 00:00:00");
    auto entries = m_db->getFilteredCallLogEntries(all);
    ASSERT_EQ(entries.size(), 2u) << "the row with an unreadable start is skipped";
    // getDuration gives the end as a point in time: start 10:15:00 plus the old-style length of
    // five minutes is 10:20:00.
    EXPECT_EQ(entries[0].getDuration(), T("2010-03-01 10:20:00"));
    EXPECT_EQ(entries[1].getDuration(), T("2010-03-01 11:00:00")) << "no length for an unreadable end";
    // Each end text is tried as a time first and then as a length. Row x fails the first try only;
    // row z fails both, which gives the "old style" message, and its end falls back to its start.
    EXPECT_EQ(log.Count("unexpected value for duration00:05:00"), 1);
    EXPECT_TRUE(log.Contains("unexpected value for duration old stylenonsense"));
}

TEST_F(UserDatabaseTest, SizeLimitKeepsTheNewestCallsByTime)
{
    // 10500 calls whose rows are not in time order: the newest 10000 by start time must stay.
    std::vector<std::array<std::string, 6>> rows;
    for (int i = 0; i < 10500; ++i)
    {
        // 7919 and 10500 have no common factor, so each minute occurs exactly once. Row 2 gets
        // minute 5338: it is among the first 500 inserted but must stay, so a cleanup going by row
        // order would fail the check below.
        int minute = (i * 7919) % 10500; // a permutation of 0..10499
        ptime when = T("2010-01-01 00:00:00") + boost::posix_time::minutes(minute);
        std::string text = UserDataAccessManager::getTimeString(when);
        rows.push_back({"2", "n", std::to_string(minute), text, text, "2"});
    }
    RawInsertCalls(rows);
    EXPECT_TRUE(m_db->doesDBRequireSizeCorrection());
    EXPECT_TRUE(m_db->compactDatabase());

    CallLogFilter all;
    all.from = T("2000-01-01 00:00:00");
    all.to = T("2030-01-01 00:00:00");
    auto entries = m_db->getFilteredCallLogEntries(all);
    ASSERT_EQ(entries.size(), 10000u);
    // Minutes 0 to 499 are the 500 oldest calls and must go, so the oldest one left starts at
    // minute 500, which is 08:20 on the first day.
    ptime oldestKept = T("2010-01-01 00:00:00") + boost::posix_time::minutes(500);
    for (const auto& e : entries)
        ASSERT_GE(e.getWhen(), oldestKept);
}

TEST(UserDatabase, TimeTexts)
{
    // Fractions of a second are cut off when writing, and the reader accepts only the exact form
    // without them. The bad texts cover an empty string, dashes, month 13, a fraction and a
    // missing T.
    EXPECT_EQ(UserDataAccessManager::getTimeString(T("2010-03-01 10:15:00.5")), "20100301T101500");
    EXPECT_EQ(UserDataAccessManager::getTimeFromString("20100301T101500"), T("2010-03-01 10:15:00"));
    for (const char* bad : {"", "2010-03-01", "20101301T101500", "20100301T101500.5", "20100301 101500"})
        EXPECT_ANY_THROW(UserDataAccessManager::getTimeFromString(bad)) << bad;
}

TEST(UserDatabase, WithoutADatabaseEveryOperationFails)
{
    g_store.Close();
    // The user name becomes part of the file name, and this one would lead out of the profile
    // folder. Open then leaves a manager without a database rather than a null pointer, so callers
    // have to ask HasDatabase.
    g_store.Open("../../etc/evil");
    std::shared_ptr<UserDataAccessManager> db = g_store.Get();
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->HasDatabase());
    EXPECT_FALSE(std::filesystem::exists(RuntimeRoot::AllUsersProfileDir() + "/user../../etc/evil.sqlite"));
    LogCapture log;
    EXPECT_EQ(db->getAddressBookEntriesCount(), -1);
    EXPECT_FALSE(db->addAddressBookEntry(AddressBookEntry("a", "1")));
    EXPECT_TRUE(db->getAllAddressBookEntries(true).empty());
    EXPECT_FALSE(db->compactDatabase());
    // One message for each of the four operations since the capture began. Failure shows as -1,
    // false or an empty list, depending on the return type.
    EXPECT_EQ(log.Count("empty session"), 4);
    g_store.Close();
}

// The store opens the database once; a window that still holds it when the console closes the
// store keeps using it until it lets go, and the store gives none after the close.
TEST(UserDatabase, TheStoreOpensOnceAndAHolderOutlivesTheClose)
{
    CUserDataStore store;
    EXPECT_EQ(store.Get(), nullptr);
    store.Open("780");
    std::shared_ptr<UserDataAccessManager> held = store.Get();
    ASSERT_TRUE(held && held->HasDatabase());
    // The second Open changes nothing, even for another user: the same manager stays and no file
    // for 781 appears.
    store.Open("781");
    EXPECT_EQ(store.Get(), held);
    EXPECT_FALSE(std::filesystem::exists(DbPath("781")));
    store.Close();
    EXPECT_EQ(store.Get(), nullptr);
    EXPECT_TRUE(held->addAddressBookEntry(AddressBookEntry("late", "7")));
    // The last holder lets go before the file is opened again. Finding "late" afterwards shows
    // that the write made after Close reached the file.
    held.reset();
    store.Open("780");
    EXPECT_EQ(store.Get()->findAddressBookEntryByNumber("7").getName(), "late");
    store.Close();
    std::filesystem::remove(DbPath("780"));
}

TEST(UserDatabase, OpensTheWorkingDirectoryCopyOnce)
{
    g_store.Close();
    auto cwd = std::filesystem::current_path();
    auto work = std::filesystem::temp_directory_path() / ("db-cwd-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    // The store looks for an existing user file in the working directory too, so the test moves
    // into a folder of its own, named by process id to keep parallel runs apart.
    std::filesystem::current_path(work);
    {
        // The inner scope ends this connection before the store opens the same file.
        DBSession local("user777.sqlite");
        std::string error;
        ASSERT_TRUE(
            local.evaluateStatement("CREATE TABLE [calls] (type, name, number, time, duration, status);"
                                    "CREATE TABLE [address_book] (name, number);"
                                    "INSERT INTO address_book VALUES ('local','1');",
                                    error));
    }
    g_store.Open("777");
    EXPECT_EQ(g_store.Get()->findAddressBookEntryByNumber("1").getName(), "local");
    g_store.Close();
    EXPECT_TRUE(std::filesystem::exists(DbPath("777")));
    // The entry came over into the profile folder, and the original file stays where it was.
    EXPECT_TRUE(std::filesystem::exists(work / "user777.sqlite"));
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(work);
    std::filesystem::remove(DbPath("777"));
}

// A database that cannot be used (damaged, or left empty by a crash while it was made) is kept
// aside under a name of its own, a new one is made so the address book works again, and the
// user is told once.
TEST(UserDatabase, AnUnusableDatabaseIsKeptAsideReplacedAndTold)
{
    struct Case
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"damaged", std::string("SQLite format 3\0", 16) + std::string(4000, '\x5a')},
        {"not a database", "these are not the tables you are looking for"},
    };
    const std::string folder = RuntimeRoot::AllUsersProfileDir();
    for (const Case& c : cases)
    {
        g_store.Close();
        // Problems are collected for the whole process, so they are cleared to count only those of
        // this case.
        CLocalFileProblems::ResetForTesting();
        // The previous round left its working replacement under this name.
        std::filesystem::remove(DbPath("778"));
        TestRoot::WriteFile(DbPath("778"), c.content);
        g_store.Open("778");
        std::shared_ptr<UserDataAccessManager> db = g_store.Get();
        ASSERT_TRUE(db && db->HasDatabase()) << c.name;
        EXPECT_TRUE(db->addAddressBookEntry(AddressBookEntry("again", "42"))) << c.name;
        EXPECT_EQ(db->findAddressBookEntryByNumber("42").getName(), "again") << c.name;
        g_store.Close();

        std::vector<std::string> told = CLocalFileProblems::TakeUntold();
        ASSERT_EQ(told.size(), 1u) << c.name;
        EXPECT_NE(told[0].find("could not be read"), std::string::npos) << told[0];
        // The old file is kept, byte for byte, under the name the message gives.
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind("user778.sqlite.unusable-", 0) == 0)
                aside.push_back(entry.path().string());
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_EQ(TestRoot::ReadFile(aside[0]), c.content) << c.name;
        EXPECT_NE(told[0].find(std::filesystem::path(aside[0]).filename().string()), std::string::npos) << told[0];
        EXPECT_EQ(told[0].find(folder), std::string::npos) << "no full path: " << told[0];
        // Removed so that the next case finds exactly one file kept aside.
        std::filesystem::remove(aside[0]);
    }
    // A sound database is used as it is and nobody is told anything.
    CLocalFileProblems::ResetForTesting();
    // The replacement made in the last round is still in place with its entry, which makes it the
    // sound database for this check.
    g_store.Open("778");
    EXPECT_EQ(g_store.Get()->findAddressBookEntryByNumber("42").getName(), "again");
    g_store.Close();
    EXPECT_TRUE(CLocalFileProblems::Reported().empty());
    std::filesystem::remove(DbPath("778"));
}

TEST(UserDatabase, ADatabaseThatCannotBeMadeIsTold)
{
    // Permission bits do not stop root, so the folder would stay writable and Open would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    g_store.Close();
    CLocalFileProblems::ResetForTesting();
    const std::string folder = RuntimeRoot::AllUsersProfileDir();
    // Without write permission no file can be created in the folder. The rights are given back
    // right after Open, before any check, so that later tests can write there again.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    g_store.Open("779");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_FALSE(g_store.Get()->HasDatabase());
    g_store.Close();
    std::vector<std::string> told = CLocalFileProblems::TakeUntold();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("cannot be used"), std::string::npos) << told[0];
}
