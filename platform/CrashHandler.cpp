/*
 * Turns a fatal signal into a report on disk. Install fills one shared state object, loads the
 * unwinder and only then routes the signals to Handler, which claims the report for its thread and
 * has WriteReport produce it line by line. TellUser then runs a hook or a command if the report
 * was written and the program is not quiet. Last, the default actions come back and the signal is
 * raised again. The handler reads the shared state without the settings mutex, and builds text in
 * fixed buffers because the heap may be locked or damaged when the fault strikes.
 */
#include "CrashHandler.h"

#include "Process.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace
{
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr size_t kAltStackSize = 256 * 1024;

// Prepared at Install and read by the handler. Never destroyed, so that a fault while the
// process's static objects are being destroyed is still reported.
struct CCrashState
{
    std::vector<std::string> folders;
    std::string prefix = "DUMP";
    std::string version;
    std::string message;
    std::string program;
    long utcOffset = 0; // seconds east of UTC when installed
    std::atomic<bool> quiet{false};
    std::atomic<CCrashHandler::MessageHook> hook{nullptr};
    std::vector<std::string> commandArgs; // with the message as the last argument
    std::vector<char*> commandArgv;       // pointers into commandArgs, null-terminated
    // Taken by Install and SetMessageCommand. The handler does not take it, since the interrupted
    // thread might be holding it.
    std::mutex settingsMutex;
    // The thread that writes the report (0: none yet).
    std::atomic<long> owner{0};
};

CCrashState& State()
{
    // The first call allocates. Install goes through here before it routes a signal, so the
    // handler finds the object already built.
    static CCrashState& state = *new CCrashState;
    return state;
}

long ThreadId()
{
    // The kernel's id for the thread. It is not 0, which leaves 0 free to mean "no owner" in
    // CCrashState.
    return syscall(SYS_gettid);
}

// Text building without allocation, for signal context.
class CSafeText
{
public:
    CSafeText(char* buffer, size_t size) : m_buffer(buffer), m_size(size) { Terminate(); }
    CSafeText& Add(const char* text)
    {
        while (text && *text)
            Put(*text++);
        return *this;
    }
    CSafeText& Add(const std::string& text)
    {
        for (char c : text)
            Put(c);
        return *this;
    }
    // Decimal, at least width digits (zero-filled).
    CSafeText& Dec(long long value, int width = 1)
    {
        char digits[24];
        int n = 0;
        // Negating in unsigned arithmetic also works for the lowest long long, whose positive
        // counterpart does not fit the signed type.
        unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
        do
        {
            // Digits come out lowest first and are put in reverse below. Dec(7, 2) collects "7",
            // adds one zero and gives "07". Dec(0) still gives "0" because the loop body runs
            // before v is tested.
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        // The sign does not count towards width: Dec(-5, 3) gives "-005".
        if (value < 0)
            Put('-');
        for (int i = n; i < width; ++i)
            Put('0');
        while (n)
            Put(digits[--n]);
        return *this;
    }
    CSafeText& Hex(unsigned long long value, int width = 16)
    {
        Add("0x");
        // Fixed width, highest digit first: Hex(0x2a, 4) shifts by 12, 8, 4 and 0 and gives
        // "0x002a".
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            Put("0123456789abcdef"[(value >> shift) & 0xF]);
        return *this;
    }
    bool Fits() const { return !m_bOverflow; }
    size_t Length() const { return m_length; }
    const char* Text() const { return m_buffer; }
    void Clear()
    {
        m_length = 0;
        Terminate();
    }

private:
    void Put(char c)
    {
        // One byte is kept for the terminator, so a buffer of 4 takes 3 characters. What does not
        // fit is dropped, and Fits() reports it from then on, even after Clear.
        if (m_length + 1 >= m_size)
        {
            m_bOverflow = true;
            return;
        }
        m_buffer[m_length++] = c;
        Terminate();
    }
    void Terminate()
    {
        if (m_size)
            m_buffer[m_length < m_size ? m_length : m_size - 1] = '\0';
    }
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
    bool m_bOverflow = false;
};

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as a failure, because retrying without progress could loop for
        // ever.
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a text line by line to the report; remembers a failed write.
class CReportWriter
{
public:
    explicit CReportWriter(int fd) : m_fd(fd), m_text(m_buffer, sizeof m_buffer) {}
    CSafeText& Line() { return m_text; }
    void End()
    {
        m_text.Add("\n");
        Flush();
    }
    void Flush()
    {
        // WriteAll stands first so that later lines are still tried after one has failed; m_bOk
        // stays false once it is false.
        m_bOk = WriteAll(m_fd, m_text.Text(), m_text.Length()) && m_bOk;
        m_text.Clear();
    }
    bool Ok() const { return m_bOk; }
    int Fd() const { return m_fd; }
    void Failed() { m_bOk = false; }

private:
    int m_fd;
    char m_buffer[1024];
    // Points into m_buffer of the same object, so a writer is passed by reference and must not be
    // copied.
    CSafeText m_text;
    bool m_bOk = true;
};

const char* SignalName(int sig)
{
    switch (sig)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "signal";
    }
}

// Local civil time of a UTC time, with the offset recorded at Install.
void LocalTime(time_t utc, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    // The usual local time functions may take locks or load zone data, which is not allowed in a
    // signal handler. Adding the recorded offset needs neither.
    long long t = static_cast<long long>(utc) + State().utcOffset;
    long long days = t / 86400;
    long long rest = t % 86400;
    // Division rounds towards zero, so times before 1970 need a correction: t = -3600 gives rest
    // -3600, which becomes 82800 on the day before, 23:00.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    hour = static_cast<int>(rest / 3600);
    minute = static_cast<int>(rest / 60 % 60);
    second = static_cast<int>(rest % 60);
    // Days since 1970-01-01 to a proleptic Gregorian date.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative days makes the division
    // round down, so day -1 falls into era -1.
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long dayOfEra = days - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March, which puts the leap day at the end of the counted year. Day 0
    // of 1970 becomes 719468: era 4, yearOfEra 369, dayOfYear 306, mp 10. That is day 1, month 1,
    // and January belongs to the next civil year: 369 + 1600 + 1 = 1970.
    long long mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool CreateFolders()
{
    if (State().folders.empty())
        return false;
    // Parents must come before their children in the list, since mkdir makes one level. A folder
    // that exists already is fine.
    for (const std::string& folder : State().folders)
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    // EEXIST is also the answer when a plain file has that name, so the last entry is checked to
    // be a folder.
    struct stat st;
    return stat(State().folders.back().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteRegisters(CReportWriter& out, void* context)
{
    out.Line().Add("Registers:");
    out.End();
    if (!context)
        return;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    static const char* const names[] = {"R8",  "R9",  "R10",    "R11", "R12",    "R13",     "R14", "R15",
                                        "RDI", "RSI", "RBP",    "RBX", "RDX",    "RAX",     "RCX", "RSP",
                                        "RIP", "EFL", "CSGSFS", "ERR", "TRAPNO", "OLDMASK", "CR2"};
    // A name belongs to the register at the same index of gregs, so the order of the table
    // matters. The loop stops at the shorter of the two.
    for (int i = 0; i < NGREG && i < static_cast<int>(sizeof names / sizeof names[0]); ++i)
    {
        out.Line().Add("  ").Add(names[i]).Add(" ").Hex(
            static_cast<unsigned long long>(uc->uc_mcontext.gregs[i]));
        out.End();
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i)
    {
        out.Line().Add("  X").Dec(i).Add(" ").Hex(uc->uc_mcontext.regs[i]);
        out.End();
    }
    out.Line().Add("  SP ").Hex(uc->uc_mcontext.sp);
    out.End();
    out.Line().Add("  PC ").Hex(uc->uc_mcontext.pc);
    out.End();
    out.Line().Add("  PSTATE ").Hex(uc->uc_mcontext.pstate);
    out.End();
#else
    (void)uc;
    out.Line().Add("  (not available on this machine)");
    out.End();
#endif
}

void CopyFile(CReportWriter& out, const char* path)
{
    int in = open(path, O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened is left out and does not make the report count as failed.
    if (in < 0)
        return;
    char buffer[4096];
    for (;;)
    {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!WriteAll(out.Fd(), buffer, static_cast<size_t>(n)))
        {
            out.Failed();
            break;
        }
    }
    close(in);
}

bool WriteReport(int sig, siginfo_t* info, void* context, long tid)
{
    char path[PATH_MAX];
    bool folderReady = CreateFolders();
    // Without a usable folder the name is built for the current one instead.
    if (!CCrashHandler::MakeDumpFileName(path, sizeof path, !folderReady))
        return false;
    // Each report has a name of its own (process, thread, second): one already there was put there
    // by someone else, perhaps as a link in a folder others can write, and is never written through.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    CReportWriter out(fd);
    int year, month, day, hour, minute, second;
    LocalTime(time(nullptr), year, month, day, hour, minute, second);
    out.Line().Add("Crash report");
    out.End();
    out.Line().Add("Program: ").Add(State().program);
    out.End();
    out.Line().Add("Version: ").Add(State().version);
    out.End();
    out.Line().Add("Process: ").Dec(getpid());
    out.End();
    out.Line().Add("Thread: ").Dec(tid);
    out.End();
    // Two statements build one line: nothing is written until End.
    out.Line().Add("Time: ").Dec(year, 4).Add("-").Dec(month, 2).Add("-").Dec(day, 2).Add(" ");
    out.Line().Dec(hour, 2).Add(":").Dec(minute, 2).Add(":").Dec(second, 2);
    out.End();
    out.Line()
        .Add("Signal: ")
        .Dec(sig)
        .Add(" (")
        .Add(SignalName(sig))
        .Add("), code ")
        .Dec(info ? info->si_code : 0);
    out.End();
    out.Line().Add("Fault address: ").Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    out.End();
    WriteRegisters(out, context);

    out.Line().Add("Backtrace:");
    out.End();
    void* frames[64];
    // Every line so far has already gone to the file, so a second fault while walking a damaged
    // stack loses none of them. backtrace_symbols_fd writes straight to the descriptor, where
    // backtrace_symbols would allocate.
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);

    out.Line().Add("Memory map:");
    out.End();
    CopyFile(out, "/proc/self/maps");
    bool ok = out.Ok();
    // EINVAL means that this kind of file cannot be synchronized, which is no loss of data.
    if (fsync(fd) != 0 && errno != EINVAL)
        ok = false;
    // close stands first so that the descriptor is closed even when ok is already false.
    ok = close(fd) == 0 && ok;
    return ok;
}

void TellUser()
{
    if (CCrashHandler::MessageHook hook = State().hook.load())
    {
        hook(State().message.c_str());
        return;
    }
    // A configured command has at least three entries: program, message and the closing null.
    if (State().commandArgv.size() < 2)
        return;
    // The child borrows the parent's memory until it calls execve or _exit, so it does nothing
    // else.
    pid_t pid = vfork();
    if (pid == 0)
    {
        // No search through PATH takes place: the first argument has to be a path to the program.
        execve(State().commandArgv[0], State().commandArgv.data(), environ);
        _exit(127);
    }
    if (pid > 0)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
}

void RestoreDefaults()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    // Handlers that were set before Install are not remembered, so they do not come back.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
}

void Handler(int sig, siginfo_t* info, void* context)
{
    int savedErrno = errno;
    long tid = ThreadId();
    long expected = 0;
    // Only one thread can change owner from 0. On failure expected receives the current owner: if
    // thread 812 is writing, thread 813 reads 812 and parks, while 812 itself reads its own id and
    // knows that it faulted in here.
    if (!State().owner.compare_exchange_strong(expected, tid))
    {
        if (expected != tid)
        {
            // Another thread writes the report and then ends the process.
            for (;;)
                pause();
        }
        // A fault inside the handler itself: end at once.
        RestoreDefaults();
        // The signal is blocked while its handler runs, so it takes effect on return, by then with
        // the default action.
        raise(sig);
        return;
    }
    bool written = WriteReport(sig, info, context, tid);
    if (written && !State().quiet.load())
        TellUser();
    // The handler runs once: later faults take the default action, and this signal, raised
    // again, ends the process when the handler returns.
    RestoreDefaults();
    raise(sig);
    errno = savedErrno;
}

struct CAltStack
{
    void* memory = nullptr;
    ~CAltStack()
    {
        if (!memory)
            return;
        // The kernel must stop using the stack before its memory is unmapped.
        stack_t off;
        memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAltStackSize);
    }
};
} // namespace

