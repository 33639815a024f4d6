/*
 * Keeps one SQLite connection and runs SQL on it in two ways: as text executed in one call, or as
 * a single prepared statement that is compiled, bound, stepped to its end and finalized. When
 * execution fails, the result code and error text are taken first and the rollback comes last,
 * because the rollback is itself a call on the connection and would replace SQLite's error text.
 * DBTransaction keeps one BEGIN open across several prepared calls. The text forms that add their
 * own BEGIN fail inside it, since SQLite does not nest transactions, and that failure rolls back
 * the outer one.
 */
#include "DBSession.h"

#include "Logger.h"
#include "PVException.h"

#include <new>
#include <sqlite3.h>
#include <sys/stat.h>

namespace
{
// Copies SQLite's error text into error and frees it.
void TakeError(char* message, std::string& error, sqlite3* database)
{
    if (message)
    {
        error = message;
        sqlite3_free(message);
    }
    else
    {
        error = database ? sqlite3_errmsg(database) : "out of memory";
    }
}

// Decides whether the tail left after compiling holds a further statement. An SQL comment there
// counts as one, so "SELECT 1; -- x" is refused while "SELECT 1; ;" passes.
bool OnlyBlanksAndSemicolons(const char* text)
{
    for (; text && *text; ++text)
    {
        if (*text != ';' && *text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    }
    return true;
}
} // namespace

std::unique_ptr<DBSession> DBSession::create(const std::string& path)
{
    PV_TRACE("DBSession::create");
    return std::unique_ptr<DBSession>(new (std::nothrow) DBSession(path));
}

DBSession::DBSession(const std::string& path)
{
    PV_TRACE("DBSession::DBSession");
    int result =
        sqlite3_open_v2(path.c_str(), &m_pDatabase,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result != SQLITE_OK)
    {
        // SQLite usually hands out a handle even when opening fails, and the message belongs to
        // it, so the text is copied before the close. The destructor does not run for a
        // constructor that throws, so the handle must be closed here.
        std::string message = m_pDatabase ? sqlite3_errmsg(m_pDatabase) : sqlite3_errstr(result);
        sqlite3_close(m_pDatabase);
        m_pDatabase = nullptr;
        throw PVException(message, 0, 0);
    }
    // Another connection to the file (a second program reading the call log, a backup) holds its
    // lock for moments: a write waits for it rather than failing and losing what it writes.
    sqlite3_busy_timeout(m_pDatabase, kBusyTimeoutMs);
}

std::string DBSession::RefusedFileOf(const std::string& path, std::string& reason)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    {
        const std::string file = path + suffix;
        struct stat st;
        // lstat looks at the link itself, where stat would report its target. A name that cannot
        // be examined counts as absent, and reason is written only when a file is returned.
        if (lstat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode))
            continue;
        reason = S_ISLNK(st.st_mode) ? "is a link" : S_ISDIR(st.st_mode) ? "is a folder" : "is no plain file";
        return file;
    }
    return {};
}

DBSession::~DBSession()
{
    // SQLite refuses to close a connection with unfinalized statements, so the prepared methods
    // finalize theirs before returning. A transaction still open is rolled back by the close.
    if (m_pDatabase)
        sqlite3_close(m_pDatabase);
}

// The text must end with its own semicolon: "DELETE FROM t" would otherwise run into the next word
// as "DELETE FROM tCOMMIT;".
std::string DBSession::wrapInTransaction(const std::string& sql)
{
    return "BEGIN TRANSACTION;" + sql + "COMMIT;";
}

void DBSession::setBusyTimeout(int milliseconds)
{
    if (m_pDatabase)
        sqlite3_busy_timeout(m_pDatabase, milliseconds);
}

bool DBSession::enableWriteAheadLog(std::string& error)
{
    PV_TRACE("DBSession::enableWriteAheadLog");
    DBResultSet mode;
    // The prepared form adds no BEGIN, which matters because SQLite cannot switch to write-ahead
    // logging inside a transaction.
    if (!evaluatePreparedSelect("PRAGMA journal_mode=WAL", {}, mode, error))
        return false;
    if (mode.getValue(0, 0) != "wal")
    {
        // SQLite answers with the mode it stays in when another connection keeps it from changing.
        m_bLastFailureBusy = true;
        m_nLastFailureCode = SQLITE_BUSY;
        error = "the journal mode stays " + mode.getValue(0, 0);
        return false;
    }
    return true;
}

void DBSession::noteFailure(int code)
{
    // Extended result codes carry the primary code in their low byte: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xFF gives 5, SQLITE_BUSY. A later success does not reset these fields.
    m_nLastFailureCode = code & 0xFF;
    m_bLastFailureBusy = m_nLastFailureCode == SQLITE_BUSY || m_nLastFailureCode == SQLITE_LOCKED;
}

