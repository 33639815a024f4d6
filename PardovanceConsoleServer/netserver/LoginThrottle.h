// CLoginThrottle: slows down password guessing from one address. After a number of failed logins
// from an address within a window of time, every further login attempt from it is answered only
// after a delay: the first waits the shortest delay, each next one twice as long, up to the
// longest. Attempts from one address are answered one after another, so that opening more
// connections does not answer more guesses. A successful login, or a whole window without a
// failure, ends the slowing down for that address. The table of addresses is bounded.
//
// Thread-safe. Times are milliseconds of one steady clock, given by the caller.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

struct CLoginThrottleSettings
{
    int nFailures = 10;
    int64_t nWindowMs = 10 * 60 * 1000;
    int64_t nFirstDelayMs = 1000;
    int64_t nMaxDelayMs = 30000;
    size_t nMaxAddresses = 4096;
};

class CLoginThrottle
{
public:
    void SetSettings(const CLoginThrottleSettings& settings);

    // How long to hold the login attempt before answering it (0: answer at once). Each delayed
    // attempt takes its turn: the next one waits longer.
    int64_t TakeDelay(const std::string& strAddress, int64_t nNowMs);
    // True when this failure starts the slowing down of the address (the caller logs it once).
    bool OnFailure(const std::string& strAddress, int64_t nNowMs);
    void OnSuccess(const std::string& strAddress);
    // Addresses the throttle remembers.
    size_t GetAddressCount();

private:
    struct CEntry
    {
        std::deque<int64_t> failures; // the latest failures, at most nFailures
        bool bSlowed = false;
        int64_t nNextDelayMs = 0;
        int64_t nNextAnswerMs = 0; // when the last attempt held back is answered
    };

    // Forgets the address after a window without failures; false when it is gone.
    bool Expire(std::unordered_map<std::string, CEntry>::iterator it, int64_t nNowMs);
    void MakeRoom(int64_t nNowMs);

    std::mutex m_mutex;
    CLoginThrottleSettings m_settings;
    std::unordered_map<std::string, CEntry> m_entries;
};
