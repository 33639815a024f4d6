// The real console program on a desktop of its own (XDesktop: Xvfb and a window manager), logged in
// to a site under test (the PBX simulator and the Communications Manager), used the way a person
// uses it: the pointer and the keys go through the X server. Where things are on the screen comes
// from the console's probe (HALVENDRIX_CONSOLE_PROBE=1, command "windows"); nothing here acts on a
// window except through the X server and the window manager.
#pragma once

#include "E2ESupport.h"
#include "XDesktop.h"

#include <functional>
#include <map>
#include <sys/types.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

struct MapRect
{
    int x = 0, y = 0, w = 0, h = 0;
    int CenterX() const { return x + w / 2; }
    int CenterY() const { return y + h / 2; }
};

struct MapWindow
{
    uint32_t id = 0;
    MapRect rect;
    bool active = false;
    bool minimized = false;
    int modality = 0;
    std::string className, title;
};

// A named control, a row of a list, or an item of a menu.
struct MapEntry
{
    uint32_t window = 0;
    std::string owner; // the list or menu of a row or an item
    std::string name;  // a control's name; a row's or an item's index
    std::string className;
    MapRect rect;
    bool enabled = true; // a row: selected
    std::string text;    // a row: its columns joined by " | "
};

struct WindowMap
{
    std::vector<MapWindow> windows;
    std::vector<MapEntry> controls, items, actions;
    // The control that has the keyboard focus, and its window.
    uint32_t focusWindow = 0;
    std::string focus;
    // The mouse button releases the program has handled so far.
    unsigned releasesHandled = 0;

    // The first window whose title starts with the text (or is the text, when exact), or whose
    // class is that text.
    std::optional<MapWindow> Window(const std::string& titleStart, bool exact = false) const;
    std::optional<MapEntry> Control(uint32_t window, const std::string& name) const;
    // The row of the list whose text (or first column) is the text.
    std::optional<MapEntry> Item(uint32_t window, const std::string& list, const std::string& text) const;
    // An item of any open menu or menu bar, by its text.
    std::optional<MapEntry> Action(const std::string& text) const;
};

// A program under test with its window probe on its standard input and output (WindowMapProbe.h):
// started on the desktop with the environment of the test plus the given variables, its standard
// error into a file.
class CProbedProgram
{
public:
    CProbedProgram() = default;
    ~CProbedProgram() { Stop(); }
    CProbedProgram(const CProbedProgram&) = delete;
    CProbedProgram& operator=(const CProbedProgram&) = delete;

    // False when it could not be started.
    bool Start(const std::string& program, const std::string& display, const std::vector<std::string>& environment,
               const std::string& errorsPath);
    // SIGTERM, and its end within 20 s (else SIGKILL); false when it had to be killed.
    bool Stop();
    bool IsRunning() const { return m_pid > 0; }
    // The next line of its output that starts with the word ("" when none came within the time).
    std::string ReadUntil(const std::string& word, int timeoutMs);
    // Its windows now; empty when it does not answer.
    WindowMap Map();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Opens the tray monitor's menu on its icon in the notification area with one right click, as a
// hand gives it (pressed a moment, released where it was pressed), and chooses the item, which
// must be enabled.
void ChooseInTrayMenu(XDesktop& desktop, CProbedProgram& tray, const std::string& text);
// Waits until the program's windows satisfy the condition; the last map read.
bool WaitForProgramMap(CProbedProgram& program, const std::function<bool(const WindowMap&)>& condition,
                       WindowMap* last = nullptr, int timeoutMs = 30000);
// The windows and menu items of a map, for a failure's message.
std::string DescribeMap(const WindowMap& map);

// The window manager of the tests: HALVENDRIX_TEST_WINDOW_MANAGER, by default openbox.
const char* TestWindowManager();

// A picture of the desktop's screen for the report of a failed test:
// build/screenshots/desktop-<test>.png.
void SaveFailureScreenshot(XDesktop& desktop);

class ConsoleOnDesktop : public ::testing::Test
{
public:
    // Extensions beside the small office's six, so that the tiles fill a second row.
    static CSimSite Site();

    void SetUp() override;
    void TearDown() override;

    // ---- The console's windows.
    WindowMap Map();
    // Waits until the map satisfies the condition; the last map read.
    bool WaitForMap(const std::function<bool(const WindowMap&)>& condition, WindowMap* last = nullptr,
                    int timeoutMs = 30000);
    // Waits until a window with the title (or of the class) is shown, mapped by the window manager
    // and in place.
    std::optional<MapWindow> WaitForWindow(const std::string& titleStart, int timeoutMs = 30000, bool exact = false);
    bool WaitForWindowGone(const std::string& titleStart, int timeoutMs = 30000);
    // The X server has the window's client area where the console says it placed it.
    bool OnScreenWhereMapped(const MapWindow& window);
    // Clicks the middle of the control through the X server (it must be shown and enabled).
    void ClickControl(const MapWindow& window, const std::string& name);
    // Clicks the control, waits until its window has the focus, and types.
    void TypeInto(const MapWindow& window, const std::string& name, const std::string& text);
    std::string ControlText(const MapWindow& window, const std::string& name);
    MapWindow MainWindow();

    // ---- What the PBX received: the call commands ("AT|!C=..."), in order.
    std::vector<std::string> CallCommands();
    std::vector<std::string> CommandsSince(size_t from);
    bool WaitForCommands(size_t from, size_t count, int timeoutMs = 30000);

    // ---- The site's calls.
    // The operator talks to an outside caller on line 11.
    void ConnectedWithLine();
    // Every call ends and the window's current calls are empty.
    void Quiet();
    // Selects the call of the line in the current calls.
    void SelectCall();
    // Selects the row of the current calls whose text holds the text.
    void SelectCallShowing(const std::string& text);

    std::string ConsoleLog();

    XDesktop desktop;
    std::unique_ptr<CSiteUnderTest> site;
    // The operator's user (a fixture may choose another before SetUp).
    std::string user = "202";
    // A fixture may give the desktop a notification area, and the operator the choice to minimize
    // into it, before SetUp.
    bool withNotificationArea = false;
    // Run once the site's root is made, before the console starts (set before SetUp).
    std::function<void()> beforeConsole;
    // Environment of the Communications Manager beside the site's own (set before SetUp).
    std::map<std::string, std::string> daemonEnvironment;
    // The main window's title: "Halvendrix Console - <user>".
    std::string MainTitle() const { return "Halvendrix Console - " + user; }

private:
    void StartConsole();

    CProbedProgram m_console;
};