// Asks SQLite first, since some errors make it end the transaction by itself and a ROLLBACK would
// then fail. The result is ignored, so the caller's error text and noted code stay those of the
// first failure.
void DBSession::rollbackAfterFailure()
{
    if (inTransaction())
        sqlite3_exec(m_pDatabase, "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool DBSession::runText(const std::string& sql, std::string& error)
{
    char* message = nullptr;
    // sqlite3_exec stops at the first failing statement, so a wrapped text never reaches its
    // COMMIT and leaves the transaction open for the rollback below.
    int status = sqlite3_exec(m_pDatabase, sql.c_str(), nullptr, nullptr, &message);
    if (status == SQLITE_OK)
        return true;
    noteFailure(status);
    TakeError(message, error, m_pDatabase);
    rollbackAfterFailure();
    return false;
}

bool DBSession::evaluateSelect(const std::string& query, DBResultSet& result, std::string& error)
{
    PV_TRACE("DBSession::evaluateSelect");
    PV_LOG << query;
    char** table = nullptr;
    int rows = 0, columns = 0;
    char* message = nullptr;
    int status =
        sqlite3_get_table(m_pDatabase, wrapInTransaction(query).c_str(), &table, &rows, &columns, &message);
    if (status != SQLITE_OK)
    {
        noteFailure(status);
        TakeError(message, error, m_pDatabase);
        sqlite3_free_table(table);
        rollbackAfterFailure();
        return false;
    }
    // The table holds one row of column names followed by the data rows, hence rows + 1. With 2
    // rows of 3 columns there are 9 cells, and row 1, column 2 is table[5]. A query without
    // results reports 0 columns, which leaves a single empty row.
    std::vector<DBResultSet::Row> cells(static_cast<size_t>(rows) + 1);
    for (int r = 0; r <= rows; ++r)
    {
        cells[r].reserve(columns);
        for (int c = 0; c < columns; ++c)
        {
            const char* cell = table[r * columns + c];
            cells[r].emplace_back(cell ? cell : "");
        }
    }
    sqlite3_free_table(table);
    result.setRows(std::move(cells));
    return true;
}

bool DBSession::evaluateStatement(const std::string& statement, std::string& error)
{
    PV_TRACE("DBSession::evaluateStatement");
    PV_LOG << statement;
    return runText(wrapInTransaction(statement), error);
}

bool DBSession::evaluateStatementWithoutTransaction(const std::string& statement, std::string& error)
{
    PV_TRACE("DBSession::evaluateStatementWithoutTransaction");
    PV_LOG << statement;
    return runText(statement, error);
}

// On success the caller owns the statement and must finalize it; on failure it is already
// finalized and set to null. Neither outcome rolls anything back, which is left to the caller.
bool DBSession::prepare(const std::string& sql, const DBParams& params, sqlite3_stmt*& statement,
                        std::string& error)
{
    statement = nullptr;
    const char* tail = nullptr;
    if (int status = sqlite3_prepare_v2(m_pDatabase, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement,
                                        &tail);
        status != SQLITE_OK)
    {
        noteFailure(status);
        error = sqlite3_errmsg(m_pDatabase);
        return false;
    }
    // Text holding only blanks or comments compiles without error to a null statement.
    if (!statement || !OnlyBlanksAndSemicolons(tail))
    {
        error = statement ? "only one statement can be prepared at a time" : "empty statement";
        sqlite3_finalize(statement);
        statement = nullptr;
        return false;
    }
    // SQLite would run unbound parameters as NULL, so a wrong count is refused. The count is the
    // highest parameter index: a lone "?3" needs three values.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(statement))
    {
        error = "the statement takes " + std::to_string(sqlite3_bind_parameter_count(statement)) +
                " parameters, " + std::to_string(params.size()) + " given";
        sqlite3_finalize(statement);
        statement = nullptr;
        return false;
    }
    for (size_t k = 0; k < params.size(); ++k)
    {
        int index = static_cast<int>(k) + 1;
        const DBValue& value = params[k];
        int status = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(value))
            status = sqlite3_bind_null(statement, index);
        else if (const int64_t* number = std::get_if<int64_t>(&value))
            status = sqlite3_bind_int64(statement, index, *number);
        else if (const double* real = std::get_if<double>(&value))
            status = sqlite3_bind_double(statement, index, *real);
        else
        {
            // The last branch takes whatever is left to be text, so a new alternative in DBValue
            // needs its own branch or std::get throws. Passing the length keeps embedded NULs, and
            // SQLITE_TRANSIENT makes SQLite take its own copy.
            const std::string& text = std::get<std::string>(value);
            status = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
        }
        if (status != SQLITE_OK)
        {
            error = sqlite3_errmsg(m_pDatabase);
            sqlite3_finalize(statement);
            statement = nullptr;
            return false;
        }
    }
    return true;
}

bool DBSession::evaluatePreparedStatement(const std::string& statement, const DBParams& params,
                                          std::string& error)
{
    PV_TRACE("DBSession::evaluatePreparedStatement");
    PV_LOG << statement;
    sqlite3_stmt* compiled = nullptr;
    if (!prepare(statement, params, compiled, error))
    {
        rollbackAfterFailure();
        return false;
    }
    int status;
    // Rows, such as those from a RETURNING clause, are discarded, but stepping must go on until
    // SQLITE_DONE for the statement to complete.
    while ((status = sqlite3_step(compiled)) == SQLITE_ROW)
    {
    }
    bool ok = status == SQLITE_DONE;
    if (!ok)
    {
        noteFailure(status);
        error = sqlite3_errmsg(m_pDatabase);
    }
    sqlite3_finalize(compiled);
    if (!ok)
        rollbackAfterFailure();
    return ok;
}

bool DBSession::evaluatePreparedSelect(const std::string& query, const DBParams& params, DBResultSet& result,
                                       std::string& error)
{
    PV_TRACE("DBSession::evaluatePreparedSelect");
    PV_LOG << query;
    sqlite3_stmt* compiled = nullptr;
    if (!prepare(query, params, compiled, error))
    {
        rollbackAfterFailure();
        return false;
    }
    int columns = sqlite3_column_count(compiled);
    // Row 0 holds the column names, the same layout evaluateSelect produces. Here they are present
    // even when no data row follows.
    std::vector<DBResultSet::Row> rows(1);
    for (int c = 0; c < columns; ++c)
    {
        const char* name = sqlite3_column_name(compiled, c);
        rows[0].emplace_back(name ? name : "");
    }
    int status;
    while ((status = sqlite3_step(compiled)) == SQLITE_ROW)
    {
        DBResultSet::Row row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
        {
            // The text is fetched before its length, because fetching may convert the value and
            // the length must be that of the converted text. NULL becomes an empty string, so
            // callers cannot tell the two apart.
            const unsigned char* text = sqlite3_column_text(compiled, c);
            int bytes = sqlite3_column_bytes(compiled, c);
            row.emplace_back(text ? std::string(reinterpret_cast<const char*>(text), bytes) : std::string());
        }
        rows.push_back(std::move(row));
    }
    bool ok = status == SQLITE_DONE;
    if (!ok)
    {
        noteFailure(status);
        error = sqlite3_errmsg(m_pDatabase);
    }
    sqlite3_finalize(compiled);
    if (!ok)
    {
        rollbackAfterFailure();
        return false;
    }
    // Reached only after SQLITE_DONE, so rows read before a failure never get to the caller.
    result.setRows(std::move(rows));
    return true;
}

int64_t DBSession::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_pDatabase);
}

