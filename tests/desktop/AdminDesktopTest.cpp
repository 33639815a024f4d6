// The administrator build on the desktop, as an administrator uses it: the real program on Xvfb
// under the window manager, against the Communications Manager and the PBX simulator, driven
// through the X server. Where its windows and controls are comes from its probe.
#include "ConsoleOnDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const char* const kSheetTitle = "Halvendrix Console Communications Manager Administration";

class AdminOnDesktop : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.Start(TestWindowManager())) << desktop.Error();
        ASSERT_TRUE(site.Start()) << site.Log();
        ASSERT_TRUE(m_admin.Start(TestRoot::BinDir() + "/HalvendrixConsoleCommunicationManagerAdmin", desktop.Display(),
                                  {"HALVENDRIX_ROOT=" + site.root.Path(), "XDG_CONFIG_HOME=" + site.root / "home/.config",
                                   "HALVENDRIX_CONSOLE_PROBE=1", "HALVENDRIX_SERVICE_MANAGER=pidfile"},
                                  site.root / "admin-stderr.txt"))
            << "cannot start the administrator build";
    }
    void TearDown() override
    {
        if (HasFailure())
            SaveFailureScreenshot(desktop);
        m_admin.Stop();
    }

    // Waits for the window (title start or class) shown and active; its entry.
    std::optional<MapWindow> WaitForActive(const std::string& window, WindowMap* last)
    {
        std::optional<MapWindow> found;
        WaitForProgramMap(
            m_admin,
            [&](const WindowMap& map)
            {
                found = map.Window(window);
                return found && found->active;
            },
            last, 30000);
        return found && found->active ? found : std::nullopt;
    }
    void ClickControl(const MapWindow& window, const std::string& name)
    {
        std::optional<MapEntry> control;
        WaitForProgramMap(
            m_admin,
            [&](const WindowMap& map)
            {
                control = map.Control(window.id, name);
                return control && control->enabled;
            },
            nullptr, 10000);
        ASSERT_TRUE(control && control->enabled) << "no enabled control " << name << " in " << window.title;
        desktop.Click(control->rect.CenterX(), control->rect.CenterY());
    }

    XDesktop desktop;
    CSiteUnderTest site;
    CProbedProgram m_admin;
};
} // namespace

// A new console user needs a password: the box that says so is answered, and the keyboard is back
// in the password field of the user's Properties, where the password is typed and taken.
TEST_F(AdminOnDesktop, AfterTheNewUsersPasswordBoxTheKeysGoToThePasswordField)
{
    WindowMap map;
    std::optional<MapWindow> sheet = WaitForActive(kSheetTitle, &map);
    ASSERT_TRUE(sheet) << DescribeMap(map) << TestRoot::ReadFile(site.root / "admin-stderr.txt");
    // User Permissions, and the row of 205 (the page's Refresh loads the site when the PBX link
    // came up after the log-in).
    std::optional<MapEntry> page = map.Item(sheet->id, "SheetTree", "User Permissions");
    ASSERT_TRUE(page) << DescribeMap(map);
    desktop.Click(page->rect.CenterX(), page->rect.CenterY());
    std::optional<MapEntry> user;
    ASSERT_TRUE(WaitForProgramMap(
        m_admin,
        [&](const WindowMap& now)
        {
            for (const MapEntry& item : now.items)
                if (item.window == sheet->id && item.owner == "1125" && item.text.rfind("205 ", 0) == 0)
                    user = item;
            if (!user)
                if (std::optional<MapEntry> refresh = now.Control(sheet->id, "1129"); refresh && refresh->enabled)
                    desktop.Click(refresh->rect.CenterX(), refresh->rect.CenterY());
            return user.has_value();
        },
        &map, 30000))
        << DescribeMap(map);
    // The row chosen (the list may still be filled again by a refresh), then Space checks it,
    // which asks for the new user's password.
    const std::string propertiesTitle = "205 Properties";
    std::optional<MapWindow> properties;
    for (int attempt = 0; attempt < 5 && !properties; ++attempt)
    {
        desktop.Click(user->rect.CenterX(), user->rect.CenterY());
        const bool chosen = WaitForProgramMap(
            m_admin,
            [&](const WindowMap& now)
            {
                for (const MapEntry& item : now.items)
                    if (item.window == sheet->id && item.owner == "1125" && item.text.rfind("205 ", 0) == 0)
                    {
                        user = item;
                        return item.enabled; // a row: selected
                    }
                return false;
            },
            &map, 3000);
        if (!chosen)
            continue;
        desktop.Key("space");
        WaitForProgramMap(
            m_admin,
            [&](const WindowMap& now)
            {
                properties = now.Window(propertiesTitle);
                return properties && properties->active;
            },
            &map, 5000);
    }
    ASSERT_TRUE(properties && properties->active) << DescribeMap(map);

    // OK without a password: the box says why.
    ASSERT_NO_FATAL_FAILURE(ClickControl(*properties, "1"));
    // The box (under the program's caption): the window that is neither the sheet nor the
    // Properties.
    auto boxOf = [&](const WindowMap& now) -> std::optional<MapWindow>
    {
        for (const MapWindow& window : now.windows)
            if (window.id != sheet->id && window.id != properties->id)
                return window;
        return std::nullopt;
    };
    std::optional<MapWindow> box;
    ASSERT_TRUE(WaitForProgramMap(
        m_admin,
        [&](const WindowMap& now)
        {
            box = boxOf(now);
            return box && box->active;
        },
        &map, 10000))
        << DescribeMap(map);
    ASSERT_NO_FATAL_FAILURE(ClickControl(*box, "MessageBoxButton1"));
    ASSERT_TRUE(WaitForProgramMap(
        m_admin,
        [&](const WindowMap& now)
        {
            std::optional<MapWindow> shown = now.Window(propertiesTitle);
            return !boxOf(now) && shown && shown->active;
        },
        &map, 10000))
        << DescribeMap(map);
    EXPECT_EQ(map.focusWindow, properties->id);
    EXPECT_EQ(map.focus, "1133") << "the keyboard is on " << map.focus << ", not in the password field";
    const std::string picture = std::string(DESKTOP_SCREENSHOT_DIR) + "/admin-user-properties-after-box.png";
    std::system(("mkdir -p '" + std::string(DESKTOP_SCREENSHOT_DIR) + "'").c_str());
    desktop.SaveScreenshot(picture);

    // What is typed is the password: OK takes it and the window closes.
    desktop.Type("Ledger_205");
    ASSERT_NO_FATAL_FAILURE(ClickControl(*properties, "1"));
    EXPECT_TRUE(WaitForProgramMap(
        m_admin, [&](const WindowMap& now) { return !now.Window(propertiesTitle); }, &map, 10000))
        << "the password did not reach the field; " << DescribeMap(map);
}
