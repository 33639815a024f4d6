// The main window's menus, look and small windows offscreen: each menu command runs its handler,
// the command updates set texts and check marks, the colour schemes reload every picture, the
// hidden menu bar shows while the pointer is under the caption, the About box, the splash and the
// compaction dialog; pictures of every scheme and both tab layouts go to build/screenshots.
#include "CAboutDlg.h"
#include "CBitmapButton.h"
#include "CCompactingDBDialog.h"
#include "CLinesPanel.h"
#include "ConsoleIcons.h"
#include "MainWindowFixture.h"
#include "Registry.h"
#include "SchemeResources.h"
#include "ViewLogic.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace
{
using MainWindowMenus = MainWindowFixture;

// Records where a component is installed, which is where the console looks up the folder of its
// user guide. The assertion sits in a helper: when it fails it leaves the helper, not the calling
// test.
void StoreInstallFolder(const std::string& component, const std::string& folder)
{
    ASSERT_EQ(CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, "Software\\Brelvane\\Halvendrix Console 7.31\\" + component,
                                          "InstallDirectory", folder),
              ERROR_SUCCESS);
}
using Dlg = CPardovanceAttendantClientDlg;

// Runs the action while a modal window of the type comes up; the check sees it, then it closes.
template <class Window>
bool WhileShown(const std::function<void()>& action, const std::function<void(Window&)>& check)
{
    bool seen = false;
    // The timer is set before the action runs, because a modal window keeps the action from
    // returning until it is closed. The lambda then runs inside the window's own event loop, and
    // EndDialog lets the action come back. If no window of the type is found, the check is not run
    // and the result is false.
    QTimer::singleShot(30,
                       [&]
                       {
                           if (auto* window = FindShownWindow<Window>())
                           {
                               seen = true;
                               check(*window);
                               window->EndDialog(IDOK);
                           }
                       });
    action();
    return seen;
}

// Reads the labels from the view's model in row order, so a comparison covers both the texts and
// their order.
QStringList LineTexts(CPardovanceAttendantClientDlg& window)
{
    QStringList texts;
    QAbstractItemModel* model = window.GetLinesView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, 0).data().toString();
    return texts;
}

// Follows the window's current view to its list, so the names are those of the tab that is
// selected at the time of the call.
QStringList ExtensionNames(CPardovanceAttendantClientDlg& window)
{
    QStringList names;
    QAbstractItemModel* model = window.GetList(ListOfView(window.GetCurrentView()))->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}
} // namespace

