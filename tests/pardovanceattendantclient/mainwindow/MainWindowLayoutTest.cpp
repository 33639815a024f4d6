// The main window's layout arithmetic: metrics at the screen's resolution, the lines list's height,
// the passes that move the panels and resize the window, the command buttons, the track sizes and
// fitting the window to the screen.
#include "LayoutEngine.h"
#include "LayoutMetrics.h"
#include "MainWindowControls.h"
#include "ScreenFit.h"

#include <gtest/gtest.h>

#include <array>

// Rectangles are compared and printed from the global namespace, where the argument lookup of the
// test macros finds them.
static bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r)
{
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace
{
int Height(const RECT& r)
{
    return r.bottom - r.top;
}

int Width(const RECT& r)
{
    return r.right - r.left;
}

const CScreenMetrics SCREEN{1920, 1050, 23};

// A 770-pixel window at (100, 100), 450 high, whose client area starts 3 right and 42 down.
CLayoutEngine MakeEngine(int dpi, int extensionControlHeight, RECT window = {100, 100, 870, 550})
{
    CLayoutEngine engine(ScaleLayoutMetrics(dpi), CDialogBaseUnits{}, window, POINT{3, 42}, SCREEN);
    engine.SetExtensionControlHeight(extensionControlHeight);
    return engine;
}
} // namespace

TEST(MainWindowLayout, MetricsFollowTheResolution)
{
    struct Row
    {
        int dpi;
        int minWidth, linesWidth, panelMin, rowHeight, margin, tileHeight, tileSpacing, tileWidth, perRow,
            resourceWidth, callsWidth, frameWidth, toggleX, buttonsX, maxList, lineTileWidth, lineTileHeight;
        std::array<int, 6> columns;
    };
    const Row rows[] = {
        {96,
         770,
         720,
         38,
         19,
         6,
         56,
         10,
         91,
         8,
         746,
         718,
         743,
         722,
         722,
         466,
         88,
         17,
         {100, 190, 150, 80, 195, 0}},
        {120,
         962,
         900,
         47,
         19,
         7,
         70,
         12,
         111,
         8,
         932,
         897,
         928,
         902,
         902,
         582,
         110,
         17,
         {125, 237, 187, 100, 243, 0}},
        {144,
         1155,
         1080,
         57,
         25,
         9,
         84,
         15,
         120,
         9,
         1119,
         1077,
         1114,
         1083,
         1083,
         699,
         132,
         21,
         {150, 285, 225, 120, 292, 0}},
        // Below 96 the proportional metrics shrink; the line tile width is only ever enlarged.
        {72,
         577,
         540,
         28,
         19,
         4,
         42,
         7,
         91,
         8,
         559,
         538,
         557,
         541,
         541,
         349,
         88,
         17,
         {75, 142, 112, 60, 146, 0}},
        // Between the fixed steps: 97 is above 96, 121 above 120.
        {97,
         778,
         727,
         38,
         19,
         6,
         56,
         10,
         111,
         8,
         753,
         725,
         750,
         729,
         729,
         470,
         88,
         17,
         {101, 191, 151, 80, 197, 0}},
        {121,
         970,
         907,
         47,
         25,
         7,
         70,
         12,
         120,
         9,
         940,
         904,
         936,
         910,
         910,
         587,
         110,
         21,
         {126, 239, 189, 100, 245, 0}},
    };
    for (const Row& row : rows)
    {
        const CLayoutMetrics m = ScaleLayoutMetrics(row.dpi);
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(m.m_nDpi, row.dpi);
        EXPECT_EQ(m.m_nMinWindowWidth, row.minWidth);
        EXPECT_EQ(m.m_nMaxWindowWidth, row.minWidth);
        EXPECT_EQ(m.m_nLinesListWidth, row.linesWidth);
        EXPECT_EQ(m.m_nLinesPanelMinHeight, row.panelMin);
        EXPECT_EQ(m.m_nLinesRowHeight, row.rowHeight);
        EXPECT_EQ(m.m_nLinesListMargin, row.margin);
        EXPECT_EQ(m.m_nExtensionTileHeight, row.tileHeight);
        EXPECT_EQ(m.m_nExtensionTileSpacing, row.tileSpacing);
        EXPECT_EQ(m.m_nExtensionTileWidth, row.tileWidth);
        EXPECT_EQ(m.m_nExtensionTilesPerRow, row.perRow);
        EXPECT_EQ(m.m_nResourceListWidth, row.resourceWidth);
        EXPECT_EQ(m.m_nCurrentCallsListWidth, row.callsWidth);
        EXPECT_EQ(m.m_nPanelFrameWidth, row.frameWidth);
        EXPECT_EQ(m.m_nMenuBarToggleX, row.toggleX);
        EXPECT_EQ(m.m_nLinesButtonsX, row.buttonsX);
        EXPECT_EQ(m.m_nMaxResourceListHeight, row.maxList);
        EXPECT_EQ(m.m_nLineTileWidth, row.lineTileWidth);
        EXPECT_EQ(m.m_nLineTileHeight, row.lineTileHeight);
        EXPECT_EQ(m.m_currentCallsColumnWidths, row.columns);
    }
}

TEST(MainWindowLayout, ResolutionThatIsNotPositiveCountsAs96)
{
    for (int dpi : {0, -120})
    {
        const CLayoutMetrics m = ScaleLayoutMetrics(dpi);
        EXPECT_EQ(m.m_nDpi, 96);
        EXPECT_EQ(m.m_nMinWindowWidth, 770);
        EXPECT_EQ(m.m_nMaxResourceListHeight, 466);
    }
}

TEST(MainWindowLayout, LinesListHeightRoundsUpToRowsOfEight)
{
    const CLayoutMetrics at96 = ScaleLayoutMetrics(96);
    const CLayoutMetrics at144 = ScaleLayoutMetrics(144);
    struct Row
    {
        int lines;
        bool shown;
        int at96, at144;
    };
    const Row rows[] = {
        {0, true, 27, 36},  {1, true, 27, 36},  {8, true, 27, 36},    {9, true, 44, 59},
        {16, true, 44, 59}, {17, true, 63, 84}, {64, true, 158, 209}, {-5, true, 27, 36},
        {0, false, 0, 0},   {12, false, 0, 0},  {1000, false, 0, 0},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(LinesListHeight(row.lines, row.shown, at96), row.at96) << row.lines << " " << row.shown;
        EXPECT_EQ(LinesListHeight(row.lines, row.shown, at144), row.at144) << row.lines << " " << row.shown;
    }
}

TEST(MainWindowLayout, SecondPassExtraAndHeightClamp)
{
    const std::pair<int, int> extras[] = {{192, 23}, {1, 23},    {0, 0},   {-1, 0},
                                          {-34, 0},  {-35, -20}, {-36, 0}, {-58, 0}};
    for (auto [height, extra] : extras)
        EXPECT_EQ(SecondPassExtra(height), extra) << height;

    const CLayoutMetrics at96 = ScaleLayoutMetrics(96);
    const CLayoutMetrics at144 = ScaleLayoutMetrics(144);
    const std::array<int, 3> clamps[] = {{192, 192, 192},  {466, 466, 466},    {467, 466, 467},
                                         {1000, 466, 699}, {-35, -35, -35},    {-58, -58, -58},
                                         {-59, -58, -58},  {-100000, -58, -58}};
    for (const auto& [height, at96Clamp, at144Clamp] : clamps)
    {
        EXPECT_EQ(ClampExtensionControlHeight(height, at96), at96Clamp) << height;
        EXPECT_EQ(ClampExtensionControlHeight(height, at144), at144Clamp) << height;
    }
}

TEST(MainWindowLayout, CommandButtonShiftsAndSizes)
{
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(CommandButtonShift(i, 96), 0) << i;
        EXPECT_EQ(CommandButtonShift(i, 72), 0) << i;
        EXPECT_EQ(CommandButtonShift(i, 120), 99 - 33 * i) << i;
        EXPECT_EQ(CommandButtonShift(i, 144), 204 - 68 * i) << i;
        EXPECT_EQ(CommandButtonSize(i).cx, i == 0 || i == 6 ? 104 : 102) << i;
        EXPECT_EQ(CommandButtonSize(i).cy, 29) << i;
    }
}

