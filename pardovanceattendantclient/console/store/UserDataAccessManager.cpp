/*
 * Gives access to one user's address book and call log in a SQLite file. The constructor checks,
 * replaces or creates the file and starts the call-log writer; when that fails, m_pSession is null
 * and the methods that need it return their failure value. Address-book changes run on the session
 * at once, while call-log additions and updates go to the writer. Searches of the call log
 * therefore go through readCallsWithPending, which merges what still waits into the rows of the
 * file. Times are stored as fixed-width texts whose text order is their time order, and the range
 * queries rely on that.
 */
#include "UserDataAccessManager.h"

#include "AtomicFile.h"
#include "DBSession.h"
#include "LocalFileProblems.h"
#include "Logger.h"
#include "PVException.h"
#include "RuntimeRoot.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The table names must stay those IsUsable looks for, or a newly made file would be set aside at
// the next start. Neither table declares a key of its own: entries are addressed by SQLite's
// implicit rowid.
const char* const kSchema =
    "CREATE TABLE [calls] ([type] INTEGER NOT NULL ON CONFLICT FAIL COLLATE BINARY DEFAULT 0, [name] CHAR "
    "COLLATE BINARY, [number] CHAR COLLATE BINARY, [time] TEXT NOT NULL ON CONFLICT FAIL, [duration] TEXT NOT "
    "NULL ON CONFLICT FAIL COLLATE BINARY, [status] INTEGER NOT NULL ON CONFLICT FAIL COLLATE BINARY DEFAULT "
    "0);CREATE TABLE [address_book] ([name] CHAR NOT NULL ON CONFLICT FAIL COLLATE BINARY, [number] CHAR NOT "
    "NULL ON CONFLICT FAIL COLLATE BINARY);";

// The column order is a contract with readCallRows, which picks the values by position 0 to 6. The
// text ends in WHERE, so each user has to append a condition.
const char* const kCallColumns = "SELECT type,name,number,time,duration,status,rowid FROM calls WHERE ";

void Notify(const std::function<void()>& hook)
{
    // Calling an empty std::function throws, and both notifiers are empty by default.
    if (hook)
        hook();
}

// A rowid as the statements write it: an unsigned 32-bit number, so -1 matches no row.
int64_t RowIdParam(int rowid)
{
    // The step through uint32_t turns -1 into 4294967295; widening the int directly would keep it
    // -1.
    return static_cast<int64_t>(static_cast<uint32_t>(rowid));
}

int ToRowId(const std::string& text)
{
    // The reverse of RowIdParam: the text "4294967295" becomes -1 again. Text without a leading
    // number gives 0.
    return static_cast<int>(static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)));
}

// The user's part of the database file name is the dial number of the user's extension; anything
// else could name a file outside the profile folder.
bool IsSafeUserText(const std::string& text)
{
    // Rejecting the empty text keeps a nameless "user.sqlite" from being made; the limit of 32
    // characters bounds the file name.
    if (text.empty() || text.size() > 32)
        return false;
    // The character is unsigned because std::isalnum is undefined for negative values. Dots and
    // slashes fail the test, so "../7" is refused while "204" passes and leads to
    // "user204.sqlite".
    for (unsigned char c : text)
        if (!std::isalnum(c))
            return false;
    return true;
}
} // namespace

