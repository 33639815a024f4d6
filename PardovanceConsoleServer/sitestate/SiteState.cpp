// The site state's tables, their writers and readers, and the publications of the statuses, the
// queues and the caller ids. The calls between parties are in SiteStateRelations.cpp.
#include "SiteState.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "TextUtil.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>

namespace
{
bool IsUnitIndex(int unitIndex)
{
    return unitIndex >= 0 && unitIndex < ISiteStateLink::UNIT_COUNT;
}

// A line in one of these states carries a call that was answered: its duration runs.
bool IsAnsweredLineStatus(int status)
{
    return status == LineConnected || status == LineVoiceMail || status == LineHolding ||
           status == LineParked || status == LineHoldNotify;
}

template <class Unit> int64_t SteadyNow()
{
    return static_cast<int64_t>(
        std::chrono::duration_cast<Unit>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// 64 random bits, so that no two runs of the Communications Manager give the same identities.
uint64_t RandomInstance()
{
    uint64_t value = 0;
    try
    {
        std::random_device device;
        value = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    catch (const std::exception&)
    {
        // No random device: the time of the start differs from run to run.
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return value ^ static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(SteadyNow<std::chrono::nanoseconds>()) << 17);
}
} // namespace

CSiteState::CSiteState()
    : m_msClock([] { return SteadyNow<std::chrono::milliseconds>(); }), m_callIdInstance(RandomInstance())
{
    InitialiseTables();
}

CSiteState::~CSiteState() = default;

void CSiteState::InitialiseTables()
{
    for (int i = 0; i < EXTENSION_ENTRIES; ++i)
    {
        m_extensions[i].m_nURL =
            static_cast<int16_t>(11001 + 1000 * (i / EXTENSIONS_PER_UNIT) + i % EXTENSIONS_PER_UNIT);
        m_extensions[i].m_status = ExtensionUnknown;
    }
    for (int i = 0; i < LINE_ENTRIES; ++i)
    {
        m_lines[i].m_nPosition = static_cast<int16_t>(i);
        m_lines[i].m_bInbound = false;
        m_lines[i].m_status = LineNotActive;
    }
}

// ---- Subscribers and publication ------------------------------------------------------------------

void CSiteState::Subscribe(ISiteStateSubscriber* subscriber)
{
    std::lock_guard<std::mutex> publish(m_publishLock);
    if (subscriber &&
        std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end())
        m_subscribers.push_back(subscriber);
}

void CSiteState::Unsubscribe(ISiteStateSubscriber* subscriber)
{
    std::lock_guard<std::mutex> publish(m_publishLock);
    m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber),
                        m_subscribers.end());
}

void CSiteState::Deliver(const SiteChangeSet& changes)
{
    for (ISiteStateSubscriber* subscriber : m_subscribers)
        subscriber->OnSiteChanges(changes);
}

void CSiteState::Publish(const std::function<void(SiteChangeSet&)>& compute)
{
    std::lock_guard<std::mutex> publish(m_publishLock);
    if (m_bBatching && m_batchThread == std::this_thread::get_id())
    {
        // The changes join the open batch where they are made.
        {
            std::lock_guard<std::mutex> lock(m_lock);
            compute(m_batched);
        }
        if (m_batched.size() >= kMaxBatchedChanges)
            DeliverBatchedLocked();
        return;
    }
    SiteChangeSet changes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        compute(changes);
    }
    if (changes.empty())
        return;
    DeliverBatchedLocked();
    Deliver(changes);
}

void CSiteState::DeliverBatchedLocked()
{
    if (m_batched.empty())
        return;
    SiteChangeSet batched;
    batched.swap(m_batched);
    Deliver(batched);
    // The batch's room is kept for the next one (nothing is published while it is delivered).
    batched.clear();
    m_batched.swap(batched);
}

void CSiteState::BeginPublicationBatch()
{
    std::lock_guard<std::mutex> publish(m_publishLock);
    DeliverBatchedLocked();
    m_bBatching = true;
    m_batchThread = std::this_thread::get_id();
}

void CSiteState::EndPublicationBatch()
{
    std::lock_guard<std::mutex> publish(m_publishLock);
    m_bBatching = false;
    m_batchThread = std::thread::id();
    DeliverBatchedLocked();
}

// ---- What the PBX reported ------------------------------------------------------------------------

