/*
 * Decides what the main window shows and how it reacts, as functions of their arguments alone:
 * nothing here keeps state or touches a window, so the caller applies the results and carries the
 * hover flag from one mouse move to the next. A tab and the layout give a view code, the view
 * gives its list control, and SelectTab joins these with the button images and the focus. The
 * caption tests feed OnNcMouseMove, which turns them into show and hide steps for the menu bar.
 */
#include "ViewLogic.h"

#include "MainWindowControls.h"

namespace
{
// Width of the caption buttons at the caption's right end.
constexpr int CAPTION_BUTTONS_WIDTH = 76;
} // namespace

int GetCurrentView(int currentTab, bool threeTabs)
{
    // With a single extensions tab, a tab left at 2 or 3 also lands on the list of all extensions.
    if (!threeTabs)
        return currentTab == TAB_ADDRESS_BOOK ? VIEW_ADDRESS_BOOK : VIEW_ALL_EXTENSIONS;
    switch (currentTab)
    {
    case TAB_REMOTE:
        return VIEW_REMOTE_EXTENSIONS;
    case TAB_RING_GROUPS:
        return VIEW_RING_GROUPS;
    case TAB_ADDRESS_BOOK:
        return VIEW_ADDRESS_BOOK;
    default:
        return VIEW_LOCAL_EXTENSIONS;
    }
}

int ListOfView(int view)
{
    switch (view)
    {
    case VIEW_ALL_EXTENSIONS:
        return CTRL_ALL_EXTENSIONS;
    case VIEW_LOCAL_EXTENSIONS:
        return CTRL_LOCAL_EXTENSIONS;
    case VIEW_REMOTE_EXTENSIONS:
        return CTRL_REMOTE_EXTENSIONS;
    case VIEW_RING_GROUPS:
        return CTRL_RING_GROUPS;
    case VIEW_ADDRESS_BOOK:
        return CTRL_ADDRESS_BOOK;
    default:
        return 0;
    }
}

bool IsResourceListShown(int listId, int currentTab, bool threeTabs)
{
    // Zero is how ListOfView says "no list", so it must never count as a match.
    return listId != 0 && listId == ListOfView(GetCurrentView(currentTab, threeTabs));
}

bool IsTabButtonShown(int buttonId, bool threeTabs)
{
    switch (buttonId)
    {
    case CTRL_TAB_LOCAL:
    case CTRL_TAB_ADDRESS_BOOK:
        return true;
    case CTRL_TAB_REMOTE:
    case CTRL_TAB_RING_GROUPS:
        return threeTabs;
    default:
        return false;
    }
}

// The focused picture equals the selected face and the disabled picture the unselected one: Remote
// has 1032 as face when selected and 1029 when not, and the same two again as focused and
// disabled.
CButtonImages TabButtonImages(int buttonId, bool selected, bool threeTabs)
{
    switch (buttonId)
    {
    case CTRL_TAB_LOCAL:
        if (threeTabs)
            return CButtonImages{selected ? 1025 : 1030, 1027, 1025, 1030};
        return CButtonImages{selected ? 1105 : 1106, 1108, 1105, 1106};
    case CTRL_TAB_REMOTE:
        return CButtonImages{selected ? 1032 : 1029, 1026, 1032, 1029};
    case CTRL_TAB_RING_GROUPS:
        return CButtonImages{selected ? 1031 : 1028, 1024, 1031, 1028};
    case CTRL_TAB_ADDRESS_BOOK:
        // Shown, the Address Book tab carries its focused picture as its face: the selected look.
        return CButtonImages{selected ? 1049 : 1050, 1051, 1049, 1050};
    default:
        return CButtonImages{};
    }
}

CTabSelection SelectTab(int tab, bool threeTabs)
{
    // An unknown tab is stored as given, yet the list and the focus fall back to those of the
    // local tab while no button gets its selected face.
    CTabSelection selection;
    selection.m_nCurrentTab = tab;
    selection.m_nShownList = ListOfView(GetCurrentView(tab, threeTabs));
    selection.m_localAllImages = TabButtonImages(CTRL_TAB_LOCAL, tab == TAB_LOCAL, threeTabs);
    selection.m_remoteImages = TabButtonImages(CTRL_TAB_REMOTE, tab == TAB_REMOTE, threeTabs);
    selection.m_ringGroupsImages = TabButtonImages(CTRL_TAB_RING_GROUPS, tab == TAB_RING_GROUPS, threeTabs);
    selection.m_addressBookImages = TabButtonImages(CTRL_TAB_ADDRESS_BOOK, false, threeTabs);
    switch (tab)
    {
    case TAB_REMOTE:
        selection.m_nFocusButton = CTRL_TAB_REMOTE;
        break;
    case TAB_RING_GROUPS:
        selection.m_nFocusButton = CTRL_TAB_RING_GROUPS;
        break;
    case TAB_ADDRESS_BOOK:
        selection.m_nFocusButton = CTRL_TAB_ADDRESS_BOOK;
        break;
    default:
        selection.m_nFocusButton = CTRL_TAB_LOCAL;
        break;
    }
    return selection;
}

