#include "CTrayDialog.h"

#include "Logger.h"
#include "QwdTheme.h"
#include "UiText.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace
{
// The desktop's notification area through Qt.
class CSystemTrayIcon : public ITrayIcon
{
public:
    explicit CSystemTrayIcon(CTrayDialog* owner) : m_pOwner(owner) {}

    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    bool Add(const QIcon& icon, const QString& toolTip) override
    {
        if (!IsAvailable())
            return false;
        if (!m_pIcon)
        {
            m_pIcon = std::make_unique<QSystemTrayIcon>();
            QObject::connect(m_pIcon.get(), &QSystemTrayIcon::activated, m_pIcon.get(),
                             [this](QSystemTrayIcon::ActivationReason reason)
                             {
                                 LPARAM event = 0;
                                 switch (reason)
                                 {
                                 case QSystemTrayIcon::Trigger:
                                     event = WM_LBUTTONDOWN;
                                     break;
                                 case QSystemTrayIcon::DoubleClick:
                                     event = WM_LBUTTONDBLCLK;
                                     break;
                                 case QSystemTrayIcon::Context:
                                     event = WM_CONTEXTMENU;
                                     break;
                                 default:
                                     return;
                                 }
                                 ::SendMessage(m_pOwner->GetSafeHwnd(), WM_TRAY_NOTIFY, TRAY_ICON_ID, event);
                             });
        }
        m_pIcon->setIcon(icon);
        m_pIcon->setToolTip(toolTip);
        m_pIcon->show();
        return m_pIcon->isVisible();
    }

    bool Delete() override
    {
        if (!m_pIcon)
            return false;
        m_pIcon->hide();
        return true;
    }

    void SetToolTip(const QString& toolTip) override
    {
        if (m_pIcon)
            m_pIcon->setToolTip(toolTip);
    }

    void PopupMenu(QMenu* menu, const QPoint& point) override { menu->popup(point); }

private:
    CTrayDialog* m_pOwner;
    std::unique_ptr<QSystemTrayIcon> m_pIcon;
};
} // namespace

CTrayDialog::CTrayDialog(CWnd* pParent, UINT nIDTemplate) : CDialog(nIDTemplate, pParent)
{
    m_pTrayIcon = std::make_unique<CSystemTrayIcon>(this);
    AddMessageHandler(WM_TRAY_NOTIFY, &CTrayDialog::OnTrayNotify);
}

CTrayDialog::~CTrayDialog()
{
    if (m_bTrayIconVisible && m_pTrayIcon)
        m_pTrayIcon->Delete();
    delete m_pTrayMenu;
}

void CTrayDialog::SetTrayIcon(std::unique_ptr<ITrayIcon> icon)
{
    m_pTrayIcon = std::move(icon);
}

void CTrayDialog::TraySetIcon()
{
    TraySetIcon(QwdTheme::WindowIcon());
}

void CTrayDialog::TraySetIcon(const QIcon& icon)
{
    m_icon = icon;
}

void CTrayDialog::TraySetToolTip(const char* text)
{
    if (!text)
        return;
    // The notification record holds 128 bytes with the terminating zero.
    std::string tip(text);
    if (tip.size() > 127)
    {
        size_t cut = 127;
        while (cut > 0 && (static_cast<unsigned char>(tip[cut]) & 0xC0) == 0x80)
            --cut;
        tip.resize(cut);
    }
    m_strToolTip = CString(tip);
    if (m_pTrayIcon)
        m_pTrayIcon->SetToolTip(ToQString(m_strToolTip));
}

void CTrayDialog::TraySetMenu(QMenu* menu)
{
    delete m_pTrayMenu;
    m_pTrayMenu = menu;
}

BOOL CTrayDialog::TrayShow()
{
    if (m_bTrayIconVisible || !m_pTrayIcon)
        return FALSE;
    BOOL bResult = m_pTrayIcon->Add(m_icon, ToQString(m_strToolTip)) ? TRUE : FALSE;
    if (bResult)
        m_bTrayIconVisible = TRUE;
    return bResult;
}

BOOL CTrayDialog::TrayHide()
{
    if (!m_bTrayIconVisible || !m_pTrayIcon)
        return FALSE;
    BOOL bResult = m_pTrayIcon->Delete() ? TRUE : FALSE;
    if (bResult)
        m_bTrayIconVisible = FALSE;
    return bResult;
}

