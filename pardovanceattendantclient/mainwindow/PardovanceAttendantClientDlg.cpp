#include "PardovanceAttendantClientDlg.h"

#include "CAuthentication.h"
#include "CClientUpdateThread.h"
#include "CConfigurationChangeWarningThread.h"
#include "CDialogThread.h"
#include "CDisconnectWarning.h"
#include "CMessageBoxDialog.h"
#include "CParkNotification.h"
#include "CPortSelector.h"
#include "CReconnectingServerToPBXThread.h"
#include "CReconnectingToServerWarning.h"
#include "CServerOptionsCommAndState.h"
#include "CServerOptionsConnectedClients.h"
#include "CServerOptionsExtensions.h"
#include "CTreePropSheet.h"
#include "ClientSettings.h"
#include "ConsoleListModels.h"
#include "ConsoleWindowThreads.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "QwdTheme.h"
#include "ServerOptions.h"
#include "ShellUtil.h"

#include <QAction>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

CPardovanceAttendantClientDlg* CPardovanceAttendantClientDlg::m_pInstance = nullptr;

namespace
{
// The login dialog of the shared library behind the interface the logic uses.
class CLoginPrompt : public ILoginPrompt
{
public:
    CLoginPrompt(const CString& extension, const CString& serverIP, int serverPort, bool focusPassword)
        : m_dialog(extension, CString(), serverIP, serverPort, nullptr, AuthTypeConsole, focusPassword)
    {
    }
    void SetValues(const CLoginValues& values) override
    {
        m_dialog.setUserName(values.userName.str());
        m_dialog.setPassword(values.password.str());
        m_dialog.setRememberMe(values.rememberMe);
        m_dialog.setSavePassword(values.savePassword);
        m_dialog.setSignInAuto(values.signInAuto);
        m_dialog.setIgnoreSignInAuto(values.ignoreSignInAuto);
        m_dialog.setServerIP(values.serverIP.str());
        m_dialog.setServerPort(values.serverPort);
    }
    CLoginValues GetValues() const override
    {
        CLoginValues values;
        values.userName = m_dialog.getUserName();
        values.password = m_dialog.getPassword();
        values.rememberMe = m_dialog.getRememberMe();
        values.savePassword = m_dialog.getSavePassword();
        values.signInAuto = m_dialog.getSignInAuto();
        values.ignoreSignInAuto = m_dialog.getIgnoreSignInAuto();
        values.serverIP = m_dialog.getServerIP();
        values.serverPort = m_dialog.getServerPort();
        return values;
    }
    void SetAuthErrorMode() override { m_dialog.SetAuthErrorMode(); }
    void IgnoreSignInAutomaticallyForOneTurn() override { m_dialog.IngoreSignInAutomaticallyForOneTurn(); }
    void RemoveWarning() override { m_dialog.RemoveWarning(); }
    INT_PTR DoModal() override { return m_dialog.DoModal(); }

private:
    CAuthentication m_dialog;
};

template <class Thread> std::shared_ptr<Thread> BeginSuspended()
{
    return AfxBeginThread<Thread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
}

QListView* MakeTileView(QWidget* parent, QSize grid)
{
    auto* view = new QListView(parent);
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setUniformItemSizes(true);
    view->setGridSize(grid);
    view->setSpacing(2);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    return view;
}
} // namespace

CPardovanceAttendantClientDlg::CPardovanceAttendantClientDlg(
    const CConsoleTimings& timings, CPardovanceAttendantClientCore::LinkFactory linkFactory, CWnd* pParent)
    : CTrayDialog(pParent, IDD)
{
    PV_TRACE("CPardovanceAttendantClientDlg::CPardovanceAttendantClientDlg");
    m_pInstance = this;
    m_pCore = std::make_unique<CPardovanceAttendantClientCore>(this, timings, std::move(linkFactory));
    setWindowTitle("Halvendrix Console");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    QwdTheme::PrepareWindow(this);
    BuildLayout();
}

