// Replacing a file as a whole: the new content goes to a temporary file "<file>.XXXXXX" in the same
// folder, is flushed to disk and then renamed over the old file, so a reader sees either the old
// or the new file and never a half-written one.
//
// The temporary file is removed on every failure. While it exists its writer holds a lock on it,
// so RemoveLeftoverTemporaryFiles, run when a program starts, removes only the temporary files of
// writers that were killed before they finished, never one that is being written.
#pragma once

#include <string>
#include <sys/types.h>

struct CAtomicWriteOptions
{
    // The new file goes to the group "halvendrix" when it exists and the process may give it.
    bool productGroup = true;
    // With productGroup: the group "halvendrix-admin" in place of "halvendrix" (the files that only
    // the service and the administrators may read).
    bool adminGroup = false;
    // A file that exists keeps its mode; the mode argument applies to a new file only.
    bool keepExistingMode = false;
};

// Writes content to path with the given file mode. False with the system's error text in error
// (and errno set to the failure's code) when it failed; the old file is then left as it was.
bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string& error,
                         const CAtomicWriteOptions& options = CAtomicWriteOptions());

// Writes all of the text to the descriptor, going on after short writes and interruptions; false
// (with errno set) when a write fails.
bool WriteWholeText(int fd, const std::string& text);

// Gives the file at path the mode when it is a regular file of this account's: opened without
// following a link and changed through its descriptor, so no other file is ever re-moded. False
// (nothing changed) for a link, another kind of file or a file of another account.
bool SetModeOfOwnFile(const std::string& path, mode_t mode);

// Copies the file from into a new file to, with the mode: never over a name that is there (a file
// another account made, a link), so in a folder that others may write only a file this process
// made gets the content. False with the system's error text in error.
bool CopyToNewFile(const std::string& from, const std::string& to, mode_t mode, std::string& error);

// Removes the temporary files that unfinished replacements of path left behind; returns how many
// were removed.
int RemoveLeftoverTemporaryFiles(const std::string& path);