bool CTrayDialog::IsTrayAvailable() const
{
    return m_pTrayIcon && m_pTrayIcon->IsAvailable();
}

void CTrayDialog::HideKeepingPlace()
{
    m_placeBeforeHiding = pos();
    hide();
}

void CTrayDialog::ShowAndActivate()
{
    // Back where it was: a window moved on purpose is placed where it asks to be.
    if (m_placeBeforeHiding && isHidden())
        move(*m_placeBeforeHiding);
    m_placeBeforeHiding.reset();
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void CTrayDialog::RestoreMe()
{
    PV_TRACE("CTrayDialog::RestoreMe");
    if (m_bMinimizeToTray && TrayHide())
        ShowAndActivate();
}

void CTrayDialog::OnSysCommand(UINT nID, LPARAM lParam)
{
    PV_TRACE("CTrayDialog::OnSysCommand");
    PV_LOG << "nID: " << nID << ", lParam: " << lParam << ", m_bMinimizeToTray: " << m_bMinimizeToTray;
    const UINT command = nID & 0xFFF0;
    const bool closeOrMinimize = command == SC_CLOSE || command == SC_MINIMIZE;
    if (m_bMinimizeToTray)
    {
        PV_LOG << "Minimizing to tray";
        if (closeOrMinimize)
        {
            PV_LOG << "SC_CLOSE or SC_MINIMIZE";
            if (m_pTrayIcon && !m_pTrayIcon->IsAvailable())
            {
                // No notification area on this desktop: hiding would lose the window.
                PV_LOG << "Tray not shown";
                if (command == SC_MINIMIZE)
                    showMinimized();
                return;
            }
            if (TrayShow())
            {
                PV_LOG << "Tray shown, need to be hidden";
                HideKeepingPlace();
            }
            else
                PV_LOG << "Tray not shown";
            return;
        }
        PV_LOG << "Not SC_CLOSE or SC_MINIMIZE";
    }
    else
        PV_LOG << "NOT Minimizing to tray";
    if (command == SC_MINIMIZE)
        showMinimized();
    else if (command == SC_CLOSE)
        CDialog::OnCommand(IDCANCEL);
    else if (command == SC_RESTORE)
        ShowAndActivate();
}

LRESULT CTrayDialog::OnTrayNotify(WPARAM wParam, LPARAM lParam)
{
    if (wParam != TRAY_ICON_ID)
        return 0;
    QPoint point = QCursor::pos();
    switch (static_cast<UINT>(lParam))
    {
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU:
        OnTrayRButtonDown(point);
        break;
    case WM_MOUSEMOVE:
        OnTrayMouseMove(point);
        break;
    case WM_LBUTTONDOWN:
        OnTrayLButtonDown(point);
        break;
    case WM_LBUTTONDBLCLK:
        OnTrayLButtonDblClk(point);
        break;
    case WM_RBUTTONDBLCLK:
        OnTrayRButtonDblClk(point);
        break;
    default:
        break;
    }
    return 0;
}

void CTrayDialog::OnTrayRButtonDown(QPoint point)
{
    if (!m_pTrayMenu || m_pTrayMenu->actions().isEmpty())
        return;
    QList<QAction*> actions = m_pTrayMenu->actions();
    if (m_nDefaultMenuItem >= 0 && m_nDefaultMenuItem < actions.size())
        m_pTrayMenu->setDefaultAction(actions[m_nDefaultMenuItem]);
    if (m_pTrayIcon)
        m_pTrayIcon->PopupMenu(m_pTrayMenu, point);
}

void CTrayDialog::OnTrayLButtonDblClk(QPoint)
{
    if (!m_bMinimizeToTray)
        return;
    QTimer::singleShot(m_nRestoreDelay, this,
                       [this]
                       {
                           if (TrayHide())
                               ShowAndActivate();
                       });
}

void CTrayDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnSysCommand(SC_CLOSE, 0);
}

void CTrayDialog::changeEvent(QEvent* event)
{
    CDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_bMinimizeToTray && m_pTrayIcon &&
        m_pTrayIcon->IsAvailable())
    {
        // The window manager's minimize button: hide into the notification area instead.
        QTimer::singleShot(0, this,
                           [this]
                           {
                               if (isMinimized())
                               {
                                   showNormal();
                                   OnSysCommand(SC_MINIMIZE, 0);
                               }
                           });
    }
}
