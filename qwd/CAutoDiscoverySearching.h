// The borderless search window that looks for the Communications Manager ("_pv-cc._tcp") by
// DNS-SD before the login dialog is shown, and chooses the address and port the login dialog
// shows. It starts the search about a second after it appears, browses on a worker thread for at
// most 30 seconds while its animation keeps playing, and ends with IDOK by itself; Escape cancels
// the search (IDCANCEL: the caller keeps its values).
//
// Use: construct, DoModal, then GetServerIP and GetServerPort.
#pragma once

#include "CNoticeWindow.h"
#include "CServerBrowser.h"

#include <memory>
#include <thread>

class CAutoDiscoverySearching : public CNoticeWindow
{
public:
    CAutoDiscoverySearching(CWnd* pParent, bool bSearchingForPBX, const CString& strConfiguredIP,
                            int nConfiguredPort);
    ~CAutoDiscoverySearching() override;

    // The result: empty and -1 until the search has ended.
    CString GetServerIP() const { return m_strServerIP; }
    int GetServerPort() const { return m_nServerPort; }

    // The DNS-SD service type under which the Communications Manager registers itself.
    static constexpr const char* kServiceType = "_pv-cc._tcp";

    // The worker's routine: runs the browser's browse-resolve-query sequence; returns 0.
    static UINT ResolveAddresses(CServerBrowser* pBrowser);

    // Where browsers come from: this window's factory, else the process-wide one, else the
    // system's DNS-SD browser. Tests install fakes.
    void SetBrowserFactory(ServerBrowserFactory factory) { m_browserFactory = std::move(factory); }
    static void SetDefaultBrowserFactory(ServerBrowserFactory factory);
    // The delay before the search starts and the longest search, in milliseconds (1000 and 30000).
    void SetTimings(UINT nStartDelay, UINT nSearchTimeout);
    static void SetDefaultTimings(UINT nStartDelay, UINT nSearchTimeout);

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnOK() override {}
    void OnCancel() override;
    void DoDiscovery();
    LRESULT OnDiscoveryFinished(WPARAM wParam, LPARAM lParam);

private:
    enum
    {
        TIMER_START_SEARCH = 1,
        TIMER_SEARCH_TIMEOUT = 2
    };
    void FinishSearch(bool bBrowseEnded);
    void StopWorker();
    std::shared_ptr<CServerBrowser> MakeBrowser() const;

    bool m_bSearchingForPBX;
    UINT m_nLabelID;
    CString m_strConfiguredIP;
    int m_nConfiguredPort;
    CString m_strServerIP;
    int m_nServerPort = -1;
    bool m_bSearchFinished = false;
    UINT m_nStartDelay;
    UINT m_nSearchTimeout;
    ServerBrowserFactory m_browserFactory;
    std::shared_ptr<CServerBrowser> m_pBrowser;
    std::thread m_worker;
};
