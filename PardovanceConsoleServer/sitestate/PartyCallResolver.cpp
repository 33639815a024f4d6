#include "PartyCallResolver.h"

#include "NumberingPlan.h"
#include "PartyCallRules.h"
#include "StatusVocabularies.h"

#include <algorithm>
#include <climits>
#include <span>

namespace
{
bool IsLine(int party)
{
    return IsValidLine(party) != 0;
}

int32_t SecondsSince(int64_t nowMs, std::optional<int64_t> sinceMs)
{
    if (!sinceMs)
        return 0;
    return static_cast<int32_t>(std::clamp<int64_t>((nowMs - *sinceMs) / 1000, 0, INT32_MAX));
}

int OtherOf(const CCallInfo& call, int party)
{
    return call.m_caller1 == party ? call.m_caller2 : call.m_caller1;
}

// A call of the list that has not ended nor been left for a mailbox.
bool Going(const CCallInfo& call)
{
    return call.m_status != RelationshipUnknown && call.m_status != RelationshipIgnoreVM;
}

// What the party's own status says it does, before any other table is read.
enum class EOwnState
{
    NoCall,
    Talks,
    Rings,
    Waits,   // held or queued in a hold queue
    OffHook, // an extension off hook: dialling, or holding a party and talking to none
    Parked,
    Mailbox,
};

EOwnState OwnState(int party, int status)
{
    struct SEntry
    {
        int status;
        EOwnState state;
    };
    static constexpr SEntry kLine[] = {
        {LineConnected, EOwnState::Talks}, {LineRinging, EOwnState::Rings},   {LineDialPickupRing, EOwnState::Rings},
        {LineHolding, EOwnState::Waits},   {LineHoldNotify, EOwnState::Waits}, {LineParked, EOwnState::Parked},
        {LineVoiceMail, EOwnState::Mailbox},
    };
    static constexpr SEntry kExtension[] = {
        {ExtensionConnected, EOwnState::Talks},   {ExtensionRinging, EOwnState::Rings},
        {ExtensionDialPickupRing, EOwnState::Rings}, {ExtensionHolding, EOwnState::Waits},
        {ExtensionHoldNotify, EOwnState::Waits},  {ExtensionOffHook, EOwnState::OffHook},
        {ExtensionParked, EOwnState::Parked},     {ExtensionVoiceMail, EOwnState::Mailbox},
    };
    const std::span<const SEntry> table = IsLine(party) ? std::span<const SEntry>(kLine) : std::span<const SEntry>(kExtension);
    auto entry = std::find_if(table.begin(), table.end(), [status](const SEntry& e) { return e.status == status; });
    return entry != table.end() ? entry->state : EOwnState::NoCall;
}

// The newest of the party's calls that the test accepts.
template <class Accept>
const CCallInfo* Newest(const std::vector<const CCallInfo*>& calls, Accept accept)
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (accept(**it))
            return *it;
    return nullptr;
}
} // namespace

CPartyCallResolver::SIndex CPartyCallResolver::Index() const
{
    SIndex index;
    for (const CCallInfo& call : m_site.Relations())
    {
        index.calls[call.m_caller1].push_back(&call);
        if (call.m_caller2 != call.m_caller1)
            index.calls[call.m_caller2].push_back(&call);
    }
    for (const auto& [holder, items] : m_site.HoldQueueEntries())
        for (const HoldQueueItem& item : items)
            index.queuedAt[item.m_number].push_back({holder, item.m_bQueued});
    for (const auto& [slot, party] : m_site.ParkedParties())
        if (party > 0)
            index.slotOf.emplace(party, slot);
    return index;
}

const CCallInfo* CPartyCallResolver::CallBetween(const SIndex& index, int party, int other) const
{
    auto calls = index.calls.find(party);
    if (calls == index.calls.end())
        return nullptr;
    return Newest(calls->second, [&](const CCallInfo& call) { return Going(call) && OtherOf(call, party) == other; });
}

