/*
 * Works out the pop-up's slide in, stay and slide out as plain numbers; the caller gets Actions
 * that say which timers to run and where the window goes. Show from the hidden state picks the
 * edge, the step and the periods, which then hold for the whole showing. Ticks passed to OnTimer
 * grow the visible part to the full skin, wait out the stay and shrink it again, after which Hide
 * resets the state. The start point, the current corner and the visible size are shared by these
 * steps, and SetSkinSize has to come before Show.
 */
#include "CTaskbarNotifierState.h"

#include <algorithm>

void CTaskbarNotifierState::SetSkinSize(int nWidth, int nHeight)
{
    m_nSkinWidth = std::max(nWidth, 0);
    m_nSkinHeight = std::max(nHeight, 0);
}

RECT CTaskbarNotifierState::FullyShownRect() const
{
    RECT rc;
    // Just the left and top directions hug those sides; the rest line up with the right and
    // bottom. A 160 by 100 skin in a work area of 1920 by 1040 sliding from the bottom lands at
    // 1760, 940.
    rc.left = m_nDirection == DirectionFromLeft ? m_rcWorkArea.left : m_rcWorkArea.right - m_nSkinWidth;
    rc.top = m_nDirection == DirectionFromTop ? m_rcWorkArea.top : m_rcWorkArea.bottom - m_nSkinHeight;
    rc.right = rc.left + m_nSkinWidth;
    rc.bottom = rc.top + m_nSkinHeight;
    return rc;
}

RECT CTaskbarNotifierState::CurrentRect() const
{
    RECT rc;
    rc.left = m_ptCurrent.x;
    rc.top = m_ptCurrent.y;
    rc.right = rc.left + std::max(m_nVisibleWidth, 0);
    rc.bottom = rc.top + std::max(m_nVisibleHeight, 0);
    return rc;
}

bool CTaskbarNotifierState::Show(DWORD dwTimeToShow, DWORD dwTimeToStay, DWORD dwTimeToHide, int nStep,
                                 const RECT& rcWorkArea, int nScreenWidth, int nScreenHeight, Actions& actions)
{
    actions = Actions();
    // Refused before anything is counted or stored. The check also keeps the sliding length above
    // 0, which the division by the step below relies on.
    if (m_nSkinWidth <= 0 || m_nSkinHeight <= 0)
        return false;
    ++m_nPendingShows;
    m_dwTimeToShow = dwTimeToShow;
    m_dwTimeToStay = dwTimeToStay;
    m_dwTimeToHide = dwTimeToHide;

    switch (m_nState)
    {
    case StateHidden: {
        m_rcWorkArea = rcWorkArea;
        const LONG workWidth = rcWorkArea.right - rcWorkArea.left;
        const LONG workHeight = rcWorkArea.bottom - rcWorkArea.top;
        // A work area narrower than the screen means a bar at the side. On a 1920 wide screen, 0
        // to 1860 slides from the right and 60 to 1920 from the left. A lower work area that
        // starts below 0 slides from the top; a full-size one falls through to the bottom.
        if (workWidth < nScreenWidth)
            m_nDirection = rcWorkArea.left == 0 ? DirectionFromRight : DirectionFromLeft;
        else if (workHeight < nScreenHeight && rcWorkArea.top != 0)
            m_nDirection = DirectionFromTop;
        else
            m_nDirection = DirectionFromBottom;
        const bool bSideways = m_nDirection == DirectionFromRight || m_nDirection == DirectionFromLeft;
        const int nSliding = bSideways ? m_nSkinWidth : m_nSkinHeight;
        // A step of 0 or less slides in one step; a skin smaller than the step takes one step.
        m_nStep = nStep > 0 ? nStep : nSliding;
        // A skin 100 high with a step of 3 makes 33 steps, so 500 ms gives a period of 15 ms. The
        // division leaves one pixel over, which takes a further, shorter tick.
        m_nSteps = std::max(nSliding / m_nStep, 1);
        m_nAppearPeriod = dwTimeToShow / static_cast<DWORD>(m_nSteps);
        m_nDisappearPeriod = dwTimeToHide / static_cast<DWORD>(m_nSteps);
        switch (m_nDirection)
        {
        case DirectionFromRight:
            // From the right or the bottom the window starts just past the work area and its
            // corner moves in; from the left or the top the corner stays on the edge and the size
            // grows.
            m_ptStart = {rcWorkArea.right, rcWorkArea.bottom - m_nSkinHeight};
            break;
        case DirectionFromLeft:
            m_ptStart = {rcWorkArea.left, rcWorkArea.bottom - m_nSkinHeight};
            break;
        case DirectionFromTop:
            m_ptStart = {rcWorkArea.right - m_nSkinWidth, rcWorkArea.top};
            break;
        default:
            m_ptStart = {rcWorkArea.right - m_nSkinWidth, rcWorkArea.bottom};
            break;
        }
        m_ptCurrent = m_ptStart;
        m_nVisibleWidth = 0;
        m_nVisibleHeight = 0;
        actions.bShow = true;
        actions.bMove = true;
        // Still empty here, as both visible sizes are 0; the ticks of TimerAppear open it up.
        actions.rcWindow = CurrentRect();
        actions.timers.push_back({TimerAppear, true, m_nAppearPeriod});
        break;
    }
    case StateAppearing:
        // The slide goes on at its old period, and the new stay time is picked up when it is full.
        actions.bRedraw = true;
        break;
    case StateStaying:
        actions.bRedraw = true;
        actions.timers.push_back({TimerStay, true, m_dwTimeToStay});
        break;
    case StateDisappearing: {
        actions.timers.push_back({TimerDisappear, false, 0});
        actions.timers.push_back({TimerStay, true, m_dwTimeToStay});
        // Back to the full size; the slide-out starts again from there when the stay is over.
        const RECT full = FullyShownRect();
        // Sliding from the left or the top never moves the corner, so it needs setting back just
        // for the other two.
        if (m_nDirection == DirectionFromRight)
            m_ptCurrent = {full.left, m_ptStart.y};
        else if (m_nDirection == DirectionFromBottom)
            m_ptCurrent = {m_ptStart.x, full.top};
        m_nVisibleWidth = m_nSkinWidth;
        m_nVisibleHeight = m_nSkinHeight;
        actions.bMove = true;
        actions.rcWindow = full;
        actions.bRedraw = true;
        break;
    }
    default:
        break;
    }
    return true;
}