TEST(MainWindowLayout, DialogUnitsMapToPixelsWithTheFontsBaseUnits)
{
    // 1.5 pixels across and 1.625 down for 6 × 13; every edge rounds to the nearest pixel.
    EXPECT_EQ(MapDialogRect(15, 60, 479, 58, CDialogBaseUnits{}), (RECT{23, 98, 741, 192}));
    EXPECT_EQ(MapDialogRect(5, 161, 497, 32, CDialogBaseUnits{}), (RECT{8, 262, 753, 314}));
    EXPECT_EQ(MapDialogRect(0, 0, 508, 240, CDialogBaseUnits{}), (RECT{0, 0, 762, 390}));
    // A larger font makes larger controls.
    EXPECT_EQ(MapDialogRect(15, 121, 69, 18, CDialogBaseUnits{8, 16}), (RECT{30, 242, 168, 278}));
}

TEST(MainWindowLayout, FirstPassSizesTheLinesListAndHidesTheResourceLists)
{
    CLayoutEngine engine = MakeEngine(96, 192);
    const RECT callsBefore = engine.GetControlRect(CTRL_CURRENT_CALLS);
    const RECT tabBefore = engine.GetControlRect(CTRL_TAB_ADDRESS_BOOK);
    const RECT checkBefore = engine.GetControlRect(CTRL_CHECK_TELEPHONE_LINES);

    // The lines list is still empty, so a shown panel gets one row of eight.
    const CLayoutPass pass = engine.AdjustControlsSizesAndPositions(0, true);
    EXPECT_EQ(pass.m_nPass, 0);
    EXPECT_EQ(pass.m_nLinesListHeight, 27);
    EXPECT_EQ(pass.m_nDelta, 27);
    EXPECT_TRUE(pass.m_bPanelsMoved);
    EXPECT_FALSE(pass.m_bListsVisible);
    EXPECT_FALSE(pass.m_bWindowResized);
    EXPECT_TRUE(pass.m_bKeptOnScreen);

    EXPECT_EQ(engine.GetControlRect(CTRL_LINES_LIST), (RECT{24, 46, 744, 73}));
    EXPECT_EQ(engine.GetControlRect(CTRL_CURRENT_CALLS), (RECT{23, 125, 741, 219}));
    EXPECT_EQ(Height(engine.GetControlRect(CTRL_CURRENT_CALLS)), Height(callsBefore));
    const RECT tab = engine.GetControlRect(CTRL_TAB_ADDRESS_BOOK);
    EXPECT_EQ(tab.top, tabBefore.top + 27);
    EXPECT_EQ(Width(tab), Width(tabBefore));
    // Controls above the lines list stay.
    EXPECT_EQ(engine.GetControlRect(CTRL_CHECK_TELEPHONE_LINES), checkBefore);
    for (int id : RESOURCE_LISTS)
    {
        EXPECT_EQ(engine.GetControlRect(id), (RECT{8, 289, 753, 755})) << id;
        EXPECT_FALSE(engine.IsControlVisible(id)) << id;
    }
    EXPECT_EQ(engine.GetControlRect(CTRL_LINES_MIN), (RECT{722, 24, 742, 42}));
    EXPECT_EQ(engine.GetControlRect(CTRL_LINES_MAX), (RECT{722, 24, 742, 42}));
    EXPECT_EQ(engine.GetControlRect(CTRL_MENU_BAR_TOGGLE), (RECT{722, 2, 739, 18}));
    EXPECT_EQ(engine.GetControlRect(CTRL_BUTTON_HOLD), (RECT{23, 224, 127, 253}));
    EXPECT_EQ(engine.GetControlRect(CTRL_BUTTON_TRANSFER), (RECT{126, 224, 228, 253}));
    EXPECT_EQ(engine.GetControlRect(CTRL_BUTTON_HANGUP), (RECT{636, 224, 740, 253}));
    EXPECT_EQ(engine.GetWindowRect(), (RECT{100, 100, 870, 550}));
}

