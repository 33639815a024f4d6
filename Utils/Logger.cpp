#include "Logger.h"
#include "QuietDetailScope.h"

#include "AtomicFile.h"
#include "LogFiles.h"
#include "Process.h"
#include "RegUtil.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"
#include "StringUtil.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <pwd.h>
#include <type_traits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct TraceFrame
{
    const char* function; // null when text holds the finished line
    Logger::Clock::time_point time;
    int line;
    std::string text;
};

// Set when the calling thread's trace stack has been destroyed (the main thread's thread-local
// objects go before the static ones, whose destructors may still open trace scopes). A plain bool
// has no destructor, so it can be read until the thread ends.
thread_local bool t_bTraceStackGone = false;

struct TraceStackHolder
{
    std::vector<TraceFrame> stack;
    ~TraceStackHolder() { t_bTraceStackGone = true; }
};

// Each thread has its own trace stack, so nested scopes of different threads never interleave.
// Null once the thread's stack is gone.
std::vector<TraceFrame>* ThreadTraceStack()
{
    if (t_bTraceStackGone)
        return nullptr;
    thread_local TraceStackHolder holder;
    return &holder.stack;
}

std::string TraceText(const TraceFrame& frame)
{
    if (!frame.function)
        return frame.text;
    return std::string("[STACK-TRACE]::") + frame.function + " " + Logger::TimeText(frame.time) +
           ": [ Line " + std::to_string(frame.line) + " ]\r\n";
}

const char* const kBanner = "**************** New Instance *************************\r\n";

// Log files are readable by the owner and the product's group only.
constexpr mode_t kLogFileMode = 0640;
// Room for this many lines is kept from batch to batch (a full queue holds about as many); a
// rare larger batch's is given back.
constexpr size_t kKeptBatchRoom = 1 << 15;
// Queued lines are copied into blocks of this size (a longer line gets a block of its own)...
constexpr size_t kQueueBlockBytes = 64 * 1024;
// ...and this many emptied blocks are kept for the next batch; the others are given back.
constexpr size_t kSpareBlocks = 4;
// Lines are handed to the file in pieces of about this size.
constexpr size_t kWriteChunk = 64 * 1024;
// The writer gathers lines for up to this long after the first one arrived...
constexpr auto kBatchWindow = std::chrono::seconds(1);
// ...or until the queue holds this share of its limit.
constexpr size_t kEarlyBatchDivisor = 4;

// The decimal digits of a number, written into the buffer.
template <class Number> std::string_view Digits(char (&buffer)[24], Number value)
{
    return {buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer)};
}

// Errors that mean the file system has no room for what is written.
bool IsNoRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// The state of the shared placement rules, kept here for the one logger of the process (under its
// file mutex):
// the log files must be this account's own (a program's own rules may name files of others),
bool g_bOwnFilesOnly = false;
// the group of the log files (the administrators' for the Communications Manager),
const char* g_fileGroup = ServiceAccount::kGroupName;
// and the line that says which set of files was passed over, written with the next batch.
std::string g_slotNotice;

// Drains the logger when the process's static objects are destroyed. It is created right after
// the logger, so objects created later still log from their destructors.
struct LoggerShutdownGuard
{
    Logger* logger;
    ~LoggerShutdownGuard() { logger->Shutdown(); }
};
} // namespace

bool ExitImpl::getExit()
{
    return m_bExit.load(std::memory_order_acquire);
}

void ExitImpl::setExit(const bool& exit)
{
    std::lock_guard<std::mutex> lock(m_exitMutex);
    m_bExit.store(exit, std::memory_order_release);
}

namespace
{
// The instance once it is made, for the trace scopes: they are on every traced call.
std::atomic<Logger*> g_pMadeLogger{nullptr};
} // namespace

Logger& Logger::Instance()
{
    // Never freed: a late call from another static destructor finds the exit flag set and does
    // nothing, instead of touching a destroyed object.
    static Logger* instance = [] {
        Logger* made = new Logger();
        static LoggerShutdownGuard guard{made};
        g_pMadeLogger.store(made, std::memory_order_release);
        return made;
    }();
    return *instance;
}

Logger::Clock::time_point Logger::TraceNow()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

std::string Logger::TimeText()
{
    return TimeText(Clock::now());
}

std::string Logger::TimeText(Clock::time_point when)
{
    std::string text;
    AppendTimeText(text, when);
    return text;
}

