// A session on one SQLite database file. Statements and queries given as text are wrapped in an
// explicit transaction (except through evaluateStatementWithoutTransaction). Values that come from
// outside (names, numbers, caller-id texts, imported lists) go through the prepared forms, which
// bind them as parameters and never splice them into the SQL text.
//
// After any failed statement or query the session is never left inside a transaction: an open
// transaction is rolled back, so the session stays usable and nothing half-done is committed later.
//
// A session has no lock of its own; its user calls it from one thread at a time.
#pragma once

#include "DBResultSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One bound parameter: NULL, an integer, a real number or a text (which may hold any bytes,
// quotes and NULs included).
using DBValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
using DBParams = std::vector<DBValue>;

class DBSession
{
public:
    // Opens (creating when missing) the database file. Throws PVException with SQLite's message
    // when it cannot be opened; returns null only when no memory could be had. A link in place of
    // the file is not followed (the file cannot be opened); SQLite follows none for its -wal,
    // -shm and -journal files either, and fails to use the database while one is there.
    static std::unique_ptr<DBSession> create(const std::string& path);
    // The file among the database and the files SQLite keeps beside it (-wal, -shm, -journal)
    // that is there but is no plain file (a link, a folder, a pipe), with what it is in reason;
    // "" when there is none. Such a file keeps the database from being opened or written.
    static std::string RefusedFileOf(const std::string& path, std::string& reason);

    // How long a statement waits for another connection's lock on the file before it fails.
    static constexpr int kBusyTimeoutMs = 3000;

    // Another wait for other connections' locks than kBusyTimeoutMs (0: none, a locked file fails
    // at once).
    void setBusyTimeout(int milliseconds);
    // Puts the file in write-ahead-log journal mode, where readers in other connections and one
    // writer go on together; the mode stays with the file. False (with the reason) when another
    // connection's lock kept it from changing.
    bool enableWriteAheadLog(std::string& error);
    // True when the last failed statement or query failed for another connection's lock (busy or
    // locked) rather than for the statement or the file.
    bool lastFailureWasBusy() const { return m_bLastFailureBusy; }
    // The SQLite result code of the last failed statement or query (0 when none failed yet).
    int lastFailureCode() const { return m_nLastFailureCode; }

    explicit DBSession(const std::string& path);
    ~DBSession();
    DBSession(const DBSession&) = delete;
    DBSession& operator=(const DBSession&) = delete;

    // Runs the query in a transaction and puts its rows into result (left as it was on failure).
    bool evaluateSelect(const std::string& query, DBResultSet& result, std::string& error);
    // Runs the statement text (one or more statements) in a transaction.
    bool evaluateStatement(const std::string& statement, std::string& error);
    // Runs the statement text as it is.
    bool evaluateStatementWithoutTransaction(const std::string& statement, std::string& error);

    // "BEGIN TRANSACTION;" + sql + "COMMIT;", nothing in between.
    static std::string wrapInTransaction(const std::string& sql);

    // One statement with "?" (or "?N", ":name") placeholders; params are bound in order from 1.
    bool evaluatePreparedStatement(const std::string& statement, const DBParams& params, std::string& error);
    bool evaluatePreparedSelect(const std::string& query, const DBParams& params, DBResultSet& result,
                                std::string& error);
    // The rowid of the last row inserted on this session.
    int64_t lastInsertRowId() const;

    // An explicit transaction around several prepared statements. A failure of any statement
    // inside it rolls it back (and ends it); see DBTransaction for the scoped form.
    bool beginTransaction(std::string& error);
    bool commitTransaction(std::string& error);
    void rollbackTransaction();
    bool inTransaction() const;

private:
    bool runText(const std::string& sql, std::string& error);
    bool prepare(const std::string& sql, const DBParams& params, sqlite3_stmt*& statement,
                 std::string& error);
    void rollbackAfterFailure();
    // Notes the code of the failure just seen, before a rollback replaces it.
    void noteFailure(int code);

    sqlite3* m_pDatabase = nullptr;
    bool m_bLastFailureBusy = false;
    int m_nLastFailureCode = 0;
};

// Begins a transaction on construction; rolls it back at scope exit unless commit() succeeded.
class DBTransaction
{
public:
    explicit DBTransaction(DBSession& session);
    ~DBTransaction();
    DBTransaction(const DBTransaction&) = delete;
    DBTransaction& operator=(const DBTransaction&) = delete;

    // False when the transaction could not be begun.
    bool isActive() const { return m_bActive; }
    const std::string& error() const { return m_szError; }
    bool commit();

private:
    DBSession& m_session;
    bool m_bActive = false;
    std::string m_szError;
};
