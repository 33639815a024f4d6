// The rules of the main window's tabs, menu bar and shell commands, with no window behind them:
// the view code, which list and which tab buttons show, the tab and toggle images, where the
// Address Book tab goes, when hovering over the caption shows or hides the menu bar, and how system
// commands, minimizing and keys are routed.
#pragma once

#include "CString.h"

// Tabs as the tab handlers set them.
enum ECurrentTab : int
{
    TAB_LOCAL = 1, // the All tab in the single-tab layout
    TAB_REMOTE = 2,
    TAB_RING_GROUPS = 3,
    TAB_ADDRESS_BOOK = 4,
};

// What the operator is looking at, as the other parts of the window ask for it.
enum EViewCode : int
{
    VIEW_ALL_EXTENSIONS = 0,
    VIEW_LOCAL_EXTENSIONS = 1,
    VIEW_REMOTE_EXTENSIONS = 2,
    VIEW_RING_GROUPS = 3,
    VIEW_ADDRESS_BOOK = 4,
};

// The view code for the current tab: in the three-tab layout the tab itself (the local view for
// anything but 2, 3 and 4); in the single-tab layout the address book for tab 4 and all extensions
// otherwise.
int GetCurrentView(int currentTab, bool threeTabs);

// The list control that shows the view; 0 for a code that is not a view.
int ListOfView(int view);

// Whether the resource list is shown for the tab and layout: exactly the list of the current view.
bool IsResourceListShown(int listId, int currentTab, bool threeTabs);

// Whether the tab button is shown: Local/All and Address Book always, Remote and Ring Groups only in
// the three-tab layout.
bool IsTabButtonShown(int buttonId, bool threeTabs);

// The four images of a bitmap button.
struct CButtonImages
{
    int m_nNormal = 0;
    int m_nPressed = 0;
    int m_nFocused = 0;
    int m_nDisabled = 0;
};

// The images of a tab button, selected or not. Button 1441 takes its Local or All images by the
// layout; the Address Book button has only its not-selected images here. Other ids give none.
CButtonImages TabButtonImages(int buttonId, bool selected, bool threeTabs);

// What pressing a tab button sets: the current tab, the list shown (the others hidden), the images
// of the four tab buttons (Local/All selected only for its own tab, the Address Book button not
// selected) and the focus, first on the tab button and then on the list.
struct CTabSelection
{
    int m_nCurrentTab = TAB_LOCAL;
    int m_nShownList = 0;
    CButtonImages m_localAllImages;
    CButtonImages m_remoteImages;
    CButtonImages m_ringGroupsImages;
    CButtonImages m_addressBookImages;
    int m_nFocusButton = 0;
};

// For the Local/All, Remote and Ring Groups tabs; the Address Book tab belongs to its panel.
CTabSelection SelectTab(int tab, bool threeTabs);

// Which layout decides the Local/All button's images: the visibility of the Remote tab while the
// window is visible, the three-tab flag otherwise.
bool LocalAllTabButtonIsThreeTab(bool windowVisible, bool remoteTabVisible, bool threeTabsFlag);

// The client x of the Address Book tab: 328 (three-tab) or 118 (single-tab) pixels right of the
// window's left edge on the screen, with the client area's left edge at clientLeft on the screen.
int AddressBookTabX(int windowLeft, int clientLeft, bool threeTabs);

// The bitmap of the menu-bar toggle for the colour option and whether the menu bar is shown.
int MenuBarToggleBitmap(int colorOption, bool menuBarShown);

// What a mouse move over the window's frame did to the menu bar while it is hidden.
struct CCaptionHover
{
    bool m_bShown = false;    // ToggleMenuBarWhileHoveringOn ran
    bool m_bHidden = false;   // ToggleMenuBarWhileHoveringOff ran (after it, if both)
    bool m_bHovering = false; // the hover flag afterwards
};

// The caption tests, on the mouse point and the window rectangle in client coordinates (top is
// negative: the caption lies above the client area). The caption buttons take the rightmost 76
// pixels. Over the caption strip (A):
bool IsOverCaptionStrip(int x, int y, int left, int top, int right);
// On the strip's left or right edge (B):
bool IsOnCaptionEdge(int x, int y, int left, int top, int right);
// Out of the strip, down into the menu's bottom two pixels and below, or up to the frame (C):
bool HasLeftCaptionStrip(int x, int y, int left, int top, int right);

// A mouse move over the frame: with the menu bar hidden, the strip or an edge shows it while not
// hovering; leaving the strip or an edge hides it while hovering. With the menu bar shown nothing.
CCaptionHover OnNcMouseMove(int x, int y, int left, int top, int right, bool hovering, bool menuBarShown);

// Routing of a system command.
enum ESysCommandRoute
{
    SYSCOMMAND_ABOUT,        // the About box
    SYSCOMMAND_CHAT,         // the chat-availability command
    SYSCOMMAND_LOG_OUT,      // the log-out command
    SYSCOMMAND_HIDE_TO_TRAY, // closing hides the window into the notification area
    SYSCOMMAND_MINIMIZE,     // MinimizeMe
    SYSCOMMAND_DEFAULT,      // the tray dialog's own handling
};

constexpr unsigned SYSCOMMAND_ID_ABOUT = 0x10;
constexpr unsigned SYSCOMMAND_ID_CHAT = 32801;
constexpr unsigned SYSCOMMAND_ID_LOG_OUT = 32804;
constexpr unsigned SYSCOMMAND_ID_CLOSE = 0xF060;
constexpr unsigned SYSCOMMAND_ID_CLOSE_ALTERNATE = 188;
constexpr unsigned SYSCOMMAND_ID_MINIMIZE = 0xF020;

ESysCommandRoute RouteSysCommand(unsigned id);

// The minimize information: the string id filled into its text (1121 "system tray" or 1122 "task
// bar") and the line logged when minimizing. The window goes to the task bar whatever the
// preference on a desktop without a notification area, and the note says so.
int MinimizePlaceStringId(bool minimizeToTray, bool trayAvailable = true);
CString MinimizeLogText(bool minimizeToTray);

// What the window does with a key-down before the dialog sees it.
enum EKeyRoute
{
    KEY_DISPATCH_DIRECTLY, // Escape: handled, never cancels the dialog
    KEY_SWALLOW,           // Enter: never presses the default button
    KEY_PASS,
};

constexpr unsigned KEY_ESCAPE = 0x1B;
constexpr unsigned KEY_RETURN = 0x0D;

EKeyRoute RouteKeyDown(unsigned key);
