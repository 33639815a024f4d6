// CRefusalLog: keeps what a console can repeat at will out of the log. A request that is refused
// or ignored (rights, sender, lock, a cut chat, a number the PBX may not be sent, a command over
// the console's share) writes at most one line per cause in a period (a minute by default); the
// next line of the cause after the period says how many were left out meanwhile. Before a login
// a connection writes one such line in all, whatever it sends.
//
// A log may let a few lines of a cause through in each period instead of one (the lines of a
// console's accepted commands: a person's work is all there, a flood writes a few lines a minute).
//
// One log belongs to one console (its connection); a caller that keeps one for several consoles
// or connections (the PBX link's queue, whose causes are the consoles; the connections of one
// address before their login) puts the console or the address in the cause. The causes
// remembered are bounded: past the bound, the oldest cause whose period is over gives way, and when
// none is over the line is left out and counted under the cause of its own.
//
// Usage:
//     uint64_t nLeftOut = 0;
//     if (refusals.Admit("rights ServerOptionsRequest", nLeftOut))
//         PV_LOG_ERR << "User 7 has no administrator rights: ... refused" <<
//         CRefusalLog::LeftOutText(nLeftOut);
//
// Thread-safe. The clock (milliseconds of a steady clock) is injectable for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class CRefusalLog
{
public:
    using Clock = std::function<int64_t()>;
    static constexpr int64_t kDefaultPeriodMs = 60000;
    static constexpr size_t kMaxCauses = 64;

    // Without a clock the log uses the steady clock. nLinesPerPeriod lines of a cause are written
    // in each period (at least 1), the period beginning with the first of them.
    explicit CRefusalLog(Clock clock = {}, int64_t nPeriodMs = kDefaultPeriodMs,
                         size_t nMaxCauses = kMaxCauses, uint64_t nLinesPerPeriod = 1);

    // Whether a line for the cause is written now. When it is, nLeftOut holds how many lines of
    // the cause were left out since its last line (0 for the first).
    bool Admit(std::string_view cause, uint64_t& nLeftOut);
    // The same at the given time (milliseconds of the caller's steady clock).
    bool Admit(std::string_view cause, int64_t nNowMs, uint64_t& nLeftOut);
    // Counts a line of the cause as left out without asking for one (another log, which this one
    // stands beside, left it out): it shows in TakeLeftOutSummary.
    void CountLeftOut(std::string_view cause);
    void SetPeriod(int64_t nPeriodMs);
    // The single line a connection that has not logged in may write: true once, then never again
    // (nLeftOut: what was left out before it, always 0 here, kept for the same call shape).
    bool AdmitOnce(uint64_t& nLeftOut);
    // Lines left out since the start, of every cause.
    uint64_t GetLeftOutTotal() const;
    // The causes whose lines were left out since their last line, as "cause: count, ..." (empty
    // when none were); the counts start again from 0. What a connection left out before its login
    // is not in it: such a connection writes one line in all.
    std::string TakeLeftOutSummary();

    // " (N more left out since the last such line)" for a line that follows left-out ones; empty
    // for none.
    static std::string LeftOutText(uint64_t nLeftOut);

private:
    struct CCause
    {
        int64_t nPeriodStartMs = 0; // the time of the first line of the cause's current period
        uint64_t nLines = 0;        // lines written in that period
        uint64_t nLeftOut = 0;
    };
    int64_t Now() const;
    // Room for one more cause; false when every remembered cause is still within its period.
    bool MakeRoomLocked(int64_t nNowMs);

    Clock m_clock;
    int64_t m_nPeriodMs;
    size_t m_nMaxCauses;
    uint64_t m_nLinesPerPeriod;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, CCause> m_causes;
    bool m_bOnceWritten = false;
    uint64_t m_nOnceLeftOut = 0;
    uint64_t m_nOverflowLeftOut = 0; // lines of causes that found no room
    uint64_t m_nLeftOutTotal = 0;
};