TEST_F(MainWindowMenus, UserGuideWithoutAPdfViewerSaysSoAndLeavesNoProcessBehind)
{
    // The desktop's opener as on a machine without a PDF viewer: it ends at once with "a required
    // tool could not be found". A second opener finds a viewer.
    const std::string guides = m_root->Path() + "/opt/halvendrix/UserGuides";
    // A folder put in front of PATH makes the console find the test's own xdg-open before the one
    // of the desktop.
    const std::string tools = m_root->Path() + "/tools";
    std::filesystem::create_directories(tools);
    TestRoot::WriteFile(guides + "/Halvendrix Console User Guide.pdf", "%PDF-1.4");
    // The recorded folder is the Console one; the guide is then looked for in UserGuides beside
    // it, where the file was just written.
    StoreInstallFolder("Halvendrix Console", m_root->Path() + "/opt/halvendrix/Console");
    LogInAndLoad();
    // The old value is kept because PATH belongs to the whole process and would otherwise change
    // for the tests that follow. An unset PATH is read as empty, since a string must not be built
    // from a null pointer.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (tools + ":" + oldPath).c_str(), 1);
    struct Case
    {
        int exitStatus;
        bool message;
    } cases[] = {{3, true}, {0, false}};
    for (const Case& c : cases)
    {
        // The script is written anew for each case with that case's exit status, and it needs the
        // execute permission before it can be started.
        TestRoot::WriteFile(tools + "/xdg-open", "#!/bin/sh\nexit " + std::to_string(c.exitStatus) + "\n");
        std::filesystem::permissions(tools + "/xdg-open", std::filesystem::perms::owner_all);
        // Boxes of the case before are dropped, so the count of one below speaks for this case
        // alone.
        m_boxes.clear();
        m_window->GetMenus().OnUserGuide();
        // The opener has ended and was reaped: no child of the console is left.
        EXPECT_TRUE(PumpUntil([] { return UnreapedChildren(false) == 0; })) << c.exitStatus;
        if (c.message)
        {
            // The message depends on how the opener ended, which is known only after the call has
            // returned, so the test pumps events until the box arrives.
            EXPECT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }));
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_NE(m_boxes[0].str().find("no program for PDF files"), std::string::npos) << m_boxes[0];
        }
        else
            EXPECT_TRUE(m_boxes.empty());
    }
    // A guide that is not there is named as missing.
    std::filesystem::remove(guides + "/Halvendrix Console User Guide.pdf");
    // The last case left no boxes, so the one found here is about the missing guide. It is there
    // without pumping, because no opener has to end first.
    m_window->GetMenus().OnUserGuide();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].str().find("was not found"), std::string::npos) << m_boxes[0];
    setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(MainWindowMenus, EveryMenuCommandRunsItsHandler)
{
    // Settings are stored before the login because the window takes them over as it starts. The
    // lines panel has to be open at first for its menu item to read Minimize below.
    StoredSettings().setShowCOLines(true);
    StoreInstallFolder("Halvendrix Console", m_root->Path() + "/opt/halvendrix/Console");
    StoreInstallFolder("Halvendrix Console Communication Manager",
                       m_root->Path() + "/opt/halvendrix/Communication Manager");
    LogInAndLoad();
    std::vector<CString> opened;
    // The opener is replaced by a function that records the path, so no viewer is started and the
    // test can compare what would have been opened.
    m_window->GetMenus().SetDocumentOpener(
        [&](const CString& path)
        {
            opened.push_back(path);
            return 42;
        });

    // The menu bar holds the five menus with their items, each with its name.
    QStringList titles;
    // The titles carry the ampersands that mark the access keys, so the comparison covers these
    // and the order of the menus as well.
    for (QAction* menu : m_window->GetMenuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Chat", "&Logs", "&Help"}));
    for (int command : {Dlg::ID_FILE_LOGOUT, Dlg::ID_FILE_EXIT, Dlg::ID_VIEW_PHONE_LINES, Dlg::ID_VIEW_PREFERENCES,
                        Dlg::ID_VIEW_SERVER_OPTIONS, Dlg::ID_CHAT_AVAILABLE, Dlg::ID_LOGS_VIEW_CALL_LOGS,
                        Dlg::ID_LOGS_EMAIL_LOGS, Dlg::ID_HELP_USER_GUIDE, Dlg::ID_HELP_ABOUT})
    {
        QAction* action = m_window->GetMenus().GetMenuAction(command);
        // A missing action ends the test here, because the next line would read through a null
        // pointer.
        ASSERT_NE(action, nullptr) << command;
        EXPECT_FALSE(action->text().isEmpty()) << command;
    }

    // View: the lines panel's item names what it will do, and does it.
    QMenu* view = m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_PHONE_LINES)->menu()
                      ? nullptr
                      : qobject_cast<QMenu*>(m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_PHONE_LINES)->parent());
    ASSERT_NE(view, nullptr);
    // Emitting the signal updates the items as opening the menu would, without a popup that has to
    // be closed again.
    emit view->aboutToShow();
    EXPECT_EQ(m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_PHONE_LINES)->text().toStdString(), "Minimize Phone Lines");
    m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_PHONE_LINES)->trigger();
    EXPECT_FALSE(m_window->GetLinesPanel().AreLinesShown());
    // After the trigger the signal is sent again before the text is read, since the text is set as
    // the menu is about to show, not as the panel changes.
    emit view->aboutToShow();
    EXPECT_EQ(m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_PHONE_LINES)->text().toStdString(), "Maximize Phone Lines");
    m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_PHONE_LINES)->trigger();
    EXPECT_TRUE(m_window->GetLinesPanel().AreLinesShown());

    // Help: the user guide below the console's installation, through the desktop's opener.
    m_window->GetMenus().GetMenuAction(Dlg::ID_HELP_USER_GUIDE)->trigger();
    // The key is sent to the window as a user would press it, so the window has to be active
    // before F1 can reach its command.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_F1);
    // In wizard mode it is looked up below the Communications Manager's folder: the same guide.
    Model().SetWizardMode(true);
    m_window->OnMenuCommand(Dlg::ID_HELP_CONTENTS);
    Model().SetWizardMode(false);
    // Three paths are expected: one from the menu item, one from F1 and one from the Help Contents
    // command in wizard mode.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].str(), m_root->Path() + "/opt/halvendrix/UserGuides/Halvendrix Console User Guide.pdf");
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_EQ(opened[2], opened[0]);
    // A console whose installation is not recorded opens nothing.
    StoreInstallFolder("Halvendrix Console", "");
    m_window->GetMenus().OnUserGuide();
    EXPECT_EQ(opened.size(), 3u);

    // Help: the About box with the connection.
    EXPECT_TRUE(WhileShown<CAboutDlg>([&] { m_window->GetMenus().GetMenuAction(Dlg::ID_HELP_ABOUT)->trigger(); },
                                      [](CAboutDlg& about)
                                      {
                                          EXPECT_EQ(about.GetDlgItemText(1097).str(), "Version 7.31.001");
                                          EXPECT_EQ(about.GetDlgItemText(1119).str(), "201");
                                          EXPECT_EQ(about.GetDlgItemText(1120).str(), "127.0.0.1");
                                          EXPECT_EQ(about.GetDlgItemText(1121).str(), "6062");
                                          EXPECT_TRUE(about.findChild<QLabel*>() != nullptr);
                                      }));

    // The menus that open the panels' windows reach the window without ending it (the
    // preferences sheet is cancelled once it runs).
    CConsolePreferences::SetOptionsSheetHook(
        [](CTreePropSheet& sheet)
        { QTimer::singleShot(0, &sheet, [&sheet] { sheet.GetButton(IDCANCEL)->click(); }); });
    for (int command : {Dlg::ID_VIEW_PREFERENCES, Dlg::ID_CHAT_AVAILABLE, Dlg::ID_LOGS_VIEW_CALL_LOGS})
        m_window->OnMenuCommand(command);
    // The hook is static and outlives this window, so it is taken out again before other tests
    // open the sheet.
    CConsolePreferences::SetOptionsSheetHook(nullptr);
    // This is the check before Log Out: none of the commands so far may have put the link into its
    // exiting state, otherwise the check after Log Out would prove nothing.
    EXPECT_FALSE(Model().GetLink().IsExiting());

    // File: Log Out starts the console again and ends this one; Exit ends it.
    m_window->GetMenus().GetMenuAction(Dlg::ID_FILE_LOGOUT)->trigger();
    // Ending the console takes some turns of the event loop, so events are pumped before the state
    // is read.
    PumpEvents(20);
    EXPECT_TRUE(Model().GetLink().IsExiting());
    // One entry means that the console was started again once. Exit is tested apart, as this
    // window has already ended.
    EXPECT_EQ(m_window->m_started.size(), 1u);
}