void CCrashHandler::PrepareThread()
{
    thread_local CAltStack stack;
    if (stack.memory)
        return;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Failure is not reported; the thread simply goes on without an alternate stack.
    if (memory == MAP_FAILED)
        return;
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_sp = memory;
    st.ss_size = kAltStackSize;
    if (sigaltstack(&st, nullptr) != 0)
    {
        munmap(memory, kAltStackSize);
        return;
    }
    // Recorded only once the kernel has accepted the stack, so the destructor never undoes a setup
    // that failed.
    stack.memory = memory;
}

void CCrashHandler::Install(const Settings& settings)
{
    {
        std::lock_guard<std::mutex> lock(State().settingsMutex);
        State().folders = settings.folders;
        State().prefix = settings.filePrefix;
        State().version = settings.versionText;
        State().message = settings.messageText;
        State().program = Process::ExecutablePath();
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        State().utcOffset = local.tm_gmtoff;
        // A command was set before this call and carries the old message. Replacing the string can
        // move its characters, so the pointer is renewed too. It sits just before the null: with
        // one program argument, commandArgv has 3 entries and index 1 is the message.
        if (!State().commandArgs.empty())
        {
            State().commandArgs.back() = State().message;
            State().commandArgv[State().commandArgv.size() - 2] = State().commandArgs.back().data();
        }
    }
    // The first backtrace loads the unwinder, which must not happen in the handler.
    void* frames[4];
    backtrace(frames, 4);
    // Lets the handler write a report again after a repeated Install.
    State().owner.store(0);

    PrepareThread();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = &Handler;
    // Other fatal signals stay unblocked in the handler, so a fault of another kind inside it
    // enters Handler again and is recognized by its owner.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
}