void CSiteState::SetExtensionStatus(int unitIndex, int extensionIndex, EExtensionStatus status)
{
    if (!IsUnitIndex(unitIndex) || extensionIndex < 0 || extensionIndex >= EXTENSIONS_PER_UNIT)
    {
        PV_LOG_ERR << "Extension status for unit " << unitIndex << ", extension " << extensionIndex
                   << " is outside the table: ignored";
        return;
    }
    const int index = unitIndex * EXTENSIONS_PER_UNIT + extensionIndex;
    std::lock_guard<std::mutex> lock(m_lock);
    m_extensions[index].m_status = status;
    if (!m_extensionWritten.test(static_cast<size_t>(index)))
    {
        m_extensionWritten.set(static_cast<size_t>(index));
        m_writtenExtensions.push_back(index);
    }
}

void CSiteState::SetLineStatus(int unitIndex, int lineIndex, ELineStatus status, bool bInbound)
{
    if (!IsUnitIndex(unitIndex) || lineIndex < 0 || lineIndex >= LINES_PER_UNIT)
    {
        PV_LOG_ERR << "Line status for unit " << unitIndex << ", line " << lineIndex
                   << " is outside the table: ignored";
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    LineStatusEntry& entry = m_lines[unitIndex * LINES_PER_UNIT + lineIndex];
    entry.m_status = status;
    entry.m_bInbound = bInbound;
}

void CSiteState::SetCallInfo(int lineId, CallerIdInfo info)
{
    PV_TRACE("CSiteState::SetCallInfo");
    PV_LOG << "line: " << lineId << ", m_nPhoneID: " << info.m_nPhoneID << ", m_szNumber: " << info.m_szNumber
           << ", m_szLabel: " << info.m_szLabel << ", m_bIncoming: " << info.m_bIncoming;
    std::lock_guard<std::mutex> lock(m_lock);
    auto [it, bNew] = m_callInfo.try_emplace(lineId, info);
    if (bNew)
        return;
    CallerIdInfo& kept = it->second;
    // Another number than the one shown is another caller: nothing of the previous one stays, and a
    // name the event does not carry is the event's own text for a missing name.
    if (IsAnotherPhoneNumber(info.m_szNumber.str(), kept.m_szNumber.str()))
    {
        kept = info;
        return;
    }
    // The caller already on the line: a later event that carries only the name or only the number
    // (the other left empty, or the placeholder the link puts for a missing field) fills what it
    // carries and keeps the rest. The number keeps the way it was first written.
    if (CallerIdInfo::IsPlaceholder(kept.m_szNumber))
        kept.m_szNumber = info.m_szNumber;
    if (!CallerIdInfo::IsPlaceholder(info.m_szLabel) || CallerIdInfo::IsPlaceholder(kept.m_szLabel))
        kept.m_szLabel = info.m_szLabel;
    kept.m_nPhoneID = info.m_nPhoneID;
    kept.m_bIncoming = info.m_bIncoming;
}

void CSiteState::SetMillisecondClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_msClock = std::move(clock);
}

void CSiteState::SetSameCallBoundMs(int64_t bound)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sameCallBoundMs = bound;
}

void CSiteState::SetCallIdInstance(uint64_t instance)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_callIdInstance = instance;
}

CString CSiteState::NewCallIdLocked()
{
    char text[48];
    snprintf(text, sizeof text, "%016" PRIx64 "-%" PRIu64, m_callIdInstance, ++m_nCallSerial);
    return CString(text);
}

const CString& CSiteState::LineCallIdLocked(int line)
{
    auto it = m_lineCallIds.find(line);
    if (it == m_lineCallIds.end())
        it = m_lineCallIds.emplace(line, NewCallIdLocked()).first;
    return it->second;
}

void CSiteState::SetParkQueueSlotValue(int slot, int value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SettleReturnGapLocked();
    auto [it, added] = m_parkQueue.try_emplace(slot, -1);
    if (value <= 0)
        m_parkSince.erase(slot);
    else if (added || it->second != value || !m_parkSince.contains(slot))
    {
        // The party the slot held at the loss, found there again after a gap proven short, has
        // waited since it was parked.
        auto kept = m_parkSinceAcrossLoss.find(slot);
        m_parkSince[slot] =
            kept != m_parkSinceAcrossLoss.end() && kept->second.first == value ? kept->second.second : m_msClock();
    }
    m_parkSinceAcrossLoss.erase(slot);
    it->second = value;
}

void CSiteState::ClearExtensionHoldQueue(int extensionUrl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdQueues[extensionUrl].clear();
    // The queue's hold starts wait for the report's filling of it; an earlier emptying's are over.
    std::erase_if(m_holdSinceCleared, [&](const auto& kept) { return kept.first.first == extensionUrl; });
    for (auto it = m_holdSince.begin(); it != m_holdSince.end();)
    {
        if (it->first.first != extensionUrl)
        {
            ++it;
            continue;
        }
        m_holdSinceCleared.insert(*it);
        it = m_holdSince.erase(it);
    }
}

