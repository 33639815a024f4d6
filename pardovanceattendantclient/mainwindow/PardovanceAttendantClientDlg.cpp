/*
 * Implements the main window: it creates the logic's model and the views around it, carries out
 * what the model asks of its window, and hands timers and option sheet events back to the model.
 * The constructor builds the parts in the order of their dependencies, OnInitDialog reads the
 * settings and lays out the controls, and the destructor takes the views down before the model.
 * Warnings and progress windows run on thread objects that the model holds through IWindowThread
 * handles. Two pointers lead to the server options sheet and its first page, and are set just
 * while that sheet runs.
 */
#include "PardovanceAttendantClientDlg.h"

#include "CAddressBookPanel.h"
#include "CCallActionsView.h"
#include "CLinesPanel.h"

#include "CClientUpdateThread.h"
#include "CCompactingDBDialog.h"
#include "CConfigurationChangeWarningThread.h"
#include "CDialogThread.h"
#include "CDisconnectWarning.h"
#include "CMessageBoxDialog.h"
#include "CConsoleNotices.h"
#include "CPortSelector.h"
#include "CReconnectingServerToPBXThread.h"
#include "CReconnectingToServerWarning.h"
#include "CServerOptionsCommAndState.h"
#include "CServerOptionsConnectedClients.h"
#include "CServerOptionsExtensions.h"
#include "CTreePropSheet.h"
#include "ChildWatch.h"
#include "ConsoleListModels.h"
#include "ConsoleWindowThreads.h"
#include "LoginPrompt.h"
#include "Logger.h"
#include "Process.h"
#include "QwdTheme.h"
#include "ServerOptions.h"
#include "SchemeResources.h"
#include "ShellUtil.h"

#include <QAction>
#include <QEventLoop>
#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace
{
// Creates the thread object without letting it run, so that a caller can set its host, texts and
// callbacks before the thread reads them. The caller checks for null first and calls ResumeThread
// after the last setter; without that call the window would not appear.
template <class Thread> std::shared_ptr<Thread> BeginSuspended()
{
    return AfxBeginThread<Thread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
}

} // namespace

CPardovanceAttendantClientDlg::CPardovanceAttendantClientDlg(
    const CConsoleTimings& timings, CConsoleModel::LinkFactory linkFactory, CWnd* pParent)
    : CTrayDialog(pParent, IDD)
{
    PV_TRACE("CPardovanceAttendantClientDlg::CPardovanceAttendantClientDlg");
    // The model comes first because the panels and the menus below take a reference to it.
    m_pModel = std::make_unique<CConsoleModel>(this, timings, std::move(linkFactory));
    setWindowTitle("Halvendrix Console");
    // A caption, a system menu, a sizing border and a minimize box, but no maximize box (the
    // customize hint makes the window manager offer exactly these).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QwdTheme::PrepareWindow(this);
    // The window is passed several times because a view takes one parameter for each of the
    // window's interfaces it uses.
    m_pCallActions = std::make_unique<CCallActionsView>(*this, *this, *this, *this, *m_pModel);
    m_pAddressBook = std::make_unique<CAddressBookPanel>(*this, *this, *m_pModel);
    m_pLinesPanel = std::make_unique<CLinesPanel>(*this, *this, *m_pModel);
    m_pLook = std::make_unique<CMainWindowLook>([this](int id) { return GetControl(id); }, Options());
    m_pMenus = std::make_unique<CMainWindowMenus>(*this, static_cast<IMainMenuHost&>(*this), *m_pModel,
                                                  *m_pLinesPanel);
    // Built last: it takes references to the look and the three views as well as the menu bar, so
    // all of them must exist by now. It is also the first to go in the destructor.
    m_pLayout = std::make_unique<CMainWindowLayout>(*this, static_cast<IMainWindowLayoutHost&>(*this), *m_pLook, Options(), m_pMenus->GetMenuBar(),
                                                    CMainWindowLayout::Views{*m_pLinesPanel, *m_pCallActions,
                                                                             *m_pAddressBook});
    // Installed on the application, so the window's filter sees the events of every object in the
    // main thread, not just its own.
    qApp->installEventFilter(this);
}

