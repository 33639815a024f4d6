/*
 * Writes call-log entries to the database on a thread of its own, so that whoever logs a call does
 * not wait for the file. Add and Update put entries into a queue under m_lock; Run notes them in
 * the journal first, then writes them in batches and takes them from the queue only after the
 * commit. Readers merge the queue into what they read from the database. The constructor loads
 * what an earlier run left before the thread starts, and the destructor joins the thread before it
 * decides what becomes of the rest.
 */
#include "CallLogWriter.h"

#include "DBSession.h"
#include "LocalFileProblems.h"
#include "Logger.h"
#include "PVException.h"
#include "UserDataAccessManager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace
{
// The first line of the journal and of the old side file; LoadLines refuses a file that starts
// otherwise, so a changed text makes entries that already wait on disk unreadable.
constexpr const char* kSideFileHeader = "halvendrix call log pending 1";
// Entries written in one transaction.
constexpr size_t kBatch = 64;
// Row ids that were taken in the file, remembered for later changes of their entries.
constexpr size_t kMaxMoved = 4096;
// A side-file line longer than this is no line of ours.
constexpr size_t kMaxSideLine = 4096;

// Keeps a text inside one field of one line, since tabs part the fields and line ends part the
// entries. The percent sign is escaped too, or a typed "%09" would come back as a tab; "5%"
// followed by a tab becomes "5%25%09".
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\n': out += "%0A"; break;
        case '\r': out += "%0D"; break;
        default: out += c;
        }
    }
    return out;
}

// Takes back exactly the four codes Escape writes and refuses any other, so a damaged line is
// skipped rather than read as a wrong name. On false, out holds only the part before the bad code.
bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        // Two characters must follow the sign: in "a%2" it stands at 1, and 1 + 2 reaches the size
        // 3, so the text is refused.
        if (i + 2 >= text.size())
            return false;
        const std::string hex = text.substr(i + 1, 2);
        if (hex == "25")
            out += '%';
        else if (hex == "09")
            out += '\t';
        else if (hex == "0A")
            out += '\n';
        else if (hex == "0D")
            out += '\r';
        else
            return false;
        i += 2;
    }
    return true;
}

// Empty fields are kept, so n tabs give n + 1 fields. An entry without a name therefore still has
// the eight fields that LoadLines counts.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;)
    {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// At most ten digits reach the conversion, so it cannot overflow; the range check then refuses
// what an int cannot hold, such as 9999999999. Zero and signs are refused as well.
bool ParseRowId(const std::string& text, int& rowId)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long value = std::atoll(text.c_str());
    if (value <= 0 || value > 0x7FFFFFFF)
        return false;
    rowId = static_cast<int>(value);
    return true;
}

// The order is that of the column lists in WriteOne's statements. The row id is not among the
// values: WriteOne puts it in front for an insert and at the end for an update.
DBParams Columns(const CallLogEntry& entry)
{
    return {int64_t(entry.getType()),
            entry.getName(),
            entry.getNumber(),
            UserDataAccessManager::getTimeString(entry.getWhen()),
            UserDataAccessManager::getDurationString(entry.getDuration()),
            int64_t(entry.getStatus())};
}
} // namespace

std::string CCallLogWriter::SideFilePath(const std::string& databasePath)
{
    return databasePath + ".pending";
}

// Empty when the account has no home folder, as Folder is then.
std::string CCallLogWriter::JournalPath(const std::string& databasePath)
{
    const std::string folder = CCallLogJournal::Folder();
    return folder.empty() ? std::string() : folder + "/" + CCallLogJournal::FileName(databasePath);
}

