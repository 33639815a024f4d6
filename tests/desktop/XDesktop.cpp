/*
 * Runs a private X desktop as child processes and drives it over one Xlib connection. Start
 * launches Xvfb, learns the display number through a pipe, connects, and only then launches the
 * window manager; StartNotificationArea needs that connection and so comes after it. Input goes in
 * as XTest events, requests to the window manager go as client messages to the root window, and
 * the state is read back from window properties. The calls that send something end in XSync, so
 * the server has processed it by the time they return, though other programs may react later.
 */
#include "XDesktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Starts a program with DISPLAY set (when given); its output goes to outFd (or /dev/null).
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& display, int outFd = -1)
{
    // The parent leaves here with the pid, or with -1 when fork failed, a value StopProgram skips.
    // Everything below runs in the child.
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // In a process group of its own the program does not get the signals meant for the test's
    // group, such as Ctrl+C in a terminal.
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    // dup2 clears close-on-exec on the copy, so the pipe end Start opened with O_CLOEXEC survives
    // as the program's standard output while the original descriptor closes at exec.
    dup2(outFd >= 0 ? outFd : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // The X server is started with an empty display, since its number is not known yet; it keeps
    // the inherited environment.
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // execvp finds the end of the arguments by this null. The other pointers borrow the strings of
    // argv, which live until the new program replaces this one.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed. _exit skips the exit handlers and the unwritten stdio
    // buffers copied from the test; the parent notices the failure as an early end.
    _exit(127);
}

// Asks with SIGTERM, looks every 10 ms for up to 10 seconds, then kills; either way the child is
// reaped and leaves no zombie. Pids of 0 and below are skipped because kill would take 0 for the
// caller's own process group and -1 for every process it may signal.
void StopProgram(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end)
    {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The check also reaps the child, so it gives true at most once for a pid: a second call gets an
// error from waitpid and answers false.
bool Exited(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == pid;
}
// A window of the programs under test may go away between the moment it is named and the moment
// it is asked about: its properties then read as missing, and the test goes on.
int IgnoreGoneWindows(::Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        return 0;
    // Other errors are printed, and the test still goes on. Xlib's default handler would end the
    // whole process instead.
    char text[256] = {};
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
    return 0;
}
} // namespace

// Keeps the Xlib types and macros out of the header, and holds the children and the connection
// that the methods share. A pid of -1 stands for a program that is not there.
struct XDesktop::Impl
{
    pid_t server = -1;
    pid_t manager = -1;
    pid_t tray = -1;
    ::Display* display = nullptr;
    Window root = 0;

    // False creates an atom that nobody has named yet, so a property can be asked for before the
    // window manager has set it.
    Atom Intern(const char* name) { return XInternAtom(display, name, False); }

    // A property of 32-bit items; empty when missing.
    std::vector<long> Property(Window window, const char* name, Atom type)
    {
        std::vector<long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands out 32-bit items as an array of C long, which is 8 bytes on 64-bit Linux, so
        // they must be read as long. At most 4096 items are read. A property of another type than
        // the one asked for gives no items and so reads as missing.
        if (XGetWindowProperty(display, window, Intern(name), 0, 4096, False, type, &actualType, &format, &count,
                               &after, &data) == Success &&
            data && format == 32)
        {
            const long* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        // Freed outside the check above, because a buffer can also come back with a format that is
        // not 32.
        if (data)
            XFree(data);
        return values;
    }

    // The event goes to the root window with the substructure masks, which is where a window
    // manager listens; the window field names the client it is about. The return says nothing
    // about whether the manager has acted, so the effect has to be waited for.
    void SendToManager(Window window, const char* type, long d0, long d1 = 0, long d2 = 0)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = Intern(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = d0;
        event.xclient.data.l[1] = d1;
        event.xclient.data.l[2] = d2;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display, False);
    }

    // Presses and releases the key that carries the symbol; a symbol on no key is dropped
    // silently. Shift is held when the key's unshifted symbol is another one: on a US map 'a' goes
    // alone, while 'A' sits on a key whose first symbol is 'a' and is wrapped in the left Shift.
    void Stroke(KeySym sym)
    {
        ::KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0)
            return;
        const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
        ::KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
        XSync(display, False);
    }
};

XDesktop::XDesktop() : m(std::make_unique<Impl>())
{
}

// The connection closes while the server still runs, since Xlib ends the process when it finds its
// connection lost. The panel and the window manager are clients of the server and are stopped
// before it.
XDesktop::~XDesktop()
{
    if (m->display)
        XCloseDisplay(m->display);
    StopProgram(m->tray);
    StopProgram(m->manager);
    StopProgram(m->server);
}

