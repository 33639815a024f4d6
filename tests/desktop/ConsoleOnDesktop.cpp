/*
 * Runs a real program on a test desktop and lets tests use it through the pointer and keys. The
 * fixture starts the desktop, then the site, writes the operator's settings, and starts the
 * console last. To find something on the screen, it sends the program a request down a pipe,
 * parses the tab-separated answer into a WindowMap, and clicks at the coordinates found there.
 * Because windows and focus change with a delay, the helpers read fresh maps until a condition
 * holds or time runs out. Maps and other output lines share one stream and one buffer, so reading
 * for one purpose consumes lines meant for another.
 */
#include "ConsoleOnDesktop.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The C library's environment array, ending in a null pointer; CProbedProgram::Start copies it for
// the child.
extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Fields keep their positions even when some are empty: "a", tab, tab, "b" gives "a", "" and "b".
// An empty line gives no fields.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    // getline reports no empty field after a final tab, so it is added here. A window line with an
    // empty title would otherwise have 10 fields instead of 11, and ParseMap would drop it.
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

// Reads x, y, width and height from four fields in a row. The caller must have checked that at + 3
// is inside the vector; text that is not a number reads as 0.
MapRect RectAt(const std::vector<std::string>& f, size_t at)
{
    return MapRect{std::atoi(f[at].c_str()), std::atoi(f[at + 1].c_str()), std::atoi(f[at + 2].c_str()),
                   std::atoi(f[at + 3].c_str())};
}

// The first field tells the kind of line and the second is usually a window id. Each kind has a
// minimum field count, checked before its fields are indexed; unknown or short lines are skipped.
// The entries keep the order of the lines, which matters because the lookups return the first
// match.
WindowMap ParseMap(const std::vector<std::string>& lines)
{
    WindowMap map;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> f = Split(line);
        if (f.empty())
            continue;
        // Read before the kind is known, so a line with one field must not be indexed here; it
        // gets id 0.
        const uint32_t id = f.size() > 1 ? static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10)) : 0;
        if (f[0] == "window" && f.size() >= 11)
            map.windows.push_back(
                {id, RectAt(f, 2), f[6] == "1", f[7] == "1", std::atoi(f[8].c_str()), f[9], f[10]});
        else if (f[0] == "control" && f.size() >= 10)
            map.controls.push_back({id, "", f[2], f[3], RectAt(f, 4), f[8] == "1", f[9]});
        else if (f[0] == "item" && f.size() >= 10)
            map.items.push_back({id, f[2], f[3], "", RectAt(f, 4), f[8] == "1", f[9]});
        else if (f[0] == "focus" && f.size() >= 3)
        {
            // A later focus or pointer line replaces an earlier one, while the other kinds add to
            // their lists.
            map.focusWindow = id;
            map.focus = f[2];
        }
        else if (f[0] == "pointer" && f.size() >= 3)
            map.releasesHandled = static_cast<unsigned>(std::strtoul(f[2].c_str(), nullptr, 10));
        else if (f[0] == "action" && f.size() >= 10)
            map.actions.push_back({id, f[2], f[3], "", RectAt(f, 4), f[8] == "1", f[9]});
    }
    return map;
}

} // namespace

// A variable that is set but empty counts as unset.
const char* TestWindowManager()
{
    const char* chosen = std::getenv("HALVENDRIX_TEST_WINDOW_MANAGER");
    return chosen && *chosen ? chosen : "openbox";
}

// Must run while a test is current, since the file takes that test's name; TearDown still
// qualifies.
void SaveFailureScreenshot(XDesktop& desktop)
{
    const std::string path = std::string(DESKTOP_SCREENSHOT_DIR) + "/desktop-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
    // The directory may not exist yet. The quotes keep a path with spaces as one shell argument.
    std::system(("mkdir -p '" + std::string(DESKTOP_SCREENSHOT_DIR) + "'").c_str());
    if (desktop.SaveScreenshot(path))
        std::cerr << "the screen at the failure: " << path << "\n";
}

std::optional<MapWindow> WindowMap::Window(const std::string& titleStart, bool exact) const
{
    // rfind with position 0 tests only the start of the title. The class must match in full
    // whether or not exact is set, so a caller can look up an untitled menu as "QMenu".
    for (const MapWindow& window : windows)
        if ((exact ? window.title == titleStart : window.title.rfind(titleStart, 0) == 0) ||
            window.className == titleStart)
            return window;
    return std::nullopt;
}

