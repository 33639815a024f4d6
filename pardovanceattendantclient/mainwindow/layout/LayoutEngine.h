// The arithmetic of the console main window's layout, with no window behind it: the rectangles of
// the controls in client pixels, the window's rectangle on the screen, and the passes that size the
// lines list and move the panels below it. The window applies the rectangles this returns.
#pragma once

#include "LayoutMetrics.h"
#include "ScreenFit.h"
#include "WinGeometry.h"

#include <map>

// The dialog font's average character width and height in pixels (MS Sans Serif 8 pt at 96 dots
// per inch: 6 × 13). A dialog unit is a quarter of the width and an eighth of the height.
struct CDialogBaseUnits
{
    int m_nWidth = 6;
    int m_nHeight = 13;
};

struct CLayoutSize
{
    int cx = 0;
    int cy = 0;
};

// A rectangle given in dialog units (x, y, width, height) converted to pixels; each edge is rounded
// to the nearest pixel.
RECT MapDialogRect(int x, int y, int width, int height, const CDialogBaseUnits& units);

// The lines list's height for the number of lines: none when the panel is hidden, otherwise one row
// per eight lines (at least one row), the margin, and 2 more for a single row.
int LinesListHeight(int lineCount, bool linesShown, const CLayoutMetrics& metrics);

// What the second layout pass adds to the window's height beyond the lines list's change, for the
// saved resource-list height: 23 when positive, -20 for exactly -35, otherwise nothing.
int SecondPassExtra(int extensionControlHeight);

// The saved resource-list height within -58 ... the largest resource-list height.
int ClampExtensionControlHeight(int extensionControlHeight, const CLayoutMetrics& metrics);

// How far the command button with the index (0 = Hold ... 6 = Hang up) moves right in the second
// layout pass at the resolution.
int CommandButtonShift(int index, int dpi);

// Width and height in pixels of the command button with the index.
CLayoutSize CommandButtonSize(int index);

// The resource lists' height that follows the window's bottom edge as the user drags it (all on the
// screen): 20 pixels short of the window's bottom.
int ResourceListHeightForWindow(int windowBottom, int listTop);

// The window height that restores the saved resource-list height once the lists have it: from the
// window's top to the lists' bottom, and 20 more when the saved height is positive.
int RestoredWindowHeight(int windowTop, int listBottom, int extensionControlHeight);

// Which lines-panel controls show for the check state of the lines-panel flag, and which takes
// the focus.
struct CLinesPanelState
{
    bool m_bListShown = false;
    bool m_bMinimizeShown = false; // the button that collapses the panel
    bool m_bMaximizeShown = false; // the button that opens it again
    int m_nFocusId = 0;
};

CLinesPanelState CheckShowLines(bool linesChecked);

// The commands of the lines panel.
enum ELinesPanelCommand
{
    LINES_PANEL_MAXIMIZE, // opens a collapsed panel
    LINES_PANEL_MINIMIZE, // collapses an open panel
    LINES_PANEL_TOGGLE,   // the View menu's command
};

// The check state after the command; changed tells whether the panel is shown or hidden again and
// laid out anew.
bool ApplyLinesPanelCommand(ELinesPanelCommand command, bool linesChecked, bool* changed);

// Outcome of one layout pass, for the window to act on.
struct CLayoutPass
{
    int m_nPass = 0;              // 0 first, 1 second, 2 every later pass
    int m_nLinesListHeight = 0;   // new height of the lines list
    int m_nDelta = 0;             // how far the panels below the lines list moved down
    bool m_bPanelsMoved = false;  // the panels were moved (and the focus goes to the current list)
    bool m_bListsVisible = false; // whether the resource lists are shown before the tab logic runs
    bool m_bWindowResized = false;
    int m_nWindowHeightChange = 0;
    bool m_bKeptOnScreen = false; // the screen fit ran (forced in the first pass)
};

// What a size event of the window did to the resource lists and the window.
struct CSizeEvent
{
    int m_nEvent = 0;              // 1 for the first size event, counting on
    bool m_bAdjustTabs = false;    // the second event lays the tabs out again
    bool m_bListsResized = false;  // the first event changes nothing
    int m_nListHeight = 0;         // the lists' height (zero or negative: collapsed)
    bool m_bWindowResized = false; // the window was fitted around the lists again
    bool m_bRedrawListAreaOnly = false;
    RECT m_redraw{};               // client area to redraw when only the lists' area is
};

// Minimum and maximum track sizes of the window.
struct CTrackSizes
{
    CLayoutSize m_minTrackSize;
    CLayoutSize m_maxTrackSize;
};

class CLayoutEngine
{
public:
    // window: the window's rectangle on the screen; clientOffset: where the client area starts
    // within it (borders, caption and menu bar).
    CLayoutEngine(const CLayoutMetrics& metrics, const CDialogBaseUnits& units, const RECT& window,
                  const POINT& clientOffset, const CScreenMetrics& screen);

    void SetExtensionControlHeight(int height) { m_nExtensionControlHeight = height; }
    void SetClientOffset(const POINT& offset) { m_clientOffset = offset; }
    void SetScreenMetrics(const CScreenMetrics& screen) { m_screen = screen; }

    // A pass after the lines list or the lines panel changed.
    CLayoutPass AdjustControlsSizesAndPositions(int lineCount, bool linesChecked);

    // A size event of the window. While the window is being restored (the first size events
    // after the layout passes: restoring is set) the lists take the saved height and the window
    // is fitted around them; afterwards the lists follow the window's bottom edge as the user
    // drags it, 20 pixels short of it.
    CSizeEvent OnSize(bool restoring);
    // The height the lists have now: negative when they were collapsed below nothing, so that
    // the exit can keep it.
    int GetResourceListHeight() const { return m_nLastListHeight; }
    // The height the exit keeps for the next start: the lists' height now, unless the screen held
    // the window shorter than the saved height asks (the window reaches the screen's bottom with
    // the lists shorter than that height). Then the saved height stays, so that a session on a
    // smaller screen, or at a larger scale factor, does not shrink the windows of the next ones.
    int GetResourceListHeightToKeep() const;

    // The window was moved or resized from outside (the user, the window manager).
    void SetWindowRect(const RECT& window) { m_window = window; }
    // Moves a control to the client x, keeping its y and size.
    void MoveControlX(int id, int x);
    const std::map<int, RECT>& GetControlRects() const { return m_rects; }

    // The track sizes for the current rectangles.
    CTrackSizes GetTrackSizes() const;
    // A track-size query of the window: the first one keeps the window's own sizes (false);
    // every later one gets GetTrackSizes (true).
    bool OnGetMinMaxInfo(CTrackSizes* sizes);

    const RECT& GetControlRect(int id) const;
    bool IsControlVisible(int id) const;
    const RECT& GetWindowRect() const { return m_window; }
    int GetLayoutPass() const { return m_nLayoutPass; }
    const CLayoutMetrics& GetMetrics() const { return m_metrics; }

private:
    void AdjustIndividualControl(int id, int deltaY);
    void AdjustCommandButtons(int deltaY, bool secondPass);
    void AdjustMinMaxButtons();

    CLayoutMetrics m_metrics;
    RECT m_window;
    POINT m_clientOffset;
    CScreenMetrics m_screen;
    std::map<int, RECT> m_rects;
    std::map<int, bool> m_visible;
    int m_nLayoutPass = -1;
    bool m_bFirstMinMaxQuery = true;
    int m_nSizeEvents = 0;
    int m_nLastListHeight = 0;
    // The resource lists' height, kept in the client settings; zero or negative after they were
    // collapsed.
    int m_nExtensionControlHeight = 192;
};