CPardovanceAttendantClientDlg::~CPardovanceAttendantClientDlg()
{
    PV_TRACE("CPardovanceAttendantClientDlg::~CPardovanceAttendantClientDlg");
    // The models stop following the rows before the logic goes.
    for (auto*& model : m_pExtensionModels)
    {
        delete model;
        model = nullptr;
    }
    delete m_pLinesModel;
    delete m_pCallsModel;
    m_pLinesModel = nullptr;
    m_pCallsModel = nullptr;
    m_pCore.reset();
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

void CPardovanceAttendantClientDlg::BuildLayout()
{
    m_pMenuBar = new QMenuBar(this);
    QMenu* file = m_pMenuBar->addMenu("&File");
    QObject::connect(file->addAction("Log Out"), &QAction::triggered, this,
                     [this] { OnMenuCommand(ID_FILE_LOGOUT); });
    file->addSeparator();
    QObject::connect(file->addAction("E&xit"), &QAction::triggered, this,
                     [this] { OnMenuCommand(ID_FILE_EXIT); });
    QMenu* view = m_pMenuBar->addMenu("&View");
    m_pServerOptionsAction = view->addAction("Communications Manager Options...");
    m_pServerOptionsAction->setEnabled(false);
    QObject::connect(m_pServerOptionsAction, &QAction::triggered, this,
                     [this] { OnMenuCommand(ID_VIEW_SERVER_OPTIONS); });

    m_pTabs = new QTabBar(this);
    m_pTabs->setObjectName("ExtensionTabs");
    for (const char* title : {"All Extensions", "Local", "Remote", "Ring Groups"})
        m_pTabs->addTab(title);
    m_pTabs->setExpanding(false);
    m_pExtensionStack = new QStackedWidget(this);
    for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
    {
        m_pExtensionViews[tab] = MakeTileView(m_pExtensionStack, QSize(104, 58));
        m_pExtensionViews[tab]->setObjectName(QString("ExtensionList%1").arg(tab));
        m_pExtensionViews[tab]->setIconSize(QSize(62, 24));
        m_pExtensionModels[tab] = new CExtensionListModel(*m_pCore, tab);
        m_pExtensionViews[tab]->setModel(m_pExtensionModels[tab]);
        m_pExtensionStack->addWidget(m_pExtensionViews[tab]);
    }
    QObject::connect(m_pTabs, &QTabBar::currentChanged, this, [this](int tab) { OnTabChanged(tab); });

    m_pLinesView = MakeTileView(this, QSize(104, 22));
    m_pLinesView->setViewMode(QListView::ListMode);
    m_pLinesView->setFlow(QListView::LeftToRight);
    m_pLinesView->setWrapping(true);
    m_pLinesView->setUniformItemSizes(false);
    m_pLinesView->setGridSize(QSize());
    m_pLinesView->setSpacing(5);
    m_pLinesView->setObjectName("LinesList");
    m_pLinesView->setIconSize(QSize(14, 14));
    m_pLinesModel = new CLinesListModel(*m_pCore);
    m_pLinesView->setModel(m_pLinesModel);
    m_pLinesView->setStyleSheet("QListView { background: rgb(244,245,235); }");

    m_pQueuesView = new QListWidget(this);
    m_pQueuesView->setObjectName("QueuesList");

    m_pCallsView = new QTableView(this);
    m_pCallsView->setObjectName("CMyCallsRows");
    m_pCallsModel = new CMyCallsModel(*m_pCore);
    m_pCallsView->setModel(m_pCallsModel);
    m_pCallsView->setShowGrid(true);
    m_pCallsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pCallsView->verticalHeader()->hide();
    m_pCallsView->horizontalHeader()->setStretchLastSection(true);
    m_pCallsView->setStyleSheet("QTableView { background: rgb(226,228,235); color: rgb(20,20,20); }");
    const int widths[] = {80, 170, 130, 80};
    for (int column = 0; column < 4; ++column)
        m_pCallsView->setColumnWidth(column, widths[column]);

    auto caption = [this](const char* text)
    {
        auto* label = new QLabel(text, this);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };
    auto* linesPanel = new QWidget(this);
    auto* linesLayout = new QVBoxLayout(linesPanel);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->addWidget(caption("Lines"));
    linesLayout->addWidget(m_pLinesView);
    auto* queuesPanel = new QWidget(this);
    auto* queuesLayout = new QVBoxLayout(queuesPanel);
    queuesLayout->setContentsMargins(0, 0, 0, 0);
    queuesLayout->addWidget(caption("Parked and held calls"));
    queuesLayout->addWidget(m_pQueuesView);
    auto* middle = new QSplitter(Qt::Horizontal, this);
    middle->addWidget(linesPanel);
    middle->addWidget(queuesPanel);
    middle->setStretchFactor(0, 3);
    middle->setStretchFactor(1, 2);

    auto* callsPanel = new QWidget(this);
    auto* callsLayout = new QVBoxLayout(callsPanel);
    callsLayout->setContentsMargins(0, 0, 0, 0);
    callsLayout->addWidget(caption("My calls"));
    callsLayout->addWidget(m_pCallsView);

    auto* extensionsPanel = new QWidget(this);
    auto* extensionsLayout = new QVBoxLayout(extensionsPanel);
    extensionsLayout->setContentsMargins(0, 0, 0, 0);
    extensionsLayout->setSpacing(0);
    extensionsLayout->addWidget(m_pTabs);
    extensionsLayout->addWidget(m_pExtensionStack);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(extensionsPanel);
    split->addWidget(middle);
    split->addWidget(callsPanel);
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 2);
    split->setStretchFactor(2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(m_pMenuBar);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->addWidget(split);
    resize(860, 660);
}

void CPardovanceAttendantClientDlg::SetWizardMode()
{
    m_pCore->SetWizardMode(true);
    // Shown or not as the dialog's logic says, the window itself never reaches the screen: only
    // the options sheet does.
    setAttribute(Qt::WA_DontShowOnScreen, true);
}

QListView* CPardovanceAttendantClientDlg::GetExtensionView(int tabType) const
{
    return tabType >= 0 && tabType < EXTENSION_TAB_COUNT ? m_pExtensionViews[tabType] : nullptr;
}

BOOL CPardovanceAttendantClientDlg::OnInitDialog()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnInitDialog");
    CTrayDialog::OnInitDialog();
    if (ClientSettings* settings = ClientSettings::Instance())
        m_bMinimizeToTray = settings->getMinimizeToTray() ? TRUE : FALSE;
    TraySetIcon(QwdTheme::WindowIcon());
    TraySetToolTip("Halvendrix Console");
    auto* trayMenu = new QMenu(this);
    QObject::connect(trayMenu->addAction("Log Out"), &QAction::triggered, this,
                     [this] { OnMenuCommand(ID_TRAY_LOGOUT); });
    QObject::connect(trayMenu->addAction("Close"), &QAction::triggered, this,
                     [this] { OnMenuCommand(ID_TRAY_CLOSE); });
    TraySetMenu(trayMenu);
    m_pCore->OnInitDialog();
    OnTabChanged(m_pTabs->currentIndex());
    return TRUE;
}

