// UI "threads": objects that show a window with the life cycle of a user-interface thread.
//
// Qt widgets live on the GUI thread only, so a UI thread here is an object on the GUI thread that
// keeps the life cycle the callers rely on: it is made suspended (AfxBeginThread with
// CREATE_SUSPENDED), configured by its setters, started by ResumeThread (which runs InitInstance,
// showing its window modeless so the owner's window stays responsive), talks back only by posting
// window messages, and is stopped by posting WM_QUIT to it, which ends its window at once and
// without an answer. Thread messages (PostThreadMessage) reach the handlers of its table on the GUI
// thread.
//
// Lifetime: AfxBeginThread hands out a shared pointer. A running thread keeps itself alive until it
// has ended, so an owner may drop its pointer at once; an owner that keeps the pointer may wait for
// the end (WaitForEnd) and touch the object safely afterwards.
#pragma once

#include "CDialog.h"
#include "CString.h"
#include "Sync.h"
#include "UiTypes.h"
#include "WindowMessages.h"

#include <functional>
#include <memory>
#include <unordered_map>

class CWinThread;

// A creatable class: its name and a factory, as the runtime-class macros declare it.
struct CRuntimeClass
{
    const char* m_lpszClassName;
    CWinThread* (*m_pfnCreateObject)();
    CWinThread* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

#define DECLARE_DYNCREATE(class_name)                                                                     \
public:                                                                                                   \
    static CRuntimeClass* GetThisClass();                                                                 \
    static CWinThread* CreateObject();                                                                    \
    CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNCREATE(class_name)                                                                   \
    CWinThread* class_name::CreateObject() { return new class_name; }                                     \
    CRuntimeClass* class_name::GetThisClass()                                                             \
    {                                                                                                     \
        static CRuntimeClass rc{#class_name, &class_name::CreateObject};                                  \
        return &rc;                                                                                       \
    }                                                                                                     \
    CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

class CWinThread : public std::enable_shared_from_this<CWinThread>
{
public:
    CWinThread();
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    virtual CRuntimeClass* GetRuntimeClass() const { return nullptr; }

    // Starts a suspended thread: runs InitInstance on the GUI thread. Returns the previous suspend
    // count (1 the first time), or 0xFFFFFFFF when called off the GUI thread or after the start.
    DWORD ResumeThread();

    // Queues a thread message; WM_QUIT ends the thread and its windows. FALSE once it has ended.
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool IsSuspended() const { return m_bSuspended; }
    bool HasEnded() const { return m_evEnded.IsSet(); }
    // Waits until the thread has ended, at most the time-out in milliseconds; on the GUI thread it
    // keeps the event loop running while it waits. True when it has ended.
    bool WaitForEnd(DWORD timeout);

    // The exit code: ExitInstance's result once ended.
    int GetExitCode() const { return m_nExitCode; }

protected:
    // Shows the thread's window(s). Return FALSE to end the thread when they have ended, TRUE to
    // keep it until WM_QUIT.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // Shows the dialog modeless as the thread's window (a thread window, CDialog::SetThreadWindow);
    // the continuation runs when it ends, with its result (-1 when WM_QUIT ended it). An owned
    // window is no thread window: the main window owns it, so the window manager keeps it above
    // the main window (a modal run over the main window then blocks it as well).
    void RunDialog(CDialog& dialog, std::function<void(INT_PTR result)> continuation, bool bOwned = false);

    template <class T> void AddThreadMessageHandler(UINT message, void (T::*handler)(WPARAM, LPARAM))
    {
        T* self = static_cast<T*>(this);
        m_threadMessages[message] = [self, handler](WPARAM w, LPARAM l) { (self->*handler)(w, l); };
    }
    void AddThreadMessageHandler(UINT message, std::function<void(WPARAM, LPARAM)> handler)
    {
        m_threadMessages[message] = std::move(handler);
    }

    // True while WM_QUIT is ending the thread.
    bool IsQuitting() const { return m_bQuitting; }

private:
    LRESULT OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnWindowEnded();
    void Quit();
    void EndThread();

    HWND m_hThreadTarget = nullptr;
    bool m_bSuspended = true;
    bool m_bKeepRunning = false;
    bool m_bQuitting = false;
    int m_nRunningWindows = 0;
    int m_nExitCode = 0;
    CEvent m_evEnded{false, true};
    std::vector<CDialog*> m_windows;
    std::shared_ptr<CWinThread> m_self;
    std::unordered_map<UINT, std::function<void(WPARAM, LPARAM)>> m_threadMessages;
};

// Makes a thread object of the class; it is started at once unless CREATE_SUSPENDED is given.
std::shared_ptr<CWinThread> AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                                           UINT nStackSize = 0, DWORD dwCreateFlags = 0);

template <class T>
std::shared_ptr<T> AfxBeginThread(int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                                  DWORD dwCreateFlags = 0)
{
    return std::static_pointer_cast<T>(AfxBeginThread(RUNTIME_CLASS(T), nPriority, nStackSize, dwCreateFlags));
}
