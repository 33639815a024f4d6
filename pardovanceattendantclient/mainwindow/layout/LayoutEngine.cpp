/*
 * Computes where the main window's controls and the window itself go, as plain rectangles for the
 * caller to apply. The constructor fills a map of rectangles from a table in dialog units; layout
 * passes and size events then edit that map in place, so each step builds on the one before. The
 * first pass places the panels with the resource lists hidden, the second shows the lists and
 * resizes the window, and later ones only follow changes of the lines list. Size events then fit
 * lists and window to each other and remember the lists' height.
 */
#include "LayoutEngine.h"

#include "MainWindowControls.h"

#include <algorithm>

namespace
{
// The lowest saved resource-list height the layout applies.
constexpr int MIN_EXTENSION_CONTROL_HEIGHT = -58;

// One control of the main window's dialog template: id, rectangle in dialog units, shown at start.
struct CTemplateControl
{
    int id;
    int x, y, width, height;
    bool visible;
};

constexpr CTemplateControl TEMPLATE_CONTROLS[] = {
    {CTRL_CHECK_TELEPHONE_LINES, 2, 17, 8, 10, false}, {CTRL_LINES_LABEL, 13, 17, 84, 11, true},
    {CTRL_LINES_LIST, 16, 28, 235, 6, true},           {CTRL_LINES_MIN, 481, 15, 13, 11, true},
    {CTRL_LINES_MAX, 481, 15, 13, 11, true},           {CTRL_CALLS_FRAME, 5, 39, 496, 106, false},
    {CTRL_CALLS_LABEL, 15, 46, 51, 11, true},          {CTRL_CURRENT_CALLS, 15, 60, 479, 58, true},
    {CTRL_BUTTON_HOLD, 15, 121, 69, 18, true},         {CTRL_BUTTON_TRANSFER, 84, 121, 68, 18, true},
    {CTRL_BUTTON_VOICEMAIL, 152, 121, 68, 18, true},   {CTRL_BUTTON_PARK, 220, 121, 68, 18, true},
    {CTRL_BUTTON_PAGE, 288, 121, 68, 18, true},        {CTRL_BUTTON_CANCEL, 356, 121, 68, 18, true},
    {CTRL_BUTTON_HANGUP, 424, 121, 69, 18, true},      {CTRL_RESOURCES_LABEL, 5, 149, 61, 10, true},
    {CTRL_ALL_EXTENSIONS, 5, 161, 497, 32, true},      {CTRL_MENU_BAR_TOGGLE, 483, 1, 11, 10, true},
    {CTRL_LINES_FRAME, 6, 10, 495, 24, false},         {CTRL_TAB_LOCAL, 5, 148, 71, 14, true},
    {CTRL_TAB_REMOTE, 75, 148, 71, 14, true},          {CTRL_TAB_RING_GROUPS, 145, 148, 71, 14, true},
    {CTRL_LOCAL_EXTENSIONS, 5, 161, 497, 32, true},    {CTRL_REMOTE_EXTENSIONS, 5, 161, 497, 32, true},
    {CTRL_RING_GROUPS, 5, 161, 497, 32, true},         {CTRL_TAB_ADDRESS_BOOK, 215, 148, 71, 14, true},
    {CTRL_ADDRESS_BOOK, 5, 161, 497, 32, true},
};

// value × numerator / denominator rounded to the nearest integer, halves away from zero.
int MulDivRounded(int value, int numerator, int denominator)
{
    // Widened before multiplying so that a large product cannot overflow int. For 15 × 6 / 4 the
    // product is 90, adding half of 4 gives 92, and the division truncates to 23. The denominator
    // must be positive.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

int Height(const RECT& rect)
{
    return rect.bottom - rect.top;
}

void Offset(RECT& rect, int dx, int dy)
{
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

void Place(RECT& rect, int x, int y, int width, int height)
{
    rect = RECT{x, y, x + width, y + height};
}
} // namespace

RECT MapDialogRect(int x, int y, int width, int height, const CDialogBaseUnits& units)
{
    // The far edges are converted from x + width and y + height, not from a rounded size, so
    // controls that touch in dialog units still touch in pixels: Hold ends at 15 + 69 = 84 and
    // Transfer starts at 84, both 126 pixels at a base width of 6.
    return RECT{MulDivRounded(x, units.m_nWidth, 4), MulDivRounded(y, units.m_nHeight, 8),
                MulDivRounded(x + width, units.m_nWidth, 4), MulDivRounded(y + height, units.m_nHeight, 8)};
}

int LinesListHeight(int lineCount, bool linesShown, const CLayoutMetrics& metrics)
{
    if (!linesShown)
        return 0;
    // Rounds up to whole rows: 8 lines give 15 / 8 = 1 row, 9 give 16 / 8 = 2. At 96 dots per inch
    // that makes 19 + 6 + 2 = 27 pixels and 2 × 19 + 6 = 44.
    const int rows = std::max(1, (std::max(lineCount, 0) + 7) / 8);
    return rows * metrics.m_nLinesRowHeight + metrics.m_nLinesListMargin + (rows == 1 ? 2 : 0);
}

int SecondPassExtra(int extensionControlHeight)
{
    if (extensionControlHeight > 0)
        return 23;
    // GetTrackSizes lets the window shrink to 15 pixels above the lists' top and
    // ResourceListHeightForWindow takes off 20 more, so a window dragged to its smallest yields
    // exactly -35. Changing either number breaks this match.
    if (extensionControlHeight == -35)
        return -20;
    return 0;
}

int ClampExtensionControlHeight(int extensionControlHeight, const CLayoutMetrics& metrics)
{
    // std::clamp needs an upper bound that is not below the lower one, hence the inner std::max.
    return std::clamp(extensionControlHeight, MIN_EXTENSION_CONTROL_HEIGHT,
                      std::max(MIN_EXTENSION_CONTROL_HEIGHT, metrics.m_nMaxResourceListHeight));
}

int CommandButtonShift(int index, int dpi)
{
    // The shifts mirror each other around index 3, which stays put. Above 96 dots per inch index 0
    // moves 99 right and index 6 moves 99 left; above 120 both steps add up to 204 either way.
    int shift = 0;
    if (dpi > 96)
        shift += 99 - 33 * index;
    if (dpi > 120)
        shift += 105 - 35 * index;
    return shift;
}

CLayoutSize CommandButtonSize(int index)
{
    const bool wide = index == 0 || index == 6;
    return CLayoutSize{wide ? 104 : 102, 29};
}

int ResourceListHeightForWindow(int windowBottom, int listTop)
{
    return windowBottom - listTop - 20;
}

int RestoredWindowHeight(int windowTop, int listBottom, int extensionControlHeight)
{
    // Reverses ResourceListHeightForWindow when the saved height is positive: the 20 pixels taken
    // off there are added back, so the next size event computes the same list height again.
    return listBottom - windowTop + (extensionControlHeight > 0 ? 20 : 0);
}

CLinesPanelState CheckShowLines(bool linesChecked)
{
    CLinesPanelState state;
    state.m_bListShown = linesChecked;
    state.m_bMinimizeShown = linesChecked;
    state.m_bMaximizeShown = !linesChecked;
    state.m_nFocusId = linesChecked ? CTRL_LINES_MIN : CTRL_LINES_MAX;
    return state;
}

bool ApplyLinesPanelCommand(ELinesPanelCommand command, bool linesChecked, bool* changed)
{
    bool checked = linesChecked;
    switch (command)
    {
    case LINES_PANEL_MAXIMIZE:
        checked = true;
        break;
    case LINES_PANEL_MINIMIZE:
        checked = false;
        break;
    case LINES_PANEL_TOGGLE:
        checked = !linesChecked;
        break;
    }
    if (changed)
        *changed = checked != linesChecked;
    return checked;
}

CLayoutEngine::CLayoutEngine(const CLayoutMetrics& metrics, const CDialogBaseUnits& units, const RECT& window,
                             const POINT& clientOffset, const CScreenMetrics& screen)
    : m_metrics(metrics), m_window(window), m_clientOffset(clientOffset), m_screen(screen)
{
    for (const CTemplateControl& control : TEMPLATE_CONTROLS)
    {
        m_rects[control.id] = MapDialogRect(control.x, control.y, control.width, control.height, units);
        m_visible[control.id] = control.visible;
    }
}

const RECT& CLayoutEngine::GetControlRect(int id) const
{
    // An unknown id gets a shared zero rectangle. For a known id the reference is to the live map
    // entry and shows later layout changes.
    static const RECT none{};
    auto found = m_rects.find(id);
    return found == m_rects.end() ? none : found->second;
}

bool CLayoutEngine::IsControlVisible(int id) const
{
    auto found = m_visible.find(id);
    return found != m_visible.end() && found->second;
}

CLayoutPass CLayoutEngine::AdjustControlsSizesAndPositions(int lineCount, bool linesChecked)
{
    // Counts from -1 to 0, 1 and 2 and then stays at 2, so the first-pass and second-pass branches
    // run once per engine.
    if (m_nLayoutPass <= 1)
        ++m_nLayoutPass;
    CLayoutPass result;
    result.m_nPass = m_nLayoutPass;
    const bool firstPass = m_nLayoutPass == 0;
    const bool secondPass = m_nLayoutPass == 1;

    const int height = LinesListHeight(lineCount, linesChecked, m_metrics);
    RECT& lines = m_rects[CTRL_LINES_LIST];
    // The first pass ignores the template's list height and moves the panels down by the whole new
    // height. Later passes move them by the difference only: going from 8 to 9 lines gives 44 - 27
    // = 17. The old height has to be read before Place overwrites it.
    const int oldHeight = firstPass ? 0 : Height(lines);
    Place(lines, lines.left, lines.top, m_metrics.m_nLinesListWidth, height);
    const int delta = height - oldHeight;
    result.m_nLinesListHeight = height;
    result.m_nDelta = delta;

    // The second pass enters even with a delta of 0, because it still has to show the resource
    // lists and give them the saved height.
    if (delta != 0 || secondPass)
    {
        result.m_bPanelsMoved = true;
        RECT& calls = m_rects[CTRL_CURRENT_CALLS];
        Place(calls, calls.left, calls.top + delta, m_metrics.m_nCurrentCallsListWidth, Height(calls));
        for (int id : {CTRL_CALLS_FRAME, CTRL_CALLS_LABEL, CTRL_RESOURCES_LABEL, CTRL_TAB_LOCAL,
                       CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
            AdjustIndividualControl(id, delta);
        AdjustMinMaxButtons();

        const int listHeight = ClampExtensionControlHeight(m_nExtensionControlHeight, m_metrics);
        if (!firstPass)
            m_nLastListHeight = listHeight;
        result.m_bListsVisible = !firstPass;
        for (int id : RESOURCE_LISTS)
        {
            m_visible[id] = !firstPass;
            RECT& list = m_rects[id];
            // A window is never less than nothing high: a collapsed list has no height.
            const int newHeight = firstPass ? m_metrics.m_nMaxResourceListHeight : std::max(listHeight, 0);
            Place(list, list.left, list.top + delta, list.right - list.left, newHeight);
        }

        if (!firstPass)
        {
            const int change = delta + (secondPass ? SecondPassExtra(m_nExtensionControlHeight) : 0);
            m_window.bottom += change;
            result.m_bWindowResized = true;
            result.m_nWindowHeightChange = change;
        }
    }
    else if (firstPass)
    {
        // Reached when the lines panel starts hidden: the delta is 0, so the panels stay put and
        // only the lists are sized.
        const RECT all = m_rects[CTRL_ALL_EXTENSIONS];
        for (int id : RESOURCE_LISTS)
        {
            m_visible[id] = false;
            Place(m_rects[id], all.left, all.top, all.right - all.left, m_metrics.m_nMaxResourceListHeight);
        }
    }

    AdjustCommandButtons(delta, secondPass);

    if (firstPass || secondPass)
    {
        // Runs last so that it judges the window's height after the resize above. The first pass
        // forces the position check; the second moves the window only if its height had to change.
        m_window = KeepWindowOnScreen(m_window, m_screen, firstPass);
        result.m_bKeptOnScreen = true;
    }
    return result;
}

void CLayoutEngine::AdjustIndividualControl(int id, int deltaY)
{
    Offset(m_rects[id], 0, deltaY);
}

void CLayoutEngine::AdjustCommandButtons(int deltaY, bool secondPass)
{
    int index = 0;
    for (int id : COMMAND_BUTTONS)
    {
        RECT& button = m_rects[id];
        // The shift is added to the current left edge, so it belongs to one pass only; repeating
        // it would move the buttons again.
        const int x = button.left + (secondPass ? CommandButtonShift(index, m_metrics.m_nDpi) : 0);
        const CLayoutSize size = CommandButtonSize(index);
        Place(button, x, button.top + deltaY, size.cx, size.cy);
        ++index;
    }
}

void CLayoutEngine::AdjustMinMaxButtons()
{
    for (int id : {CTRL_LINES_MIN, CTRL_LINES_MAX})
    {
        RECT& button = m_rects[id];
        Place(button, m_metrics.m_nLinesButtonsX, button.top, 20, 18);
    }
    RECT& toggle = m_rects[CTRL_MENU_BAR_TOGGLE];
    Place(toggle, m_metrics.m_nMenuBarToggleX, toggle.top, 17, 16);
}

void CLayoutEngine::MoveControlX(int id, int x)
{
    RECT& rect = m_rects[id];
    Offset(rect, x - rect.left, 0);
}

int CLayoutEngine::GetResourceListHeightToKeep() const
{
    const int saved = ClampExtensionControlHeight(m_nExtensionControlHeight, m_metrics);
    const bool heldByScreen = m_window.bottom >= m_screen.m_nFullScreenHeight;
    // With 192 saved, the lists at 150 and the window's bottom at 1050 of 1050, this keeps 192;
    // with the bottom at 900 the result is 150. The saved value is returned unclamped.
    if (heldByScreen && m_nLastListHeight != 0 && m_nLastListHeight < saved)
        return m_nExtensionControlHeight;
    return m_nLastListHeight;
}

CSizeEvent CLayoutEngine::OnSize(bool restoring)
{
    CSizeEvent result;
    result.m_nEvent = ++m_nSizeEvents;
    result.m_bAdjustTabs = m_nSizeEvents == 2;
    if (m_nSizeEvents == 1)
        return result;

    // The window and the list on the screen, before any change.
    const RECT window = m_window;
    const RECT list = GetControlRect(CTRL_ALL_EXTENSIONS);
    const int listTop = window.top + m_clientOffset.y + list.top;
    // While dragging, a window bottom of 800 and a listTop of 450 give 330; both are screen
    // coordinates. The result can be negative, so the rectangles below use at least 0.
    const int height = restoring ? ClampExtensionControlHeight(m_nExtensionControlHeight, m_metrics)
                                 : ResourceListHeightForWindow(window.bottom, listTop);
    result.m_bListsResized = true;
    result.m_nListHeight = height;
    for (int id : RESOURCE_LISTS)
    {
        RECT& rect = m_rects[id];
        Place(rect, rect.left, rect.top, m_metrics.m_nResourceListWidth, std::max(height, 0));
    }
    if (restoring)
    {
        const int listBottom = listTop + std::max(height, 0);
        m_window.bottom = m_window.top + RestoredWindowHeight(window.top, listBottom, m_nExtensionControlHeight);
        result.m_bWindowResized = m_window.bottom != window.bottom;
    }
    else if (height != m_nLastListHeight)
    {
        // Only the lists' area changed: it and 20 pixels around it (but above).
        const RECT& shown = GetControlRect(CTRL_ALL_EXTENSIONS);
        result.m_bRedrawListAreaOnly = true;
        result.m_redraw = RECT{shown.left - 20, list.top, shown.right + 20, list.top + std::max(height, 0) + 20};
    }
    // Stored only after the comparison above, which needs the previous height, and without the
    // floor at 0, so that a collapsed list keeps its negative height.
    m_nLastListHeight = height;
    return result;
}

CTrackSizes CLayoutEngine::GetTrackSizes() const
{
    // The top of the resource lists measured from the window's top.
    const int listTop = m_clientOffset.y + GetControlRect(CTRL_ALL_EXTENSIONS).top;
    CTrackSizes sizes;
    sizes.m_minTrackSize = CLayoutSize{m_metrics.m_nMinWindowWidth, listTop - 15};
    // The 20 added here is the 20 OnSize subtracts, so the tallest window gives the lists exactly
    // their largest height.
    sizes.m_maxTrackSize =
        CLayoutSize{m_metrics.m_nMaxWindowWidth, m_metrics.m_nMaxResourceListHeight + listTop + 20};
    return sizes;
}

bool CLayoutEngine::OnGetMinMaxInfo(CTrackSizes* sizes)
{
    // The first query uses up the flag and leaves sizes untouched. Later ones accept a null
    // pointer and still return true.
    if (m_bFirstMinMaxQuery)
    {
        m_bFirstMinMaxQuery = false;
        return false;
    }
    if (sizes)
        *sizes = GetTrackSizes();
    return true;
}