TEST(MainWindowLayout, FirstPassWithTheLinesPanelHiddenOnlyStacksTheResourceLists)
{
    CLayoutEngine engine = MakeEngine(96, 192);
    const RECT callsBefore = engine.GetControlRect(CTRL_CURRENT_CALLS);
    const CLayoutPass pass = engine.AdjustControlsSizesAndPositions(0, false);
    EXPECT_EQ(pass.m_nDelta, 0);
    EXPECT_FALSE(pass.m_bPanelsMoved);
    EXPECT_EQ(engine.GetControlRect(CTRL_CURRENT_CALLS), callsBefore);
    EXPECT_EQ(Height(engine.GetControlRect(CTRL_LINES_LIST)), 0);
    for (int id : RESOURCE_LISTS)
    {
        EXPECT_EQ(engine.GetControlRect(id), (RECT{8, 262, 753, 728})) << id;
        EXPECT_FALSE(engine.IsControlVisible(id)) << id;
    }
    // The command buttons take their size even when nothing moved.
    EXPECT_EQ(engine.GetControlRect(CTRL_BUTTON_HOLD), (RECT{23, 197, 127, 226}));
}

TEST(MainWindowLayout, SecondPassFitsTheWindowToTheSavedListHeight)
{
    struct Row
    {
        int savedHeight;
        int linesFirst, linesSecond;
        int windowChange;
        int listHeight;
    };
    const Row rows[] = {
        {192, 0, 10, 17 + 23, 192}, // two rows of lines and a positive saved height
        {192, 0, 3, 23, 192},       // nothing changed in the lines: the extra alone
        {-35, 0, 3, -20, 0},        // collapsed at exactly -35: 20 less
        {-36, 0, 3, 0, 0},          // any other collapsed value: nothing more
        {0, 0, 9, 17, 0},           // zero: the lines' change alone
        {5000, 0, 3, 23, 466},      // saved beyond the maximum: the list is clamped, the extra stays
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.savedHeight);
        CLayoutEngine engine = MakeEngine(96, row.savedHeight);
        engine.AdjustControlsSizesAndPositions(row.linesFirst, true);
        const RECT listBefore = engine.GetControlRect(CTRL_LOCAL_EXTENSIONS);
        const CLayoutPass pass = engine.AdjustControlsSizesAndPositions(row.linesSecond, true);
        EXPECT_EQ(pass.m_nPass, 1);
        EXPECT_TRUE(pass.m_bPanelsMoved);
        EXPECT_TRUE(pass.m_bListsVisible);
        EXPECT_TRUE(pass.m_bWindowResized);
        EXPECT_EQ(pass.m_nWindowHeightChange, row.windowChange);
        EXPECT_EQ(Height(engine.GetWindowRect()), 450 + row.windowChange);
        EXPECT_EQ(Width(engine.GetWindowRect()), 770);
        for (int id : RESOURCE_LISTS)
        {
            const RECT list = engine.GetControlRect(id);
            EXPECT_TRUE(engine.IsControlVisible(id)) << id;
            EXPECT_EQ(list.top, listBefore.top + pass.m_nDelta) << id;
            EXPECT_EQ(Width(list), Width(listBefore)) << id;
            EXPECT_EQ(Height(list), row.listHeight) << id;
        }
    }
}