void CSiteState::SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SettleReturnGapLocked();
    const int64_t now = m_msClock();
    for (const HoldQueueItem& item : items)
    {
        const HoldKey key{extensionUrl, item.m_number};
        if (m_holdSince.contains(key))
            continue;
        if (auto kept = m_holdSinceCleared.find(key); kept != m_holdSinceCleared.end())
            m_holdSince[key] = kept->second;
        else if (auto across = m_holdSinceAcrossLoss.find(key); across != m_holdSinceAcrossLoss.end())
            m_holdSince[key] = across->second;
        else
            m_holdSince[key] = now;
    }
    std::erase_if(m_holdSinceCleared, [&](const auto& kept) { return kept.first.first == extensionUrl; });
    std::erase_if(m_holdSinceAcrossLoss, [&](const auto& kept) { return kept.first.first == extensionUrl; });
    m_holdQueues[extensionUrl] = items;
}

void CSiteState::ForgetHoldOfLocked(int party)
{
    for (auto* starts : {&m_holdSince, &m_holdSinceCleared, &m_holdSinceAcrossLoss})
        std::erase_if(*starts, [party](const auto& kept) { return kept.first.second == party; });
}

void CSiteState::ResetStatuses(std::optional<int64_t> lastHeardMs)
{
    PV_TRACE("CSiteState::ResetStatuses");
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < EXTENSION_ENTRIES; ++i)
    {
        m_extensions[i].m_nURL =
            static_cast<int16_t>(11001 + 1000 * (i / EXTENSIONS_PER_UNIT) + i % EXTENSIONS_PER_UNIT);
        m_extensions[i].m_status = ExtensionUnknown;
    }
    // The inbound flags stay as they were.
    for (int i = 0; i < LINE_ENTRIES; ++i)
    {
        m_lines[i].m_nPosition = static_cast<int16_t>(i);
        m_lines[i].m_status = LineNotActive;
    }
    // The hold queues were the lost link's. The next link's reports name only the queues that hold
    // someone, so a queue left as it stood would keep a party that left it meanwhile (a queued call
    // answered while the link was away would read queued for good). Each queue known stays known,
    // empty, so that the consoles are told it emptied.
    for (auto& [extension, items] : m_holdQueues)
        items.clear();
    for (CSwitchStatus* snapshot : {&m_extensionSnapshot, &m_lineSnapshot})
    {
        snapshot->m_previousStatus.clear();
        snapshot->m_currentStatus.clear();
        snapshot->m_changedStatus.clear();
        snapshot->m_bInitialDataLoaded = false;
    }
    // A link lost before it reached its statuses (another attempt, the same link closed again)
    // heard nothing of the calls: the gap runs from when the link lost before it last heard the
    // PBX, unless it heard the PBX later.
    const bool bNewLoss = !m_bReturnPending;
    if (bNewLoss || lastHeardMs)
        m_lastHeardMs = lastHeardMs;
    if (bNewLoss)
    {
        m_lineCallsAcrossLoss.clear();
        m_parkSinceAcrossLoss.clear();
        m_intercomsAcrossLoss.clear();
        m_intercomsJustEnded.clear();
    }
    m_bReturnPending = true;
    SetAsideLineCallsLocked();
    // A party held at the loss and found held by the same extension after a gap proven short has
    // been held since then.
    if (bNewLoss)
        m_holdSinceAcrossLoss.clear();
    m_holdSinceAcrossLoss.insert(m_holdSince.begin(), m_holdSince.end());
    m_holdSince.clear();
    m_holdSinceCleared.clear();
    // Like a line's call, a party the PBX reports in the same slot after the return may be another
    // caller's call parked there meanwhile: it waits from when the next link finds it, unless the
    // gap was too short for that.
    for (const auto& [slot, since] : m_parkSince)
        if (auto party = m_parkQueue.find(slot); party != m_parkQueue.end() && party->second > 0)
            m_parkSinceAcrossLoss[slot] = {party->second, since};
    m_parkSince.clear();
}

