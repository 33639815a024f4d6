/*
 * Exercises a SQLite session on a real database file: plain SQL text, bound parameters, explicit
 * transactions and the state a failure leaves behind. The fixture opens a session for each test
 * and creates one small table through it, so a test starts with zero rows and can judge a result
 * by counting them. A statement that fails returns false and fills an error text, while a failure
 * to open throws. After failures the tests also check that no transaction is left open, since
 * later writes would then land in it.
 */
#include "DBSession.h"
#include "PVException.h"
#include "TestRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace
{
class DBSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to exist under the test root by now: create does not make missing
        // folders, as OpeningInAMissingFolderThrows shows.
        m_path = m_root / "var/lib/halvendrix/user.db";
        m_session = DBSession::create(m_path);
        ASSERT_TRUE(m_session);
        Run("CREATE TABLE calls (id INTEGER PRIMARY KEY, name TEXT, number TEXT);");
    }

    // A failed ASSERT returns from Run only; the calling test is marked as failed but goes on with
    // its next line.
    void Run(const std::string& sql)
    {
        std::string error;
        ASSERT_TRUE(m_session->evaluateStatement(sql, error)) << sql << ": " << error;
    }

    int Count()
    {
        DBResultSet rows;
        std::string error;
        EXPECT_TRUE(m_session->evaluateSelect("SELECT COUNT(*) FROM calls;", rows, error)) << error;
        // A count query gives one row with one column. If the select failed, the cell would read
        // as "" and std::stoi would throw, which also ends the test.
        return std::stoi(rows.getValue(0, 0));
    }

    // Members are destroyed in reverse order, so the session goes before the root that holds its
    // file. Keep m_root declared first.
    TestRoot m_root;
    std::string m_path;
    std::unique_ptr<DBSession> m_session;
};
} // namespace

TEST(DBSessionText, WrapInTransactionPutsNothingBetweenThePieces)
{
    // The text must bring its own final semicolon: "DELETE FROM calls" without one would run into
    // the next word as "callsCOMMIT;".
    EXPECT_EQ(DBSession::wrapInTransaction("DELETE FROM calls;"),
              "BEGIN TRANSACTION;DELETE FROM calls;COMMIT;");
    EXPECT_EQ(DBSession::wrapInTransaction(""), "BEGIN TRANSACTION;COMMIT;");
}

TEST(DBSessionText, OpeningInAMissingFolderThrows)
{
    TestRoot root;
    try
    {
        DBSession::create(root / "no/such/folder/user.db");
        // Reached only when create returns. An exception of another type is not caught below and
        // fails the test as well.
        FAIL() << "no exception";
    }
    catch (const PVException& e)
    {
        EXPECT_FALSE(e.GetMessage().empty());
        EXPECT_EQ(e.GetCode1(), 0);
    }
}

TEST_F(DBSessionTest, SelectResultsAsText)
{
    DBResultSet rows;
    std::string error;
    ASSERT_TRUE(m_session->evaluateSelect("SELECT * FROM calls;", rows, error));
    EXPECT_EQ(rows.getRowCount(), 0u);
    // A cell outside the result reads as "" instead of failing, so callers that need the
    // difference must ask getRowCount first.
    EXPECT_EQ(rows.getValue(0, 0), "");

    Run("INSERT INTO calls (name, number) VALUES ('Ann', '11001');"
        "INSERT INTO calls (name, number) VALUES (NULL, '11002');");
    ASSERT_TRUE(m_session->evaluateSelect("SELECT name, number FROM calls ORDER BY id;", rows, error));
    ASSERT_EQ(rows.getRowCount(), 2u);
    // Row 0 of rows() holds the column names. getRowCount and getValue leave it out, so two data
    // rows give a count of 2 and getValue(0, 0) is the first data cell.
    EXPECT_EQ(rows.rows()[0], (DBResultSet::Row{"name", "number"}));
    EXPECT_EQ(rows.getValue(0, 0), "Ann");
    EXPECT_EQ(rows.getValue(0, 1), "11001");
    EXPECT_EQ(rows.getValue(1, 0), ""); // NULL
    EXPECT_EQ(rows.getValue(1, 1), "11002");
    // Row 2 and column 2 lie one past the end of this two by two result. They read the same as the
    // NULL above.
    EXPECT_EQ(rows.getValue(2, 0), "");
    EXPECT_EQ(rows.getValue(0, 2), "");

    // A failed query leaves the result set as it was.
    EXPECT_FALSE(m_session->evaluateSelect("SELECT nope FROM calls;", rows, error));
    EXPECT_NE(error.find("nope"), std::string::npos) << error;
    EXPECT_EQ(rows.getRowCount(), 2u);
    EXPECT_FALSE(m_session->inTransaction());
}

