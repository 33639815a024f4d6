// The main window's panels and preferences: the address book, the chat and pop-up hooks, the
// call-log window, the window's configuration and the console preferences sheet.
#include "PardovanceAttendantClientDlg.h"

#include "ClientSettings.h"
#include "Logger.h"
#include "ViewLogic.h"

#include <QCheckBox>
#include <QListView>

void CPardovanceAttendantClientDlg::InitPanels()
{
}

QAbstractItemView* CPardovanceAttendantClientDlg::CreateAddressBookList()
{
    auto* view = new QListView;
    view->setViewMode(QListView::IconMode);
    view->setAccessibleName("Address Book list");
    return view;
}

void CPardovanceAttendantClientDlg::OnBnClickedViewAddressBook()
{
    SelectTab(TAB_ADDRESS_BOOK);
}

void CPardovanceAttendantClientDlg::OnConsolePreferences()
{
    PV_LOG << "the console preferences sheet opens here";
}

void CPardovanceAttendantClientDlg::OnViewCallLogs()
{
    PV_LOG << "the call-log window opens here";
}

void CPardovanceAttendantClientDlg::OnEmailApplicationLogs()
{
    PV_LOG << "the log e-mailing dialog opens here";
}

void CPardovanceAttendantClientDlg::OnAvailableForChat()
{
    PV_LOG << "the chat availability toggles here";
}

void CPardovanceAttendantClientDlg::RefreshChatWindowsLook()
{
}

void CPardovanceAttendantClientDlg::RefreshCallLogsLook()
{
}

void CPardovanceAttendantClientDlg::ReadConfiguration()
{
    ClientSettings* settings = ClientSettings::Instance();
    if (!settings)
        return;
    SetDisplayOption(settings->getDisplaycolorOption());
    m_bMenuBarShown = settings->getShowMenuBar();
    m_bShowMinimizeInfo = settings->getShowMinimizeInfo();
    m_bWindowTrayMinimize = settings->getMinimizeToTray();
    m_pLinesCheck->setChecked(settings->getShowCOLines());
    m_pLayout->SetExtensionControlHeight(settings->getExtensionControlHeight());
}

void CPardovanceAttendantClientDlg::WriteConfiguration()
{
    ClientSettings* settings = ClientSettings::Instance();
    if (!settings)
        return;
    settings->setShowMenuBar(m_bMenuBarShown);
    settings->setShowMinimizeInfo(m_bShowMinimizeInfo);
    settings->setMinimizeToTray(m_bWindowTrayMinimize);
    settings->setShowCOLines(AreLinesShown());
    settings->SaveSettings();
}