TEST_F(MainWindowMenus, ExitEndsTheConsoleFromTheMenuAndTheTray)
{
    // A console can end once, so each command gets a window and a login of its own, and the quit
    // counter starts at zero for each.
    for (int command : {Dlg::ID_FILE_EXIT, Dlg::ID_TRAY_CLOSE})
    {
        SCOPED_TRACE(command);
        m_nQuits = 0;
        MakeWindow();
        LogInAndLoad();
        m_window->OnMenuCommand(command);
        PumpEvents(20);
        EXPECT_TRUE(Model().GetLink().IsExiting());
        EXPECT_EQ(m_nQuits, 1);
        // The window goes away within the pass, before the next one makes its own.
        m_window.reset();
    }
}

TEST_F(MainWindowMenus, LineLabelsAndSortOrderFollowTheirMenus)
{
    // All three settings are stored before the login, so the first labels and the first order come
    // from the store and not from a menu command.
    StoredSettings().setShowCOLines(true);
    StoredSettings().setLinesAsPhones(false);
    StoredSettings().setSortExtensionByNumber(true);
    LogInAndLoad();
    QMenu* labels = m_window->GetContextMenu(Dlg::MENU_LINE_LABELS);
    ASSERT_NE(labels, nullptr);
    // Four lines cover the label rules: the first has a number, the second is an analog line
    // without one, and the VoIP and PRI lines go by number in both modes.
    EXPECT_EQ(LineTexts(*m_window), (QStringList{"Line 1", "Line 2", "VoIP 1", "PRI 1"}));
    EXPECT_TRUE(m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_LINES_NUMBERS, Dlg::MENU_LINE_LABELS)->isChecked());
    // The second argument looks the command up in the context menu and not in the menu bar.
    m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_LINES_PHONES, Dlg::MENU_LINE_LABELS)->trigger();
    EXPECT_EQ(LineTexts(*m_window), (QStringList{"5550100", "Line 2", "VoIP 1", "PRI 1"}));
    EXPECT_TRUE(m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_LINES_PHONES, Dlg::MENU_LINE_LABELS)->isChecked());
    EXPECT_FALSE(m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_LINES_NUMBERS, Dlg::MENU_LINE_LABELS)->isChecked());
    // The choice is in the model's settings at once; that it also reaches the store is checked
    // after WrapUp at the end.
    EXPECT_TRUE(Model().GetSettings().AreLinesShownAsPhones());
    m_window->GetMenus().GetMenuAction(Dlg::ID_VIEW_LINES_NUMBERS, Dlg::MENU_LINE_LABELS)->trigger();
    EXPECT_EQ(LineTexts(*m_window), (QStringList{"Line 1", "Line 2", "VoIP 1", "PRI 1"}));

    // Sorted by number at start; by name the lists are filled again in that order.
    QMenu* sort = m_window->GetContextMenu(Dlg::MENU_SORT);
    ASSERT_NE(sort, nullptr);
    // The check marks of the sort menu are brought up to date as it is about to show, so the
    // signal is sent before each look at them.
    emit sort->aboutToShow();
    EXPECT_TRUE(m_window->GetMenus().GetMenuAction(Dlg::ID_SORT_BY_NUMBER, Dlg::MENU_SORT)->isChecked());
    EXPECT_FALSE(m_window->GetMenus().GetMenuAction(Dlg::ID_SORT_BY_NAME, Dlg::MENU_SORT)->isChecked());
    // By number, Reception comes first; by name it comes third, after Front Desk and Lab, so the
    // first name is enough to tell the two orders apart.
    EXPECT_EQ(ExtensionNames(*m_window).first().toStdString(), "Reception");
    m_window->GetMenus().GetMenuAction(Dlg::ID_SORT_BY_NAME, Dlg::MENU_SORT)->trigger();
    EXPECT_EQ(ExtensionNames(*m_window),
              (QStringList{"Front Desk", "Lab", "Reception", "Sales", "Support", "Warehouse"}));
    emit sort->aboutToShow();
    EXPECT_TRUE(m_window->GetMenus().GetMenuAction(Dlg::ID_SORT_BY_NAME, Dlg::MENU_SORT)->isChecked());
    EXPECT_FALSE(m_window->GetMenus().GetMenuAction(Dlg::ID_SORT_BY_NUMBER, Dlg::MENU_SORT)->isChecked());
    m_window->GetMenus().GetMenuAction(Dlg::ID_SORT_BY_NUMBER, Dlg::MENU_SORT)->trigger();
    EXPECT_EQ(ExtensionNames(*m_window).first().toStdString(), "Reception");
    // Both choices are kept for the next start.
    Model().GetLink().WrapUp(true, true);
    EXPECT_TRUE(StoredSettings().getSortExtensionByNumber());
    EXPECT_FALSE(StoredSettings().getLinesAsPhones());
}