void CPardovanceAttendantClientDlg::OnTabChanged(int tab)
{
    if (tab < 0)
        return;
    m_pCore->SetCurrentView(tab);
    // In the single-tab layout every tab shows the combined list.
    int shown = m_pCore->IsThreeTabLayout() ? tab : 0;
    m_pExtensionStack->setCurrentIndex(shown);
}

void CPardovanceAttendantClientDlg::OnInitialLoadApplied()
{
    m_pTabs->setTabVisible(1, m_pCore->IsThreeTabLayout());
    m_pTabs->setTabVisible(2, m_pCore->IsThreeTabLayout());
    m_pTabs->setTabVisible(3, m_pCore->IsThreeTabLayout());
    OnTabChanged(m_pTabs->currentIndex());
    RefreshQueues();
}

void CPardovanceAttendantClientDlg::OnCancel()
{
    // The close box and Escape run the exit sequence.
    m_pCore->OnCancel();
}

void CPardovanceAttendantClientDlg::OnOK()
{
    // Enter does not close the main window.
}

void CPardovanceAttendantClientDlg::OnMenuCommand(int command)
{
    switch (command)
    {
    case ID_FILE_EXIT:
    case ID_TRAY_CLOSE:
        m_pCore->OnExit();
        break;
    case ID_FILE_LOGOUT:
    case ID_TRAY_LOGOUT:
        m_pCore->OnFileLogout();
        break;
    case ID_VIEW_SERVER_OPTIONS:
        m_pCore->OnViewServerOptions();
        break;
    default:
        break;
    }
}

void CPardovanceAttendantClientDlg::OnTimer(UINT_PTR nIDEvent)
{
    m_pCore->OnTimer(static_cast<UINT>(nIDEvent));
    if (nIDEvent == TIMER_BLINK)
        RefreshQueues();
}

