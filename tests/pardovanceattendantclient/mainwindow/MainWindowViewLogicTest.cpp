// The main window's tab and shell rules: view codes, which list and tab buttons show, tab and
// toggle images, the Address Book tab's place, hovering over the caption, system commands, minimize
// texts, the key filter and the lines-panel commands.
#include "LayoutEngine.h"
#include "MainWindowControls.h"
#include "ViewLogic.h"

#include <gtest/gtest.h>

TEST(MainWindowView, CurrentViewPerLayoutAndTab)
{
    struct Row
    {
        int tab;
        int threeTabs, singleTab;
    };
    const Row rows[] = {
        {TAB_LOCAL, VIEW_LOCAL_EXTENSIONS, VIEW_ALL_EXTENSIONS},
        {TAB_REMOTE, VIEW_REMOTE_EXTENSIONS, VIEW_ALL_EXTENSIONS},
        {TAB_RING_GROUPS, VIEW_RING_GROUPS, VIEW_ALL_EXTENSIONS},
        {TAB_ADDRESS_BOOK, VIEW_ADDRESS_BOOK, VIEW_ADDRESS_BOOK},
        // Anything else is the local (or all) view.
        {0, VIEW_LOCAL_EXTENSIONS, VIEW_ALL_EXTENSIONS},
        {5, VIEW_LOCAL_EXTENSIONS, VIEW_ALL_EXTENSIONS},
        {-1, VIEW_LOCAL_EXTENSIONS, VIEW_ALL_EXTENSIONS},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(GetCurrentView(row.tab, true), row.threeTabs) << row.tab;
        EXPECT_EQ(GetCurrentView(row.tab, false), row.singleTab) << row.tab;
    }
    EXPECT_EQ(ListOfView(VIEW_ALL_EXTENSIONS), CTRL_ALL_EXTENSIONS);
    EXPECT_EQ(ListOfView(VIEW_LOCAL_EXTENSIONS), CTRL_LOCAL_EXTENSIONS);
    EXPECT_EQ(ListOfView(VIEW_REMOTE_EXTENSIONS), CTRL_REMOTE_EXTENSIONS);
    EXPECT_EQ(ListOfView(VIEW_RING_GROUPS), CTRL_RING_GROUPS);
    EXPECT_EQ(ListOfView(VIEW_ADDRESS_BOOK), CTRL_ADDRESS_BOOK);
    EXPECT_EQ(ListOfView(5), 0);
    EXPECT_EQ(ListOfView(-1), 0);
}

TEST(MainWindowView, ExactlyTheListOfTheCurrentViewShows)
{
    for (bool threeTabs : {true, false})
    {
        for (int tab = -1; tab <= 6; ++tab)
        {
            int shown = 0;
            int count = 0;
            for (int list : RESOURCE_LISTS)
            {
                if (IsResourceListShown(list, tab, threeTabs))
                {
                    shown = list;
                    ++count;
                }
            }
            EXPECT_EQ(count, 1) << tab << " " << threeTabs;
            EXPECT_EQ(shown, ListOfView(GetCurrentView(tab, threeTabs))) << tab << " " << threeTabs;
        }
    }
    // The single-tab layout shows all extensions for every tab but the address book.
    EXPECT_TRUE(IsResourceListShown(CTRL_ALL_EXTENSIONS, TAB_REMOTE, false));
    EXPECT_FALSE(IsResourceListShown(CTRL_ALL_EXTENSIONS, TAB_ADDRESS_BOOK, false));
    EXPECT_TRUE(IsResourceListShown(CTRL_ADDRESS_BOOK, TAB_ADDRESS_BOOK, false));
    EXPECT_FALSE(IsResourceListShown(CTRL_ALL_EXTENSIONS, TAB_LOCAL, true));
    EXPECT_FALSE(IsResourceListShown(0, 99, true));
}

