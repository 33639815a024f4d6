/*
 * Runs one thread around epoll_wait and hands each ready descriptor, next-turn request, due timer,
 * posted call and turn-end request to its receiver. Other threads reach it through three tables,
 * each under its own mutex (handlers, posted calls, timers), and through an eventfd that cuts the
 * wait short. The turn lists, turn counters and read buffer have no lock and belong to the loop
 * thread. Handlers and calls run with none of these mutexes held, so they may call back into the
 * loop. Stop is final: once m_bEnded is set, Start and Add refuse.
 */
#include "NetEventLoop.h"

#include "Logger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
constexpr size_t READ_BUFFER_BYTES = 64 * 1024;
// Limits one wait, not the number of connections: descriptors beyond 128 stay ready in the epoll
// set and are reported by a later wait.
constexpr int MAX_EVENTS = 128;
// The token of the loop's own wake-up descriptor.
constexpr uint64_t WAKE_TOKEN = 0;
} // namespace

// A descriptor that could not be made stays negative; Start then returns false.
CNetEventLoop::CNetEventLoop()
{
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epollFd >= 0 && m_wakeFd >= 0)
    {
        struct epoll_event event = {};
        event.events = EPOLLIN;
        event.data.u64 = WAKE_TOKEN;
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &event);
    }
}

CNetEventLoop::~CNetEventLoop()
{
    // The thread must be joined before its descriptors are closed, because it may be waiting on
    // them.
    Stop();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    if (m_epollFd >= 0)
        close(m_epollFd);
}

bool CNetEventLoop::Start()
{
    if (m_epollFd < 0 || m_wakeFd < 0 || m_thread.joinable() || m_bEnded)
        return false;
    m_readBuffer.resize(READ_BUFFER_BYTES);
    // Set before the thread exists, so that whatever runs on it already sees a running loop; taken
    // back when std::thread throws.
    m_bRunning = true;
    try
    {
        m_thread = std::thread(&CNetEventLoop::Run, this);
    }
    catch (const std::exception&)
    {
        m_bRunning = false;
        return false;
    }
    return true;
}

void CNetEventLoop::Stop()
{
    if (m_thread.joinable())
    {
        // The flag comes before the wake-up: the other way round, the loop could use up the
        // wake-up, see no flag and sleep again, and join would not return.
        m_bStop = true;
        Wake();
        m_thread.join();
    }
    // Only the first caller gets past this, also when the thread was never started. The flag is
    // set before EndHandlers takes the handlers' mutex, so an Add running at the same time is
    // either in the table to be ended or sees the flag and returns 0.
    if (m_bEnded.exchange(true))
        return;
    m_bRunning = false;
    // What is still registered or posted ends here, on the stopping thread: the loop thread is
    // gone, so nothing runs at the same time.
    EndHandlers();
    {
        // Under this mutex a Post is either queued before the change, and run by RunPosted below,
        // or refused. RunAndWait relies on that: a call it has posted is not dropped. Timers, in
        // contrast, are cleared without being called.
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_bAcceptingPosts = false;
    }
    RunPosted();
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_timers.clear();
    m_timerOrder.clear();
}

// An eventfd adds up what is written, so several wake-ups before the loop reads it cost one turn.
void CNetEventLoop::Wake()
{
    uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!write(m_wakeFd, &one, sizeof one);
}

// The steady clock keeps deadlines in place when the system time is changed.
int64_t CNetEventLoop::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Descriptors --------------------------------------------------------------------------------

CNetEventLoop::Token CNetEventLoop::Add(int fd, uint32_t nEvents, IHandler* pHandler)
{
    if (fd < 0 || !pHandler || m_epollFd < 0)
        return 0;
    Token token = 0;
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        if (m_bEnded)
            return 0;
        // Tokens count up and are not reused, so a late event cannot reach a newer handler whose
        // descriptor got the same number. Counting starts at 1, since 0 is WAKE_TOKEN and also
        // means failure. The entry is made before epoll_ctl because an event may arrive on the
        // loop thread before Add returns.
        token = m_nextToken++;
        m_handlers[token] = pHandler;
    }
    struct epoll_event event = {};
    event.events = nEvents;
    event.data.u64 = token;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        m_handlers.erase(token);
        return 0;
    }
    return token;
}