QString CPardovanceAttendantClientDlg::PartyLabel(int party) const
{
    QString label;
    CPardovanceAttendantClientCore& core = *m_pCore;
    if (IsValidExtension(party) || IsValidRingGroup(party))
        label = QString::fromStdString(core.GetExtensionMapData(0, party).m_name.str());
    else if (IsValidLine(party))
    {
        CLineData line = core.GetLineMapData(party);
        const char* kind = line.m_lineType == 1 ? "VoIP" : (line.m_lineType == 2 ? "PRI" : "Line");
        label = QString("%1 %2").arg(kind).arg(line.GetDisplayNumber());
        auto callerId = core.GetCallerIdMap().find(party);
        if (callerId != core.GetCallerIdMap().end())
        {
            QString caller =
                QString::fromStdString((callerId->second.name + " " + callerId->second.number).str())
                    .trimmed();
            if (!caller.isEmpty())
                label += " (" + caller + ")";
        }
    }
    return label.trimmed().isEmpty() ? QString::number(party) : label.trimmed();
}

void CPardovanceAttendantClientDlg::RefreshQueues()
{
    QStringList lines;
    // The server reports every slot; an empty one holds no party.
    for (const auto& [slot, info] : m_pCore->GetParkMap())
        if (IsValidParkSlot(slot) && (IsValidExtension(info.party) || IsValidLine(info.party)))
            lines << QString("Park %1: %2").arg(slot).arg(PartyLabel(info.party));
    for (const auto& [holder, entries] : m_pCore->GetHoldQueueMap())
        for (const HoldQueueEntry& entry : entries)
            lines << QString("%1 %2: %3")
                         .arg(entry.queued ? "Queued at" : "Held by")
                         .arg(PartyLabel(holder))
                         .arg(PartyLabel(entry.number));
    QStringList shown;
    for (int row = 0; row < m_pQueuesView->count(); ++row)
        shown << m_pQueuesView->item(row)->text();
    if (shown != lines)
    {
        m_pQueuesView->clear();
        m_pQueuesView->addItems(lines);
    }
}

// ---- IMainWindowView.

void CPardovanceAttendantClientDlg::SetTimer(UINT id, UINT periodMs)
{
    CDialog::SetTimer(id, periodMs);
}

void CPardovanceAttendantClientDlg::KillTimer(UINT id)
{
    CDialog::KillTimer(id);
}

int CPardovanceAttendantClientDlg::MessageBox(const CString& text, const CString& caption, UINT type)
{
    return ::MessageBox(this, text, caption, type);
}

std::unique_ptr<ILoginPrompt> CPardovanceAttendantClientDlg::CreateLoginPrompt(const CString& extension,
                                                                               const CString& serverIP,
                                                                               int serverPort,
                                                                               bool focusPassword)
{
    return std::make_unique<CLoginPrompt>(extension, serverIP, serverPort, focusPassword);
}

void CPardovanceAttendantClientDlg::PostQuit()
{
    ::PostQuitMessage(0);
}