TEST(MainWindowView, TabButtonsOfEachLayout)
{
    EXPECT_TRUE(IsTabButtonShown(CTRL_TAB_LOCAL, false));
    EXPECT_TRUE(IsTabButtonShown(CTRL_TAB_ADDRESS_BOOK, false));
    EXPECT_FALSE(IsTabButtonShown(CTRL_TAB_REMOTE, false));
    EXPECT_FALSE(IsTabButtonShown(CTRL_TAB_RING_GROUPS, false));
    for (int id : {CTRL_TAB_LOCAL, CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
        EXPECT_TRUE(IsTabButtonShown(id, true)) << id;
    EXPECT_FALSE(IsTabButtonShown(CTRL_ALL_EXTENSIONS, true));
}

TEST(MainWindowView, TabButtonImages)
{
    struct Row
    {
        int id;
        bool selected, threeTabs;
        int normal, pressed, focused, disabled;
    };
    const Row rows[] = {
        {CTRL_TAB_LOCAL, true, true, 1025, 1027, 1025, 1030},
        {CTRL_TAB_LOCAL, false, true, 1030, 1027, 1025, 1030},
        {CTRL_TAB_LOCAL, true, false, 1105, 1108, 1105, 1106},
        {CTRL_TAB_LOCAL, false, false, 1106, 1108, 1105, 1106},
        {CTRL_TAB_REMOTE, false, true, 1029, 1026, 1032, 1029},
        {CTRL_TAB_REMOTE, true, true, 1032, 1026, 1032, 1029},
        {CTRL_TAB_RING_GROUPS, false, true, 1028, 1024, 1031, 1028},
        {CTRL_TAB_RING_GROUPS, true, true, 1031, 1024, 1031, 1028},
        {CTRL_TAB_ADDRESS_BOOK, false, true, 1050, 1051, 1049, 1050},
        {CTRL_TAB_ADDRESS_BOOK, false, false, 1050, 1051, 1049, 1050},
        {CTRL_TAB_ADDRESS_BOOK, true, true, 1049, 1051, 1049, 1050},
        {CTRL_TAB_ADDRESS_BOOK, true, false, 1049, 1051, 1049, 1050},
        {CTRL_ALL_EXTENSIONS, true, true, 0, 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        const CButtonImages images = TabButtonImages(row.id, row.selected, row.threeTabs);
        SCOPED_TRACE(::testing::Message() << row.id << " " << row.selected << " " << row.threeTabs);
        EXPECT_EQ(images.m_nNormal, row.normal);
        EXPECT_EQ(images.m_nPressed, row.pressed);
        EXPECT_EQ(images.m_nFocused, row.focused);
        EXPECT_EQ(images.m_nDisabled, row.disabled);
    }
}

TEST(MainWindowView, PressingATabSelectsItsListImagesAndFocus)
{
    struct Row
    {
        int tab;
        bool threeTabs;
        int list, localNormal, remoteNormal, ringGroupsNormal, focus;
    };
    const Row rows[] = {
        {TAB_LOCAL, true, CTRL_LOCAL_EXTENSIONS, 1025, 1029, 1028, CTRL_TAB_LOCAL},
        {TAB_REMOTE, true, CTRL_REMOTE_EXTENSIONS, 1030, 1032, 1028, CTRL_TAB_REMOTE},
        {TAB_RING_GROUPS, true, CTRL_RING_GROUPS, 1030, 1029, 1031, CTRL_TAB_RING_GROUPS},
        // The single-tab layout: the All tab shows the combined list.
        {TAB_LOCAL, false, CTRL_ALL_EXTENSIONS, 1105, 1029, 1028, CTRL_TAB_LOCAL},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.tab << " " << row.threeTabs);
        const CTabSelection selection = SelectTab(row.tab, row.threeTabs);
        EXPECT_EQ(selection.m_nCurrentTab, row.tab);
        EXPECT_EQ(selection.m_nShownList, row.list);
        EXPECT_EQ(selection.m_localAllImages.m_nNormal, row.localNormal);
        EXPECT_EQ(selection.m_remoteImages.m_nNormal, row.remoteNormal);
        EXPECT_EQ(selection.m_ringGroupsImages.m_nNormal, row.ringGroupsNormal);
        EXPECT_EQ(selection.m_addressBookImages.m_nNormal, 1050);
        EXPECT_EQ(selection.m_nFocusButton, row.focus);
        for (int list : RESOURCE_LISTS)
            EXPECT_EQ(IsResourceListShown(list, row.tab, row.threeTabs), list == row.list) << list;
    }
}

TEST(MainWindowView, LocalAllButtonLayoutAndAddressBookTabPlace)
{
    // Visible: the Remote tab decides, whatever the flag says.
    EXPECT_TRUE(LocalAllTabButtonIsThreeTab(true, true, false));
    EXPECT_FALSE(LocalAllTabButtonIsThreeTab(true, false, true));
    // Hidden: the flag decides.
    EXPECT_TRUE(LocalAllTabButtonIsThreeTab(false, false, true));
    EXPECT_FALSE(LocalAllTabButtonIsThreeTab(false, true, false));

    // Window at x 100 on the screen, client area from 104.
    EXPECT_EQ(AddressBookTabX(100, 104, true), 324);
    EXPECT_EQ(AddressBookTabX(100, 104, false), 114);
    // A window partly left of the screen keeps the same client x.
    EXPECT_EQ(AddressBookTabX(-300, -296, true), 324);
}

TEST(MainWindowView, MenuBarToggleBitmapPerColourOption)
{
    const int rows[][3] = {{0, 990, 991},   {1, 1430, 1431}, {2, 1432, 1433},
                           {3, 1434, 1435}, {4, 990, 991},   {-1, 990, 991}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(MenuBarToggleBitmap(row[0], true), row[1]) << row[0];
        EXPECT_EQ(MenuBarToggleBitmap(row[0], false), row[2]) << row[0];
    }
}

TEST(MainWindowView, HoveringOverTheCaptionShowsAndHidesTheMenuBar)
{
    // Window in client coordinates: 4 pixels of frame at the left, the caption above the client
    // area from -30; the caption buttons take x 698 ... 774.
    const int left = -4, top = -30, right = 774;
    struct Row
    {
        int x, y;
        bool a, b, c;
        // Outcome from not hovering, then from hovering: shown, hidden, hovering afterwards.
        bool fromOffShown, fromOffHidden, fromOffHovering;
        bool fromOnHidden, fromOnHovering;
    };
    const Row rows[] = {
        {100, -10, true, false, false, true, false, true, false, true},   // the caption strip
        {100, -30, true, false, true, true, true, false, true, false},    // its top row: in and out
        {100, -2, true, false, true, true, true, false, true, false},     // the bottom two pixels
        {100, -1, false, false, true, false, false, false, true, false},  // the client area's edge
        {100, 40, false, false, true, false, false, false, true, false},  // the client area
        {100, -40, false, false, true, false, false, false, true, false}, // above the window
        {-4, -10, true, true, false, true, true, false, true, false},     // the left edge
        {698, -10, true, true, false, true, true, false, true, false},    // the caption buttons' edge
        {698, 0, false, true, false, true, true, false, true, false},
        {720, -10, false, false, false, false, false, false, false, true}, // on the caption buttons
        {720, 40, false, false, false, false, false, false, false, true},  // client area below them
        {-10, -10, false, false, false, false, false, false, false, true}, // left of the window
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.x << "," << row.y);
        EXPECT_EQ(IsOverCaptionStrip(row.x, row.y, left, top, right), row.a);
        EXPECT_EQ(IsOnCaptionEdge(row.x, row.y, left, top, right), row.b);
        EXPECT_EQ(HasLeftCaptionStrip(row.x, row.y, left, top, right), row.c);

        const CCaptionHover fromOff = OnNcMouseMove(row.x, row.y, left, top, right, false, false);
        EXPECT_EQ(fromOff.m_bShown, row.fromOffShown);
        EXPECT_EQ(fromOff.m_bHidden, row.fromOffHidden);
        EXPECT_EQ(fromOff.m_bHovering, row.fromOffHovering);

        const CCaptionHover fromOn = OnNcMouseMove(row.x, row.y, left, top, right, true, false);
        EXPECT_FALSE(fromOn.m_bShown);
        EXPECT_EQ(fromOn.m_bHidden, row.fromOnHidden);
        EXPECT_EQ(fromOn.m_bHovering, row.fromOnHovering);

        // A menu bar that is shown for good is never touched.
        const CCaptionHover shown = OnNcMouseMove(row.x, row.y, left, top, right, false, true);
        EXPECT_FALSE(shown.m_bShown);
        EXPECT_FALSE(shown.m_bHidden);
        EXPECT_FALSE(shown.m_bHovering);
    }
}

TEST(MainWindowView, SystemCommandsMinimizeTextsAndKeys)
{
    const std::pair<unsigned, ESysCommandRoute> routes[] = {
        {0x10, SYSCOMMAND_ABOUT},       {0x1F, SYSCOMMAND_ABOUT},      {0x20, SYSCOMMAND_DEFAULT},
        {32801, SYSCOMMAND_CHAT},       {32804, SYSCOMMAND_LOG_OUT},   {0xF060, SYSCOMMAND_HIDE_TO_TRAY},
        {188, SYSCOMMAND_HIDE_TO_TRAY}, {0xF020, SYSCOMMAND_MINIMIZE}, {0xF030, SYSCOMMAND_DEFAULT},
        {0xF120, SYSCOMMAND_DEFAULT},   {0, SYSCOMMAND_DEFAULT},
    };
    for (auto [id, route] : routes)
        EXPECT_EQ(RouteSysCommand(id), route) << id;

    EXPECT_EQ(MinimizePlaceStringId(true), 1121);
    EXPECT_EQ(MinimizePlaceStringId(false), 1122);
    // No notification area: the window goes to the task bar, and the note says so.
    EXPECT_EQ(MinimizePlaceStringId(true, false), 1122);
    EXPECT_EQ(MinimizePlaceStringId(false, false), 1122);
    EXPECT_EQ(MinimizeLogText(true), CString("Minimizing to the System Tray"));
    EXPECT_EQ(MinimizeLogText(false), CString("Minimizing to the Task Bar"));

    EXPECT_EQ(RouteKeyDown(KEY_ESCAPE), KEY_DISPATCH_DIRECTLY);
    EXPECT_EQ(RouteKeyDown(KEY_RETURN), KEY_SWALLOW);
    EXPECT_EQ(RouteKeyDown('A'), KEY_PASS);
    EXPECT_EQ(RouteKeyDown(0x09), KEY_PASS);
}

TEST(MainWindowView, LinesPanelControlsAndCommands)
{
    const CLinesPanelState open = CheckShowLines(true);
    EXPECT_TRUE(open.m_bListShown);
    EXPECT_TRUE(open.m_bMinimizeShown);
    EXPECT_FALSE(open.m_bMaximizeShown);
    EXPECT_EQ(open.m_nFocusId, CTRL_LINES_MIN);
    const CLinesPanelState collapsed = CheckShowLines(false);
    EXPECT_FALSE(collapsed.m_bListShown);
    EXPECT_FALSE(collapsed.m_bMinimizeShown);
    EXPECT_TRUE(collapsed.m_bMaximizeShown);
    EXPECT_EQ(collapsed.m_nFocusId, CTRL_LINES_MAX);

    struct Row
    {
        ELinesPanelCommand command;
        bool before, after, changed;
    };
    const Row rows[] = {
        {LINES_PANEL_MAXIMIZE, false, true, true}, {LINES_PANEL_MAXIMIZE, true, true, false},
        {LINES_PANEL_MINIMIZE, true, false, true}, {LINES_PANEL_MINIMIZE, false, false, false},
        {LINES_PANEL_TOGGLE, true, false, true},   {LINES_PANEL_TOGGLE, false, true, true},
    };
    for (const Row& row : rows)
    {
        bool changed = !row.changed;
        EXPECT_EQ(ApplyLinesPanelCommand(row.command, row.before, &changed), row.after) << row.command;
        EXPECT_EQ(changed, row.changed) << row.command;
    }
}

TEST(MainWindowView, ResourceListsFollowTheWindowsBottomEdge)
{
    // Lists from 400 on the screen: a window ending at 900 gives them 480.
    EXPECT_EQ(ResourceListHeightForWindow(900, 400), 480);
    // Dragged up past the lists' top: the height goes negative, as it is then stored.
    EXPECT_EQ(ResourceListHeightForWindow(385, 400), -35);
    // Restoring: from the window's top to the lists' bottom, and 20 more for a positive height.
    EXPECT_EQ(RestoredWindowHeight(100, 592, 192), 512);
    EXPECT_EQ(RestoredWindowHeight(100, 400, 0), 300);
    EXPECT_EQ(RestoredWindowHeight(100, 400, -35), 300);
}
