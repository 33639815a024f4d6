// Where the programs' log files lie and whose they are.
//
// The Communications Manager logs into a folder of its own, "Logs/Communication Manager", which
// only the service's account writes and only the administrators read (its files belong to the
// group "halvendrix-admin"). The other programs share "Logs", where nobody but root may remove or
// rename another account's files (the folder keeps the sticky bit).
//
// A process takes the first set of log files ("name.log", "name-2.log", ...) whose lock no other
// process holds and whose files are its account's own; a set held by another process or belonging
// to another account is passed over, and when none is left the process writes a file named after
// its account ("name-ACCOUNT.log"). The log says which file was passed over. Lock files are their
// owner's alone (0600), so no other account can hold a set's lock.
#pragma once

#include <string>

namespace LogFiles
{
// The Communications Manager's program name and the name of its log folder inside "Logs".
constexpr const char* kServiceProgram = "HalvendrixConsoleCommunicationManager";
constexpr const char* kServiceLogsFolder = "Communication Manager";

// The folder, below the installation root, of the program's log files: "/Logs", and for the
// Communications Manager "/Logs/Communication Manager".
std::string FolderOf(const std::string& stem);
// The name (without ".log") of the file a process writes when every set is held or another
// account's: "name-ACCOUNT", the account's name kept to letters, digits, ".", "_" and "-" (else
// "uid" and the number).
std::string AccountFileStem(const std::string& stem);
} // namespace LogFiles
