/*
 * Gives threads message queues in the style of the Windows message loop. A registry maps handles
 * to targets and thread ids to queues; a queue holds posted messages, sent messages and a quit
 * flag. Post stores a message and returns, while Send to another thread queues a shared record and
 * waits on the sender's own queue until the receiver completes it. GetMessage and PeekMessage run
 * sent messages first, then look at posted ones, and report quit last. The code here does not hold
 * the registry mutex and a queue mutex together, and holds neither while it calls a WindowProc.
 */
#include "MessageRouting.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{
class CThreadQueue;

// Shared by sender and receiver, so the record lives until both have let go of it.
struct CSentMessage
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Guarded by the mutex of the waiting thread's queue.
    LRESULT result = 0;
    bool done = false;
    // The sender's queue. Its condition variable wakes the sender when the answer is in.
    std::shared_ptr<CThreadQueue> replyQueue;
};

// Owned by its thread and by the targets made on that thread, so it can outlast the thread.
// m_bClosed then turns new messages away.
class CThreadQueue
{
public:
    explicit CThreadQueue(DWORD threadId) : m_threadId(threadId) {}

    DWORD ThreadId() const { return m_threadId; }

    bool Post(const MSG& msg)
    {
        // The hook is copied under the lock and called after its release, so it may call back into
        // this queue while SetWake is free to replace it.
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bClosed)
                return false;
            m_posted.push_back(msg);
            wake = m_wake;
        }
        m_cv.notify_all();
        if (wake)
            wake();
        return true;
    }

    bool Send(const std::shared_ptr<CSentMessage>& sent)
    {
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bClosed)
                return false;
            m_sent.push_back(sent);
            wake = m_wake;
        }
        m_cv.notify_all();
        if (wake)
            wake();
        return true;
    }

    // Sets a flag instead of queuing a message. A second call before the flag is taken just
    // replaces the exit code.
    void Quit(int exitCode)
    {
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bQuit = true;
            m_nQuitCode = exitCode;
            wake = m_wake;
        }
        m_cv.notify_all();
        if (wake)
            wake();
    }

    void SetWake(std::function<void()> wake)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wake = std::move(wake);
    }

    // The thread ends: refuse new messages, drop the posted ones and answer the sent ones with 0.
    void Close();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<MSG> m_posted;
    std::deque<std::shared_ptr<CSentMessage>> m_sent;
    bool m_bClosed = false;
    bool m_bQuit = false;
    int m_nQuitCode = 0;

private:
    DWORD m_threadId;
    std::function<void()> m_wake;
};

void Complete(const std::shared_ptr<CSentMessage>& sent, LRESULT result)
{
    // The sender tests done under this same mutex, so the change cannot slip in between its test
    // and its wait.
    CThreadQueue& reply = *sent->replyQueue;
    {
        std::lock_guard<std::mutex> lock(reply.m_mutex);
        sent->result = result;
        sent->done = true;
    }
    reply.m_cv.notify_all();
}

void CThreadQueue::Close()
{
    std::deque<std::shared_ptr<CSentMessage>> sent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Closing and emptying under one lock leaves no gap in which a sent message could be
        // queued and never answered. Complete locks the senders' queues, so it runs after this
        // lock is released.
        m_bClosed = true;
        m_posted.clear();
        sent.swap(m_sent);
        m_wake = nullptr;
    }
    for (auto& message : sent)
        Complete(message, 0);
}

struct CTargetState
{
    CMessageTarget* pTarget;
    std::shared_ptr<CThreadQueue> queue;
    // WindowProc calls under way, guarded by the registry mutex; nested calls count one each.
    int nDispatching = 0;
};

// Never destroyed, so that threads ending after static destruction has begun still find it.
class CRegistry
{
public:
    static CRegistry& Instance()
    {
        static CRegistry* registry = new CRegistry();
        return *registry;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::unordered_map<uintptr_t, std::shared_ptr<CTargetState>> m_targets;
    // Weak, so that the registry does not keep the queue of a finished thread alive.
    std::unordered_map<DWORD, std::weak_ptr<CThreadQueue>> m_queues;
    // Counts up with each target, so a stale handle finds nothing instead of a newer target. A
    // start above 0 keeps handles from being null.
    uintptr_t m_nextId = 0x10000;

    std::shared_ptr<CTargetState> Find(HWND hWnd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_targets.find(reinterpret_cast<uintptr_t>(hWnd));
        return it == m_targets.end() ? nullptr : it->second;
    }
};

struct CQueueHolder
{
    std::shared_ptr<CThreadQueue> queue;