bool DBSession::beginTransaction(std::string& error)
{
    PV_TRACE("DBSession::beginTransaction");
    return runText("BEGIN TRANSACTION;", error);
}

// A COMMIT that fails, for instance on a lock, is rolled back by runText, so it cannot simply be
// retried: the work has to be done again from BEGIN.
bool DBSession::commitTransaction(std::string& error)
{
    PV_TRACE("DBSession::commitTransaction");
    return runText("COMMIT;", error);
}

void DBSession::rollbackTransaction()
{
    PV_TRACE("DBSession::rollbackTransaction");
    rollbackAfterFailure();
}

bool DBSession::inTransaction() const
{
    // SQLite turns autocommit off at BEGIN and on again when the transaction ends, however it
    // ends, so no flag of our own can go stale.
    return m_pDatabase && sqlite3_get_autocommit(m_pDatabase) == 0;
}

// Keeps a reference, so the session must outlive this object.
DBTransaction::DBTransaction(DBSession& session) : m_session(session)
{
    m_bActive = m_session.beginTransaction(m_szError);
}

DBTransaction::~DBTransaction()
{
    // The flag may still be set after a failed statement has already ended the transaction;
    // rollbackTransaction then finds none open and does nothing.
    if (m_bActive)
        m_session.rollbackTransaction();
}

bool DBTransaction::commit()
{
    if (!m_bActive)
        return false;
    // If a failed statement inside the scope already rolled back, COMMIT fails too, as no
    // transaction is active.
    if (!m_session.commitTransaction(m_szError))
        return false;
    m_bActive = false;
    return true;
}
