// The main window's menus: the menu bar (File, View, Chat, Logs, Help), the notification-area
// icon's menu, the line-label and sort context menus, the routing of their commands and the
// command updates that set their texts and check marks as each menu opens.
#include "PardovanceAttendantClientDlg.h"

#include "CLinesPanel.h"

#include "CAboutDlg.h"
#include "CBitmapButton.h"
#include "ChildWatch.h"
#include "ConsoleStrings.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "MainMenuRules.h"
#include "ShellUtil.h"
#include "UiText.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace
{
// Adds an entry that sends its number to OnMenuCommand. The menu owns the action, and the window
// is the connection's context, so the connection ends with the window.
QAction* AddCommand(QMenu* menu, int command, const QString& text, CPardovanceAttendantClientDlg* window)
{
    QAction* action = menu->addAction(text);
    // The object name is the command number as decimal text; GetMenuAction searches the context
    // menus by that name, so both places must format it alike.
    action->setObjectName(QString::number(command));
    QObject::connect(action, &QAction::triggered, window, [window, command] { window->OnMenuCommand(command); });
    return action;
}
} // namespace

void CPardovanceAttendantClientDlg::BuildMenus()
{
    m_pMenuBar = new QMenuBar(this);
    m_pMenuBar->setObjectName("MainMenu");
    // Keeps the bar inside the window on desktops that would otherwise move it into their own
    // global menu.
    m_pMenuBar->setNativeMenuBar(false);
    // Entries of the menu bar are also recorded by command in m_menuActions. Context and tray
    // entries are not, because a command such as ID_CHAT_AVAILABLE occurs in both the bar and the
    // tray menu and the map holds one action per command.
    auto item = [this](QMenu* menu, int command, const QString& text)
    {
        QAction* action = AddCommand(menu, command, text, this);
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
    // This entry starts disabled; its command is still routed in OnMenuCommand for when it gets
    // enabled elsewhere.
    item(view, ID_VIEW_SERVER_OPTIONS, "Communications Manager Options")->setEnabled(false);
    // The phone lines entry is reworded just before the menu opens, so changes to the panel made
    // in other ways need not touch the menu.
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
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // ID_HELP has no entry in these menus; OnMenuCommand handles it in the same case as
    // ID_HELP_USER_GUIDE.
    QObject::connect(f1, &QShortcut::activated, this, [this] { OnMenuCommand(ID_HELP); });

    BuildContextMenus();
}

void CPardovanceAttendantClientDlg::BuildContextMenus()
{
    // Both context menus are children of the window and are filed in m_contextMenus under their
    // menu id, which is how GetContextMenu finds them.
    auto* labels = new QMenu(this);
    labels->setObjectName(QString::number(MENU_LINE_LABELS));
    // Qt flips a checkable entry by itself when it is clicked. SetLineLabelMode then sets both
    // marks explicitly, so choosing the entry that is already ticked leaves it ticked.
    AddCommand(labels, ID_VIEW_LINES_NUMBERS, "Show default labels", this)->setCheckable(true);
    AddCommand(labels, ID_VIEW_LINES_PHONES, "Show phone numbers", this)->setCheckable(true);
    m_contextMenus[MENU_LINE_LABELS] = labels;

    auto* sort = new QMenu(this);
    sort->setObjectName(QString::number(MENU_SORT));
    AddCommand(sort, ID_SORT_BY_NAME, "Sort by Name", this)->setCheckable(true);
    AddCommand(sort, ID_SORT_BY_NUMBER, "Sort by Number", this)->setCheckable(true);
    // The sort marks are read from the settings at each opening, whereas the line-label marks are
    // set when the mode changes.
    QObject::connect(sort, &QMenu::aboutToShow, this, [this] { OnUpdateSortMenu(); });
    m_contextMenus[MENU_SORT] = sort;
}

void CPardovanceAttendantClientDlg::BuildTrayMenu()
{
    // This menu is handed to TraySetMenu and not filed in m_contextMenus, so GetMenuAction does
    // not reach its entries.
    auto* menu = new QMenu("Halvendrix Console", this);
    AddCommand(menu, ID_CHAT_AVAILABLE, ToQString(ConsoleLoadString(IDS_AVAILABLE_FOR_CHAT)), this);
    menu->addSeparator();
    AddCommand(menu, ID_TRAY_LOGOUT, "Log Out", this);
    menu->addSeparator();
    AddCommand(menu, ID_TRAY_RESTORE, "Restore Halvendrix Console", this);
    AddCommand(menu, ID_TRAY_CLOSE, "Close", this);
    TraySetMenu(menu);
}

void CPardovanceAttendantClientDlg::ConnectSortMenuToTabs()
{
    // A right click on the tab buttons offers the sort menu.
    for (int id : {CTRL_TAB_LOCAL, CTRL_TAB_REMOTE, CTRL_TAB_RING_GROUPS, CTRL_TAB_ADDRESS_BOOK})
        if (QWidget* tab = GetControl(id))
        {
            // Qt emits customContextMenuRequested only under this policy; without it the
            // connection below would never fire.
            tab->setContextMenuPolicy(Qt::CustomContextMenu);
            // The signal gives the point in the tab's own coordinates, while ShowSortContextMenu
            // compares and opens in screen coordinates, hence the mapping.
            QObject::connect(tab, &QWidget::customContextMenuRequested, this,
                             [this, tab](const QPoint& point) { ShowSortContextMenu(tab->mapToGlobal(point)); });
        }
}

// Finds an entry by command, in the menu bar when contextMenu is 0 and otherwise in that context
// menu. Zero therefore cannot serve as a context menu's id. An unknown menu or command gives null,
// which callers have to test.
QAction* CPardovanceAttendantClientDlg::GetMenuAction(int command, int contextMenu) const
{
    if (contextMenu)
    {
        QMenu* menu = GetContextMenu(contextMenu);
        return menu ? menu->findChild<QAction*>(QString::number(command)) : nullptr;
    }
    auto it = m_menuActions.find(command);
    return it == m_menuActions.end() ? nullptr : it->second;
}

QMenu* CPardovanceAttendantClientDlg::GetContextMenu(int menuId) const
{
    auto it = m_contextMenus.find(menuId);
    return it == m_contextMenus.end() ? nullptr : it->second;
}

// The common entry point for the menu bar, the context menus, the tray menu and F1. Commands with
// the same effect share a case, such as the File and tray forms of logging out. A number without a
// case is logged and otherwise ignored.
void CPardovanceAttendantClientDlg::OnMenuCommand(int command)
{
    PV_LOG << "menu command " << command;
    switch (command)
    {
    case ID_FILE_EXIT:
    case ID_TRAY_CLOSE:
        m_pCore->GetLink().OnExit();
        break;
    case ID_FILE_LOGOUT:
    case ID_TRAY_LOGOUT:
        m_pCore->GetLink().OnFileLogout();
        break;
    case ID_TRAY_RESTORE:
        OnACClientRestoreAttendantConsoleClient();
        break;
    case ID_VIEW_PHONE_LINES:
        m_pLinesPanel->OnMenuViewPhoneLines();
        break;
    case ID_VIEW_PREFERENCES:
        OnViewOptions();
        break;
    case ID_VIEW_SERVER_OPTIONS:
        m_pCore->GetSession().OnViewServerOptions();
        break;
    case ID_CHAT_AVAILABLE:
        OnAvailableForChat();
        break;
    case ID_LOGS_VIEW_CALL_LOGS:
        OnMenuLogsViewCallLogs();
        break;
    case ID_LOGS_EMAIL_LOGS:
        OnMenuLogsEmailApplicationLogs();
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

void CPardovanceAttendantClientDlg::OnUpdateViewMenuPhoneLines()
{
    // The text names what a click will do, not the present state: while the lines are shown it
    // offers to minimize them.
    if (QAction* action = GetMenuAction(ID_VIEW_PHONE_LINES))
    {
        action->setEnabled(true);
        action->setText(ToQString(ConsoleLoadString(
            m_pLinesPanel->AreLinesShown() ? IDS_MINIMIZE_PHONE_LINES : IDS_MAXIMIZE_PHONE_LINES)));
    }
}

// Sets the two marks to opposite values from one setting, so exactly one is ticked. This also
// corrects the flip Qt makes when an entry is clicked.
void CPardovanceAttendantClientDlg::OnUpdateSortMenu()
{
    const bool byNumber = m_pCore->GetSettings().IsSortByNumber();
    if (QAction* number = GetMenuAction(ID_SORT_BY_NUMBER, MENU_SORT))
        number->setChecked(byNumber);
    if (QAction* name = GetMenuAction(ID_SORT_BY_NAME, MENU_SORT))
        name->setChecked(!byNumber);
}

namespace
{
// Switches the line labels in three steps: store the mode, set the two menu marks to opposite
// values, then rewrite the text of the rows already in the list.
void SetLineLabelMode(CPardovanceAttendantClientDlg& window, CPardovanceAttendantClientCore& core, bool phones)
{
    core.GetSettings().SetLinesAsPhones(phones);
    if (QAction* numbers = window.GetMenuAction(CPardovanceAttendantClientDlg::ID_VIEW_LINES_NUMBERS,
                                                CPardovanceAttendantClientDlg::MENU_LINE_LABELS))
        numbers->setChecked(!phones);
    if (QAction* phoneItem = window.GetMenuAction(CPardovanceAttendantClientDlg::ID_VIEW_LINES_PHONES,
                                                  CPardovanceAttendantClientDlg::MENU_LINE_LABELS))
        phoneItem->setChecked(phones);
    // The same row number is used for the list and for GetLineData, so the two must stay in the
    // same order.
    CRowList<CLineData>& lines = core.GetSiteModel().GetLinesList();
    for (int row = 0; row < lines.GetItemCount(); ++row)
    {
        const CLineData line = core.GetSiteModel().GetLineData(row);
        lines.SetText(row, LineLabel(line.m_lineType, line.m_linePhoneNumber, line.GetDisplayNumber(), phones,
                                         false));
    }
}
} // namespace

void CPardovanceAttendantClientDlg::OnViewLinesPhones()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnViewLinesPhones");
    SetLineLabelMode(*this, *m_pCore, true);
}

void CPardovanceAttendantClientDlg::OnViewLinesNumbers()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnViewLinesNumbers");
    SetLineLabelMode(*this, *m_pCore, false);
}

void CPardovanceAttendantClientDlg::OnSortbynumber()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnSortbynumber");
    // The setting is stored before the reload, so the data is loaded with the new order already in
    // force; the other way round, the reload would run under the old one.
    m_pCore->GetSettings().SetSortByNumber(true);
    m_pCore->LoadInitialDataFromComlink(1, 0);
    UpdateLook();
}