bool CNetEventLoop::Modify(int fd, Token token, uint32_t nEvents)
{
    // EPOLL_CTL_MOD replaces the stored data together with the events, so the token has to be
    // given again.
    struct epoll_event event = {};
    event.events = nEvents;
    event.data.u64 = token;
    return epoll_ctl(m_epollFd, EPOLL_CTL_MOD, fd, &event) == 0;
}

void CNetEventLoop::Remove(int fd, Token token)
{
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        m_handlers.erase(token);
    }
    if (fd >= 0)
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
}

CNetEventLoop::IHandler* CNetEventLoop::Find(Token token)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    auto it = m_handlers.find(token);
    return it == m_handlers.end() ? nullptr : it->second;
}

void CNetEventLoop::EndHandlers()
{
    // The table is emptied first, so OnLoopEnded runs without the mutex and may call Remove, which
    // then finds no entry.
    std::unordered_map<Token, IHandler*> handlers;
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        handlers.swap(m_handlers);
    }
    for (auto& [token, pHandler] : handlers)
        pHandler->OnLoopEnded();
}

void CNetEventLoop::CallAtTurnEnd(Token token)
{
    if (token != 0)
        m_turnEnds.push_back(token);
}

void CNetEventLoop::RunTurnEnds()
{
    // Repeats until nobody asks: a handler that asks again from OnTurnEnd is called again in this
    // same turn. Its request goes into the other vector, so the list being walked does not change.
    while (!m_turnEnds.empty())
    {
        m_turnEndsRunning.swap(m_turnEnds);
        CallEach(m_turnEndsRunning, &IHandler::OnTurnEnd, "A console connection write failed: ");
    }
}

void CNetEventLoop::CallEach(std::vector<Token>& tokens, void (IHandler::*pCall)(), const char* pszFailure)
{
    // Duplicates go, so {7, 3, 7} becomes {3, 7}. Each token is looked up just before its call
    // because an earlier handler may have removed a later one.
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    for (Token token : tokens)
    {
        if (IHandler* pHandler = Find(token))
        {
            try
            {
                (pHandler->*pCall)();
            }
            catch (const std::exception& e)
            {
                PV_LOG_ERR << pszFailure << e.what();
            }
        }
    }
    tokens.clear();
}

// ---- Posted calls and timers --------------------------------------------------------------------

bool CNetEventLoop::Post(std::function<void()> call)
{
    // Work handed on from the detail of something (a login's steps) writes detail lines too.
    if (Logger::InDetailScope())
        call = [inner = std::move(call)]
        {
            Logger::DetailScope detail;
            inner();
        };
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        if (!m_bAcceptingPosts)
            return false;
        m_posted.push_back(std::move(call));
    }
    // The loop thread needs no wake-up: ComputeTimeout sees the queue before the next wait and
    // returns 0.
    if (!IsLoopThread())
        Wake();
    return true;
}

void CNetEventLoop::RunAndWait(const std::function<void()>& call)
{
    // Waiting on the loop thread for itself would never end, so the call runs directly.
    if (IsLoopThread() || !m_bRunning.load())
    {
        call();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    bool bPosted = Post(
        [&]
        {
            // The lambda uses the waiting caller's locals. Notifying with the mutex held keeps
            // that caller from returning and destroying them before notify_all is done.
            call();
            std::lock_guard<std::mutex> lock(mutex);
            bDone = true;
            done.notify_all();
        });
    if (!bPosted)
    {
        call();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return bDone; });
}

void CNetEventLoop::RunPosted()
{
    // Takes the whole queue at a time, in posting order, until it stays empty; a call posted by
    // one of these calls therefore still runs in this turn.
    for (;;)
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(m_postMutex);
            calls.swap(m_posted);
        }
        if (calls.empty())
            return;
        for (auto& call : calls)
        {
            try
            {
                call();
            }
            catch (const std::exception& e)
            {
                PV_LOG_ERR << "A call of the console connection loop failed: " << e.what();
            }
        }
    }
}

CNetEventLoop::TimerId CNetEventLoop::AddTimer(int64_t nDeadlineMs, std::function<void()> call)
{
    TimerId id = 0;
    bool bFirst = false;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        id = m_nextTimer++;
        m_timers.emplace(id, std::make_pair(nDeadlineMs, std::move(call)));
        m_timerOrder.emplace(nDeadlineMs, id);
        // The set is ordered by deadline, then id. With a timer (5000, 1) waiting, a new one for
        // 4000 comes first, while one for 5000 gets id 2, sorts behind and needs no wake-up.
        bFirst = m_timerOrder.begin()->second == id;
    }
    // The loop sleeps until its earliest deadline: a new earliest one from elsewhere wakes it.
    if (bFirst && !IsLoopThread())
        Wake();
    return id;
}