void CSiteState::SettleReturnGapLocked()
{
    if (!m_bReturnPending)
        return;
    m_bReturnPending = false;
    const bool bRestarted = std::exchange(m_bPbxRestarted, false);
    std::optional<int64_t> gap;
    if (m_lastHeardMs)
        gap = m_msClock() - *m_lastHeardMs;
    const bool bProven = !bRestarted && gap && *gap >= 0 && *gap <= m_sameCallBoundMs;
    m_provenGapMs = bProven ? gap : std::nullopt;
    if (bRestarted)
        PV_LOG << "The PBX link is back after a restart of the PBX: no call goes on";
    else if (!gap)
        PV_LOG << "The PBX link is back; when it last heard the PBX is unknown: every call shows as a new one";
    else
        PV_LOG << "The PBX link is back after a gap of " << *gap << " ms (bound " << m_sameCallBoundMs << " ms): "
               << (bProven ? "each call still tied to the same parties goes on" : "every call shows as a new one");
    if (bRestarted)
    {
        m_cutLineCalls.clear();
        m_parkedAcrossLoss.clear();
    }
    if (bProven)
        return;
    m_lineCallsAcrossLoss.clear();
    m_parkSinceAcrossLoss.clear();
    m_holdSinceAcrossLoss.clear();
    m_intercomsAcrossLoss.clear();
    m_intercomsJustEnded.clear();
    // A parked call found in its slot again may be another caller's by now: it comes back
    // without the caller id and as a call of its own.
    for (SKeptParkedCall& kept : m_parkedAcrossLoss)
    {
        kept.info.m_cidName = CString();
        kept.info.m_cidNumber = CString();
        kept.info.m_callId = NewCallIdLocked();
    }
}

void CSiteState::NotePbxRestart()
{
    std::lock_guard<std::mutex> lock(m_lock);
    PV_LOG << "the PBX restarts: no line's call outlives the link";
    m_bPbxRestarted = true;
}

int CSiteState::ParkSlotOfLocked(int party) const
{
    for (const RelationshipStatusStruct& rel : m_relationTable)
    {
        if (rel.FromID == party && IsValidParkSlot(rel.ToID))
            return rel.ToID;
        if (rel.ToID == party && IsValidParkSlot(rel.FromID))
            return rel.FromID;
    }
    return 0;
}

bool CSiteState::TiedToOthersLocked(long party1, long party2) const
{
    bool tied1 = false;
    bool tied2 = false;
    for (const RelationshipStatusStruct& rel : m_relationTable)
    {
        if ((rel.FromID == party1 && rel.ToID == party2) || (rel.FromID == party2 && rel.ToID == party1))
            return false;
        tied1 = tied1 || ((rel.FromID == party1 || rel.ToID == party1) && rel.FromID != 0 && rel.ToID != 0);
        tied2 = tied2 || ((rel.FromID == party2 || rel.ToID == party2) && rel.FromID != 0 && rel.ToID != 0);
    }
    return tied1 && tied2;
}

bool CSiteState::RingsForAnotherLocked(long ringer, long other) const
{
    bool tiedElsewhere = false;
    for (const RelationshipStatusStruct& rel : m_relationTable)
    {
        if ((rel.FromID == ringer && rel.ToID == other) || (rel.FromID == other && rel.ToID == ringer))
            return false;
        tiedElsewhere = tiedElsewhere || ((rel.FromID == ringer || rel.ToID == ringer) && rel.FromID != 0 && rel.ToID != 0);
    }
    return tiedElsewhere;
}

std::vector<int> CSiteState::LinePartiesLocked(int line) const
{
    std::vector<int> parties;
    for (const RelationshipStatusStruct& rel : m_relationTable)
    {
        if (rel.FromID == line && rel.ToID != 0)
            parties.push_back(rel.ToID);
        else if (rel.ToID == line && rel.FromID != 0)
            parties.push_back(rel.FromID);
    }
    std::sort(parties.begin(), parties.end());
    parties.erase(std::unique(parties.begin(), parties.end()), parties.end());
    return parties;
}

void CSiteState::SetAsideLineCallsLocked()
{
    // The relationship table is still the lost link's: it tells whom each line was tied to.
    std::map<int, SLineCallAcrossLoss> across;
    for (const auto& [line, id] : m_lineCallIds)
        if (IsValidLine(line))
            across[line].callId = id;
    for (const auto& [line, start] : m_lineCallStart)
        if (IsValidLine(line))
            across[line].start = start;
    for (const auto& [line, start] : m_lineRingStart)
        if (IsValidLine(line))
            across[line].ringStart = start;
    for (const auto& [line, info] : m_callInfo)
        if (IsValidLine(line))
            across[line].callerId = info;
    for (auto& [line, call] : across)
    {
        call.parties = LinePartiesLocked(line);
        for (int party : call.parties)
            if (IsValidParkSlot(party))
                call.parkSlot = party;
        if (call.start || call.callerId)
        {
            SCutLineCall cut{call.start, call.callerId, call.callId, call.parties};
            // A call still waiting for its caller id since an earlier loss stays what it was: the
            // line's call since that return is only its candidate.
            call.bCutAtThisLoss = m_cutLineCalls.try_emplace(line, std::move(cut)).second;
        }
        m_lineCallsAcrossLoss[line] = std::move(call);
    }
    m_lineCallStart.clear();
    m_lineRingStart.clear();
    m_callInfo.clear();
    m_lineCallIds.clear();
}