CCallLogWriter::CCallLogWriter(const std::string& databasePath, SCallLogWriterTimings timings)
    : m_path(databasePath), m_sidePath(SideFilePath(databasePath)), m_timings(timings)
{
    PV_TRACE("CCallLogWriter::CCallLogWriter");
    try
    {
        // A database that cannot be opened does not stop the console: the session stays null,
        // entries queue up, and WriteSome tries to open it again on each turn.
        m_pSession = DBSession::create(m_path);
    }
    catch (const PVException& e)
    {
        PV_LOG_ERR << "the call log's writer cannot open " << m_path << ": " << e.GetMessage()
                   << "; new entries wait and are kept in " << m_sidePath;
    }
    if (m_pSession)
        m_pSession->setBusyTimeout(static_cast<int>(m_timings.lockWait.count()));
    // Comes before the highest row id is read and before the thread starts: the entries loaded
    // here raise m_nLastRowId, and the queue is still used without the lock.
    LoadWaiting();
    if (m_pSession)
    {
        DBResultSet highest;
        std::string error;
        // The larger of the two ids counts, because a waiting entry may have an id above every row
        // in the file. With 40 in the file and 43 waiting, the next call gets 44.
        if (m_pSession->evaluatePreparedSelect("SELECT max(rowid) FROM calls", {}, highest, error))
            m_nLastRowId = std::max(m_nLastRowId, static_cast<int>(std::strtol(highest.getValue(0, 0).c_str(),
                                                                                  nullptr, 10)));
        else
            PV_LOG_ERR << "the call log's highest row id cannot be read now (" << error
                       << "): entries whose row id turns out to be taken are written under a new one";
    }
    // Started last, when all that Run uses has been set up.
    m_thread = std::thread([this] { Run(); });
}

// The flag is set under the lock, so Run cannot miss it between testing its condition and going to
// sleep. KeepAtEnd runs after the join, when no other thread changes the queue.
CCallLogWriter::~CCallLogWriter()
{
    PV_TRACE("CCallLogWriter::~CCallLogWriter");
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    KeepAtEnd();
}

// Returns the row id before the database has seen the entry, so that the caller can pass later
// changes to Update at once. Should the id turn out to be taken in the file, MappedRowId leads
// those changes to the row really used. -1 means the entry was not queued.
int CCallLogWriter::Add(const CallLogEntry& entry)
{
    Write write;
    write.insert = true;
    write.entry = entry;
    if (!Enqueue(write))
        return -1;
    return write.entry.getRowId();
}

// The entry's row id says which row changes; it is the id Add returned or one read from the
// database.
bool CCallLogWriter::Update(const CallLogEntry& entry)
{
    Write write;
    write.insert = false;
    write.entry = entry;
    return Enqueue(write);
}

// Gives a new entry its row id, merges a change into an entry that still waits, or appends. False
// means that nothing was queued. The log line and the notice about a full queue come after the
// lock is released, so they do not hold up the writer.
bool CCallLogWriter::Enqueue(Write& write)
{
    bool dropped = false;
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (write.insert)
        {
            // One more than 0x7FFFFFFF would overflow the int.
            if (m_nLastRowId == 0x7FFFFFFF)
            {
                PV_LOG_ERR << "the call log has no row id left; the call with " << write.entry.getNumber()
                           << " is not logged";
                return false;
            }
            // Only lent for now: m_nLastRowId moves on when the entry is really queued, so a
            // refused call uses up no id.
            write.entry.setRowId(m_nLastRowId + 1);
        }
        if (!write.insert)
        {
            // A change of an entry that still waits changes what waits: the queue holds an entry
            // once, in the order it was first handed over.
            for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it)
                if (it->entry.getRowId() == write.entry.getRowId())
                {
                    // The insert flag stays as it is, so a new entry remains an insert with its
                    // latest content. The raised version tells WriteSome and JournalLines that
                    // copies they took before are out of date. No place in the queue is needed, so
                    // this works even when it is full.
                    it->entry = write.entry;
                    ++it->version;
                    return true;
                }
        }
        if (m_queue.size() >= m_timings.queueLimit)
        {
            dropped = true;
            // Counted until the next successful write, when Run logs the number and starts again
            // at 0.
            ++m_nDropped;
            waiting = m_queue.size();
        }
        else
        {
            if (write.insert)
                m_nLastRowId = write.entry.getRowId();
            m_queue.push_back(write);
        }
    }
    if (dropped)
    {
        PV_LOG_ERR << "the call log's queue is full (" << waiting << " entries wait for the database " << m_path
                   << "): the call with " << write.entry.getNumber() << " at "
                   << UserDataAccessManager::getTimeString(write.entry.getWhen()) << " is not logged";
        CLocalFileProblems::Report(CLocalFileProblems::CallLogEntriesLost,
                                   "Your call log cannot be written: another program has held it for long, and " +
                                       std::to_string(waiting) +
                                       " calls wait already. Further calls are not logged until it lets go.");
        return false;
    }
    m_wake.notify_all();
    return true;
}

// The caller holds m_lock, which guards m_moved. An id that was never moved is returned unchanged.
int CCallLogWriter::MappedRowId(int rowId) const
{
    auto it = m_moved.find(rowId);
    return it == m_moved.end() ? rowId : it->second;
}

