// The console's windows on UI threads of their own (the reconnecting and disconnect warnings), and
// the handle through which the main window's logic starts and stops any UI thread.
#pragma once

#include "CDisconnectWarning.h"
#include "CReconnectingToServerWarning.h"
#include "CWinThread.h"
#include "MainWindowView.h"

#include <memory>

class CReconnectingToServerWarningThread : public CWinThread
{
    DECLARE_DYNCREATE(CReconnectingToServerWarningThread)

public:
    void SetMainWindow(HWND hMainWindow) { m_hMainWindow = hMainWindow; }
    BOOL InitInstance() override;

private:
    HWND m_hMainWindow = nullptr;
    std::unique_ptr<CReconnectingToServerWarning> m_pDialog;
};

class CDisconnectWarningThread : public CWinThread
{
    DECLARE_DYNCREATE(CDisconnectWarningThread)

public:
    CDisconnectWarningThread();
    void SetWarningTimeout(int seconds) { m_pDialog->SetWarningTimeout(seconds); }
    void SetInitiatorMode(bool initiator) { m_pDialog->SetInitiatorMode(initiator); }
    void SetDestinations(HWND hMainWindow, HWND hOptionsPage)
    {
        m_pDialog->SetDestinations(hMainWindow, hOptionsPage);
    }
    CDisconnectWarning& GetDialog() { return *m_pDialog; }
    BOOL InitInstance() override;

private:
    std::unique_ptr<CDisconnectWarning> m_pDialog;
};

// A started UI thread as the main window's logic sees it.
class CWindowThreadHandle : public IWindowThread
{
public:
    explicit CWindowThreadHandle(std::shared_ptr<CWinThread> thread) : m_pThread(std::move(thread)) {}
    bool Stop(DWORD waitMs) override;
    bool HasEnded() const override { return !m_pThread || m_pThread->HasEnded(); }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetPostCloseOnOK(bool post) override;
    const std::shared_ptr<CWinThread>& GetThread() const { return m_pThread; }

private:
    std::shared_ptr<CWinThread> m_pThread;
};