void CSiteState::ResetAllStatusArrays()
{
    PV_TRACE("CSiteState::ResetAllStatusArrays");
    std::lock_guard<std::mutex> lock(m_lock);
    KeepParkedCallsLocked();
    KeepIntercomIdsLocked();
    m_relations.clear();
    m_extensionSnapshot.m_bInitialDataLoaded = false;
    m_lineSnapshot.m_bInitialDataLoaded = false;
    m_callerIdList.clear();
}

void CSiteState::SetResources(const std::vector<ResourceEntry>& entries)
{
    CResourceRegistry resources(entries);
    std::lock_guard<std::mutex> lock(m_lock);
    m_resources = std::move(resources);
}

// ---- What the link asks ---------------------------------------------------------------------------

int CSiteState::GetParkQueueSlotValue(int slot)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_parkQueue.find(slot);
    return it == m_parkQueue.end() ? -1 : it->second;
}

std::vector<int> CSiteState::GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ExtensionsHoldingLocked(callerUrl);
}

std::vector<int> CSiteState::ExtensionsHoldingLocked(int callerUrl) const
{
    std::vector<int> extensions;
    for (const auto& [extension, items] : m_holdQueues)
        for (const HoldQueueItem& item : items)
            if (item.m_number == callerUrl)
                extensions.push_back(extension);
    return extensions;
}

bool CSiteState::GetURLForDialNumber(const CString& dialNumber, int& url)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_resources.getURLForDialNumber(dialNumber, url);
}

// ---- Resources ------------------------------------------------------------------------------------

CResourceRegistry CSiteState::Resources()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_resources;
}

bool CSiteState::FindLocalExtension(const CString& dialNumber, ResourceEntry& entry)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_resources.findLextFromDisplayName(dialNumber, entry);
}

// ---- Publications of the statuses, the queues and the caller ids ----------------------------------

void CSiteState::PublishExtensionStatus()
{
    PV_TRACE("CSiteState::PublishExtensionStatus");
    Publish(
        [this](SiteChangeSet& out)
        {
            // A return to Unknown is never reported: such entries are not taken.
            if (!m_extensionSnapshot.m_bInitialDataLoaded)
            {
                m_extensionSnapshot.LoadInitialData(
                    std::span<const ExtensionStatusEntry, EXTENSION_ENTRIES>(m_extensions));
                auto hint = m_extensionSnapshot.m_currentStatus.begin();
                for (const ExtensionStatusEntry& entry : m_extensions)
                    if (entry.m_status != ExtensionUnknown)
                        m_extensionSnapshot.SetCurrent(entry.m_nURL, entry.m_status, hint);
                m_extensionSnapshot.CalculateStatusChange();
            }
            else
            {
                // Only the entries written since the last publication can have changed: one event
                // costs its own entries, not a walk of the whole table.
                for (int index : m_writtenExtensions)
                {
                    const ExtensionStatusEntry& entry = m_extensions[index];
                    if (entry.m_status != ExtensionUnknown)
                        m_extensionSnapshot.NoteCurrent(entry.m_nURL, entry.m_status);
                }
                m_extensionSnapshot.CalculateNotedStatusChange();
            }
            m_writtenExtensions.clear();
            m_extensionWritten.reset();
            const StatusMap& changes = m_extensionSnapshot.m_changedStatus;
            if (!changes.empty())
            {
                // The calls of each party are brought up to date before the consoles learn the
                // statuses themselves.
                SiteChange::ExtensionStatus changed;
                for (const auto& [url, status] : changes)
                {
                    if (status != ExtensionHolding)
                        ForgetHoldOfLocked(url);
                    AddStatusToRelationsListLocked(url, out);
                    changed.entries.emplace_back(url, status);
                }
                out.push_back(std::move(changed));
            }
            RestoreParkedCallsLocked(out);
            CleanUpRelationshipsLocked(out);
            // An extension now idle hands none of its ended calls on: who calls it next is new.
            for (const auto& [url, status] : m_extensionSnapshot.m_changedStatus)
                if (IsIdleExtensionStatus(status))
                    NoteIdleExtensionLocked(url);
        });
}