// Taken before the database is read and handed to MergePendingSince afterwards, which can then
// tell whether a batch was written in between.
uint64_t CCallLogWriter::WritesTaken() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nWritesTaken;
}

// An entry committed after the caller's read but gone from the queue before the merge would be in
// neither and vanish from the list. On false the entries are untouched, and the caller reads the
// database again with a new count.
bool CCallLogWriter::MergePendingSince(uint64_t writesTaken, std::vector<CallLogEntry>& entries,
                                       const std::function<bool(const CallLogEntry&)>& keep) const
{
    // Checked and merged under one hold of the lock: the writer thread takes written entries from
    // the queue under it, so none leaves between the check and the merge.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_nWritesTaken != writesTaken)
        return false;
    MergePendingLocked(entries, keep);
    return true;
}

// Merges without asking whether a batch was written since the read; MergePendingSince is the form
// that notices it.
void CCallLogWriter::MergePending(std::vector<CallLogEntry>& entries,
                                  const std::function<bool(const CallLogEntry&)>& keep) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    MergePendingLocked(entries, keep);
}

// The queue is newer than the database, so its content replaces a row with the same id. A row that
// no longer passes keep is removed: if row 7 was read as matching a filter and its waiting change
// does not match, it leaves the list. The caller holds m_lock, so keep must not call back into a
// method that takes it.
void CCallLogWriter::MergePendingLocked(std::vector<CallLogEntry>& entries,
                                        const std::function<bool(const CallLogEntry&)>& keep) const
{
    for (const Write& write : m_queue)
    {
        // A copy, so that the mapped id reaches the reader only and the queue keeps the id that
        // Enqueue compares with.
        CallLogEntry entry = write.entry;
        if (!write.insert)
            entry.setRowId(MappedRowId(entry.getRowId()));
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&entry](const CallLogEntry& read) { return read.getRowId() == entry.getRowId(); });
        if (same != entries.end())
        {
            if (keep(entry))
                *same = entry;
            else
                entries.erase(same);
        }
        else if (keep(entry))
            entries.push_back(entry);
    }
}

// Counts entries that are just being written too, since they leave the queue only after the
// commit.
size_t CCallLogWriter::Pending() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

// Returns at once when nothing waits. False means that the limit passed with entries still queued;
// they stay queued and the writer goes on trying.
bool CCallLogWriter::WaitUntilWritten(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_written.wait_for(guard, limit, [this] { return m_queue.empty(); });
}

// The writer thread's loop. Each turn journals, writes one batch and, after a failure, pauses for
// longer each time. The lock is held only while shared state is looked at, not during work on
// disk. A deadline of max means that no stop has been seen yet.
void CCallLogWriter::Run()
{
    PV_TRACE("CCallLogWriter::Run");
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds pause = m_timings.retryFirst;
    bool failing = false;
    Clock::time_point failingSince{};
    Clock::time_point deadline = Clock::time_point::max();
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;)
    {
        m_wake.wait(guard, [this] { return m_bStop || !m_queue.empty(); });
        // Set once, on the first turn that sees the stop: from here the rest of the queue has
        // exitBudget to reach the database.
        if (m_bStop && deadline == Clock::time_point::max())
            deadline = Clock::now() + m_timings.exitBudget;
        // The wait above passes with an empty queue only on a stop, so an empty queue here means
        // the work is done.
        if (m_queue.empty() || (m_bStop && Clock::now() >= deadline))
            break;
        guard.unlock();
        // What was handed over is on disk before the database is tried.
        JournalWaiting();
        std::string error;
        bool busy = false;
        const bool written = WriteSome(error, busy);
        // Written entries leave the journal only after their commit. A crash in between leaves
        // them in both places, and WriteOne recognises them at the next start.
        if (written)
            CompactJournal();
        else if (!busy)
            CheckCompanionFiles();
        std::string tell;
        size_t waiting = 0;
        guard.lock();
        if (written)
        {
            if (failing)
                PV_LOG << "the call log is written again"
                       << (m_nDropped ? "; " + std::to_string(m_nDropped) + " calls were not logged meanwhile"
                                      : std::string());
            m_nDropped = 0;
            failing = false;
            // The next trouble starts again with the short pause, and the remaining batches follow
            // without any.
            pause = m_timings.retryFirst;
            if (m_queue.empty())
                m_written.notify_all();
            continue;
        }
        waiting = m_queue.size();
        if (!failing)
        {
            failing = true;
            failingSince = Clock::now();
            PV_LOG_ERR << waiting << " call-log entries wait: "
                       << (busy ? "another program holds the database " : "the database cannot be written ") << m_path
                       << " (" << error << "); the writer tries again";
        }
        // Short waits are only logged; the operator is told once, when the failure has lasted for
        // tellAfter.
        if (!m_bWaitTold && Clock::now() - failingSince >= m_timings.tellAfter)
        {
            m_bWaitTold = true;
            tell = busy ? "Calls wait to be written to your call log: another program (a report, a backup) holds "
                          "it. They are kept safe and written as soon as it lets go."
                        : "Calls wait to be written to your call log: it cannot be written now (" + error +
                              "). They are kept safe, and the console tries again.";
        }
        if (!tell.empty())
        {
            // Released for the report, so that Add and Update are not held up by it.
            guard.unlock();
            CLocalFileProblems::Report(CLocalFileProblems::CallLogWaiting, tell);
            guard.lock();
        }
        // Not past the deadline, so a long pause cannot stretch the exit.
        const Clock::time_point wakeAt = std::min(Clock::now() + pause, deadline);
        // Only the first sight of a stop ends the pause early, to start the exit budget. New
        // entries do not, or each call would bring another try at a database that is held; during
        // the exit the pauses run in full.
        m_wake.wait_until(guard, wakeAt,
                          [this, &deadline] { return m_bStop && deadline == Clock::time_point::max(); });
        // Doubles up to the limit: a first pause of 1 s with a limit of 5 s gives 1, 2, 4, 5, 5.
        pause = std::min(pause * 2, m_timings.retryMax);
    }
    if (!m_queue.empty())
        PV_LOG_ERR << m_queue.size() << " call-log entries could not be written to " << m_path
                   << " before the end";
    m_written.notify_all();
}

