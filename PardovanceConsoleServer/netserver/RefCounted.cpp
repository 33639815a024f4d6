/*
 * Counts references atomically; the acquire-release decrement lets the thread that runs
 * OnFinalRelease see the other owners' earlier writes.
 */
#include "RefCounted.h"

long CRefCounted::AddRef()
{
    return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

long CRefCounted::Release()
{
    int32_t nCount = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (nCount == 0)
        OnFinalRelease();
    return nCount;
}

void CRefCounted::OnFinalRelease()
{
    delete this;
}
