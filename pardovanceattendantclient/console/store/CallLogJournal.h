// The file that keeps the call-log entries that wait for the database, so that neither the end of
// the console nor a crash loses them.
//
// It lies in a folder that only the console's own account may write, "<state home>/halvendrix/
// CallLog" ($XDG_STATE_HOME, else ~/.local/state; made 0700), never beside the database, whose
// folder every operator may write. Its name holds the database's file name and a digest of the
// database's full path, so two databases (two users, two roots) never share one file.
//
// The folder is opened without following links and must be a folder of this account's that no
// other account may write; the file is opened relative to it, without following links, and must
// be a regular file of this account's. Whatever fails these checks is left as it is and refused:
// Open says why, and the entries then wait in memory only.
//
// The writer appends lines as entries wait (each append reaches the disk before it returns) and
// replaces the whole content (a new file in the same folder renamed over it) once entries have
// been written.
#pragma once

#include <string>
#include <vector>

class CCallLogJournal
{
public:
    CCallLogJournal() = default;
    ~CCallLogJournal();
    CCallLogJournal(const CCallLogJournal&) = delete;
    CCallLogJournal& operator=(const CCallLogJournal&) = delete;

    // The folder the files lie in; "" without any home.
    static std::string Folder();
    // The file's name in Folder for the database.
    static std::string FileName(const std::string& databasePath);

    // Opens (making when missing) the folder and the file for the database, and reads what the
    // file holds into lines (without their line ends). False with the reason in why when the folder
    // or the file is refused or cannot be opened; nothing is then written.
    bool Open(const std::string& databasePath, std::vector<std::string>& lines, std::string& why);
    bool IsOpen() const { return m_nFile >= 0; }
    // The file's path (for the log).
    const std::string& Path() const { return m_path; }

    // Appends the text (whole lines) and waits until it is on disk.
    bool Append(const std::string& text, std::string& error);
    // Replaces the file's content with the text; an empty text leaves an empty file.
    bool Replace(const std::string& text, std::string& error);
    // The bytes the file holds.
    size_t Size() const { return m_nSize; }
    // Removes the file (when it is empty at the end).
    void Remove();
    // Lets the file and the folder go, leaving them as they are.
    void Close();

    // The side file an earlier version of the console left beside the database.
    struct SOldSideFile
    {
        bool found = false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
    };
    // Reads that side file when it is a regular file of this account's with one name; a link, a
    // file of another account or any other kind of file is left as it is (false, and why says
    // so). True with found false when there is none.
    static bool ReadOldSideFile(const std::string& path, std::vector<std::string>& lines, SOldSideFile& file,
                                std::string& why);
    // Removes that side file when its name still names the file that was read.
    static bool RemoveOldSideFile(const std::string& path, const SOldSideFile& file, std::string& error);

private:

    int m_nFolder = -1;
    int m_nFile = -1;
    std::string m_name;
    std::string m_path;
    size_t m_nSize = 0;
};
