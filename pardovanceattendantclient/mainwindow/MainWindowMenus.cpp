// The main window's menus: the menu bar (File, View, Chat, Logs, Help), the notification-area
// icon's menu, the line-label and sort context menus, the routing of their commands and the
// command updates that set their texts and check marks as each menu opens.
#include "MainWindowMenus.h"

#include "CLinesPanel.h"

#include "CAboutDlg.h"
#include "ChildWatch.h"
#include "ConsoleStrings.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "MainMenuRules.h"
#include "MainWindowControls.h"
#include "ConsoleModel.h"
#include "ShellUtil.h"
#include "UiText.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

// The references are stored before the menus are built, and all three must outlive this object.
// The tab buttons are not connected here, because that asks the host for its controls;
// ConnectSortMenuToTabs does it separately.
CMainWindowMenus::CMainWindowMenus(QWidget& window, IMainMenuHost& host, CConsoleModel& model,
                                   CLinesPanel& lines)
    : m_window(window), m_host(host), m_model(model), m_lines(lines)
{
    BuildMenus();
}

QAction* CMainWindowMenus::AddCommand(QMenu* menu, int command, const QString& text)
{
    QAction* action = menu->addAction(text);
    // The command number as text is the key by which GetMenuAction finds the item again with
    // findChild, so renaming the action breaks the context menu lookups.
    action->setObjectName(QString::number(command));
    // The command is captured by value, and with this object as context the connection ends when
    // the object is destroyed.
    QObject::connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
    return action;
}

void CMainWindowMenus::BuildMenus()
{
    m_pMenuBar = new QMenuBar(&m_window);
    m_pMenuBar->setObjectName("MainMenu");
    // Keeps the bar a widget inside the window on desktops that would otherwise move it to a
    // global menu bar.
    m_pMenuBar->setNativeMenuBar(false);
    // Only items of the menu bar enter m_menuActions. The tray menu repeats ID_CHAT_AVAILABLE
    // through AddCommand alone, so it does not replace the menu bar's entry.
    auto item = [this](QMenu* menu, int command, const QString& text)
    {
        QAction* action = AddCommand(menu, command, text);
        m_menuActions[command] = action;
        return action;
    };

    QMenu* file = m_pMenuBar->addMenu("&File");
    item(file, ID_FILE_LOGOUT, "Log Out");
    file->addSeparator();
    item(file, ID_FILE_EXIT, "Exit");

    QMenu* view = m_pMenuBar->addMenu("&View");
    item(view, ID_VIEW_PHONE_LINES, ToQString(ConsoleLoadString(IDS_MAXIMIZE_PHONE_LINES)));
    view->addSeparator();
    item(view, ID_VIEW_PREFERENCES, "Console Preferences");
    view->addSeparator();
    item(view, ID_VIEW_SERVER_OPTIONS, "Communications Manager Options")->setEnabled(false);
    // The text given above is only the first one; it is set again each time the View menu opens.
    QObject::connect(view, &QMenu::aboutToShow, this, [this] { OnUpdateViewMenuPhoneLines(); });

    QMenu* chat = m_pMenuBar->addMenu("&Chat");
    item(chat, ID_CHAT_AVAILABLE, ToQString(ConsoleLoadString(IDS_AVAILABLE_FOR_CHAT)));

    QMenu* logs = m_pMenuBar->addMenu("&Logs");
    item(logs, ID_LOGS_VIEW_CALL_LOGS, "View Call Logs");
    item(logs, ID_LOGS_EMAIL_LOGS, "Email Application Logs ...");

    QMenu* help = m_pMenuBar->addMenu("&Help");
    item(help, ID_HELP_USER_GUIDE, "User Guide (PDF)");
    help->addSeparator();
    item(help, ID_HELP_ABOUT, "About...");

    // F1 opens the user guide.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &m_window);
    QObject::connect(f1, &QShortcut::activated, this, [this] { OnMenuCommand(ID_HELP); });

    BuildContextMenus();
}