// Writes up to kBatch entries from the front of the queue in one transaction, all or none. It
// works on copies, so entries can be added and changed meanwhile. On false the queue is unchanged,
// and busy says whether another connection's hold on the database was the cause.
bool CCallLogWriter::WriteSome(std::string& error, bool& busy)
{
    std::vector<Write> batch;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_queue.size() && i < kBatch; ++i)
            batch.push_back(m_queue[i]);
    }
    if (!m_pSession)
    {
        try
        {
            m_pSession = DBSession::create(m_path);
        }
        catch (const PVException& e)
        {
            error = e.GetMessage();
            return false;
        }
        if (!m_pSession)
        {
            error = "out of memory";
            return false;
        }
        m_pSession->setBusyTimeout(static_cast<int>(m_timings.lockWait.count()));
    }
    // Tried again on every turn until it succeeds; the reason for a refusal is logged only the
    // first time.
    if (!m_bWriteAheadLog)
    {
        // Readers in other connections then never keep the writer waiting; it needs a moment
        // when no other connection holds the file.
        std::string why;
        m_bWriteAheadLog = m_pSession->enableWriteAheadLog(why);
        if (!m_bWriteAheadLog && !m_bJournalModeLogged)
            PV_LOG << "the call log stays in its journal mode for now: " << why;
        m_bJournalModeLogged = !m_bWriteAheadLog;
    }
    // Takes SQLite's write lock at the start, so a database held by another writer shows here and
    // not halfway through the batch.
    bool ok = m_pSession->evaluateStatementWithoutTransaction("BEGIN IMMEDIATE;", error);
    for (size_t i = 0; ok && i < batch.size(); ++i)
        ok = WriteOne(batch[i], error);
    if (ok)
        ok = m_pSession->commitTransaction(error);
    if (!ok)
    {
        // Asked before the rollback, so that the answer is about the statement that failed.
        busy = m_pSession->lastFailureWasBusy();
        m_pSession->rollbackTransaction();
        // What was learnt about taken row ids is learnt again on the next try.
        m_pendingMoves.clear();
        return false;
    }
    bool fromSideFile = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Published only now, since a rollback would have undone the rows they name. The last row
        // id rises as well, so that no new entry is given an id the database has just chosen.
        for (auto& [handed, got] : m_pendingMoves)
        {
            m_moved[handed] = got;
            m_nLastRowId = std::max(m_nLastRowId, got);
        }
        while (m_moved.size() > kMaxMoved)
            m_moved.erase(m_moved.begin());
        // An entry changed while it was written waits again as a change of the entry written.
        std::deque<Write> rest;
        // Other threads only append or change in place, so the first batch.size() entries are
        // still those that were copied. One copied at version 3 and now at version 4 was changed
        // during the write: its row exists, so it stays as an update with the newer content.
        for (size_t i = 0; i < m_queue.size(); ++i)
        {
            Write& write = m_queue[i];
            if (i >= batch.size())
                rest.push_back(std::move(write));
            else if (write.version != batch[i].version)
            {
                write.insert = false;
                rest.push_back(std::move(write));
            }
        }
        const size_t done = m_queue.size() - rest.size();
        m_queue.swap(rest);
        ++m_nWritesTaken;
        if (m_nFromSideFile > 0)
        {
            // These entries stand at the front, so each batch reduces their number: of 100, a
            // batch of 64 leaves 36, and the next brings it to 0. Only then may the side file go,
            // being the one copy on disk.
            m_nFromSideFile -= std::min(m_nFromSideFile, done);
            fromSideFile = m_nFromSideFile == 0;
        }
    }
    m_pendingMoves.clear();
    if (fromSideFile)
    {
        std::string why;
        const bool removed = CCallLogJournal::RemoveOldSideFile(m_sidePath, m_oldSideFile, why);
        m_oldSideFile = {};
        PV_LOG << "the call-log entries kept in " << m_sidePath << " are written"
               << (removed ? std::string() : "; the file cannot be removed: " + why);
    }
    return true;
}