namespace
{
constexpr size_t kTimeTextRoom = 48;

// Writes the time text into the buffer and gives its length.
size_t WriteTimeText(char (&buffer)[kTimeTextRoom], Logger::Clock::time_point when)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    time_t seconds = static_cast<time_t>(micros / 1000000);
    long fraction = static_cast<long>(micros % 1000000);
    if (fraction < 0)
    {
        fraction += 1000000;
        --seconds;
    }
    // The date and time of day are worked out once per second and thread: a busy log writes many
    // lines within one second, and the conversion to local time is the costly part of a line.
    // (Plain values only: a line written from a static destructor finds them still in place.)
    thread_local time_t t_cachedSecond = -1;
    thread_local char t_cachedText[kTimeTextRoom];
    thread_local size_t t_cachedLength = 0;
    if (seconds != t_cachedSecond || t_cachedLength == 0)
    {
        struct tm local;
        localtime_r(&seconds, &local);
        int n = snprintf(t_cachedText, sizeof t_cachedText, "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900,
                         months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        t_cachedLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof t_cachedText - 8) : 0;
        t_cachedSecond = seconds;
    }
    std::memcpy(buffer, t_cachedText, t_cachedLength);
    size_t length = t_cachedLength;
    if (fraction != 0)
    {
        buffer[length] = '.';
        for (size_t i = 6; i >= 1; --i)
        {
            buffer[length + i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        length += 7;
    }
    return length;
}
} // namespace

void Logger::AppendTimeText(std::string& out, Clock::time_point when)
{
    char buffer[kTimeTextRoom];
    out.append(buffer, WriteTimeText(buffer, when));
}

Logger::Logger()
{
    const char* detail = std::getenv("HALVENDRIX_LOG_DETAIL");
    m_bDetailed.store(detail && std::string(detail) == "1");
    // The size of one file and the count of older files kept, for sites (and tests) that want the
    // log's total bound elsewhere; values out of range are ignored.
    auto number = [](const char* name, unsigned long long least, unsigned long long most, auto& into)
    {
        const char* text = std::getenv(name);
        if (!text || !*text)
            return;
        char* end = nullptr;
        unsigned long long value = std::strtoull(text, &end, 10);
        if (*end == '\0' && value >= least && value <= most)
            into = static_cast<std::remove_reference_t<decltype(into)>>(value);
    };
    number("HALVENDRIX_LOG_FILE_BYTES", 10000, 1000000000, m_rollOverSize);
    number("HALVENDRIX_LOG_FILES", 1, 1000, m_nKeptFiles);
    start();
}

std::string Logger::Excerpt(std::string_view text, size_t limit)
{
    std::string out;
    out.reserve(std::min(text.size(), limit) + 24);
    AppendExcerpt(out, text, limit);
    return out;
}

void Logger::AppendExcerpt(std::string& out, std::string_view text, size_t limit)
{
    const size_t shown = std::min(text.size(), limit);
    for (size_t i = 0; i < shown; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F)
        {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        else
            out += static_cast<char>(c);
    }
    if (shown < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
}

void Logger::start()
{
    enqueue(kBanner);
    m_writer = std::make_unique<std::thread>(&Logger::writerThread, this);
    pthread_atfork(&Logger::beforeFork, &Logger::afterForkInParent, &Logger::afterForkInChild);
}

// The logger's locks are held across fork, so the child never inherits one locked by a thread
// that does not exist there (the writer may be in the middle of a batch). Order: the file lock is
// the outer one (a roll-over logs under it), then the queue lock, then the exit-flag lock.
void Logger::beforeFork()
{
    Logger& logger = Instance();
    logger.m_fileMutex.lock();
    logger.m_queueMutex.lock();
    logger.m_exitMutex.lock();
}

void Logger::afterForkInParent()
{
    Logger& logger = Instance();
    logger.m_exitMutex.unlock();
    logger.m_queueMutex.unlock();
    logger.m_fileMutex.unlock();
}

void Logger::afterForkInChild()
{
    Logger& logger = Instance();
    // The queued lines are the parent's, which writes them itself.
    logger.m_queue.blocks.clear();
    logger.m_queue.lines.clear();
    logger.m_queuedBytes = 0;
    logger.m_queuedBytesSeen.store(0);
    logger.m_exitMutex.unlock();
    logger.m_queueMutex.unlock();
    logger.m_fileMutex.unlock();
    // A child of fork has no writer thread: its object must not be joined (the logger is never
    // destroyed, so neither is the object), and nothing may signal the condition the parent's
    // writer waited on, whose state the child inherited. The child's lines are written when it
    // flushes or ends its logging.
    logger.m_bWriterInParent = true;
}

void Logger::writerThread(Logger* logger)
{
    if (!logger || logger->getExit())
        return;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(logger->m_queueMutex);
            // Asleep until a line arrives: an idle process has no periodic wake-up here.
            logger->m_wake.wait(lock, [logger] { return !logger->m_queue.lines.empty() || logger->getExit(); });
            // Then gathered into one batch, written early when the queue fills.
            const size_t early = logger->m_queueLimit.load() / kEarlyBatchDivisor;
            logger->m_wake.wait_for(lock, kBatchWindow,
                                    [logger, early] { return logger->m_queuedBytes >= early || logger->getExit(); });
        }
        if (logger->getExit())
            return; // Shutdown writes what is left
        logger->Flush();
    }
}

void Logger::log(const std::string& file, const std::string& function, const std::string& time, const int& line,
                 const std::string& text)
{
    if (!WillLog(kInformation))
        return;
    enqueue(file + "(" + std::to_string(line) + "): [LOG] - " + time + " : " + function + " - " + text + "\r\n");
}

void Logger::logError(const std::string& file, const std::string& function, const std::string& time,
                      const int& line, const std::string& text)
{
    if (!WillLog(kError))
        return;
    enqueue(file + "(" + std::to_string(line) + "): [LOG_ERR] - " + time + " : " + function + " - " + text +
            "\r\n");
}

