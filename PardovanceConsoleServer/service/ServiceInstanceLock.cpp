/*
 * Tries once, without waiting, to lock a file; the descriptor is kept only on success, so it
 * doubles as the ownership flag.
 */
#include "ServiceInstanceLock.h"

#include "NamedEvent.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CServiceInstanceLock::CServiceInstanceLock(const std::string& name, const std::string& folder)
{
    std::string dir = folder.empty() ? RuntimeRoot::RuntimeDir() : folder;
    m_path = dir + "/" + CNamedEvent::FileSafeName(name) + ".lock";
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0)
    {
        m_nError = errno;
        m_bHeldElsewhere = m_nError == EACCES; // someone else's lock file that we may not open
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Both reads of errno come before close, which may overwrite it.
        m_nError = errno == EWOULDBLOCK ? 0 : errno;
        m_bHeldElsewhere = errno == EWOULDBLOCK;
        close(fd);
        return;
    }
    ServiceAccount::ShareWithGroup(fd, 0660);
    m_fd = fd;
}

CServiceInstanceLock::~CServiceInstanceLock()
{
    Release();
}

void CServiceInstanceLock::Release()
{
    if (m_fd >= 0)
    {
        // The file stays on disk: unlinking it could let two processes lock different files under
        // one path.
        flock(m_fd, LOCK_UN);
        close(m_fd);
        // Makes a second Release, such as the destructor's, do nothing.
        m_fd = -1;
    }
}