void CPardovanceAttendantClientDlg::EndMainDialog(int result)
{
    EndDialog(result);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartReconnectingWarning(HWND destination)
{
    auto thread = BeginSuspended<CReconnectingToServerWarningThread>();
    if (!thread)
        return nullptr;
    thread->SetDestinationHwnd(destination);
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartReconnectingToPBXWindow(HWND destination,
                                                                                           UINT cancelMessage,
                                                                                           UINT exitMessage)
{
    auto thread = BeginSuspended<CReconnectingServerToPBXThread>();
    if (!thread)
        return nullptr;
    thread->SetDestinationHwnd(destination);
    thread->SetOnCancelMessage(cancelMessage);
    thread->SetOnExitMessage(exitMessage);
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartMessageWindow(const CString& text,
                                                                                 bool postCloseOnOK,
                                                                                 HWND destination,
                                                                                 UINT closeMessage)
{
    auto thread = BeginSuspended<CDialogThread>();
    if (!thread)
        return nullptr;
    thread->SetCaption(text);
    thread->SetPostCloseOnOK(postCloseOnOK);
    thread->SetDestinationHwnd(destination);
    thread->SetOnCloseMessage(closeMessage);
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartConfigurationChangeWarning()
{
    auto thread = AfxBeginThread<CConfigurationChangeWarningThread>();
    return thread ? std::make_shared<CWindowThreadHandle>(thread) : nullptr;
}

std::shared_ptr<IWindowThread>
CPardovanceAttendantClientDlg::StartDisconnectWarning(int timeoutSeconds, bool initiator, HWND destination)
{
    auto thread = BeginSuspended<CDisconnectWarningThread>();
    if (!thread)
        return nullptr;
    thread->SetWarningTimeout(timeoutSeconds);
    thread->SetInitiatorMode(initiator);
    thread->SetDestinationHwnd(destination);
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartClientUpdateWindow(int updateMode,
                                                                                      int packetCount,
                                                                                      HWND destination,
                                                                                      UINT cancelMessage)
{
    auto thread = BeginSuspended<CClientUpdateThread>();
    if (!thread)
        return nullptr;
    thread->SetUpdateMode(static_cast<UpdateMode>(updateMode));
    thread->SetDestinationHwnd(destination);
    thread->SetNoOfPackets(packetCount);
    thread->SetOnCancelMessage(cancelMessage);
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

void CPardovanceAttendantClientDlg::SetWindowTitle(const CString& title)
{
    SetWindowText(title);
}

void CPardovanceAttendantClientDlg::SetTrayTip(const CString& text)
{
    TraySetToolTip(text.GetString());
}

void CPardovanceAttendantClientDlg::HideTrayIcon()
{
    TrayHide();
}

void CPardovanceAttendantClientDlg::EnableAdminUI(bool enable)
{
    m_pServerOptionsAction->setEnabled(enable);
}

int CPardovanceAttendantClientDlg::GetExtensionListHeight()
{
    return m_pExtensionStack ? m_pExtensionStack->height() : 0;
}

bool CPardovanceAttendantClientDlg::StartProgram(const CString& path)
{
    return RunProgram(path.GetString());
}

void CPardovanceAttendantClientDlg::ParkNotification(int slot)
{
    CString text;
    text.Format("%d", slot);
    CParkNotification notification(text, this);
    if (notification.DoModal() != IDCANCEL)
        PV_LOG << "paging the parked call is a call action of the window";
}

INT_PTR CPardovanceAttendantClientDlg::RunServerOptionsSheet()
{
    PV_TRACE("CPardovanceAttendantClientDlg::RunServerOptionsSheet");
    CServerOptionsCommAndState communication(this);
    CServerOptionsExtensions extensions(this);
    CServerOptionsConnectedClients connectedClients(this);
    CTreePropSheet sheet("Halvendrix Console Communications Manager Administration", this);
    sheet.SetHost(this);
    if (IsWizardMode())
        sheet.SetAppWindow(this);
    sheet.AddPage(&communication);
    sheet.AddPage(&extensions);
    sheet.AddPage(&connectedClients);
    sheet.SetActivePage(0);
    m_pServerOptionsSheet = &sheet;
    m_pCommunicationPage = &communication;
    INT_PTR result = sheet.DoModal();
    m_pServerOptionsSheet = nullptr;
    m_pCommunicationPage = nullptr;
    return result;
}

void CPardovanceAttendantClientDlg::EnableServerOptionsApply(bool enable)
{
    if (m_pServerOptionsSheet)
        m_pServerOptionsSheet->EnableApplyButton(enable ? TRUE : FALSE);
}

// ---- IPropSheetHost.

void CPardovanceAttendantClientDlg::PostOptionsValidationError(int nCode)
{
    if (m_pServerOptionsSheet && m_hCommunicationPage)
        ::PostMessage(m_hCommunicationPage, WM_APP_OPTIONS_VALIDATION_ERROR, static_cast<WPARAM>(nCode), 0);
}

bool CPardovanceAttendantClientDlg::HandlePropSheetClose(bool bOk)
{
    return CPardovanceAttendantClientCore::HandlePropSheetClose(bOk);
}

void CPardovanceAttendantClientDlg::UpdateServerOptionsPagesData()
{
    if (m_pCommunicationPage)
        m_pCommunicationPage->ApplyValues();
}

void CPardovanceAttendantClientDlg::PostPropSheetApplyPressed()
{
    if (!m_pServerOptionsSheet)
        return;
    CPardovanceAttendantClientCore::PostPropSheetApplyPressed();
    m_pServerOptionsSheet->EnableApplyButton(FALSE);
}

// ---- IConsoleHost and IServerOptionsPagesHost.

HWND CPardovanceAttendantClientDlg::GetMainHwnd() const
{
    return m_pCore->GetSafeHwnd();
}

CComlink* CPardovanceAttendantClientDlg::GetComLink() const
{
    return m_pCore->GetComLink();
}

bool CPardovanceAttendantClientDlg::IsServerConnected() const
{
    return m_pCore->IsServerConnected();
}

bool CPardovanceAttendantClientDlg::IsWizardMode() const
{
    return m_pCore->IsWizardMode();
}

bool CPardovanceAttendantClientDlg::IsInitialLoadFinished() const
{
    return m_pCore->IsInitialLoadFinished();
}

int CPardovanceAttendantClientDlg::GetBoxDisconnectReason() const
{
    return m_pCore->GetBoxDisconnectReason();
}

int CPardovanceAttendantClientDlg::GetDisplayOption() const
{
    ClientSettings* settings = ClientSettings::Instance();
    int option = settings ? settings->getDisplaycolorOption() : 0;
    return option >= 0 && option <= 3 ? option : 0;
}

std::string CPardovanceAttendantClientDlg::GetPreferredHG() const
{
    ClientSettings* settings = ClientSettings::Instance();
    return settings ? settings->getC2CHG() : std::string();
}

int CPardovanceAttendantClientDlg::GetC2CDblClickAction() const
{
    ClientSettings* settings = ClientSettings::Instance();
    return settings ? settings->getC2CDblClkAction() : 0;
}

void CPardovanceAttendantClientDlg::DialNumber(bool /*bExternal*/, const std::string& /*name*/,
                                               const std::string& number)
{
    PV_LOG << "dialling " << number << " is a call action of the window";
}

std::map<int, ParkedCallInfo> CPardovanceAttendantClientDlg::GetParkedCalls() const
{
    std::map<int, ParkedCallInfo> parked;
    for (const auto& [slot, info] : m_pCore->GetParkMap())
        parked[slot] = ParkedCallInfo{info.party, static_cast<std::time_t>(info.since)};
    return parked;
}

CString CPardovanceAttendantClientDlg::GetExtensionName(int nURL) const
{
    return m_pCore->GetExtensionName(nURL);
}

bool CPardovanceAttendantClientDlg::GetParkedLineName(int nLine, CString& name, CString& number) const
{
    return m_pCore->GetCallerLineName(nLine, name, number);
}

void CPardovanceAttendantClientDlg::SendUnparkMessage(int nSlot)
{
    PV_LOG << "unparking slot " << nSlot << " is a call action of the window";
}

void CPardovanceAttendantClientDlg::SetOptionsDialogHandle(HWND hWnd)
{
    m_hCommunicationPage = hWnd;
    m_pCore->SetOptionsDialogHandle(hWnd);
}

void CPardovanceAttendantClientDlg::SetExtensionsDialogHandle(HWND hWnd)
{
    m_pCore->SetExtensionsDialogHandle(hWnd);
}

void CPardovanceAttendantClientDlg::SetConnectedClientsDialogHandle(HWND hWnd)
{
    m_pCore->SetConnectedClientsDialogHandle(hWnd);
}

void CPardovanceAttendantClientDlg::ConnectServer()
{
    m_pCore->ConnectServer();
}

void CPardovanceAttendantClientDlg::DisconnectServer()
{
    m_pCore->DisconnectServer();
}

void CPardovanceAttendantClientDlg::SendConnectedUsersListRequest()
{
    m_pCore->SendConnectedUsersListRequest();
}

void CPardovanceAttendantClientDlg::PostSendDisconnectServerWarning(int nSeconds)
{
    CPardovanceAttendantClientCore::PostSendDisconnectServerWarning(nSeconds);
}

void CPardovanceAttendantClientDlg::PostDisplayReconnectingServerToPBXDialog()
{
    CPardovanceAttendantClientCore::PostDisplayReconnectingServerToPBXDialog();
}

INT_PTR CPardovanceAttendantClientDlg::RunPortSelector(int& port)
{
    CPortSelector selector(this);
    INT_PTR result = selector.DoModal();
    if (result == IDOK)
        port = selector.GetPort();
    return result;
}

void CPardovanceAttendantClientDlg::WaitKeepingWindowAlive(UINT ms)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
}