// The sort kept from the last session orders the tiles as the site is first shown, and the sort
// menu says so.
TEST_F(MainWindowMenus, TheSavedSortByNameOrdersTheTilesAtSignIn)
{
    // The setting has to be stored before the login, because the order is taken from it as the
    // lists are first filled.
    StoredSettings().setSortExtensionByNumber(false);
    LogInAndLoad();
    // No sort command has run up to here, so the order by name can only come from the stored
    // setting.
    EXPECT_EQ(ExtensionNames(*m_window),
              (QStringList{"Front Desk", "Lab", "Reception", "Sales", "Support", "Warehouse"}));
    QMenu* sort = m_window->GetContextMenu(Dlg::MENU_SORT);
    ASSERT_NE(sort, nullptr);
    emit sort->aboutToShow();
    EXPECT_TRUE(m_window->GetMenus().GetMenuAction(Dlg::ID_SORT_BY_NAME, Dlg::MENU_SORT)->isChecked());
}

TEST_F(MainWindowMenus, TheSortMenuOpensOnTheCurrentTabOnly)
{
    // In each case one tab is made current and then a tab, the same or another, gets the right
    // click.
    struct Case
    {
        bool threeTabs;
        int currentTab; // pressed first
        int rightClicked;
        bool offered;
    };
    // With three tabs the menu opens on the current tab and not on another one. With one tab for
    // the extensions it stays away from the local tab even when that is current, but still opens
    // on the address book.
    const Case cases[] = {
        {true, CTRL_TAB_REMOTE, CTRL_TAB_REMOTE, true},
        {true, CTRL_TAB_REMOTE, CTRL_TAB_LOCAL, false},
        {true, CTRL_TAB_LOCAL, CTRL_TAB_LOCAL, true},
        {false, CTRL_TAB_LOCAL, CTRL_TAB_LOCAL, false},
        {false, CTRL_TAB_ADDRESS_BOOK, CTRL_TAB_ADDRESS_BOOK, true},
    };
    for (bool threeTabs : {true, false})
    {
        // The tab layout is fixed when the window is built, so the setting comes first and each
        // layout gets a window of its own.
        StoredSettings().setDisplayExtensionInThreeTabs(threeTabs);
        MakeWindow();
        LogInAndLoad();
        for (const Case& c : cases)
        {
            if (c.threeTabs != threeTabs)
                continue;
            SCOPED_TRACE(testing::Message() << threeTabs << " " << c.currentTab << " " << c.rightClicked);
            // A real click makes the tab current, so the rule is tested on the state that the
            // window itself keeps.
            QTest::mouseClick(m_window->GetControl(c.currentTab), Qt::LeftButton);
            QWidget* tab = m_window->GetControl(c.rightClicked);
            QMenu* sort = m_window->GetContextMenu(Dlg::MENU_SORT);
            // The signal stands for a right click at a point inside the button, with no need for a
            // real pointer.
            emit tab->customContextMenuRequested(QPoint(5, 5));
            EXPECT_EQ(sort->isVisible(), c.offered);
            // The menu is hidden again before the next check, or one that is still open would look
            // as if it had been offered there.
            sort->hide();
            // A point off the button offers nothing.
            m_window->GetMenus().ShowSortContextMenu(tab->mapToGlobal(QPoint(-30, -30)));
            EXPECT_FALSE(sort->isVisible());
        }
        m_window.reset();
    }
}

