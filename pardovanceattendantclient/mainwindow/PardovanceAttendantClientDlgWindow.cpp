// The main window as a window: its controls by id, its look as a whole, what its parts ask of
// it, and minimizing, closing and the keys it keeps.
#include "PardovanceAttendantClientDlg.h"

#include "CAddressBookPanel.h"
#include "CCallActionsView.h"

#include "CBitmapButton.h"
#include "CMinimizeInfo.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "ViewLogic.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QTimer>

// ---- The controls.

CBitmapButton* CPardovanceAttendantClientDlg::GetButton(int id) const
{
    return dynamic_cast<CBitmapButton*>(GetControl(id));
}

QAbstractItemView* CPardovanceAttendantClientDlg::GetList(int id) const
{
    return qobject_cast<QAbstractItemView*>(GetControl(id));
}

QAbstractItemView* CPardovanceAttendantClientDlg::GetExtensionView(int tabType) const
{
    static const int lists[EXTENSION_TAB_COUNT] = {CTRL_ALL_EXTENSIONS, CTRL_LOCAL_EXTENSIONS,
                                                   CTRL_REMOTE_EXTENSIONS, CTRL_RING_GROUPS};
    return tabType >= 0 && tabType < EXTENSION_TAB_COUNT ? GetList(lists[tabType]) : nullptr;
}

void CPardovanceAttendantClientDlg::AddControl(int id, QWidget* control)
{
    RegisterControl(id, control);
}

// ---- The look.

void CPardovanceAttendantClientDlg::UpdateLook()
{
    PV_TRACE("CPardovanceAttendantClientDlg::UpdateLook");
    m_pLook->LoadBackground();
    m_pLook->LoadButtonsBitmaps();
    m_pCallActions->SetHoldButton(CCallActionsView::HOLD_FACE_KEEP);
    m_pCallActions->SetParkButton(CCallActionsView::PARK_FACE_KEEP);
    RefreshChatWindowsLook();
    RefreshCallLogsLook();
    update();
    m_pLayout->GetClientArea()->update();
}

// ---- Tabs.

bool CPardovanceAttendantClientDlg::IsThreeTabLayout() const
{
    return m_pModel->GetSettings().IsThreeTabLayout();
}

void CPardovanceAttendantClientDlg::SetCurrentView(int view)
{
    m_pModel->GetSiteModel().SetCurrentView(view);
}

QWidget* CPardovanceAttendantClientDlg::GetSortMenuTab() const
{
    return m_pLayout->GetSortMenuTab();
}

// ---- Minimizing, closing and keys.

void CPardovanceAttendantClientDlg::resizeEvent(QResizeEvent* event)
{
    CTrayDialog::resizeEvent(event);
    if (m_pLayout)
        m_pLayout->OnWindowResized();
}

void CPardovanceAttendantClientDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    switch (RouteSysCommand(nID))
    {
    case SYSCOMMAND_ABOUT:
        m_pMenus->OnMenuCommand(ID_HELP_ABOUT);
        break;
    case SYSCOMMAND_CHAT:
        OnAvailableForChat();
        break;
    case SYSCOMMAND_LOG_OUT:
        m_pModel->GetLink().OnFileLogout();
        break;
    case SYSCOMMAND_HIDE_TO_TRAY:
    {
        // Closing always hides the window into the notification area (or, on a desktop without
        // one, minimizes it), without the minimize information.
        m_bMinimizingMyself = true;
        CTrayDialog::OnSysCommand(SC_MINIMIZE, lParam);
        m_bMinimizingMyself = false;
        break;
    }
    case SYSCOMMAND_MINIMIZE:
        MinimizeMe(nID, lParam);
        break;
    case SYSCOMMAND_DEFAULT:
        CTrayDialog::OnSysCommand(nID, lParam);
        break;
    }
}

void CPardovanceAttendantClientDlg::MinimizeMe(UINT nID, LPARAM lParam)
{
    PV_TRACE("CPardovanceAttendantClientDlg::MinimizeMe");
    CClientOptions& options = Options();
    if (options.m_bShowMinimizeInfo)
    {
        CMinimizeInfo info(this);
        CString text;
        text.Format(ConsoleLoadString(IDS_MINIMIZE_INFO).GetString(),
                    ConsoleLoadString(MinimizePlaceStringId(options.m_bMinimizeToTray, IsTrayAvailable()))
                        .GetString());
        info.SetInfoText(text);
        info.DoModal();
        // The operator's answer is kept with the settings at once.
        options.m_bShowMinimizeInfo = info.GetShowAgain();
        WriteConfiguration();
    }
    PV_LOG << MinimizeLogText(options.m_bMinimizeToTray);
    m_bMinimizingMyself = true;
    if (options.m_bMinimizeToTray)
        CTrayDialog::OnSysCommand(nID, lParam);
    else
        showMinimized();
    m_bMinimizingMyself = false;
}

void CPardovanceAttendantClientDlg::OnACClientRestoreAttendantConsoleClient()
{
    RestoreMe();
}

void CPardovanceAttendantClientDlg::changeEvent(QEvent* event)
{
    // Not the tray base's own handling: the minimize command decides where the window goes.
    CDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || m_bMinimizingMyself)
        return;
    // The window manager's minimize button: run the minimize command, unless the window already
    // is where that command would put it.
    QTimer::singleShot(0, this,
                       [this]
                       {
                           if (!isMinimized() ||
                               (!Options().m_bShowMinimizeInfo && !Options().m_bMinimizeToTray))
                               return;
                           m_bMinimizingMyself = true;
                           showNormal();
                           m_bMinimizingMyself = false;
                           OnSysCommand(SC_MINIMIZE, 0);
                       });
}

void CPardovanceAttendantClientDlg::setVisible(bool visible)
{
    if (visible && m_pModel && m_pModel->IsWizardMode())
        return;
    CTrayDialog::setVisible(visible);
}

void CPardovanceAttendantClientDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter that no control took never end the main window.
    if (RouteKeyDown(event->key() == Qt::Key_Escape ? KEY_ESCAPE
                     : (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) ? KEY_RETURN
                                                                                          : 0) != KEY_PASS)
    {
        event->accept();
        return;
    }
    CTrayDialog::keyPressEvent(event);
}

bool CPardovanceAttendantClientDlg::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress && widget && widget->window() == this)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter never reaches a control of the main window (no default button is pressed).
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            RouteKeyDown(KEY_RETURN) == KEY_SWALLOW)
            return true;
    }
    return CTrayDialog::eventFilter(watched, event);
}