// Needs a successful Start before it. An owner of the selection means that a tray is ready to take
// icons; the 0 in its name is the screen number, the only screen Start gives the server.
bool XDesktop::StartNotificationArea()
{
    m->tray = StartProgram({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                            "32", "--SetDockType", "true", "--expand", "true"},
                           m_display);
    const Atom selection = m->Intern("_NET_SYSTEM_TRAY_S0");
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end)
    {
        if (Exited(m->tray))
        {
            // The child is already reaped and its number may be given to another process, so the
            // destructor must not signal it.
            m->tray = -1;
            m_error = "trayer ended at its start (is the package trayer installed?)";
            return false;
        }
        if (XGetSelectionOwner(m->display, selection) != None)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "trayer did not take the system-tray selection";
    return false;
}

// One deadline of 30 seconds covers both waits, so the time the server takes is lost to the window
// manager.
bool XDesktop::Start(const std::string& windowManager, int width, int height)
{
    // The server picks a free display and writes its number to the pipe.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
    {
        m_error = "pipe failed";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    m->server = StartProgram({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, "",
                             pipeFds[1]);
    // With the test's own write end closed, read reports the end of the pipe once the server is
    // gone.
    close(pipeFds[1]);
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && number.find('\n') == std::string::npos)
    {
        pollfd p = {pipeFds[0], POLLIN, 0};
        // Nothing came within 100 ms. The loop goes round again unless the server has ended, so
        // that a failed start need not use up the whole deadline.
        if (poll(&p, 1, 100) <= 0)
        {
            if (Exited(m->server))
                break;
            continue;
        }
        char chunk[32];
        ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        number.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos)
    {
        m_error = "Xvfb did not start (is the package xvfb installed?)";
        return false;
    }
    // The number may come in pieces, which is why the loop gathers up to the newline: "99\n" gives
    // ":99".
    m_display = ":" + number.substr(0, number.find('\n'));
    m->display = XOpenDisplay(m_display.c_str());
    if (!m->display)
    {
        m_error = "cannot open display " + m_display;
        return false;
    }
    m->root = DefaultRootWindow(m->display);
    // The handler holds for the whole process, not for this connection alone. It has to be in
    // place before the first window is asked about.
    XSetErrorHandler(IgnoreGoneWindows);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m->display, &event, &error, &major, &minor))
    {
        m_error = "the X server has no XTest extension";
        return false;
    }

    if (windowManager == "openbox")
        m->manager = StartProgram({"openbox", "--sm-disable"}, m_display);
    else
        m->manager = StartProgram({windowManager}, m_display);
    // The manager has taken the screen when it names itself on the root window.
    while (Clock::now() < end)
    {
        if (Exited(m->manager))
        {
            m->manager = -1;
            m_error = windowManager + " ended at its start (is it installed?)";
            return false;
        }
        // Both properties are required, since a manager sets them one after the other and may be
        // caught in between.
        const std::vector<long> check = m->Property(m->root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        if (!check.empty() && !m->Property(m->root, "_NET_SUPPORTED", XA_ATOM).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = windowManager + " did not take the screen";
    return false;
}

void XDesktop::MoveTo(int x, int y)
{
    // Screen -1 is the one the pointer is on. The XSync below makes sure that a following Press
    // lands at the new place.
    XTestFakeMotionEvent(m->display, -1, x, y, CurrentTime);
    XSync(m->display, False);
}

// The grab belongs to this connection, so the input methods keep working while the other clients
// wait. They stay blocked until the matching call with false.
void XDesktop::HoldServer(bool hold)
{
    if (hold)
        XGrabServer(m->display);
    else
        XUngrabServer(m->display);
    XSync(m->display, False);
}

void XDesktop::Press(int button)
{
    XTestFakeButtonEvent(m->display, static_cast<unsigned>(button), True, CurrentTime);
    XSync(m->display, False);
}

void XDesktop::Release(int button)
{
    XTestFakeButtonEvent(m->display, static_cast<unsigned>(button), False, CurrentTime);
    XSync(m->display, False);
}

void XDesktop::Click(int x, int y, int button)
{
    MoveTo(x, y);
    Press(button);
    Release(button);
}

// X symbols of printable ASCII have the values of the characters, so 'A' (0x41) needs no table. A
// newline becomes Return; other control characters and bytes from 0x7f up are left out silently.
void XDesktop::Type(const std::string& text)
{
    for (char c : text)
    {
        if (c == '\n')
            m->Stroke(XK_Return);
        else if (c >= 0x20 && c < 0x7f)
            m->Stroke(static_cast<KeySym>(static_cast<unsigned char>(c)));
    }
}

// Names are case-sensitive, and an unknown one does nothing: a typing mistake shows only as a
// missing effect.
void XDesktop::Key(const std::string& keyName)
{
    KeySym sym = XStringToKeysym(keyName.c_str());
    if (sym != NoSymbol)
        m->Stroke(sym);
}

void XDesktop::Drag(int x0, int y0, int x1, int y1, int stepPixels)
{
    MoveTo(x0, y0);
    Press(1);
    const int dx = x1 - x0, dy = y1 - y0;
    // The longer axis sets the number of steps: from (0,0) to (100,30) with 6 pixels it is 100 / 6
    // = 16, the first stop is (6,1) and the last exactly (100,30). Even a drag of no length makes
    // one move, and a stepPixels below 1 counts as 1.
    const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / std::max(1, stepPixels));
    for (int i = 1; i <= steps; ++i)
    {
        // A hand's pace: a few pixels every few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        MoveTo(x0 + dx * i / steps, y0 + dy * i / steps);
    }
    Release(1);
}

std::vector<uint32_t> XDesktop::Stacking()
{
    std::vector<uint32_t> windows;
    for (long window : m->Property(m->root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        windows.push_back(static_cast<uint32_t>(window));
    return windows;
}

// False also when either window is missing from the manager's list, as an override-redirect menu
// is, so false does not prove the opposite order.
bool XDesktop::IsAbove(uint32_t upper, uint32_t lower)
{
    const std::vector<uint32_t> order = Stacking();
    auto u = std::find(order.begin(), order.end(), upper);
    auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

uint32_t XDesktop::ActiveWindow()
{
    const std::vector<long> active = m->Property(m->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : static_cast<uint32_t>(active.front());
}

std::vector<std::string> XDesktop::AtomList(uint32_t window, const std::string& property)
{
    std::vector<std::string> names;
    for (long atom : m->Property(window, property.c_str(), XA_ATOM))
    {
        char* name = XGetAtomName(m->display, static_cast<Atom>(atom));
        if (name)
        {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

bool XDesktop::HasAtom(uint32_t window, const std::string& property, const std::string& atom)
{
    const std::vector<std::string> names = AtomList(window, property);
    return std::find(names.begin(), names.end(), atom) != names.end();
}

uint32_t XDesktop::TransientFor(uint32_t window)
{
    Window owner = 0;
    if (!XGetTransientForHint(m->display, window, &owner))
        return 0;
    return static_cast<uint32_t>(owner);
}

// The type of this property is the atom WM_STATE itself, and its first item is the state.
int XDesktop::WmState(uint32_t window)
{
    const std::vector<long> state = m->Property(window, "WM_STATE", m->Intern("WM_STATE"));
    return state.empty() ? 0 : static_cast<int>(state.front());
}

std::vector<long> XDesktop::FrameExtents(uint32_t window)
{
    return m->Property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
}

// The attributes give a position relative to the parent, which is the manager's frame once the
// window is framed, so the corner is translated to the root window instead. A failure returns a
// fresh rectangle, never a half-filled one.
XRect XDesktop::ClientGeometry(uint32_t window)
{
    XRect rect;
    XWindowAttributes attributes{};
    Window child = 0;
    if (!XGetWindowAttributes(m->display, window, &attributes) ||
        !XTranslateCoordinates(m->display, window, m->root, 0, 0, &rect.x, &rect.y, &child))
        return XRect();
    rect.w = attributes.width;
    rect.h = attributes.height;
    return rect;
}

// A client area at (104,130) of 800 x 600 with extents 2, 2, 20, 3 gives a frame at (102,110) of
// 804 x 623. Without exactly four extents the frame equals the client area.
XRect XDesktop::FrameGeometry(uint32_t window)
{
    XRect rect = ClientGeometry(window);
    if (rect.w == 0 && rect.h == 0)
        return rect;
    const std::vector<long> extents = FrameExtents(window); // left, right, top, bottom
    const long left = extents.size() == 4 ? extents[0] : 0, right = extents.size() == 4 ? extents[1] : 0;
    const long top = extents.size() == 4 ? extents[2] : 0, bottom = extents.size() == 4 ? extents[3] : 0;
    rect.x -= static_cast<int>(left);
    rect.y -= static_cast<int>(top);
    rect.w += static_cast<int>(left + right);
    rect.h += static_cast<int>(top + bottom);
    return rect;
}

void XDesktop::RequestMinimize(uint32_t window)
{
    m->SendToManager(window, "WM_CHANGE_STATE", IconicState);
}

void XDesktop::RequestActivate(uint32_t window)
{
    // Source 2: a pager or taskbar, on the user's behalf.
    m->SendToManager(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

// The time comes first and the source second here, the reverse of the order in RequestActivate.
void XDesktop::RequestClose(uint32_t window)
{
    m->SendToManager(window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

// The picture is written by XDesktopPicture.cpp, which knows the image library; the X headers'
// macros and that library's names do not mix in one file.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

bool XDesktop::SaveScreenshot(const std::string& path)
{
    XWindowAttributes attributes;
    // Without a connection there is no picture, so a failure report may ask for one even after
    // Start failed early.
    if (!m->display || !XGetWindowAttributes(m->display, m->root, &attributes))
        return false;
    XImage* image = XGetImage(m->display, m->root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::vector<uint32_t> pixels(static_cast<size_t>(attributes.width) * static_cast<size_t>(attributes.height));
    // XGetPixel hides the row padding and byte order of the image. The mask keeps the 24 color
    // bits of the depth Start gives the screen.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(attributes.width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return WritePng(path, pixels, attributes.width, attributes.height);
}
