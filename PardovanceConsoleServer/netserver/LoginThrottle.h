// CLoginThrottle: slows down password guessing. Failed logins are counted per source address and
// per user the attempt names; after a number of failures of one of them within a window of time,
// every further login attempt of that address or user is answered only after a delay: the first
// waits the shortest delay, each next one twice as long, up to the longest.
//  - A user's slowing down holds only the attempts from addresses that failed for that user
//    within the window: an address that never failed is not delayed by another's guessing.
//  - Per address and user one attempt is held at a time: a further one meanwhile is answered as
//    failed at once (TakeDelay gives kRefused; the caller counts it as a failure), so more
//    connections bring no more guesses.
//  - Held attempts of one address or user take turns, each booked after the last one still held,
//    but none is held longer than the longest delay.
//  - An attempt whose connection closed before its answer gives its turn back, and the delay
//    steps back as if it had not been made: what is never answered cannot have guessed anything.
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
    // TakeDelay's answer for an attempt whose address and user already have one held.
    static constexpr int64_t kRefused = -1;

    void SetSettings(const CLoginThrottleSettings& settings);

    // How long to hold the attempt before answering it (0: answer at once; kRefused: answer it as
    // failed at once, without trying it). A held attempt gets a ticket (otherwise 0), which the
    // caller gives back with Release when the attempt has been answered or its connection closed
    // before.
    int64_t TakeDelay(const CLoginAttempt& attempt, int64_t nNowMs, Ticket& ticket);
    void Release(Ticket ticket, bool bAnswered);
    // The failure's count: the text of the address or user ("address 127.0.0.1", "user 201",
    // "the local administrator login") whose slowing down this failure starts, empty when none
    // does (the caller logs it once).
    std::string OnFailure(const CLoginAttempt& attempt, int64_t nNowMs);
    void OnSuccess(const CLoginAttempt& attempt, int64_t nNowMs);
    // Addresses and users the throttle remembers.
    size_t GetEntryCount();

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

    std::mutex m_mutex;
    CLoginThrottleSettings m_settings;
    Entries m_entries;
    std::unordered_map<Ticket, CBooking> m_tickets;
    std::unordered_map<std::string, Ticket> m_heldPairs; // the address and user pairs with an attempt held
    Ticket m_nLastTicket = 0;
};