// Writes one entry inside the open transaction. A change updates its row. A new entry takes the
// row id it was promised if that is free, updates the row if it already holds this very call, and
// otherwise gets a new id from the database, which is noted in m_pendingMoves.
bool CCallLogWriter::WriteOne(const Write& write, std::string& error)
{
    if (!write.insert)
    {
        int rowId;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            rowId = MappedRowId(write.entry.getRowId());
        }
        // Moves made earlier in this transaction reach m_moved only after the commit, so they are
        // looked for here and win.
        auto moved = std::find_if(m_pendingMoves.begin(), m_pendingMoves.end(),
                                  [&](const auto& move) { return move.first == write.entry.getRowId(); });
        if (moved != m_pendingMoves.end())
            rowId = moved->second;
        DBParams params = Columns(write.entry);
        params.push_back(int64_t(rowId));
        return m_pSession->evaluatePreparedStatement(
            "UPDATE calls SET type=?, name=?, number=?, time=?, duration=?, status=? WHERE rowid=?;", params, error);
    }
    const int rowId = write.entry.getRowId();
    DBResultSet taken;
    if (!m_pSession->evaluatePreparedSelect("SELECT time, number FROM calls WHERE rowid=?;", {int64_t(rowId)},
                                            taken, error))
        return false;
    DBParams params = Columns(write.entry);
    if (taken.getRowCount() == 0)
    {
        params.insert(params.begin(), int64_t(rowId));
        return m_pSession->evaluatePreparedStatement(
            "INSERT INTO calls (rowid,type,name,number,time,duration,status) VALUES (?,?,?,?,?,?,?);", params, error);
    }
    // The same start time and number mark the same call, even if its name or status has changed
    // since. Without this test a repeated entry would be logged twice.
    if (taken.getValue(0, 0) == UserDataAccessManager::getTimeString(write.entry.getWhen()) &&
        taken.getValue(0, 1) == write.entry.getNumber())
    {
        // Written already (an earlier run ended before it could note that): written again as it is now.
        params.push_back(int64_t(rowId));
        return m_pSession->evaluatePreparedStatement(
            "UPDATE calls SET type=?, name=?, number=?, time=?, duration=?, status=? WHERE rowid=?;", params, error);
    }
    if (!m_pSession->evaluatePreparedStatement(
            "INSERT INTO calls (type,name,number,time,duration,status) VALUES (?,?,?,?,?,?);", params, error))
        return false;
    // Read directly after the insert, before another statement of the batch can insert a row.
    const int got = static_cast<int>(m_pSession->lastInsertRowId());
    PV_LOG << "the call log's row " << rowId << " is taken in the file; the call with " << write.entry.getNumber()
           << " is written as row " << got;
    m_pendingMoves.emplace_back(rowId, got);
    return true;
}

