/*
 * Ties a Qt tray icon and pop-up menu to Windows-style messages. CreateIconWindow registers the
 * message window and makes the menu and icon; only after that can AddIcon show anything. A click
 * reaches OnActivated, travels as WM_TRAY_ICON_NOTIFY through WindowProc to OnIconNotify, and
 * there opens the menu or looks up the default command. A chosen item and the default command both
 * return as WM_COMMAND, which WindowProc passes to the derived class's OnCommand.
 */
#include "CSystemTray.h"

#include "Logger.h"
#include "TrayIcons.h"
#include "TrayResource.h"
#include "TrayStrings.h"
#include "UiText.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

CSystemTray::CSystemTray() = default;

CSystemTray::~CSystemTray()
{
    if (m_bIconShown)
        RemoveIcon();
    // The registered handler captures this, so it has to be withdrawn before the object is gone.
    if (m_hWnd)
        UnregisterGuiWindow(m_hWnd);
    // The icon goes before the menu it shows.
    m_pIcon.reset();
    m_pMenu.reset();
}

void CSystemTray::CreateIconWindow(int iconRes)
{
    PV_TRACE("CSystemTray::CreateIconWindow");
    // A repeated call keeps the registered window and its handle, while the menu and icon are made
    // anew.
    if (!m_hWnd)
        m_hWnd = RegisterGuiWindow([this](UINT message, WPARAM wParam, LPARAM lParam)
                                   { return WindowProc(message, wParam, lParam); });
    m_pMenu = std::make_unique<QMenu>();
    m_pMenu->setObjectName("TrayMenu");
    QObject::connect(m_pMenu.get(), &QMenu::aboutToShow, this, [this] { RefreshMenu(); });
    // The menu is not handed to the icon: the icon's right click shows it (OnIconNotify), filled
    // first and left alone while it is up. A menu the icon showed by itself on the button's press
    // was filled again by the right click's report, under the pointer that had opened it.
    m_pIcon = std::make_unique<QSystemTrayIcon>();
    QObject::connect(m_pIcon.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    // Set once m_pIcon exists, so that the icon and tip reach it and are not merely stored.
    SetIcon(iconRes);
    CString tip(kTrayInitialTip);
    // A first tip of 70 characters is cut to 63, one of 63 stays whole. SetTip itself cuts
    // nothing.
    SetTip(tip.GetLength() > 63 ? tip.Left(63) : tip);
}

bool CSystemTray::AddIcon()
{
    PV_TRACE("CSystemTray::AddIcon");
    if (!m_pIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_pIcon->show();
    m_bIconShown = TRUE;
    m_bIconRemoved = FALSE;
    return true;
}

void CSystemTray::SetIcon(int iconRes)
{
    m_nIconRes = iconRes;
    if (m_pIcon)
        m_pIcon->setIcon(LoadTrayIcon(iconRes));
}

void CSystemTray::SetTip(const CString& tip)
{
    m_strTip = tip;
    if (m_pIcon)
        m_pIcon->setToolTip(ToQString(tip));
}

void CSystemTray::RemoveIcon()
{
    PV_TRACE("CSystemTray::RemoveIcon");
    if (m_pIcon)
        m_pIcon->hide();
    m_bIconShown = FALSE;
    m_bIconRemoved = TRUE;
}

void CSystemTray::SetDefaultMenuItem(UINT id, bool byPosition)
{
    if (m_defaultMenuItem == id && static_cast<bool>(m_defaultMenuItemByPosition) == byPosition)
        return;
    // The menu is not touched here; the next RefreshMenu marks the new default.
    m_defaultMenuItem = id;
    m_defaultMenuItemByPosition = byPosition;
}

void CSystemTray::ShowFailure(const CString& text)
{
    // Without a shown icon the text is dropped. The 10000 is the display time in milliseconds,
    // which the desktop may treat as a hint.
    if (m_pIcon && m_bIconShown)
        m_pIcon->showMessage("Halvendrix Console Communications Manager", ToQString(text),
                             QSystemTrayIcon::Warning, 10000);
}

void CSystemTray::RefreshMenu()
{
    PV_TRACE("CSystemTray::RefreshMenu");
    if (!m_pMenu)
        return;
    // Clearing deletes the actions the menu owns, so pointers to actions from before a refresh
    // must not be kept.
    m_pMenu->clear();
    int position = 0;
    for (const CTrayMenuItem& item : GetMenuItems())
    {
        QAction* action = m_pMenu->addAction(ToQString(item.strText));
        action->setData(item.nID);
        action->setEnabled(item.bEnabled);
        // Positions count from 0 and leave separators out. In BuildTrayMenu's order, position 1 is
        // ID_CONFIGURATION, although a separator stands before it.
        bool isDefault = m_defaultMenuItemByPosition ? position == static_cast<int>(m_defaultMenuItem)
                                                     : item.nID == m_defaultMenuItem;
        if (isDefault)
            m_pMenu->setDefaultAction(action);
        ++position;
        UINT id = item.nID;
        QObject::connect(action, &QAction::triggered, this,
                         [this, id] { SendMessage(m_hWnd, WM_COMMAND, id, 0); });
        if (item.bSeparatorAfter)
            m_pMenu->addSeparator();
    }
}

// A default set by id is returned as it is. One set by position is looked up in a freshly filled
// menu, skipping separators as RefreshMenu does: position 2 in BuildTrayMenu's order is
// ID_SERVICE_ACTION, the fourth action in the menu. A position past the last item gives 0, which
// OnIconNotify takes as nothing to run.
UINT CSystemTray::GetDefaultCommand()
{
    if (!m_defaultMenuItemByPosition)
        return m_defaultMenuItem;
    RefreshMenu();
    int position = 0;
    for (QAction* action : m_pMenu->actions())
    {
        if (action->isSeparator())
            continue;
        if (position++ == static_cast<int>(m_defaultMenuItem))
            return action->data().toUInt();
    }
    return 0;
}

LRESULT CSystemTray::OnIconNotify(WPARAM wParam, LPARAM lParam)
{
    if (wParam != IDT_TRAY_ICON)
        return 0;
    switch (static_cast<UINT>(lParam))
    {
    case WM_RBUTTONUP:
        if (!m_pMenu || m_pMenu->isVisible())
            return 0;
        RefreshMenu();
        m_pMenu->popup(QCursor::pos());
        break;
    case WM_LBUTTONDBLCLK:
        if (UINT id = GetDefaultCommand())
            SendMessage(m_hWnd, WM_COMMAND, id, 0);
        break;
    }
    // Mouse messages without a case, such as the WM_LBUTTONUP of a single click, also give 1: they
    // belong to this icon even though nothing is done.
    return 1;
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TRAY_ICON_NOTIFY)
        return OnIconNotify(wParam, lParam);
    if (message == WM_COMMAND)
    {
        // The id is in the low 16 bits, as in Win32, where the high word holds the notification
        // code: 0x00010005 gives 5.
        OnCommand(static_cast<UINT>(wParam & 0xFFFF));
        return 0;
    }
    return 0;
}

void CSystemTray::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason)
    {
    case QSystemTrayIcon::Context:
        SendMessage(m_hWnd, WM_TRAY_ICON_NOTIFY, IDT_TRAY_ICON, WM_RBUTTONUP);
        break;
    case QSystemTrayIcon::DoubleClick:
        SendMessage(m_hWnd, WM_TRAY_ICON_NOTIFY, IDT_TRAY_ICON, WM_LBUTTONDBLCLK);
        break;
    case QSystemTrayIcon::Trigger:
        SendMessage(m_hWnd, WM_TRAY_ICON_NOTIFY, IDT_TRAY_ICON, WM_LBUTTONUP);
        break;
    case QSystemTrayIcon::MiddleClick:
        SendMessage(m_hWnd, WM_TRAY_ICON_NOTIFY, IDT_TRAY_ICON, WM_MBUTTONUP);
        break;
    default:
        break;
    }
}