CString CPartyCallResolver::CallIdBetween(const SIndex& index, int party, int other) const
{
    if (const CCallInfo* call = CallBetween(index, party, other))
        return m_site.CallIdOf(*call);
    CCallInfo alone;
    alone.m_caller1 = party;
    alone.m_caller2 = other;
    return m_site.CallIdOf(alone);
}

const CCallInfo* CPartyCallResolver::TalkCall(const SIndex& index, int party) const
{
    auto calls = index.calls.find(party);
    if (calls == index.calls.end())
        return nullptr;
    if (const CCallInfo* connected =
            Newest(calls->second, [](const CCallInfo& call) { return call.m_status == RelationshipConnected; }))
        return connected;
    // A line that reads connected while the extension it talked with reads off hook is that
    // extension's held call (the PBX reports the hold on the line's status later); a party that
    // reads connected while its call still reads ringing has just answered it (the other party's
    // status follows).
    for (int status : {RelationshipHolding, RelationshipRinging})
        if (const CCallInfo* call = Newest(calls->second, [status](const CCallInfo& c) { return c.m_status == status; }))
            return call;
    return nullptr;
}

const CCallInfo* CPartyCallResolver::RingCall(const SIndex& index, int party) const
{
    auto calls = index.calls.find(party);
    if (calls == index.calls.end())
        return nullptr;
    auto ringing = [](const CCallInfo& call) { return call.m_status == RelationshipRinging; };
    if (IsLine(party))
    {
        auto first = std::find_if(calls->second.begin(), calls->second.end(),
                                  [&](const CCallInfo* call) { return ringing(*call); });
        return first != calls->second.end() ? *first : nullptr;
    }
    return Newest(calls->second, ringing);
}

std::optional<CPartyCallResolver::SHold> CPartyCallResolver::HoldOf(const SIndex& index, int party) const
{
    auto entries = index.queuedAt.find(party);
    if (entries == index.queuedAt.end())
        return std::nullopt;
    // Named in several queues (a report caught between two holds): the newest hold, a hold whose
    // start is known before one whose start is not, the last queue in extension order otherwise.
    std::optional<SHold> best;
    for (const SIndex::SQueueEntry& entry : entries->second)
    {
        SHold hold{entry.holder, entry.bQueued, m_site.HeldSinceMs(entry.holder, party)};
        if (!best || (hold.sinceMs.value_or(INT64_MIN) >= best->sinceMs.value_or(INT64_MIN)))
            best = hold;
    }
    return best;
}

std::optional<CPartyCallResolver::SHeld> CPartyCallResolver::HeldInQueueOf(int extension) const
{
    auto queue = m_site.HoldQueueEntries().find(extension);
    if (queue == m_site.HoldQueueEntries().end())
        return std::nullopt;
    // The last put on hold: the newest known start, else the last held in the queue's order.
    std::optional<SHeld> last;
    for (const HoldQueueItem& item : queue->second)
    {
        if (item.m_bQueued)
            continue;
        SHeld held{item.m_number, m_site.HeldSinceMs(extension, item.m_number)};
        if (!last || held.sinceMs.value_or(INT64_MIN) >= last->sinceMs.value_or(INT64_MIN))
            last = held;
    }
    return last;
}

CPartyCallResolver::SPark CPartyCallResolver::ParkOf(const SIndex& index, int party) const
{
    SPark park;
    if (auto slot = index.slotOf.find(party); slot != index.slotOf.end())
        park.slot = slot->second;
    else
        park.slot = m_site.ParkSlotTie(party);
    if (park.slot != 0)
        park.sinceMs = m_parks.SinceMs(park.slot);
    // The parker: the extension of the parked call the party waits for (OrbitPartnerOf). A line
    // parks nobody, and an extension that parked another before it was parked itself waits for its
    // call with the one that parked it.
    if (index.calls.contains(party))
        park.parker = PartyCallRules::OrbitPartnerOf(
            m_site.Relations(), party,
            [this](int other) { return OwnState(other, m_site.PublishedStatusOf(other)) == EOwnState::Parked; }, 0,
            m_parks.RestoredParker(party, park.slot));
    if (park.parker == 0)
        park.parker = m_parks.KeptParker(party, park.slot);
    return park;
}

