// Window messages without a window system: message targets, per-thread message queues, and the
// posting, sending and pumping calls that move WM_APP-style messages between threads.
//
// A CMessageTarget registered on a thread gets a handle (HWND). PostMessage queues a message for
// it on that thread's queue from any thread; SendMessage runs it at once on the owner thread, or
// waits for the owner thread to run it (handling messages sent to the waiting thread meanwhile).
// The owner thread runs its messages when it pumps: GetMessage/PeekMessage plus DispatchMessage,
// or PumpMessages. A program whose thread sits in another event loop installs a wake hook, which is
// called whenever a message is queued for that thread, and pumps from that loop.
//
// Handles are never reused: posting to a target that has been destroyed fails, and messages still
// queued for it are dropped. Queues belong to threads: a thread's queue exists from its first use
// of these calls (or of a target) until the thread ends; messages queued to a thread that has ended
// are refused.
#pragma once

#include "WinTypes.h"

#include <functional>

typedef struct HWND__* HWND;

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

class CMessageTarget
{
public:
    CMessageTarget() = default;
    // Destroys the handle.
    virtual ~CMessageTarget();
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;

    // Registers the target on the calling thread, which will run its messages. Returns the handle
    // (the existing one when already registered).
    HWND CreateTarget();
    // Unregisters the target: later messages fail, queued ones are dropped. From another thread
    // than the owner, waits until a message the owner is running for the target has returned.
    void DestroyTarget();
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Runs one message on the owner thread.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
    HWND m_hWnd = nullptr;
};

BOOL IsWindow(HWND hWnd);
// The thread that runs the target's messages, 0 when the handle is not valid.
DWORD GetWindowThreadId(HWND hWnd);

// Queues the message for the target; FALSE when the target or its thread no longer exists.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the target's WindowProc and returns its result: directly on the owner thread, else queued
// ahead of posted messages and waited for. 0 when the target does not exist or goes away first.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message without a target (hwnd null) for the thread; FALSE when its queue does not exist.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Marks the calling thread's queue to return WM_QUIT once its posted messages have been taken.
void PostQuitMessage(int exitCode);

// IsWindow, PostMessage, SendMessage and PostQuitMessage under names of their own. The Qt window
// layer (platform/ui) defines the Win32 names for its windows too; code of this layer calls these,
// so that a program linking both gets one definition of each Win32 name.
namespace MessageRouting
{
BOOL IsTarget(HWND hWnd);
BOOL Post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuit(int exitCode);
} // namespace MessageRouting

// Waits for a posted message (or WM_QUIT) of the calling thread, running sent messages meanwhile.
// FALSE for WM_QUIT (from PostQuitMessage, its exit code in wParam, or posted), TRUE otherwise. hWnd and the
// range filter as Win32: null and 0, 0 take every message.
BOOL GetMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Like GetMessage without waiting: FALSE when no message matches. PM_REMOVE takes the message.
BOOL PeekMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Runs the message's target (nothing for a message without a target). Returns the result.
LRESULT DispatchMessage(const MSG* pMsg);
// Waits until the calling thread has a posted message or WM_QUIT, or until the time-out
// (milliseconds) passes; sent messages that arrive meanwhile are run. TRUE when one is waiting.
BOOL WaitMessage(DWORD timeout = INFINITE);
// Runs every message waiting for the calling thread now (posted and sent), after waiting up to
// timeout for the first one. WM_QUIT stays for GetMessage; messages without a target, or whose
// target is gone, are dropped. Returns the number run.
int PumpMessages(DWORD timeout = 0);

// Called, on the posting thread, each time a message is queued for the calling thread (null to
// remove). The hook must not block; it typically asks the thread's own event loop to pump.
void SetMessageWakeHook(std::function<void()> hook);