    ~CQueueHolder()
    {
        if (!queue)
            return;
        {
            CRegistry& registry = CRegistry::Instance();
            std::lock_guard<std::mutex> lock(registry.m_mutex);
            auto it = registry.m_queues.find(queue->ThreadId());
            // The system can reuse thread ids, so the entry is removed only while it still refers
            // to this queue.
            if (it != registry.m_queues.end() && it->second.lock() == queue)
                registry.m_queues.erase(it);
        }
        queue->Close();
    }
};

const std::shared_ptr<CThreadQueue>& CurrentQueue()
{
    thread_local CQueueHolder holder;
    // A thread gets its queue on first use. Until then PostThreadMessage finds none for it and
    // returns FALSE.
    if (!holder.queue)
    {
        holder.queue = std::make_shared<CThreadQueue>(GetCurrentThreadId());
        CRegistry& registry = CRegistry::Instance();
        std::lock_guard<std::mutex> lock(registry.m_mutex);
        registry.m_queues[holder.queue->ThreadId()] = holder.queue;
    }
    return holder.queue;
}

// Runs the target's WindowProc; *pbRan tells whether the target still existed.
LRESULT DispatchTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool* pbRan = nullptr)
{
    CRegistry& registry = CRegistry::Instance();
    std::shared_ptr<CTargetState> state;
    {
        std::lock_guard<std::mutex> lock(registry.m_mutex);
        auto it = registry.m_targets.find(reinterpret_cast<uintptr_t>(hWnd));
        if (it == registry.m_targets.end())
            return 0;
        state = it->second;
        // Counted under the same lock as the lookup: a DestroyTarget on another thread either
        // removes the entry first or sees this call and waits for it.
        ++state->nDispatching;
    }
    if (pbRan)
        *pbRan = true;
    // The destructor lowers the count even when WindowProc throws. It uses the state, which the
    // local shared pointer keeps alive although the entry may be gone by then.
    struct CDone
    {
        CRegistry& registry;
        CTargetState& state;
        ~CDone()
        {
            {
                std::lock_guard<std::mutex> lock(registry.m_mutex);
                --state.nDispatching;
            }
            registry.m_cv.notify_all();
        }
    } done{registry, *state};
    // The target may destroy itself inside WindowProc: nothing touches it afterwards.
    return state->pTarget->WindowProc(message, wParam, lParam);
}

// Runs the messages sent to the thread of this queue; true when one ran.
bool RunSentMessages(CThreadQueue& queue)
{
    bool bAny = false;
    for (;;)
    {
        std::shared_ptr<CSentMessage> sent;
        {
            std::lock_guard<std::mutex> lock(queue.m_mutex);
            if (queue.m_sent.empty())
                break;
            // Taken off the queue before it runs, so a nested call from a WindowProc goes on with
            // the next message and none runs twice.
            sent = std::move(queue.m_sent.front());
            queue.m_sent.pop_front();
        }
        // Answers on every way out. If WindowProc throws, the sender gets 0 instead of waiting for
        // ever.
        struct CAnswer
        {
            std::shared_ptr<CSentMessage>& sent;
            LRESULT result = 0;
            ~CAnswer() { Complete(sent, result); }
        } answer{sent};
        answer.result = DispatchTo(sent->hwnd, sent->message, sent->wParam, sent->lParam);
        bAny = true;
    }
    return bAny;
}

bool Matches(const MSG& msg, HWND hWnd, UINT wMin, UINT wMax)
{
    if (hWnd && msg.hwnd != hWnd)
        return false;
    // Two zeros mean no filter on the message number; otherwise both bounds are included.
    if (wMin == 0 && wMax == 0)
        return true;
    return msg.message >= wMin && msg.message <= wMax;
}

// Caller holds the queue's mutex.
bool TakePosted(CThreadQueue& queue, MSG* pMsg, HWND hWnd, UINT wMin, UINT wMax, bool bRemove)
{
    // The oldest match wins, and messages passed over keep their order.
    for (auto it = queue.m_posted.begin(); it != queue.m_posted.end(); ++it)
    {
        if (!Matches(*it, hWnd, wMin, wMax))
            continue;
        if (pMsg)
            *pMsg = *it;
        if (bRemove)
            queue.m_posted.erase(it);
        return true;
    }
    return false;
}

