#include "CLogsArchive.h"

#include "LogFiles.h"
#include "RuntimeRoot.h"

#include "Logger.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// What a log file's name was found to be in one folder.
enum class EFound
{
    Regular,    // a regular file of one link, opened
    Missing,    // nothing of that name
    Unreadable, // there, but the account may not open it
    Other,      // a link, a FIFO, a folder, ... : never read
};

// What a file that is not a regular file is, for the note that leaves it out.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// Opens the log file for reading. Another account may have made the name (the service's account
// in its folder, or anybody in a Logs folder of an earlier layout), so a link is not followed,
// nothing waits on the open (a FIFO, a device) and what was opened is judged through the
// descriptor: only a regular file of one link is kept (a second link may be a name for a file
// that only this account may read). kind says what anything else is.
EFound OpenLogFile(const std::string& path, int& fd, struct stat& st, std::string& kind)
{
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return EFound::Missing;
        if (errno == ELOOP)
        {
            kind = "a link";
            return EFound::Other;
        }
        return EFound::Unreadable;
    }
    if (::fstat(fd, &st) != 0)
    {
        ::close(fd);
        fd = -1;
        return EFound::Unreadable;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink == 1)
        return EFound::Regular;
    kind = S_ISREG(st.st_mode) ? "a file of " + std::to_string(st.st_nlink) + " links" : KindOf(st.st_mode);
    ::close(fd);
    fd = -1;
    return EFound::Other;
}

// An AddFile result besides the ZIP writer's codes: the archive was cancelled meanwhile.
constexpr int kCancelled = -1000;

bool IsCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// Adds the opened file under the name: the first line `note` (when not empty), then `length` bytes
// of the file from `offset` (fewer when the file has shrunk meanwhile). 0, kCancelled or the ZIP
// writer's error code.
int AddFile(zipFile zip, int fd, const struct stat& st, const CString& nameInArchive, const std::string& note,
            uint64_t offset, uint64_t length, const std::atomic<bool>* cancel)
{
    zip_fileinfo info{};
    std::tm local{};
    const std::time_t modified = st.st_mtime;
    if (localtime_r(&modified, &local))
    {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    int result = zipOpenNewFileInZip64(zip, nameInArchive, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION, 1);
    if (result != ZIP_OK)
        return result;
    if (!note.empty())
        result = zipWriteInFileInZip(zip, note.data(), static_cast<unsigned>(note.size()));
    std::vector<char> buffer(64 * 1024);
    while (result == ZIP_OK && length > 0)
    {
        if (IsCancelled(cancel))
        {
            result = kCancelled;
            break;
        }
        const ssize_t n =
            ::pread(fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), length)),
                    static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = ZIP_ERRNO;
        if (n <= 0)
            break;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
        result = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n));
    }
    const int closed = zipCloseFileInZip(zip);
    return result != ZIP_OK ? result : closed;
}

// Makes the folder when it is missing, for its owner only.
bool MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    PV_LOG_ERR << "the folder " << path << " could not be made: " << std::strerror(errno);
    return false;
}
} // namespace

