#include "RootPlacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A descriptor closed when it goes.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string Why(const std::string& what)
{
    return what + " (" + std::strerror(errno) + ")";
}

// A name of one component: no folder part, not "." or "..".
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens the folder that takes the new name; a link in its place is not followed.
int OpenFolder(const std::string& folder, std::string& why)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        why = Why(folder + " is not opened as a folder");
    return fd;
}

RootPlacement::Result CreateError(const std::string& path, std::string& why)
{
    if (errno == EEXIST)
    {
        why = path + " is already there; left alone";
        return RootPlacement::Result::Exists;
    }
    why = Why(path + " is not created");
    return RootPlacement::Result::Failed;
}

// Owner first (changing it clears the set-group-id bit), then the mode, both on the descriptor.
bool SetOwner(int fd, const RootPlacement::Owner& owner, const std::string& path, std::string& why)
{
    if ((owner.uid != static_cast<uid_t>(-1) || owner.gid != static_cast<gid_t>(-1)) &&
        fchown(fd, owner.uid, owner.gid) != 0)
    {
        why = Why(path + ": owner not set");
        return false;
    }
    if (owner.mode != RootPlacement::kKeepMode && fchmod(fd, owner.mode) != 0)
    {
        why = Why(path + ": mode not set");
        return false;
    }
    return true;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies what the descriptor `from` reads (the file `source`) into the descriptor `to`.
bool CopyData(int from, int to, const std::string& source, std::string& why)
{
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            why = Why(source + " is not read");
            return false;
        }
        if (n == 0)
            break;
        if (!WriteAll(to, buffer, static_cast<size_t>(n)))
        {
            why = Why("the copy of " + source + " is not written");
            return false;
        }
    }
    if (fsync(to) != 0)
    {
        why = Why("the copy of " + source + " is not written");
        return false;
    }
    return true;
}

