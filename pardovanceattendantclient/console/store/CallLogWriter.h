// Writes the call log's new and changed entries from a thread of its own, so the console's window
// never waits for the database file: another program that reads the call log (a report, a backup)
// may hold the file's lock for as long as it likes.
//
// The window hands an entry over and goes on; the entry waits in a bounded queue, in order, until
// the writer's own connection can write it. Before it tries the database, the writer appends what
// was handed over to the file of waiting entries (see CCallLogJournal: in the account's own state
// folder, never beside the database) and waits until that is on disk; once entries are written
// the file is cut down to what still waits. So neither the end of the console nor a crash loses an
// entry: the next start takes up what the file holds, writes it first and says how many it found.
// While the file is locked the writer tries again, spaced out; the operator is told once when
// entries have waited long, and once when the database or the file of waiting entries cannot be
// used (a link or a file of another account where the console would write is refused, never
// followed).
//
// A new entry's row id is given when it is handed over (the next one after the highest the file
// and the waiting entries hold), so the console can change the entry later while it still waits.
// When that row id turns out to be taken in the file (another program wrote rows), the entry is
// written under a new one and later changes follow it there.
#pragma once

#include "CallLogEntry.h"
#include "CallLogJournal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DBSession;

struct SCallLogWriterTimings
{
    // How long one write waits for another connection's lock before it gives up for now.
    std::chrono::milliseconds lockWait{250};
    // The pause after a write that found the file locked, doubled each time up to retryMax.
    std::chrono::milliseconds retryFirst{250};
    std::chrono::milliseconds retryMax{4000};
    // How long entries wait before the operator is told.
    std::chrono::milliseconds tellAfter{10000};
    // How long the end of the writer tries to write what waits before it leaves it in the file of
    // waiting entries.
    std::chrono::milliseconds exitBudget{1000};
    // The most entries that wait (new entries beyond it are not logged, and the log says so).
    size_t queueLimit = 2000;
};

class CCallLogWriter
{
public:
    // Starts writing into the database file; entries an earlier run left waiting (in the file of
    // waiting entries, or in the side file an earlier version kept beside the database) are taken
    // up first.
    CCallLogWriter(const std::string& databasePath, SCallLogWriterTimings timings);
    // Writes what waits within the exit budget; the rest stays in the file of waiting entries.
    ~CCallLogWriter();
    CCallLogWriter(const CCallLogWriter&) = delete;
    CCallLogWriter& operator=(const CCallLogWriter&) = delete;

    // Hands a new entry over; its row id, or -1 when the queue is full (the entry is not logged).
    int Add(const CallLogEntry& entry);
    // Hands a change of an entry (found by its row id) over; false when the queue is full.
    bool Update(const CallLogEntry& entry);

    // Puts into entries what waits (new entries that pass, changes of the entries read), so a
    // reader sees the call log as it will be. keep says whether an entry passes the reader's filter.
    void MergePending(std::vector<CallLogEntry>& entries,
                      const std::function<bool(const CallLogEntry&)>& keep) const;
    // How many times written entries have left the queue. A reader that reads the file between
    // two equal counts read it with the queue as it stood: nothing it missed in the file had left
    // the queue meanwhile.
    uint64_t WritesTaken() const;
    // MergePending, only when no written entries left the queue since writesTaken; false then,
    // and entries are left as they are (the reader reads the file again).
    bool MergePendingSince(uint64_t writesTaken, std::vector<CallLogEntry>& entries,
                           const std::function<bool(const CallLogEntry&)>& keep) const;
    // The number of entries that wait.
    size_t Pending() const;
    // Waits until nothing waits or the time is over; true when nothing waits.
    bool WaitUntilWritten(std::chrono::milliseconds limit);

    // The side file an earlier version kept beside the database; it is read once and removed.
    static std::string SideFilePath(const std::string& databasePath);
    // The file of waiting entries for the database.
    static std::string JournalPath(const std::string& databasePath);

private:
    struct Write
    {
        bool insert = true;
        CallLogEntry entry; // its row id is the one handed out
        unsigned version = 0; // counts the changes while it waits
        bool journaled = false; // the file of waiting entries holds it as of journaledVersion
        unsigned journaledVersion = 0;
    };

    void Run();
    // Writes the first entries that wait in one transaction; false when the file was locked or
    // the write failed (nothing of it is then taken from the queue).
    bool WriteSome(std::string& error, bool& busy);
    bool WriteOne(const Write& write, std::string& error);
    int MappedRowId(int rowId) const;
    void MergePendingLocked(std::vector<CallLogEntry>& entries,
                            const std::function<bool(const CallLogEntry&)>& keep) const;
    // Puts the write at the end of the queue (a new entry gets its row id here) or into the write
    // of the same entry that waits; false when the queue is full.
    bool Enqueue(Write& write);
    // Takes up the waiting entries of the lines (of the file named source) into the queue; a
    // change of an entry that waits changes it there. False when the lines are no file of ours.
    bool LoadLines(const std::vector<std::string>& lines, const std::string& source, bool journaled);
    void LoadWaiting();
    // The writer thread's: appends what was handed over or changed since the last append to the
    // file of waiting entries; false when it could not (told once).
    bool JournalWaiting();
    // The writer thread's: cuts the file down to what waits now (empties it when nothing waits).
    bool CompactJournal();
    // The queue's indexes put into the file, with the versions they were put in as.
    using Marks = std::vector<std::pair<size_t, unsigned>>;
    // The lines of the entries that wait (all, or only those the file does not hold as they are
    // now), noting them in marks; MarkJournaled notes them as held once they are on disk.
    std::string JournalLines(bool all, Marks& marks) const;
    void MarkJournaled(const Marks& marks);
    // Appends the text to the file (or replaces its content with it) and marks the entries as
    // held; false (told once) when it could not.
    bool PutInJournal(bool replace, const std::string& text, const Marks& marks);
    void JournalFailed(const std::string& error);
    void JournalWorks();
    // The database's refused companion files (a link as its -wal, ...) are told once.
    void CheckCompanionFiles();
    void KeepAtEnd();
    std::string Line(const Write& write) const;

    const std::string m_path;
    const std::string m_sidePath;
    CCallLogJournal m_journal; // the writer thread's once it runs
    size_t m_nJournalLines = 0; // lines appended since the file was last cut down
    bool m_bJournalFailing = false; // the writer thread's: the last append or cut failed
    bool m_bJournalTold = false;
    bool m_bCompanionsTold = false;
    CCallLogJournal::SOldSideFile m_oldSideFile;
    const SCallLogWriterTimings m_timings;
    std::unique_ptr<DBSession> m_pSession; // the writer thread's own connection
    bool m_bWriteAheadLog = false;         // the writer thread's: the file is in WAL mode
    bool m_bJournalModeLogged = false;     // the writer thread's: said once that it is not yet
    // The writer thread's: row ids found taken in the transaction under way, and the ones given.
    std::vector<std::pair<int, int>> m_pendingMoves;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<Write> m_queue;
    // Row ids handed out that were taken in the file, and the ones their entries got (bounded).
    std::map<int, int> m_moved;
    int m_nLastRowId = 0;
    size_t m_nFromSideFile = 0; // entries at the queue's front that came from the side file
    uint64_t m_nWritesTaken = 0; // times written entries left the queue
    bool m_bStop = false;
    bool m_bWaitTold = false;
    size_t m_nDropped = 0; // calls not logged for the full queue since the file was last written
    std::chrono::steady_clock::time_point m_waitingSince{};
    std::thread m_thread;
};
