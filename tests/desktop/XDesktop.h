// A desktop of its own for tests that use the console as a person does: a virtual X server (Xvfb)
// on a display it picks itself, a real window manager on it, and input synthesized through the X
// server (XTest), so that the pointer and the keys take the road a person's do: through the window
// manager's stacking and focus and the toolkit's modal blocking.
//
// It also reads what the window manager says about a window (stacking order, state, allowed
// actions) and asks it for what a taskbar or a pager asks (minimize, activate, close).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A rectangle on the screen, in the root window's coordinates.
struct XRect
{
    int x = 0, y = 0, w = 0, h = 0;
    int CenterX() const { return x + w / 2; }
    int CenterY() const { return y + h / 2; }
};

class XDesktop
{
public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // Starts the X server and the window manager ("openbox" or "metacity") and waits until the
    // manager has taken the screen. False with the reason in Error() when either failed.
    bool Start(const std::string& windowManager, int width = 1600, int height = 1000);
    const std::string& Error() const { return m_error; }
    // Starts a freedesktop notification area (trayer, a panel of its own at the top right) and
    // waits until it holds the screen's system-tray selection. False with the reason in Error().
    bool StartNotificationArea();
    // ":N", for the DISPLAY of the programs under test.
    const std::string& Display() const { return m_display; }

    // ---- Input through the X server.
    void MoveTo(int x, int y);
    void Click(int x, int y, int button = 1);
    void Press(int button = 1);
    void Release(int button = 1);
    // Types the text (printable ASCII), shifting where the keyboard map asks for it.
    void Type(const std::string& text);
    // Presses and releases a key by its X name ("Return", "Escape", "BackSpace", "Tab").
    void Key(const std::string& keyName);
    // Drags with the left button from one point to another in straight steps of at most
    // stepPixels, as a hand does.
    void Drag(int x0, int y0, int x1, int y1, int stepPixels = 6);

    // Holds the X server (true) until let go (false), as a program that takes a picture of the
    // screen does: no other client is served meanwhile; the pointer and the keys of this desktop
    // still are.
    void HoldServer(bool hold);

    // ---- What the window manager knows.
    // Client windows from bottom to top.
    std::vector<uint32_t> Stacking();
    // True when the first window is stacked above the second.
    bool IsAbove(uint32_t upper, uint32_t lower);
    uint32_t ActiveWindow();
    // The atom names of a window property of type ATOM (_NET_WM_STATE, _NET_WM_WINDOW_TYPE,
    // _NET_WM_ALLOWED_ACTIONS).
    std::vector<std::string> AtomList(uint32_t window, const std::string& property);
    bool HasAtom(uint32_t window, const std::string& property, const std::string& atom);
    // WM_TRANSIENT_FOR, 0 when none.
    uint32_t TransientFor(uint32_t window);
    // WM_STATE: 1 normal, 3 iconic, 0 withdrawn or not managed.
    int WmState(uint32_t window);
    // Left, right, top and bottom border widths of the frame (_NET_FRAME_EXTENTS).
    std::vector<long> FrameExtents(uint32_t window);
    // Where the X server has the window's frame: its client area on the screen grown by the frame
    // extents the window manager gives it. Empty (all zero) when the window is gone.
    XRect FrameGeometry(uint32_t window);
    // Where the X server has the window's client area on the screen. Empty (all zero) when the
    // window is gone. While the window manager animates a window (a restore), this differs from
    // where the program has placed it.
    XRect ClientGeometry(uint32_t window);

    // ---- What a taskbar or a pager asks of the window manager.
    void RequestMinimize(uint32_t window);
    void RequestActivate(uint32_t window);
    void RequestClose(uint32_t window);

    // The screen as a PNG file (for a failure's report).
    bool SaveScreenshot(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    std::string m_display;
    std::string m_error;
};
