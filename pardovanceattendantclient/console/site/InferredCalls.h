// The calls of the site's parties as the console infers them from the status messages, for a
// Communications Manager that tells none (see CSiteModel::RecordsTold): who is linked to whom in a
// call and since when, when this console saw each line taken, who parked each parked party and
// whose mailbox each line is in, how long a call parked before the site was cleared has waited,
// and what the hold queues and the console's own clocks tell of held parties and durations.
//
// Owned by the site model, fed and asked by it only while no call records are told; it reads the
// statuses and records of the site model and writes each linked party's partner into its record.
// Used on the window's thread only.
#pragma once

#include "ExtensionData.h"
#include "LineData.h"

#include <cstdint>
#include <functional>
#include <map>

class CSiteModel;

class CInferredCalls
{
public:
    // The current link of a party in a call: talking with the partner, or only ringing (or
    // otherwise waiting) with it.
    struct CallLinkRecord
    {
        int64_t start = 0;
        int party = 0;
        int partner = 0;
        bool talking = true;
        // The Communications Manager's identity of the call the link is (empty: none told).
        CString callId;
    };
    // A party that waits in a park slot, and since when (seconds since 1970).
    struct ParkedCallInfo
    {
        int party = 0;
        int64_t since = 0;
    };
    // The durations the console times itself and the hold queues it keeps: each tooltip ends with
    // the duration of the party's call, and names who holds a held party (0: no one known).
    struct CallDurations
    {
        std::function<CString(const CExtensionData&)> forExtension;
        std::function<CString(const CLineData&)> forLine;
        std::function<int(int party)> holderOf;
        // The party the extension put on hold last (0: none).
        std::function<int(int holder)> heldBy;
    };
    // The Communications Manager's wait is whole seconds rounded down and a moment old when it
    // arrives: waits this far apart are the same time.
    static constexpr int64_t kParkWaitSlackSeconds = 2;

    CInferredCalls(CSiteModel& site, const std::function<int64_t()>& clock);

    void SetCallDurations(CallDurations durations) { m_durations = std::move(durations); }

    // ---- Fed by the site model.
    // See CSiteModel::UpdateCallTimeRecords.
    void UpdateLinks(bool bAdd, int caller1, int caller2, bool talking, int duration, bool ringing,
                     const CString& callId);
    // Links again the parties still in a call whose partner dropped out (after a transfer).
    void MendLinks();
    // The extension's status changed (its table entry holds it already).
    void OnExtensionStatus(int party, int status);
    // The line's status changed from previous (recorded: the site's table knows the line).
    void OnLineStatus(int line, int status, int previous, bool recorded);
    // The extension that parked the party, and the mailbox a line is in (see CSiteModel).
    void SetParker(int party, int parker);
    void SetMailboxOf(int party, int mailbox);
    // Since when the party waits in the slot, as the park reports tell it: kept is what the slot had
    // (the party waited there already: same), since the wait reported, toldSince whether the
    // Communications Manager told that wait.
    int64_t ParkedSince(int slot, int party, bool same, int64_t kept, int64_t since, bool toldSince);
    // The site was cleared: everything inferred goes; the calls parked then are kept for their
    // return (none: the ones kept before stay).
    void Clear(std::map<int, ParkedCallInfo> parkedAtClear);
    // Call records are told: nothing inferred is kept.
    void Forget();

    // ---- Asked by the site model.
    const std::map<int, CallLinkRecord>& Links() const { return m_links; }
    bool PartnerOf(int party, int& partner) const;
    int ParkerOf(int party) const;
    int MailboxOf(int party) const;
    int HolderOf(int party) const;
    CString ExtensionClock(const CExtensionData& data) const;
    CString LineClock(const CLineData& data) const;
    // The tooltip of an extension (idle: the text of one in no call), as its status, its link, its
    // parker or holder and the hold queues tell it.
    CString ExtensionToolTip(const CExtensionData& record, const CString& idle) const;

private:
    // Links a party still in a call, whose link to the one that left it went, to a party whose
    // record still names it (the member of a ring group that still rings the line the other one
    // turned away).
    void RelinkLeftParty(int party, int left);
    // The tooltip of an extension that talks in no call but holds one: that call, as its held party
    // reads (empty when it holds none).
    CString HeldCallToolTip(int holder) const;

    CSiteModel& m_site;
    const std::function<int64_t()>& m_clock;
    CallDurations m_durations;
    std::map<int, CallLinkRecord> m_links;
    // When this console saw each busy line taken (left idle), for lines it saw idle before.
    std::map<int, int64_t> m_lineSeizedSince;
    // Who parked each parked party (one entry per line or extension of the site at most).
    std::map<int, int> m_parkers;
    std::map<int, int> m_mailboxOwners;
    // The parked calls when the site was last cleared (the PBX link went): a call the PBX still
    // holds in its slot when the site comes again has waited since then, not since its return.
    std::map<int, ParkedCallInfo> m_parkedAtClear;
};