TEST(MainWindowLayout, CommandButtonsShiftRightInTheSecondPassOnly)
{
    for (int dpi : {96, 120, 144})
    {
        SCOPED_TRACE(dpi);
        CLayoutEngine engine = MakeEngine(dpi, 192);
        engine.AdjustControlsSizesAndPositions(0, true);
        std::array<int, 7> firstX{};
        for (int i = 0; i < 7; ++i)
            firstX[i] = engine.GetControlRect(COMMAND_BUTTONS[i]).left;
        EXPECT_EQ(firstX[0], 23);
        EXPECT_EQ(firstX[6], 636);

        engine.AdjustControlsSizesAndPositions(0, true);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(engine.GetControlRect(COMMAND_BUTTONS[i]).left, firstX[i] + CommandButtonShift(i, dpi))
                << i;

        // Later passes keep the buttons where the second pass left them.
        engine.AdjustControlsSizesAndPositions(9, true);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(engine.GetControlRect(COMMAND_BUTTONS[i]).left, firstX[i] + CommandButtonShift(i, dpi))
                << i;
    }
}

TEST(MainWindowLayout, HidingTheLinesPanelMovesEverythingUpAndShowingItReverses)
{
    CLayoutEngine engine = MakeEngine(96, 192);
    engine.AdjustControlsSizesAndPositions(0, true);
    engine.AdjustControlsSizesAndPositions(12, true); // two rows: 44 pixels
    EXPECT_EQ(engine.GetLayoutPass(), 1);

    const int moved[] = {CTRL_CURRENT_CALLS,  CTRL_CALLS_FRAME,  CTRL_CALLS_LABEL,     CTRL_RESOURCES_LABEL,
                         CTRL_TAB_LOCAL,      CTRL_TAB_REMOTE,   CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK,
                         CTRL_ALL_EXTENSIONS, CTRL_ADDRESS_BOOK, CTRL_BUTTON_HOLD,     CTRL_BUTTON_HANGUP};
    std::map<int, RECT> shown;
    for (int id : moved)
        shown[id] = engine.GetControlRect(id);
    const RECT windowShown = engine.GetWindowRect();

    CLayoutPass hide = engine.AdjustControlsSizesAndPositions(12, false);
    EXPECT_EQ(hide.m_nPass, 2);
    EXPECT_EQ(hide.m_nDelta, -44);
    EXPECT_EQ(hide.m_nWindowHeightChange, -44);
    EXPECT_FALSE(hide.m_bKeptOnScreen);
    EXPECT_EQ(Height(engine.GetWindowRect()), Height(windowShown) - 44);
    for (int id : moved)
    {
        RECT expected = shown[id];
        expected.top -= 44;
        expected.bottom -= 44;
        EXPECT_EQ(engine.GetControlRect(id), expected) << id;
    }

    CLayoutPass show = engine.AdjustControlsSizesAndPositions(12, true);
    EXPECT_EQ(show.m_nPass, 2);
    EXPECT_EQ(show.m_nDelta, 44);
    EXPECT_EQ(engine.GetWindowRect(), windowShown);
    for (int id : moved)
        EXPECT_EQ(engine.GetControlRect(id), shown[id]) << id;

    // A later pass where nothing changed moves nothing.
    CLayoutPass same = engine.AdjustControlsSizesAndPositions(16, true);
    EXPECT_EQ(same.m_nDelta, 0);
    EXPECT_FALSE(same.m_bPanelsMoved);
    EXPECT_FALSE(same.m_bWindowResized);
    EXPECT_EQ(engine.GetWindowRect(), windowShown);
}

