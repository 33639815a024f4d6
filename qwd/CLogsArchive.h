// The ZIP archive of the system's log files: the build tags file and the current and rolled-over
// logs of the four programs, each deflated under its bare name, in a fixed order, then the files of
// any further processes of those programs that ran at the same time ("HalvendrixConsole-2.log").
// Each is taken from the first of the folders the programs log into that holds it and that the
// user's account may read: the user's own log folder, the Communications Manager's (which only the
// administrators may read) and the Logs folder (LogFiles::SearchFolders). An operator's archive so
// holds its own logs and those of the Logs folder; an administrator's the service's as well.
// Only regular files are read, each opened without following a link and without waiting: a link,
// a FIFO, a folder or a file of several links under a log file's name is left out with a line
// saying what it is, and the name is looked for in the next folder.
// Files of the fixed list that are missing or unreadable are left out, each with an error line.
// The archive is bounded (SLogsArchiveBounds): a larger file gives its last part only, as much as
// it had when it was opened (a file that grows meanwhile, or a sparse one of terabytes, costs no
// more), and the files past the archive's bound give nothing; each such entry begins with a line
// saying what of the file was left out. Making it can be cancelled between any two reads.
// The logs hold callers' names and numbers: the archive is readable by its owner only and is made
// in the user's own folder, never in the Logs folder that every program and account shares.
#pragma once

#include "CString.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <vector>

// How much of the log files an archive takes.
struct SLogsArchiveBounds
{
    // Of one file: its last part only when it is larger (a log file rolls over at 25 MB).
    uint64_t nMaxFileBytes = uint64_t{32} << 20;
    // Of all files together, read in the archive's order.
    uint64_t nMaxArchiveBytes = uint64_t{256} << 20;
};

class CLogsArchive
{
public:
    // The files taken from the Logs folder, in the order they are added.
    static const std::vector<CString>& LogFileNames();
    // The current and rolled-over files of the programs' further processes found in the folder.
    static std::vector<CString> OtherProcessFileNames(const CString& logsFolder);
    // "LogsConsole<year>-<Mon>-<dd>_<hhmmss>.zip" for the local time.
    static CString ArchiveName(const std::tm& local);
    // Whether a file name is one of the archives this class makes.
    static bool IsArchiveName(const CString& fileName);

    // The user's own folder for the archives, "<cache home>/halvendrix/logs" (the cache home is
    // $XDG_CACHE_HOME, else ~/.cache): made when missing and kept to its owner (0700). False when
    // it cannot be made or is not the user's own folder; folder then names where it was looked for
    // (empty without any home).
    static bool MakeArchiveFolder(CString& folder);

    // Writes the archive of the log files of the Logs folder and the folders beside it, readable and writable
    // by its owner only (0600). Returns false when the archive could not be made or was cancelled (cancel
    // set: nothing of it is left); errors gets the lines "failed to zip <path> error <code>" of the files
    // left out, "left out <path>: <what it is>, not a regular file" of the names passed over and "cut
    // <path>: ..." of the files the bounds cut (they are logged too).
    static bool Zip(const CString& logsFolder, const CString& archivePath,
                    std::vector<CString>* errors = nullptr,
                    const SLogsArchiveBounds& bounds = SLogsArchiveBounds(),
                    const std::atomic<bool>* cancel = nullptr);

    // Deletes the earlier archives of the folder whose last change is older than maxAgeSeconds,
    // except the one named.
    static int RemoveOldArchives(const CString& logsFolder, const CString& keepPath, long maxAgeSeconds);
};