void CNetEventLoop::CancelTimer(TimerId id)
{
    if (id == 0)
        return;
    std::lock_guard<std::mutex> lock(m_timerMutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // The set's key contains the deadline, so it is erased while the map entry still holds it. An
    // id that has fired is not found above and nothing happens.
    m_timerOrder.erase({it->second.first, id});
    m_timers.erase(it);
}

void CNetEventLoop::CallNextTurn(Token token)
{
    if (token != 0)
        m_nextTurns.push_back(token);
}

// If three handlers read in turn 7, each caller in turn 8 gets 3. If nobody reads in turn 8, the
// callers in turn 9 get 1.
unsigned CNetEventLoop::JoinTurnReaders()
{
    if (m_nReadersTurn != m_nTurn)
    {
        // A turn in which nobody read between the counted one and this counts as none.
        m_nLastReaders = m_nReadersTurn + 1 == m_nTurn ? m_nReaders : 0;
        m_nReadersTurn = m_nTurn;
        m_nReaders = 0;
    }
    ++m_nReaders;
    return std::max(1u, m_nLastReaders);
}


// Gives the epoll_wait time-out: 0 for work at hand, -1 to sleep without limit, else the
// milliseconds to the earliest deadline. A Post from another thread after the check still ends the
// wait through the eventfd.
int CNetEventLoop::ComputeTimeout()
{
    if (!m_nextTurns.empty())
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        if (!m_posted.empty())
            return 0;
    }
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_timerOrder.empty())
        return -1;
    int64_t left = m_timerOrder.begin()->first - NowMs();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void CNetEventLoop::RunDueTimers()
{
    // Read once, so a timer that sets itself again for a later time waits for another turn instead
    // of holding the loop here.
    const int64_t now = NowMs();
    for (;;)
    {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(m_timerMutex);
            if (m_timerOrder.empty() || m_timerOrder.begin()->first > now)
                return;
            TimerId id = m_timerOrder.begin()->second;
            // Both entries go before the call runs, so the call may add or cancel timers;
            // cancelling its own id then does nothing.
            m_timerOrder.erase(m_timerOrder.begin());
            auto it = m_timers.find(id);
            call = std::move(it->second.second);
            m_timers.erase(it);
        }
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            PV_LOG_ERR << "A timer of the console connection loop failed: " << e.what();
        }
    }
}

// ---- The loop -----------------------------------------------------------------------------------

void CNetEventLoop::Run()
{
    m_threadId = std::this_thread::get_id();
    struct epoll_event events[MAX_EVENTS];
    std::vector<Token> nextTurns;
    while (!m_bStop.load())
    {
        int nReady = epoll_wait(m_epollFd, events, MAX_EVENTS, ComputeTimeout());
        if (nReady < 0)
        {
            if (errno == EINTR)
                continue;
            PV_LOG_ERR << "The console connection loop cannot wait: error " << errno;
            break;
        }
        ++m_nTurn;
        // Those that asked in the last turn; what they ask now waits for the turn after.
        nextTurns.swap(m_nextTurns);
        for (int i = 0; i < nReady; ++i)
        {
            if (events[i].data.u64 == WAKE_TOKEN)
            {
                // Reading resets the eventfd's counter; left unread, it would stay ready and the
                // loop would never sleep.
                uint64_t value = 0;
                (void)!read(m_wakeFd, &value, sizeof value);
                continue;
            }
            if (IHandler* pHandler = Find(events[i].data.u64))
            {
                try
                {
                    pHandler->OnEvents(events[i].events);
                }
                catch (const std::exception& e)
                {
                    PV_LOG_ERR << "A console connection event failed: " << e.what();
                }
            }
        }
        CallEach(nextTurns, &IHandler::OnNextTurn, "A console connection event failed: ");
        RunDueTimers();
        RunPosted();
        // Last, because the events, timers and posted calls before it can all ask for a turn end.
        RunTurnEnds();
    }
    RunTurnEnds();
    // The system may give an ended thread's id to a new thread, which IsLoopThread would then take
    // for the loop.
    m_threadId = std::thread::id();
}