void Logger::logAssert(const std::string& file, const std::string& function, const std::string& time,
                       const int& line, const std::string& text)
{
    if (!m_bAssertWriters || !WillLog(kAssert))
        return;
    enqueueWithStackTrace(file + "(" + std::to_string(line) + "): [ASSERT] - " + time + " : " + function + " - " +
                          text + "\r\n");
}

void Logger::logAssertNoText(const std::string& file, const std::string& function, const std::string& time,
                             const int& line)
{
    if (!m_bAssertWriters || !WillLog(kAssert))
        return;
    enqueueWithStackTrace(file + "(" + std::to_string(line) + "): [ASSERT] - " + time + " : " + function + "\r\n");
}

namespace
{
thread_local bool t_bQuiet = false;
thread_local bool t_bQuietDetail = false;
thread_local bool t_bDetail = false;
} // namespace

Logger::DetailScope::DetailScope(bool detail) : m_bWasDetail(t_bDetail)
{
    t_bDetail = t_bDetail || detail;
}

Logger::DetailScope::~DetailScope()
{
    t_bDetail = m_bWasDetail;
}

bool Logger::InDetailScope()
{
    return t_bDetail;
}

Logger::QuietScope::QuietScope(bool quiet) : m_bWasQuiet(t_bQuiet)
{
    t_bQuiet = t_bQuiet || quiet;
}

Logger::QuietScope::~QuietScope()
{
    t_bQuiet = m_bWasQuiet;
}

CQuietDetailScope::CQuietDetailScope(bool quiet) : m_bWasQuiet(t_bQuietDetail)
{
    t_bQuietDetail = t_bQuietDetail || quiet;
}

CQuietDetailScope::~CQuietDetailScope()
{
    t_bQuietDetail = m_bWasQuiet;
}