// Does not report failure to the caller by an exception of type PVException: it logs the reason
// and leaves the object without a session, which HasDatabase shows. The order matters: name and
// folder first, then the refusal of links, then opening or creating, the check of the content, and
// the writer last.
UserDataAccessManager::UserDataAccessManager(const std::string& text, SChangeNotifiers notifiers,
                                             SCallLogWriterTimings callLogTimings)
    : m_notifiers(std::move(notifiers))
{
    PV_TRACE("UserDataAccessManager::UserDataAccessManager");
    if (!IsSafeUserText(text))
    {
        PV_LOG_ERR << "cannot create DB for user text '" << text << "': not a plain extension number";
        return;
    }
    std::string fileName = "user" + text + ".sqlite";
    std::string folder = RuntimeRoot::AllUsersProfileDir();
    if (folder.empty())
    {
        PV_LOG_ERR << "could not get all users env !!!";
        return;
    }
    std::string fullPath = folder + "/" + fileName;
    // The folder is every operator's: a link (or anything but a plain file) in place of the
    // database or a file SQLite keeps beside it would either be followed to a file of this
    // account's or keep every statement from working. It is refused, and the operator hears why.
    std::string reason;
    // Checked before any open, since opening the path would already follow a link. The returned
    // path names the refused file, which need not be the database itself; an empty one means that
    // nothing was refused.
    const std::string refused = DBSession::RefusedFileOf(fullPath, reason);
    if (!refused.empty())
    {
        PV_LOG_ERR << "the database " << fullPath << " is not used: " << refused << " " << reason
                   << ", which the console does not follow";
        CLocalFileProblems::Report(CLocalFileProblems::CallLogUnwritable,
                                   CLocalFileProblems::RefusedFileText(
                                       refused, "Your address book and call log are not available in this "
                                                "session, and calls are not logged."));
        return;
    }
    try
    {
        // The error_code overloads are used so that file system errors do not arrive as
        // std::filesystem exceptions, which the PVException handler below would not catch.
        std::error_code ec;
        struct stat named;
        // lstat looks at the name itself and not at what a link points to, so whatever has this
        // name keeps the copy and create branches out.
        if (lstat(fullPath.c_str(), &named) == 0)
        {
            PV_LOG << "db file seems to exists opening session";
            m_pSession = DBSession::create(fullPath);
        }
        else if (std::filesystem::exists(fileName, ec))
        {
            // The local file is looked up by its bare name, so in the current working directory.
            // It is copied and stays where it is; the next start finds the copy first.
            PV_LOG << "db file exist locally but not in all users, copying";
            // Never over a name another account made meanwhile: the copy is a new file or none.
            std::string error;
            if (!CopyToNewFile(fileName, fullPath, 0660, error))
                throw PVException("failed to copy local db to all users: " + error);
            PV_LOG << "creating sesison on copied file";
            m_pSession = DBSession::create(fullPath);
        }
        else
        {
            PV_LOG << "db file nowehere to be found creating one now";
            m_pSession = DBSession::create(fullPath);
            // A failure here throws PVException and ends in the handler below, so a file without
            // tables is not used in this session.
            createDBStructure();
        }
        // A file that is no usable database of the console (a damaged file, or the empty file a
        // crash during its creation leaves) is kept aside under a name of its own, and a new one
        // is made, so the address book and the call log work again.
        std::string why;
        // On failure the next branch tests the text in why and not the result, so IsUsable has to
        // leave a reason whenever it returns false. The busy case must be sorted out first: a lock
        // also makes the check fail, and a good file would be moved aside for it.
        if (!IsUsable(why) && m_pSession->lastFailureWasBusy())
        {
            // Another program holds the file's lock (a report reading the call log, a backup): the
            // file is no worse for it, and it is used as it is.
            PV_LOG_ERR << "the database " << fullPath << " cannot be checked now (" << why
                       << "): another program holds it; it is used as it is";
        }
        else if (!why.empty())
        {
            // The session is closed before the rename; otherwise it would still hold the old file
            // under its new name.
            m_pSession.reset();
            // The seconds since 1970 tell several set-aside files apart, as in
            // "user204.sqlite.unusable-1700000000".
            const std::string aside = fullPath + ".unusable-" + std::to_string(time(nullptr));
            std::filesystem::rename(fullPath, aside, ec);
            // Without the move the new database could not be made under this name, so the session
            // is given up and the old file is left in place.
            if (ec)
                throw PVException("it cannot be read (" + why + ") nor moved aside (" + ec.message() + ")");
            m_pSession = DBSession::create(fullPath);
            createDBStructure();
            PV_LOG_ERR << "the database " << fullPath << " could not be used (" << why << "); it is kept as "
                       << aside << " and a new one is made";
            CLocalFileProblems::Report(CLocalFileProblems::DatabaseReplaced,
                                       "Your address book and call log could not be read (" + why +
                                           "). The old file was kept aside as \"" +
                                           std::filesystem::path(aside).filename().string() +
                                           "\" for your administrator, and a new, empty one was made.");
        }
        // The operators' group reads and writes it; only a file of this account's is re-moded.
        SetModeOfOwnFile(fullPath, 0660);
        // Readers of the call log in other programs then never hold back its writes; the mode
        // stays with the file. When another program holds the file now, the call log's writer
        // tries again before it writes.
        m_pSession->setBusyTimeout(0);
        // With the busy timeout at zero a held lock makes this switch fail at once instead of
        // delaying the start. A failure is only logged, because the database works in its old
        // journal mode too.
        if (!m_pSession->enableWriteAheadLog(why))
            PV_LOG << "the database " << fullPath << " stays in its journal mode for now: " << why;
        // Puts the normal wait for a held lock back for the statements that follow.
        m_pSession->setBusyTimeout(DBSession::kBusyTimeoutMs);
        // Created last, when the file at fullPath is the one that stays. Methods that passed the
        // session check use the writer without a test of their own, so the two have to exist
        // together.
        m_pCallLogWriter = std::make_unique<CCallLogWriter>(fullPath, callLogTimings);
    }
    catch (const PVException& e)
    {
        // Dropping the session is what makes the other methods return their failure value. The
        // writer is still null here, since its creation is the last step of the try block.
        m_pSession.reset();
        PV_LOG_ERR << "the database " << fullPath << " cannot be used: " << e.GetMessage();
        CLocalFileProblems::Report(CLocalFileProblems::DatabaseUnusable,
                                   "Your address book and call log cannot be used (" + e.GetMessage() +
                                       "). They are not available in this session, and calls are not logged.");
    }
}

