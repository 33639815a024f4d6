/*
 * Replaces files through a locked temporary file beside them, and sweeps up temporaries that
 * killed writers leave. The writer and the sweep depend on two shared conventions: the name, built
 * from kTemplateSuffix and recognised by IsTemporaryNameOf, and the flock, which the sweep must
 * win before it unlinks. CopyToNewFile and SetModeOfOwnFile use no temporary file; they rely on
 * open flags and descriptor checks to act on the intended file. WriteWholeText is the write loop
 * shared by the replacement and the copy.
 */
#include "AtomicFile.h"

#include "ServiceAccount.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// mkostemp replaces these six characters with letters and digits.
const char kTemplateSuffix[] = ".XXXXXX";
// Must equal the number of X characters in kTemplateSuffix, or IsTemporaryNameOf matches no name
// that mkostemp makes.
constexpr size_t kRandomLength = 6;

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    // A bare name gives ".", and "/app.conf" gives "/", since cutting at position 0 would leave an
    // empty folder name.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTemporaryNameOf(const std::string& name, const std::string& base)
{
    // For the base "app.conf" (8 characters) only names of 8 + 1 + 6 = 15 characters go on:
    // "app.conf.aB3xY9" passes, "app.conf.bak" does not. The length test comes first and keeps the
    // later indexing in range.
    if (name.size() != base.size() + 1 + kRandomLength || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i)
    {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

bool WriteWholeText(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size())
    {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0)
        {
            // An interrupted call wrote nothing, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string& error,
                         const CAtomicWriteOptions& options)
{
    if (options.keepExistingMode)
    {
        struct stat st;
        // The mask keeps the permission, set-id and sticky bits and drops the file type. When stat
        // fails, as for a new file, the mode argument stands.
        if (stat(path.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    }
    std::string temp = path + kTemplateSuffix;
    // mkostemp overwrites the X characters inside temp, so temp then holds the real name for
    // unlink and rename.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
    {
        int code = errno;
        error = std::strerror(code);
        errno = code;
        return false;
    }
    // Every failure from here on removes the temporary file before it returns.
    auto fail = [&](int code)
    {
        // The code arrives by value, so the caller's errno is read before unlink and close can
        // change it.
        unlink(temp.c_str());
        close(fd);
        error = std::strerror(code);
        errno = code;
        return false;
    };
    // Held until the file is renamed and closed: the mark of a temporary file still being written.
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return fail(errno);
    if (options.productGroup)
        ServiceAccount::ShareWithGroup(fd, mode,
                                       options.adminGroup ? ServiceAccount::kAdminGroupName : ServiceAccount::kGroupName);
    // mkostemp creates the file for its owner only, so the mode is set here; fchmod is not cut by
    // the umask.
    if (fchmod(fd, mode) != 0)
        return fail(errno);
    // The flush must precede the rename, or a crash could leave the final name on incomplete data.
    if (!WriteWholeText(fd, content) || fsync(fd) != 0)
        return fail(errno);
    if (rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    if (close(fd) != 0)
    {
        // The data reached the disk before the rename (fsync above); the new file stands.
    }
    int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the folder makes the rename itself durable. A failure here is not reported, because
    // the new file is already in place.
    if (folder >= 0)
    {
        fsync(folder);
        close(folder);
    }
    return true;
}

int RemoveLeftoverTemporaryFiles(const std::string& path)
{
    std::string folder = FolderOf(path);
    std::string base = BaseNameOf(path);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    // Names are gathered before anything is unlinked, so the folder is not changed by this loop
    // while readdir walks it.
    std::vector<std::string> candidates;
    while (struct dirent* entry = readdir(dir))
        if (IsTemporaryNameOf(entry->d_name, base))
            candidates.push_back(folder + "/" + entry->d_name);
    closedir(dir);

    int removed = 0;
    for (const std::string& candidate : candidates)
    {
        // O_NONBLOCK keeps a FIFO with a matching name from stalling the open; O_NOFOLLOW refuses
        // a symbolic link.
        int fd = open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened, named;
        // A writer that still runs holds the lock; one that finished has renamed the file away, so
        // the name is removed only while it still names the locked file.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(candidate.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev &&
            unlink(candidate.c_str()) == 0)
            ++removed;
        close(fd);
    }
    return removed;
}

bool SetModeOfOwnFile(const std::string& path, mode_t mode)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The tests look at the opened file, not the name again. A link count above 1 is refused,
    // since the mode would change under the other name too.
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    st.st_nlink == 1 && ((st.st_mode & 07777) == mode || fchmod(fd, mode) == 0);
    close(fd);
    return ok;
}

bool CopyToNewFile(const std::string& from, const std::string& to, mode_t mode, std::string& error)
{
    const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    // O_EXCL fails when the name exists in any form, even as a dangling link.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0)
    {
        error = std::strerror(errno);
        close(in);
        return false;
    }
    bool ok = fchmod(out, mode) == 0;
    char buffer[65536];
    while (ok)
    {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Zero is the end of the input and counts as success; a negative result is a read
            // error.
            ok = n == 0;
            break;
        }
        ok = WriteWholeText(out, std::string(buffer, static_cast<size_t>(n)));
    }
    if (ok)
        ok = fsync(out) == 0;
    if (!ok)
    {
        error = std::strerror(errno ? errno : EIO);
        // A failed open returned earlier, so this is not reached for a name that was already
        // taken.
        unlink(to.c_str());
    }
    close(out);
    close(in);
    return ok;
}
