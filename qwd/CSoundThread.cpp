/*
 * Runs a Windows message loop on a std::thread: StartThread returns once Run has made the queue
 * and stored its thread id, which EndThread needs to post WM_QUIT before it joins.
 */
#include "CSoundThread.h"

CSoundThread::CSoundThread() = default;

CSoundThread::~CSoundThread()
{
    EndThread();
}

bool CSoundThread::IsOnThread() const
{
    // The id is 0 until Run stores it, so before the start no caller matches.
    const DWORD id = m_nThreadId.load();
    return id != 0 && GetCurrentThreadId() == id;
}

void CSoundThread::StartThread()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { Run(); });
    WaitForSingleObject(m_evReady, INFINITE);
}

void CSoundThread::EndThread()
{
    if (!m_thread.joinable())
        return;
    PostThreadMessage(m_nThreadId, WM_QUIT, 0, 0);
    m_thread.join();
}

void CSoundThread::Run()
{
    MSG msg;
    // Makes the thread's message queue before anyone posts to it.
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_nThreadId = GetCurrentThreadId();
    m_evReady.SetEvent();
    while (GetMessage(&msg, nullptr, 0, 0))
        OnThreadMessage(msg);
}
