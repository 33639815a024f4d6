// The Communications Manager's single-instance mark: an exclusive lock (flock) on a file in the
// runtime folder, named after the instance mutex's name. The kernel releases it when the process
// ends, however it ends, so a crashed instance never blocks the next start.
#pragma once

#include <string>

class CServiceInstanceLock
{
public:
    // Tries to take the lock at once; folder defaults to the runtime folder.
    explicit CServiceInstanceLock(const std::string& name, const std::string& folder = "");
    ~CServiceInstanceLock();
    CServiceInstanceLock(const CServiceInstanceLock&) = delete;
    CServiceInstanceLock& operator=(const CServiceInstanceLock&) = delete;

    bool IsOwned() const { return m_fd >= 0; }
    // True when another process holds the lock.
    bool IsHeldElsewhere() const { return m_bHeldElsewhere; }
    // errno of a failure other than the lock being held elsewhere, 0 otherwise.
    int GetError() const { return m_nError; }
    const std::string& GetPath() const { return m_path; }
    // Releases the lock (also done by the destructor).
    void Release();

private:
    std::string m_path;
    int m_fd = -1;
    bool m_bHeldElsewhere = false;
    int m_nError = 0;
};