// Copies the plain file `source` into the descriptor.
bool CopyFrom(const std::string& source, int to, std::string& why)
{
    Fd from(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (from.get() < 0 || fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        why = Why(source + " is not a plain file to copy");
        return false;
    }
    return CopyData(from.get(), to, source, why);
}

// Splits a path into the folder it lies in and its last name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Puts the file `from` of the folder `fromDir` into the folder `dir` as `name`, never replacing
// what is there; where the file system cannot rename so, a new link does the same (it never
// replaces either) and the old name goes. False with errno set.
bool Arrive(int fromDir, const std::string& from, int dir, const std::string& name)
{
    if (renameat2(fromDir, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if ((errno != EINVAL && errno != ENOSYS) || linkat(fromDir, from.c_str(), dir, name.c_str(), 0) != 0)
        return false;
    unlinkat(fromDir, from.c_str(), 0);
    return true;
}
} // namespace

bool RootPlacement::ParseOwner(const std::string& account, const std::string& mode, Owner& owner, std::string& why)
{
    const size_t colon = account.find(':');
    if (colon == std::string::npos)
    {
        why = "the owner takes USER:GROUP (\"-\" keeps either)";
        return false;
    }
    const std::string user = account.substr(0, colon), group = account.substr(colon + 1);
    owner = Owner();
    if (user != "-")
    {
        const struct passwd* pw = getpwnam(user.c_str());
        if (!pw)
        {
            why = "no account " + user;
            return false;
        }
        owner.uid = pw->pw_uid;
    }
    if (group != "-")
    {
        const struct group* gr = getgrnam(group.c_str());
        if (!gr)
        {
            why = "no group " + group;
            return false;
        }
        owner.gid = gr->gr_gid;
    }
    if (mode == "-")
    {
        owner.mode = kKeepMode;
        return true;
    }
    char* end = nullptr;
    const unsigned long bits = mode.empty() ? 010000 : std::strtoul(mode.c_str(), &end, 8);
    if (mode.empty() || *end != '\0' || bits > 07777)
    {
        why = "the mode takes octal digits up to 7777, or \"-\" (kept)";
        return false;
    }
    owner.mode = static_cast<mode_t>(bits);
    return true;
}

RootPlacement::Result RootPlacement::MakeFile(const std::string& folder, const std::string& name,
                                              const std::string& source, const Owner& owner, std::string& why,
                                              const CreatedHook& created)
{
    const std::string path = folder + "/" + name;
    if (!PlainName(name))
    {
        why = "\"" + name + "\" is no plain file name";
        return Result::Failed;
    }
    Fd dir(OpenFolder(folder, why));
    if (dir.get() < 0)
        return Result::Failed;
    // Created for root alone: nobody reads it before it is complete and has its owner and mode.
    Fd fd(openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return CreateError(path, why);
    if (created)
        created();
    if (!CopyFrom(source, fd.get(), why) || !SetOwner(fd.get(), owner, path, why))
        return Result::Failed;
    return Result::Done;
}

RootPlacement::Result RootPlacement::MakeFolder(const std::string& folder, const std::string& name,
                                                const Owner& owner, std::string& why, const CreatedHook& created)
{
    const std::string path = folder + "/" + name;
    if (!PlainName(name))
    {
        why = "\"" + name + "\" is no plain folder name";
        return Result::Failed;
    }
    Fd dir(OpenFolder(folder, why));
    if (dir.get() < 0)
        return Result::Failed;
    if (mkdirat(dir.get(), name.c_str(), 0700) != 0)
        return CreateError(path, why);
    if (created)
        created();
    // What is opened under the name must be the folder just made, root's and for root alone (a
    // set-group-id bit it took from the folder above aside): one that another account put in its
    // place after the creation is not root's.
    Fd fd(openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0)
    {
        why = Why(path + " was replaced after it was made; left alone");
        return Result::Failed;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700)
    {
        why = path + " was replaced after it was made; left alone";
        return Result::Failed;
    }
    return SetOwner(fd.get(), owner, path, why) ? Result::Done : Result::Failed;
}

RootPlacement::Result RootPlacement::MoveIn(const std::string& source, const std::string& folder,
                                            const std::string& name, const Owner& owner,
                                            const std::vector<uid_t>& owners, std::string& why)
{
    const std::string path = folder + "/" + name;
    std::string from, base;
    SplitPath(source, from, base);
    if (!PlainName(name) || !PlainName(base))
    {
        why = "\"" + (PlainName(name) ? base : name) + "\" is no plain file name";
        return Result::Failed;
    }
    Fd dir(OpenFolder(folder, why));
    if (dir.get() < 0)
        return Result::Failed;
    // Nobody else makes, renames or removes a name in the folder the file leaves: what is checked
    // there is what moves, and the copy is made there unseen.
    Fd fromDir(OpenFolder(from, why));
    if (fromDir.get() < 0)
        return Result::Failed;
    struct stat st;
    if (fstat(fromDir.get(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0)
    {
        why = from + " is not this account's alone; nothing moves out of it";
        return Result::Failed;
    }
    Fd fd(openat(fromDir.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        why = Why(source + " is not a plain file to move");
        return Result::Failed;
    }
    // Another account's file, or one it may reach through a link of its own, is not what the
    // package's steps may take for root's or the service's.
    if (std::find(owners.begin(), owners.end(), st.st_uid) == owners.end())
    {
        why = source + " belongs to another account (uid " + std::to_string(st.st_uid) + "): set aside, not used";
        return Result::SetAside;
    }
    if (st.st_nlink != 1)
    {
        why = source + " has " + std::to_string(st.st_nlink) + " links: set aside, not used";
        return Result::SetAside;
    }
    Owner wanted = owner;
    if (wanted.uid == static_cast<uid_t>(-1))
        wanted.uid = st.st_uid;
    if (wanted.gid == static_cast<gid_t>(-1))
        wanted.gid = st.st_gid;
    if (wanted.mode == kKeepMode)
        wanted.mode = st.st_mode & 07777;
    // What arrives is a new file: a descriptor that another account holds open on the old one
    // reaches nothing of it. A copy that a run cut short left goes first.
    const std::string copy = "." + base + ".moving";
    unlinkat(fromDir.get(), copy.c_str(), 0);
    Fd to(openat(fromDir.get(), copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0)
    {
        why = Why(from + "/" + copy + " is not created");
        return Result::Failed;
    }
    Result result = Result::Failed;
    if (CopyData(fd.get(), to.get(), source, why) && SetOwner(to.get(), wanted, path, why))
    {
        if (Arrive(fromDir.get(), copy, dir.get(), name))
        {
            unlinkat(fromDir.get(), base.c_str(), 0);
            return Result::Done;
        }
        result = CreateError(path, why);
    }
    unlinkat(fromDir.get(), copy.c_str(), 0);
    return result;
}
