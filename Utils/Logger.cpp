#include "Logger.h"

#include "Process.h"
#include "RegUtil.h"
#include "RuntimeRoot.h"
#include "StringUtil.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pthread.h>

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
    std::lock_guard<std::mutex> lock(m_exitMutex);
    return m_bExit;
}

void ExitImpl::setExit(const bool& exit)
{
    std::lock_guard<std::mutex> lock(m_exitMutex);
    m_bExit = exit;
}

Logger& Logger::Instance()
{
    // Never freed: a late call from another static destructor finds the exit flag set and does
    // nothing, instead of touching a destroyed object.
    static Logger* instance = new Logger();
    static LoggerShutdownGuard guard{instance};
    return *instance;
}

std::string Logger::TimeText()
{
    return TimeText(Clock::now());
}

std::string Logger::TimeText(Clock::time_point when)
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
    struct tm local;
    localtime_r(&seconds, &local);
    char buffer[64];
    int n = snprintf(buffer, sizeof buffer, "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900,
                     months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (fraction != 0 && n > 0 && static_cast<size_t>(n) < sizeof buffer)
        snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%06ld", fraction);
    return buffer;
}

Logger::Logger()
{
    start();
}

void Logger::start()
{
    m_queue.push_back(kBanner);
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
    logger.m_queue.clear();
    logger.m_exitMutex.unlock();
    logger.m_queueMutex.unlock();
    logger.m_fileMutex.unlock();
    // A child of fork has no writer thread: its object must not be joined (the logger is never
    // destroyed, so neither is the object). The child's lines are written when it flushes or
    // ends its logging.
    logger.m_bWriterInParent = true;
}

void Logger::writerThread(Logger* logger)
{
    if (!logger || logger->getExit())
        return;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(logger->m_wakeMutex);
            logger->m_wake.wait_for(lock, std::chrono::seconds(1), [logger] { return logger->getExit(); });
        }
        if (logger->getExit())
            return; // Shutdown writes what is left
        logger->Flush();
    }
}

void Logger::log(const std::string& file, const std::string& function, const std::string& time, const int& line,
                 const std::string& text)
{
    if (!(m_levelMask & 0x04))
        return;
    enqueue(file + "(" + std::to_string(line) + "): [LOG] - " + time + " : " + function + " - " + text + "\r\n");
}

void Logger::logError(const std::string& file, const std::string& function, const std::string& time,
                      const int& line, const std::string& text)
{
    if (!(m_levelMask & 0x08))
        return;
    enqueue(file + "(" + std::to_string(line) + "): [LOG_ERR] - " + time + " : " + function + " - " + text +
            "\r\n");
}

void Logger::logAssert(const std::string& file, const std::string& function, const std::string& time,
                       const int& line, const std::string& text)
{
    if (!(m_levelMask & 0x10) || !m_bAssertWriters)
        return;
    enqueueWithStackTrace(file + "(" + std::to_string(line) + "): [ASSERT] - " + time + " : " + function + " - " +
                          text + "\r\n");
}

void Logger::logAssertNoText(const std::string& file, const std::string& function, const std::string& time,
                             const int& line)
{
    if (!(m_levelMask & 0x10) || !m_bAssertWriters)
        return;
    enqueueWithStackTrace(file + "(" + std::to_string(line) + "): [ASSERT] - " + time + " : " + function + "\r\n");
}

void Logger::enqueue(const std::string& line)
{
    if (getExit())
        return;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(line);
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
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.insert(m_queue.end(), lines.begin(), lines.end());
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

void Logger::takeQueue(std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    lines.swap(m_queue);
}

void Logger::Flush()
{
    std::vector<std::string> batch;
    takeQueue(batch);
    writeLines(batch);
}

void Logger::writeLines(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    if (m_currentPath.empty() || isFileNameStale())
    {
        clearFileNameStale();
        buildFileNames();
    }
    if (!m_stream)
    {
        auto file = std::make_unique<std::ofstream>(m_currentPath, std::ios::out | std::ios::app | std::ios::ate);
        if (!file->is_open())
            return; // this batch is lost; the next one tries again
        m_stream = std::move(file);
    }
    if (m_levelMask & 0x02)
        for (const std::string& line : lines)
            *m_stream << line;
    m_stream->flush();
    auto position = m_stream->tellp();
    uint64_t limit = m_rules ? m_rules->RollOverSize() : m_rollOverSize;
    if (position > 0 && static_cast<uint64_t>(position) > limit)
        rollOver();
}

void Logger::buildFileNames()
{
    std::string current, rolled;
    std::string name = Process::ExecutableName();
    std::string stem = "AC";
    if (!name.empty())
    {
        size_t cut = name.find(".exe");
        if (cut == std::string::npos)
            cut = name.find(".dll");
        stem = cut == std::string::npos ? name : name.substr(0, cut);
    }
    if (m_rules)
    {
        m_rules->FileNames(stem, m_currentPath, m_rolledPath);
        return;
    }
    current = stem + ".log";
    rolled = stem + "(1).log";
    if (current.find(':') == std::string::npos)
    {
        current = "/Logs/" + current;
        rolled = "/Logs/" + rolled;
    }
    m_currentPath = getFullPath(current);
    m_rolledPath = getFullPath(rolled);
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

int Logger::rollOver()
{
    m_stream.reset();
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

void Logger::EnableAssertWriters(bool enable)
{
    m_bAssertWriters.store(enable);
}

void Logger::SetRollOverSizeForTesting(uint64_t bytes)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_rollOverSize = bytes;
}

void Logger::SetFileRules(std::shared_ptr<LogFileRules> rules)
{
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_rules = std::move(rules);
    m_stream.reset();
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_bNameStale = true;
}

void Logger::Shutdown()
{
    std::call_once(m_shutdownOnce, [this] {
        // Lines queued before the flag is set are written; later ones are ignored.
        setExit(true);
        {
            std::lock_guard<std::mutex> lock(m_wakeMutex);
        }
        m_wake.notify_all();
        if (m_writer && m_writer->joinable() && !m_bWriterInParent)
            m_writer->join();
        Flush();
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        m_stream.reset();
    });
}

StackTraceScope::StackTraceScope(const char* function, const char* time, const int& line)
{
    Logger::Instance().pushStackTrace(std::string("[STACK-TRACE]::") + (function ? function : "") + " " +
                                      (time ? time : "") + ": [ Line " + std::to_string(line) + " ]\r\n");
}

StackTraceScope::StackTraceScope(const char* function, Logger::Clock::time_point time, int line)
{
    Logger::Instance().pushStackTrace(function, time, line);
}

StackTraceScope::~StackTraceScope()
{
    Logger::Instance().popStackTrace();
}

LogStream::LogStream(const bool& isError, std::string file, std::string function, std::string time,
                     const int& line)
    : m_file(std::move(file)), m_function(std::move(function)), m_time(std::move(time)), m_line(line),
      m_bError(isError)
{
}

LogStream::~LogStream()
{
    if (m_bError)
        Logger::Instance().logError(m_file, m_function, m_time, m_line, str());
    else
        Logger::Instance().log(m_file, m_function, m_time, m_line, str());
}
