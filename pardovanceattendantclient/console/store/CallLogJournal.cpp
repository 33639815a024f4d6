#include "CallLogJournal.h"

#include "AtomicFile.h"
#include "RuntimeRoot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// More than this is no file of waiting entries (the queue holds far less); the rest is not read.
constexpr size_t kMaxRead = 64u << 20;

std::string SystemError(int code)
{
    return std::strerror(code);
}

// Opens the folder name (made for this account alone when missing) relative to the folder at,
// without following a link. It must be a folder of this account's without any of the mode bits in
// forbidden; else -1 and why.
int OpenOwnFolder(int at, const std::string& name, mode_t forbidden, const std::string& shown, std::string& why)
{
    if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
    {
        why = "the folder " + shown + " cannot be made: " + SystemError(errno);
        return -1;
    }
    const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        const int code = errno;
        why = code == ELOOP || code == ENOTDIR ? "the folder " + shown + " is a link or no folder"
                                               : "the folder " + shown + " cannot be opened: " + SystemError(code);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        why = "the folder " + shown + " is no folder";
    else if (st.st_uid != geteuid())
        why = "the folder " + shown + " belongs to another account";
    else if (st.st_mode & forbidden)
    {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        why = "the folder " + shown + " is open to other accounts (mode " + mode + ")";
    }
    if (!why.empty())
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what the descriptor holds as lines without their line ends; a file over kMaxRead bytes is
// refused whole.
bool ReadLines(int fd, std::vector<std::string>& lines, size_t& size, std::string& why)
{
    std::string text;
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            why = "it cannot be read: " + SystemError(errno);
            return false;
        }
        if (n == 0)
            break;
        if (text.size() + static_cast<size_t>(n) > kMaxRead)
        {
            // No file of waiting entries grows this large: left whole rather than cut to what
            // was read.
            why = "it is larger than a file of waiting entries can be";
            return false;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            // A line cut off by a crash in the middle of an append is no entry.
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    size = start;
    return true;
}

// Why the opened file is no file of this account's that the console may use; "" when it is.
std::string RefusedFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return "it cannot be examined: " + SystemError(errno);
    if (!S_ISREG(st.st_mode))
        return "it is no plain file";
    if (st.st_uid != geteuid())
        return "it belongs to another account";
    if (st.st_nlink != 1)
        return "it has more than one name";
    return {};
}

uint64_t Digest(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}
} // namespace

CCallLogJournal::~CCallLogJournal()
{
    Close();
}

void CCallLogJournal::Close()
{
    if (m_nFile >= 0)
        close(m_nFile);
    if (m_nFolder >= 0)
        close(m_nFolder);
    m_nFile = m_nFolder = -1;
}

std::string CCallLogJournal::Folder()
{
    const std::string state = RuntimeRoot::UserFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? std::string() : state + "/halvendrix/CallLog";
}

std::string CCallLogJournal::FileName(const std::string& databasePath)
{
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(databasePath, ec);
    if (ec)
        full = databasePath;
    full = full.lexically_normal();
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Digest(full.string())));
    return full.filename().string() + "." + digest + ".pending";
}

