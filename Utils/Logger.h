// The process-wide log writer. Any thread formats a finished line and appends it to an in-memory
// queue; one writer thread appends the queue to a rolling file named after the executable in the
// shared "Logs" folder. Each process has files of its own: a second process of a program that runs
// beside the first writes "name-2.log" (and "name-2(1).log" ...), and the next process to start
// after one ended takes its files over, so two processes never roll over each other's lines and the
// sets are no more than the processes that ran at once. The writer sleeps until lines arrive and
// then gathers them for up to a second, so a batch is written about once a second under traffic
// and nothing wakes an idle process.
//
// The logger lives in a shared library of its own (libHalvendrixLog.so): a program and every
// library it loads write through one instance, one writer and one roll-over.
//
// The queue is bounded: a line that would take it past its limit is dropped and counted, and the
// next batch says how many were dropped. A file rolls over within a batch as soon as it passes its
// size, so no file grows much past the limit whatever arrives at once. The older files are kept as
// a numbered set ("name(1).log" the newest, 10 by default), so the log never takes more than the
// set and the current file, and a flood pushes out minutes of history, not days. Lines that cannot
// be written (a full disk) are counted and the count is written as soon as writing works again; a
// full disk first makes room by removing the oldest older file, so the newest lines are kept and
// the oldest history goes, and a file that cannot grow is still rolled over. A log file that
// cannot be opened is reported once on standard error (the journal under systemd); the program
// goes on without it. Log files are created 0640, in the group
// "halvendrix" where it exists.
//
// Lines of the detailed level (PV_LOG_DETAIL: dumps and field-by-field traces) are written only
// when the detailed level is on: HALVENDRIX_LOG_DETAIL=1 in the environment, or SetDetailed.
// HALVENDRIX_LOG_FILE_BYTES (the size at which a file rolls over, 25,000,000 by default) and
// HALVENDRIX_LOG_FILES (the older files kept) set the log's total bound.
//
// Usage in a traced function:
//     void CFoo::Bar()
//     {
//         PV_TRACE("CFoo::Bar");
//         PV_LOG << "value: " << n;          // information line
//         PV_LOG_ERR << "failed: " << code;  // error line
//     }
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

class ExitImpl
{
public:
    virtual bool getExit();
    virtual void setExit(const bool& exit);

protected:
    // Taken by setExit and across fork; every trace scope and log line reads the flag without it.
    std::mutex m_exitMutex;
    std::atomic<bool> m_bExit{false};
};

// Rules of a program whose log file is placed or rolled over otherwise than the shared rules say
// (the settings converter). Handed to the logger before the program's first line; the logger
// calls them on its writer's file lock.
class LogFileRules
{
public:
    virtual ~LogFileRules() = default;
    // The current and the rolled-over file paths for the program's base name ("SettingsPorter").
    virtual void FileNames(const std::string& baseName, std::string& current, std::string& rolled) = 0;
    // A file larger than this after a batch is rolled over.
    virtual uint64_t RollOverSize() = 0;
    // Renaming the current file to its rolled-over name failed. True when the file names are to be
    // worked out again before the next batch.
    virtual bool RenameFailed() = 0;
};

class Logger : public ExitImpl
{
public:
    using Clock = std::chrono::system_clock;

    static Logger& Instance();

    // The time a trace scope is entered: the clock as the kernel last ticked it (a few
    // milliseconds' resolution). Every traced call takes it, and a trace only ever tells in what
    // order and about when its frames were entered; the precise clock costs several times more.
    static Clock::time_point TraceNow();

    // Level bits of the mask.
    static constexpr uint32_t kWriteToFile = 0x02;
    static constexpr uint32_t kInformation = 0x04;
    static constexpr uint32_t kError = 0x08;
    static constexpr uint32_t kAssert = 0x10;
    // Detailed information lines, written as information lines when the detailed level is on.
    static constexpr uint32_t kDetail = 0x20;
    // Older files kept by default.
    static constexpr unsigned kDefaultKeptFiles = 10;
    // The most processes of one program that write logs at the same time, each its own set of
    // files; a process beyond them writes none until one of them has ended.
    static constexpr unsigned kLogSlots = 16;
    // The name (without ".log") of the program's set of files number slot: the program's own name
    // for the first, "name-2" for the second and so on.
    static std::string SlotFileStem(const std::string& stem, unsigned slot);

    // True when a line of the level would be queued now: callers build the text of a line only
    // then. A line refused because the queue is full is counted as dropped.
    bool WillLog(uint32_t level);

