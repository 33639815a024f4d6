// The tray monitor's texts: the state and menu texts by string id, and the texts of the menu
// resource, the tooltip and the program's own messages.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>

// The text with that id (130-146); empty for any other id.
CString LoadTrayString(UINT id);
// What the user is told when the service did not take a connection or disconnection asked for from
// the menu: refused for its pace (with the seconds until it may be asked again), or not taken
// for the reason the request channel gives.
CString ConnectionRequestRefusedText(bool connect, int retrySeconds, const std::string& why);
// The text a menu item has in the menu resource; empty for an id the menu does not have.
CString LoadTrayMenuText(UINT id);

// The name of the service and of its program.
extern const char* const kTrayServiceName;    // "HalvendrixConsoleCommunicationManager"
extern const char* const kTrayServiceExeName; // "HalvendrixConsoleCommunicationManager.exe"
extern const char* const kTrayAdminExeName;   // "HalvendrixConsoleCommunicationManagerAdmin.exe"
extern const char* const kTrayConsoleExeName; // "HalvendrixConsole.exe"
// The tooltip of a new icon window, before the first state is known.
extern const char* const kTrayInitialTip; // "Halvendrix Console Communication Manager"
// The tooltip's limit in characters (the shell's buffer holds this many and a terminator).
constexpr int kTrayTipLimit = 84;