TEST_F(MainWindowMenus, AHiddenMenuBarShowsWhileThePointerIsUnderTheCaption)
{
    LogInAndLoad();
    ASSERT_TRUE(PumpUntil([&] { return m_window->isVisible(); }));
    QMenuBar* menu = m_window->GetMenuBar();
    ASSERT_TRUE(menu->isVisible());
    // The height at which the client area starts below the menu bar is kept, to compare it with
    // the place it takes while the bar shows under the pointer.
    const int clientTop = m_window->GetClientArea()->y();
    QTest::mouseClick(m_window->GetControl(CTRL_MENU_BAR_TOGGLE), Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    // Without the bar the client area moves up to 0, so the window's content uses the freed strip.
    EXPECT_EQ(m_window->GetClientArea()->y(), 0);
    EXPECT_FALSE(StoredSettings().getShowMenuBar());
    // 991 is the blue scheme's picture for a hidden menu bar, and 990 the one for a shown bar.
    EXPECT_EQ(m_window->GetButton(CTRL_MENU_BAR_TOGGLE)->GetNormalId(), 991);

    // The strip under the caption shows it; the setting stays off.
    const auto moveOver = [](QWidget* widget, QPoint point)
    {
        // The event is made by hand and sent straight to the widget, so the result does not depend
        // on where the real pointer is. No button is held: a plain move has to be enough.
        QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    };
    // At 30 pixels down the pointer is outside the strip and nothing happens; at 1 pixel it is
    // inside and the bar comes up.
    moveOver(m_window->GetClientArea(), QPoint(100, 30));
    EXPECT_FALSE(m_window->GetLayout().IsHoveringMenuBar());
    moveOver(m_window->GetClientArea(), QPoint(100, 1));
    EXPECT_TRUE(m_window->GetLayout().IsHoveringMenuBar());
    EXPECT_TRUE(menu->isVisible());
    // The bar pushes the content down to the same place as a bar that is shown for good.
    EXPECT_EQ(m_window->GetClientArea()->y(), clientTop);
    // Hovering leaves the option as it is. If it were changed here, the bar would stay after the
    // pointer has moved on.
    EXPECT_FALSE(m_window->Options().m_bShowMenuBar);
    // Moving on into the window (here over the calls list) hides it again.
    auto* calls = qobject_cast<QAbstractItemView*>(m_window->GetControl(CTRL_CURRENT_CALLS));
    // The move goes to the viewport, since a list view gets its mouse events there and not on its
    // frame.
    moveOver(calls->viewport(), QPoint(50, 20));
    EXPECT_FALSE(m_window->GetLayout().IsHoveringMenuBar());
    EXPECT_FALSE(menu->isVisible());

    // The toggle brings the menu bar back for good.
    QTest::mouseClick(m_window->GetControl(CTRL_MENU_BAR_TOGGLE), Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(StoredSettings().getShowMenuBar());
    EXPECT_EQ(m_window->GetButton(CTRL_MENU_BAR_TOGGLE)->GetNormalId(), 990);
}

TEST_F(MainWindowMenus, EverySchemeReloadsEveryPictureAndIsPictured)
{
    for (bool threeTabs : {true, false})
    {
        // Both settings are read as the window starts, so each tab layout needs a new window,
        // while the four schemes are changed on the same one.
        StoredSettings().setDisplayExtensionInThreeTabs(threeTabs);
        StoredSettings().setShowCOLines(true);
        MakeWindow();
        LogInAndLoad();
        // Live calls and states are fed before the pictures are taken, so the screenshots show a
        // busy window and Hold and Park have a call to follow.
        FeedLiveSite();
        for (int scheme : {0, 1, 2, 3})
        {
            SCOPED_TRACE(testing::Message() << threeTabs << " scheme " << scheme);
            m_window->SetDisplayOption(scheme);
            // SetDisplayOption sets the scheme and UpdateLook then loads the pictures for it; the
            // checks below compare the loaded ids with the tables of the scheme.
            m_window->UpdateLook();
            for (int id : {CTRL_BUTTON_VOICEMAIL, CTRL_BUTTON_TRANSFER, CTRL_BUTTON_CANCEL, CTRL_BUTTON_HANGUP,
                           CTRL_BUTTON_PAGE, CTRL_LINES_MIN, CTRL_LINES_MAX})
            {
                CBitmapButton* button = m_window->GetButton(id);
                EXPECT_EQ(button->GetNormalId(), CommandButtonImages(id, scheme).m_nNormal) << id;
                EXPECT_EQ(button->GetDisabledId(), CommandButtonImages(id, scheme).m_nDisabled) << id;
                // Besides the ids, the pictures themselves must have been loaded, since an id
                // alone would also be there for artwork that is missing.
                EXPECT_TRUE(button->HasBitmaps()) << id;
            }
            // Hold and Park keep the faces the selected call gives them.
            const bool holdFace = m_window->GetButton(CTRL_BUTTON_HOLD)->accessibleName() == "Hold";
            const bool parkFace = m_window->GetButton(CTRL_BUTTON_PARK)->accessibleName() == "Park";
            EXPECT_EQ(m_window->GetButton(CTRL_BUTTON_HOLD)->GetNormalId(),
                      HoldButtonImages(scheme, holdFace).m_nNormal);
            EXPECT_EQ(m_window->GetButton(CTRL_BUTTON_PARK)->GetNormalId(),
                      ParkButtonImages(scheme, parkFace).m_nNormal);
            EXPECT_EQ(m_window->GetButton(CTRL_MENU_BAR_TOGGLE)->GetNormalId(), MenuBarToggleBitmap(scheme, true));
            // A label keeps the id of its picture in a property, which is how the test can tell
            // which one it shows.
            EXPECT_EQ(m_window->GetControl(CTRL_CALLS_LABEL)->property("bitmapId").toInt(),
                      SectionLabelBitmap(CTRL_CALLS_LABEL, scheme));
            EXPECT_EQ(m_window->GetDisplayOption(), scheme);
            // The new look has to be laid out and painted before the window is grabbed.
            PumpEvents(20);
            // The name holds the scheme and the layout, as in console-main-scheme2-one-tab.png, so
            // the eight pictures do not overwrite one another.
            const std::string path = ScreenshotFolder() + "/console-main-scheme" + std::to_string(scheme) +
                                     (threeTabs ? "-three-tabs" : "-one-tab") + ".png";
            ASSERT_TRUE(m_window->grab().save(QString::fromStdString(path)));
            // An almost empty picture would compress to a small file, so the size is a rough check
            // that something was drawn.
            EXPECT_GT(std::filesystem::file_size(path), 5000u);
        }
        m_window.reset();
    }
}

TEST_F(MainWindowMenus, AnUnknownStoredSchemeShowsTheBlueOne)
{
    for (int stored : {-1, 7})
    {
        // The value is written to the store before the window is made, so it takes the way of a
        // setting left from an earlier session.
        StoredSettings().setDisplayColorOption(stored);
        MakeWindow();
        LogInAndLoad();
        // The window must hold scheme 0 itself and not the stored number; 921 is the blue Transfer
        // button at rest.
        EXPECT_EQ(m_window->GetDisplayOption(), 0);
        EXPECT_EQ(m_window->GetButton(CTRL_BUTTON_TRANSFER)->GetNormalId(), 921);
        m_window.reset();
    }
}

TEST_F(MainWindowMenus, EveryPictureOfTheWindowExistsAndTilesCarryTheirNumbers)
{
    // Goes through the whole list of ids, so a picture without artwork is reported by its number.
    for (int id : AllMainWindowBitmaps())
        EXPECT_FALSE(ConsoleIcons::Bitmap(id).isNull()) << id;
    // Three-digit numbers choose the 50-pixel pictures; the number sits in the lower right.
    LogInAndLoad();
    // The width follows the length of the site's extension numbers, which is known after the
    // login: three characters give 50.
    EXPECT_EQ(ConsoleIcons::GetIconWidth(), 50);
    // The same picture is taken without and with a number, so each pixel that differs was drawn by
    // the number.
    QImage plain = ConsoleIcons::Bitmap(311).toImage();
    QImage numbered = ConsoleIcons::CreateBitmapForDialNumber(311, "205").toImage();
    ASSERT_EQ(plain.size(), QSize(50, 24));
    ASSERT_EQ(numbered.size(), plain.size());
    // Column 25 parts the 50-pixel tile in halves. The number may reach into the left half, but
    // most of its pixels have to be in the right one.
    int changedRight = 0, changedLeft = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 50; ++x)
            if (plain.pixel(x, y) != numbered.pixel(x, y))
                (x >= 25 ? changedRight : changedLeft)++;
    EXPECT_GT(changedRight, 20);
    EXPECT_GT(changedRight, changedLeft);
}

TEST(ExtensionTiles, PictureNumberAndChatMarkNeverOverlap)
{
    // The numbers fit the width codes: three characters for 50, four for 56, and other lengths,
    // here two and five, for 62.
    struct Case
    {
        int widthCode;
        std::vector<QString> numbers;
    } cases[] = {{50, {"201", "888", "999"}}, {56, {"2010", "8888"}}, {62, {"22", "20100", "88888"}}};
    for (const Case& c : cases)
        for (const QString& number : c.numbers)
            for (qreal ratio : {1.0, 2.0})
            {
                SCOPED_TRACE(::testing::Message() << c.widthCode << " " << number.toStdString() << " x" << ratio);
                const int width = StateBitmapWidth(c.widthCode);
                // The geometry gives the places of the picture, the number and the chat mark in
                // tile coordinates, which do not grow with the ratio.
                const ConsoleIcons::CTileGeometry tile = ConsoleIcons::TileGeometry(width, number, ratio);
                // The three places are compared in pairs, and then the number and the mark must
                // lie within the tile, which is 24 high.
                EXPECT_FALSE(tile.picture.intersects(tile.number)) << tile.number.left();
                EXPECT_FALSE(tile.number.intersects(tile.dot)) << tile.number.top();
                EXPECT_FALSE(tile.picture.intersects(tile.dot));
                EXPECT_TRUE(QRectF(0, 0, width, 24).contains(tile.number));
                EXPECT_TRUE(QRectF(0, 0, width, 24).contains(tile.dot));

                // What is drawn keeps to the geometry: the number's pixels and the mark's pixels
                // each lie in their own place (a device pixel of smoothing around it), none on
                // the pictogram. At ratio 2 the tile has twice the pixels, drawn for them.
                const int state = StateBitmapOfGroup(20000, c.widthCode);
                // Each picture adds one thing to the one before: first the state alone, then the
                // number, then the chat mark. The difference between two neighbours is therefore
                // the part that was added.
                const QImage plain = ConsoleIcons::TilePicture(state, "", false, ratio).toImage();
                const QImage numbered = ConsoleIcons::TilePicture(state, number, false, ratio).toImage();
                const QImage online = ConsoleIcons::TilePicture(state, number, true, ratio).toImage();
                // The image is measured in device pixels: a tile 50 wide at ratio 2 is 100 by 48.
                ASSERT_EQ(plain.size(), QSize(qRound(width * ratio), qRound(24 * ratio)));
                // Without number and mark the tile must be the plain picture, pixel for pixel. The
                // format is made the same first, as images in different formats do not compare as
                // equal.
                EXPECT_EQ(plain, ConsoleIcons::Bitmap(state, ratio).toImage().convertToFormat(plain.format()));
                // Counts the pixels that differ between two pictures: inside the given place,
                // outside it, and over the pictogram.
                auto changes = [&](const QImage& before, const QImage& after, const QRectF& place)
                {
                    int inside = 0, outside = 0, onPicture = 0;
                    // The place is scaled to device pixels and widened by one pixel on each side:
                    // a place at x 30 and 18 wide becomes, at ratio 2, one from 59 to 97.
                    const QRectF devicePlace(place.x() * ratio - 1, place.y() * ratio - 1, place.width() * ratio + 2,
                                             place.height() * ratio + 2);
                    for (int y = 0; y < before.height(); ++y)
                        for (int x = 0; x < before.width(); ++x)
                        {
                            if (before.pixel(x, y) == after.pixel(x, y))
                                continue;
                            // The middle of the pixel is tested, so a pixel on the edge belongs
                            // clearly to one side.
                            const QPointF centre(x + 0.5, y + 0.5);
                            (devicePlace.contains(centre) ? inside : outside)++;
                            // The pictogram's right edge is scaled in the same way; a changed
                            // pixel to the left of it would have been drawn over the picture.
                            if (centre.x() < tile.picture.right() * ratio)
                                ++onPicture;
                        }
                    // Something must have changed inside the place, or a number or mark that was
                    // not drawn at all would pass the two checks for zero.
                    EXPECT_GT(inside, 0);
                    EXPECT_EQ(outside, 0);
                    EXPECT_EQ(onPicture, 0);
                };
                changes(plain, numbered, tile.number);
                // The mark is compared with the numbered tile and not the plain one, so the
                // number's pixels do not count as changes.
                changes(numbered, online, tile.dot);
            }
}

TEST_F(MainWindowMenus, TheSplashAndTheAboutBoxArePictured)
{
    // The test makes and creates the window step by step instead of loading the site, so that it
    // can catch the splash while it is up.
    MakeWindow();
    ASSERT_TRUE(m_window->Create());
    // The login's OK shows the splash while the console connects.
    ASSERT_TRUE(PumpUntil([&] { return m_window->GetSplash().IsShown(); }));
    // The splash's window is asked for once the splash reports that it is shown; the second wait
    // is for the widget to be visible, as a picture of it is taken next.
    QWidget* splash = m_window->GetSplash().GetWindow();
    ASSERT_TRUE(PumpUntil([&] { return splash->isVisible(); }));
    splash->grab().save(QString::fromStdString(ScreenshotFolder() + "/console-splash.png"));
    m_window->HideSplash();
    EXPECT_FALSE(splash->isVisible());

    EXPECT_TRUE(WhileShown<CAboutDlg>([&] { m_window->GetMenus().OnHelpAbout(); },
                                      [](CAboutDlg& about)
                                      {
                                          // The check runs as soon as the box is found, so events
                                          // are pumped first to let it paint before it is grabbed.
                                          PumpEvents(20);
                                          about.grab().save(
                                              QString::fromStdString(ScreenshotFolder() + "/console-about.png"));
                                      }));
}

TEST_F(MainWindowMenus, TheCompactionAtExitWaitsBehindItsDialog)
{
    LogInAndLoad();
    // The compaction fails: the dialog still closes.
    bool shown = false;
    // The timer is set before the dialog opens and fires in the dialog's event loop, so it looks
    // for the dialog while the compaction is being waited for.
    QTimer::singleShot(0, [&] { shown = FindShownWindow<CCompactingDBDialog>() != nullptr; });
    // The function stands for the compaction and reports a failure; the call still returns true,
    // so a failed compaction does not hold up the exit.
    EXPECT_TRUE(m_window->RunCompactingDialog([] { return false; }));
    EXPECT_TRUE(shown);
    // No dialog may be left once the call has returned, as it would stay on the screen with
    // nothing to close it.
    EXPECT_EQ(FindShownWindow<CCompactingDBDialog>(), nullptr);
}
