// What the check knows of the site: the PBX simulator's record of every call (CSimCallRecord), the
// returns of the PBX link the steps played, and the questions the invariants ask of both: which
// call a party is in, which calls the PBX holds for an extension, when an extension took part in a
// call, and which returns a call lived through.
#pragma once

#include "CSimCallRecord.h"
#include "CSimSite.h"

#include <cstdint>
#include <string>
#include <vector>

// "hh:mm:ss.mmm" of a time in ms since 1970, in local time.
std::string TimeOfDay(int64_t ms);

// A return of the PBX link as the steps played it, and how the Communications Manager is to take
// it: a short one (the link back within about a second, nothing restarted) keeps the calls, a long
// one gives each call that lived through it no name, a time from the return and a log entry of
// its own, a restart of the PBX ends every call.
struct CLinkReturn
{
    enum EKind
    {
        Short,
        Long,
        PbxRestart,
    };
    std::string what; // drop, outage, admin, tray, manager, restart
    int step = 0;     // the step that ended it
    EKind kind = Long;
    bool uncertain = false; // the gap was too near the bound to say which kind it is
    // When the PBX received the newest request it answered on the link before, once that link had
    // its full report (0: none): every report it wrote earlier went out before that answer, so this
    // is what the Communications Manager can prove of the link before; its own reports prove
    // nothing (those after them may be held back and lost).
    int64_t downMs = 0;
    int64_t upMs = 0;   // the full report on the link after
    // When the step took the link down, and when both consoles showed the site linked again: the
    // consoles follow no call between the two.
    int64_t wentMs = 0;
    int64_t backMs = 0;
    // When the consoles were told the link went, where that came later than wentMs: the drop that
    // ended a lag (0: at wentMs). Their rows of the calls may end then.
    int64_t lostMs = 0;
    int64_t gapMs() const { return upMs - downMs; }
    std::string Describe() const;
};

// One stretch of a call in which an extension took part (rang, talked, held it, parked it, waited
// for it), and the party the extension's Current Calls shows for it.
struct CEpisode
{
    const CSimCallRecord* call = nullptr;
    int extension = 0;
    int party = 0;
    std::vector<int> parties; // every party it showed in it (a transfer hands the call on), party last
    std::vector<int64_t> partyChangesMs; // when it was handed on: the row of the party before went
    int64_t startMs = 0;
    int64_t endMs = 0;     // 0 while it goes on
    bool answered = false; // the extension talked in it, held it or parked it
};

class CCallRecordModel
{
public:
    explicit CCallRecordModel(CSimSite site) : m_site(std::move(site)) {}

    const CSimSite& Site() const { return m_site; }
    bool IsLine(int party) const;
    bool IsExtension(int party) const;
    // The label and dial number of a party of the site ("" when none).
    std::string Label(int party) const;
    std::string Dial(int party) const;

    // ---- The record.
    void Update(std::vector<CSimCallRecord> records) { m_records = std::move(records); }
    const std::vector<CSimCallRecord>& Records() const { return m_records; }
    const CSimCallRecord* Find(int id) const;
    // The party the extension's Current Calls shows for the call in that stage (0: the stage does
    // not concern the extension), and whether the PBX holds the call for it then: talking, held by
    // it, waiting in its hold queue, parked by it.
    int PartyFor(int extension, const CSimCallRecord& call, const CSimCallStage& stage, bool* held = nullptr) const;
    // The call going on now that a row of the extension with this party stands for; null when none.
    const CSimCallRecord* CallShownAs(int extension, int party) const;
    // The call that went on the party last, ended or not; null when none.
    const CSimCallRecord* LastOn(int party) const;
    // The call a row of the extension with this party stands for: the one going on now, else the
    // last the party had with the extension (ended or not: a row the console has not yet been told
    // ended), else the last on the party; null when none.
    const CSimCallRecord* CallOfRow(int extension, int party) const;
    // The call going on now that is parked in the slot.
    const CSimCallRecord* ParkedIn(int slot, int64_t* parkedMs = nullptr) const;
    // The call whose hold the tile of an extension that holds and talks in no call times: the one
    // call the extension holds now, where the tile names its held party (named: the party the tile
    // names, 0 when none); null where it holds none or more than one, or the tile names another
    // party (a console not yet told that the extension took a call back shows the hold before).
    const CSimCallRecord* HoldTimedOnHolderTile(int extension, int named) const;
    // The calls the PBX holds for the extension now, each as an episode (its party, since when).
    std::vector<CEpisode> HeldFor(int extension) const;
    // The extension's console may show the call's party as its own parked call now: the
    // extension parked a call of that party in the call's slot before a return, and the call is
    // parked there since (see AddTakenBack), though the call itself never came to it.
    bool TakenBackBy(int extension, const CSimCallRecord& call) const;
    // Every stretch of every call in which the extension took part.
    std::vector<CEpisode> Episodes(int extension) const;
    // The call whose caller id, as sent, holds that name or that number's digits (generated texts
    // only: each call's are its own); null when none.
    const CSimCallRecord* WithName(const std::string& shown) const;
    const CSimCallRecord* WithNumber(const std::string& digits) const;
    // The caller name the call was given, when it is one of its own (not a reason or nothing).
    static std::string OwnName(const CSimCallRecord& call);
    static std::string OwnNumber(const CSimCallRecord& call);
    // The digits are a number the PBX gave for the call (first, or when it named the caller again).
    static bool NumberOf(const CSimCallRecord& call, const std::string& digits);
    static std::string Digits(const std::string& text);
    std::string DescribeCall(const CSimCallRecord& call) const;