bool Logger::WillLog(uint32_t level)
{
    if (level == kDetail && (!m_bDetailed.load(std::memory_order_relaxed) || t_bQuietDetail))
        return false;
    if (!(m_levelMask & level))
        return false;
    if (level == kInformation && t_bQuiet)
        return false;
    if (level == kInformation && t_bDetail && !m_bDetailed.load(std::memory_order_relaxed))
        return false;
    if (m_queuedBytesSeen.load(std::memory_order_relaxed) >= m_queueLimit.load(std::memory_order_relaxed))
    {
        m_nDropped.fetch_add(1, std::memory_order_relaxed);
        m_nDroppedTotal.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void Logger::logLine(bool isError, const char* file, const char* function, Clock::time_point time, int line,
                     const std::string& text)
{
    // The same text as log and logError build, copied piece by piece into the queue.
    char timeText[kTimeTextRoom];
    const size_t timeLength = WriteTimeText(timeText, time);
    char number[24];
    const std::string_view parts[] = {file,
                                      "(",
                                      Digits(number, line),
                                      isError ? "): [LOG_ERR] - " : "): [LOG] - ",
                                      {timeText, timeLength},
                                      " : ",
                                      function,
                                      " - ",
                                      text,
                                      "\r\n"};
    enqueueParts(parts, std::size(parts));
}

void Logger::enqueue(std::string_view line)
{
    enqueueParts(&line, 1);
}

bool Logger::appendLocked(const std::string_view* parts, size_t count)
{
    size_t size = 0;
    for (size_t i = 0; i < count; ++i)
        size += parts[i].size();
    const size_t limit = m_queueLimit.load(std::memory_order_relaxed);
    if (m_queuedBytes + size > limit)
    {
        m_nDropped.fetch_add(1, std::memory_order_relaxed);
        m_nDroppedTotal.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (m_queue.blocks.empty() || m_queue.blocks.back().capacity() - m_queue.blocks.back().size() < size)
    {
        std::string block;
        if (size <= kQueueBlockBytes && !m_spareBlocks.empty())
        {
            block = std::move(m_spareBlocks.back());
            m_spareBlocks.pop_back();
        }
        else
            block.reserve(std::max(size, kQueueBlockBytes));
        m_queue.blocks.push_back(std::move(block));
    }
    std::string& block = m_queue.blocks.back();
    m_queue.lines.push_back(QueuedLine{m_queue.blocks.size() - 1, block.size(), size});
    for (size_t i = 0; i < count; ++i)
        block.append(parts[i]);
    m_queuedBytes += size;
    m_queuedBytesSeen.store(m_queuedBytes, std::memory_order_relaxed);
    return true;
}

void Logger::enqueueParts(const std::string_view* parts, size_t count)
{
    if (getExit())
        return;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        const size_t before = m_queuedBytes;
        const bool wasEmpty = m_queue.lines.empty();
        if (!appendLocked(parts, count))
            return;
        const size_t early = m_queueLimit.load(std::memory_order_relaxed) / kEarlyBatchDivisor;
        wake = wasEmpty || (before < early && m_queuedBytes >= early);
    }
    if (wake && !m_bWriterInParent)
        m_wake.notify_one();
}

void Logger::enqueueWithStackTrace(const std::string& line)
{
    if (getExit())
        return;
    std::vector<std::string> lines;
    lines.push_back(line);
    if (const auto* stack = ThreadTraceStack())
        for (const TraceFrame& frame : *stack)
            lines.push_back(TraceText(frame));
    size_t bytes = 0;
    for (const std::string& text : lines)
        bytes += text.size();
    bool wake;
    {
        // The assert line and its trace lines are queued together or dropped together.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queuedBytes + bytes > m_queueLimit.load(std::memory_order_relaxed))
        {
            m_nDropped.fetch_add(lines.size(), std::memory_order_relaxed);
            m_nDroppedTotal.fetch_add(lines.size(), std::memory_order_relaxed);
            return;
        }
        wake = m_queue.lines.empty();
        for (const std::string& text : lines)
        {
            const std::string_view part = text;
            appendLocked(&part, 1);
        }
    }
    if (wake && !m_bWriterInParent)
        m_wake.notify_one();
}

void Logger::pushStackTrace(const char* function, Clock::time_point time, int line)
{
    if (getExit())
        return;
    if (auto* stack = ThreadTraceStack())
        stack->push_back(TraceFrame{function, time, line, {}});
}

void Logger::pushStackTrace(const std::string& traceLine)
{
    if (getExit())
        return;
    if (auto* stack = ThreadTraceStack())
        stack->push_back(TraceFrame{nullptr, {}, 0, traceLine});
}

void Logger::popStackTrace()
{
    if (getExit())
        return;
    auto* stack = ThreadTraceStack();
    if (stack && !stack->empty())
        stack->pop_back();
}

void Logger::takeQueue(LineQueue& batch)
{
    // The batch given is empty and keeps the room of the last one, which the queue takes over.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    std::swap(batch, m_queue);
    m_queuedBytes = 0;
    m_queuedBytesSeen.store(0, std::memory_order_relaxed);
}

void Logger::recycleBatch()
{
    m_batchLines.clear();
    m_batch.lines.clear();
    if (m_batch.lines.capacity() > kKeptBatchRoom)
        std::vector<QueuedLine>().swap(m_batch.lines);
    if (m_batchLines.capacity() > kKeptBatchRoom)
        std::vector<std::string_view>().swap(m_batchLines);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (std::string& block : m_batch.blocks)
            if (m_spareBlocks.size() < kSpareBlocks && block.capacity() == kQueueBlockBytes)
            {
                block.clear();
                m_spareBlocks.push_back(std::move(block));
            }
    }
    // The rest are freed outside the queue's lock.
    m_batch.blocks.clear();
}

std::string Logger::takeDroppedNotice()
{
    uint64_t dropped = m_nDropped.exchange(0);
    if (dropped == 0)
        return std::string();
    return std::string(__FILE__) + "(" + std::to_string(__LINE__) + "): [LOG_ERR] - " + TimeText() +
           " : Logger::writeLines - " + std::to_string(dropped) +
           " log lines were dropped because the log queue was full\r\n";
}

void Logger::Flush()
{
    // The queue is taken under the file lock, so batches reach the file in the order they were
    // taken whichever thread writes them.
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    takeQueue(m_batch);
    m_batchLines.reserve(m_batch.lines.size() + 1);
    for (const QueuedLine& line : m_batch.lines)
        m_batchLines.push_back(std::string_view(m_batch.blocks[line.block]).substr(line.offset, line.size));
    const std::string dropped = takeDroppedNotice();
    if (!dropped.empty())
        m_batchLines.push_back(dropped);
    writeLinesLocked(m_batchLines);
    recycleBatch();
}

void Logger::reportOpenFailure(int error)
{
    // Said once, on standard error (the journal under systemd): the program goes on without its
    // log, and the lines meanwhile are counted as lost.
    if (m_bOpenFailureReported)
        return;
    m_bOpenFailureReported = true;
    std::fprintf(stderr, "%s: the log file %s cannot be opened (%s): its lines are lost until it can\n",
                 Process::ExecutableName().c_str(), m_currentPath.c_str(), std::strerror(error));
    std::fflush(stderr);
}

bool Logger::openFile()
{
    if (m_fd >= 0)
        return true;
    int fd = open(m_currentPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kLogFileMode);
    if (fd < 0)
    {
        const int error = errno;
        reportOpenFailure(error);
        errno = error;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        reportOpenFailure(EINVAL);
        errno = EINVAL;
        return false;
    }
    if (g_bOwnFilesOnly && st.st_uid != geteuid())
    {
        // Put in place by another account after the set was taken: its owner could empty it.
        close(fd);
        reportOpenFailure(EPERM);
        errno = EPERM;
        return false;
    }
    if (g_bOwnFilesOnly && st.st_nlink != 1)
    {
        // A second name of another file of this account's (a hard link put in its place): the
        // lines would go into that file.
        close(fd);
        reportOpenFailure(EMLINK);
        errno = EMLINK;
        return false;
    }
    m_bOpenFailureReported = false;
    // A file this process owns gets the program's group (the administrators' for the
    // Communications Manager, else the product's) and loses any wider access an older run gave
    // it; a file of another user is left as it is.
    if (st.st_uid == geteuid())
        ServiceAccount::ShareWithGroup(fd, kLogFileMode, g_fileGroup);
    m_fd = fd;
    m_fileSize = static_cast<uint64_t>(st.st_size);
    return true;
}

void Logger::closeFile()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_fileSize = 0;
}