// Runs two checks on the open session, the file's soundness and then its tables, and puts the
// reason for a failure into why. Needs m_pSession to be set.
bool UserDataAccessManager::IsUsable(std::string& why)
{
    PV_TRACE("UserDataAccessManager::IsUsable");
    DBResultSet check, tables;
    if (!m_pSession->evaluatePreparedSelect("PRAGMA quick_check", {}, check, why))
        return false;
    // A sound file answers with the single value "ok", which is in row 1 because row 0 holds the
    // column names. A damaged one lists its faults there instead.
    if (check.rows().size() < 2 || check.rows()[1].empty() || check.rows()[1][0] != "ok")
    {
        why = "damaged";
        return false;
    }
    if (!m_pSession->evaluatePreparedSelect(
            "SELECT name FROM sqlite_master WHERE type='table' AND name IN ('calls','address_book')", {}, tables,
            why))
        return false;
    // Row 0 holds the column names.
    if (tables.rows().size() != 3)
    {
        why = "its tables are missing";
        return false;
    }
    return true;
}

UserDataAccessManager::~UserDataAccessManager()
{
    // The writer writes what waits, or keeps it, before the session goes.
    m_pCallLogWriter.reset();
}

// Reports a failed statement by throwing PVException, which the constructor turns into a notice
// for the user. A missing session is only logged.
void UserDataAccessManager::createDBStructure()
{
    PV_TRACE("UserDataAccessManager::createDBStructure");
    if (!m_pSession)
    {
        PV_LOG_ERR << "empty session";
        return;
    }
    std::string error;
    if (!m_pSession->evaluateStatement(kSchema, error))
        throw PVException(error);
}

// Returns from the method that uses it, with failure as the result. It has to stand before the
// first use of m_pSession or m_pCallLogWriter.
#define PV_REQUIRE_SESSION(failure)                                                                          \
    if (!m_pSession)                                                                                         \
    {                                                                                                        \
        PV_LOG_ERR << "empty session";                                                                       \
        return failure;                                                                                      \
    }