// The eight fields that LoadLines reads by position: kind, row id, type, status, start, duration,
// name, number. A change is written with its mapped id, because m_moved does not outlive the run.
// The caller holds m_lock for that look-up.
std::string CCallLogWriter::Line(const Write& write) const
{
    const CallLogEntry& e = write.entry;
    const int rowId = write.insert ? e.getRowId() : MappedRowId(e.getRowId());
    std::ostringstream out;
    out << (write.insert ? "I" : "U") << '\t' << rowId << '\t' << e.getType() << '\t' << e.getStatus() << '\t'
        << UserDataAccessManager::getTimeString(e.getWhen()) << '\t'
        << UserDataAccessManager::getDurationString(e.getDuration()) << '\t' << Escape(e.getName()) << '\t'
        << Escape(e.getNumber()) << '\n';
    return out.str();
}

// Appends the entries of a journal or side file to the queue without the lock, so it may run only
// before the writer thread starts. A bad line is skipped and the rest is read; only a wrong first
// line gives false. No lines at all count as success.
bool CCallLogWriter::LoadLines(const std::vector<std::string>& lines, const std::string& source, bool journaled)
{
    size_t number = 0, skipped = 0;
    for (const std::string& line : lines)
    {
        ++number;
        if (number == 1)
        {
            if (line != kSideFileHeader)
            {
                PV_LOG_ERR << source << " is no file of kept call-log entries; it is left as it is";
                return false;
            }
            continue;
        }
        if (line.size() > kMaxSideLine)
        {
            ++skipped;
            PV_LOG_ERR << source << " line " << number << ": too long, skipped";
            continue;
        }
        std::vector<std::string> fields = SplitTabs(line);
        Write write;
        std::string name, phone;
        int rowId = 0;
        const char* why = nullptr;
        if (fields.size() != 8 || (fields[0] != "I" && fields[0] != "U"))
            why = "not an entry";
        else if (!ParseRowId(fields[1], rowId))
            why = "no row id";
        else if (!Unescape(fields[6], name) || !Unescape(fields[7], phone))
            why = "a badly escaped text";
        else
        {
            try
            {
                // A time that cannot be read throws; the catch below turns this into one skipped
                // line.
                CallLogEntry::Time when = UserDataAccessManager::getTimeFromString(fields[4]);
                CallLogEntry::Time end = UserDataAccessManager::getDurationTimeFromString(fields[5], fields[4]);
                write.insert = fields[0] == "I";
                write.entry = CallLogEntry(std::atoi(fields[2].c_str()), std::atoi(fields[3].c_str()), name, phone,
                                           when, end);
                write.entry.setRowId(rowId);
            }
            catch (const std::exception&)
            {
                why = "an unreadable start time";
            }
        }
        if (why)
        {
            ++skipped;
            PV_LOG_ERR << source << " line " << number << ": " << why << ", skipped";
            continue;
        }
        // Entries from the journal need not be appended to it again; those from the side file are
        // not in it yet.
        write.journaled = journaled;
        // A change of an entry that waits is the entry as it is now.
        auto same = std::find_if(m_queue.begin(), m_queue.end(),
                                 [rowId](const Write& waiting) { return waiting.entry.getRowId() == rowId; });
        if (!write.insert && same != m_queue.end())
        {
            // An insert line followed by a change line for row 12 becomes one insert with the
            // changed content, which is how JournalWaiting's appended changes are folded together
            // again.
            same->entry = write.entry;
            continue;
        }
        if (m_queue.size() >= m_timings.queueLimit)
        {
            PV_LOG_ERR << source << ": more than " << m_timings.queueLimit << " entries; the rest from line "
                       << number << " is not logged";
            break;
        }
        // Changes count too, so that no new call is given the row id of an entry that waits.
        m_nLastRowId = std::max(m_nLastRowId, rowId);
        m_queue.push_back(std::move(write));
    }
    if (skipped)
        PV_LOG_ERR << source << ": " << skipped << " lines skipped";
    return true;
}