bool Logger::writeText(const std::string& text)
{
    if (!WriteWholeText(m_fd, text))
        return false;
    m_fileSize += text.size();
    return true;
}

void Logger::writeLinesLocked(const std::vector<std::string_view>& given)
{
    if (given.empty())
        return;
    if (m_currentPath.empty() || isFileNameStale())
    {
        // A file still open under the old name (after a roll-over that failed) is left.
        closeFile();
        clearFileNameStale();
        buildFileNames();
    }
    // The line that says which files were passed over goes into the file with this batch, behind
    // the banner when the batch starts with it.
    std::vector<std::string_view> withNotice;
    const std::string notice = std::move(g_slotNotice);
    g_slotNotice.clear();
    if (!notice.empty())
    {
        withNotice = given;
        const size_t at = withNotice.front() == kBanner ? 1 : 0;
        withNotice.insert(withNotice.begin() + static_cast<std::ptrdiff_t>(at), notice);
    }
    const std::vector<std::string_view>& lines = withNotice.empty() ? given : withNotice;
    if (!(m_levelMask & kWriteToFile))
        return;
    const uint64_t limit = m_rules ? m_rules->RollOverSize() : m_rollOverSize;
    // A roll-over that failed is tried again with the next batch, not with every line.
    bool rollOverFailed = false;
    std::string chunk;
    size_t chunkFirst = 0; // index of the first line in chunk
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (m_fd < 0 && !openFile())
        {
            // The rest of this batch is lost; the next one tries again.
            writeFailed(lines.size() - i, errno, limit, rollOverFailed);
            return;
        }
        if (chunk.empty())
        {
            chunkFirst = i;
            // A file already past its size (left so by an older run, or by writes that failed) is
            // rolled over before it takes more.
            if (m_fileSize > limit && !rollOverFailed)
            {
                rollOverFailed = rollOver() != 0;
                if (m_fd < 0 && !openFile())
                {
                    writeFailed(lines.size() - i, errno, limit, rollOverFailed);
                    return;
                }
            }
            while (m_nLostUnreported > 0 && !writeLostNotice())
            {
                const int error = errno;
                if (!(IsNoRoom(error) && makeRoom(limit, rollOverFailed)))
                {
                    writeFailed(lines.size() - i, error, limit, rollOverFailed);
                    return;
                }
            }
        }
        chunk += lines[i];
        // The file rolls over as soon as it passes its size, inside the batch.
        bool pastLimit = m_fileSize + chunk.size() > limit;
        if (chunk.size() >= kWriteChunk || pastLimit || i + 1 == lines.size())
        {
            uint64_t before = m_fileSize;
            while (!writeText(chunk))
            {
                const int error = errno;
                // What reached the file is cut back to its last whole line: the file holds whole
                // lines only, and every line is either in it or counted as lost.
                struct stat st;
                uint64_t reached = fstat(m_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > before
                                       ? static_cast<uint64_t>(st.st_size) - before
                                       : 0;
                uint64_t whole = 0;
                size_t kept = 0;
                for (size_t k = chunkFirst; k <= i && whole + lines[k].size() <= reached; ++k, ++kept)
                    whole += lines[k].size();
                if (ftruncate(m_fd, static_cast<off_t>(before + whole)) == 0)
                    m_fileSize = before + whole;
                else
                    m_fileSize = before + reached;
                // A full disk makes room by dropping the oldest older file, so that the newest
                // lines are kept; the lines that did not reach the file are written again.
                if (IsNoRoom(error) && m_fileSize == before + whole && makeRoom(limit, rollOverFailed))
                {
                    chunkFirst += kept;
                    chunk.clear();
                    for (size_t k = chunkFirst; k <= i; ++k)
                        chunk += lines[k];
                    before = m_fileSize;
                    if (chunk.empty())
                        break;
                    continue;
                }
                writeFailed(lines.size() - chunkFirst - kept, error, limit, rollOverFailed);
                return;
            }
            chunk.clear();
            if (pastLimit && !rollOverFailed)
                rollOverFailed = rollOver() != 0;
        }
    }
}

void Logger::writeFailed(size_t lostLines, int error, uint64_t limit, bool& rollOverFailed)
{
    m_nLostUnreported += lostLines;
    m_nLostTotal.fetch_add(lostLines, std::memory_order_relaxed);
    const bool noRoom = IsNoRoom(error) || error == EFBIG;
    if (noRoom && m_fd >= 0 && m_fileSize >= limit / 2 && !rollOverFailed)
    {
        // No older file is left to drop: the roll-over needs no room, and the next batch that
        // finds the disk full drops the file it made older.
        rollOverFailed = rollOver() != 0;
        return;
    }
    closeFile();
}

bool Logger::makeRoom(uint64_t limit, bool& rollOverFailed)
{
    if (dropOldestOlderFile())
        return true;
    // No older file is left: a file at half its size or more becomes the older one (the
    // roll-over needs no room), to be dropped when the disk is still full.
    if (m_fileSize < limit / 2 || rollOverFailed)
        return false;
    rollOverFailed = rollOver() != 0;
    return !rollOverFailed && openFile();
}