CPartyCallResolver::SMailbox CPartyCallResolver::MailboxOf(const SIndex& index, int party) const
{
    SMailbox mailbox;
    auto calls = index.calls.find(party);
    if (calls != index.calls.end())
        mailbox.call = Newest(calls->second,
                              [&](const CCallInfo& c)
                              { return c.m_status == RelationshipVoiceMail && IsValidExtension(OtherOf(c, party)); });
    // The PBX names the mailbox the party talks to as its partner (a general mailbox, or the
    // extension whose mailbox it is), which comes before the other party of the call that sent it
    // there: the extension that passed it on, still the newest call of the list until the call with
    // the mailbox's extension follows.
    mailbox.owner = m_site.GeneralMailboxTie(party);
    if (mailbox.owner == 0)
        mailbox.owner = m_site.NewestExtensionTie(party);
    if (mailbox.owner == 0 && mailbox.call)
        mailbox.owner = OtherOf(*mailbox.call, party);
    return mailbox;
}

CPartyCallResolver::PartyCall CPartyCallResolver::ResolveParty(const SIndex& index, int party, int status,
                                                               int64_t nowMs) const
{
    PartyCall answer;
    answer.party = party;
    // A role with a call of the list: its other party, identity and length.
    auto withCall = [&](EPartyCallRole role, const CCallInfo* call)
    {
        answer.role = role;
        if (!call)
            return;
        answer.otherParty = OtherOf(*call, party);
        answer.callId = m_site.CallIdOf(*call);
        answer.seconds = m_site.CallSecondsOf(*call);
    };
    switch (OwnState(party, status))
    {
    case EOwnState::NoCall:
        break;
    case EOwnState::Talks:
        withCall(PartyCallTalking, TalkCall(index, party));
        break;
    case EOwnState::Rings:
        withCall(PartyCallRinging, RingCall(index, party));
        break;
    case EOwnState::OffHook:
        // Off hook while the party it called rings; else holding a party of its own queue.
        if (const CCallInfo* call = RingCall(index, party))
            withCall(PartyCallRinging, call);
        else if (auto held = HeldInQueueOf(party))
        {
            answer.role = PartyCallHolding;
            answer.otherParty = held->party;
            answer.callId = CallIdBetween(index, party, held->party);
            answer.seconds = SecondsSince(nowMs, held->sinceMs);
        }
        break;
    case EOwnState::Waits:
        if (auto hold = HoldOf(index, party))
        {
            answer.role = hold->bQueued ? PartyCallQueuedAt : PartyCallHeldBy;
            answer.otherParty = hold->holder;
            answer.callId = CallIdBetween(index, party, hold->holder);
            answer.seconds = SecondsSince(nowMs, hold->sinceMs);
        }
        else
        {
            // No queue names it yet (its report follows the statuses): the call the list holds it in.
            // A line never holds: an extension's held call with a line is that line queued at it.
            auto calls = index.calls.find(party);
            const CCallInfo* call =
                calls == index.calls.end()
                    ? nullptr
                    : Newest(calls->second,
                             [&](const CCallInfo& c)
                             { return c.m_status == RelationshipHolding && (IsLine(party) || !IsLine(OtherOf(c, party))); });
            withCall(PartyCallHeldBy, call);
            answer.seconds = 0;
        }
        break;
    case EOwnState::Parked:
    {
        const SPark park = ParkOf(index, party);
        answer.role = PartyCallParkedBy;
        answer.parkSlot = park.slot;
        answer.otherParty = park.parker;
        answer.callId = CallIdBetween(index, party, park.parker);
        if (answer.callId.IsEmpty())
            if (const CParkedCalls::SKeptParkedCall* kept = m_parks.KeptCall(party, park.slot))
                answer.callId = kept->callId;
        answer.seconds = SecondsSince(nowMs, park.sinceMs);
        break;
    }
    case EOwnState::Mailbox:
    {
        const SMailbox mailbox = MailboxOf(index, party);
        answer.role = PartyCallInMailbox;
        answer.otherParty = mailbox.owner;
        if (mailbox.call)
        {
            answer.callId = m_site.CallIdOf(*mailbox.call);
            answer.seconds = m_site.CallSecondsOf(*mailbox.call);
        }
        else
        {
            CCallInfo alone;
            alone.m_caller1 = party;
            alone.m_caller2 = mailbox.owner;
            answer.callId = m_site.CallIdOf(alone);
            answer.seconds = m_site.CallSecondsOf(alone);
        }
        break;
    }
    }
    return answer;
}

