#include "CallQueue.h"

#include "MessageRouting.h"

namespace
{
// The one message the queue posts to its own target: "calls are waiting". It carries nothing.
constexpr UINT WM_RUN_QUEUED_CALLS = WM_APP + 0x3F00;
} // namespace

class CCallQueue::CTarget : public CMessageTarget
{
public:
    explicit CTarget(CCallQueue& queue) : m_queue(queue) { CreateTarget(); }
    ~CTarget() override { DestroyTarget(); }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_RUN_QUEUED_CALLS)
            m_queue.RunWaiting();
        return 0;
    }

private:
    CCallQueue& m_queue;
};

std::shared_ptr<CCallQueue> CCallQueue::Create(std::size_t limit)
{
    return std::shared_ptr<CCallQueue>(new CCallQueue(limit));
}

CCallQueue::CCallQueue(std::size_t limit) : m_limit(limit), m_pTarget(std::make_unique<CTarget>(*this)) {}

CCallQueue::~CCallQueue()
{
    Close();
}

bool CCallQueue::Post(std::function<void()> call)
{
    if (!call)
        return false;
    HWND target = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosed || m_calls.size() >= m_limit)
            return false;
        m_calls.push_back(std::move(call));
        if (m_bWakePending)
            return true;
        m_bWakePending = true;
        target = m_pTarget->GetSafeHwnd();
    }
    if (MessageRouting::Post(target, WM_RUN_QUEUED_CALLS, 0, 0))
        return true;
    // The owner thread has ended: nothing will run the call.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_bWakePending = false;
    return false;
}

void CCallQueue::RunWaiting()
{
    // A call may drop the owner's last hold on the queue (the owner goes away).
    std::shared_ptr<CCallQueue> keep = weak_from_this().lock();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWakePending = false;
    }
    for (;;)
    {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bClosed || m_calls.empty())
                return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
    }
}

void CCallQueue::Close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosed)
            return;
        m_bClosed = true;
        dropped.swap(m_calls);
    }
    // The dropped calls are destroyed outside the lock: what they captured may post again.
    dropped.clear();
    m_pTarget.reset();
}

bool CCallQueue::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bClosed;
}

std::size_t CCallQueue::Waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
}