bool Logger::dropOldestOlderFile()
{
    const unsigned kept = m_rules ? 1u : std::max(1u, m_nKeptFiles);
    for (unsigned n = kept; n >= 1; --n)
    {
        const std::string path = olderPathLocked(n);
        if (!fileExists(path))
            continue;
        if (std::remove(path.c_str()) != 0)
            return false;
        logError(__FILE__, "Logger::writeLines", TimeText(), __LINE__,
                 "The disk is full: the oldest log file " + path + " was removed to make room");
        return true;
    }
    return false;
}

bool Logger::writeLostNotice()
{
    const uint64_t lost = m_nLostUnreported;
    const std::string notice = std::string(__FILE__) + "(" + std::to_string(__LINE__) + "): [LOG_ERR] - " +
                               TimeText() + " : Logger::writeLines - " + std::to_string(lost) +
                               " log lines were lost because the log file could not be written\r\n";
    const uint64_t before = m_fileSize;
    if (!writeText(notice))
    {
        const int error = errno;
        if (ftruncate(m_fd, static_cast<off_t>(before)) == 0)
            m_fileSize = before;
        errno = error;
        return false;
    }
    m_nLostUnreported -= lost;
    return true;
}

void Logger::buildFileNames()
{
    std::string name = Process::ExecutableName();
    std::string stem = "AC";
    if (!name.empty())
    {
        size_t cut = name.find(".exe");
        if (cut == std::string::npos)
            cut = name.find(".dll");
        stem = cut == std::string::npos ? name : name.substr(0, cut);
    }
    // The files of an earlier look-up (another root, other rules) are no longer this process's.
    releaseSlot();
    g_slotNotice.clear();
    g_bOwnFilesOnly = false;
    g_fileGroup = ServiceAccount::kGroupName;
    if (m_rules)
    {
        m_rules->FileNames(stem, m_currentPath, m_rolledPath);
        return;
    }
    if (stem.find(':') != std::string::npos)
    {
        m_currentPath = getFullPath(stem + ".log");
        m_rolledPath = getFullPath(stem + "(1).log");
        return;
    }
    m_currentPath.clear();
    m_rolledPath.clear();
    takeSlot(stem);
}

std::string Logger::SlotFileStem(const std::string& stem, unsigned slot)
{
    return slot <= 1 ? stem : stem + "-" + std::to_string(slot);
}

namespace
{
// Opens (creating it when missing) a set's lock file; -1 when it cannot be, or when it is another
// account's: a lock file is its owner's alone, so that no other account can hold it.
int OpenOwnLockFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    // A file with another name elsewhere (a hard link to it in a folder another account writes)
    // may be any file of this account's: never changed here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)
    {
        close(fd);
        return -1;
    }
    // Older versions made lock files readable by the group, which let its members hold them.
    if ((st.st_mode & 07777) != 0600)
        fchmod(fd, 0600);
    return fd;
}

// True when the log file is missing, or is a plain file of this account with no other name.
bool IsOwnFileOrMissing(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}
} // namespace

bool Logger::takeSlot(const std::string& stem)
{
    // Each process of a program writes files of its own, so that one never rolls over, renames or
    // removes another's lines: the first process has the program's files ("stem.log"), one that
    // starts beside it the next free set ("stem-2.log", ...). A set is held by a lock on its lock
    // file for the process's life and taken over by the next process that starts after it ended,
    // so the sets are as many as processes ran at once, never more than kLogSlots. A set that
    // another process holds, or whose files are another account's, is passed over; when none is
    // left the process writes the account's own file, so no other process can silence it.
    const std::string logs = getFullPath("") + "/Logs";
    const std::string folder = LogFiles::FolderFor(logs, stem);
    const bool bService = stem == LogFiles::kServiceProgram;
    g_bOwnFilesOnly = true;
    g_fileGroup = bService ? ServiceAccount::kAdminGroupName : ServiceAccount::kGroupName;
    if (bService || folder == logs)
    {
        // Made here when the installation has not made them (a runtime root of a developer).
        std::error_code ec;
        std::filesystem::create_directories(logs, ec);
    }
    if (bService)
    {
        // The service's folder: its account writes it, the administrators read it.
        if (mkdir(folder.c_str(), 0750) == 0)
            ServiceAccount::ShareWithGroup(folder, 02750, ServiceAccount::kAdminGroupName);
    }
    std::string passed; // the first file passed over, for the line that says so
    bool bAnyLockMade = false;
    for (unsigned slot = 1; slot <= kLogSlots; ++slot)
    {
        const std::string fileStem = SlotFileStem(stem, slot);
        const std::string current = folder + "/" + fileStem + ".log";
        const int fd = OpenOwnLockFile(current + ".lock");
        if (fd < 0)
        {
            if (passed.empty() && fileExists(current + ".lock"))
                passed = current;
            continue;
        }
        bAnyLockMade = true;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            close(fd);
            if (passed.empty())
                passed = current;
            continue;
        }
        // A set whose log file is another account's (or no plain file) is of no use here: its
        // owner could empty it.
        if (!IsOwnFileOrMissing(current) || !IsOwnFileOrMissing(folder + "/" + fileStem + "(1).log"))
        {
            close(fd);
            if (passed.empty())
                passed = current;
            continue;
        }
        m_slotLockFd = fd;
        m_currentPath = current;
        m_rolledPath = folder + "/" + fileStem + "(1).log";
        if (!passed.empty())
            g_slotNotice = std::string(__FILE__) + "(" + std::to_string(__LINE__) + "): [LOG] - " + TimeText() +
                           " : Logger::takeSlot - The log file " + passed +
                           " is held by another process or belongs to another account: this process writes " +
                           m_currentPath + "\r\n";
        return true;
    }
    if (!bAnyLockMade && passed.empty())
    {
        // No lock file could be made at all (no usable log folder): the first set's file is named
        // all the same, so that the failure to open it is told with its name.
        m_currentPath = folder + "/" + stem + ".log";
        m_rolledPath = folder + "/" + stem + "(1).log";
        return false;
    }
    // Every set is held or another account's: the account's own file. Another process of the
    // same account may hold its lock too; the file is then written by both (each line whole).
    const std::string fileStem = LogFiles::AccountFileStem(stem);
    m_currentPath = folder + "/" + fileStem + ".log";
    m_rolledPath = folder + "/" + fileStem + "(1).log";
    const int fd = OpenOwnLockFile(m_currentPath + ".lock");
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
        m_slotLockFd = fd;
    else if (fd >= 0)
        close(fd);
    const std::string text = "The log files from " + passed +
                             " on are held by other processes or belong to other accounts: this process writes " +
                             m_currentPath;
    g_slotNotice = std::string(__FILE__) + "(" + std::to_string(__LINE__) + "): [LOG_ERR] - " + TimeText() +
                   " : Logger::takeSlot - " + text + "\r\n";
    std::fprintf(stderr, "%s: %s\n", Process::ExecutableName().c_str(), text.c_str());
    std::fflush(stderr);
    return true;
}

