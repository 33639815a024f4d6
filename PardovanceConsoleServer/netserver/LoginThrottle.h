// CLoginThrottle: slows down password guessing. Failed logins are counted per source address and
// per user the attempt names; after a number of failures of one of them within a window of time,
// every further login attempt of that address or user is answered only after a delay: the first
// waits the shortest delay, each next one twice as long, up to the longest.
//  - A user's slowing down holds only the attempts from addresses that failed for that user
//    within the window: an address that never failed is not delayed by another's guessing.
//  - Per address and user a few attempts wait at a time (nHeldPerPair), each at least the delay
//    after the one before it, so more connections bring no more guesses; a further one is not
//    tried at all (TakeDelay gives kQueueFull and how long until the last waiting one is
//    answered): the caller tells it to come back then, which is no failure.
//  - Held attempts of one address or user take turns, each booked after the last one still held,
//    but none is held longer than the longest delay after the one of its address and user before.
//  - An attempt whose connection closed before its answer gives its turn back, and the delay
//    steps back as if it had not been made: what is never answered cannot have guessed anything.
//    The caller gives it back when it sees the close; an attempt of the same address and user that
//    comes first finds the close itself (the check the held one was taken with), so a console that
//    gave up a slow attempt and at once tries again is not held behind its own abandoned one.
//  - A successful login clears only that user's failures at that address (from both counts), so
//    logging in as oneself does not clear the guessing at another user's password.
//  - The built-in administrator's login from this machine (CLoginAttempt::bLocalAdmin) keeps a
//    count of its own and is not slowed by what other addresses or users did.
//  - A whole window without a failure clears the address or user; the table is bounded.
//
// Thread-safe. Times are milliseconds of one steady clock, given by the caller.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct CLoginThrottleSettings
{
    int nFailures = 10;
    int64_t nWindowMs = 10 * 60 * 1000;
    int64_t nFirstDelayMs = 1000;
    int64_t nMaxDelayMs = 30000;
    // Addresses and users remembered at once.
    size_t nMaxEntries = 4096;
    // Attempts of one address and user held at once.
    size_t nHeldPerPair = 3;
};

// Who a login attempt comes from and whom it names.
struct CLoginAttempt
{
    std::string strAddress;
    // The user name the attempt gives when it is one that can log in; empty otherwise.
    std::string strUser;
    // The built-in administrator's user name from a loopback address.
    bool bLocalAdmin = false;
};

class CLoginThrottle
{
public:
    using Ticket = uint64_t;
    // TakeDelay's answer for an attempt whose address and user have as many held as they may.
    static constexpr int64_t kQueueFull = -1;
    // Whether the connection of a held attempt has closed. Called under the throttle's lock: it
    // takes no lock but leaf ones of its own.
    using Abandoned = std::function<bool()>;

    void SetSettings(const CLoginThrottleSettings& settings);

    // How long to hold the attempt before answering it (0: answer at once; kQueueFull: do not try
    // it, and tell it to come back after nWaitMs). A held attempt gets a ticket (otherwise 0),
    // which the caller gives back with Release when the attempt has been answered or its
    // connection closed before. `abandoned` tells, when a later attempt of the same address and
    // user comes, whether this one's connection has closed meanwhile: its turn is then given back
    // at once, as Release(ticket, false) does.
    int64_t TakeDelay(const CLoginAttempt& attempt, int64_t nNowMs, Ticket& ticket, const Abandoned& abandoned,
                      int64_t& nWaitMs);
    int64_t TakeDelay(const CLoginAttempt& attempt, int64_t nNowMs, Ticket& ticket)
    {
        int64_t nWaitMs = 0;
        return TakeDelay(attempt, nNowMs, ticket, Abandoned(), nWaitMs);
    }
    // False when the ticket was no longer held (given back already, or found abandoned): an
    // attempt whose turn was given back is not to be tried.
    bool Release(Ticket ticket, bool bAnswered);
    // The failure's count: the text of the address or user ("address 127.0.0.1", "user 201",
    // "the local administrator login") whose slowing down this failure starts, empty when none
    // does (the caller logs it once).
    std::string OnFailure(const CLoginAttempt& attempt, int64_t nNowMs);
    void OnSuccess(const CLoginAttempt& attempt, int64_t nNowMs);
    // Addresses and users the throttle remembers.
    size_t GetEntryCount();
    // Attempts held now.
    size_t GetHeldCount();

private:
    struct CFailure
    {
        int64_t nMs = 0;
        std::string strOther; // the user of an address's failure, the address of a user's
    };
    struct CEntry
    {
        std::deque<CFailure> failures; // the latest failures, a few times nFailures at most
        bool bSlowed = false;
        int64_t nNextDelayMs = 0;
        std::map<Ticket, int64_t> bookings; // held attempts and when each is answered
    };
    using Entries = std::unordered_map<std::string, CEntry>;
    struct CBooking
    {
        std::vector<std::string> entries; // the entries the ticket booked
        std::string strPair;              // the address and user it holds
        int64_t nAnswerMs = 0;
        Abandoned abandoned;
    };

    // The entries an attempt counts in, each with the text its failures keep of the attempt.
    static std::vector<std::pair<std::string, std::string>> KeysOf(const CLoginAttempt& attempt);
    // Forgets the entry after a window without failures and held attempts; false when it is gone.
    bool Expire(Entries::iterator it, int64_t nNowMs);
    void MakeRoom(int64_t nNowMs);
    // Whether the failures left within the window slow the entry down.
    void Reassess(CEntry& entry, int64_t nNowMs);
    // Whether the address failed for the user within the window.
    bool AddressFailedFor(const CLoginAttempt& attempt, int64_t nNowMs) const;
    static std::string PairOf(const CLoginAttempt& attempt);
    bool ReleaseLocked(Ticket ticket, bool bAnswered);
    // Gives back the turns of the pair's held attempts whose connections have closed.
    void DropAbandoned(const std::string& pair);

    std::mutex m_mutex;
    CLoginThrottleSettings m_settings;
    Entries m_entries;
    std::unordered_map<Ticket, CBooking> m_tickets;
    // The address and user pairs with attempts held, in the order they are answered.
    std::unordered_map<std::string, std::vector<Ticket>> m_heldPairs;
    Ticket m_nLastTicket = 0;
};