// The journal is read first, so a change line in the side file can still find its entry in the
// queue. Without a usable journal the writer goes on with the queue in memory alone.
void CCallLogWriter::LoadWaiting()
{
    PV_TRACE("CCallLogWriter::LoadWaiting");
    std::vector<std::string> lines;
    std::string why;
    bool kept = m_journal.Open(m_path, lines, why);
    // A file of another kind in the account's own folder is kept for whoever made it.
    if (kept && !lines.empty() && !LoadLines(lines, m_journal.Path(), true))
    {
        // Closing makes IsOpen false, so the later journal steps leave the foreign file untouched.
        m_journal.Close();
        kept = false;
        why = m_journal.Path() + " is a file of another kind";
    }
    if (!kept)
    {
        // Also keeps JournalFailed from giving a second notice of the same kind.
        m_bJournalTold = true;
        PV_LOG_ERR << "the call-log entries that wait for " << m_path
                   << " cannot be kept safe on disk: " << why << "; they wait in memory only";
        CLocalFileProblems::Report(CLocalFileProblems::CallLogNotKept,
                                   "Calls that wait for your call log cannot be kept safe on this computer: the "
                                   "console's own folder for them is not private to you, or holds a file it does "
                                   "not use. Calls are still logged, but those that wait when the console ends "
                                   "are lost. Please tell your administrator.");
    }
    const size_t fromJournal = m_queue.size();

    // An earlier version kept what waited beside the database, where every operator may write:
    // only a plain file of this account's is read, and only once.
    lines.clear();
    if (!CCallLogJournal::ReadOldSideFile(m_sidePath, lines, m_oldSideFile, why))
        PV_LOG_ERR << m_sidePath << " is left as it is: " << why;
    else if (m_oldSideFile.found && !LoadLines(lines, m_sidePath, false))
        m_oldSideFile = {};
    else if (m_oldSideFile.found)
    {
        const size_t old = m_queue.size() - fromJournal;
        if (m_journal.IsOpen())
        {
            // Kept in the file of waiting entries now: the side file goes.
            CompactJournal();
            std::string error;
            if (!CCallLogJournal::RemoveOldSideFile(m_sidePath, m_oldSideFile, error))
                PV_LOG_ERR << m_sidePath << " cannot be removed: " << error;
            m_oldSideFile = {};
        }
        else if (old > 0)
            m_nFromSideFile = m_queue.size();
        else
        {
            std::string error;
            CCallLogJournal::RemoveOldSideFile(m_sidePath, m_oldSideFile, error);
            m_oldSideFile = {};
        }
    }
    const size_t found = m_queue.size();
    if (found == 0)
        return;
    PV_LOG << found << " call-log entries of an earlier run were found waiting (" << fromJournal << " in "
           << m_journal.Path() << ", " << found - fromJournal << " in " << m_sidePath
           << "); they are written to " << m_path << " now";
    CLocalFileProblems::Report(CLocalFileProblems::CallLogEntriesFound,
                               std::to_string(found) + (found == 1 ? " call" : " calls") +
                                   " of an earlier session had not yet reached your call log. "
                                   "They are written to it now.");
}

// Appends only what the journal lacks: entries not yet noted and those changed since. True also
// when there is nothing to add; false when the journal is closed or the append failed, after which
// the next turn tries the same entries again.
bool CCallLogWriter::JournalWaiting()
{
    if (!m_journal.IsOpen())
        return false;
    Marks appended;
    std::string text = JournalLines(false, appended);
    if (appended.empty())
        return true;
    // An empty file, new or emptied by CompactJournal, needs its header first, or LoadLines would
    // refuse it.
    if (m_journal.Size() == 0)
        text = std::string(kSideFileHeader) + "\n" + text;
    if (!PutInJournal(false, text, appended))
        return false;
    // With a queue limit of 1000 the file is rewritten once it passes 2 * 1000 + 64 = 2064 lines.
    m_nJournalLines += appended.size();
    // Changes of waiting entries add lines: the file is cut down before it outgrows the queue.
    if (m_nJournalLines > 2 * m_timings.queueLimit + kBatch)
        CompactJournal();
    return true;
}

// Replaces the journal's content by the queue as it is now, which drops written entries and
// outdated changes. An empty queue leaves an empty file without a header. It takes m_lock itself
// through Pending and JournalLines, so the caller must not hold it.
bool CCallLogWriter::CompactJournal()
{
    if (!m_journal.IsOpen())
        return false;
    // Spares the disk when the file and the queue are both empty.
    if (m_journal.Size() == 0 && Pending() == 0)
        return true;
    Marks kept;
    std::string text = JournalLines(true, kept);
    if (!text.empty())
        text = std::string(kSideFileHeader) + "\n" + text;
    if (!PutInJournal(true, text, kept))
        return false;
    m_nJournalLines = kept.size();
    return true;
}

// Marks the entries only once the text is on disk; after a failure they stay unmarked and are
// offered again.
bool CCallLogWriter::PutInJournal(bool replace, const std::string& text, const Marks& marks)
{
    std::string error;
    if (!(replace ? m_journal.Replace(text, error) : m_journal.Append(text, error)))
    {
        JournalFailed(error);
        return false;
    }
    JournalWorks();
    MarkJournaled(marks);
    return true;
}