void Logger::releaseSlot()
{
    if (m_slotLockFd >= 0)
        close(m_slotLockFd);
    m_slotLockFd = -1;
}

std::string Logger::getFullPath(const std::string& relative)
{
    const std::string product = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brelvane\\Halvendrix Console 7.31\\";
    std::string root = RegUtil::getRegValue(product + "Halvendrix Console\\InstallDirectory");
    std::string marker = "/Console";
    if (root.empty())
    {
        root = RegUtil::getRegValue(product + "Halvendrix Console Communication Manager\\InstallDirectory");
        marker = "/Communication Manager";
    }
    if (root.empty())
    {
        // No installation recorded: log under the installation root of the runtime layout rather
        // than at the file-system root.
        root = RuntimeRoot::InstallRoot();
    }
    else
    {
        size_t cut = root.find(marker);
        if (cut != std::string::npos)
            root = root.substr(0, cut);
    }
    std::vector<std::string> pieces = StringUtil::split(relative, "/");
    if (pieces.size() > 1)
    {
        std::string folder = root;
        for (size_t i = 0; i + 1 < pieces.size(); ++i)
            folder += "/" + pieces[i];
        std::error_code ec;
        if (!std::filesystem::exists(folder, ec))
            std::filesystem::create_directories(folder, ec);
    }
    return root + relative;
}

std::string Logger::olderPathLocked(unsigned n) const
{
    if (n <= 1 || m_rules)
        return m_rolledPath;
    // "name(1).log" numbered "name(n).log".
    std::string path = m_rolledPath;
    size_t at = path.rfind("(1)");
    if (at == std::string::npos)
        return path + "." + std::to_string(n);
    return path.replace(at, 3, "(" + std::to_string(n) + ")");
}

int Logger::rollOver()
{
    closeFile();
    if (!m_rules)
    {
        // The set of older files moves up by one; the oldest beyond the set is removed.
        const unsigned kept = std::max(1u, m_nKeptFiles);
        for (unsigned n = kept; n >= 2; --n)
        {
            const std::string from = olderPathLocked(n - 1);
            if (!fileExists(from))
                continue;
            if (std::rename(from.c_str(), olderPathLocked(n).c_str()) != 0)
                logError(__FILE__, "Logger::rollOver", TimeText(), __LINE__,
                         "Problem with rename of an older file: errno: " + std::to_string(errno));
        }
    }
    if (fileExists(m_rolledPath))
    {
        int removed = std::remove(m_rolledPath.c_str());
        if (removed != 0)
            logError(__FILE__, "Logger::rollOver", TimeText(), __LINE__,
                     "Problem with remove function: " + std::to_string(removed) + ", errno: " +
                         std::to_string(errno));
    }
    int renamed = std::rename(m_currentPath.c_str(), m_rolledPath.c_str());
    int renameErrno = errno;
    if (renamed != 0 && m_rules && m_rules->RenameFailed())
    {
        std::lock_guard<std::mutex> lock(m_nameMutex);
        m_bNameStale = true;
    }
    errno = renameErrno;
    if (renamed != 0)
        logError(__FILE__, "Logger::rollOver", TimeText(), __LINE__,
                 "Problem with rename: " + std::to_string(renamed) + ", errno: " + std::to_string(errno));
    return renamed;
}

bool Logger::fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool Logger::isFileNameStale()
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_bNameStale;
}

void Logger::clearFileNameStale()
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_bNameStale = false;
}

std::string Logger::CurrentPath()
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (m_currentPath.empty())
        buildFileNames();
    return m_currentPath;
}

