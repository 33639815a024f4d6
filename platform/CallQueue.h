// Typed hand-backs between threads. A window that runs on a thread of its own tells its owner what
// the user did by calling an interface of typed methods; the owner's implementation of that
// interface posts the call here, and the queue runs it on the thread that made the queue (the GUI
// thread), in the order posted, after whatever that thread is doing has returned.
//
// The owner closes the queue when it goes away: calls still queued are dropped and later ones
// refused, so a call never reaches a receiver that is gone. Senders keep the queue by shared_ptr,
// so a window that outlives its owner posts into a closed queue, not into freed memory.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CCallQueue : public std::enable_shared_from_this<CCallQueue>
{
public:
    // How many calls may wait at once; a sender that floods the queue is refused beyond it.
    static constexpr std::size_t kDefaultLimit = 256;

    // Made on the thread that will run the calls (its messages must be pumped: the GUI thread).
    static std::shared_ptr<CCallQueue> Create(std::size_t limit = kDefaultLimit);
    ~CCallQueue();
    CCallQueue(const CCallQueue&) = delete;
    CCallQueue& operator=(const CCallQueue&) = delete;

    // From any thread. False when the queue is closed, its thread has ended, or it holds its limit.
    bool Post(std::function<void()> call);
    // On the owner thread: drops the waiting calls and refuses later ones.
    void Close();
    bool IsClosed() const;
    std::size_t Waiting() const;

private:
    class CTarget;
    explicit CCallQueue(std::size_t limit);
    // Runs the waiting calls one at a time, so that a call that pumps messages (a modal window)
    // keeps the order of the rest.
    void RunWaiting();

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
    bool m_bClosed = false;
    bool m_bWakePending = false;
    std::unique_ptr<CTarget> m_pTarget;
};