// The two menus get their check marks in different ways: the sort menu reads the setting whenever
// it opens, while the line-label menu has them pushed in by UpdateLineLabelChecks.
void CMainWindowMenus::BuildContextMenus()
{
    auto* labels = new QMenu(&m_window);
    labels->setObjectName(QString::number(MENU_LINE_LABELS));
    AddCommand(labels, ID_VIEW_LINES_NUMBERS, "Show default labels")->setCheckable(true);
    AddCommand(labels, ID_VIEW_LINES_PHONES, "Show phone numbers")->setCheckable(true);
    m_contextMenus[MENU_LINE_LABELS] = labels;

    auto* sort = new QMenu(&m_window);
    sort->setObjectName(QString::number(MENU_SORT));
    AddCommand(sort, ID_SORT_BY_NAME, "Sort by Name")->setCheckable(true);
    AddCommand(sort, ID_SORT_BY_NUMBER, "Sort by Number")->setCheckable(true);
    QObject::connect(sort, &QMenu::aboutToShow, this, [this] { OnUpdateSortMenu(); });
    m_contextMenus[MENU_SORT] = sort;
}

// Each call builds another menu owned by the window. It is not entered in m_contextMenus, so
// GetContextMenu does not find it.
QMenu* CMainWindowMenus::CreateTrayMenu()
{
    auto* menu = new QMenu("Halvendrix Console", &m_window);
    AddCommand(menu, ID_CHAT_AVAILABLE, ToQString(ConsoleLoadString(IDS_AVAILABLE_FOR_CHAT)));
    menu->addSeparator();
    AddCommand(menu, ID_TRAY_LOGOUT, "Log Out");
    menu->addSeparator();
    AddCommand(menu, ID_TRAY_RESTORE, "Restore Halvendrix Console");
    AddCommand(menu, ID_TRAY_CLOSE, "Close");
    return menu;
}