void CPardovanceAttendantClientDlg::OnSortbyname()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnSortbyname");
    // Sorting by name is the same setting turned off, and it needs the same order of steps as
    // sorting by number.
    m_pCore->GetSettings().SetSortByNumber(false);
    m_pCore->LoadInitialDataFromComlink(1, 0);
    UpdateLook();
}

// All four tab buttons lead here, but the menu opens only if the point lies on the button that
// SortMenuTabButton gives for the current tab. A right click on a different tab does nothing.
void CPardovanceAttendantClientDlg::ShowSortContextMenu(const QPoint& point)
{
    QWidget* tab = GetControl(SortMenuTabButton(m_nCurrentTab, IsThreeTabLayout()));
    if (!tab || !tab->isVisible() || !QRect(tab->mapToGlobal(QPoint(0, 0)), tab->size()).contains(point))
        return;
    // popup returns at once; the choice arrives later through OnMenuCommand.
    if (QMenu* menu = GetContextMenu(MENU_SORT))
        menu->popup(point);
}

// Opens the guide in the desktop's viewer. Failure can show at two moments: at once through the
// result code, or later through the exit status of the opener process.
void CPardovanceAttendantClientDlg::OnUserGuide()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnUserGuide");
    // The guide's folder depends on wizard mode. An empty path ends the command without a message.
    const CString path = UserGuidePath(
        GetInstallationDirectory(m_pCore->IsWizardMode() ? InstallDirCommunicationManager : InstallDirConsole));
    if (path.IsEmpty())
        return;
    PV_LOG << "user guide: " << path;
    // Filled in by ShellOpenDocument; when m_documentOpener is set, that function is called
    // instead and the value stays -1.
    pid_t opener = -1;
    const int result = m_documentOpener ? m_documentOpener(path) : ShellOpenDocument(path, &opener);
    // Results follow the ShellExecute convention, where values above 32 mean success: 33 goes on
    // to the watch, 32 is reported. The file-not-found code selects the message about a missing
    // guide, and other failures the one about a missing viewer.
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
                          // A non-zero exit status is reported as a missing viewer, since the
                          // file-not-found result was dealt with above.
                          if (status != 0)
                              ShowUserGuideUnavailable(path, false);
                      });
}

// Logs the failure and tells the user. Both texts end with the full path, so the guide can be
// looked for or copied to another computer.
void CPardovanceAttendantClientDlg::ShowUserGuideUnavailable(const CString& path, bool missing)
{
    PV_LOG_ERR << "cannot show the user guide " << path << (missing ? ": no such file" : ": no PDF viewer");
    const CString text =
        missing ? CString("The user guide was not found:\n") + path
                : CString("The user guide cannot be shown: this computer has no program for PDF files (a PDF "
                          "viewer).\n\nInstall one, or open the guide on another computer:\n") +
                      path;
    MessageBox(text, m_pCore->GetLink().ProgramCaption(), MB_OK | MB_ICONINFORMATION);
}

void CPardovanceAttendantClientDlg::OnHelpAbout()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnHelpAbout");
    // The dialog lives on the stack for the length of DoModal, so the server address, port and
    // extension have to be set before that call. They are read afresh at each opening.
    CAboutDlg about(this);
    about.SetServerAddress(m_pCore->GetLink().GetLoginServer());
    about.SetServerPort(m_pCore->GetLink().GetLoginPort());
    about.SetExtension(m_pCore->GetMyDialNumber());
    about.DoModal();
}
