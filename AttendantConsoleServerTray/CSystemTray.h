// The window of a notification-area icon: the icon with its tooltip, its pop-up menu (built afresh
// before each showing from the items the derived class gives) and the mouse messages of the icon.
// The icon and menu are Qt's QSystemTrayIcon and QMenu; a right click shows the menu (this class
// does, as the icon's report of the click arrives), a double-click runs the menu's default command.
#pragma once

#include "TrayMenuModel.h"
#include "TrayPorts.h"
#include "UiTypes.h"
#include "WindowMessages.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

class QMenu;

class CSystemTray : public QObject, public ITrayIconWindow
{
public:
    CSystemTray();
    ~CSystemTray() override;
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    void CreateIconWindow(int iconRes) override;
    bool AddIcon() override;
    bool IsIconShown() const override { return m_bIconShown; }
    void SetIcon(int iconRes) override;
    void SetTip(const CString& tip) override;
    void RemoveIcon() override;
    void SetDefaultMenuItem(UINT id, bool byPosition) override;
    void ShowFailure(const CString& text) override;

    // A mouse message of the icon: wParam is the icon's id, lParam the mouse message. The right
    // button fills the menu and shows it at the pointer (nothing while it is up); a left
    // double-click runs the default command. 0 when the message is not for this icon.
    virtual LRESULT OnIconNotify(WPARAM wParam, LPARAM lParam);
    // Runs a command of the menu.
    virtual void OnCommand(UINT nID) = 0;
    // The hidden window's messages: the icon's callback message goes to OnIconNotify, WM_COMMAND
    // to OnCommand.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Fills the menu with the items as they are now.
    void RefreshMenu();
    QMenu* GetMenu() const { return m_pMenu.get(); }
    QSystemTrayIcon* GetTrayIcon() const { return m_pIcon.get(); }
    int GetIconRes() const { return m_nIconRes; }
    CString GetTip() const { return m_strTip; }
    // The command a double-click runs.
    UINT GetDefaultCommand();

protected:
    // The menu's items, in order.
    virtual std::vector<CTrayMenuItem> GetMenuItems() = 0;

    BOOL m_bIconShown = FALSE;
    BOOL m_bIconRemoved = FALSE;
    UINT m_defaultMenuItem = 0;
    BOOL m_defaultMenuItemByPosition = TRUE;
    UINT m_nConfigurationItem = 0;
    UINT m_nServiceItem = 0;
    UINT m_nConnectivityItem = 0;
    UINT m_nConsoleItem = 0;
    CString m_strAdminExeName;

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    HWND m_hWnd = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    std::unique_ptr<QMenu> m_pMenu;
    int m_nIconRes = 0;
    CString m_strTip;
};
