// The simulated box's own record of its calls: for every call an id, its line (or the extensions of
// a call between extensions), the caller id as it went out in the caller-id event, the stages it
// went through (who it rang, who talked, who held it, who parked it in which slot, which mailbox
// took it), and when it started and ended. A checker holds what the consoles show against it.
//
// The record follows the calls by comparing them with what it saw last (CSimCallRecords::Observe,
// called by CSimPbx after every change), so every way a call can change is recorded the same way.
// It keeps the last kMaxRecords calls.
//
// One line per call in the control language's "record" reply (Format, Parse):
//   call id=7 line=11 inbound=1 form=mdmf sent=1 number=5550107 name=Ann%207 start=<ms> end=<ms>
//        by=ended ext=11001,11002 again=<ms>:15550107 stages=ring@<ms>:11001|talk@<ms>:11,11001|...
// again= only where the box named the caller of the call in progress again (when, the number sent).
// Times are milliseconds since 1970 (the wall clock); end=0 while the call goes on. Texts are
// percent-encoded (a blank is %20). A stage is state@time:parties[:slot], its parties by state:
//   ring       the caller, then the parties ringing    talk     the caller, then the answerer
//   held       the holder, then the held party         parked   the extension that parked it,
//   voicemail  the caller, then the mailbox                     then the parked party (:slot)
//   queued     the caller, then the extension it waits for
#pragma once

#include "CSimCallerId.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct CSimCall;
class CSimSite;

struct CSimCallStage
{
    int64_t ms = 0;
    std::string state;
    std::vector<int> parties;
    int slot = 0;
    // The same stage (its time left aside).
    bool SameAs(const CSimCallStage& other) const
    {
        return state == other.state && parties == other.parties && slot == other.slot;
    }
};

struct CSimCallRecord
{
    int id = 0;
    int line = 0;                // the line of the call; 0 for a call between extensions
    std::vector<int> extensions; // every extension that took part, in the order they did
    bool inbound = false;        // it came in on its line
    // The caller id of a call that came in on a line, as the caller-id event carried it: the form
    // (the site's form when the call came), whether the event went out at all (events enabled, a
    // form other than none), and the number and name as written ("O" and "P" where the event gave
    // a reason instead; the single-message form has no name).
    std::string form = "none";
    bool sent = false;
    std::string number;
    std::string name;
    // When the box named the caller of the call in progress again (0: never), and the number it
    // sent then, as written.
    int64_t namedAgainMs = 0;
    std::string numberAgain;
    int64_t startMs = 0;
    int64_t endMs = 0;  // 0 while the call goes on
    std::string endedBy; // "ended" (a party hung up, the call was joined away), "clear", "restart"
    std::vector<CSimCallStage> stages;

    bool Ended() const { return endMs != 0; }
    // The stage the call was in at that time (null before it started or after it ended).
    const CSimCallStage* StageAt(int64_t ms) const;
    const CSimCallStage* LastStage() const { return stages.empty() ? nullptr : &stages.back(); }

    std::string Format() const;
    static bool Parse(const std::string& line, CSimCallRecord& record);
};

class CSimCallRecords
{
public:
    static constexpr size_t kMaxRecords = 10000;

    // The clock of the records (ms since 1970); the wall clock by default.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    int64_t Now() const;

    // Follows the calls as they are now: a call not seen before starts a record, a call whose
    // stage changed adds a stage, a call that is gone ends its record.
    void Observe(const std::map<int, CSimCall>& calls, const CSimSite& site);
    // The caller id an incoming call was announced with (CSimCallerId::SentTexts).
    void SetCallerId(int id, ESimCallerIdFormat format, bool sent, const std::string& number,
                     const std::string& name);
    // The box named the caller of the call again, with that number only.
    void NameAgain(int id, const std::string& number);
    // Every call still going ends now, for that reason.
    void EndAll(const std::string& reason);

    // The records, oldest first; the last count of them when count is not 0.
    std::vector<CSimCallRecord> Records(size_t count = 0) const;

private:
    CSimCallRecord* Find(int id);
    void End(CSimCallRecord& record, const std::string& reason, int64_t now);

    std::function<int64_t()> m_clock;
    std::deque<CSimCallRecord> m_records; // by id, which only grows
};
