// What the check holds the consoles to after every step, against the PBX's record:
//   caller id    a name or number a console shows for a call (Current Calls, Park Orbits) is the
//                caller id the PBX gave for that very call, or none; after a long return a call
//                that lived through it shows no caller's name; after a short one it keeps its own
//   current calls  every call the PBX holds for a console's extension (talking, held, waiting in
//                its queue, parked by it) is in its Current Calls, and nothing the PBX ended stays
//                there, nor a line's call the PBX put through to a mailbox; every parked call is
//                in Park Orbits in its slot
//   call log     each entry of a console's call log lies within one call of its extension, and
//                each call the extension answered has its own entry once it ended (a second one
//                only for each long return the call lived through)
//   one start    one call shows one start: on every console, before and after a short return, and
//                never before the call began; after a long return, from the return
//   clocks       every clock the operator reads (a row's, a tile's or a line's tooltip, Park
//                Orbits) runs from the start of what it times: a Holding clock from the hold, a
//                Ringing one from the ring, a Connected one never before the call nor after its talk
//   tooltips     a line's and a tile's tooltip name the caller the PBX gave for that very call, and
//                a line's names no call the PBX ended, and a line in a mailbox the owner of that
//                mailbox or none; a call-log entry's name is its call's caller
//                and its status what the extension did with the call
//   published record  the record of the call each party is in that the Communications Manager
//                publishes (SPartyCallStatus) agrees with the PBX's record for every extension and
//                line (PartyCallFaults.h): role, other party, park slot, one identity per call;
//                and its seconds are never more than the party's time in that role
// Each holds on every console: the two signed in from the start, and the one that signs in after
// the first return of the link.
// Some hold at every moment and are checked on every reading (a wrong caller, a time longer than
// the call); the others are waited for with a bound after each step (a row still to come, a row
// still to go). The time each return took until every held call was back is noted.
#pragma once

#include "CallRecordModel.h"
#include "CheckSite.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// A call an entry of the call log may hold, as the entries that fit several calls are shared out.
struct CEntryCandidate
{
    size_t entries = 0;     // the entries that are its alone (they carry its number)
    size_t allowed = 1;     // the most it may have: one, and one more for each long return it lived through
    bool needsOne = false;  // the extension answered it while the console followed the calls
    int64_t startMs = 0;    // when it came to the extension
    size_t needs = 1;       // when it needs one, the fewest it must have: one, and one more for each
                            // long return the console showed it through (its cut entry and its own after)
};
// An entry that fits several calls (it carries no number): when it began, and the calls it fits.
struct CSharedEntry
{
    int64_t startMs = 0;
    std::vector<size_t> calls; // indexes into the candidates
    std::vector<size_t> misfits; // those of them its status (answered, missed) or the caller it names does not fit
};
// Gives each shared entry one of the calls it fits (an index into calls, for each entry). Such
// entries cannot be told apart, so they go the way that holds if any way does: first an entry to
// each call that needs one and has none, then to the calls with room left, and what is left to the
// one with the fewest entries. An entry goes only to the calls its status and name fit, when it
// fits any.
// Among equals an entry goes to the last call that came to the extension before the entry began.
std::vector<size_t> ShareOutEntries(const std::vector<CEntryCandidate>& calls, const std::vector<CSharedEntry>& entries,
                                    int64_t startSlackMs);

// The entries a call may have in an extension's call log, from the extension's episodes of it:
// one for each time the extension answered it (one at least: a call that only rang has its entry
// too), one more for each long return it lived through from when it first came to the extension
// until it last left it, and one more for each short return after which its line still rang. A
// call the extension still holds lives on through every return after its first episode, however
// early an episode of it before ended.
size_t EntriesAllowed(const CCallRecordModel& model, const std::vector<CEpisode>& episodes);

// Why the status of an entry of the call in the extension's call log is not one the call may have
// (empty when it may), as of nowMs for a call still going on: an intercom call's entry has the
// intercom status, and only it; a line's reads connected only where the extension answered the
// call (talked to, held or parked it) while the entry went on, and missed only where the console
// could have seen it answer the call within the entry (not while the link was away or the PBX
// held its reports back, unless it still held the call once the link was back).
std::string LogEntryStatusWrong(const CCallRecordModel& model, int extension, const CCheckSite::SLogEntry& entry,
                                const CSimCallRecord& call, int64_t nowMs);

// What a tooltip says, as the console's probe reports it (its lines joined by "|").
struct STooltip
{
    bool hasCaller = false;  // a line's "Caller:" line
    std::string caller;      // its text, the " - " between name and number a blank
    std::string connectedTo; // after "Connected to: "
    bool hasMailboxOf = false; // a line's "In the mailbox of:" line
    std::string mailboxOf;     // its text: the owner's name and dial number
    bool lineUsed = false;   // "Line used:": an extension's call on a line
    std::string status;      // after "Status: ", without its orbit and clock
    int seconds = -1;        // the clock in brackets after the status; -1: none shown
};
STooltip ParseTooltip(const std::string& text);

