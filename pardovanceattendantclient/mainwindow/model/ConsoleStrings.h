// The console's own string table: the user texts the main window loads by id.
#pragma once

#include "CString.h"
#include "WinTypes.h"

enum EConsoleString : UINT
{
    IDS_OPTIONS_LOCKED = 114,
    IDS_OPTIONS_SAVE_FAILED = 115,
    IDS_PBX_CONNECT_FAILED = 116,
    IDS_INCORRECT_PBX_PASSWORD = 126,
    IDS_DISCONNECTION_ABORTED = 137,
    IDS_NOT_CONNECTED_TO_PHONE_SYSTEM = 138,
    IDS_OUTBOUND_CALL = 171,
    IDS_INBOUND_CALL = 185,
    IDS_LINE_INACTIVE = 186,
    IDS_LINE_AVAILABLE = 195,
    IDS_PARKED_AT = 1107,
    IDS_TRAY_TOOLTIP = 1112,
    IDS_CAPTION_ADMINISTRATION = 5159,
    IDS_CAPTION_CONSOLE = 5161,
};

// The text with that id; empty when the console has none.
CString ConsoleLoadString(UINT id);