CTaskbarNotifierState::Actions CTaskbarNotifierState::OnTimer(UINT nTimer)
{
    Actions actions;
    const int w = m_nSkinWidth;
    const int h = m_nSkinHeight;
    const int s = m_nStep;
    switch (nTimer)
    {
    case TimerAppear: {
        m_nState = StateAppearing;
        bool bFull = false;
        switch (m_nDirection)
        {
        case DirectionFromTop:
            if (m_nVisibleHeight < h)
            {
                // The corner is fixed, so each tick shifts the skin inside the window (see
                // SkinOrigin) and needs a repaint.
                m_nVisibleHeight = std::min(m_nVisibleHeight + s, h);
                m_nVisibleWidth = w;
                actions.bRedraw = true;
            }
            else
                bFull = true;
            break;
        case DirectionFromLeft:
            if (m_nVisibleWidth < w)
            {
                m_nVisibleWidth = std::min(m_nVisibleWidth + s, w);
                m_nVisibleHeight = h;
                actions.bRedraw = true;
            }
            else
                bFull = true;
            break;
        case DirectionFromRight:
            if (m_nVisibleWidth < w)
            {
                m_ptCurrent.x -= std::min(s, w - m_nVisibleWidth);
                m_nVisibleWidth = m_ptStart.x - m_ptCurrent.x;
                m_nVisibleHeight = h;
            }
            else
                bFull = true;
            break;
        default:
            if (m_nVisibleHeight < h)
            {
                // The height is taken from the distance to the start point, so the lower edge
                // stays put: from 1040, two ticks of 3 give y 1034 and height 6. The last tick
                // moves just what is missing, 1 pixel at 99 of 100.
                m_ptCurrent.y -= std::min(s, h - m_nVisibleHeight);
                m_nVisibleHeight = m_ptStart.y - m_ptCurrent.y;
                m_nVisibleWidth = w;
            }
            else
                bFull = true;
            break;
        }
        // Reached one tick after the full size, as the tick that completes the size does not set
        // bFull.
        if (bFull)
        {
            actions.timers.push_back({TimerAppear, false, 0});
            actions.timers.push_back({TimerStay, true, m_dwTimeToStay});
            m_nState = StateStaying;
        }
        break;
    }
    case TimerStay:
        // The timers repeat, so the stay has to stop its own. Nothing moves on this tick, hence
        // the return without bMove.
        actions.timers.push_back({TimerStay, false, 0});
        actions.timers.push_back({TimerDisappear, true, m_nDisappearPeriod});
        return actions;
    case TimerDisappear: {
        m_nState = StateDisappearing;
        bool bGone = false;
        switch (m_nDirection)
        {
        case DirectionFromTop:
            if (m_nVisibleHeight > 0)
            {
                m_nVisibleHeight = std::max(m_nVisibleHeight - s, 0);
                m_nVisibleWidth = w;
                actions.bRedraw = true;
            }
            else
                bGone = true;
            break;
        case DirectionFromLeft:
            if (m_nVisibleWidth > 0)
            {
                m_nVisibleWidth = std::max(m_nVisibleWidth - s, 0);
                m_nVisibleHeight = h;
                actions.bRedraw = true;
            }
            else
                bGone = true;
            break;
        case DirectionFromRight:
            if (m_nVisibleWidth > 0)
            {
                m_ptCurrent.x = std::min<LONG>(m_ptCurrent.x + s, m_ptStart.x);
                m_nVisibleWidth = m_ptStart.x - m_ptCurrent.x;
                m_nVisibleHeight = h;
            }
            else
                bGone = true;
            break;
        default:
            if (m_nVisibleHeight > 0)
            {
                // The start point is the limit: at y 1039 a step of 3 would reach 1042, but stops
                // at 1040, which makes the height 0. The next tick then finds the window gone.
                m_ptCurrent.y = std::min<LONG>(m_ptCurrent.y + s, m_ptStart.y);
                m_nVisibleHeight = m_ptStart.y - m_ptCurrent.y;
                m_nVisibleWidth = w;
            }
            else
                bGone = true;
            break;
        }
        if (bGone)
        {
            if (m_nDirection == DirectionFromTop || m_nDirection == DirectionFromBottom)
                m_nVisibleWidth = 0;
            else
                m_nVisibleHeight = 0;
            // Hide's actions replace those of this tick, so the window gets the empty rectangle
            // and bHide instead of another move.
            Actions hide = Hide();
            hide.timers.insert(hide.timers.begin(), {TimerDisappear, false, 0});
            return hide;
        }
        break;
    }
    default:
        return actions;
    }
    // Appear and disappear ticks both end here, so the window gets its place on each of them.
    actions.bMove = true;
    actions.rcWindow = CurrentRect();
    return actions;
}

