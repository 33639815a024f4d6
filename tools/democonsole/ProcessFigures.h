// What a test or a benchmark reads about the Communications Manager it runs: figures of the
// process from /proc and the size of its folders.
#pragma once

#include <string>
#include <sys/types.h>

// A number of /proc/<pid>/status ("VmRSS" in KiB, "Threads"); -1 when it cannot be read.
long ProcStatusNumber(pid_t pid, const std::string& field);
// Bytes of the files of a folder (not of its sub-folders).
long long FolderBytes(const std::string& folder);
