// Ids of the tray monitor's icons, menu, commands, dialog and strings.
#pragma once

// Icons. IDI_LINK_UP is also the program's own icon and the one shown at start.
#define IDI_LINK_UP 5
#define IDI_LINK_DOWN 131
#define IDI_SERVICE_STOPPED 133
#define IDI_LINK_CHANGING 134

// The icon's pop-up menu (sub-menu 0 of menu 101) and the icon's id within the tray.
#define IDR_TRAY_MENU 101
#define IDT_TRAY_ICON 101

// Commands of the menu.
#define ID_SERVICE_ACTION 32772
#define ID_CONNECTIVITY_ACTION 32774
#define ID_APP_EXIT 32775
#define ID_OPEN_CONSOLE 32778
#define ID_EMAIL_LOGS 32779
#define ID_APP_ABOUT 40001
#define ID_CONFIGURATION 40002

// The icon's callback message (WM_USER + 10).
#define WM_TRAY_ICON_NOTIFY 1034

// The about box, its picture and its text.
#define IDD_ABOUT_COMM_MGR 1036
#define IDB_ABOUT_PICTURE 1035
#define IDC_ABOUT_TEXT 1452

// State texts of the tooltip.
#define IDS_SERVICE_STOPPED 130
#define IDS_SERVICE_STARTING 131
#define IDS_SERVICE_STOPPING 132
#define IDS_SERVICE_RUNNING 133
#define IDS_LINK_CONNECTED 134
#define IDS_LINK_DISCONNECTED 135
#define IDS_LINK_CONNECTING 136
#define IDS_LINK_DISCONNECTING 137
#define IDS_LINK_ACTING_AS_PROXY 146
// Texts of the service and link menu items.
#define IDS_MENU_START_SERVICE 138
#define IDS_MENU_SERVICE_STARTING 139
#define IDS_MENU_SERVICE_STOPPING 140
#define IDS_MENU_STOP_SERVICE 141
#define IDS_MENU_DISCONNECT 142
#define IDS_MENU_CONNECT 143
#define IDS_MENU_CONNECTING 144
#define IDS_MENU_DISCONNECTING 145