void CCrashHandler::Uninstall()
{
    // The alternate stack stays with its thread until the thread ends.
    RestoreDefaults();
}

void CCrashHandler::SetQuiet(bool quiet)
{
    State().quiet.store(quiet);
}

bool CCrashHandler::IsQuiet()
{
    return State().quiet.load();
}

void CCrashHandler::SetMessageCommand(const std::vector<std::string>& argv)
{
    std::lock_guard<std::mutex> lock(State().settingsMutex);
    State().commandArgv.clear();
    State().commandArgs = argv;
    if (argv.empty())
        return;
    State().commandArgs.push_back(State().message);
    // Pointers are taken only after the last push_back, because growing the vector moves the
    // strings.
    for (std::string& arg : State().commandArgs)
        State().commandArgv.push_back(arg.data());
    State().commandArgv.push_back(nullptr);
}

void CCrashHandler::SetMessageHook(MessageHook hook)
{
    // A null hook brings the command back into use.
    State().hook.store(hook);
}

bool CCrashHandler::MakeDumpFileName(char* buffer, size_t size, bool useCurrentFolder)
{
    if (!buffer || size == 0)
        return false;
    CSafeText name(buffer, size);
    if (useCurrentFolder || State().folders.empty())
        name.Add("./");
    else
        name.Add(State().folders.back()).Add("/");
    int year, month, day, hour, minute, second;
    LocalTime(time(nullptr), year, month, day, hour, minute, second);
    // Process 812 and thread 815 at time 0 with offset 0 give "DUMP-812-815-19700101-000000.dmp"
    // under the default prefix.
    name.Add(State().prefix).Add("-").Dec(getpid()).Add("-").Dec(ThreadId()).Add("-");
    name.Dec(year, 4).Dec(month, 2).Dec(day, 2).Add("-").Dec(hour, 2).Dec(minute, 2).Dec(second, 2).Add(
        ".dmp");
    return name.Fits();
}