std::optional<MapEntry> WindowMap::Control(uint32_t window, const std::string& name) const
{
    for (const MapEntry& control : controls)
        if (control.window == window && control.name == name)
            return control;
    return std::nullopt;
}

std::optional<MapEntry> WindowMap::Item(uint32_t window, const std::string& list, const std::string& text) const
{
    // The separator is part of the comparison: "Alice" finds "Alice" and "Alice | 207", but not
    // "Alice B | 207".
    for (const MapEntry& item : items)
        if (item.window == window && item.owner == list &&
            (item.text == text || item.text.rfind(text + " | ", 0) == 0))
            return item;
    return std::nullopt;
}

std::optional<MapEntry> WindowMap::Action(const std::string& text) const
{
    for (const MapEntry& action : actions)
        if (action.text == text)
            return action;
    return std::nullopt;
}

// The added lines begin with a line break so that the first one cannot join the last line of the
// file. A parse error is recorded without ending the function, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
CSimSite ConsoleOnDesktop::Site()
{
    std::string text = TestRoot::ReadFile(TestRoot::SourceDir() + "/tools/pbxsim/sites/small-office.site");
    text += "\nextension 11007 207 Sip 8B07 Workshop\n"
            "extension 11008 208 Sip 8B08 Xray Lab\n"
            "extension 11009 209 Sip 8B09 Yard\n"
            "extension 11010 210 Analog 0A10 Zoo\n";
    CSimSite site = CSimSite::Default();
    std::string error;
    if (!site.LoadFromText(text, error))
        ADD_FAILURE() << error;
    return site;
}

bool WaitForProgramMap(CProbedProgram& program, const std::function<bool(const WindowMap&)>& condition,
                       WindowMap* last, int timeoutMs)
{
    return CPbxSimulator::WaitUntil(
        [&]
        {
            WindowMap map = program.Map();
            // The condition has to look at the map before it is moved into last. last is
            // overwritten on each reading, so after a timeout it shows what the program reported
            // at the end.
            const bool holds = condition(map);
            if (last)
                *last = std::move(map);
            return holds;
        },
        timeoutMs);
}

std::string DescribeMap(const WindowMap& map)
{
    std::string text;
    for (const MapWindow& window : map.windows)
        text += window.className + " \"" + window.title + "\" at " + std::to_string(window.rect.x) + "," +
                std::to_string(window.rect.y) + "; ";
    for (const MapEntry& action : map.actions)
        text += "[" + action.text + (action.enabled ? "" : " (disabled)") + "] ";
    return text;
}

// Makes up to four attempts, each waiting for the icon to settle, right-clicking it and waiting
// for the wanted item. A failed ASSERT returns from this function only, so a caller that must not
// go on has to check for the failure itself.
void ChooseInTrayMenu(XDesktop& desktop, CProbedProgram& tray, const std::string& text)
{
    // The icon where the notification area has put it: it moves while the area takes in other
    // icons (a console's, beside it), so its place is read when it stays put.
    std::optional<MapWindow> icon;
    auto iconSettled = [&]
    {
        // Starts empty on each call, so at least two readings are needed before the icon counts as
        // settled.
        std::optional<MapWindow> previous;
        return WaitForProgramMap(tray,
                                 [&](const WindowMap& map)
                                 {
                                     icon = map.Window("QSystemTrayIconSys");
                                     // Two readings in a row must agree, and the position 0,0 is
                                     // refused. With readings 0,0 then 0,0 then 900,4 then 900,4,
                                     // the icon settles at the fourth.
                                     const bool settled = icon && previous && icon->rect.x == previous->rect.x &&
                                                          icon->rect.y == previous->rect.y &&
                                                          icon->rect.x + icon->rect.y > 0;
                                     previous = icon;
                                     return settled;
                                 });
    };
    // A click that comes while the desktop is busy with another window may open no menu: as a
    // person would, click again.
    std::optional<MapEntry> item;
    WindowMap last;
    bool shown = false;
    for (int attempt = 0; attempt < 4 && !shown; ++attempt)
    {
        // The menu may be open from the last attempt with the item missing or disabled. It is
        // closed first, so that the next right click starts from the icon and not from an open
        // menu.
        if (attempt > 0 && last.Window("QMenu"))
        {
            desktop.Key("Escape");
            WaitForProgramMap(tray, [](const WindowMap& map) { return !map.Window("QMenu"); }, nullptr, 5000);
        }
        ASSERT_TRUE(iconSettled()) << "the tray monitor's icon does not stay in the notification area";
        desktop.MoveTo(icon->rect.CenterX(), icon->rect.CenterY());
        desktop.Press(3);
        // Holds the button for a moment, as a hand does, with the pointer kept in place.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        desktop.Release(3);
        shown = WaitForProgramMap(
            tray,
            [&](const WindowMap& map)
            {
                // Assigned outside the lambda so that the rectangle from the successful reading is
                // still there for the final click.
                item = map.Action(text);
                return map.Window("QMenu") && item && item->enabled;
            },
            &last, 10000);
    }
    ASSERT_TRUE(shown) << "the right click did not open the menu with \"" << text
                       << "\" enabled; windows: " << DescribeMap(last);
    // The menu stays up until the operator chooses.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A fresh reading after the pause catches a menu that opened and then vanished when the button
    // was released.
    ASSERT_TRUE(tray.Map().Window("QMenu")) << "the menu closed by itself";
    desktop.Click(item->rect.CenterX(), item->rect.CenterY());
    EXPECT_TRUE(WaitForProgramMap(tray, [](const WindowMap& map) { return !map.Window("QMenu"); }))
        << "the menu stayed";
}

