/*
 * Content travels through a uniquely named sibling of the target, which takes the target's name
 * only after its mode, data and flush have all succeeded. Group and mode go on while the file
 * still has its temporary name, so it never appears under the real name with provisional
 * permissions. A failed step after creation removes the sibling; the group change and the final
 * folder flush are best effort.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string FolderOf(const std::string& path)
{
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

gid_t ProductGroup()
{
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r("halvendrix", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_gid;
    return static_cast<gid_t>(-1);
}
} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string& error)
{
    // mkostemp replaces the X's in place, so temp then holds the real name. Staying in the
    // target's folder keeps rename within one file system.
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    // Takes errno by value, because close and unlink may overwrite it.
    auto fail = [&](int code)
    {
        error = std::strerror(code);
        close(fd);
        unlink(temp.c_str());
        return false;
    };
    gid_t group = ProductGroup();
    if (group != static_cast<gid_t>(-1))
        (void)fchown(fd, static_cast<uid_t>(-1), group); // only where the process may
    if (fchmod(fd, mode) != 0)
        return fail(errno);
    size_t written = 0;
    while (written < content.size())
    {
        // write may accept fewer bytes than asked, so the loop resumes after those taken.
        ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0)
        return fail(errno);
    // fail is not used from here on: it would close the descriptor a second time.
    if (close(fd) != 0)
    {
        int code = errno;
        unlink(temp.c_str());
        error = std::strerror(code);
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0)
    {
        int code = errno;
        unlink(temp.c_str());
        error = std::strerror(code);
        return false;
    }
    // Flushing the folder makes the rename itself durable.
    int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        fsync(folder);
        close(folder);
    }
    return true;
}
