// The motion of a taskbar pop-up, without a window: where it slides in from (the taskbar's side of
// the screen), how many steps it takes, the period of each timer, and where the window is after
// each tick. CTaskbarNotifier carries the actions out on a window; tests drive it tick by tick.
//
// States: 0 hidden, 1 appearing (timer 1), 2 staying (timer 2), 3 disappearing (timer 3).
#pragma once

#include "WinGeometry.h"
#include "WinTypes.h"

#include <vector>

class CTaskbarNotifierState
{
public:
    enum EState
    {
        StateHidden = 0,
        StateAppearing = 1,
        StateStaying = 2,
        StateDisappearing = 3,
    };
    enum EDirection
    {
        DirectionNone = 0,
        DirectionFromTop = 1,
        DirectionFromLeft = 2,
        DirectionFromRight = 3,
        DirectionFromBottom = 4,
    };
    enum ETimer
    {
        TimerAppear = 1,
        TimerStay = 2,
        TimerDisappear = 3,
    };
    // The shortest timer period the window uses; a computed period of 0 runs at this one.
    static constexpr UINT kShortestPeriod = 10;

    struct TimerAction
    {
        UINT nTimer;
        bool bStart; // false: kill
        UINT nPeriod;
    };
    // What the window does after a call: timers to start or kill, show or hide, new geometry,
    // redraw.
    struct Actions
    {
        std::vector<TimerAction> timers;
        bool bShow = false;
        bool bHide = false;
        bool bMove = false;
        RECT rcWindow{0, 0, 0, 0}; // left, top, right, bottom in screen coordinates
        bool bRedraw = false;
    };

    void SetSkinSize(int nWidth, int nHeight);
    int GetSkinWidth() const { return m_nSkinWidth; }
    int GetSkinHeight() const { return m_nSkinHeight; }

    // Starts (or renews) a showing. The work area is the screen without the taskbar. False, with
    // nothing done, when there is no skin.
    bool Show(DWORD dwTimeToShow, DWORD dwTimeToStay, DWORD dwTimeToHide, int nStep, const RECT& rcWorkArea,
              int nScreenWidth, int nScreenHeight, Actions& actions);
    Actions OnTimer(UINT nTimer);
    Actions Hide();

    bool CanBeDeleted() const { return m_nPendingShows == 0; }

    int GetState() const { return m_nState; }
    int GetDirection() const { return m_nDirection; }
    int GetSteps() const { return m_nSteps; }
    UINT GetAppearPeriod() const { return m_nAppearPeriod; }
    UINT GetDisappearPeriod() const { return m_nDisappearPeriod; }
    DWORD GetStayTime() const { return m_dwTimeToStay; }
    POINT GetStartPosition() const { return m_ptStart; }
    int GetVisibleWidth() const { return m_nVisibleWidth; }
    int GetVisibleHeight() const { return m_nVisibleHeight; }
    // The window's rectangle when fully shown.
    RECT FullyShownRect() const;

    // Painting: where the skin's top-left corner goes in the window, and the text rectangle moved
    // with the growing edge (and 10 pixels further in on the left).
    POINT SkinOrigin() const;
    RECT TextRect(const RECT& rcText) const;

private:
    RECT CurrentRect() const;

    int m_nSkinWidth = 0;
    int m_nSkinHeight = 0;
    int m_nState = StateHidden;
    int m_nDirection = DirectionNone;
    DWORD m_dwTimeToShow = 0;
    DWORD m_dwTimeToStay = 0;
    DWORD m_dwTimeToHide = 0;
    int m_nStep = 3;
    int m_nSteps = 0;
    UINT m_nAppearPeriod = 0;
    UINT m_nDisappearPeriod = 0;
    RECT m_rcWorkArea{0, 0, 0, 0};
    POINT m_ptStart{0, 0};
    POINT m_ptCurrent{0, 0};
    int m_nVisibleWidth = 0;
    int m_nVisibleHeight = 0;
    int m_nPendingShows = 0;
};