// The order matters: the console needs a display, a running site to sign in to and its settings
// file in place. Members such as user, withNotificationArea and daemonEnvironment are read here,
// so changing them later does not affect what was started from them.
void ConsoleOnDesktop::SetUp()
{
    ASSERT_TRUE(desktop.Start(TestWindowManager())) << desktop.Error();
    if (withNotificationArea)
    {
        ASSERT_TRUE(desktop.StartNotificationArea()) << desktop.Error();
    }
    site = std::make_unique<CSiteUnderTest>(Site());
    // The extra variables go in before the site starts; one with the same name as an existing
    // entry replaces it.
    for (const auto& [name, value] : daemonEnvironment)
        site->environment[name] = value;
    ASSERT_TRUE(site->Start()) << site->Log();
    const CSiteUser& account = SiteUser(user);
    // The operator signs in by itself; the calls and chat windows open normally, and the note on
    // minimizing was dismissed for good in an earlier session.
    TestRoot::WriteFile(site->root / "var/lib/halvendrix/clientSettings.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<ACClientSettings>\n"
                        "  <connection><port>" +
                            std::to_string(site->serverPort) +
                            "</port><server>127.0.0.1</server></connection>\n"
                            "  <authentication><rememberUser>1</rememberUser><savePassword>1</savePassword>"
                            "<autoSignIn>1</autoSignIn><autoSignInIgnoreOnce>0</autoSignInIgnoreOnce></authentication>\n"
                            "  <display><minimizeToTray>" +
                            std::string(withNotificationArea ? "1" : "0") +
                            "</minimizeToTray><showMinimizeInfo>0</showMinimizeInfo></display>\n"
                            "  <chat><availableForChat>1</availableForChat></chat>\n"
                            "  <customFields><value1>" +
                            user + "</value1><value2>" + account.password +
                            "</value2></customFields>\n</ACClientSettings>\n");
    // The last chance to change files under the site's root before the console runs.
    if (beforeConsole)
        beforeConsole();
    StartConsole();
    // This wait comes before the first map request, because Map would read the "shown" line as
    // part of its answer and a later ReadUntil would miss it.
    ASSERT_FALSE(m_console.ReadUntil("shown", 90000).empty()) << "the console did not show the site\n" << ConsoleLog();
    ASSERT_TRUE(WaitForWindow(MainTitle())) << ConsoleLog();
}

// gtest calls this even when SetUp failed, so the console may never have started and site may be
// null. The picture is taken first, while the windows are still up, and the console ends before
// its site goes away.
void ConsoleOnDesktop::TearDown()
{
    if (HasFailure())
        SaveFailureScreenshot(desktop);
    if (!m_console.Stop())
        ADD_FAILURE() << "the console did not end on SIGTERM";
    site.reset();
}