void CSiteState::PublishLineStatus()
{
    PV_TRACE("CSiteState::PublishLineStatus");
    Publish(
        [this](SiteChangeSet& out)
        {
            bool bCallerIds = false;
            if (!m_lineSnapshot.m_bInitialDataLoaded)
            {
                m_lineSnapshot.LoadInitialData(std::span<const LineStatusEntry, LINE_ENTRIES>(m_lines));
                bCallerIds = SettleLineCallsLocked();
            }
            auto hint = m_lineSnapshot.m_currentStatus.begin();
            for (const LineStatusEntry& entry : m_lines)
                m_lineSnapshot.SetCurrent(entry.m_nPosition, entry.m_status, hint);
            m_lineSnapshot.CalculateStatusChange();
            const StatusMap changes = m_lineSnapshot.m_changedStatus;
            for (const auto& [slot, status] : changes)
            {
                const int lineNumber = LineIndexToLineNumber(slot + 1);
                if (status != LineHolding && status != LineHoldNotify)
                    ForgetHoldOfLocked(lineNumber);
                // A line the PBX holds before anyone answered it (queued at a busy extension) is
                // not answered yet: its call lasts from the answer of the extension it then rings.
                if (IsAnsweredLineStatus(status) && IsValidLine(lineNumber) &&
                    !(status == LineHolding && !m_lineCallStart.contains(lineNumber)))
                    m_lineCallStart.emplace(lineNumber, m_msClock());
                if (!IsIdleLineStatus(status) && IsValidLine(lineNumber))
                    LineCallIdLocked(lineNumber);
                if (status == LineRinging && IsValidLine(lineNumber))
                    m_lineRingStart.try_emplace(lineNumber, m_msClock());
                else
                    m_lineRingStart.erase(lineNumber);
                AddStatusToRelationsListLocked(lineNumber, out);
                if (status == LineOnHook)
                    DeleteCallerIdLocked(lineNumber);
                bool bInbound = false;
                int box = 0;
                int jack = 0;
                if (LineNumberToBoxAndJack(lineNumber, box, jack))
                    bInbound = LineInboundLocked(box - 1, jack - 1);
                out.push_back(SiteChange::LineStatus{lineNumber, status, bInbound});
                if (status == LineOnHook || status == LineUnknown)
                {
                    PV_LOG << "lineNo: " << lineNumber << ": caller id forgotten";
                    m_callInfo.erase(lineNumber);
                    m_lineCallStart.erase(lineNumber);
                }
                if (!IsAnsweredLineStatus(status))
                    m_cutLineCalls.erase(lineNumber);
                if (IsIdleLineStatus(status))
                    m_lineCallIds.erase(lineNumber);
            }
            RestoreParkedCallsLocked(out);
            CleanUpRelationshipsLocked(out);
            if (bCallerIds)
                out.push_back(CallerIdsLocked());
        });
}

bool CSiteState::SameLineCallLocked(int line, const SLineCallAcrossLoss& call) const
{
    const int status = LineStatusLocked(line);
    const std::vector<int> parties = LinePartiesLocked(line);
    if (status == LineParked)
        return call.parkSlot != 0 && std::find(parties.begin(), parties.end(), call.parkSlot) != parties.end();
    if (IsIdleLineStatus(status) || parties.empty())
        return false;
    if (call.start && IsAnsweredLineStatus(status))
        return parties == call.parties;
    // Still ringing after a gap in which the line could have cleared and rung with another caller:
    // nothing tells the two apart. A call answered before (or held in a queue when the link first
    // found it) that rings now, sent on or taken from the queue, is no different.
    if (!IsAnsweredLineStatus(status) &&
        (!m_provenGapMs || *m_provenGapMs > std::min(kSameRingingCallBoundMs, m_sameCallBoundMs)))
        return false;
    // Ringing then: answered or still ringing at parties that rang then.
    return std::includes(call.parties.begin(), call.parties.end(), parties.begin(), parties.end());
}

