// The service's end of the tray's request channel (TrayChannel.h): unix stream sockets in the
// run-time folder, served by one thread. Each account the service knows as an administrator (and
// root, the service's account and this process's) has a socket of its own that only it may
// connect to; one more is shared by all the administrators, for an account that has none (one
// that joined the group since the service started, or one over the bound of sockets). The kernel
// queues each socket's connections apart, so an account that connects again and again as fast as
// it can fills only its own queue: another account's connection finds room in its own at once,
// and is taken in the thread's next turn. The shared socket's queue is emptied at each turn and
// what it held is judged by account as below, so there too a connection of one account waits
// behind no other account's.
//
// Each socket is made in a folder of the server's own (mode 0700) inside the run-time folder,
// given its mode and access there, and then renamed into place: a link that another account of
// the run-time folder puts at a socket's name is replaced, never followed.
//
// Whoever may connect to it (the administrators' group) may also misuse it, so the server trusts
// nothing it reads and bounds what it spends:
//   - every connection the kernel hands over costs one unit of its account's budget (the peer's
//     uid as the kernel gives it; a token bucket per account: nRatePerSecond, up to nBurst at
//     once), checked first of all: one over its account's budget is closed at once, with no
//     further work, and an account's own socket it came in on then rests for nOverPacePauseMs
//     before the next of its connections is taken, so an account that connects again and again
//     as fast as it can costs the thread a bounded number of accepts a second however fast the
//     kernel queues its connections, and the other sockets are taken from meanwhile (each turn
//     takes at most one connection of each account's socket, and at most the shared socket's
//     queue length of the shared one's, which never rests: a rest there would hold back every
//     account that uses it);
//   - a peer must be root, the service's account or a member of the administrators' group (its
//     credentials as the kernel gives them); any other is closed at once;
//   - a request is a whole fixed-size message that IsTrayRequest allows; anything else is
//     answered "refused" or ends the connection;
//   - an account holds at most nMaxConnectionsPerAccount connections, and all accounts together
//     nMaxConnections: when they are all held, a connection takes the place of the oldest of an
//     account that has spent its budget (whose connections would not be read), or of one that
//     holds more than its own account does, so held connections keep out only their holder's
//     further ones; a connection that sends no whole request within the idle
//     limit, or that has sent its share of requests, is closed; one whose peer has hung up is
//     dropped unread (its answers would reach nobody);
//   - every read costs a unit of the account's budget as well: an account whose budget is spent
//     has nothing of its connections read until it refills, so its flood is held in the kernel's
//     buffers and its senders wait, while the other accounts' requests go on. The table of
//     budgets is bounded (CPaceTable).
// Each cause of a refusal writes one line a minute, saying how many were left out meanwhile.
//
// The handler runs on the server's thread for every request taken and says whether it was taken
// (or when it may be asked again); it should only change state and hand work on.
#pragma once

#include "PaceTable.h"
#include "RefusalLog.h"
#include "TrayChannel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// Who may send requests besides root.
struct CTrayRequestPeers
{
    uid_t serviceUid = 0; // the service's account
    uid_t ownUid = 0;     // the account this process runs as (a demo or test run)
    bool hasAdminGroup = false;
    gid_t adminGid = 0;
    // The accounts that get a socket of their own (root's, the service's and this process's
    // always do).
    std::vector<uid_t> accounts;
    // The service's account (this process's user where that account does not exist), this
    // process's user, the administrators' group where it exists and its members (those the
    // account database names as members and those whose own group it is).
    static CTrayRequestPeers OfThisMachine();
};

struct CTrayRequestLimits
{
    size_t nMaxConnections = 8;
    size_t nMaxConnectionsPerAccount = 2;
    // A connection that sends no whole request for so long is closed (the tray sends its
    // requests as soon as it is connected).
    int64_t nIdleMs = 2000;
    // A connection is closed after so many requests: the tray sends a few on each.
    uint32_t nMaxRequestsPerConnection = 16;
    // Each account's budget (a rate of 0: none is kept).
    uint32_t nRatePerSecond = 20;
    uint32_t nBurst = 40;
    // How long a socket rests after closing a connection over its account's budget (or after an
    // accept the system could not do) before the next of its connections is taken.
    int64_t nOverPacePauseMs = 5;
    // Accounts given a socket of their own at most (the others use the shared one).
    size_t nMaxAccountSockets = 64;
};