CPardovanceAttendantClientDlg::~CPardovanceAttendantClientDlg()
{
    PV_TRACE("CPardovanceAttendantClientDlg::~CPardovanceAttendantClientDlg");
    // The filter goes before the views do, or an event could still reach a window that is partly
    // taken down. qApp is null when the application object is already gone.
    if (qApp)
        qApp->removeEventFilter(this);
    // The lists go before their models, and the models stop following the rows before the
    // logic goes.
    m_pLayout.reset();
    m_pCallActions.reset();
    m_pAddressBook.reset();
    m_pLinesPanel.reset();
    m_pModel.reset();
}

BOOL CPardovanceAttendantClientDlg::OnInitDialog()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnInitDialog");
    CTrayDialog::OnInitDialog();
    m_splash.Init(this);
    // The close box always hides the window into the notification area; only the minimize
    // command follows the operator's setting (MinimizeMe).
    m_bMinimizeToTray = TRUE;
    TraySetIcon(QwdTheme::WindowIcon());
    TraySetToolTip("Halvendrix Console");
    TraySetMenu(m_pMenus->CreateTrayMenu());
    // The logic reads its settings and starts the timers; the login dialog is posted.
    m_pModel->OnInitDialog();
    ReadConfiguration();
    // The steps from here on use the settings read above, such as the three-tab choice, the menu
    // bar flag and the line label mode, so none of them can move ahead of the reading.
    m_pLook->CreateBitmapButtons(IsThreeTabLayout());
    m_pLayout->AdjustLocalAllTabButton(true);
    m_pLayout->ShowTabButtons();
    UpdateLook();
    m_pLinesPanel->CheckShowLines();
    m_pLayout->AdjustControlsSizesAndPositions();
    if (!Options().m_bShowMenuBar)
        m_pLayout->PlaceMenuAndClient();
    m_pMenus->ConnectSortMenuToTabs();
    m_pMenus->OnUpdateSortMenu();
    m_pMenus->UpdateLineLabelChecks(m_pModel->GetSettings().AreLinesShownAsPhones());
    m_pCallActions->InitCallActions();
    InitPanels();
    m_pLayout->SetFocusToCurrentTabView();
    // The earlier call passed a fixed true; this one follows the tab that is current by now.
    m_pLayout->AdjustLocalAllTabButton(m_pLayout->GetCurrentTab() == 1);
    return TRUE;
}

void CPardovanceAttendantClientDlg::OnInitialLoadApplied()
{
    // The lists were filled again: the lines list may have changed its number of rows.
    CMainWindowLook::SetIconWidth(m_pModel->GetSiteModel().GetSiteDirectory());
    // The tab buttons are settled before the positions are worked out, and the Local/All button
    // comes last, from the tab in front after AdjustTabsView.
    m_pLayout->ShowTabButtons();
    m_pLayout->AdjustControlsSizesAndPositions();
    m_pLayout->AdjustTabsView();
    m_pLayout->AdjustLocalAllTabButton(m_pLayout->GetCurrentTab() == 1);
}

void CPardovanceAttendantClientDlg::OnCancel()
{
    // Escape and the dialog's cancel never end the main window: the exit commands do.
}

void CPardovanceAttendantClientDlg::OnOK()
{
    // Enter never ends the main window.
}

void CPardovanceAttendantClientDlg::OnTimer(UINT_PTR nIDEvent)
{
    // The model starts its timers through SetTimer below and tells them apart by the id that comes
    // back here.
    m_pModel->OnTimer(static_cast<UINT>(nIDEvent));
}

// ---- IMainWindowView.