struct CViolation
{
    std::string invariant; // "caller id", "current calls", "call log", "one start"
    std::string kind;      // which way it failed ("name of another call", "no entry of its own", ...)
    std::string text;
};

class CInvariants
{
public:
    CInvariants(CCheckSite& site, CCallRecordModel& model);

    // Before a step that takes the link down: what the consoles show now is what a return is
    // compared with.
    void BeforeReturn();
    // After a step (the link up): waits until the consoles agree with the record or the bound
    // passes, and gives what does not hold. ended: the return the step ended, if it ended one.
    std::vector<CViolation> AfterStep(int index, const std::string& stepText, const CLinkReturn* ended,
                                      int64_t stepStartMs);
    // What each console showed at the last reading, for a failure's report.
    std::string DescribeViews() const;
    // How long each return took until each console showed every call the PBX holds for it.
    const std::vector<std::string>& ReturnTimings() const { return m_returnTimings; }

private:
    using Views = std::vector<CCheckSite::SView>;
    // Key of what one console showed of one call: (console, call id).
    using Key = std::pair<int, int>;

    Views ReadViews();
    // The checks that hold at every reading.
    void CheckAlways(const Views& views, std::vector<CViolation>& found);
    void CheckCallerId(int console, int party, const std::string& name, const std::string& number,
                       const CSimCallRecord* call, const std::string& where, int64_t wallMs,
                       std::vector<CViolation>& found);
    // A call parked at parkedMs, before a console first showed the site at shownMs, and found
    // after a return not proven short that came between the two.
    bool ParkedUnprovenBeforeShown(int64_t parkedMs, int64_t shownMs) const;
    // The checks waited for; missingOut: per console, whether a held call is missing.
    std::vector<CViolation> CheckSettled(const Views& views, const CLinkReturn* ended, bool missingOut[]);
    std::vector<CViolation> CheckCallLogs(int64_t stepStartMs, bool final);
    // The published record: the faults to wait for; those of every reading go to found.
    std::vector<CViolation> CheckPartyCalls(std::vector<CViolation>& found);
    // A caller's name and number shown as one text (a tooltip's "Connected to:" or "Caller:"),
    // taken apart into the two and checked as CheckCallerId does.
    void CheckCallerText(int console, int party, const std::string& text, const CSimCallRecord* call,
                         const std::string& where, int64_t wallMs, std::vector<CViolation>& found);
    // A clock shown for a call (seconds, as of wallMs) runs from no earlier than earliestMs and no
    // later than latestMs.
    void CheckClock(int console, const std::string& what, int seconds, int64_t wallMs, const CSimCallRecord& call,
                    int64_t earliestMs, int64_t latestMs, std::vector<CViolation>& found);
    // The earliest a tooltip's Connected clock of the call may run from on the console: the call's
    // answer, where the console's extension does not talk in it; else the call's start.
    int64_t ConnectedFrom(int console, const CSimCallRecord& call) const;
    // The Holding and Ringing clocks of Current Calls.
    void CheckRowClocks(int console, const CCheckSite::SView& view, std::vector<CViolation>& found);
    // Each extension's tile tooltip: the caller it names and its clock.
    void CheckTileTooltips(int console, const CCheckSite::SView& view, std::vector<CViolation>& found);
    // Each line's tooltip: the caller it names and its clock; settled: a line the PBX has no call
    // on names no caller, and one with a call shows its state.
    void CheckLineTooltips(int console, const CCheckSite::SView& view, std::vector<CViolation>& found);
    void CheckLineStates(int console, const CCheckSite::SView& view, std::vector<CViolation>& found);
    // A call-log entry's name is the caller of its call, and its status what the extension did.
    // Why the entry's status does not fit the call (empty when it does).
    std::string LogStatusWrong(int console, const CCheckSite::SLogEntry& entry, const CSimCallRecord& call) const;
    void CheckLogEntry(int console, const CCheckSite::SLogEntry& entry, const CSimCallRecord& call, int party,
                       std::vector<CViolation>& found);
    std::string Label(int console) const;

    CCheckSite& m_site;
    CCallRecordModel& m_model;
    Views m_last;
    PublishedPartyCalls m_lastPartyCalls;
    // The start each console shows for each call it shows connected (ms since 1970), forgotten when
    // the row goes; and the wait each console shows for each parked call, by (console, call id).
    std::map<Key, int64_t> m_starts;
    std::map<Key, int64_t> m_parkStarts;
    // The same, and the caller names shown, as they stood before the last return.
    std::map<Key, int64_t> m_startsBefore, m_parkStartsBefore;
    std::map<Key, std::string> m_names, m_namesBefore;
    // What was reported already (each fault once), and the calls whose log was checked.
    std::set<std::string> m_reported;
    std::set<Key> m_loggedCalls;
    std::vector<std::string> m_returnTimings;
};