// Caller holds the queue's mutex.
bool TakeQuit(CThreadQueue& queue, MSG* pMsg, bool bRemove)
{
    if (!queue.m_bQuit)
        return false;
    // The quit message is made up here on demand, and the caller's window and number filters do
    // not apply to it.
    if (pMsg)
        *pMsg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.m_nQuitCode), 0, GetTickCount()};
    if (bRemove)
        queue.m_bQuit = false;
    return true;
}
} // namespace

CMessageTarget::~CMessageTarget()
{
    DestroyTarget();
}

HWND CMessageTarget::CreateTarget()
{
    if (m_hWnd)
        return m_hWnd;
    auto state = std::make_shared<CTargetState>();
    state->pTarget = this;
    // Fetched before the registry is locked, because CurrentQueue may lock the same mutex, which
    // is not recursive. The calling thread becomes the one that runs this target's messages.
    state->queue = CurrentQueue();
    CRegistry& registry = CRegistry::Instance();
    std::lock_guard<std::mutex> lock(registry.m_mutex);
    uintptr_t id = registry.m_nextId++;
    registry.m_targets.emplace(id, std::move(state));
    m_hWnd = reinterpret_cast<HWND>(id);
    return m_hWnd;
}

void CMessageTarget::DestroyTarget()
{
    if (!m_hWnd)
        return;
    CRegistry& registry = CRegistry::Instance();
    std::unique_lock<std::mutex> lock(registry.m_mutex);
    auto it = registry.m_targets.find(reinterpret_cast<uintptr_t>(m_hWnd));
    m_hWnd = nullptr;
    if (it == registry.m_targets.end())
        return;
    std::shared_ptr<CTargetState> state = std::move(it->second);
    // Once the entry is gone no new dispatch can start. Messages still queued for the handle are
    // ignored by DispatchTo.
    registry.m_targets.erase(it);
    // Another thread waits until running calls have returned. The target's own thread must not:
    // inside its WindowProc the count is at least 1, and it would wait for itself.
    if (state->queue->ThreadId() != GetCurrentThreadId())
        registry.m_cv.wait(lock, [&] { return state->nDispatching == 0; });
}

BOOL MessageRouting::IsTarget(HWND hWnd)
{
    return hWnd && CRegistry::Instance().Find(hWnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND hWnd)
{
    auto state = hWnd ? CRegistry::Instance().Find(hWnd) : nullptr;
    return state ? state->queue->ThreadId() : 0;
}

BOOL MessageRouting::Post(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto state = hWnd ? CRegistry::Instance().Find(hWnd) : nullptr;
    if (!state)
        return FALSE;
    // TRUE says that the message was queued, not that it will run: the target may be destroyed
    // before its turn. An ended thread gives FALSE.
    return state->queue->Post(MSG{hWnd, message, wParam, lParam, GetTickCount()}) ? TRUE : FALSE;
}

LRESULT MessageRouting::Send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto state = hWnd ? CRegistry::Instance().Find(hWnd) : nullptr;
    if (!state)
        return 0;
    // A direct call, ahead of anything posted. Queuing it here would leave the thread waiting for
    // itself.
    if (state->queue->ThreadId() == GetCurrentThreadId())
        return DispatchTo(hWnd, message, wParam, lParam);

    const std::shared_ptr<CThreadQueue>& self = CurrentQueue();
    auto sent = std::make_shared<CSentMessage>();
    sent->hwnd = hWnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->replyQueue = self;
    if (!state->queue->Send(sent))
        return 0;
    std::unique_lock<std::mutex> lock(self->m_mutex);
    while (!sent->done)
    {
        if (!self->m_sent.empty())
        {
            // Answer what others send to this thread while it waits, so two threads sending to
            // each other do not block for ever.
            lock.unlock();
            RunSentMessages(*self);
            lock.lock();
            continue;
        }
        // Posted messages wake this wait too; they stay in the queue and done is tested again.
        self->m_cv.wait(lock);
    }
    // A 0 can come from WindowProc or mean that the target vanished before the message ran.
    return sent->result;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<CThreadQueue> queue;
    {
        CRegistry& registry = CRegistry::Instance();
        std::lock_guard<std::mutex> lock(registry.m_mutex);
        auto it = registry.m_queues.find(threadId);
        if (it != registry.m_queues.end())
            queue = it->second.lock();
    }
    if (!queue)
        return FALSE;
    // Without a handle the message belongs to no target: DispatchMessage returns 0 for it, so the
    // thread's own loop has to act on it.
    return queue->Post(MSG{nullptr, message, wParam, lParam, GetTickCount()}) ? TRUE : FALSE;
}