void CPardovanceAttendantClientDlg::SetTimer(UINT id, UINT periodMs)
{
    // The base class is named because a plain SetTimer would find this method again and call
    // itself without end. The same holds for KillTimer below.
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

std::shared_ptr<IWindowThread>
CPardovanceAttendantClientDlg::StartReconnectingWarning(std::shared_ptr<IReconnectingWarningHost> host)
{
    auto thread = BeginSuspended<CReconnectingToServerWarningThread>();
    // Null tells the model that no window was started; nothing has been set up yet, so there is
    // nothing to undo.
    if (!thread)
        return nullptr;
    thread->SetHost(std::move(host));
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread>
CPardovanceAttendantClientDlg::StartReconnectingToPBXWindow(std::shared_ptr<IReconnectingToPBXHost> host)
{
    auto thread = BeginSuspended<CReconnectingServerToPBXThread>();
    if (!thread)
        return nullptr;
    // Without a host the window is started all the same, with both callbacks left unset.
    if (host)
    {
        // The lambdas hold the shared pointer by value, so the host stays alive for as long as the
        // thread keeps them, even when the model has dropped its own reference.
        thread->SetOnCancel([host] { host->CancelReconnect(); });
        thread->SetOnExit([host] { host->CloseConsole(); });
    }
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartMessageWindow(const CString& text,
                                                                                 bool postCloseOnOK,
                                                                                 std::function<void()> onClose)
{
    auto thread = BeginSuspended<CDialogThread>();
    if (!thread)
        return nullptr;
    thread->SetCaption(text);
    thread->SetPostCloseOnOK(postCloseOnOK);
    thread->SetOnClose(std::move(onClose));
    // What the console says of its connection stays above the console: a click on the console
    // must not hide it and leave an empty window with no visible reason.
    thread->SetOwnedByMainWindow(true);
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartConfigurationChangeWarning()
{
    // Nothing has to be set on this thread beforehand, so it starts running at once instead of
    // suspended.
    auto thread = AfxBeginThread<CConfigurationChangeWarningThread>();
    return thread ? std::make_shared<CWindowThreadHandle>(thread) : nullptr;
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartDisconnectWarning(
    int timeoutSeconds, bool initiator, std::shared_ptr<IDisconnectWarningHost> host)
{
    auto thread = BeginSuspended<CDisconnectWarningThread>();
    if (!thread)
        return nullptr;
    thread->SetWarningTimeout(timeoutSeconds);
    thread->SetInitiatorMode(initiator);
    thread->SetHost(std::move(host));
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

std::shared_ptr<IWindowThread> CPardovanceAttendantClientDlg::StartClientUpdateWindow(int updateMode,
                                                                                      int packetCount,
                                                                                      std::function<void()> onCancel)
{
    auto thread = BeginSuspended<CClientUpdateThread>();
    if (!thread)
        return nullptr;
    // The mode arrives as a plain number and is cast without a check, so the caller must pass a
    // value of UpdateMode.
    thread->SetUpdateMode(static_cast<UpdateMode>(updateMode));
    thread->SetNoOfPackets(packetCount);
    thread->SetOnCancel(std::move(onCancel));
    thread->ResumeThread();
    return std::make_shared<CWindowThreadHandle>(thread);
}

void CPardovanceAttendantClientDlg::ShowSplash()
{
    m_splash.Show();
}

void CPardovanceAttendantClientDlg::HideSplash()
{
    if (QWidget* splash = m_splash.GetWindow())
        splash->hide();
}

bool CPardovanceAttendantClientDlg::RunCompactingDialog(std::function<bool()> compaction)
{
    // Without a parent: the main window is on its way out.
    CCompactingDBDialog dialog(std::move(compaction));
    dialog.DoModal();
    // True says that the dialog was run, not that the compaction succeeded: the result of DoModal
    // is not looked at.
    return true;
}

void CPardovanceAttendantClientDlg::SetWindowTitle(const CString& title)
{
    SetWindowText(title);
}

void CPardovanceAttendantClientDlg::SetTrayTip(const CString& text)
{
    TraySetToolTip(text.GetString());
}

void CPardovanceAttendantClientDlg::ShowNotice(const CString& text)
{
    // The notices object is made with the first notice and used again for later ones.
    if (!m_pNotices)
        m_pNotices = std::make_unique<CConsoleNotices>(this);
    // The bytes of the text are read as UTF-8; text in another encoding would show wrong
    // characters.
    m_pNotices->AddNotice(QString::fromUtf8(text.GetString()));
}

void CPardovanceAttendantClientDlg::HideTrayIcon()
{
    TrayHide();
}

void CPardovanceAttendantClientDlg::EnableAdminUI(bool enable)
{
    // Without a context menu id the lookup goes to the menu bar. When it finds no such action, the
    // request has no effect.
    if (QAction* action = m_pMenus->GetMenuAction(ID_VIEW_SERVER_OPTIONS))
        action->setEnabled(enable);
}

int CPardovanceAttendantClientDlg::GetExtensionListHeight()
{
    // The model can exist without a layout, both while the constructor is still at work and after
    // the destructor's first reset. The height is then given as 0.
    return m_pLayout ? m_pLayout->GetEngine().GetResourceListHeightToKeep() : 0;
}

bool CPardovanceAttendantClientDlg::StartProgram(const CString& path)
{
    if (path.IsEmpty())
        return false;
    // Reaped when it ends, should that be while this window lives.
    const pid_t pid = Process::SpawnOwned({path.str()}, false);
    ChildWatch::Watch(pid, this);
    // True means that a process was started; how it ends is not known here.
    return pid > 0;
}

INT_PTR CPardovanceAttendantClientDlg::RunServerOptionsSheet()
{
    PV_TRACE("CPardovanceAttendantClientDlg::RunServerOptionsSheet");
    // The pages are declared before the sheet, so the sheet is destroyed first, while the pages it
    // points to still exist.
    CServerOptionsCommAndState communication(GetServerOptionsHost());
    CServerOptionsExtensions extensions(GetServerOptionsHost());
    CServerOptionsConnectedClients connectedClients(GetServerOptionsHost());
    CTreePropSheet sheet("Halvendrix Console Communications Manager Administration", this);
    sheet.SetHost(this);
    if (m_pModel->IsWizardMode())
        sheet.SetAppWindow(this);
    sheet.AddPage(&communication);
    sheet.AddPage(&extensions);
    sheet.AddPage(&connectedClients);
    sheet.SetActivePage(0);
    // DoModal runs its own event loop, and during it calls for the Apply button, the page data and
    // validation errors find the sheet through these pointers. Both are cleared before the locals
    // die, so null means that no sheet is open.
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
    // An error that arrives when no sheet is open is dropped.
    if (m_pServerOptionsSheet)
        m_pModel->GetAdministration().PostOptionsValidationError(nCode);
}

bool CPardovanceAttendantClientDlg::HandlePropSheetClose(bool bOk)
{
    return m_pModel->GetAdministration().HandlePropSheetClose(bOk);
}

void CPardovanceAttendantClientDlg::UpdateServerOptionsPagesData()
{
    // Of the three pages just this one is asked to apply its values.
    if (m_pCommunicationPage)
        m_pCommunicationPage->ApplyValues();
}

void CPardovanceAttendantClientDlg::PostPropSheetApplyPressed()
{
    if (!m_pServerOptionsSheet)
        return;
    m_pModel->GetAdministration().PostPropSheetApplyPressed();
    // The button goes gray once the request has been passed on; EnableServerOptionsApply can bring
    // it back.
    m_pServerOptionsSheet->EnableApplyButton(FALSE);
}

void CPardovanceAttendantClientDlg::SetWizardMode()
{
    // From now on the window never shows (setVisible): only the options sheet does.
    m_pModel->SetWizardMode(true);
}

int CPardovanceAttendantClientDlg::GetDisplayOption() const
{
    return SchemeOfColorOption(GetColorOption());
}

INT_PTR CPardovanceAttendantClientDlg::RunPortSelector(int& port)
{
    CPortSelector selector(this);
    INT_PTR result = selector.DoModal();
    // The caller's port is written on OK alone; after a cancel it keeps the value it had.
    if (result == IDOK)
        port = selector.GetPort();
    return result;
}

void CPardovanceAttendantClientDlg::WaitKeepingWindowAlive(UINT ms)
{
    // Waits in a nested event loop instead of sleeping, so painting, timers and clicks go on.
    // Other methods of this window, and the model's timers, can therefore run before this one
    // returns, and a caller must not count on unchanged state. With ms at 500 the loop is told to
    // quit after about half a second.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- The views' parts of the logic's view.

void CPardovanceAttendantClientDlg::PopulatePhonebook()
{
    // The model is created before the panel and destroyed after it, so a request can come while
    // there is no panel, and is then ignored.
    if (m_pAddressBook)
        m_pAddressBook->PopulatePhonebook();
}

void CPardovanceAttendantClientDlg::ClearPhonebook()
{
    // The same guard matters most at the end, when the panel has been reset and the model is still
    // being taken down.
    if (m_pAddressBook)
        m_pAddressBook->ClearPhonebook();
}