class CTrayRequestServer
{
public:
    using Peers = CTrayRequestPeers;
    using Limits = CTrayRequestLimits;
    // Milliseconds of a steady clock; injectable so tests decide when the budget refills.
    using Clock = std::function<int64_t()>;
    // Says whether the request was taken; one refused for its pace says when it may come again.
    using Handler = std::function<TrayChannel::Answer(const TrayChannel::Request&)>;

    CTrayRequestServer(std::string folder, Handler handler, Peers peers = Peers::OfThisMachine(),
                       Limits limits = Limits(), Clock clock = {});
    ~CTrayRequestServer();
    CTrayRequestServer(const CTrayRequestServer&) = delete;
    CTrayRequestServer& operator=(const CTrayRequestServer&) = delete;

    // Makes the socket (replacing one a former run left) and starts the thread; false with the
    // reason when it could not.
    bool Start(std::string& error);
    // Called before each step of making a socket ("bind", "mode", "access", "listen", "place")
    // with the socket's name, so that a test can plant what another account of the folder could.
    void SetBeforeEachStep(std::function<void(const char* step, const std::string& name)> hook)
    {
        m_beforeStep = std::move(hook);
    }
    // Ends the thread, closes every connection and removes the socket.
    void Stop();

    struct Counts
    {
        uint64_t nTaken = 0;          // requests the handler took
        uint64_t nRefused = 0;        // whole requests answered "refused"
        uint64_t nMalformed = 0;      // connections ended for what they sent
        uint64_t nAccepted = 0;       // connections taken from the kernel's queue
        uint64_t nOverPace = 0;       // connections closed at once for their account's budget
        uint64_t nPeersRefused = 0;   // connections closed for their credentials or over a limit
        uint64_t nEvicted = 0;        // connections closed to make room for an account holding fewer
        uint64_t nHeld = 0;           // connections open after the last turn
        uint64_t nIdleClosed = 0;     // connections closed for sending no whole request in time
        uint64_t nHungUp = 0;         // connections dropped unread because their peer hung up
        uint64_t nWorkUnits = 0;      // accepts and reads done
        uint64_t nTurns = 0;          // turns of the thread's loop
    };
    Counts GetCounts() const;
    // The shared socket, and the socket of an account of its own (whether it was made or not).
    std::string GetSocketPath() const;
    std::string GetSocketPath(uid_t account) const;

private:
    struct Connection;
    struct Listener
    {
        int fd = -1;
        std::string name;           // its file in the folder
        bool shared = false;
        dev_t dev = 0;              // its file, as it was made (removed only while the name still
        ino_t ino = 0;              // names it)
        int64_t pausedUntilMs = 0; // used by the server's thread only
    };
    // Makes a listening socket of that name in the folder, opened to the administrators' group
    // (shared) or to the account alone, and puts it in place (replacing whatever had the name);
    // false with the reason when it could not. The socket is bound, given its mode and access in
    // a folder of this process's own that nobody else can reach, and only then renamed into the
    // folder: nothing is ever changed through a name that another account of the folder could
    // have replaced meanwhile.
    bool MakeListener(Listener& listener, uid_t account, std::string& error);
    // Removes the socket files a former run left (sockets of the name's form, and its own
    // folders of unfinished sockets).
    void RemoveLeftovers();
    void RemoveListeners();
    void Run();
    int64_t Now() const;
    // Takes one connection from the kernel's queue; false when there was none to take. A
    // connection it closes to make room is taken out of the list and its descriptor added to
    // toClose (closed after this turn's reads, so that its number is not reused meanwhile).
    bool Accept(Listener& listener, std::vector<Connection>& connections, std::vector<int>& toClose, int64_t now);
    // Reads once from the connection and serves a whole request; false when it is to be closed.
    bool Serve(Connection& connection, int64_t now);
    bool IsAllowed(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) const;
    void LogRefusal(const std::string& cause, const std::string& text);

    std::string m_folder;
    int m_folderFd = -1; // the folder, opened while the sockets are in it
    std::function<void(const char*, const std::string&)> m_beforeStep;
    Handler m_handler;
    Peers m_peers;
    Limits m_limits;
    Clock m_clock;
    std::vector<Listener> m_listeners; // the shared socket first
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};

    CPaceTable<uid_t> m_budgets; // each account's, used by the server's thread only

    CRefusalLog m_refusals;
    std::atomic<uint64_t> m_nTaken{0}, m_nRefused{0}, m_nMalformed{0}, m_nAccepted{0}, m_nOverPace{0},
        m_nPeersRefused{0}, m_nEvicted{0}, m_nIdleClosed{0}, m_nHungUp{0}, m_nWorkUnits{0}, m_nTurns{0},
        m_nHeld{0};
};