// A failed ASSERT here returns to SetUp, whose wait for "shown" then fails as well, since there is
// no output to read.
void ConsoleOnDesktop::StartConsole()
{
    // The configuration directory lies under the site's root, which keeps the run apart from the
    // settings of the person running the tests.
    ASSERT_TRUE(m_console.Start(TestRoot::BinDir() + "/HalvendrixConsole", desktop.Display(),
                                {"HALVENDRIX_ROOT=" + site->root.Path(),
                                 "XDG_CONFIG_HOME=" + site->root / "home/.config", "HALVENDRIX_CONSOLE_PROBE=1"},
                                site->root / "console-stderr.txt"))
        << "cannot start the console";
}

// Builds the child's environment, connects its standard input and output to two pipes and its
// error stream to a file, and spawns it. Call it on an object that is new or stopped, because the
// process id and descriptors are overwritten.
bool CProbedProgram::Start(const std::string& program, const std::string& display,
                           const std::vector<std::string>& environment, const std::string& errorsPath)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        // The inherited display choices are dropped so that the values added below are the ones in
        // force; otherwise the program could open on the desktop of whoever runs the tests.
        if (name != "DISPLAY" && name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY")
            envText.push_back(entry);
    }
    envText.push_back("DISPLAY=" + display);
    envText.push_back("QT_QPA_PLATFORM=xcb");
    envText.insert(envText.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of envText, so envText must not change or go out of
    // scope before the spawn.
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    std::vector<char*> argv{path.data(), nullptr};

    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of other programs the test starts. The dup2 copies
    // made for the child do not carry the flag, so they survive its exec.
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0)
    {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Runs after the streams 0 to 2 are set up, and closes whatever else the child would inherit.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int result = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. While it still held out[1], reading would never reach
    // end of file after the program died.
    close(in[0]);
    close(out[1]);
    // Stored even when the spawn failed, so that Stop or the destructor closes them.
    m_in = in[1];
    m_out = out[0];
    if (result != 0)
        m_pid = -1;
    return result == 0;
}

