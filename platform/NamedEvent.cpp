#include "NamedEvent.h"

#include "NamedObject.h"
#include "RuntimeRoot.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The object every process maps. It holds no lock: every operation is one atomic step on its words,
// so no process that opens the file can hold anything that blocks another one, and a process killed
// in the middle of any operation leaves the object whole. Waiters sleep on the wake-up word with a
// futex.
struct NamedEventShared
{
    uint32_t magic;
    uint32_t layout;
    uint32_t manualReset;
    uint32_t signalled;  // 0 or 1
    uint32_t generation; // futex word, raised by every SetEvent
    uint32_t reserved;
};

namespace
{
constexpr uint32_t kMagic = 0x48564e45; // "HVNE"
constexpr uint32_t kLayout = 2;          // 1 was a layout with a process-shared mutex
// A name that other processes keep replacing in between is given up after so many tries.
constexpr int kCreateAttempts = 8;

uint32_t Load(const uint32_t& word)
{
    return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}

long Futex(uint32_t* word, int op, uint32_t value, const struct timespec* timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

bool IsPlainByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}
} // namespace

std::string CNamedEvent::FileSafeName(const std::string& name)
{
    std::string rest = name;
    for (const char* prefix : {"Global\\", "Local\\"})
    {
        std::string p(prefix);
        if (rest.compare(0, p.size(), p) == 0)
        {
            rest = rest.substr(p.size());
            break;
        }
    }
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(rest[i]);
        if (IsPlainByte(c) && !(i == 0 && c == '.'))
            out += static_cast<char>(c);
        else
        {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string CNamedEvent::FileNameForName(const std::string& name)
{
    return FileSafeName(name) + ".event";
}

namespace
{
// The file's folder: created when missing (the tray folder with its own rules, any other folder
// for this process alone).
void EnsureFolder(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return;
    if (dir == RuntimeRoot::TrayDir())
        NamedObject::EnsureTrayDir();
    else
        RuntimeRoot::EnsureDirectory(dir, 0770);
}

// Makes a new object under a temporary name beside path and returns its descriptor, or -1 with
// errno. The file takes the folder's group (the folders of shared events pass theirs on) and
// mode 0660 whatever the umask.
int MakeTemporaryObject(const std::string& path, bool initiallySet, bool manualReset, std::string& temporary)
{
    temporary = path + ".new-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    NamedEventShared shared{};
    shared.magic = kMagic;
    shared.layout = kLayout;
    shared.manualReset = manualReset ? 1 : 0;
    shared.signalled = initiallySet ? 1 : 0;
    if (fchmod(fd, 0660) != 0 || pwrite(fd, &shared, sizeof shared, 0) != static_cast<ssize_t>(sizeof shared))
    {
        int error = errno ? errno : EIO;
        close(fd);
        unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

// Whether the open file is a whole object of this layout.
bool IsWholeObject(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != sizeof(NamedEventShared))
        return false;
    NamedEventShared shared{};
    return pread(fd, &shared, sizeof shared, 0) == static_cast<ssize_t>(sizeof shared) && shared.magic == kMagic &&
           shared.layout == kLayout && shared.signalled <= 1;
}
} // namespace

CNamedEvent::CNamedEvent(bool initiallySet, bool manualReset, const std::string& name,
                         const std::string& folder)
    : m_name(name)
{
    std::string dir = folder.empty() ? RuntimeRoot::TrayDir() : folder;
    m_path = dir + "/" + FileNameForName(name);
    if (name.empty() || FileSafeName(name).empty())
    {
        m_nError = EINVAL;
        return;
    }
    EnsureFolder(dir);

    // Nothing here waits for another process: an object is made whole under a temporary name and
    // linked in, so an opener finds either no file or a whole one. A file that is not a whole
    // object (left by an older version, truncated, planted) is replaced by a fresh one.
    int fd = -1;
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt)
    {
        // Not blocking: a FIFO planted under the name must not hold the opener.
        fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        bool replace = false;
        if (fd >= 0)
        {
            if (IsWholeObject(fd))
            {
                m_bExisted = true;
                break;
            }
            close(fd);
            fd = -1;
            replace = true;
        }
        else if (errno != ENOENT)
        {
            m_nError = errno;
            return;
        }
        std::string temporary;
        int made = MakeTemporaryObject(m_path, initiallySet, manualReset, temporary);
        if (made < 0)
        {
            m_nError = errno ? errno : EIO;
            return;
        }
        int result = replace ? rename(temporary.c_str(), m_path.c_str()) : link(temporary.c_str(), m_path.c_str());
        int error = errno;
        unlink(temporary.c_str());
        if (result == 0)
        {
            fd = made;
            m_bExisted = false;
            break;
        }
        close(made);
        if (error != EEXIST)
        {
            m_nError = error;
            return;
        }
        // Another process linked its object in first: open that one.
    }
    if (fd < 0)
    {
        m_nError = EAGAIN;
        return;
    }
    void* map = mmap(nullptr, sizeof(NamedEventShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int error = errno;
    close(fd);
    if (map == MAP_FAILED)
    {
        m_nError = error ? error : EIO;
        return;
    }
    m_pShared = static_cast<NamedEventShared*>(map);
}

CNamedEvent::~CNamedEvent()
{
    if (m_pShared)
        munmap(m_pShared, sizeof(NamedEventShared));
}

bool CNamedEvent::IsManualReset() const
{
    return m_pShared && Load(m_pShared->manualReset) != 0;
}

bool CNamedEvent::SetEvent()
{
    if (!m_pShared)
        return false;
    __atomic_store_n(&m_pShared->signalled, 1u, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&m_pShared->generation, 1, __ATOMIC_SEQ_CST);
    Futex(&m_pShared->generation, FUTEX_WAKE, INT_MAX, nullptr);
    return true;
}

bool CNamedEvent::ResetEvent()
{
    if (!m_pShared)
        return false;
    __atomic_store_n(&m_pShared->signalled, 0u, __ATOMIC_SEQ_CST);
    return true;
}

bool CNamedEvent::IsSet() const
{
    return m_pShared && Load(m_pShared->signalled) != 0;
}

bool CNamedEvent::ReadGeneration(uint32_t& generation, bool& set) const
{
    if (!m_pShared)
        return false;
    // The number first: a SetEvent after it raises the number again, so a watcher that saw the
    // state before that set still wakes for it.
    generation = Load(m_pShared->generation);
    set = Load(m_pShared->signalled) != 0;
    return true;
}

void CNamedEvent::WaitForGenerationChange(uint32_t generation) const
{
    if (m_pShared)
        Futex(&m_pShared->generation, FUTEX_WAIT, generation, nullptr);
}

bool CNamedEvent::WaitForAnyGenerationChange(const std::vector<const CNamedEvent*>& events,
                                             const std::vector<uint32_t>& generations)
{
    if (events.empty() || events.size() != generations.size() || events.size() > kMaxWaitForSeveral)
        return false;
    std::vector<struct futex_waitv> waiters(events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (!events[i] || !events[i]->m_pShared)
            return false;
        waiters[i].val = generations[i];
        waiters[i].uaddr = reinterpret_cast<uintptr_t>(&events[i]->m_pShared->generation);
        // Not private: the word lives in a mapping that other processes share.
        waiters[i].flags = FUTEX_32;
        waiters[i].__reserved = 0;
    }
#ifdef SYS_futex_waitv
    // Returns at once (EAGAIN) when a word already differs from the number given for it.
    long result = syscall(SYS_futex_waitv, waiters.data(), static_cast<unsigned>(waiters.size()), 0u,
                          nullptr, CLOCK_MONOTONIC);
    return result >= 0 || errno == EAGAIN || errno == EINTR;
#else
    return false;
#endif
}

bool CNamedEvent::CanWaitForSeveral()
{
#ifdef SYS_futex_waitv
    // An empty list is refused with EINVAL by a kernel that knows the call, ENOSYS otherwise.
    static const bool supported = syscall(SYS_futex_waitv, nullptr, 0u, 0u, nullptr, CLOCK_MONOTONIC) == 0 ||
                                  errno != ENOSYS;
    return supported;
#else
    return false;
#endif
}

void CNamedEvent::Interrupt()
{
    if (!m_pShared)
        return;
    // Raising the word makes a watcher that is just about to sleep return at once.
    __atomic_add_fetch(&m_pShared->generation, 1, __ATOMIC_SEQ_CST);
    Futex(&m_pShared->generation, FUTEX_WAKE, INT_MAX, nullptr);
}

DWORD CNamedEvent::Wait(DWORD timeout)
{
    if (!m_pShared)
        return WAIT_FAILED;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout == INFINITE ? 0 : timeout);
    for (;;)
    {
        uint32_t generation = Load(m_pShared->generation);
        if (Load(m_pShared->manualReset))
        {
            if (Load(m_pShared->signalled))
                return WAIT_OBJECT_0;
        }
        else
        {
            // Only one waiter takes the signal of an auto-reset event.
            uint32_t expected = 1;
            if (__atomic_compare_exchange_n(&m_pShared->signalled, &expected, 0u, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST))
                return WAIT_OBJECT_0;
        }

        struct timespec remaining;
        const struct timespec* limit = nullptr;
        if (timeout != INFINITE)
        {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return WAIT_TIMEOUT;
            remaining.tv_sec = static_cast<time_t>(left / 1000000000);
            remaining.tv_nsec = static_cast<long>(left % 1000000000);
            limit = &remaining;
        }
        // Returns at once when a SetEvent raised the word after it was read above.
        Futex(&m_pShared->generation, FUTEX_WAIT, generation, limit);
    }
}

DWORD WaitForSingleObject(CNamedEvent& event, DWORD timeout)
{
    return event.Wait(timeout);
}
