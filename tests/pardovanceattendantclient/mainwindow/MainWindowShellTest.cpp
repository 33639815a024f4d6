// The main window's shell offscreen: its controls at their places, the tabs of both layouts, the
// lines panel, the lists following the window's height, the keys it keeps, closing and
// minimizing.
#include "CBitmapButton.h"
#include "CLinesPanel.h"
#include "CMinimizeInfo.h"
#include "MainWindowFixture.h"
#include "ViewLogic.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace
{
using MainWindowShell = MainWindowFixture;

// RECT keeps right and bottom one past the last pixel, while this QRect constructor takes a width
// and a height, so both are found by subtraction. A RECT of 10, 20, 110, 49 becomes a QRect at 10,
// 20 of size 100 by 29, which can be compared directly with a widget's geometry().
QRect ToQRect(const RECT& rect)
{
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// The ids of the controls the layout places.
constexpr int LAID_OUT_CONTROLS[] = {
    CTRL_CHECK_TELEPHONE_LINES, CTRL_LINES_LABEL,     CTRL_LINES_LIST,        CTRL_LINES_MIN,
    CTRL_LINES_MAX,             CTRL_CALLS_FRAME,     CTRL_CALLS_LABEL,       CTRL_CURRENT_CALLS,
    CTRL_BUTTON_HOLD,           CTRL_BUTTON_TRANSFER, CTRL_BUTTON_VOICEMAIL,  CTRL_BUTTON_PARK,
    CTRL_BUTTON_PAGE,           CTRL_BUTTON_CANCEL,   CTRL_BUTTON_HANGUP,     CTRL_RESOURCES_LABEL,
    CTRL_ALL_EXTENSIONS,        CTRL_MENU_BAR_TOGGLE, CTRL_LINES_FRAME,       CTRL_TAB_LOCAL,
    CTRL_TAB_REMOTE,            CTRL_TAB_RING_GROUPS, CTRL_LOCAL_EXTENSIONS,  CTRL_REMOTE_EXTENSIONS,
    CTRL_RING_GROUPS,           CTRL_TAB_ADDRESS_BOOK, CTRL_ADDRESS_BOOK,
};

// Gathers the ids in the order of RESOURCE_LISTS. isVisible() is false for a child whose window is
// hidden, so the window must be shown first. Comparing the result with a one-element vector proves
// both that the right list shows and that no other does.
std::vector<int> VisibleLists(const CPardovanceAttendantClientDlg& window)
{
    std::vector<int> shown;
    for (int id : RESOURCE_LISTS)
        if (window.GetControl(id)->isVisible())
            shown.push_back(id);
    return shown;
}
} // namespace

// Compares the real widgets with the rectangles the layout engine computed, then checks the
// relations an operator would notice: the row of call buttons, the panels one below the other, and
// the fixed width.
TEST_F(MainWindowShell, EveryControlHasItsIdAndItsPlace)
{
    LogInAndLoad();
    const CLayoutEngine& layout = m_window->GetLayoutEngine();
    for (int id : LAID_OUT_CONTROLS)
    {
        QWidget* control = m_window->GetControl(id);
        ASSERT_NE(control, nullptr) << id;
        // geometry() is relative to the parent, so the comparison with the layout's rectangle on
        // the next line means something only if the control is a direct child of the client area.
        EXPECT_EQ(control->parentWidget(), m_window->GetClientArea()) << id;
        EXPECT_EQ(control->geometry(), ToQRect(layout.GetControlRect(id))) << id;
    }
    // The check box and the frames are never seen; the hidden status list neither.
    for (int id : {int(CTRL_CHECK_TELEPHONE_LINES), int(CTRL_CALLS_FRAME), int(CTRL_LINES_FRAME),
                   int(CTRL_EXTENSION_STATUS_LIST), int(CTRL_EXTENSION_STATUS_LABEL)})
        EXPECT_FALSE(m_window->GetControl(id)->isVisible()) << id;

    // The seven call buttons, left to right on one row, with their names (with no call selected
    // the Park button shows its Unpark face).
    struct Button
    {
        int id;
        const char* name;
        int width;
    };
    const Button buttons[] = {{CTRL_BUTTON_HOLD, "Hold", 104},          {CTRL_BUTTON_TRANSFER, "Transfer", 102},
                              {CTRL_BUTTON_VOICEMAIL, "Voicemail", 102}, {CTRL_BUTTON_PARK, "Unpark", 102},
                              {CTRL_BUTTON_PAGE, "Page", 102},           {CTRL_BUTTON_CANCEL, "Cancel", 102},
                              {CTRL_BUTTON_HANGUP, "Hang Up", 104}};
    // Starts at the client area's left edge, so the first button is merely required not to begin
    // at a negative x.
    int previousRight = 0;
    const int row = m_window->GetControl(CTRL_BUTTON_HOLD)->y();
    for (const Button& button : buttons)
    {
        CBitmapButton* control = m_window->GetButton(button.id);
        ASSERT_NE(control, nullptr) << button.name;
        EXPECT_TRUE(control->isVisible()) << button.name;
        EXPECT_EQ(control->accessibleName().toStdString(), button.name);
        EXPECT_EQ(control->size(), QSize(button.width, 29)) << button.name;
        EXPECT_EQ(control->y(), row) << button.name;
        EXPECT_GE(control->x(), previousRight) << button.name;
        // This is the button's last pixel column, not the one after it, so with the GE check above
        // neighbours may share one column. A button at x 10 with width 104 ends at 113, and the
        // next may start at 113 or later.
        previousRight = control->x() + control->width() - 1;
    }
    // The calls panel sits below the lines panel, the resources below the buttons.
    EXPECT_LT(m_window->GetControl(CTRL_LINES_LIST)->geometry().bottom(),
              m_window->GetControl(CTRL_CURRENT_CALLS)->y());
    // bottom() is the last pixel row inside the button. The + 1 lets the tab's top row coincide
    // with it: a button at y 100 and 29 high has its bottom at 128, so a tab at 128 still passes.
    EXPECT_LT(m_window->GetControl(CTRL_BUTTON_HOLD)->geometry().bottom(),
              m_window->GetControl(CTRL_TAB_LOCAL)->y() + 1);
    // Every button of the window can be named by assistive tools.
    for (QAbstractButton* button : m_window->GetClientArea()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (button != m_window->GetLinesPanel().GetLinesCheck())
        {
            EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
        }
    // The window has a fixed width.
    EXPECT_EQ(m_window->minimumWidth(), m_window->maximumWidth());
}

// Builds a fresh window for each of the two layouts and clicks through its tabs, checking that the
// visible list, the window's view, the model's view and the focus change together.
TEST_F(MainWindowShell, TabPressesShowTheirListInBothLayouts)
{
    struct Case
    {
        // The layout the case belongs to; the loop below skips the case in the other layout.
        bool threeTabs;
        int button;
        int list;
        int view;
    };
    // The tab that is current at start comes last in its layout, so every click really changes the
    // view. CTRL_TAB_LOCAL is in both groups because the same button leads to the local list with
    // three tabs and to the list of all extensions with one.
    const Case cases[] = {
        {true, CTRL_TAB_REMOTE, CTRL_REMOTE_EXTENSIONS, VIEW_REMOTE_EXTENSIONS},
        {true, CTRL_TAB_RING_GROUPS, CTRL_RING_GROUPS, VIEW_RING_GROUPS},
        {true, CTRL_TAB_ADDRESS_BOOK, CTRL_ADDRESS_BOOK, VIEW_ADDRESS_BOOK},
        {true, CTRL_TAB_LOCAL, CTRL_LOCAL_EXTENSIONS, VIEW_LOCAL_EXTENSIONS},
        {false, CTRL_TAB_ADDRESS_BOOK, CTRL_ADDRESS_BOOK, VIEW_ADDRESS_BOOK},
        {false, CTRL_TAB_LOCAL, CTRL_ALL_EXTENSIONS, VIEW_ALL_EXTENSIONS},
    };
    for (bool threeTabs : {true, false})
    {
        SCOPED_TRACE(threeTabs ? "three tabs" : "one tab");
        // Stored before the window is made and logged in, so that this pass runs in the chosen
        // layout.
        StoredSettings().setDisplayExtensionInThreeTabs(threeTabs);
        MakeWindow();
        LogInAndLoad();
        // At start the Local (or All) tab is current.
        EXPECT_EQ(VisibleLists(*m_window),
                  std::vector<int>{threeTabs ? CTRL_LOCAL_EXTENSIONS : CTRL_ALL_EXTENSIONS});
        EXPECT_EQ(m_window->GetControl(CTRL_TAB_REMOTE)->isVisible(), threeTabs);
        EXPECT_EQ(m_window->GetControl(CTRL_TAB_RING_GROUPS)->isVisible(), threeTabs);
        EXPECT_TRUE(m_window->GetControl(CTRL_TAB_LOCAL)->isVisible());
        EXPECT_TRUE(m_window->GetControl(CTRL_TAB_ADDRESS_BOOK)->isVisible());
        EXPECT_EQ(m_window->GetControl(CTRL_TAB_LOCAL)->accessibleName().toStdString(),
                  threeTabs ? "Local Extensions" : "All Extensions");
        // The Address Book tab follows the last tab of the layout.
        const int clientLeft = m_window->GetClientArea()->mapToGlobal(QPoint(0, 0)).x();
        // 328 and 118 count from the left edge of the window's frame, whereas x() counts from the
        // client area. With the frame at 100 and the client area at 104 on the screen, the one-tab
        // case expects 100 + 118 - 104 = 114.
        EXPECT_EQ(m_window->GetControl(CTRL_TAB_ADDRESS_BOOK)->x(),
                  m_window->frameGeometry().left() + (threeTabs ? 328 : 118) - clientLeft);
        for (const Case& c : cases)
        {
            if (c.threeTabs != threeTabs)
                continue;
            SCOPED_TRACE(c.button);
            QTest::mouseClick(m_window->GetControl(c.button), Qt::LeftButton);
            EXPECT_EQ(VisibleLists(*m_window), std::vector<int>{c.list});
            EXPECT_EQ(m_window->GetCurrentView(), c.view);
            // The view is held by the window and by the site model, and a press must update both.
            EXPECT_EQ(Model().GetSiteModel().GetCurrentView(), c.view);
            // focusWidget() gives the child that last received setFocus() within the window, so
            // the check does not depend on the window being active on the screen.
            EXPECT_EQ(m_window->focusWidget(), m_window->GetControl(c.list));
        }
        m_window.reset();
    }
}

TEST_F(MainWindowShell, HidingTheLinesPanelMovesEverythingBelowItUp)
{
    StoredSettings().setShowCOLines(true);
    LogInAndLoad();
    QWidget* lines = m_window->GetControl(CTRL_LINES_LIST);
    QWidget* calls = m_window->GetControl(CTRL_CURRENT_CALLS);
    // Four lines make one row: row height, margin and 2.
    ASSERT_TRUE(lines->isVisible());
    // An ASSERT, because the shifts expected below are all this same 27 pixels; with another
    // height they would fail without showing the cause.
    ASSERT_EQ(lines->height(), 27);
    // The positions before the click are the baselines, first for the shift up and later for the
    // return to the same places.
    const int callsY = calls->y();
    const int tabY = m_window->GetControl(CTRL_TAB_LOCAL)->y();
    const int holdY = m_window->GetControl(CTRL_BUTTON_HOLD)->y();
    const int height = m_window->height();
    const int listHeight = m_window->GetControl(CTRL_ALL_EXTENSIONS)->height();

    QTest::mouseClick(m_window->GetControl(CTRL_LINES_MIN), Qt::LeftButton);
    EXPECT_FALSE(lines->isVisible());
    EXPECT_FALSE(m_window->GetLinesPanel().GetLinesCheck()->isChecked());
    EXPECT_FALSE(m_window->GetControl(CTRL_LINES_MIN)->isVisible());
    EXPECT_TRUE(m_window->GetControl(CTRL_LINES_MAX)->isVisible());
    EXPECT_EQ(calls->y(), callsY - 27);
    EXPECT_EQ(m_window->GetControl(CTRL_TAB_LOCAL)->y(), tabY - 27);
    EXPECT_EQ(m_window->GetControl(CTRL_BUTTON_HOLD)->y(), holdY - 27);
    // The window gives up the 27 pixels itself; the extension list keeps its height instead of
    // growing into the space.
    EXPECT_EQ(m_window->height(), height - 27);
    EXPECT_EQ(m_window->GetControl(CTRL_ALL_EXTENSIONS)->height(), listHeight);

    // The View menu's command shows it again, and everything is back.
    m_window->OnMenuCommand(CPardovanceAttendantClientDlg::ID_VIEW_PHONE_LINES);
    EXPECT_TRUE(lines->isVisible());
    EXPECT_EQ(calls->y(), callsY);
    EXPECT_EQ(m_window->GetControl(CTRL_BUTTON_HOLD)->y(), holdY);
    EXPECT_EQ(m_window->height(), height);

    // The panel's state is kept for the next start.
    m_window->OnMenuCommand(CPardovanceAttendantClientDlg::ID_VIEW_PHONE_LINES);
    // The command toggles, so its second use has hidden the panel again. The setting began as
    // true, so reading false afterwards proves that WrapUp stored the current state.
    Model().GetLink().WrapUp(true, true);
    EXPECT_FALSE(StoredSettings().getShowCOLines());
}

// Follows one list height from the stored setting through a resize to the smallest window and back
// into the setting.
TEST_F(MainWindowShell, TheListsTakeTheSavedHeightAndThenFollowTheWindow)
{
    StoredSettings().setExtensionControlHeight(250);
    LogInAndLoad();
    ASSERT_TRUE(PumpUntil([&] { return m_window->isVisible(); }));
    QWidget* list = m_window->GetControl(CTRL_ALL_EXTENSIONS);
    // Measured on the screen from the window's frame, as the layout measures it.
    const auto bottomGap = [&]
    {
        const QRect frame = m_window->frameGeometry();
        // Both terms are the first row below their rectangle, top plus height rather than
        // QRect::bottom(), so the difference is the exact gap. A frame ending at 700 and a list
        // ending at 680 give 20.
        return frame.top() + frame.height() - list->mapToGlobal(QPoint(0, list->height())).y();
    };
    EXPECT_EQ(list->height(), 250);
    EXPECT_EQ(bottomGap(), 20);
    EXPECT_EQ(m_window->GetExtensionListHeight(), 250);

    // The operator drags the bottom edge down by 60 pixels: the lists follow.
    m_window->resize(m_window->width(), m_window->height() + 60);
    // 250 + 60 = 310. The wait gives the resize time to reach the lists through the event loop.
    ASSERT_TRUE(PumpUntil([&] { return list->height() == 310; }));
    EXPECT_EQ(bottomGap(), 20);
    EXPECT_EQ(m_window->GetExtensionListHeight(), 310);
    // The lists of the tabs not showing must be resized as well, so that they already fit when
    // their tab is pressed.
    for (int id : RESOURCE_LISTS)
        EXPECT_EQ(m_window->GetControl(id)->height(), 310) << id;
    // Never wider, and never taller than the largest list allows.
    const QRect frame = m_window->frameGeometry();
    const int listTop = list->mapToGlobal(QPoint()).y() - frame.top();
    // maximumHeight() leaves out the frame, so the frame's extra height is added to get the
    // largest outer height. That must equal the largest list, plus its offset from the frame's
    // top, plus the gap of 20. With 30 of frame, an offset of 400 and a largest list of 600, the
    // outer height is 1020 and maximumHeight() is 990.
    EXPECT_EQ(m_window->maximumHeight() + frame.height() - m_window->height(),
              m_window->GetLayoutEngine().GetMetrics().m_nMaxResourceListHeight + listTop + 20);
    EXPECT_EQ(m_window->minimumWidth(), m_window->maximumWidth());

    // Collapsed to the smallest window the lists have no height, and the exit keeps how far.
    m_window->resize(m_window->width(), m_window->minimumHeight());
    // The window's own figure goes below zero while the widget stops at 0, so the wait is on the
    // former; the widget's height could not tell how far the window was collapsed.
    ASSERT_TRUE(PumpUntil([&] { return m_window->GetExtensionListHeight() == -35; }));
    EXPECT_EQ(list->height(), 0);
    Model().GetLink().WrapUp(true, true);
    // The signed value is stored, not the 0 the widget shows.
    EXPECT_EQ(StoredSettings().getExtensionControlHeight(), -35);
}

TEST_F(MainWindowShell, EscapeAndEnterNeverCloseTheWindow)
{
    LogInAndLoad();
    ASSERT_TRUE(PumpUntil([&] { return m_window->isVisible(); }));
    int tried = 0;
    for (QWidget* control : m_window->findChildren<QWidget*>())
    {
        // Controls that are hidden, disabled or refuse focus are passed over, as an operator could
        // not type into them.
        if (!control->isVisible() || control->focusPolicy() == Qt::NoFocus || !control->isEnabled())
            continue;
        control->setFocus();
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(control, key);
        ++tried;
        EXPECT_TRUE(m_window->isVisible()) << control->objectName().toStdString();
    }
    // The lists, tabs and panel buttons; the call buttons with no call to act on are off.
    EXPECT_GE(tried, 10);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    // Lets any close or quit that a key only posted run before the checks.
    PumpEvents(20);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(Model().GetLink().IsExiting());
    EXPECT_EQ(m_nQuits, 0);
    EXPECT_TRUE(m_boxes.empty());
}

// Runs with the minimize setting both on and off, since the close box must act the same either
// way: the window hides, the icon appears and the program goes on.
TEST_F(MainWindowShell, TheCloseBoxAlwaysHidesIntoTheNotificationArea)
{
    for (bool toTray : {true, false})
    {
        SCOPED_TRACE(toTray);
        StoredSettings().setMinimizeToTray(toTray);
        MakeWindow();
        LogInAndLoad();
        ASSERT_TRUE(PumpUntil([&] { return m_window->isVisible(); }));
        m_window->close();
        PumpEvents(20);
        EXPECT_FALSE(m_window->isVisible());
        EXPECT_TRUE(m_window->TrayIsVisible());
        EXPECT_FALSE(Model().GetLink().IsExiting());
        // The tray menu's Restore brings it back and takes the icon away.
        m_window->OnMenuCommand(CPardovanceAttendantClientDlg::ID_TRAY_RESTORE);
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_FALSE(m_window->TrayIsVisible());
        m_window.reset();
    }
    EXPECT_EQ(m_nQuits, 0);
}

TEST_F(MainWindowShell, WithoutANotificationAreaClosingKeepsTheWindowReachable)
{
    // Set before the login, so the window finds no notification area throughout. Closing must then
    // neither add an icon nor start the exit.
    m_tray.available = false;
    LogInAndLoad();
    ASSERT_TRUE(PumpUntil([&] { return m_window->isVisible(); }));
    m_window->close();
    PumpEvents(20);
    EXPECT_FALSE(m_window->TrayIsVisible());
    EXPECT_FALSE(Model().GetLink().IsExiting());
    EXPECT_EQ(m_tray.adds, 0);
}

TEST_F(MainWindowShell, MinimizingFollowsTheSettingAndTellsWhereTheWindowWent)
{
    struct Case
    {
        bool toTray;
        bool showInfo;
        // Has an effect only together with showInfo, as the box is ticked inside the information
        // window.
        bool tickDoNotShow;
    };
    for (const Case& c : {Case{true, false, false}, Case{false, false, false}, Case{true, true, true},
                          Case{false, true, false}})
    {
        SCOPED_TRACE(testing::Message() << c.toTray << c.showInfo << c.tickDoNotShow);
        StoredSettings().setMinimizeToTray(c.toTray);
        StoredSettings().setShowMinimizeInfo(c.showInfo);
        MakeWindow();
        LogInAndLoad();
        ASSERT_TRUE(PumpUntil([&] { return m_window->isVisible(); }));
        QString infoText;
        bool infoSeen = false;
        // The timer is set before the command because the information window holds up OnSysCommand
        // until it is closed; the callback runs from the event loop inside that call.
        if (c.showInfo)
            QTimer::singleShot(30,
                               [&]
                               {
                                   auto* info = FindShownWindow<CMinimizeInfo>();
                                   // A failed ASSERT leaves just this callback, not the test;
                                   // infoSeen then stays false and the comparison after the
                                   // command reports it.
                                   ASSERT_NE(info, nullptr);
                                   infoSeen = true;
                                   infoText = info->findChild<QLabel*>("1112")->text();
                                   info->GetCheckBox()->setChecked(c.tickDoNotShow);
                                   // Return closes the window and so lets OnSysCommand go on to
                                   // minimize.
                                   QTest::keyClick(info, Qt::Key_Return);
                               });
        m_window->OnSysCommand(SC_MINIMIZE, 0);
        EXPECT_EQ(infoSeen, c.showInfo);
        if (c.showInfo)
        {
            EXPECT_TRUE(infoText.contains(c.toTray ? "system tray" : "task bar")) << infoText.toStdString();
            // Ticking the box turns the setting off, so the third case expects false, while the
            // fourth, left unticked, still expects true.
            EXPECT_EQ(StoredSettings().getShowMinimizeInfo(), !c.tickDoNotShow);
        }
        if (c.toTray)
        {
            EXPECT_FALSE(m_window->isVisible());
            EXPECT_TRUE(m_window->TrayIsVisible());
        }
        else
        {
            EXPECT_TRUE(m_window->isMinimized());
            EXPECT_FALSE(m_window->TrayIsVisible());
        }
        EXPECT_FALSE(Model().GetLink().IsExiting());
        m_window.reset();
    }
}

// Wizard mode is set before Create(), and the window must then stay hidden after creation, after a
// direct show() and after a restore request.
TEST_F(MainWindowShell, InWizardModeTheWindowNeverShows)
{
    MakeWindow();
    Model().SetWizardMode(true);
    // (Checked before the posted connection runs: the administrator build's connection is not
    // this test's.)
    ASSERT_TRUE(m_window->Create());
    EXPECT_FALSE(m_window->isVisible());
    m_window->show();
    m_window->OnACClientRestoreAttendantConsoleClient();
    EXPECT_FALSE(m_window->isVisible());
}