bool LocalAllTabButtonIsThreeTab(bool windowVisible, bool remoteTabVisible, bool threeTabsFlag)
{
    // In Win32 a child of a hidden window reports itself as not visible, so the tab's visibility
    // tells the layout only while the window is shown.
    return windowVisible ? remoteTabVisible : threeTabsFlag;
}

int AddressBookTabX(int windowLeft, int clientLeft, bool threeTabs)
{
    // Goes from screen to client coordinates: window at 100, client area at 108 and three tabs
    // give 100 + 328 - 108 = 320.
    return windowLeft + (threeTabs ? 328 : 118) - clientLeft;
}

int MenuBarToggleBitmap(int colorOption, bool menuBarShown)
{
    switch (colorOption)
    {
    case 1:
        return menuBarShown ? 1430 : 1431;
    case 2:
        return menuBarShown ? 1432 : 1433;
    case 3:
        return menuBarShown ? 1434 : 1435;
    default:
        return menuBarShown ? 990 : 991;
    }
}

bool IsOverCaptionStrip(int x, int y, int left, int top, int right)
{
    return left <= x && x <= right - CAPTION_BUTTONS_WIDTH && top <= y && y <= -2;
}

bool IsOnCaptionEdge(int x, int y, int left, int top, int right)
{
    // Matches two exact pixel columns, and reaches down to y = 0 where the strip ends at -2.
    return (x == left || x == right - CAPTION_BUTTONS_WIDTH) && top <= y && y <= 0;
}

bool HasLeftCaptionStrip(int x, int y, int left, int top, int right)
{
    // Rows -2 and top belong to the strip as well, so a point there passes both tests.
    return left <= x && x < right - CAPTION_BUTTONS_WIDTH && (y >= -2 || y <= top);
}

CCaptionHover OnNcMouseMove(int x, int y, int left, int top, int right, bool hovering, bool menuBarShown)
{
    CCaptionHover result;
    result.m_bHovering = hovering;
    if (menuBarShown)
        return result;
    const bool edge = IsOnCaptionEdge(x, y, left, top, right);
    if (!result.m_bHovering && (IsOverCaptionStrip(x, y, left, top, right) || edge))
    {
        result.m_bShown = true;
        result.m_bHovering = true;
    }
    // Tests the flag as the step above left it, so one move can show and hide. With left 0, top
    // -50 and right 800, the point (300, -20) only shows the bar, while (724, -20) lies on the
    // edge and does both, ending with hovering false.
    if (result.m_bHovering && (HasLeftCaptionStrip(x, y, left, top, right) || edge))
    {
        result.m_bHidden = true;
        result.m_bHovering = false;
    }
    return result;
}

ESysCommandRoute RouteSysCommand(unsigned id)
{
    // Windows uses the low four bits of a system command itself, so they are masked off here: 0x10
    // to 0x1F all open the About box. The ids below are compared whole.
    if ((id & 0xFFF0) == SYSCOMMAND_ID_ABOUT)
        return SYSCOMMAND_ABOUT;
    switch (id)
    {
    case SYSCOMMAND_ID_CHAT:
        return SYSCOMMAND_CHAT;
    case SYSCOMMAND_ID_LOG_OUT:
        return SYSCOMMAND_LOG_OUT;
    case SYSCOMMAND_ID_CLOSE:
    case SYSCOMMAND_ID_CLOSE_ALTERNATE:
        return SYSCOMMAND_HIDE_TO_TRAY;
    case SYSCOMMAND_ID_MINIMIZE:
        return SYSCOMMAND_MINIMIZE;
    default:
        return SYSCOMMAND_DEFAULT;
    }
}

int MinimizePlaceStringId(bool minimizeToTray, bool trayAvailable)
{
    return minimizeToTray && trayAvailable ? 1121 : 1122;
}

CString MinimizeLogText(bool minimizeToTray)
{
    return minimizeToTray ? CString("Minimizing to the System Tray") : CString("Minimizing to the Task Bar");
}

EKeyRoute RouteKeyDown(unsigned key)
{
    // Both keys must be caught before the dialog manager, which turns Escape into a cancel and
    // Enter into a press of the default button.
    if (key == KEY_ESCAPE)
        return KEY_DISPATCH_DIRECTLY;
    if (key == KEY_RETURN)
        return KEY_SWALLOW;
    return KEY_PASS;
}
