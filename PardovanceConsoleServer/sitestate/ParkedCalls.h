// CParkedCalls: who parked each parked party and since when, in one place. The PBX reports a
// parked party in its slot, never who parked it nor when: the park waits (since when each slot
// holds its party, across a return of the PBX link proven short) and the parked calls of the
// relations list kept across a loss of the link (so that a call still parked after the return
// finds its parker again) live here. The party-call resolver owns it and answers from it; the site
// state feeds it with the slots the PBX reports and the link's losses and returns, and puts the
// kept calls back into its relations list. No lock of its own: it is used with the site state's
// state lock held.
#pragma once

#include "CCallInfo.h"
#include "CString.h"
#include "SiteChanges.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <utility>

class CParkedCalls
{
public:
    // A parked call of the relations list when the PBX link went, with its slot, its parked party
    // and its identity. After a return whose gap was not proven short the party in the slot may be
    // another call, parked by another extension: it goes to no parker until the line is proven to
    // carry the same call (its identity of before).
    struct SKeptParkedCall
    {
        CCallInfo info;
        int slot = 0;
        long parkedParty = 0;   // the line of the pair, else the extension found in the slot when
                                // the link went (0: neither was)
        CString callId;         // the identity of the call when the link went
        bool bUnproven = false; // a return not proven short came since
    };
    static constexpr size_t kMaxKeptParkedCalls = 256;

    // ---- The park waits ---------------------------------------------------------------------
    // The PBX reports the slot holding the party (0 or less: empty); bNewParty when the slot held
    // another before (or was not known). The slot's wait since then (clock ms): kept while it holds
    // the same party, taken back from before the link's loss for the same party found there after a
    // gap proven short, now otherwise; nothing for an empty slot.
    std::optional<int64_t> NoteSlot(int slot, int party, bool bNewParty, int64_t nowMs);
    // The link went with the slots holding these parties; bNewLoss: not a link lost before it
    // reached its statuses (whose slots say nothing of the calls).
    void AtLoss(const std::map<int, int>& slots, bool bNewLoss);
    // The gap of the return was measured: after a restart of the PBX nothing kept goes on; after a
    // gap not proven short no wait goes on, and no kept call goes back to its parker unproven.
    void ReturnSettled(bool bRestarted, bool bProven);
    std::optional<int64_t> SinceMs(int slot) const;
    // The waits of the occupied slots (whole seconds at nowMs), and the slots whose party has been
    // there since before the link's last return.
    void AddWaits(SiteChange::ParkSlots& parks, int64_t nowMs) const;

    // ---- The parked calls kept across a loss ------------------------------------------------
    // Keeps the call (one per pair of parties; the oldest goes beyond kMaxKeptParkedCalls).
    void Keep(SKeptParkedCall kept);
    // The calls kept, oldest first, for the site state to put back or forget.
    std::list<SKeptParkedCall>& KeptCalls() { return m_kept; }
    // The extension a kept call names as the parker of the party in that slot; 0 for none and for
    // a kept call not proven the same after the return.
    int KeptParker(int party, int slot) const;
    // The kept call of the party in that slot, on the same terms; null for none.
    const SKeptParkedCall* KeptCall(int party, int slot) const;

    // ---- The parkers of the calls put back after a return of the link ----------------------
    // A kept call went back into the relations list with its party found in its slot of before:
    // that party was parked by parker, whatever order the list holds its calls in after the
    // return (the PBX reports the slot and the party, never the parker). Known while the slot
    // holds that party; forgotten when it holds another or none, and after a return not proven
    // short or a restart of the PBX.
    void NoteRestored(int slot, int party, int parker);
    // The parker noted for the party in that slot; 0 for none.
    int RestoredParker(int party, int slot) const;

private:
    // Since when each occupied slot holds its party (clock ms); at the link's loss set aside with
    // the slot's party for the next link.
    std::map<int, int64_t> m_since;
    std::map<int, std::pair<int, int64_t>> m_sinceAcrossLoss; // slot -> (party, since)
    // The slots whose party a return of the link found there again after a gap proven short: the
    // call parked there before the loss, as long as the slot holds that party.
    std::set<int> m_sinceBeforeReturn;
    std::list<SKeptParkedCall> m_kept;
    std::map<int, std::pair<int, int>> m_restoredParkers; // slot -> (party, parker)
};