void CPartyCallResolver::NoteTaken(PartyCall& answer, int64_t nowMs)
{
    auto taken = m_taken.find(answer.party);
    // Only role None is in no call: a party in a call no table names (an extension parked or in a
    // mailbox across a return) keeps the identity it had in that role, else gets one of its own.
    if (answer.role != PartyCallNone && answer.callId.IsEmpty())
        answer.callId = taken != m_taken.end() && taken->second.role == answer.role && !taken->second.callId.IsEmpty()
                            ? taken->second.callId
                            : m_site.NewCallId();
    if (taken == m_taken.end() || taken->second.role != answer.role || taken->second.callId != answer.callId)
    {
        // A party found in a call it was not in before took it now; one first seen in a call (the
        // service's start) since the call's own start, the best the tables know.
        const int64_t sinceMs = taken != m_taken.end() ? nowMs : nowMs - int64_t{answer.seconds} * 1000;
        taken = m_taken.insert_or_assign(answer.party, STaken{answer.role, answer.callId, sinceMs}).first;
    }
    if (answer.role == PartyCallRinging)
        answer.seconds = SecondsSince(nowMs, taken->second.sinceMs);
}

void CPartyCallResolver::ReturnSettled(bool bRestarted, bool bProven)
{
    m_parks.ReturnSettled(bRestarted, bProven);
    if (bRestarted || !bProven)
        m_taken.clear();
}

std::vector<CPartyCallResolver::PartyCall> CPartyCallResolver::Resolve(int64_t nowMs)
{
    const SIndex index = Index();
    std::vector<PartyCall> answers;
    m_site.ForEachParty(
        [&](int party, int status)
        {
            PartyCall answer = ResolveParty(index, party, status, nowMs);
            NoteTaken(answer, nowMs);
            if (answer.role != PartyCallNone)
                answers.push_back(std::move(answer));
        });
    std::sort(answers.begin(), answers.end(), [](const PartyCall& a, const PartyCall& b) { return a.party < b.party; });
    return answers;
}

SiteChange::PartyCalls CPartyCallResolver::Changes(std::map<int, PartyCall>& sent, const std::vector<PartyCall>& now)
{
    SiteChange::PartyCalls changes;
    std::map<int, PartyCall> next;
    auto sentIt = sent.begin();
    // Both in party order: one walk.
    auto leftBefore = [&](std::optional<int> upTo)
    {
        for (; sentIt != sent.end() && (!upTo || sentIt->first < *upTo); ++sentIt)
        {
            PartyCall none;
            none.party = sentIt->first;
            changes.entries.push_back(std::move(none));
        }
    };
    for (const PartyCall& answer : now)
    {
        leftBefore(answer.party);
        const bool bSame = sentIt != sent.end() && sentIt->first == answer.party && sentIt->second.SameAnswer(answer);
        if (sentIt != sent.end() && sentIt->first == answer.party)
            ++sentIt;
        if (!bSame)
            changes.entries.push_back(answer);
        next.emplace_hint(next.end(), answer.party, answer);
    }
    leftBefore(std::nullopt);
    sent = std::move(next);
    return changes;
}