// Call it once, after the controls exist: a tab missing at that time is skipped, and a second call
// would connect every tab again.
void CMainWindowMenus::ConnectSortMenuToTabs()
{
    // A right click on the tab buttons offers the sort menu.
    for (int id : {CTRL_TAB_LOCAL, CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
        if (QWidget* tab = m_host.GetControl(id))
        {
            // Qt emits customContextMenuRequested only under this policy.
            tab->setContextMenuPolicy(Qt::CustomContextMenu);
            // The signal gives the point in the tab's own coordinates, while the menu is placed in
            // screen coordinates.
            QObject::connect(tab, &QWidget::customContextMenuRequested, this,
                             [this, tab](const QPoint& point) { ShowSortContextMenu(tab->mapToGlobal(point)); });
        }
}

// A contextMenu of 0 means the menu bar; any other value is the id of a context menu. An unknown
// menu or command gives null, which callers must check.
QAction* CMainWindowMenus::GetMenuAction(int command, int contextMenu) const
{
    if (contextMenu)
    {
        QMenu* menu = GetContextMenu(contextMenu);
        return menu ? menu->findChild<QAction*>(QString::number(command)) : nullptr;
    }
    auto it = m_menuActions.find(command);
    return it == m_menuActions.end() ? nullptr : it->second;
}

QMenu* CMainWindowMenus::GetContextMenu(int menuId) const
{
    auto it = m_contextMenus.find(menuId);
    return it == m_contextMenus.end() ? nullptr : it->second;
}

// Every menu item and the F1 shortcut end here, so a command behaves the same wherever it was
// chosen. A new item needs its own case, since an unknown command is logged and then ignored.
void CMainWindowMenus::OnMenuCommand(int command)
{
    PV_LOG << "menu command " << command;
    switch (command)
    {
    // The tray's commands have their own ids but share the File menu's branches.
    case ID_FILE_EXIT:
    case ID_TRAY_CLOSE:
        m_model.GetLink().OnExit();
        break;
    case ID_FILE_LOGOUT:
    case ID_TRAY_LOGOUT:
        m_model.GetLink().OnFileLogout();
        break;
    case ID_TRAY_RESTORE:
        m_host.OnACClientRestoreAttendantConsoleClient();
        break;
    case ID_VIEW_PHONE_LINES:
        m_lines.OnMenuViewPhoneLines();
        break;
    case ID_VIEW_PREFERENCES:
        m_host.OnViewOptions();
        break;
    case ID_VIEW_SERVER_OPTIONS:
        m_model.OnViewServerOptions();
        break;
    case ID_CHAT_AVAILABLE:
        m_host.OnAvailableForChat();
        break;
    case ID_LOGS_VIEW_CALL_LOGS:
        m_host.OnMenuLogsViewCallLogs();
        break;
    case ID_LOGS_EMAIL_LOGS:
        m_host.OnMenuLogsEmailApplicationLogs();
        break;
    case ID_VIEW_LINES_NUMBERS:
        OnViewLinesNumbers();
        break;
    case ID_VIEW_LINES_PHONES:
        OnViewLinesPhones();
        break;
    case ID_SORT_BY_NUMBER:
        OnSortbynumber();
        break;
    case ID_SORT_BY_NAME:
        OnSortbyname();
        break;
    case ID_HELP_USER_GUIDE:
    case ID_HELP_CONTENTS:
    case ID_HELP:
        OnUserGuide();
        break;
    case ID_HELP_ABOUT:
        OnHelpAbout();
        break;
    default:
        break;
    }
}

void CMainWindowMenus::OnUpdateViewMenuPhoneLines()
{
    if (QAction* action = GetMenuAction(ID_VIEW_PHONE_LINES))
    {
        // The text names what a click will do next: with the lines shown it offers to minimize
        // them.
        action->setEnabled(true);
        action->setText(ToQString(ConsoleLoadString(
            m_lines.AreLinesShown() ? IDS_MINIMIZE_PHONE_LINES : IDS_MAXIMIZE_PHONE_LINES)));
    }
}

void CMainWindowMenus::OnUpdateSortMenu()
{
    // Both marks come from the one setting, so exactly one is set. This also undoes the toggle Qt
    // makes by itself when a checkable item is clicked.
    const bool byNumber = m_model.GetSettings().IsSortByNumber();
    if (QAction* number = GetMenuAction(ID_SORT_BY_NUMBER, MENU_SORT))
        number->setChecked(byNumber);
    if (QAction* name = GetMenuAction(ID_SORT_BY_NAME, MENU_SORT))
        name->setChecked(!byNumber);
}

// Changes the marks only, neither the setting nor the labels. Both items are set because a click
// on the item already checked would otherwise leave the menu with no mark.
void CMainWindowMenus::UpdateLineLabelChecks(bool phones)
{
    if (QAction* numbers = GetMenuAction(ID_VIEW_LINES_NUMBERS, MENU_LINE_LABELS))
        numbers->setChecked(!phones);
    if (QAction* phoneItem = GetMenuAction(ID_VIEW_LINES_PHONES, MENU_LINE_LABELS))
        phoneItem->setChecked(phones);
}

// Stores the choice, corrects the marks and then shows the labels, which keeps the setting, the
// menu and the lines in agreement. Both line-label commands go through here.
void CMainWindowMenus::SetLineLabelMode(bool phones)
{
    m_model.GetSettings().SetLinesAsPhones(phones);
    UpdateLineLabelChecks(phones);
    m_model.GetSiteModel().ShowLineLabels(phones);
}

void CMainWindowMenus::OnViewLinesPhones()
{
    PV_TRACE("CMainWindowMenus::OnViewLinesPhones");
    SetLineLabelMode(true);
}

void CMainWindowMenus::OnViewLinesNumbers()
{
    PV_TRACE("CMainWindowMenus::OnViewLinesNumbers");
    SetLineLabelMode(false);
}

void CMainWindowMenus::OnSortbynumber()
{
    PV_TRACE("CMainWindowMenus::OnSortbynumber");
    // The setting is changed before the data is loaded and the look updated, so both steps run
    // with the new order in force. OnSortbyname keeps the same sequence.
    m_model.GetSettings().SetSortByNumber(true);
    m_model.LoadInitialDataFromComlink(1, 0);
    m_host.UpdateLook();
}

void CMainWindowMenus::OnSortbyname()
{
    PV_TRACE("CMainWindowMenus::OnSortbyname");
    m_model.GetSettings().SetSortByNumber(false);
    m_model.LoadInitialDataFromComlink(1, 0);
    m_host.UpdateLook();
}

void CMainWindowMenus::ShowSortContextMenu(const QPoint& point)
{
    // All the tabs are connected, but only the current one offers the menu. With Remote current, a
    // right click on Local/All gives a point outside Remote's screen rectangle and nothing opens.
    QWidget* tab = m_host.GetSortMenuTab();
    if (!tab || !tab->isVisible() || !QRect(tab->mapToGlobal(QPoint(0, 0)), tab->size()).contains(point))
        return;
    // popup returns at once without waiting for a choice; the choice arrives later through
    // OnMenuCommand. Opening the menu also refreshes its check marks.
    if (QMenu* menu = GetContextMenu(MENU_SORT))
        menu->popup(point);
}

void CMainWindowMenus::OnUserGuide()
{
    PV_TRACE("CMainWindowMenus::OnUserGuide");
    // The guide is looked for in a different installation directory in wizard mode.
    const CString path = UserGuidePath(
        GetInstallationDirectory(m_model.IsWizardMode() ? InstallDirCommunicationManager : InstallDirConsole));
    // With no path there is nothing to name in a message, so the command ends silently.
    if (path.IsEmpty())
        return;
    PV_LOG << "user guide: " << path;
    // Stays -1 when m_documentOpener is set, because that function replaces ShellOpenDocument and
    // reports no process id.
    pid_t opener = -1;
    const int result = m_documentOpener ? m_documentOpener(path) : ShellOpenDocument(path, &opener);
    // The result follows the ShellExecute convention: values up to 32 are errors and larger ones
    // mean success. Only the file-not-found code selects the message about a missing guide.
    if (result <= 32)
    {
        ShowUserGuideUnavailable(path, result == SHELL_ERR_FILE_NOT_FOUND);
        return;
    }
    // The desktop's opener ends at once without a program for PDF files; with one it may wait
    // for the viewer. Either way it is reaped when it ends.
    ChildWatch::Watch(opener, this,
                      [this, path](int status)
                      {
                          // The opener did start, so a failure reported here is put down to the
                          // viewer and not to a missing file.
                          if (status != 0)
                              ShowUserGuideUnavailable(path, false);
                      });
}

// Serves both the immediate failure and the one learned when the opener ends. The flag picks the
// log text and the message together, and both name the path so that the operator can find the
// file.
void CMainWindowMenus::ShowUserGuideUnavailable(const CString& path, bool missing)
{
    PV_LOG_ERR << "cannot show the user guide " << path << (missing ? ": no such file" : ": no PDF viewer");
    const CString text =
        missing ? CString("The user guide was not found:\n") + path
                : CString("The user guide cannot be shown: this computer has no program for PDF files (a PDF "
                          "viewer).\n\nInstall one, or open the guide on another computer:\n") +
                      path;
    m_host.MessageBox(text, m_model.GetLink().ProgramCaption(), MB_OK | MB_ICONINFORMATION);
}

void CMainWindowMenus::OnHelpAbout()
{
    PV_TRACE("CMainWindowMenus::OnHelpAbout");
    // The dialog is filled before DoModal, which holds this method until it is closed, so a local
    // object is enough.
    CAboutDlg about(&m_window);
    about.SetServerAddress(m_model.GetLink().GetLoginServer());
    about.SetServerPort(m_model.GetLink().GetLoginPort());
    about.SetExtension(m_model.GetMyDialNumber());
    about.DoModal();
}