    // The detailed level: off unless HALVENDRIX_LOG_DETAIL is "1" at start.
    void SetDetailed(bool detailed) { m_bDetailed.store(detailed); }
    bool IsDetailed() const { return m_bDetailed.load(); }

    // A text from outside as part of one log line: control characters shown as escapes, and a
    // text longer than the limit cut with the count of its bytes.
    static std::string Excerpt(std::string_view text, size_t limit = 160);
    static void AppendExcerpt(std::string& out, std::string_view text, size_t limit = 160);
    // The same excerpt streamed into a line (PV_LOG << Logger::ExcerptOf(text)) without a text of
    // its own; the text must outlive the line's statement.
    struct ExcerptText
    {
        std::string_view text;
        size_t limit;
    };
    static ExcerptText ExcerptOf(std::string_view text, size_t limit = 160) { return {text, limit}; }

    // The local time as "2026-Dec-12 14:28:56.123456" (the fraction only when it is not zero).
    static std::string TimeText();
    static std::string TimeText(Clock::time_point when);
    // The same text appended to out.
    static void AppendTimeText(std::string& out, Clock::time_point when);

    void log(const std::string& file, const std::string& function, const std::string& time, const int& line,
             const std::string& text);
    void logError(const std::string& file, const std::string& function, const std::string& time,
                  const int& line, const std::string& text);
    void logAssert(const std::string& file, const std::string& function, const std::string& time,
                   const int& line, const std::string& text);
    void logAssertNoText(const std::string& file, const std::string& function, const std::string& time,
                         const int& line);

    void enqueue(std::string_view line);
    // An information or error line of the stream macros, built in one piece and queued (the
    // macro has asked WillLog already).
    void logLine(bool isError, const char* file, const char* function, Clock::time_point time, int line,
                 const std::string& text);
    void enqueueWithStackTrace(const std::string& line);

    // Trace stack of the calling thread. A frame keeps its function, time and line and is turned
    // into its "[STACK-TRACE]::" text only when an assert line needs it.
    void pushStackTrace(const char* function, Clock::time_point time, int line);
    void pushStackTrace(const std::string& traceLine);
    void popStackTrace();

    // Writes what is queued now, on the calling thread.
    void Flush();
    // Sets the exit flag, stops the writer thread and writes what is still queued. Later log calls
    // are ignored. Runs once, at process exit, or earlier when a program ends its logging itself.
    void Shutdown();

    // The current and rolled-over log file paths (computed on the first write).
    std::string CurrentPath();
    std::string RolledOverPath();

    // The Communications Manager and the tray monitor write assert lines (with the trace lines of
    // the asserting thread); the console programs do not.
    void EnableAssertWriters(bool enable);

    // Roll-over threshold in bytes; a file that grows larger than this is rolled over.
    void SetRollOverSizeForTesting(uint64_t bytes);
    // The most bytes of text the queue holds (8 MiB); lines beyond it are dropped and counted.
    void SetQueueLimitForTesting(size_t bytes);
    // Lines dropped since the start because the queue was full.
    uint64_t DroppedLines() const { return m_nDroppedTotal.load(); }
    // Lines lost since the start because the file could not be written (a full disk).
    uint64_t LostLines() const { return m_nLostTotal.load(); }
    // How many older files are kept (at least 1); the oldest beyond it is removed at roll-over.
    void SetKeptFiles(unsigned count);
    // The path of the older file number n (1 is the newest), under the shared rules.
    std::string OlderFilePath(unsigned n);

    // While one lives on a thread, that thread's information lines are not written (its error lines
    // are): for exchanges that repeat every few seconds whatever happens, such as keep-alives, so
    // that an idle program's log stays still.
    class QuietScope
    {
    public:
        explicit QuietScope(bool quiet = true);
        ~QuietScope();
        QuietScope(const QuietScope&) = delete;
        QuietScope& operator=(const QuietScope&) = delete;

    private:
        bool m_bWasQuiet;
    };

    // While one lives on a thread, that thread's information lines are detail: written only at the
    // detailed level (error lines stay as they are). For the steps of something that writes its
    // own summary line, such as a login. InDetailScope tells whether one lives on this thread, so
    // that work handed to another thread can take it along.
    class DetailScope
    {
    public:
        explicit DetailScope(bool detail = true);
        ~DetailScope();
        DetailScope(const DetailScope&) = delete;
        DetailScope& operator=(const DetailScope&) = delete;

    private:
        bool m_bWasDetail;
    };
    static bool InDetailScope();

    // Replaces the shared placement and roll-over rules of the log file by the program's own
    // (null restores the shared ones). The file names are worked out again for the next batch.
    void SetFileRules(std::shared_ptr<LogFileRules> rules);

private:
    Logger();
    ~Logger() = default; // never called: the instance lives until the process ends