    // ---- The returns played so far.
    void AddReturn(const CLinkReturn& linkReturn) { m_returns.push_back(linkReturn); }
    const std::vector<CLinkReturn>& Returns() const { return m_returns; }
    // The long returns (restarts of the Communications Manager among them) the call lived
    // through between the times: down after from, the call still going when the link was back
    // (before to).
    std::vector<const CLinkReturn*> LongReturnsWithin(const CSimCallRecord& call, int64_t from, int64_t to) const;
    // The short returns after which the Communications Manager may take the line's call, ringing
    // when the link came back or not answered before it, for a new one: their gap was long enough
    // for the line to clear and ring (or queue) with the next caller, and nothing tells the two
    // apart. The call may have one
    // more entry for each (down after from, the call still going when the link was back).
    std::vector<const CLinkReturn*> RingingReturnsWithin(const CSimCallRecord& call, int64_t from, int64_t to) const;
    // The latest a clock of the call shown at wallMs may run from, where what it times began at
    // latestMs: a return since may have restarted it (a long one, or a short one after which the
    // call may be a new one), and what began while the link was away reached the consoles only
    // when it came back.
    int64_t LatestClockStartMs(const CSimCallRecord& call, int64_t latestMs, int64_t wallMs) const;
    // The consoles followed the calls at some time between the two: the link was not down all the
    // while (to 0: on to now).
    bool WasUpDuring(int64_t from, int64_t to) const;
    // Until when a console may show a call that left its extension at endMs: then, or, when the
    // PBX held its reports back at that time, the drop that ended the lag (the consoles learnt
    // nothing of the calls in between).
    int64_t ShownUntilMs(int64_t endMs) const;
    // The extension itself waits in a park orbit (a call between extensions parked by the other).
    bool ExtensionParked(int extension) const;
    // The Communications Manager that runs now saw the PBX at that time: the link was up, and it
    // has not been restarted since.
    bool SeenByManager(int64_t ms) const;
    // The consoles followed the calls at that time: no return had the link down. A call a console
    // saw parked by its extension is its own again after any return that keeps it in its slot: the
    // console takes it back from the slot, even from a restarted Communications Manager that does
    // not know who parked it.
    bool FollowedAt(int64_t ms) const;
    // When the consoles could first learn of what the PBX did at that time: then, or, where a
    // return had the link down (or the PBX held its reports back), when the link was back.
    int64_t SeenFromMs(int64_t ms) const;
    // The PBX named the call's caller again with the number it was named with first (with or
    // without the country code 1); 0 when it did not.
    static int64_t NamedAgainSameMs(const CSimCallRecord& call);
    // The long return after which the PBX named the same caller again on the line that still
    // talked with the same party all the while: the Communications Manager takes the call for the
    // one it cut, with its first caller id, start and identity, and each console goes on with its
    // cut row's entry. Null when none: the call is another one after each long return.
    const CLinkReturn* ContinuedAcross(const CSimCallRecord& call) const;
    // When the call was first answered (its first talk), 0 when never.
    static int64_t AnsweredMs(const CSimCallRecord& call);

private:
    // A call the extension had parked when the link went and that is parked again when it came
    // back, by another extension that took it from the orbit meanwhile, is the extension's again
    // from the return until it leaves the orbit: the PBX tells a parked party's slot, not who
    // parked it, so the console takes back the call it parked (and the Communications Manager
    // the call it kept with its parker). So is, after a gap in which the call ended, another call
    // of the same party that another extension parked in the same slot: the PBX tells the two
    // apart in no way. Adds such stretches to the episodes (on the call parked at the return).
    void AddTakenBack(int extension, const CSimCallRecord& call, std::vector<CEpisode>& episodes) const;

    CSimSite m_site;
    std::vector<CSimCallRecord> m_records;
    std::vector<CLinkReturn> m_returns;
};
