// Watches how much memory code asks for: the largest single operator new request and the growth
// of the process's peak virtual size. Both are unavailable under the sanitizers, which own the
// allocator; Supported() then says so.
#pragma once

#include <cstddef>

class CAllocationWatch
{
public:
    CAllocationWatch();
    static bool Supported();
    // The largest operator new request since construction.
    size_t LargestNew() const;
    // Growth of the peak virtual size (VmPeak) since construction, in bytes.
    size_t PeakGrowth() const;

private:
    size_t m_nPeakAtStart;
};