TEST(MainWindowLayout, TrackSizesFixTheWidthAndBoundTheHeight)
{
    for (int dpi : {96, 144})
    {
        SCOPED_TRACE(dpi);
        CLayoutEngine engine = MakeEngine(dpi, 192);
        engine.AdjustControlsSizesAndPositions(0, true);
        const CLayoutMetrics& m = engine.GetMetrics();
        // The lists start below the one-row lines list in the client area, which starts 42 below the
        // window's top.
        const int linesHeight = LinesListHeight(0, true, m);
        const int listTop = 42 + 262 + linesHeight;
        // The first query leaves the window's own sizes; later ones get the computed ones.
        CTrackSizes sizes{};
        EXPECT_FALSE(engine.OnGetMinMaxInfo(&sizes));
        EXPECT_EQ(sizes.m_minTrackSize.cx, 0);
        ASSERT_TRUE(engine.OnGetMinMaxInfo(&sizes));
        EXPECT_EQ(sizes.m_minTrackSize.cx, m.m_nMinWindowWidth);
        EXPECT_EQ(sizes.m_maxTrackSize.cx, m.m_nMinWindowWidth);
        EXPECT_EQ(sizes.m_minTrackSize.cy, listTop - 15);
        EXPECT_EQ(sizes.m_maxTrackSize.cy, m.m_nMaxResourceListHeight + listTop + 20);

        // Hiding the lines panel lifts the lists, and both bounds follow them.
        engine.AdjustControlsSizesAndPositions(0, false);
        CTrackSizes lifted{};
        ASSERT_TRUE(engine.OnGetMinMaxInfo(&lifted));
        EXPECT_EQ(lifted.m_minTrackSize.cy, sizes.m_minTrackSize.cy - linesHeight);
        EXPECT_EQ(lifted.m_maxTrackSize.cy, sizes.m_maxTrackSize.cy - linesHeight);
    }
}

