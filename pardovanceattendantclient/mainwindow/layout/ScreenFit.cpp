/*
 * Fits a window's height to the screen first and then, if that changed it or the caller forces it,
 * corrects its position.
 */
#include "ScreenFit.h"

#include <algorithm>

int FitWindowHeight(int height, const CScreenMetrics& screen)
{
    int fitted = height;
    if (height + screen.m_nCaptionHeight > screen.m_nFullScreenHeight)
        fitted = screen.m_nFullScreenHeight + screen.m_nCaptionHeight;
    // Tested last, so the floor wins on a screen too small for both limits.
    if (height < MIN_FITTED_WINDOW_HEIGHT)
        fitted = MIN_FITTED_WINDOW_HEIGHT;
    return fitted;
}

RECT KeepWindowOnScreen(const RECT& window, const CScreenMetrics& screen, bool force, bool* moved)
{
    RECT result = window;
    const int height = window.bottom - window.top;
    const int fitted = FitWindowHeight(height, screen);
    result.bottom = result.top + fitted;
    const bool resized = fitted != height;
    if (!resized && !force)
    {
        if (moved)
            *moved = false;
        return result;
    }

    const int width = result.right - result.left;
    const int fullWidth = screen.m_nFullScreenWidth;
    const int fullHeight = screen.m_nFullScreenHeight;
    // A window 770 wide at 1500 ends at 2270, beyond 1920, and moves to 1150.
    int x = result.right > fullWidth ? fullWidth - width : std::max<int>(result.left, 0);
    int y;
    // A window too tall for the screen starts at 0 and may run past the bottom.
    if (result.bottom > fullHeight)
        y = fitted < fullHeight ? fullHeight - fitted : 0;
    else
        y = std::max<int>(result.top, 0);
    result = RECT{x, y, x + width, y + fitted};
    if (moved)
        *moved = resized || result.left != window.left || result.top != window.top;
    return result;
}
