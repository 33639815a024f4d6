/*
 * Keeps one process-wide set of link services behind a mutex and hands it out or replaces it only
 * as a whole copy, so no reader sees a half-changed set.
 */
#include "CBoxLinkServices.h"

#include <mutex>

namespace
{
std::mutex& GlobalMutex()
{
    // Built on first use, which C++ makes thread-safe, so it also works during static
    // initialisation.
    static std::mutex m;
    return m;
}
CBoxLinkServices& GlobalServices()
{
    static CBoxLinkServices services;
    return services;
}
} // namespace

// The copy is made before the lock is released; the objects it points to are not owned and must
// outlive its use.
CBoxLinkServices CBoxLinkServices::Global()
{
    std::lock_guard<std::mutex> lock(GlobalMutex());
    return GlobalServices();
}

void CBoxLinkServices::SetGlobal(const CBoxLinkServices& services)
{
    std::lock_guard<std::mutex> lock(GlobalMutex());
    GlobalServices() = services;
}
