#include "CWinThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

CWinThread::CWinThread()
{
    m_hThreadTarget = RegisterGuiWindow([this](UINT message, WPARAM wParam, LPARAM lParam) {
        return OnThreadMessage(message, wParam, lParam);
    });
}

CWinThread::~CWinThread()
{
    UnregisterGuiWindow(m_hThreadTarget);
    // Windows still shown belong to members of the derived class, which are already gone; only
    // forget them here.
    m_windows.clear();
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::ExitInstance()
{
    return 0;
}

DWORD CWinThread::ResumeThread()
{
    if (!m_bSuspended || !IsGuiThread())
        return 0xFFFFFFFFu;
    m_bSuspended = false;
    // A running thread keeps itself alive until it has ended.
    m_self = weak_from_this().lock();
    m_bKeepRunning = InitInstance() != FALSE;
    if (m_bQuitting || (!m_bKeepRunning && m_nRunningWindows == 0))
        EndThread();
    return 1;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HasEnded())
        return FALSE;
    return ::PostMessage(m_hThreadTarget, message, wParam, lParam);
}

LRESULT CWinThread::OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HasEnded())
        return 0;
    if (message == WM_QUIT)
    {
        Quit();
        return 0;
    }
    auto it = m_threadMessages.find(message);
    if (it != m_threadMessages.end())
    {
        auto handler = it->second;
        handler(wParam, lParam);
    }
    return 0;
}

void CWinThread::RunDialog(CDialog& dialog, std::function<void(INT_PTR result)> continuation, bool bOwned)
{
    ++m_nRunningWindows;
    m_windows.push_back(&dialog);
    dialog.SetThreadWindow(!bOwned);
    dialog.SetEndHandler([this, pDialog = &dialog, continuation = std::move(continuation)](INT_PTR result) {
        m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), pDialog), m_windows.end());
        if (continuation)
            continuation(m_bQuitting ? -1 : result);
        OnWindowEnded();
    });
    if (!dialog.Create())
    {
        // The window could not be made: it ends at once.
        m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), &dialog), m_windows.end());
        if (continuation)
            continuation(-1);
        OnWindowEnded();
    }
}

void CWinThread::OnWindowEnded()
{
    --m_nRunningWindows;
    if (!m_bSuspended && !m_bKeepRunning && !m_bQuitting && m_nRunningWindows == 0)
        EndThread();
}

void CWinThread::Quit()
{
    m_bQuitting = true;
    // Each window ends with result -1: its continuation posts nothing.
    std::vector<CDialog*> windows = m_windows;
    for (CDialog* window : windows)
        window->EndDialog(-1);
    EndThread();
}

void CWinThread::EndThread()
{
    if (HasEnded())
        return;
    m_nExitCode = ExitInstance();
    m_evEnded.SetEvent();
    // Release the self reference later: the object may be inside one of its own window callbacks.
    if (m_self)
    {
        // When the application ends before the timer runs, Qt destroys the queued call while it
        // holds its event-list lock; deleting the thread's windows there would deadlock, so the
        // object is left to the process's end instead.
        struct DeferredRelease
        {
            std::shared_ptr<CWinThread> self;
            ~DeferredRelease()
            {
                if (self && QCoreApplication::closingDown())
                    new std::shared_ptr<CWinThread>(std::move(self));
            }
        };
        auto release = std::make_shared<DeferredRelease>();
        release->self = std::move(m_self);
        QTimer::singleShot(0, QCoreApplication::instance(), [release]() { release->self.reset(); });
    }
}

bool CWinThread::WaitForEnd(DWORD timeout)
{
    if (HasEnded())
        return true;
    if (!IsGuiThread())
        return m_evEnded.Lock(timeout);
    // Keep the GUI thread's events flowing (the WM_QUIT that ends the thread is one of them).
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (HasEnded())
            loop.quit();
    });
    poll.start(5);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (timeout != INFINITE)
        deadline.start(static_cast<int>(std::min<DWORD>(timeout, 0x7FFFFFFF)));
    loop.exec();
    return HasEnded();
}

std::shared_ptr<CWinThread> AfxBeginThread(CRuntimeClass* pThreadClass, int, UINT, DWORD dwCreateFlags)
{
    if (!pThreadClass)
        return nullptr;
    std::shared_ptr<CWinThread> thread(pThreadClass->CreateObject());
    if (thread && !(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}
