// Replacing a file as a whole: the new content goes to a temporary file in the same folder, is
// flushed to disk and then renamed over the old file, so a reader sees either the old or the new
// file and never a half-written one.
#pragma once

#include <string>
#include <sys/types.h>

// Writes content to path with the given file mode (and the group "halvendrix" when it exists and
// the process may set it). False with the system's error text in error when it failed; the old
// file is then left as it was.
bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode,
                         std::string& error);
