#include "RootPlacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Reads what the descriptor `from` (the file `source`) holds, a piece at a time, into `take`, up
// to nMaxBytes: false with why when it cannot be read or holds more than that (it may have grown
// since it was judged); `tooLarge` tells the second.
bool ReadData(int from, const std::string& source, uint64_t nMaxBytes, bool& tooLarge, std::string& why,
              const std::function<bool(const char*, size_t)>& take)
{
    tooLarge = false;
    char buffer[65536];
    uint64_t total = 0;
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
            return true;
        total += static_cast<uint64_t>(n);
        if (total > nMaxBytes)
        {
            tooLarge = true;
            why = source + " holds more than " + std::to_string(nMaxBytes) + " bytes: set aside, not used";
            return false;
        }
        if (!take(buffer, static_cast<size_t>(n)))
            return false;
    }
}

// Why the opened file may hold what an account other than those trusted wrote ("" when it may
// not): another owner, another link, write access for every account or for a group not trusted,
// or an access list of its own.
std::string OthersMayHaveWritten(int fd, const struct stat& st, const RootPlacement::MoveInRules& rules)
{
    if (std::find(rules.owners.begin(), rules.owners.end(), st.st_uid) == rules.owners.end())
        return "belongs to another account (uid " + std::to_string(st.st_uid) + ")";
    if (st.st_nlink != 1)
        return "has " + std::to_string(st.st_nlink) + " links";
    if ((st.st_mode & S_IWOTH) != 0)
        return "may be written by every account";
    if ((st.st_mode & S_IWGRP) != 0 &&
        std::find(rules.writers.begin(), rules.writers.end(), st.st_gid) == rules.writers.end())
        return "may be written by the group " + std::to_string(st.st_gid);
    // An access list may give write access to accounts the mode does not name.
    if (fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0)
        return "has an access list of its own";
    return std::string();
}

// Copies the file `source` (its descriptor `from`) into `to` within the rules' bound, and, when the
// rules judge the content, only a content they accept; result is SetAside when the file is not to
// be used, else Failed, when it returns false.
bool CopyChecked(int from, int to, const std::string& source, const RootPlacement::MoveInRules& rules,
                 RootPlacement::Result& result, std::string& why)
{
    result = RootPlacement::Result::Failed;
    auto write = [&](const char* data, size_t size)
    {
        if (WriteAll(to, data, size))
            return true;
        why = Why("the copy of " + source + " is not written");
        return false;
    };
    // Content to judge is held until it is judged; any other is written as it is read.
    std::string content;
    bool tooLarge = false;
    const bool read = ReadData(from, source, rules.nMaxBytes, tooLarge, why,
                               [&](const char* data, size_t size)
                               {
                                   if (!rules.accepts)
                                       return write(data, size);
                                   content.append(data, size);
                                   return true;
                               });
    if (!read)
    {
        if (tooLarge)
            result = RootPlacement::Result::SetAside;
        return false;
    }
    if (rules.accepts)
    {
        std::string judged;
        if (!rules.accepts(content, judged))
        {
            why = source + " " + judged + ": set aside, not used";
            result = RootPlacement::Result::SetAside;
            return false;
        }
        if (!write(content.data(), content.size()))
            return false;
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
    RootPlacement::Result result;
    return CopyChecked(from.get(), to, source, RootPlacement::MoveInRules(), result, why);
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
                                            const MoveInRules& rules, std::string& why)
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
    // A file that another account may have written, or may reach through a link of its own, is
    // not what the package's steps may take for root's or the service's.
    const std::string others = OthersMayHaveWritten(fd.get(), st, rules);
    if (!others.empty())
    {
        why = source + " " + others + ": set aside, not used";
        return Result::SetAside;
    }
    if (static_cast<uint64_t>(st.st_size) > rules.nMaxBytes)
    {
        why = source + " holds " + std::to_string(st.st_size) + " bytes, more than " +
              std::to_string(rules.nMaxBytes) + ": set aside, not used";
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
    if (CopyChecked(fd.get(), to.get(), source, rules, result, why) && SetOwner(to.get(), wanted, path, why))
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
