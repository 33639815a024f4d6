/*
 * Runs a server search on a worker thread behind a notice window and turns the outcome into one
 * address and port. Opening the window sets a start timer; when it fires, DoDiscovery makes a
 * browser, starts the worker and sets a second timer as the limit. Whichever comes first, the
 * worker's posted message or the limit, reaches FinishSearch, which fills the result and ends the
 * dialog; m_bSearchFinished shuts out the later one. The worker touches only the browser and the
 * window handle, and the process-wide defaults sit behind one mutex.
 */
#include "CAutoDiscoverySearching.h"

#include "CDnsSdServerBrowser.h"
#include "Logger.h"
#include "QwdMessages.h"
#include "QwdResource.h"
#include "QwdStrings.h"

#include <mutex>

namespace
{
std::mutex g_defaultsMutex;
ServerBrowserFactory g_defaultFactory;
UINT g_nDefaultStartDelay = 1000;
UINT g_nDefaultSearchTimeout = 30000;
} // namespace

CAutoDiscoverySearching::CAutoDiscoverySearching(CWnd* pParent, bool bSearchingForPBX, const CString& strConfiguredIP,
                                                 int nConfiguredPort)
    : CNoticeWindow(IDD_AUTO_DISCOVERY_SEARCHING, IDC_WARNING_LABEL, IDC_SEARCH_ANIMATION, pParent),
      m_bSearchingForPBX(bSearchingForPBX), m_nLabelID(bSearchingForPBX ? IDS_SEARCHING_FOR_PBX : IDS_SEARCHING_FOR_MANAGER),
      m_strConfiguredIP(strConfiguredIP), m_nConfiguredPort(nConfiguredPort)
{
    // The timings are copied at construction, so SetDefaultTimings affects only windows made
    // later.
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    m_nStartDelay = g_nDefaultStartDelay;
    m_nSearchTimeout = g_nDefaultSearchTimeout;
    AddMessageHandler(WM_APP_DISCOVERY_FINISHED, &CAutoDiscoverySearching::OnDiscoveryFinished);
}

CAutoDiscoverySearching::~CAutoDiscoverySearching()
{
    StopWorker();
}

void CAutoDiscoverySearching::SetDefaultBrowserFactory(ServerBrowserFactory factory)
{
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    g_defaultFactory = std::move(factory);
}

void CAutoDiscoverySearching::SetTimings(UINT nStartDelay, UINT nSearchTimeout)
{
    m_nStartDelay = nStartDelay;
    m_nSearchTimeout = nSearchTimeout;
}

void CAutoDiscoverySearching::SetDefaultTimings(UINT nStartDelay, UINT nSearchTimeout)
{
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    g_nDefaultStartDelay = nStartDelay;
    g_nDefaultSearchTimeout = nSearchTimeout;
}

std::shared_ptr<CServerBrowser> CAutoDiscoverySearching::MakeBrowser() const
{
    if (m_browserFactory)
        return m_browserFactory();
    {
        std::lock_guard<std::mutex> lock(g_defaultsMutex);
        // The default factory runs while the mutex is held, so it must not call
        // SetDefaultBrowserFactory or SetDefaultTimings or construct another search window: one
        // thread cannot lock a std::mutex twice.
        if (g_defaultFactory)
            return g_defaultFactory();
    }
    return std::make_shared<CDnsSdServerBrowser>(kServiceType);
}

BOOL CAutoDiscoverySearching::OnInitDialog()
{
    PV_TRACE("CAutoDiscoverySearching::OnInitDialog");
    CNoticeWindow::OnInitDialog();
    m_strServerIP.Empty();
    m_nServerPort = -1;
    m_bSearchFinished = false;
    StartNotice(QwdLoadString(m_nLabelID), IDR_AVI_CONNECTING);
    SetWindowText(QwdLoadString(IDS_WARNING_TITLE));
    SetTimer(TIMER_START_SEARCH, m_nStartDelay);
    return TRUE;
}

void CAutoDiscoverySearching::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_START_SEARCH)
    {
        // Window timers repeat, so each is killed on its first tick to act once.
        KillTimer(TIMER_START_SEARCH);
        DoDiscovery();
    }
    else if (nIDEvent == TIMER_SEARCH_TIMEOUT)
    {
        KillTimer(TIMER_SEARCH_TIMEOUT);
        FinishSearch(false);
    }
    CNoticeWindow::OnTimer(nIDEvent);
}