TEST(MainWindowLayout, FitWindowHeightKeepsTheHeightBetweenTheFloorAndTheScreen)
{
    struct Row
    {
        int height;
        CScreenMetrics screen;
        int fitted;
    };
    const Row rows[] = {
        {450, SCREEN, 450},
        {1027, SCREEN, 1027}, // with a caption it just fits
        {1028, SCREEN, 1073}, // one more: cut to the screen plus a caption
        {5000, SCREEN, 1073},
        {349, SCREEN, 349},
        {348, SCREEN, 349},
        {0, SCREEN, 349},
        {-40, SCREEN, 349},
        {340, CScreenMetrics{640, 300, 20}, 349}, // a tiny screen: the floor wins
        {400, CScreenMetrics{640, 300, 20}, 320},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FitWindowHeight(row.height, row.screen), row.fitted) << row.height;
}

TEST(MainWindowLayout, KeepWindowOnScreenPullsTheWindowBack)
{
    struct Row
    {
        RECT window;
        bool force;
        RECT expected;
        bool moved;
    };
    const Row rows[] = {
        // Nothing to fit and not forced: left alone, even off the screen.
        {{-50, -20, 720, 430}, false, {-50, -20, 720, 430}, false},
        {{-50, -20, 720, 430}, true, {0, 0, 770, 450}, true},
        {{100, 100, 870, 550}, true, {100, 100, 870, 550}, false},
        // Beyond the right edge: the right edge goes to the screen's.
        {{1500, 100, 2270, 550}, true, {1150, 100, 1920, 550}, true},
        // Below the bottom: the bottom goes to the screen's.
        {{100, 800, 870, 1250}, true, {100, 600, 870, 1050}, true},
        // Too tall: cut, and moved to the top since it is no lower than the screen.
        {{100, 200, 870, 1300}, false, {100, 0, 870, 1073}, true},
        // Too low: raised to the floor where it is.
        {{10, 10, 780, 110}, false, {10, 10, 780, 359}, true},
        // Raised to the floor at the bottom of the screen: pulled up to end at the screen's bottom.
        {{10, 1000, 780, 1040}, false, {10, 701, 780, 1050}, true},
    };
    for (const Row& row : rows)
    {
        bool moved = !row.moved;
        EXPECT_EQ(KeepWindowOnScreen(row.window, SCREEN, row.force, &moved), row.expected) << row.window;
        EXPECT_EQ(moved, row.moved) << row.window;
    }
}

TEST(MainWindowLayout, PassesKeepTheWindowOnScreenInTheFirstTwoOnly)
{
    // A window placed partly off the screen: the forced first pass brings it back.
    CLayoutEngine engine = MakeEngine(96, 192, RECT{-200, 900, 570, 1350});
    engine.AdjustControlsSizesAndPositions(0, true);
    EXPECT_EQ(engine.GetWindowRect(), (RECT{0, 600, 770, 1050}));

    // A second pass that grows the window past the bottom but within the screen's height leaves
    // it where it is: the fit is not forced and the height needs no change.
    {
        CLayoutEngine copy = engine;
        copy.AdjustControlsSizesAndPositions(20, true); // three rows: +36, and 23 more
        EXPECT_EQ(copy.GetWindowRect(), (RECT{0, 600, 770, 1109}));
    }

    // One that makes it taller than the screen cuts it and moves it to the top.
    CLayoutPass second = engine.AdjustControlsSizesAndPositions(600, true); // 75 rows: 1431 high
    EXPECT_EQ(second.m_nWindowHeightChange, 1404 + 23);
    EXPECT_EQ(engine.GetWindowRect(), (RECT{0, 0, 770, 1073}));

    // Later passes leave the window alone even when it grows beyond the screen.
    CLayoutPass third = engine.AdjustControlsSizesAndPositions(608, true); // one row more
    EXPECT_FALSE(third.m_bKeptOnScreen);
    EXPECT_EQ(engine.GetWindowRect(), (RECT{0, 0, 770, 1092}));
}