// Text and versions are taken under one hold of the lock. A change that arrives while the text
// goes to disk raises the version past the marked one, say 5 against 4, and the entry is appended
// again next time.
std::string CCallLogWriter::JournalLines(bool all, Marks& marks) const
{
    std::string text;
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the writer thread takes entries from the queue: the indexes stay valid until it marks
    // them.
    for (size_t i = 0; i < m_queue.size(); ++i)
    {
        const Write& write = m_queue[i];
        if (!all && write.journaled && write.journaledVersion == write.version)
            continue;
        Write line = write;
        // A change of an entry the file holds already is a change line.
        if (!all && write.journaled)
            line.insert = false;
        text += Line(line);
        marks.emplace_back(i, write.version);
    }
    return text;
}

// Stores the version that was written, not the present one, so a change made meanwhile still
// counts as missing from the journal.
void CCallLogWriter::MarkJournaled(const Marks& marks)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [index, version] : marks)
    {
        m_queue[index].journaled = true;
        m_queue[index].journaledVersion = version;
    }
}

// Logs the recovery once, on the first success after a failure.
void CCallLogWriter::JournalWorks()
{
    if (m_bJournalFailing)
        PV_LOG << "the call-log entries that wait are kept in " << m_journal.Path() << " again";
    m_bJournalFailing = false;
}

void CCallLogWriter::JournalFailed(const std::string& error)
{
    // One line while it fails (the writer tries again on every turn), one told notice a run.
    if (!m_bJournalFailing)
        PV_LOG_ERR << "the call-log entries that wait cannot be kept in " << m_journal.Path() << ": " << error;
    m_bJournalFailing = true;
    if (m_bJournalTold)
        return;
    m_bJournalTold = true;
    CLocalFileProblems::Report(CLocalFileProblems::CallLogNotKept,
                               "Calls that wait for your call log cannot be kept safe on this computer (" + error +
                                   "). Calls are still logged, but those that wait when the console ends may "
                                   "be lost.");
}

// Run calls this after a failure that no other program's lock explains, to see whether a file
// beside the database is what stops it. Once a cause has been told, it is not looked for again.
void CCallLogWriter::CheckCompanionFiles()
{
    if (m_bCompanionsTold)
        return;
    std::string reason;
    const std::string refused = DBSession::RefusedFileOf(m_path, reason);
    if (refused.empty())
        return;
    m_bCompanionsTold = true;
    PV_LOG_ERR << "the call log " << m_path << " cannot be written: " << refused << " " << reason
               << ", which the console does not use; the entries wait";
    CLocalFileProblems::Report(CLocalFileProblems::CallLogUnwritable,
                               CLocalFileProblems::RefusedFileText(refused, "Calls wait and are kept safe meanwhile."));
}

// Runs after the thread has ended, so it reads the queue without the lock. What waits is kept in
// the journal if possible, else left to the old side file as far as that holds it, else reported
// as lost.
void CCallLogWriter::KeepAtEnd()
{
    PV_TRACE("CCallLogWriter::KeepAtEnd");
    const size_t waiting = m_queue.size();
    if (waiting == 0)
    {
        // Nothing waits, so no file needs to stay; Remove does nothing when the journal was never
        // opened.
        m_journal.Remove();
        return;
    }
    if (m_journal.IsOpen())
    {
        // The file holds them already; cut down to what waits, with the row ids they have now.
        if (CompactJournal())
        {
            PV_LOG_ERR << waiting << " call-log entries could not be written to " << m_path
                       << " before the end; they are kept in " << m_journal.Path()
                       << " and written at the next start";
            return;
        }
    }
    // The count is above 0 only while the side file is still in place, since WriteSome removes it
    // when the count reaches 0.
    if (m_nFromSideFile > 0)
    {
        PV_LOG_ERR << waiting << " call-log entries could not be written to " << m_path << "; "
                   << m_sidePath << " keeps those of an earlier run, the others are lost";
        return;
    }
    PV_LOG_ERR << waiting << " call-log entries could not be written to " << m_path
               << " nor kept; they are lost";
    CLocalFileProblems::Report(CLocalFileProblems::CallLogEntriesLost,
                               std::to_string(waiting) +
                                   " calls could not be written to your call log before the console ended, "
                                   "nor kept safe: they are not logged.");
}