void MessageRouting::PostQuit(int exitCode)
{
    CurrentQueue()->Quit(exitCode);
}

BOOL GetMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    const std::shared_ptr<CThreadQueue>& queue = CurrentQueue();
    for (;;)
    {
        RunSentMessages(*queue);
        std::unique_lock<std::mutex> lock(queue->m_mutex);
        // A message may have been sent after the run above. Testing under the lock that the wait
        // releases means that no arrival is missed.
        if (!queue->m_sent.empty())
            continue;
        MSG msg;
        if (TakePosted(*queue, &msg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
        {
            if (pMsg)
                *pMsg = msg;
            // A WM_QUIT that was posted like any other message ends the loop as well.
            return msg.message == WM_QUIT ? FALSE : TRUE;
        }
        // Reached only when no posted message matches, so posted work that passes the filter comes
        // before quit.
        if (TakeQuit(*queue, pMsg, true))
            return FALSE;
        queue->m_cv.wait(lock);
    }
}

BOOL PeekMessage(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    const std::shared_ptr<CThreadQueue>& queue = CurrentQueue();
    RunSentMessages(*queue);
    std::lock_guard<std::mutex> lock(queue->m_mutex);
    bool bRemove = (wRemoveMsg & PM_REMOVE) != 0;
    // Without PM_REMOVE the message stays in place and the next call finds it again; the same
    // holds for the quit flag.
    if (TakePosted(*queue, pMsg, hWnd, wMsgFilterMin, wMsgFilterMax, bRemove))
        return TRUE;
    return TakeQuit(*queue, pMsg, bRemove) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* pMsg)
{
    if (!pMsg || !pMsg->hwnd)
        return 0;
    return DispatchTo(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
}

BOOL WaitMessage(DWORD timeout)
{
    const std::shared_ptr<CThreadQueue>& queue = CurrentQueue();
    // Fixed once, so running sent messages in between does not prolong the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;)
    {
        RunSentMessages(*queue);
        std::unique_lock<std::mutex> lock(queue->m_mutex);
        if (!queue->m_sent.empty())
            continue;
        // Nothing is removed: TRUE only tells that a posted message or quit is there to fetch.
        // Sent messages run here but do not end the wait.
        if (!queue->m_posted.empty() || queue->m_bQuit)
            return TRUE;
        if (timeout == INFINITE)
            queue->m_cv.wait(lock);
        else if (queue->m_cv.wait_until(lock, deadline) == std::cv_status::timeout && queue->m_sent.empty() &&
                 queue->m_posted.empty() && !queue->m_bQuit)
            return FALSE;
    }
}

int PumpMessages(DWORD timeout)
{
    const std::shared_ptr<CThreadQueue>& queue = CurrentQueue();
    if (timeout > 0)
        WaitMessage(timeout);
    // A batch of sent messages counts as one. One batch here and two posted messages that reach
    // their targets give 3.
    int nRun = RunSentMessages(*queue) ? 1 : 0;
    size_t nWaiting = 0;
    {
        std::lock_guard<std::mutex> lock(queue->m_mutex);
        nWaiting = queue->m_posted.size();
    }
    // Only what is waiting now: messages posted by the handlers run at the next pump, so a handler
    // that posts to itself cannot hold the thread here.
    for (size_t i = 0; i < nWaiting; ++i)
    {
        MSG msg;
        {
            std::lock_guard<std::mutex> lock(queue->m_mutex);
            // A handler with a message loop of its own may have taken some of the counted
            // messages.
            if (queue->m_posted.empty())
                break;
            msg = queue->m_posted.front();
            queue->m_posted.pop_front();
        }
        bool bRan = false;
        // A message without a handle is taken off but neither run nor counted, and neither is one
        // whose target is gone. The quit flag is left for GetMessage or PeekMessage.
        if (msg.hwnd)
            DispatchTo(msg.hwnd, msg.message, msg.wParam, msg.lParam, &bRan);
        if (bRan)
            ++nRun;
        if (RunSentMessages(*queue))
            ++nRun;
    }
    return nRun;
}

void SetMessageWakeHook(std::function<void()> hook)
{
    // Applies to the calling thread's queue, but the hook runs on whichever thread posts, sends or
    // quits. An empty function removes it.
    CurrentQueue()->SetWake(std::move(hook));
}