TEST_F(DBSessionTest, FailedStatementRollsBackAndSessionStaysUsable)
{
    std::string error;
    // The first insert runs, the second fails: the whole wrapped text is undone.
    EXPECT_FALSE(m_session->evaluateStatement(
        "INSERT INTO calls (name) VALUES ('one');INSERT INTO nowhere VALUES (1);", error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
    EXPECT_FALSE(m_session->inTransaction());
    EXPECT_EQ(Count(), 0);

    EXPECT_FALSE(m_session->evaluateStatement("INSERT INTO calls VALUES (", error));
    EXPECT_FALSE(error.empty());
    // SQLite refuses a BEGIN inside an open transaction, so this wrapped insert would fail if the
    // broken text before it had left one open.
    Run("INSERT INTO calls (name) VALUES ('two');");
    EXPECT_EQ(Count(), 1);

    // Without the wrapping, a transaction the text opened itself is rolled back too.
    EXPECT_FALSE(m_session->evaluateStatementWithoutTransaction(
        "BEGIN;INSERT INTO calls (name) VALUES ('three');SELECT * FROM nowhere;", error));
    EXPECT_FALSE(m_session->inTransaction());
    EXPECT_EQ(Count(), 1);
    // Outside a transaction SQLite commits a single statement by itself, so this row stays.
    EXPECT_TRUE(
        m_session->evaluateStatementWithoutTransaction("INSERT INTO calls (name) VALUES ('four');", error));
    EXPECT_EQ(Count(), 2);
}

TEST_F(DBSessionTest, BoundParametersAreStoredLiterally)
{
    const std::string hostile = "O'Brien'); DROP TABLE calls;--";
    // The length is given because a string built from the literal alone would end at the NUL. The
    // five bytes are a, NUL, b, a double quote and c.
    const std::string withNul("a\0b\"c", 5);
    std::string error;
    ASSERT_TRUE(m_session->evaluatePreparedStatement("INSERT INTO calls (name, number) VALUES (?, ?);",
                                                     {hostile, withNul}, error))
        << error;
    // Taken before the next insert, which would make its own row the last one.
    int64_t id = m_session->lastInsertRowId();
    ASSERT_TRUE(m_session->evaluatePreparedStatement("INSERT INTO calls (name, number) VALUES (?, ?);",
                                                     {nullptr, int64_t(42)}, error));

    DBResultSet rows;
    ASSERT_TRUE(
        m_session->evaluatePreparedSelect("SELECT name, number FROM calls WHERE id = ?;", {id}, rows, error));
    ASSERT_EQ(rows.getRowCount(), 1u);
    EXPECT_EQ(rows.getValue(0, 0), hostile);
    EXPECT_EQ(rows.getValue(0, 1), withNul);

    // The column has TEXT affinity, so SQLite stored the integer 42 as "42" and converts the
    // parameter here the same way before comparing. The result set is replaced, not added to: it
    // again holds one row.
    ASSERT_TRUE(m_session->evaluatePreparedSelect("SELECT name, number FROM calls WHERE number = ?;",
                                                  {int64_t(42)}, rows, error));
    ASSERT_EQ(rows.getRowCount(), 1u);
    EXPECT_EQ(rows.getValue(0, 0), "");
    EXPECT_EQ(rows.getValue(0, 1), "42");

    // A parameter is never SQL: the hostile text matches only itself.
    ASSERT_TRUE(m_session->evaluatePreparedSelect("SELECT id FROM calls WHERE name = ?;",
                                                  {std::string("x' OR '1'='1")}, rows, error));
    EXPECT_EQ(rows.getRowCount(), 0u);
    // Both rows are still there, so the DROP TABLE inside the stored name never ran.
    EXPECT_EQ(Count(), 2);
}

// The number of values must equal the number of placeholders, and the text must hold exactly one
// statement. None, two, a second statement and a blank text are each refused before a row is
// written.
TEST_F(DBSessionTest, PreparedMisuseIsRefused)
{
    std::string error;
    EXPECT_FALSE(m_session->evaluatePreparedStatement("INSERT INTO calls (name) VALUES (?);", {}, error));
    EXPECT_FALSE(m_session->evaluatePreparedStatement("INSERT INTO calls (name) VALUES (?);",
                                                      {std::string("a"), std::string("b")}, error));
    EXPECT_FALSE(m_session->evaluatePreparedStatement(
        "INSERT INTO calls (name) VALUES (?); DROP TABLE calls;", {std::string("a")}, error));
    EXPECT_FALSE(m_session->evaluatePreparedStatement("   ", {}, error));
    EXPECT_EQ(Count(), 0);
}

TEST_F(DBSessionTest, ExplicitTransactionCommitsOrRollsBack)
{
    std::string error;
    {
        DBTransaction transaction(*m_session);
        ASSERT_TRUE(transaction.isActive()) << transaction.error();
        ASSERT_TRUE(m_session->evaluatePreparedStatement("INSERT INTO calls (name) VALUES (?);",
                                                         {std::string("kept")}, error));
        EXPECT_TRUE(transaction.commit()) << transaction.error();
    }
    {
        // Without a commit, the destructor rolls the insert back when the scope ends; the count of
        // 1 below is the row named "kept".
        DBTransaction transaction(*m_session);
        ASSERT_TRUE(m_session->evaluatePreparedStatement("INSERT INTO calls (name) VALUES (?);",
                                                         {std::string("dropped at scope exit")}, error));
    }
    EXPECT_FALSE(m_session->inTransaction());
    EXPECT_EQ(Count(), 1);
    {
        DBTransaction transaction(*m_session);
        ASSERT_TRUE(m_session->evaluatePreparedStatement("INSERT INTO calls (name) VALUES (?);",
                                                         {std::string("undone")}, error));
        // A failing statement inside the transaction rolls the whole of it back.
        EXPECT_FALSE(m_session->evaluatePreparedStatement("INSERT INTO calls (nope) VALUES (?);",
                                                          {std::string("x")}, error));
        EXPECT_FALSE(m_session->inTransaction());
        // The failed statement has already ended the transaction, so there is nothing left to
        // commit. A caller learns of the loss from this result and must check it.
        EXPECT_FALSE(transaction.commit());
    }
    EXPECT_EQ(Count(), 1);
}

TEST_F(DBSessionTest, DataPersistsInTheFile)
{
    std::string error;
    ASSERT_TRUE(m_session->evaluatePreparedStatement("INSERT INTO calls (name) VALUES (?);",
                                                     {std::string("Zoë")}, error));
    // Destroying the session closes its connection, so the row read below comes from the file and
    // not from the state of the first session.
    m_session.reset();
    auto reopened = DBSession::create(m_path);
    DBResultSet rows;
    ASSERT_TRUE(reopened->evaluateSelect("SELECT name FROM calls;", rows, error));
    ASSERT_EQ(rows.getRowCount(), 1u);
    EXPECT_EQ(rows.getValue(0, 0), "Zoë");
}

// A reader in another connection holds the file's lock for a moment (another program reading the
// call log): a write waits for it instead of failing, and nothing it writes is lost.
TEST_F(DBSessionTest, AWriteWaitsForAnotherConnectionsLock)
{
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // A plain BEGIN takes no lock yet. The SELECT takes the shared lock, and the open transaction
    // keeps it until the COMMIT on the other thread.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM calls;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release(
        [reader]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        });
    std::string error;
    const bool written =
        m_session->evaluatePreparedStatement("INSERT INTO calls (name, number) VALUES (?, ?);", {std::string("Ann"), std::string("1")}, error);
    // Joined before the reader is closed, because the thread still uses that connection, and
    // before the thread object is destroyed, since destroying a joinable std::thread ends the
    // program.
    release.join();
    sqlite3_close(reader);
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(Count(), 1);
}