UINT CAutoDiscoverySearching::ResolveAddresses(CServerBrowser* pBrowser)
{
    PV_TRACE("CAutoDiscoverySearching::ResolveAddresses");
    if (pBrowser)
        pBrowser->Run();
    return 0;
}

void CAutoDiscoverySearching::DoDiscovery()
{
    PV_TRACE("CAutoDiscoverySearching::DoDiscovery");
    // Assigning over a std::thread that is still joinable ends the program, so an earlier worker
    // has to be joined before m_worker is set below.
    StopWorker();
    m_pBrowser = MakeBrowser();
    if (!m_pBrowser)
    {
        PV_LOG_ERR << "no DNS-SD browser could be made";
        FinishSearch(false);
        return;
    }
    // The worker shares the browser, so it stays alive for as long as the worker runs; the
    // window learns the end from a posted message, which fails harmlessly once it has gone.
    HWND hWnd = GetSafeHwnd();
    std::shared_ptr<CServerBrowser> browser = m_pBrowser;
    m_worker = std::thread([browser, hWnd] {
        ResolveAddresses(browser.get());
        ::PostMessage(hWnd, WM_APP_DISCOVERY_FINISHED, 0, 0);
    });
    // The window keeps running (and its animation playing) while the worker browses.
    SetTimer(TIMER_SEARCH_TIMEOUT, m_nSearchTimeout);
}

LRESULT CAutoDiscoverySearching::OnDiscoveryFinished(WPARAM, LPARAM)
{
    // The message may still be queued when the limit or Escape has ended the search; a late one
    // must not replace that outcome.
    if (m_pBrowser && !m_bSearchFinished)
        FinishSearch(true);
    return 0;
}

void CAutoDiscoverySearching::FinishSearch(bool bBrowseEnded)
{
    PV_TRACE("CAutoDiscoverySearching::FinishSearch");
    KillTimer(TIMER_SEARCH_TIMEOUT);
    if (m_bSearchFinished)
        return;
    m_bSearchFinished = true;
    std::string address;
    int port = -1;
    if (bBrowseEnded)
    {
        // The worker posts only after Run has returned, so the browse is over when the list is
        // read. The null list in the other branch tells an unfinished search from one that found
        // nothing.
        std::vector<CFoundServer> found = m_pBrowser->GetServices();
        ChooseDiscoveredServer(m_strConfiguredIP.str(), m_nConfiguredPort, &found, address, port);
    }
    else
    {
        // The system's DNS-SD responder is not ours to restart: say so and keep the configuration.
        PV_LOG_ERR << "DNS-SD search did not end within " << m_nSearchTimeout
                   << " ms; the DNS-SD responder is not answering, keeping the configured address";
        if (m_pBrowser)
            m_pBrowser->Cancel();
        ChooseDiscoveredServer(m_strConfiguredIP.str(), m_nConfiguredPort, nullptr, address, port);
    }
    m_strServerIP = CString(address);
    m_nServerPort = port;
    PV_LOG << "server search chose " << address << ":" << port;
    EndDialog(IDOK);
    // Here the worker is past Run, so the join is short. After the time limit it may still be in
    // Run, and the join is left to the destructor so that the dialog can end first.
    if (bBrowseEnded)
        StopWorker();
}

void CAutoDiscoverySearching::OnCancel()
{
    PV_TRACE("CAutoDiscoverySearching::OnCancel");
    KillTimer(TIMER_START_SEARCH);
    KillTimer(TIMER_SEARCH_TIMEOUT);
    m_bSearchFinished = true;
    if (m_pBrowser)
        m_pBrowser->Cancel();
    EndDialog(IDCANCEL);
}

void CAutoDiscoverySearching::StopWorker()
{
    if (m_pBrowser)
    {
        if (m_worker.joinable())
        {
            // Cancel comes before join, which would otherwise wait for as long as Run takes.
            m_pBrowser->Cancel();
            m_worker.join();
        }
        m_pBrowser.reset();
    }
    else if (m_worker.joinable())
        m_worker.join();
}
