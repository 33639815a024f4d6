// CNetEventLoop: the one thread that serves every console connection of the server (and its
// listening socket) and the link to the PBX, so that a PBX event reaches the consoles and a
// console's command reaches the PBX without a hand-over between threads. It waits on an epoll set
// for the sockets that can be read or written, on its timers (login deadlines, send time-outs,
// delayed answers, the PBX keep-alive) and on calls that other threads hand it, and sleeps while
// none of these is due: an idle server wakes only for its own deadlines.
//
// Descriptors are registered with a handler and get a token; events, timers and posted calls name
// a handler by its token, so that nothing reaches a handler after it was removed (a removal in the
// middle of a batch of events leaves the later events of that batch without a receiver). Only the
// loop thread removes a handler, so a handler found on the loop thread stays valid until the loop
// thread itself removes it.
//
// Reads of every connection go through one buffer of the loop (ReadBuffer); a connection keeps
// only the beginning of a message that has not fully arrived.
//
// A turn of the loop is one wake-up: the events of one wait, then the handlers that asked to go on
// in this turn (CallNextTurn), then the due timers, then the posted calls. A handler may ask to be called once more at the end of the turn (CallAtTurnEnd), before
// the loop waits again: a connection gathers what the turn gave it to send and writes it at once.
#pragma once

#include "WinTypes.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class CNetEventLoop
{
public:
    class IHandler
    {
    public:
        virtual ~IHandler() = default;
        // Readiness of the descriptor (EPOLLIN, EPOLLOUT, EPOLLHUP, EPOLLERR), on the loop thread.
        virtual void OnEvents(uint32_t nEvents) = 0;
        // The loop ends while the handler is still registered: it lets go of its descriptor. The
        // loop has forgotten the handler when this is called.
        virtual void OnLoopEnded() = 0;
        // The end of a turn in which the handler asked for it (CallAtTurnEnd), on the loop thread.
        virtual void OnTurnEnd() {}
        // The next turn after the handler asked for it (CallNextTurn), after that turn's events.
        virtual void OnNextTurn() {}
    };

    using Token = uint64_t;
    using TimerId = uint64_t;

    CNetEventLoop();
    ~CNetEventLoop();
    CNetEventLoop(const CNetEventLoop&) = delete;
    CNetEventLoop& operator=(const CNetEventLoop&) = delete;

    // Starts the thread; false when the loop cannot run (no epoll set or no thread).
    bool Start();
    // Ends the thread, tells the handlers still registered, and runs the calls still posted. Safe
    // to call more than once; not from the loop thread.
    void Stop();
    bool IsRunning() const { return m_bRunning.load(); }
    bool IsLoopThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    // Registers the descriptor for the events (level-triggered); 0 when it cannot. Any thread.
    Token Add(int fd, uint32_t nEvents, IHandler* pHandler);
    // Changes the events of a registered descriptor. Any thread.
    bool Modify(int fd, Token token, uint32_t nEvents);
    // Forgets the handler and takes its descriptor out of the set. Loop thread only.
    void Remove(int fd, Token token);
    // The handler registered under the token, or null. The result is safe to use on the loop
    // thread only.
    IHandler* Find(Token token);

    // Calls the handler's OnTurnEnd at the end of the current turn, before the loop waits again;
    // once however often it is asked in one turn. Loop thread only.
    void CallAtTurnEnd(Token token);

    // Calls the handler's OnNextTurn in the next turn, after its events: a handler that served its
    // slice of this turn and has more to do goes on after everybody else had their turn. The loop
    // does not sleep meanwhile. Loop thread only.
    void CallNextTurn(Token token);
    // The number of the current turn (loop thread only): a handler counts its slice per turn.
    uint64_t Turn() const { return m_nTurn; }
    // Counts the caller among this turn's readers (once a turn each) and returns how many read in
    // the turn before, at least 1: what a turn may read is shared among those that read in the last.
    unsigned JoinTurnReaders();

    // Runs the call on the loop thread after the current batch of events. Any thread; false when
    // the loop has ended (the call is not run).
    bool Post(std::function<void()> call);
    // Runs the call on the loop thread and waits for it (at once when called on the loop thread or
    // when the loop does not run).
    void RunAndWait(const std::function<void()>& call);

    // Runs the call on the loop thread at the time (a NowMs value). Any thread.
    TimerId AddTimer(int64_t nDeadlineMs, std::function<void()> call);
    void CancelTimer(TimerId id);

    // The loop's clock, in milliseconds.
    static int64_t NowMs();

    // The loop's shared read buffer (loop thread only).
    BYTE* ReadBuffer() { return m_readBuffer.data(); }
    size_t ReadBufferSize() const { return m_readBuffer.size(); }

private:
    void Run();
    void Wake();
    int ComputeTimeout();
    void RunDueTimers();
    void RunPosted();
    void RunTurnEnds();
    // Calls the member on each handler of the tokens (once each, those still registered), and
    // empties the list.
    void CallEach(std::vector<Token>& tokens, void (IHandler::*pCall)(), const char* pszFailure);
    void EndHandlers();

    int m_epollFd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bEnded{false};

    std::mutex m_handlersMutex;
    std::unordered_map<Token, IHandler*> m_handlers;
    Token m_nextToken = 1;

    std::mutex m_postMutex;
    std::deque<std::function<void()>> m_posted;
    bool m_bAcceptingPosts = true;

    std::mutex m_timerMutex;
    std::set<std::pair<int64_t, TimerId>> m_timerOrder;
    std::unordered_map<TimerId, std::pair<int64_t, std::function<void()>>> m_timers;
    TimerId m_nextTimer = 1;

    std::vector<BYTE> m_readBuffer;

    // The handlers to call at the end of the turn (loop thread only).
    std::vector<Token> m_turnEnds;
    std::vector<Token> m_turnEndsRunning;
    // The handlers to call in the next turn (loop thread only).
    std::vector<Token> m_nextTurns;
    uint64_t m_nTurn = 0;
    uint64_t m_nReadersTurn = 0; // the turn that m_nReaders counts
    unsigned m_nReaders = 0;
    unsigned m_nLastReaders = 0; // in the turn before m_nReadersTurn
};
