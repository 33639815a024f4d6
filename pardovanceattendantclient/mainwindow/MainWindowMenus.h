// The main window's menus: the menu bar (File, View, Chat, Logs, Help), the notification-area
// icon's menu, the line-label and sort context menus, the routing of their commands and the
// command updates that set their texts and check marks as each menu opens.
#pragma once

#include "MainWindowShell.h"

#include "CString.h"
#include "WinTypes.h"

#include <QObject>

#include <functional>
#include <map>

class CLinesPanel;
class CConsoleModel;
class QAction;
class QMenu;
class QMenuBar;
class QPoint;
class QWidget;

// What the menus ask of their window: its controls, the commands it carries out itself and its
// message boxes.
class IMainMenuHost
{
public:
    virtual QWidget* GetControl(int id) const = 0;
    // The tab button whose right click offers the sort menu (null when none).
    virtual QWidget* GetSortMenuTab() const = 0;
    virtual void OnACClientRestoreAttendantConsoleClient() = 0;
    virtual void OnViewOptions() = 0;
    virtual void OnAvailableForChat() = 0;
    virtual void OnMenuLogsViewCallLogs() = 0;
    virtual void OnMenuLogsEmailApplicationLogs() = 0;
    // The lists were filled again in another order: their look follows.
    virtual void UpdateLook() = 0;
    virtual int MessageBox(const CString& text, const CString& caption, UINT type) = 0;

protected:
    ~IMainMenuHost() = default;
};

class CMainWindowMenus : public QObject
{
public:
    // The menu commands and the context menus: the ids the views know them by.
    using enum IShellMenus::ECommand;
    using enum IShellMenus::EContextMenu;

    // The menu bar and the context menus belong to the window.
    CMainWindowMenus(QWidget& window, IMainMenuHost& host, CConsoleModel& model,
                     CLinesPanel& lines);

    QMenuBar* GetMenuBar() const { return m_pMenuBar; }
    // The notification-area icon's menu (the window's, once it is handed to the icon).
    QMenu* CreateTrayMenu();
    // A right click on the tab buttons offers the sort menu.
    void ConnectSortMenuToTabs();

    // Runs a menu command by its id (the menus, the tray menu and tests come here).
    void OnMenuCommand(int command);
    // The action of a command in the menu bar, or in the context menu when given.
    QAction* GetMenuAction(int command, int contextMenu = 0) const;
    QMenu* GetContextMenu(int menuId) const;
    // The check marks of the sort menu and the line-label menu follow the logic's settings.
    void OnUpdateSortMenu();
    void UpdateLineLabelChecks(bool phones);
    // The sort menu on the current tab's button, when the point (on the screen) lies on it.
    void ShowSortContextMenu(const QPoint& point);
    // Opens the user guide with the desktop's program for it; says so when there is none.
    void OnUserGuide();
    void OnHelpAbout();
    // How documents are opened (the desktop's opener; tests record instead).
    void SetDocumentOpener(std::function<int(const CString&)> opener) { m_documentOpener = std::move(opener); }

private:
    void BuildMenus();
    // The View menu's command update, run as it opens.
    void OnUpdateViewMenuPhoneLines();
    // Line labels: phone numbers, or the default "Line n" labels.
    void OnViewLinesPhones();
    void OnViewLinesNumbers();
    // Extension sort order: the lists are filled again in the order.
    void OnSortbynumber();
    void OnSortbyname();
    void ShowUserGuideUnavailable(const CString& path, bool missing);
    void BuildContextMenus();
    QAction* AddCommand(QMenu* menu, int command, const QString& text);
    void SetLineLabelMode(bool phones);

    QWidget& m_window;
    IMainMenuHost& m_host;
    CConsoleModel& m_model;
    CLinesPanel& m_lines;
    QMenuBar* m_pMenuBar = nullptr;
    std::map<int, QAction*> m_menuActions;
    std::map<int, QMenu*> m_contextMenus;
    std::function<int(const CString&)> m_documentOpener;
};