TEST(MainWindowLayout, SizeEventsRestoreTheSavedHeightThenFollowTheWindow)
{
    struct Row
    {
        int savedHeight;
        int restoredList;   // the lists' height after the restoring event
        int restoredBottom; // the window's bottom after it, below the lists' bottom
    };
    const Row rows[] = {
        {192, 192, 20}, // a saved height: the window ends 20 below the lists
        {5000, 466, 20}, // beyond the maximum: clamped
        {-35, -35, 0},  // collapsed: no list, the window ends where the lists start
        {0, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.savedHeight);
        CLayoutEngine engine = MakeEngine(96, row.savedHeight);
        // The creation's size event changes nothing.
        const CSizeEvent first = engine.OnSize(false);
        EXPECT_EQ(first.m_nEvent, 1);
        EXPECT_FALSE(first.m_bListsResized);
        engine.AdjustControlsSizesAndPositions(0, true);
        engine.AdjustControlsSizesAndPositions(4, true);
        const CSizeEvent restore = engine.OnSize(true);
        EXPECT_TRUE(restore.m_bAdjustTabs);
        EXPECT_EQ(restore.m_nListHeight, row.restoredList);
        EXPECT_EQ(engine.GetResourceListHeight(), row.restoredList);
        const RECT list = engine.GetControlRect(CTRL_ALL_EXTENSIONS);
        const int listTop = engine.GetWindowRect().top + 42 + list.top;
        EXPECT_EQ(Height(list), std::max(row.restoredList, 0));
        EXPECT_EQ(engine.GetWindowRect().bottom - (listTop + Height(list)), row.restoredBottom);

        // The user drags the bottom edge 50 pixels down, then up to the smallest height.
        RECT window = engine.GetWindowRect();
        window.bottom += 50;
        engine.SetWindowRect(window);
        const CSizeEvent drag = engine.OnSize(false);
        EXPECT_FALSE(drag.m_bWindowResized);
        EXPECT_EQ(drag.m_nListHeight, window.bottom - listTop - 20);
        EXPECT_TRUE(drag.m_bRedrawListAreaOnly);
        for (int id : RESOURCE_LISTS)
            EXPECT_EQ(Height(engine.GetControlRect(id)), std::max(drag.m_nListHeight, 0)) << id;
        window.bottom = window.top + engine.GetTrackSizes().m_minTrackSize.cy;
        engine.SetWindowRect(window);
        EXPECT_EQ(engine.OnSize(false).m_nListHeight, -35);
        EXPECT_EQ(engine.GetResourceListHeight(), -35);
        // The same height again redraws the whole window, not just the lists.
        EXPECT_FALSE(engine.OnSize(false).m_bRedrawListAreaOnly);
    }
}

TEST(MainWindowLayout, TheHeightKeptForTheNextStartIsTheOperatorsNotTheScreens)
{
    // A session on a screen too low for the saved height (a smaller screen, or the same one at a
    // larger scale factor, which makes it lower in the window's pixels): the window manager cuts
    // the window at the screen's bottom and the lists follow it. Only what the operator chose is
    // kept; the cut is not.
    const CScreenMetrics low{1920, 500, 23};
    struct Row
    {
        const char* what;
        int bottom;    // where the window ends after the restore (-1: where the restore put it)
        int kept;      // the height kept for the next start (-1: the lists' height now)
    };
    const Row rows[] = {
        {"cut at the screen's bottom", 500, 300},
        {"dragged shorter by the operator, above the bottom", 420, -1},
        {"left as the restore made it", -1, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        CLayoutEngine engine(ScaleLayoutMetrics(96), CDialogBaseUnits{}, RECT{100, 20, 870, 470}, POINT{3, 42}, low);
        engine.SetExtensionControlHeight(300);
        engine.OnSize(false);
        engine.AdjustControlsSizesAndPositions(0, true);
        engine.AdjustControlsSizesAndPositions(4, true);
        engine.OnSize(true);
        RECT window = engine.GetWindowRect();
        if (row.bottom >= 0)
        {
            window.bottom = row.bottom;
            engine.SetWindowRect(window);
            engine.OnSize(false);
        }
        if (row.bottom >= 0)
        {
            EXPECT_LT(engine.GetResourceListHeight(), 300) << "the lists did not follow the window";
        }
        EXPECT_EQ(engine.GetResourceListHeightToKeep(), row.kept < 0 ? engine.GetResourceListHeight() : row.kept);
    }

    // On a screen where the saved height fits, the lists' height is kept, larger or smaller.
    CLayoutEngine engine = MakeEngine(96, 192);
    engine.OnSize(false);
    engine.AdjustControlsSizesAndPositions(0, true);
    engine.AdjustControlsSizesAndPositions(4, true);
    engine.OnSize(true);
    RECT window = engine.GetWindowRect();
    window.bottom -= 60;
    engine.SetWindowRect(window);
    engine.OnSize(false);
    EXPECT_EQ(engine.GetResourceListHeightToKeep(), 132);
}