// With nothing running it returns true, and it resets the process id and descriptors, so the
// destructor can call it again after TearDown. The signal goes out before the pipes close, so the
// program is asked to end by SIGTERM and not by the end of its input.
bool CProbedProgram::Stop()
{
    bool ended = true;
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        const auto end = Clock::now() + std::chrono::seconds(20);
        ended = false;
        while (!ended && Clock::now() < end)
        {
            // WNOHANG returns at once when the program is still running, which lets the loop keep
            // its 20 second limit.
            ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended)
        {
            kill(m_pid, SIGKILL);
            // SIGKILL cannot be ignored, so a blocking wait is acceptable here; it collects the
            // ended process.
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    for (int* fd : {&m_in, &m_out})
        if (*fd >= 0)
        {
            close(*fd);
            *fd = -1;
        }
    return ended;
}

// Lines that do not start with the word are thrown away. With "a", "shown 1" and an unfinished
// "win" in the buffer, asking for "shown" drops "a", returns "shown 1" and keeps "win" for the
// next call. An empty word accepts any line.
std::string CProbedProgram::ReadUntil(const std::string& word, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        size_t eol;
        // Complete lines already in the buffer are handled before the clock is checked, so they
        // are found even with a timeout of 0.
        while ((eol = m_buffer.find('\n')) != std::string::npos)
        {
            std::string line = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            if (line.rfind(word, 0) == 0)
                return line;
        }
        // Worked out again on each pass, so output that does not match cannot extend the total
        // wait.
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0 || m_out < 0)
            return "";
        pollfd p = {m_out, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time decides
        // whether to end.
        if (poll(&p, 1, left) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        // End of file or a read error: no more output is expected, so it does not wait for the
        // deadline.
        if (n <= 0)
            return "";
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Sends one request and collects lines up to "end". An answer that breaks off gives an empty map
// instead of a partial one, so a condition never sees half the windows.
WindowMap CProbedProgram::Map()
{
    if (m_in < 0 || write(m_in, "windows\n", 8) != 8)
        return {};
    std::vector<std::string> lines;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end)
    {
        // Reads in steps of a second within the 30 seconds, so that the end of the program is
        // noticed early.
        const std::string line = ReadUntil("", 1000);
        if (line == "end")
            return ParseMap(lines);
        if (!line.empty())
            lines.push_back(line);
        else if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        {
            // The process has been collected here and its id may be reused. With -1, IsRunning
            // turns false and Stop sends no signal.
            m_pid = -1;
            break;
        }
    }
    return {};
}

WindowMap ConsoleOnDesktop::Map()
{
    return m_console.Map();
}

// Evaluates the condition at least once, even with a timeout of 0. Unlike WaitForProgramMap, it
// also gives up as soon as Map has found that the console ended.
bool ConsoleOnDesktop::WaitForMap(const std::function<bool(const WindowMap&)>& condition, WindowMap* last,
                                  int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        WindowMap map = Map();
        const bool holds = condition(map);
        if (last)
            *last = std::move(map);
        if (holds)
            return true;
        if (Clock::now() >= end || !m_console.IsRunning())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<MapWindow> ConsoleOnDesktop::WaitForWindow(const std::string& titleStart, int timeoutMs, bool exact)
{
    // In place: the window manager has mapped it, it stands where it stood a moment ago, and the X
    // server has it where the console placed it (a window manager's restore moves it there in
    // steps; a click before it arrives lands elsewhere).
    std::optional<MapWindow> previous;
    std::optional<MapWindow> found;
    WaitForMap(
        [&](const WindowMap& map)
        {
            found = map.Window(titleStart, exact);
            // The id is compared as well, so a new window with the same title at the same place
            // starts the comparison afresh.
            const bool settled = found && previous && previous->id == found->id &&
                                 previous->rect.x == found->rect.x && previous->rect.y == found->rect.y &&
                                 desktop.WmState(found->id) == 1 && OnScreenWhereMapped(*found);
            previous = found;
            return settled;
        },
        nullptr, timeoutMs);
    // The last reading decides, not the result of the wait: a window that is gone or not mapped
    // gives nullopt.
    if (!found || desktop.WmState(found->id) != 1)
        return std::nullopt;
    return found;
}

// Compares positions only, not sizes.
bool ConsoleOnDesktop::OnScreenWhereMapped(const MapWindow& window)
{
    const XRect client = desktop.ClientGeometry(window.id);
    return client.x == window.rect.x && client.y == window.rect.y;
}

bool ConsoleOnDesktop::WaitForWindowGone(const std::string& titleStart, int timeoutMs)
{
    return WaitForMap([&](const WindowMap& map) { return !map.Window(titleStart); }, nullptr, timeoutMs);
}

void ConsoleOnDesktop::ClickControl(const MapWindow& window, const std::string& name)
{
    // Holds the last reading, so the two checks after the wait can tell a missing control from a
    // disabled one.
    std::optional<MapEntry> control;
    WaitForMap(
        [&](const WindowMap& map)
        {
            control = map.Control(window.id, name);
            return control && control->enabled;
        },
        nullptr, 10000);
    ASSERT_TRUE(control) << "no control " << name << " in " << window.title;
    ASSERT_TRUE(control->enabled) << name << " in " << window.title << " is disabled";
    desktop.Click(control->rect.CenterX(), control->rect.CenterY());
}

void ConsoleOnDesktop::TypeInto(const MapWindow& window, const std::string& name, const std::string& text)
{
    ClickControl(window, name);
    // The window manager gives the clicked window the focus; the keys go where the focus is.
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            // Found by id, because the title may change while the window stays the same.
            for (const MapWindow& shown : map.windows)
                if (shown.id == window.id)
                    return shown.active;
            return false;
        }))
        << window.title << " did not take the focus";
    // A person types once the caret is in the field.
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return map.focusWindow == window.id && map.focus == name; }))
        << name << " did not take the keyboard focus";
    desktop.Type(text);
}

// Reads once without waiting. A missing control gives a text that says so, which then appears in
// the message of a failed comparison.
std::string ConsoleOnDesktop::ControlText(const MapWindow& window, const std::string& name)
{
    std::optional<MapEntry> control = Map().Control(window.id, name);
    return control ? control->text : std::string("(no control " + name + ")");
}

// Does not wait either; without a main window the result has id 0 and an empty rectangle.
MapWindow ConsoleOnDesktop::MainWindow()
{
    std::optional<MapWindow> window = Map().Window(MainTitle());
    return window ? *window : MapWindow{};
}

std::vector<std::string> ConsoleOnDesktop::CallCommands()
{
    std::vector<std::string> commands;
    // The prefix is 6 characters long. The text is cut at the carriage return, or kept whole if
    // there is none, so tests can compare commands without line endings.
    for (const std::string& command : site->sim.ReceivedCommands())
        if (command.compare(0, 6, "AT|!C=") == 0)
            commands.push_back(command.substr(0, command.find('\r')));
    return commands;
}