    void start();
    static void writerThread(Logger* logger);
    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();
    void buildFileNames();
    // Takes the first set of log files no other process of the program holds (file mutex).
    bool takeSlot(const std::string& stem);
    void releaseSlot();
    std::string getFullPath(const std::string& relative);
    bool openFile();
    void closeFile();
    bool writeText(const std::string& text);
    // Queued lines are copied into blocks of text that the writer gives back once they are
    // written, so a line costs no allocation of its own and no thread frees another's memory.
    struct QueuedLine
    {
        size_t block;
        size_t offset;
        size_t size;
    };
    struct LineQueue
    {
        std::vector<std::string> blocks;
        std::vector<QueuedLine> lines;
    };
    // Queues the line made of the parts, whole or not at all; false when the full queue dropped it.
    bool appendLocked(const std::string_view* parts, size_t count);
    void enqueueParts(const std::string_view* parts, size_t count);
    void takeQueue(LineQueue& batch);
    // Gives the batch's blocks back to the queue (some of them, emptied) and its room for lines.
    void recycleBatch();
    void writeLinesLocked(const std::vector<std::string_view>& lines);
    int rollOver();
    // The line that tells how many lines were dropped since the last batch ("" when none were).
    std::string takeDroppedNotice();
    // Counts the lines of a batch that did not reach the file; when the disk is full, a file at
    // half its size or more is rolled over so that the oldest older file makes room.
    void writeFailed(size_t lostLines, int error, uint64_t limit, bool& rollOverFailed);
    // Makes room on a full disk: removes the oldest of the older files, or, when none is left,
    // rolls over a file at half its size or more. False when it could do neither; the file is
    // open again when it could.
    bool makeRoom(uint64_t limit, bool& rollOverFailed);
    // Removes the oldest of the older files; false when there is none.
    bool dropOldestOlderFile();
    // Says on standard error, once until the file opens again, that the log file cannot be opened.
    void reportOpenFailure(int error);
    // Writes the count of the lines lost since the last such notice; false when it failed too.
    bool writeLostNotice();
    std::string olderPathLocked(unsigned n) const;
    static bool fileExists(const std::string& path);
    bool isFileNameStale();
    void clearFileNameStale();

    uint32_t m_levelMask = 255;
    int m_fd = -1;            // the current log file, open for appending (file mutex)
    uint64_t m_fileSize = 0;  // its size as this process knows it (file mutex)
    LineQueue m_queue;
    // The batch being written (under the file lock); its room goes back to the queue with the next
    // batch, so a busy log does not grow a new queue for every batch.
    LineQueue m_batch;
    std::vector<std::string_view> m_batchLines; // the batch's lines (file mutex)
    std::vector<std::string> m_spareBlocks;     // emptied blocks for the next lines (queue mutex)
    size_t m_queuedBytes = 0;                // text bytes in m_queue (queue mutex)
    std::atomic<size_t> m_queuedBytesSeen{0}; // the same, read without the lock by WillLog
    std::atomic<size_t> m_queueLimit{8u << 20};
    std::atomic<uint64_t> m_nDropped{0};      // since the last batch
    std::atomic<uint64_t> m_nDroppedTotal{0};
    uint64_t m_nLostUnreported = 0; // lost lines not yet written in a notice (file mutex)
    std::atomic<uint64_t> m_nLostTotal{0};
    unsigned m_nKeptFiles = kDefaultKeptFiles; // (file mutex)
    bool m_bOpenFailureReported = false;       // (file mutex)
    std::atomic<bool> m_bDetailed{false};
    std::unique_ptr<std::thread> m_writer;
    std::mutex m_queueMutex;
    std::condition_variable m_wake; // on m_queueMutex: lines arrived, the queue fills, or exit
    std::mutex m_fileMutex;
    std::mutex m_nameMutex;
    std::string m_currentPath;
    std::string m_rolledPath;
    int m_slotLockFd = -1; // the lock that keeps the set of files this process's (file mutex)
    bool m_bNameStale = true;
    uint64_t m_rollOverSize = 25000000;
    std::shared_ptr<LogFileRules> m_rules;
    std::atomic<bool> m_bAssertWriters{false};
    bool m_bWriterInParent = false; // set in a child of fork, which has no writer thread
    std::once_flag m_shutdownOnce;
};

class StackTraceScope
{
public:
    StackTraceScope(const char* function, const char* time, const int& line);
    StackTraceScope(const char* function, Logger::Clock::time_point time, int line);
    ~StackTraceScope();
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;
};