std::string Logger::RolledOverPath()
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (m_rolledPath.empty())
        buildFileNames();
    return m_rolledPath;
}

void Logger::SetKeptFiles(unsigned count)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_nKeptFiles = std::max(1u, count);
}

std::string Logger::OlderFilePath(unsigned n)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (m_rolledPath.empty())
        buildFileNames();
    return olderPathLocked(n);
}

void Logger::EnableAssertWriters(bool enable)
{
    m_bAssertWriters.store(enable);
}

void Logger::SetRollOverSizeForTesting(uint64_t bytes)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_rollOverSize = bytes;
}

void Logger::SetQueueLimitForTesting(size_t bytes)
{
    m_queueLimit.store(bytes);
}

void Logger::SetFileRules(std::shared_ptr<LogFileRules> rules)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_rules = std::move(rules);
    closeFile();
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_bNameStale = true;
}

void Logger::Shutdown()
{
    std::call_once(m_shutdownOnce, [this] {
        // Lines queued before the flag is set are written; later ones are ignored.
        setExit(true);
        if (!m_bWriterInParent)
        {
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
            }
            m_wake.notify_all();
        }
        if (m_writer && m_writer->joinable() && !m_bWriterInParent)
            m_writer->join();
        Flush();
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        closeFile();
    });
}

StackTraceScope::StackTraceScope(const char* function, const char* time, const int& line)
{
    Logger::Instance().pushStackTrace(std::string("[STACK-TRACE]::") + (function ? function : "") + " " +
                                      (time ? time : "") + ": [ Line " + std::to_string(line) + " ]\r\n");
}

StackTraceScope::StackTraceScope(const char* function, Logger::Clock::time_point time, int line)
{
    Logger* logger = g_pMadeLogger.load(std::memory_order_acquire);
    (logger ? *logger : Logger::Instance()).pushStackTrace(function, time, line);
}

StackTraceScope::~StackTraceScope()
{
    Logger* logger = g_pMadeLogger.load(std::memory_order_acquire);
    (logger ? *logger : Logger::Instance()).popStackTrace();
}

// A line's text and the stream that writes into it. The text keeps its room between lines.
class LogStream::CLine : private std::streambuf
{
public:
    CLine() : m_stream(this) {}

    std::ostream& Stream() { return m_stream; }
    const std::string& Text() const { return m_text; }
    // Ready for the next line: no text, and the stream's settings as a new stream has them.
    void Reset()
    {
        // A rare long line does not keep its room for the thread's life.
        if (m_text.capacity() > kKeptLineRoom)
            std::string().swap(m_text);
        m_text.clear();
        m_stream.clear();
        m_stream.flags(std::ios_base::skipws | std::ios_base::dec);
        m_stream.width(0);
        m_stream.precision(6);
        m_stream.fill(' ');
    }

    void Append(std::string_view text) { m_text.append(text); }
    void AppendExcerpt(const Logger::ExcerptText& excerpt) { Logger::AppendExcerpt(m_text, excerpt.text, excerpt.limit); }

    bool m_bBusy = false;

private:
    static constexpr size_t kKeptLineRoom = 4096;

    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_text.append(text, static_cast<size_t>(count));
        return count;
    }

    std::string m_text;
    std::ostream m_stream;
};

namespace
{
// Set once the thread's line is gone (a line written from a later thread-exit or static
// destructor makes its own).
thread_local bool t_bThreadLineGone = false;

struct ThreadLineHolder
{
    LogStream::CLine line;
    ~ThreadLineHolder() { t_bThreadLineGone = true; }
};

// The thread's line, taken until it is given back; null while it is in use or gone.
LogStream::CLine* TakeThreadLine()
{
    if (t_bThreadLineGone)
        return nullptr;
    thread_local ThreadLineHolder holder;
    if (holder.line.m_bBusy)
        return nullptr;
    holder.line.m_bBusy = true;
    return &holder.line;
}
} // namespace

LogStream::LogStream(bool isError, const char* file, const char* function, int line)
    : m_pLine(TakeThreadLine()), m_pOwnLine(m_pLine ? nullptr : std::make_unique<CLine>()),
      m_stream((m_pLine ? *m_pLine : *m_pOwnLine).Stream()), m_file(file ? file : ""),
      m_function(function ? function : ""), m_time(Logger::Clock::now()), m_line(line), m_bError(isError)
{
}

void LogStream::Append(std::string_view text)
{
    Line().Append(text);
}

LogStream& LogStream::operator<<(const Logger::ExcerptText& excerpt)
{
    if (IsPlain())
        Line().AppendExcerpt(excerpt);
    else
        m_stream << Logger::Excerpt(excerpt.text, excerpt.limit);
    return *this;
}

void LogStream::AppendSigned(long long value)
{
    char buffer[24];
    Append(Digits(buffer, value));
}

void LogStream::AppendUnsigned(unsigned long long value)
{
    char buffer[24];
    Append(Digits(buffer, value));
}

LogStream::~LogStream()
{
    const CLine& line = Line();
    Logger::Instance().logLine(m_bError, m_file, m_function, m_time, m_line, line.Text());
    if (m_pLine)
    {
        // The thread's line, given back clean for the next.
        m_pLine->Reset();
        m_pLine->m_bBusy = false;
    }
}
