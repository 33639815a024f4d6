// The small rules behind the main window's menus: the label of a line in the lines list, where
// the user guide lies, and which tab button offers the extension sort menu.
#pragma once

#include "CString.h"

// The label of a line: a VoIP line "VoIP n", a PRI line "PRI n" (n the display number); an analog
// line its phone number when lines are shown as phones, otherwise (or when it has none) "Line n";
// a line of any other type no label. With cutLong, a phone number over 12 characters is cut to
// its first 10 and "...".
CString LineLabel(int lineType, const CString& phoneNumber, int displayNumber, bool asPhones, bool cutLong);

// The user guide below an installation folder: a trailing "/Console" or "/Communication Manager"
// is taken off and "/UserGuides/Halvendrix Console User Guide.pdf" added; a folder with neither
// ending is used as it is. Empty for an empty folder.
CString UserGuidePath(const CString& installationFolder);

// The tab button whose right click offers the sort menu: in the three-tab layout the current
// tab's button; in the single-tab layout the Address Book tab's while it is current, else none (0).
int SortMenuTabButton(int currentTab, bool threeTabs);
