// The tray monitor's texts: the state and menu texts by string id, and the texts of the menu
// resource, the tooltip and the program's own messages.
#pragma once

#include "CString.h"
#include "WinTypes.h"

// The text with that id (130-146); empty for any other id.
CString LoadTrayString(UINT id);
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