CTaskbarNotifierState::Actions CTaskbarNotifierState::Hide()
{
    Actions actions;
    switch (m_nState)
    {
    case StateAppearing:
        actions.timers.push_back({TimerAppear, false, 0});
        break;
    case StateStaying:
        actions.timers.push_back({TimerStay, false, 0});
        break;
    case StateDisappearing:
        actions.timers.push_back({TimerDisappear, false, 0});
        break;
    default:
        break;
    }
    // However often it was shown, the showing has ended with the hiding.
    m_nPendingShows = 0;
    m_nVisibleWidth = 0;
    m_nVisibleHeight = 0;
    m_nState = StateHidden;
    // The window shrinks to nothing as it hides. The corner points keep their old values, which
    // the next Show from the hidden state overwrites.
    actions.bMove = true;
    actions.rcWindow = RECT{0, 0, 0, 0};
    actions.bHide = true;
    return actions;
}

POINT CTaskbarNotifierState::SkinOrigin() const
{
    if (m_nDirection == DirectionFromTop || m_nDirection == DirectionFromLeft)
        return POINT{m_nVisibleWidth - m_nSkinWidth, m_nVisibleHeight - m_nSkinHeight};
    return POINT{0, 0};
}

RECT CTaskbarNotifierState::TextRect(const RECT& rcText) const
{
    RECT rc = rcText;
    if (m_nDirection == DirectionFromLeft)
    {
        // Moved by the same offset as the skin, so the text rides along with it: with 30 of 160
        // columns visible, a left of 20 becomes -110.
        rc.left -= m_nSkinWidth - m_nVisibleWidth;
        rc.right -= m_nSkinWidth - m_nVisibleWidth;
    }
    else if (m_nDirection == DirectionFromTop)
    {
        rc.top -= m_nSkinHeight - m_nVisibleHeight;
        rc.bottom -= m_nSkinHeight - m_nVisibleHeight;
    }
    // An indent on the left side in every direction; the right edge stays, so the text gets 10
    // pixels less width than rcText.
    rc.left += 10;
    return rc;
}
