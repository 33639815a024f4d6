#include "NamedEvent.h"

#include "RuntimeRoot.h"
#include "ServiceAccount.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The object every process maps. Waiters never block inside the mutex: they read the wake-up word
// under it and then sleep on that word with a futex, so a waiter that is killed leaves nothing
// behind that could block a later SetEvent.
struct NamedEventShared
{
    uint32_t magic;
    uint32_t layout;
    uint32_t manualReset;
    uint32_t signalled;  // guarded by mutex
    uint32_t generation; // futex word, raised by every SetEvent
    uint32_t reserved;
    pthread_mutex_t mutex; // process-shared, robust
};

namespace
{
constexpr uint32_t kMagic = 0x48564e45; // "HVNE"
constexpr uint32_t kLayout = 1;

bool InitialiseShared(NamedEventShared* shared, bool initiallySet, bool manualReset)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int result = pthread_mutex_init(&shared->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (result != 0)
        return false;
    shared->layout = kLayout;
    shared->manualReset = manualReset ? 1 : 0;
    shared->signalled = initiallySet ? 1 : 0;
    shared->generation = 0;
    shared->reserved = 0;
    __atomic_store_n(&shared->magic, kMagic, __ATOMIC_RELEASE);
    return true;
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

CNamedEvent::CNamedEvent(bool initiallySet, bool manualReset, const std::string& name,
                         const std::string& folder)
    : m_name(name)
{
    std::string dir = folder.empty() ? RuntimeRoot::RuntimeDir() : folder;
    m_path = dir + "/" + FileNameForName(name);
    if (name.empty() || FileSafeName(name).empty())
    {
        m_nError = EINVAL;
        return;
    }

    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
    {
        if (RuntimeRoot::EnsureDirectory(dir, 0770))
            ServiceAccount::ShareWithGroup(dir, 02770);
    }

    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0)
    {
        m_nError = errno;
        return;
    }
    // Creation and initialisation happen under an exclusive lock on the file, so two processes
    // opening a new name at once never both initialise it, and an opener never sees it half made.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && static_cast<size_t>(st.st_size) < sizeof(NamedEventShared))
        ok = ftruncate(fd, sizeof(NamedEventShared)) == 0;
    void* map = MAP_FAILED;
    if (ok)
        map = mmap(nullptr, sizeof(NamedEventShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
    {
        m_nError = errno ? errno : EIO;
        close(fd);
        return;
    }
    auto* shared = static_cast<NamedEventShared*>(map);
    if (__atomic_load_n(&shared->magic, __ATOMIC_ACQUIRE) != kMagic || shared->layout != kLayout)
    {
        if (!InitialiseShared(shared, initiallySet, manualReset))
        {
            m_nError = EIO;
            munmap(map, sizeof(NamedEventShared));
            close(fd);
            return;
        }
        ServiceAccount::ShareWithGroup(fd, 0660);
        m_bExisted = false;
    }
    else
        m_bExisted = true;
    flock(fd, LOCK_UN);
    close(fd);
    m_pShared = shared;
}

CNamedEvent::~CNamedEvent()
{
    if (m_pShared)
        munmap(m_pShared, sizeof(NamedEventShared));
}

bool CNamedEvent::LockShared() const
{
    int result = pthread_mutex_lock(&m_pShared->mutex);
    if (result == EOWNERDEAD)
    {
        // A process died inside SetEvent or ResetEvent; the state word is whole either way.
        pthread_mutex_consistent(&m_pShared->mutex);
        return true;
    }
    return result == 0;
}

void CNamedEvent::UnlockShared() const
{
    pthread_mutex_unlock(&m_pShared->mutex);
}

bool CNamedEvent::IsManualReset() const
{
    return m_pShared && m_pShared->manualReset != 0;
}

bool CNamedEvent::SetEvent()
{
    if (!m_pShared || !LockShared())
        return false;
    m_pShared->signalled = 1;
    __atomic_add_fetch(&m_pShared->generation, 1, __ATOMIC_RELEASE);
    UnlockShared();
    Futex(&m_pShared->generation, FUTEX_WAKE, INT_MAX, nullptr);
    return true;
}

bool CNamedEvent::ResetEvent()
{
    if (!m_pShared || !LockShared())
        return false;
    m_pShared->signalled = 0;
    UnlockShared();
    return true;
}

bool CNamedEvent::IsSet() const
{
    if (!m_pShared || !LockShared())
        return false;
    bool set = m_pShared->signalled != 0;
    UnlockShared();
    return set;
}

bool CNamedEvent::ReadGeneration(uint32_t& generation, bool& set) const
{
    if (!m_pShared || !LockShared())
        return false;
    set = m_pShared->signalled != 0;
    generation = __atomic_load_n(&m_pShared->generation, __ATOMIC_ACQUIRE);
    UnlockShared();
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
    __atomic_add_fetch(&m_pShared->generation, 1, __ATOMIC_RELEASE);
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
        if (!LockShared())
            return WAIT_FAILED;
        if (m_pShared->signalled)
        {
            if (!m_pShared->manualReset)
                m_pShared->signalled = 0;
            UnlockShared();
            return WAIT_OBJECT_0;
        }
        uint32_t generation = __atomic_load_n(&m_pShared->generation, __ATOMIC_ACQUIRE);
        UnlockShared();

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