bool UserDataAccessManager::addAddressBookEntry(const AddressBookEntry& entry)
{
    PV_TRACE("UserDataAccessManager::addAddressBookEntry");
    PV_REQUIRE_SESSION(false);
    const std::string sql = "INSERT INTO address_book (name,number) VALUES (?,?);";
    std::string error;
    if (!m_pSession->evaluatePreparedStatement(sql, {entry.getName(), entry.getNumber()}, error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return false;
    }
    // Sent only after the statement has succeeded, so a listener that reads the address book again
    // finds the new entry.
    Notify(m_notifiers.phoneBookChanged);
    return true;
}

bool UserDataAccessManager::updateAddressBookEntry(const AddressBookEntry& entry)
{
    PV_TRACE("UserDataAccessManager::updateAddressBookEntry");
    PV_REQUIRE_SESSION(false);
    const std::string sql = "UPDATE address_book SET name=?, number=? WHERE rowid=?;";
    std::string error;
    // The values are bound in the order of the question marks: name, number, then the row id.
    if (!m_pSession->evaluatePreparedStatement(sql, {entry.getName(), entry.getNumber(), RowIdParam(entry.getRowId())},
                                               error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return false;
    }
    Notify(m_notifiers.phoneBookChanged);
    return true;
}

bool UserDataAccessManager::deleteAddressBookEntryByID(int rowid)
{
    PV_TRACE("UserDataAccessManager::deleteAddressBookEntryByID");
    PV_REQUIRE_SESSION(false);
    const std::string sql = "DELETE FROM address_book WHERE rowid=?;";
    std::string error;
    if (!m_pSession->evaluatePreparedStatement(sql, {RowIdParam(rowid)}, error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return false;
    }
    Notify(m_notifiers.phoneBookChanged);
    return true;
}

// Returns a default-made entry both when no row has this id and when the query fails; only the log
// tells the two apart.
AddressBookEntry UserDataAccessManager::getAddressBookEntryByID(int rowid)
{
    PV_TRACE("UserDataAccessManager::getAddressBookEntryByID");
    PV_REQUIRE_SESSION(AddressBookEntry());
    const std::string sql = "SELECT rowid,name,number FROM address_book WHERE rowid=?;";
    DBResultSet result;
    std::string error;
    if (!m_pSession->evaluatePreparedSelect(sql, {RowIdParam(rowid)}, result, error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return AddressBookEntry();
    }
    AddressBookEntry entry;
    // getValue counts from the first data row, unlike rows(), where row 0 holds the column names.
    // Columns follow the SELECT: 0 is the row id, 1 the name, 2 the number.
    for (unsigned i = 0; i < result.getRowCount(); ++i)
        entry = AddressBookEntry(result.getValue(i, 1), result.getValue(i, 2), ToRowId(result.getValue(i, 0)));
    return entry;
}

// The number has to match as exact text. The query sets no order, so which of several entries with
// the same number is returned is left to SQLite.
AddressBookEntry UserDataAccessManager::findAddressBookEntryByNumber(const std::string& number)
{
    PV_TRACE("UserDataAccessManager::findAddressBookEntryByNumber");
    PV_REQUIRE_SESSION(AddressBookEntry());
    const std::string sql = "SELECT rowid,name,number FROM address_book WHERE number=?;";
    DBResultSet result;
    std::string error;
    if (!m_pSession->evaluatePreparedSelect(sql, {number}, result, error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return AddressBookEntry();
    }
    // At most the first two rows are read; the last one read wins.
    AddressBookEntry entry;
    for (unsigned i = 0; i < result.getRowCount() && i < 2; ++i)
        entry = AddressBookEntry(result.getValue(i, 1), result.getValue(i, 2), ToRowId(result.getValue(i, 0)));
    return entry;
}

// Sorts without regard to case by SQLite's upper(), which by default folds ASCII letters only.
// Numbers are sorted as text, so "10" comes before "9". An empty result can mean an empty address
// book or a failed query.
std::vector<AddressBookEntry> UserDataAccessManager::getAllAddressBookEntries(bool orderByName)
{
    PV_TRACE("UserDataAccessManager::getAllAddressBookEntries");
    std::vector<AddressBookEntry> entries;
    PV_REQUIRE_SESSION(entries);
    std::string sql = std::string("SELECT rowid,name,number FROM address_book ORDER BY") +
                      (orderByName ? " upper(name)" : " upper(number)") + ";";
    DBResultSet result;
    std::string error;
    if (!m_pSession->evaluateSelect(sql, result, error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return entries;
    }
    for (unsigned i = 0; i < result.getRowCount(); ++i)
        entries.emplace_back(result.getValue(i, 1), result.getValue(i, 2), ToRowId(result.getValue(i, 0)));
    return entries;
}

// Returns -1 when the count cannot be had, so 0 really means an empty address book.
int UserDataAccessManager::getAddressBookEntriesCount()
{
    PV_TRACE("UserDataAccessManager::getAddressBookEntriesCount");
    PV_REQUIRE_SESSION(-1);
    const std::string sql = "SELECT COUNT(*) FROM address_book;";
    DBResultSet result;
    std::string error;
    if (!m_pSession->evaluateSelect(sql, result, error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return -1;
    }
    if (result.getRowCount() == 0)
        return -1;
    return std::atoi(result.getValue(0, 0).c_str());
}

bool UserDataAccessManager::addCallLogEntry(const CallLogEntry& entry, int* rowId)
{
    PV_TRACE("UserDataAccessManager::addCallLogEntry");
    PV_REQUIRE_SESSION(false);
    // The writer answers with the row id the entry is to have, or -1 when it does not take the
    // entry; rowId is then left untouched and nobody is notified.
    const int handed = m_pCallLogWriter->Add(entry);
    if (handed == -1)
        return false;
    if (rowId)
        *rowId = handed;
    // The entry may not be in the file yet. A listener that reads the log now still gets it,
    // because the searches merge in what waits.
    Notify(m_notifiers.callLogsChanged);
    return true;
}

size_t UserDataAccessManager::pendingCallLogEntries() const
{
    return m_pCallLogWriter ? m_pCallLogWriter->Pending() : 0;
}

bool UserDataAccessManager::waitForCallLog(std::chrono::milliseconds limit)
{
    // Without a writer nothing can be waiting, so the answer is true at once.
    return !m_pCallLogWriter || m_pCallLogWriter->WaitUntilWritten(limit);
}

bool UserDataAccessManager::updateCallLogEntry(const CallLogEntry& entry)
{
    PV_TRACE("UserDataAccessManager::updateCallLogEntry");
    PV_REQUIRE_SESSION(false);
    // True means that the writer took the change, not that the file already holds it.
    if (!m_pCallLogWriter->Update(entry))
        return false;
    Notify(m_notifiers.callLogsChanged);
    return true;
}

// Turns raw result rows into entries. A row with an unreadable start time is left out, while an
// unreadable end time only makes getDurationTimeFromString fall back, so the call stays in the
// log.
std::vector<CallLogEntry> UserDataAccessManager::readCallRows(const std::vector<std::vector<std::string>>& rows)
{
    PV_TRACE("UserDataAccessManager::readCallRows");
    std::vector<CallLogEntry> entries;
    // Row 0 of a result holds the column names.
    for (size_t i = 1; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        // The columns up to row[6], the row id, are read below, so a shorter row would be read
        // past its end.
        if (row.size() < 7)
            continue;
        Time when;
        try
        {
            when = getTimeFromString(row[3]);
        }
        catch (const std::exception& e)
        {
            PV_LOG_ERR << "skipping call row " << row[6] << " with the unreadable time '" << row[3]
                       << "': " << e.what();
            continue;
        }
        // The constructor takes the status second, though it is column 5. The start text goes
        // along as the reference for end times stored in another form.
        CallLogEntry entry(std::atoi(row[0].c_str()), std::atoi(row[5].c_str()), row[1], row[2], when,
                           getDurationTimeFromString(row[4], row[3]));
        entry.setRowId(ToRowId(row[6]));
        entries.push_back(entry);
    }
    return entries;
}

bool UserDataAccessManager::doesCallLogEntryExist(const CallLogEntry& newEntry, CallLogEntry& found)
{
    PV_TRACE("UserDataAccessManager::doesCallLogEntryExist");
    PV_REQUIRE_SESSION(false);
    std::string sql = std::string(kCallColumns) + "time=? AND number=?;";
    const std::string when = getTimeString(newEntry.getWhen());
    std::vector<CallLogEntry> entries;
    // The lambda repeats the WHERE condition for entries that are not in the file yet; a change to
    // one needs the same change to the other.
    if (!readCallsWithPending(sql, {when, newEntry.getNumber()},
                              [&](const CallLogEntry& entry)
                              { return getTimeString(entry.getWhen()) == when && entry.getNumber() == newEntry.getNumber(); },
                              entries))
        return false;
    for (const CallLogEntry& entry : entries)
        if (entry.getWhen() == newEntry.getWhen() && entry.getNumber() == newEntry.getNumber())
        {
            found = entry;
            return true;
        }
    return false;
}

// Looks for a logged call with the same number that ended at most two seconds before the new one
// starts, and whose status can lead to the new status. It thus recognises one call that shows up
// again in another state, for example a held call that becomes connected.
bool UserDataAccessManager::guessIfCallLogEntryExist(const CallLogEntry& newEntry, CallLogEntry& found)
{
    PV_TRACE("UserDataAccessManager::guessIfCallLogEntryExist");
    PV_REQUIRE_SESSION(false);
    std::string sql = std::string(kCallColumns) + "duration <=? AND duration >=? AND number=?;";
    Time when = newEntry.getWhen();
    // The duration column holds the end of the call as a time text, so it can be compared with
    // start times. For a new call at 20240105T101502 the ends from 20240105T101500 to
    // 20240105T101502 match.
    const std::string latest = getTimeString(when), earliest = getTimeString(when - boost::posix_time::seconds(2));
    std::vector<CallLogEntry> entries;
    if (!readCallsWithPending(sql, {latest, earliest, newEntry.getNumber()},
                              [&](const CallLogEntry& entry)
                              {
                                  const std::string end = getDurationString(entry.getDuration());
                                  return end <= latest && end >= earliest && entry.getNumber() == newEntry.getNumber();
                              },
                              entries))
        return false;
    int n = newEntry.getStatus();
    for (const CallLogEntry& entry : entries)
    {
        int s = entry.getStatus();
        // s is the logged status and n the new one, and the direction counts: logged as missed and
        // now in voicemail fits, the reverse does not. Connected followed by connected does not
        // fit either and is taken as a separate call.
        bool fits = (s == CallLogStatusMissed && (n == CallLogStatusVoicemail || n == CallLogStatusHolding)) ||
                    (s == CallLogStatusHolding && (n == CallLogStatusConnected || n == CallLogStatusHolding)) ||
                    (s == CallLogStatusConnected && n == CallLogStatusHolding) ||
                    (s == CallLogStatusIntercom && n == CallLogStatusIntercom) ||
                    // A call the operator sent to voicemail is logged as such when it leaves the
                    // operator's calls, and shows again while it is in the mailbox: one call.
                    (s == CallLogStatusVoicemail && n == CallLogStatusVoicemail);
        if (fits)
        {
            found = entry;
            return true;
        }
    }
    return false;
}

// Builds the query from the filter and, in passes, the same test for entries that still wait. Both
// must accept the same entries, or a call would appear or vanish in the list at the moment it is
// written.
std::vector<CallLogEntry> UserDataAccessManager::getFilteredCallLogEntries(const CallLogFilter& filter)
{
    PV_TRACE("UserDataAccessManager::getFilteredCallLogEntries");
    std::vector<CallLogEntry> entries;
    PV_REQUIRE_SESSION(entries);
    std::string sql = std::string(kCallColumns) + "(time>=? AND time<=?)";
    // The texts hold whole seconds, so the added microsecond changes the upper bound only when the
    // time ends in .999999: 10:15:59.999999 gives T101600.
    DBParams params{getTimeString(filter.from), getTimeString(filter.to + boost::posix_time::microseconds(1))};
    // Appends one bracketed group and binds its values in the same pass, which keeps the question
    // marks and params in step. A typeMask of 3 gives " AND (type=? OR type=?)" with 2 and then 1
    // bound, following the order of the list.
    auto addBits = [&](const char* column, int mask, std::initializer_list<int> bits) {
        sql += " AND (";
        bool first = true;
        for (int bit : bits)
            if (mask & bit)
            {
                sql += std::string(first ? "" : " OR ") + column + "=?";
                params.emplace_back(int64_t(bit));
                first = false;
            }
        sql += ")";
    };
    if (filter.typeMask != 0)
        addBits("type", filter.typeMask, {2, 4, 1});
    if (filter.statusMask != 0)
        addBits("status", filter.statusMask & 0xFF, {1, 2, 4, 8, 16, 32, 64, 128});
    sql += ";";
    const std::string from = getTimeString(filter.from);
    const std::string to = getTimeString(filter.to + boost::posix_time::microseconds(1));
    auto passes = [&](const CallLogEntry& entry)
    {
        // As the query above compares: the time texts, and single bits of the masks.
        const std::string when = getTimeString(entry.getWhen());
        if (when < from || when > to)
            return false;
        auto oneOf = [](int value, int mask, std::initializer_list<int> bits)
        {
            // The value must equal one selected bit, as in the SQL; a value that combines two bits
            // passes neither test.
            for (int bit : bits)
                if ((mask & bit) && value == bit)
                    return true;
            return false;
        };
        if (filter.typeMask != 0 && !oneOf(entry.getType(), filter.typeMask, {2, 4, 1}))
            return false;
        return filter.statusMask == 0 ||
               oneOf(entry.getStatus(), filter.statusMask & 0xFF, {1, 2, 4, 8, 16, 32, 64, 128});
    };
    if (!readCallsWithPending(sql, params, passes, entries))
        entries.clear();
    return entries;
}

// Combines file and queue without a lock around both. The count of writes is taken before the read
// and compared at the merge; if the writer took entries off its queue in between, the result is
// dropped and read anew.
bool UserDataAccessManager::readCallsWithPending(const std::string& sql, const DBParams& params,
                                                 const std::function<bool(const CallLogEntry&)>& keep,
                                                 std::vector<CallLogEntry>& entries)
{
    auto read = [&]
    {
        DBResultSet result;
        std::string error;
        if (!m_pSession->evaluatePreparedSelect(sql, params, result, error))
        {
            PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
            return false;
        }
        entries = readCallRows(result.rows());
        return true;
    };
    // The writer writes a few entries at a time, seconds apart at most under a held lock: a
    // read is taken over by a write rarely, and a few times in a row next to never.
    constexpr int kReads = 8;
    for (int i = 0; i < kReads; ++i)
    {
        // Must come before the read. An entry written just after the query ran and gone from the
        // queue before the merge would otherwise be missing from both, unnoticed.
        const uint64_t taken = m_pCallLogWriter->WritesTaken();
        entries.clear();
        if (!read())
            return false;
        if (m_pCallLogWriter->MergePendingSince(taken, entries, keep))
            return true;
    }
    // After eight disturbed reads the last one is merged as it is, so the caller gets an answer
    // instead of waiting for a pause of the writer.
    PV_LOG << "the call log was read while its writer wrote, " << kReads << " times in a row";
    m_pCallLogWriter->MergePending(entries, keep);
    return true;
}

// Counts only the rows in the file; calls that still wait for the writer are not included. A
// failed query gives false, so nothing is compacted on its account.
bool UserDataAccessManager::doesDBRequireSizeCorrection()
{
    PV_TRACE("UserDataAccessManager::doesDBRequireSizeCorrection");
    PV_REQUIRE_SESSION(false);
    const std::string sql = "SELECT COUNT(*) FROM calls;";
    DBResultSet result;
    std::string error;
    if (!m_pSession->evaluateSelect(sql, result, error))
    {
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
        return false;
    }
    return result.getRowCount() > 0 && std::strtoul(result.getValue(0, 0).c_str(), nullptr, 10) >= kMaxCalls;
}

bool UserDataAccessManager::compactDatabase()
{
    PV_TRACE("UserDataAccessManager::compactDatabase");
    PV_REQUIRE_SESSION(false);
    // Keeps the newest calls by start time, whatever order their rows were written in.
    std::string sql = "delete from calls where rowid not in (select rowid from calls ORDER BY TIME DESC limit " +
                      std::to_string(kMaxCalls) + ");";
    std::string error;
    if (!m_pSession->evaluateStatement(sql, error))
        PV_LOG_ERR << "evaluation failed " << sql << " err " << error;
    // SQLite refuses VACUUM inside a transaction, hence the separate call. It gives the space of
    // the deleted rows back to the file system.
    if (!m_pSession->evaluateStatementWithoutTransaction("VACUUM", error))
    {
        PV_LOG_ERR << "evaluation failed VACUUM err " << error;
        return false;
    }
    return true;
}

// Year first and zero-padded to a fixed width, so comparing two texts compares the times:
// 20240105T095959 sorts before 20240105T100000. Fractions of a second are cut off, not rounded.
std::string UserDataAccessManager::getTimeString(const Time& time)
{
    // Special values such as not_a_date_time have no year or hour to format. Their text is one
    // that getTimeFromString rejects.
    if (time.is_special())
        return boost::posix_time::to_simple_string(time);
    auto date = time.date();
    auto day = time.time_of_day();
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d", static_cast<int>(date.year()),
             static_cast<int>(date.month()), static_cast<int>(date.day()), static_cast<int>(day.hours()),
             static_cast<int>(day.minutes()), static_cast<int>(day.seconds()));
    return buffer;
}

// The "duration" is a point in time, the end of the call, and so has the same form as the start.
std::string UserDataAccessManager::getDurationString(const Time& time)
{
    return getTimeString(time);
}

UserDataAccessManager::Time UserDataAccessManager::getTimeFromString(const std::string& text)
{
    // Exactly YYYYMMDDTHHMMSS.
    bool shape = text.size() == 15 && text[8] == 'T';
    // The loop stops at the first wrong character; position 8 is left out because it holds the T
    // checked above.
    for (size_t i = 0; shape && i < text.size(); ++i)
        if (i != 8 && !std::isdigit(static_cast<unsigned char>(text[i])))
            shape = false;
    if (!shape)
        throw std::invalid_argument("not a time text: '" + text + "'");
    return boost::posix_time::from_iso_string(text); // throws for an impossible date or time
}

// Tries the forms in turn: an end time, a length to add to the start in referenceText, and finally
// the start itself. It does not throw for unreadable text, so a bad end time costs a call only its
// length.
UserDataAccessManager::Time UserDataAccessManager::getDurationTimeFromString(const std::string& durationText,
                                                                             const std::string& referenceText)
{
    PV_TRACE("UserDataAccessManager::getDurationTimeFromString");
    try
    {
        return getTimeFromString(durationText);
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "unexpected value for duration" << durationText << " ref " << referenceText
                   << "defaulting to empty " << e.what();
    }
    // Rows written by older versions hold the call's length HH:MM:SS.
    try
    {
        Time reference = getTimeFromString(referenceText);
        int h = 0, m = 0, s = 0;
        char tail = 0;
        // The extra %c catches trailing text: "00:03:20" yields three values and is accepted,
        // "00:03:20x" yields four and is refused. Hours have no upper limit here.
        if (std::sscanf(durationText.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) != 3 || h < 0 || m < 0 || m > 59 ||
            s < 0 || s > 59)
            throw std::invalid_argument("not a length HH:MM:SS: '" + durationText + "'");
        // A start of 20240105T101500 with the length "00:03:20" gives the end 20240105T101820.
        return reference + boost::posix_time::hours(h) + boost::posix_time::minutes(m) +
               boost::posix_time::seconds(s);
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "unexpected value for duration old style" << durationText << " ref " << referenceText
                   << "defaulting to empty " << e.what();
    }
    // Neither form: the call is given no length (it ends when it started), or no time at all.
    try
    {
        return getTimeFromString(referenceText);
    }
    catch (const std::exception&)
    {
        // Reached only when the start is unreadable too. Rows from readCallRows do not get here,
        // since their start time has been parsed before.
        return Time(boost::date_time::not_a_date_time);
    }
}