// One line being built. The file and function names are the literals of the macros below (kept
// as pointers, never copied); the time is taken when the line begins and written out with the
// line when it ends. What is streamed in goes to the thread's one line stream, which keeps its
// room from line to line: a line costs no stream of its own (a line built while another is, by
// something streamed into it, gets one).
class LogStream
{
public:
    LogStream(bool isError, const char* file, const char* function, int line);
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // Numbers and texts go straight into the line while the stream has its plain settings; the
    // rest (and everything after a manipulator such as std::hex or std::setw) through the stream.
    template <class T> LogStream& operator<<(const T& value)
    {
        using V = std::remove_cv_t<T>;
        if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char> &&
                      !std::is_same_v<V, signed char> && !std::is_same_v<V, unsigned char> &&
                      !std::is_same_v<V, wchar_t> && !std::is_same_v<V, char8_t> &&
                      !std::is_same_v<V, char16_t> && !std::is_same_v<V, char32_t>)
        {
            if (IsPlain())
            {
                if constexpr (std::is_signed_v<V>)
                    AppendSigned(static_cast<long long>(value));
                else
                    AppendUnsigned(static_cast<unsigned long long>(value));
                return *this;
            }
        }
        else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        {
            bool bNull = false;
            if constexpr (std::is_pointer_v<V>)
                bNull = value == nullptr;
            if (!bNull && IsPlain())
            {
                Append(std::string_view(value));
                return *this;
            }
        }
        else if constexpr (requires { { value.str() } -> std::convertible_to<std::string_view>; })
        {
            if (IsPlain())
            {
                Append(std::string_view(value.str()));
                return *this;
            }
        }
        m_stream << value;
        return *this;
    }
    LogStream& operator<<(const Logger::ExcerptText& excerpt);
    LogStream& operator<<(std::ostream& (*manipulator)(std::ostream&))
    {
        manipulator(m_stream);
        return *this;
    }
    LogStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(m_stream);
        return *this;
    }

    class CLine;

private:
    bool IsPlain() const { return m_stream.flags() == kPlainFlags && m_stream.width() == 0; }
    CLine& Line() { return m_pLine ? *m_pLine : *m_pOwnLine; }
    void Append(std::string_view text);
    void AppendSigned(long long value);
    void AppendUnsigned(unsigned long long value);
    static constexpr std::ios_base::fmtflags kPlainFlags = std::ios_base::skipws | std::ios_base::dec;

    CLine* m_pLine;                    // the thread's line; null when this line has its own
    std::unique_ptr<CLine> m_pOwnLine; // built while the thread's line is in use
    std::ostream& m_stream;
    const char* m_file;
    const char* m_function;
    Logger::Clock::time_point m_time;
    int m_line;
    bool m_bError;
};

// The function name that log lines carry; PV_TRACE declares a local one that hides this.
inline constexpr const char* pvFunctionName = "";

#define PV_TRACE(name)                                                                                       \
    [[maybe_unused]] static constexpr const char* pvFunctionName = name;                                     \
    StackTraceScope pvTraceScope_(name, Logger::TraceNow(), __LINE__)

// Lets the conditional macros below stand as one expression statement whose stream part is
// evaluated only when the line will be written.
struct LogStreamVoidify
{
    void operator&(const LogStream&) {}
};

// A line whose level is off, or that the full queue would drop, is never built: neither its time
// text nor what is streamed into it is evaluated.
#define PV_LOG                                                                                            \
    !Logger::Instance().WillLog(Logger::kInformation)                                                     \
        ? (void)0                                                                                         \
        : LogStreamVoidify() & LogStream(false, __FILE__, pvFunctionName, __LINE__)
#define PV_LOG_ERR                                                                                        \
    !Logger::Instance().WillLog(Logger::kError)                                                           \
        ? (void)0                                                                                         \
        : LogStreamVoidify() & LogStream(true, __FILE__, pvFunctionName, __LINE__)
#define PV_LOG_DETAIL                                                                                     \
    !Logger::Instance().WillLog(Logger::kDetail)                                                          \
        ? (void)0                                                                                         \
        : LogStreamVoidify() & LogStream(false, __FILE__, pvFunctionName, __LINE__)
#define PV_ASSERT_TEXT(text)                                                                              \
    Logger::Instance().logAssert(__FILE__, pvFunctionName, Logger::TimeText(), __LINE__, (text))
#define PV_ASSERT_NOTEXT() Logger::Instance().logAssertNoText(__FILE__, pvFunctionName, Logger::TimeText(), __LINE__)