// Meant for a count taken before an action: with 5 commands now, from 3 gives the last two. A
// count beyond the end is limited to the size and gives an empty list.
std::vector<std::string> ConsoleOnDesktop::CommandsSince(size_t from)
{
    std::vector<std::string> all = CallCommands();
    return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(from, all.size())), all.end());
}

bool ConsoleOnDesktop::WaitForCommands(size_t from, size_t count, int timeoutMs)
{
    // More commands than asked for also satisfy the wait, so a test that needs an exact number has
    // to compare the list itself.
    return CPbxSimulator::WaitUntil([&] { return CommandsSince(from).size() >= count; }, timeoutMs);
}

void ConsoleOnDesktop::ConnectedWithLine()
{
    const int own = SiteUser(user).url;
    ASSERT_TRUE(site->sim.IncomingCall(11, user, "6135551234", "Alice"));
    // The call must have reached the operator's extension before it can be answered.
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(own).raw != SIM_IDLE; }, 30000));
    ASSERT_TRUE(site->sim.Answer(own));
    // The window shows the call and offers its actions.
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapWindow> main = map.Window(MainTitle());
            // The simulator's state is not enough: the wait goes on until the console shows the
            // call as connected and has enabled control 1043, so a test can click right away.
            std::optional<MapEntry> transfer = main ? map.Control(main->id, "1043") : std::nullopt;
            std::optional<MapEntry> call = main ? map.Item(main->id, "1037", "Inbound") : std::nullopt;
            return transfer && transfer->enabled && call && call->text.find("Connected") != std::string::npos;
        }))
        << ConsoleLog();
}

void ConsoleOnDesktop::Quiet()
{
    site->sim.EndAllCalls();
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            // Without a main window the answer is no. An empty map, as Map gives when the console
            // does not answer, is therefore not mistaken for an empty call list.
            std::optional<MapWindow> main = map.Window(MainTitle());
            if (!main)
                return false;
            for (const MapEntry& item : map.items)
                if (item.window == main->id && item.owner == "1037")
                    return false;
            return true;
        }))
        << ConsoleLog();
}

void ConsoleOnDesktop::SelectCall()
{
    SelectCallShowing("Inbound");
}

void ConsoleOnDesktop::SelectCallShowing(const std::string& text)
{
    // Takes the first row of list 1037 that has the text anywhere in its columns, whereas
    // WindowMap::Item looks only at the start. It serves both the click and the check after it, so
    // both follow the same rule.
    auto rowShowing = [&](const WindowMap& map) -> std::optional<MapEntry>
    {
        std::optional<MapWindow> main = map.Window(MainTitle());
        if (main)
            for (const MapEntry& row : map.items)
                if (row.window == main->id && row.owner == "1037" && row.text.find(text) != std::string::npos)
                    return row;
        return std::nullopt;
    };
    // Read before the click, because its count of releases is the baseline for the wait below.
    const WindowMap before = Map();
    std::optional<MapEntry> row = rowShowing(before);
    ASSERT_TRUE(row) << "no call showing " << text << " in the current calls";
    desktop.Click(row->rect.CenterX(), row->rect.CenterY());
    // The row may have been selected already: the console must also have handled the click's
    // release, or the pointer's next move would reach the list as a drag of the call.
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            // The row is looked up again by its text, since it may have moved since the click.
            std::optional<MapEntry> call = rowShowing(map);
            return call && call->enabled && map.releasesHandled > before.releasesHandled;
        }))
        << "the call was not selected";
}

std::string ConsoleOnDesktop::ConsoleLog()
{
    // SetUp can fail before the site exists, and its failure messages call this function.
    if (!site)
        return "";
    const std::string text = TestRoot::ReadFile(site->root / "opt/halvendrix/Logs/HalvendrixConsole.log");
    size_t at = text.size();
    // Steps back one line break at a time, 61 in all. When the log ends with a line break, the
    // first step finds that one, which leaves the last 60 lines. With fewer breaks, rfind gives
    // npos and the whole log is returned; the test for at > 0 keeps at - 1 from wrapping around.
    for (int n = 0; n <= 60 && at > 0 && at != std::string::npos; ++n)
        at = text.rfind('\n', at - 1);
    return "console log (end):\n" + (at == std::string::npos ? text : text.substr(at));
}