bool CLogsArchive::MakeArchiveFolder(CString& folder)
{
    const std::string cache = RuntimeRoot::UserFolder("XDG_CACHE_HOME", ".cache");
    if (cache.empty())
    {
        folder = CString();
        PV_LOG_ERR << "the user has no home folder: no archive of the logs is made";
        return false;
    }
    const std::string own = cache + "/halvendrix";
    const std::string logs = own + "/logs";
    folder = CString(logs);
    std::error_code ec;
    if (!std::filesystem::is_directory(cache, ec))
    {
        std::filesystem::create_directories(cache, ec);
        if (ec)
        {
            PV_LOG_ERR << "the folder " << cache << " could not be made: " << ec.message();
            return false;
        }
    }
    if (!MakeFolder(own) || !MakeFolder(logs))
        return false;
    // Only a real folder of the user's own, which nobody else can enter.
    struct stat st;
    if (::lstat(logs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    {
        PV_LOG_ERR << "the folder " << logs
                   << " is not the user's own folder: no archive of the logs is made";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(logs.c_str(), 0700) != 0)
    {
        PV_LOG_ERR << "the folder " << logs << " could not be kept to its owner: " << std::strerror(errno);
        return false;
    }
    return true;
}

const std::vector<CString>& CLogsArchive::LogFileNames()
{
    static const std::vector<CString> names = {
        "build_tags.txt",
        "HalvendrixConsoleCommunicationManagerTray.log",
        "HalvendrixConsoleCommunicationManagerTray(1).log",
        "HalvendrixConsole.log",
        "HalvendrixConsole(1).log",
        "HalvendrixConsoleCommunicationManager.log",
        "HalvendrixConsoleCommunicationManager(1).log",
        "HalvendrixConsoleCommunicationManagerAdmin.log",
        "HalvendrixConsoleCommunicationManagerAdmin(1).log",
    };
    return names;
}

std::vector<CString> CLogsArchive::OtherProcessFileNames(const CString& logsFolder)
{
    // The files of the programs' further processes (a second console beside the first, ...), in
    // the order of the fixed list; only those that are there, whatever they are (a link is not
    // followed: what is read is decided when the file is opened).
    static const char* const programs[] = {"HalvendrixConsoleCommunicationManagerTray", "HalvendrixConsole",
                                           "HalvendrixConsoleCommunicationManager",
                                           "HalvendrixConsoleCommunicationManagerAdmin"};
    std::vector<CString> names;
    std::error_code ec;
    for (const char* program : programs)
        for (unsigned slot = 2; slot <= Logger::kLogSlots; ++slot)
            for (const char* end : {".log", "(1).log"})
            {
                const std::string name = Logger::SlotFileStem(program, slot) + end;
                if (std::filesystem::exists(std::filesystem::symlink_status(logsFolder.str() + "/" + name, ec)))
                    names.emplace_back(name);
            }
    return names;
}

CString CLogsArchive::ArchiveName(const std::tm& local)
{
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    CString name;
    name.Format("LogsConsole%d-%s-%02d_%02d%02d%02d.zip", local.tm_year + 1900, months[(local.tm_mon % 12 + 12) % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

bool CLogsArchive::IsArchiveName(const CString& fileName)
{
    static const std::regex pattern(R"(LogsConsole\d+-[A-Z][a-z]{2}-\d\d_\d{6}\.zip)");
    return std::regex_match(fileName.str(), pattern);
}

bool CLogsArchive::Zip(const CString& logsFolder, const CString& archivePath, std::vector<CString>* errors,
                       const SLogsArchiveBounds& bounds, const std::atomic<bool>* cancel)
{
    PV_TRACE("CLogsArchive::Zip");
    // The file exists for its owner only before the ZIP writer opens it (the writer's own open
    // would give it the default mode, readable by every account); a link in its place is refused.
    const int fd = ::open(archivePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0)
    {
        PV_LOG_ERR << "the archive " << archivePath << " could not be created: " << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    zipFile zip = zipOpen64(archivePath, APPEND_STATUS_CREATE);
    if (!zip)
    {
        PV_LOG_ERR << "the archive " << archivePath << " could not be created";
        return false;
    }
    auto note = [errors](const CString& line)
    {
        PV_LOG_ERR << line;
        if (errors)
            errors->push_back(line);
    };
    // Each program logs where only its account may make names (LogFiles.h): a name is taken from
    // the first folder that holds it as a regular file this account may read. A folder this
    // account may not enter (the service's, for an operator) is passed over with one line.
    std::vector<std::string> folders;
    for (const std::string& folder : LogFiles::SearchFolders(logsFolder.str()))
    {
        if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0)
            folders.push_back(folder);
        else if (errno == EACCES)
        {
            CString line;
            line.Format("left out %s: this account may not read it", folder.c_str());
            note(line);
        }
    }
    std::vector<CString> names = LogFileNames();
    std::set<std::string> taken;
    for (const CString& name : names)
        taken.insert(name.str());
    for (const std::string& folder : folders)
        for (const CString& name : OtherProcessFileNames(CString(folder)))
            if (taken.insert(name.str()).second)
                names.push_back(name);
    uint64_t left = bounds.nMaxArchiveBytes;
    bool cancelled = false;
    for (const CString& name : names)
    {
        if ((cancelled = IsCancelled(cancel)))
            break;
        CString source = logsFolder + "/" + name;
        int fd = -1;
        struct stat st = {};
        bool leftOut = false;
        bool unreadable = false;
        for (const std::string& folder : folders)
        {
            const std::string path = folder + "/" + name.str();
            std::string kind;
            const EFound found = OpenLogFile(path, fd, st, kind);
            if (found == EFound::Missing)
                continue;
            if (found == EFound::Unreadable)
            {
                // A file this account may not read: the name is looked for further, and this file
                // is named if it is found nowhere.
                if (!unreadable && !leftOut)
                    source = CString(path);
                unreadable = true;
                continue;
            }
            if (found == EFound::Other)
            {
                CString line;
                line.Format("left out %s: %s, not a regular file", path.c_str(), kind.c_str());
                note(line);
                leftOut = true;
                continue;
            }
            source = CString(path);
            break;
        }
        // A name found only as something else has its note already.
        if (fd < 0 && leftOut && !unreadable)
            continue;
        // As much as the file holds now, of its end: what it grows by meanwhile is not waited for.
        const uint64_t size = fd >= 0 ? static_cast<uint64_t>(st.st_size) : 0;
        const uint64_t keep = std::min({size, bounds.nMaxFileBytes, left});
        std::string cut;
        if (keep < size)
        {
            CString line;
            if (keep == 0)
                line.Format(
                    "cut %s: all its %llu bytes left out, the archive holds %llu bytes of logs already",
                    source.GetString(), static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(bounds.nMaxArchiveBytes));
            else
                line.Format(
                    "cut %s: the first %llu of its %llu bytes left out, the archive keeps its last %llu",
                    source.GetString(), static_cast<unsigned long long>(size - keep),
                    static_cast<unsigned long long>(size), static_cast<unsigned long long>(keep));
            note(line);
            cut = "--- " + line.str() + " ---\n";
        }
        const int result = fd >= 0 ? AddFile(zip, fd, st, name, cut, size - keep, keep, cancel) : ZIP_ERRNO;
        if (fd >= 0)
            ::close(fd);
        left -= keep;
        if ((cancelled = result == kCancelled))
            break;
        if (result != 0)
        {
            CString line;
            line.Format("failed to zip %s error %d", source.GetString(), result);
            note(line);
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK || cancelled)
    {
        if (cancelled)
            PV_LOG << "the archive " << archivePath << " was cancelled";
        else
            PV_LOG_ERR << "the archive " << archivePath << " could not be completed";
        std::remove(archivePath);
        return false;
    }
    return true;
}

int CLogsArchive::RemoveOldArchives(const CString& logsFolder, const CString& keepPath, long maxAgeSeconds)
{
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : fs::directory_iterator(logsFolder.str(), ec))
    {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(ec) || !IsArchiveName(name) || entry.path().string() == keepPath.str())
            continue;
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_write_time(ec));
        if (age.count() > maxAgeSeconds && fs::remove(entry.path(), ec))
            ++removed;
    }
    return removed;
}
