// A dialog that can hide itself and show an icon in the desktop's notification area instead; a
// double click on the icon or RestoreMe brings it back. The console main window derives from it.
//
// The icon itself goes through an ITrayIcon (the desktop's QSystemTrayIcon by default; tests give
// their own). Clicks on the icon reach OnTrayNotify as the callback message WM_USER+1 with the
// icon id in wParam and the mouse message in lParam. Where the desktop has no notification area,
// minimizing is an ordinary minimize and closing keeps the window, so it never vanishes.
#pragma once

#include "CDialog.h"

#include <QPoint>

#include <memory>
#include <optional>

class QMenu;

constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;
constexpr UINT TRAY_ICON_ID = 1;
// System commands (the icon's mouse notifications are in WinTypes.h).
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// The notification-area icon as the tray dialog uses it.
class ITrayIcon
{
public:
    virtual ~ITrayIcon() = default;
    // Whether the desktop has a notification area.
    virtual bool IsAvailable() const = 0;
    // Adds the icon (with its picture and tooltip); false when it could not be added.
    virtual bool Add(const QIcon& icon, const QString& toolTip) = 0;
    virtual bool Delete() = 0;
    virtual void SetToolTip(const QString& toolTip) = 0;
    // Shows the menu at the point.
    virtual void PopupMenu(QMenu* menu, const QPoint& point) = 0;
};

class CTrayDialog : public CDialog
{
public:
    explicit CTrayDialog(CWnd* pParent = nullptr, UINT nIDTemplate = 102);
    ~CTrayDialog() override;

    // Replaces the notification-area icon (before the first TrayShow).
    void SetTrayIcon(std::unique_ptr<ITrayIcon> icon);

    void TraySetIcon();
    void TraySetIcon(const QIcon& icon);
    // At most 127 bytes of the text are kept (a character is never cut in half).
    void TraySetToolTip(const char* text);
    // The menu of the icon; the dialog owns it. Its first item is the default one, shown bold.
    void TraySetMenu(QMenu* menu);
    BOOL TrayShow();
    BOOL TrayHide();
    BOOL TrayIsVisible() const { return m_bTrayIconVisible; }
    // Whether the desktop has a notification area to show the icon in.
    bool IsTrayAvailable() const;
    void RestoreMe();

    CString GetTrayToolTip() const { return m_strToolTip; }
    QMenu* GetTrayMenu() const { return m_pTrayMenu; }
    // The restore delay of the double click (250 ms; tests shorten it).
    void SetRestoreDelay(int ms) { m_nRestoreDelay = ms; }

    // The window's close and minimize commands (the close box and the minimize button come here).
    virtual void OnSysCommand(UINT nID, LPARAM lParam);

protected:
    virtual void OnTrayLButtonDown(QPoint) {}
    virtual void OnTrayLButtonDblClk(QPoint point);
    virtual void OnTrayRButtonDown(QPoint point);
    virtual void OnTrayRButtonDblClk(QPoint) {}
    virtual void OnTrayMouseMove(QPoint) {}

    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);

    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

    BOOL m_bMinimizeToTray = TRUE;

private:
    void ShowAndActivate();
    // Hides the window into the notification area, keeping its place for the restore: the window
    // manager would place a window it maps again anew.
    void HideKeepingPlace();

    BOOL m_bTrayIconVisible = FALSE;
    std::unique_ptr<ITrayIcon> m_pTrayIcon;
    QIcon m_icon;
    CString m_strToolTip;
    QMenu* m_pTrayMenu = nullptr;
    int m_nDefaultMenuItem = 0;
    int m_nRestoreDelay = 250;
    std::optional<QPoint> m_placeBeforeHiding;
};
