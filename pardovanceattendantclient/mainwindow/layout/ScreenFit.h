// Keeping the main window within the screen: its height between a floor and the full-screen height
// plus a caption, and its rectangle moved back where it reaches beyond the screen's edges.
#pragma once

#include "WinGeometry.h"

// What the screen offers a window: the full-screen client area and the caption height.
struct CScreenMetrics
{
    int m_nFullScreenWidth = 1920;  // SM_CXFULLSCREEN
    int m_nFullScreenHeight = 1050; // SM_CYFULLSCREEN
    int m_nCaptionHeight = 23;      // SM_CYCAPTION
};

// The lowest height the main window is given when it is fitted to the screen.
constexpr int MIN_FITTED_WINDOW_HEIGHT = 349;

// The height a window of the height gets when fitted: the full-screen height plus a caption when
// the window and a caption are taller than the full screen, at least the floor; otherwise its own.
int FitWindowHeight(int height, const CScreenMetrics& screen);

// The window rectangle after fitting its height (top-left kept) and, when the height changed or
// force is set, moving it so that it starts within the screen and ends within it where it can.
// moved tells whether anything changed.
RECT KeepWindowOnScreen(const RECT& window, const CScreenMetrics& screen, bool force, bool* moved = nullptr);
