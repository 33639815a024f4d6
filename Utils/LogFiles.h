// Where the programs' log files lie and whose they are.
//
// Each account's log files are its own: no other account can make, replace, lock or delete them,
// nor make a name where they will be written. So a program logs into a folder that only its
// account (and root) may write:
// - the Communications Manager into "Logs/Communication Manager", which only the service's account
//   writes and only the administrators read (its files belong to the group "halvendrix-admin");
// - any other program into the installation's "Logs" folder when that folder is its account's own
//   (root's programs on an installed machine, where the folder is root's; every program of a
//   runtime root that a developer or a test made);
// - else into the account's own log folder, "<state home>/halvendrix/Logs" ($XDG_STATE_HOME, else
//   ~/.local/state), which only the account may enter: the consoles of the operators, the tray
//   monitor and the administrator build of the administrators.
// "Email Application Logs" looks in all three (SearchFolders).
//
// A process takes the first set of log files ("name.log", "name-2.log", ...) whose lock no other
// process holds and whose files are its account's own; a set held by another process or belonging
// to another account is passed over, and when none is left the process writes a file named after
// its account ("name-ACCOUNT.log"). The log says which file was passed over. Lock files are their
// owner's alone (0600), so no other account can hold a set's lock.
#pragma once

#include <string>
#include <vector>

namespace LogFiles
{
// The Communications Manager's program name and the name of its log folder inside "Logs".
constexpr const char* kServiceProgram = "HalvendrixConsoleCommunicationManager";
constexpr const char* kServiceLogsFolder = "Communication Manager";

// The folder of the program's log files for this process, given the installation's Logs folder:
// the service's folder inside it for the Communications Manager; the account's own log folder,
// made when missing, when the Logs folder is a folder of another account's (root's on an installed
// machine; the Logs folder all the same when there is no home); else the Logs folder itself (this
// account's, or missing and made by the process on a runtime root, or unusable: the failure to
// open the file there is then told with its name).
std::string FolderFor(const std::string& logsFolder, const std::string& stem);
// The account's own log folder, "<state home>/halvendrix/Logs"; "" without any home.
std::string OwnFolder();
// Makes the account's own log folder and the folder above it when missing, for the account only
// (0700). True when it is then a real folder (no link) of this account's.
bool MakeOwnFolder(const std::string& folder);
// The folders whose log files "Email Application Logs" collects, in the order a name is looked
// for: the account's own log folder (when it is there), the service's folder, the Logs folder.
std::vector<std::string> SearchFolders(const std::string& logsFolder);

// The name (without ".log") of the file a process writes when every set is held or another
// account's: "name-ACCOUNT", the account's name kept to letters, digits, ".", "_" and "-" (else
// "uid" and the number).
std::string AccountFileStem(const std::string& stem);
} // namespace LogFiles
