// The tray dialog hides into the notification area and comes back only after a successful hide of
// the icon; without a notification area the window never disappears.
#include "CTrayDialog.h"
#include "QtTestSupport.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace
{
// Stands in for the notification area and counts the calls. PopupMenu only notes the menu, so no
// real menu opens and holds up the test.
class CFakeTrayIcon : public ITrayIcon
{
public:
    bool IsAvailable() const override { return available; }
    bool Add(const QIcon&, const QString& toolTip) override
    {
        ++adds;
        lastToolTip = toolTip;
        return addSucceeds;
    }
    bool Delete() override
    {
        ++deletes;
        return true;
    }
    void SetToolTip(const QString& toolTip) override { lastToolTip = toolTip; }
    void PopupMenu(QMenu* menu, const QPoint&) override { popups.push_back(menu); }

    bool available = true;
    bool addSucceeds = true;
    int adds = 0;
    int deletes = 0;
    QString lastToolTip;
    std::vector<QMenu*> popups;
};

class CTestTrayDialog : public CTrayDialog
{
public:
    using CTrayDialog::OnTrayNotify;
    CTestTrayDialog()
    {
        auto icon = std::make_unique<CFakeTrayIcon>();
        // The dialog takes ownership in the next line, so the plain pointer has to be fetched
        // first. It stays usable only while the dialog keeps this icon.
        fake = icon.get();
        SetTrayIcon(std::move(icon));
        // A short delay, because a double click restores the window later and not within the
        // notification itself.
        SetRestoreDelay(1);
    }
    int cancels = 0;
    CFakeTrayIcon* fake;

protected:
    void OnCancel() override { ++cancels; }
};

class TrayDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog.Create();
        ASSERT_TRUE(dialog.isVisible());
    }
    void TearDown() override { dialog.DestroyWindow(); }
    CTestTrayDialog dialog;
};
} // namespace

TEST_F(TrayDialogTest, CloseAndMinimizeHideIntoTheTrayAndDoubleClickRestores)
{
    dialog.OnSysCommand(SC_CLOSE, 0);
    EXPECT_TRUE(dialog.TrayIsVisible());
    EXPECT_FALSE(dialog.isVisible());
    // Closing by the system command hides the window without passing through OnCancel, which would
    // count here.
    EXPECT_EQ(dialog.cancels, 0);

    // Another icon's notification is ignored.
    dialog.OnTrayNotify(2, WM_LBUTTONDBLCLK);
    // Gives a delayed restore the time to happen, so the check below does not pass merely because
    // it looked too early.
    PumpEvents(20);
    EXPECT_FALSE(dialog.isVisible());

    dialog.OnTrayNotify(TRAY_ICON_ID, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(PumpUntil([&] { return dialog.isVisible(); }));
    EXPECT_FALSE(dialog.TrayIsVisible());

    dialog.OnSysCommand(SC_MINIMIZE, 0);
    EXPECT_FALSE(dialog.isVisible());
    // Called directly, the restore takes effect at once, without pumping events.
    dialog.RestoreMe();
    EXPECT_TRUE(dialog.isVisible());
}

// The icon is already there, so minimizing neither adds it a second time nor hides the window.
TEST_F(TrayDialogTest, MinimizingWithTheIconAlreadyShownLeavesTheWindow)
{
    ASSERT_TRUE(dialog.TrayShow());
    dialog.OnSysCommand(SC_MINIMIZE, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.fake->adds, 1);
}

TEST_F(TrayDialogTest, RestoreWithoutIconDoesNothing)
{
    // The window is hidden by hand, so no icon was added. RestoreMe depends on removing the icon
    // first, and with none to remove it leaves the window hidden.
    dialog.hide();
    dialog.RestoreMe();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.fake->deletes, 0);
    EXPECT_FALSE(dialog.TrayHide());
}

// A window hidden without an icon could not be brought back. Closing therefore leaves it visible,
// and minimizing falls back to the ordinary minimized state.
TEST_F(TrayDialogTest, WithoutANotificationAreaTheWindowNeverVanishes)
{
    dialog.fake->available = false;
    dialog.OnSysCommand(SC_CLOSE, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.fake->adds, 0);
    dialog.OnSysCommand(SC_MINIMIZE, 0);
    EXPECT_TRUE(dialog.isMinimized());
    EXPECT_FALSE(dialog.TrayIsVisible());
}

TEST_F(TrayDialogTest, ToolTipKeepsAtMost127BytesAndRightClickShowsTheMenu)
{
    std::string longTip(130, 'x');
    dialog.TraySetToolTip(longTip.c_str());
    EXPECT_EQ(dialog.GetTrayToolTip().GetLength(), 127);
    // A two-byte character is never cut in half.
    std::string umlauts = std::string(126, 'y') + "\xC3\xBC";
    dialog.TraySetToolTip(umlauts.c_str());
    EXPECT_EQ(dialog.GetTrayToolTip().GetLength(), 126);

    auto* menu = new QMenu;
    menu->addAction("Restore Halvendrix Console");
    menu->addAction("Exit");
    dialog.TraySetMenu(menu);
    dialog.OnTrayNotify(TRAY_ICON_ID, WM_RBUTTONDOWN);
    ASSERT_EQ(dialog.fake->popups.size(), 1u);
    // The first entry of the menu becomes its default action.
    EXPECT_EQ(menu->defaultAction(), menu->actions().at(0));
}