bool CCallLogJournal::Open(const std::string& databasePath, std::vector<std::string>& lines, std::string& why)
{
    Close();
    const std::string folder = Folder();
    if (folder.empty())
    {
        why = "the account has no home folder";
        return false;
    }
    m_name = FileName(databasePath);
    m_path = folder + "/" + m_name;
    const std::string product = folder.substr(0, folder.rfind('/'));
    const std::string state = product.substr(0, product.rfind('/'));
    // The state home itself is the account's own and may be missing on a new account.
    RuntimeRoot::EnsureDirectory(state, 0700);
    const int productFolder = OpenOwnFolder(AT_FDCWD, product, 022, product, why);
    if (productFolder < 0)
        return false;
    m_nFolder = OpenOwnFolder(productFolder, "CallLog", 077, folder, why);
    close(productFolder);
    if (m_nFolder < 0)
        return false;
    m_nFile = openat(m_nFolder, m_name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0600);
    if (m_nFile < 0)
    {
        const int code = errno;
        why = code == ELOOP ? m_path + " is a link" : m_path + " cannot be opened: " + SystemError(code);
        Close();
        return false;
    }
    std::string refused = RefusedFile(m_nFile);
    if (refused.empty() && flock(m_nFile, LOCK_EX | LOCK_NB) != 0)
        refused = errno == EWOULDBLOCK ? "another console of this account uses it" : SystemError(errno);
    if (!refused.empty())
    {
        why = m_path + ": " + refused;
        Close();
        return false;
    }
    if (!ReadLines(m_nFile, lines, m_nSize, refused))
    {
        why = m_path + ": " + refused;
        Close();
        return false;
    }
    // What follows the last whole line (an append a crash cut off) goes, so the next append
    // starts a line of its own.
    struct stat st;
    if (fstat(m_nFile, &st) == 0 && static_cast<size_t>(st.st_size) != m_nSize &&
        ftruncate(m_nFile, static_cast<off_t>(m_nSize)) != 0)
    {
        why = m_path + ": a part of a line cannot be cut off: " + SystemError(errno);
        Close();
        return false;
    }
    return true;
}

bool CCallLogJournal::Append(const std::string& text, std::string& error)
{
    if (m_nFile < 0)
    {
        error = "no file is open";
        return false;
    }
    if (!WriteWholeText(m_nFile, text) || fdatasync(m_nFile) != 0)
    {
        error = SystemError(errno);
        // A part of a line that reached the file (a full disk) goes again, so the next append
        // starts on a line of its own.
        if (ftruncate(m_nFile, static_cast<off_t>(m_nSize)) != 0)
        {
        }
        return false;
    }
    m_nSize += text.size();
    return true;
}

bool CCallLogJournal::Replace(const std::string& text, std::string& error)
{
    if (m_nFile < 0)
    {
        error = "no file is open";
        return false;
    }
    if (text.empty())
    {
        // Nothing waits: the file is emptied in place.
        if (ftruncate(m_nFile, 0) != 0 || fdatasync(m_nFile) != 0)
        {
            error = SystemError(errno);
            return false;
        }
        m_nSize = 0;
        return true;
    }
    // Only this account writes in the folder: a leftover of an earlier replacement is its own.
    const std::string temporary = m_name + ".new";
    unlinkat(m_nFolder, temporary.c_str(), 0);
    const int fd = openat(m_nFolder, temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        error = SystemError(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !WriteWholeText(fd, text) || fdatasync(fd) != 0 ||
        renameat(m_nFolder, temporary.c_str(), m_nFolder, m_name.c_str()) != 0)
    {
        error = SystemError(errno);
        unlinkat(m_nFolder, temporary.c_str(), 0);
        close(fd);
        return false;
    }
    fsync(m_nFolder);
    close(m_nFile);
    m_nFile = fd;
    m_nSize = text.size();
    return true;
}

void CCallLogJournal::Remove()
{
    if (m_nFile < 0)
        return;
    unlinkat(m_nFolder, m_name.c_str(), 0);
    fsync(m_nFolder);
    Close();
}

bool CCallLogJournal::ReadOldSideFile(const std::string& path, std::vector<std::string>& lines, SOldSideFile& file,
                                      std::string& why)
{
    file = SOldSideFile();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int code = errno;
        if (code == ENOENT)
            return true;
        why = code == ELOOP ? "it is a link" : "it cannot be opened: " + SystemError(code);
        return false;
    }
    why = RefusedFile(fd);
    struct stat st;
    size_t size = 0;
    const bool read = why.empty() && fstat(fd, &st) == 0 && ReadLines(fd, lines, size, why);
    close(fd);
    if (!read)
        return false;
    file.found = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    return true;
}

bool CCallLogJournal::RemoveOldSideFile(const std::string& path, const SOldSideFile& file, std::string& error)
{
    struct stat st;
    if (!file.found || lstat(path.c_str(), &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode)
        return true;
    if (unlink(path.c_str()) != 0)
    {
        error = SystemError(errno);
        return false;
    }
    return true;
}