bool CSiteState::SettleLineCallsLocked()
{
    // The first statuses of a link are taken as they are, not as changes. After a return whose
    // gap was proven short, a line tied to the same parties still carries the call it had: its
    // answer time, caller id and identity go on. Any other line answered now counts from now and
    // is a call of its own, whatever call it carries: the caller may have hung up and another
    // been answered by the same party meanwhile. A call set aside is then only a candidate for the
    // caller-id rule, which an idle line or other parties rule out at once.
    SettleReturnGapLocked();
    bool bCallerIds = false;
    for (const auto& [line, call] : m_lineCallsAcrossLoss)
    {
        // A caller id the new link reported already for another number names another caller.
        auto reported = m_callInfo.find(line);
        if (!SameLineCallLocked(line, call) ||
            (reported != m_callInfo.end() && call.callerId &&
             IsAnotherPhoneNumber(reported->second.m_szNumber.str(), call.callerId->m_szNumber.str())))
            continue;
        PV_LOG << "line " << line << " goes on with its call of before the link's loss";
        if (call.start)
            m_lineCallStart[line] = *call.start;
        if (call.ringStart)
            m_lineRingStart[line] = *call.ringStart;
        if (call.callerId && m_callInfo.try_emplace(line, *call.callerId).second)
            bCallerIds = true;
        if (!call.callId.IsEmpty())
            m_lineCallIds[line] = call.callId;
        if (call.bCutAtThisLoss)
            m_cutLineCalls.erase(line);
    }
    m_lineCallsAcrossLoss.clear();
    const int64_t now = m_msClock();
    for (const LineStatusEntry& entry : m_lines)
    {
        const int line = LineIndexToLineNumber(entry.m_nPosition + 1);
        if (!IsValidLine(line))
            continue;
        if (IsAnsweredLineStatus(entry.m_status))
            m_lineCallStart.try_emplace(line, now);
        if (IsIdleLineStatus(entry.m_status))
            m_lineCallIds.erase(line);
        else
            LineCallIdLocked(line);
        if (entry.m_status == LineRinging)
            m_lineRingStart.try_emplace(line, now);
        else
            m_lineRingStart.erase(line);
    }
    std::erase_if(m_cutLineCalls,
                  [&](const auto& entry)
                  {
                      const auto& [line, call] = entry;
                      const bool candidate = IsAnsweredLineStatus(LineStatusLocked(line)) && call.callerId &&
                                             !ExtractDigits(call.callerId->m_szNumber.str()).empty() &&
                                             !call.parties.empty() && call.parties == LinePartiesLocked(line);
                      PV_LOG << "line " << line << "'s call before the link's loss "
                             << (candidate ? "may go on: it waits for its caller id" : "has ended");
                      return !candidate;
                  });
    return bCallerIds;
}

void CSiteState::ContinueCutLineCallsLocked(SiteChangeSet& out)
{
    std::vector<int> continued;
    std::erase_if(m_cutLineCalls,
                  [&](const auto& entry)
                  {
                      const auto& [line, call] = entry;
                      auto reported = m_callInfo.find(line);
                      if (reported == m_callInfo.end())
                          return !IsAnsweredLineStatus(LineStatusLocked(line));
                      const bool same = call.callerId &&
                                        PhoneNumberDigits(reported->second.m_szNumber.str()) ==
                                            PhoneNumberDigits(call.callerId->m_szNumber.str()) &&
                                        IsAnsweredLineStatus(LineStatusLocked(line)) &&
                                        call.parties == LinePartiesLocked(line);
                      PV_LOG << "line " << line
                             << (same ? " goes on with its call of before the link's loss"
                                      : " carries another call than before the link's loss");
                      if (!same)
                          return true;
                      // The same caller: the call is the one cut, with the caller id it was named
                      // with first (the number written as then, and its name).
                      if (call.start)
                          m_lineCallStart[line] = *call.start;
                      reported->second = *call.callerId;
                      if (!call.callId.IsEmpty())
                          m_lineCallIds[line] = call.callId;
                      continued.push_back(line);
                      return true;
                  });
    // The consoles showing the line's call since the return take it back as the call they had.
    for (const CCallInfo& info : m_relations)
        if (std::find(continued.begin(), continued.end(), info.m_caller1) != continued.end() ||
            std::find(continued.begin(), continued.end(), info.m_caller2) != continued.end())
            CallSidesLocked(info, out);
}

void CSiteState::PublishParkSlots()
{
    PV_TRACE("CSiteState::PublishParkSlots");
    Publish([this](SiteChangeSet& out) { out.push_back(ParkSlotsLocked()); });
}

void CSiteState::PublishHoldQueues()
{
    PV_TRACE("CSiteState::PublishHoldQueues");
    Publish(
        [this](SiteChangeSet& out)
        {
            // A whole report was applied: a hold set aside at the loss and not found again is over.
            m_holdSinceAcrossLoss.clear();
            out.push_back(HoldQueuesLocked());
        });
}

void CSiteState::PublishCallerIds()
{
    PV_TRACE("CSiteState::PublishCallerIds");
    Publish(
        [this](SiteChangeSet& out)
        {
            ContinueCutLineCallsLocked(out);
            out.push_back(CallerIdsLocked());
        });
}

SiteChange::CallerIds CSiteState::CallerIdsLocked() const
{
    SiteChange::CallerIds ids;
    for (const auto& [line, info] : m_callInfo)
        if (IsValidLine(info.m_nPhoneID))
            ids.entries.push_back(info);
    return ids;
}

// ---- Reads ----------------------------------------------------------------------------------------

int CSiteState::ExtensionStatusLocked(int extensionUrl) const
{
    auto it = m_extensionSnapshot.m_previousStatus.find(extensionUrl);
    return it == m_extensionSnapshot.m_previousStatus.end() ? 0 : it->second;
}

int CSiteState::GetExtensionStatus(int extensionUrl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ExtensionStatusLocked(extensionUrl);
}

