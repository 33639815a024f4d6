/*
 * Counts allocations by replacing the global operator new and delete with versions on malloc and
 * free, which keep the largest single request in one process-wide atomic. Constructing a watch
 * zeroes that shared mark and stores the current VmPeak, so a second watch also restarts the first
 * one's LargestNew. In a sanitized build the replacements are left out and the mark stays 0.
 */
#include "AllocationWatch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef HALVENDRIX_SANITIZED
#define ALLOCATION_WATCH 0
#else
#define ALLOCATION_WATCH 1
#endif

namespace
{
std::atomic<size_t> g_nLargestNew{0};

size_t VmPeak()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    size_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmPeak:", 7) == 0)
            kb = std::strtoull(line + 7, nullptr, 10);
    std::fclose(f);
    // The kernel reports kB, so 2048 becomes 2097152 bytes.
    return kb * 1024;
}
} // namespace

#if ALLOCATION_WATCH
// Every operator new of the process, the library's included, comes here.
void* operator new(size_t n)
{
    size_t seen = g_nLargestNew.load();
    // A failed exchange reloads seen, so the loop ends once this request or one at least as large
    // is stored.
    while (n > seen && !g_nLargestNew.compare_exchange_weak(seen, n))
    {
    }
    // malloc(0) may return null, which would be taken for exhausted memory.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
#endif

CAllocationWatch::CAllocationWatch() : m_nPeakAtStart(VmPeak())
{
    g_nLargestNew = 0;
}

bool CAllocationWatch::Supported()
{
    return ALLOCATION_WATCH != 0;
}

size_t CAllocationWatch::LargestNew() const
{
    return g_nLargestNew.load();
}

size_t CAllocationWatch::PeakGrowth() const
{
    size_t now = VmPeak();
    return now > m_nPeakAtStart ? now - m_nPeakAtStart : 0;
}