int CSiteState::ExtensionNewStatusLocked(int extensionUrl)
{
    auto [it, bAdded] = m_extensionSnapshot.m_currentStatus.try_emplace(extensionUrl, 0);
    if (bAdded)
        m_extensionSnapshot.NoteNewKey(extensionUrl);
    return it->second;
}

int CSiteState::LineStatusLocked(int lineNumber) const
{
    int box = 0;
    int jack = 0;
    if (!LineNumberToBoxAndJack(lineNumber, box, jack))
        return -1;
    auto it = m_lineSnapshot.m_previousStatus.find(LineNumberToIndex(lineNumber) - 1);
    return it == m_lineSnapshot.m_previousStatus.end() ? -1 : it->second;
}

int CSiteState::GetLineStatus(int lineNumber)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return LineStatusLocked(lineNumber);
}

bool CSiteState::LineInboundLocked(int unitIndex, int lineIndex) const
{
    if (!IsUnitIndex(unitIndex) || lineIndex < 0 || lineIndex >= LINES_PER_UNIT)
        return false;
    return m_lines[unitIndex * LINES_PER_UNIT + lineIndex].m_bInbound;
}

bool CSiteState::GetLineStatusInbound(int unitIndex, int lineIndex)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return LineInboundLocked(unitIndex, lineIndex);
}

bool CSiteState::IsIdleLineStatus(int status)
{
    return status == LineUnknown || status == LineInvalid || status == LineOnHook || status == LineNotRegistered ||
           status == LineNotActive || status < 0;
}

bool CSiteState::IsActiveStatus(int status)
{
    switch (status)
    {
    case ExtensionUnknown:
    case ExtensionInvalid:
    case ExtensionOnHook:
    case ExtensionDND:
    case ExtensionNotRegistered:
    case ExtensionNotActive:
        return false;
    default:
        return true;
    }
}

bool CSiteState::IsThereAnActiveStatus()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::any_of(std::begin(m_extensions), std::end(m_extensions),
                       [](const ExtensionStatusEntry& entry) { return IsActiveStatus(entry.m_status); });
}

bool CSiteState::HasCallUp()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::any_of(std::begin(m_extensions), std::end(m_extensions),
                       [](const ExtensionStatusEntry& entry) { return IsActiveStatus(entry.m_status); }) ||
           std::any_of(std::begin(m_lines), std::end(m_lines),
                       [](const auto& entry) { return !IsIdleLineStatus(entry.m_status); });
}

std::map<int, CallerIdInfo> CSiteState::GetCallInfo()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_callInfo;
}

SiteChange::ParkSlots CSiteState::ParkSlots()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ParkSlotsLocked();
}

SiteChange::ParkSlots CSiteState::ParkSlotsLocked() const
{
    SiteChange::ParkSlots parks{m_parkQueue, {}};
    const int64_t now = m_msClock();
    for (const auto& [slot, since] : m_parkSince)
        parks.waited[slot] = static_cast<int32_t>(std::clamp<int64_t>((now - since) / 1000, 0, INT32_MAX));
    return parks;
}

SiteChange::HoldQueues CSiteState::HoldQueues()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return HoldQueuesLocked();
}

SiteChange::HoldQueues CSiteState::HoldQueuesLocked() const
{
    SiteChange::HoldQueues holds{m_holdQueues, {}};
    const int64_t now = m_msClock();
    for (const auto& [key, since] : m_holdSince)
        holds.heldFor[key] = static_cast<int32_t>(std::clamp<int64_t>((now - since) / 1000, 0, INT32_MAX));
    return holds;
}

SiteChange::CallerIds CSiteState::CallerIds()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return CallerIdsLocked();
}

void CSiteState::SetWaitingForParkNotification(int key, int value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waitingForPark[key] = value;
}

void CSiteState::AdjustCallerIdInfoLocked(int lineNumber, CString& strName, CString& strNumber) const
{
    PV_LOG << "caller: " << lineNumber << ", name: " << strName << ", number: " << strNumber;
    auto it = m_callInfo.find(lineNumber);
    if (it != m_callInfo.end())
    {
        PV_LOG << "m_callInfo[caller].m_szLabel" << it->second.m_szLabel
               << ", m_szNumber: " << it->second.m_szNumber;
        if (strName.IsEmpty())
            strName = it->second.m_szLabel;
        if (strNumber.IsEmpty())
            strNumber = it->second.m_szNumber;
    }
    PV_LOG << "name: " << strName << ", number: " << strNumber;
}

void CSiteState::DeleteCallerIdLocked(int callerId)
{
    auto it = std::find_if(m_callerIdList.begin(), m_callerIdList.end(),
                           [callerId](const CCallInfo& info) { return info.m_caller1 == callerId; });
    if (it != m_callerIdList.end())
        m_callerIdList.erase(it);
}
