// The site state's tables, their writers and readers, and the publications of the statuses, the
// queues and the caller ids. The calls between parties are in SiteStateRelations.cpp.
#include "SiteState.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "TextUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace
{
// The tables are flat arrays indexed by unit times entries per unit plus offset, so a unit outside
// 0 to UNIT_COUNT - 1 has to be turned away before the multiplication: it would give an index
// outside the array.
bool IsUnitIndex(int unitIndex)
{
    return unitIndex >= 0 && unitIndex < ISiteStateLink::UNIT_COUNT;
}

} // namespace

CSiteState::CSiteState()
{
    InitialiseTables();
}

CSiteState::~CSiteState() = default;

void CSiteState::InitialiseTables()
{
    for (int i = 0; i < EXTENSION_ENTRIES; ++i)
    {
        // The first entry of each unit starts a new thousand: index 0 gives 11001, index 1 gives
        // 11002 and index EXTENSIONS_PER_UNIT gives 12001. The result is stored in 16 signed bits,
        // so the scheme has room for numbers up to 32767.
        m_extensions[i].m_nURL =
            static_cast<int16_t>(11001 + 1000 * (i / EXTENSIONS_PER_UNIT) + i % EXTENSIONS_PER_UNIT);
        m_extensions[i].m_status = ExtensionUnknown;
    }
    for (int i = 0; i < LINE_ENTRIES; ++i)
    {
        // Positions count from 0, while LineIndexToLineNumber and LineNumberToIndex count from 1.
        // That is why the readers below add 1 before the one and subtract 1 after the other.
        m_lines[i].m_nPosition = static_cast<int16_t>(i);
        m_lines[i].m_bInbound = false;
        m_lines[i].m_status = LineNotActive;
    }
}

// ---- Subscribers and publication ------------------------------------------------------------------

void CSiteState::Subscribe(ISiteStateSubscriber* subscriber)
{
    // A null or already listed subscriber changes nothing, so each gets a change set once. The
    // publication lock is not recursive and is held during delivery, so a subscriber must not call
    // this, or Unsubscribe, from within OnSiteChanges.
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

// Runs compute with both locks held, so it may use the Locked methods but must not call a public
// method that locks. On the batch's own thread the changes are collected in m_batched; on another
// thread, or with no batch open, they are delivered before this returns, after m_lock is released.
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
        // Set even when compute added no change: it may still have altered tables that the
        // parties' answers are worked out from, and DeliverBatchedLocked has to look at those.
        m_bBatchComputed = true;
        // This stands outside the inner block because DeliverBatchedLocked takes m_lock itself
        // when answers are due. With 255 changes the batch keeps waiting; at 256 it is delivered,
        // and it stays open for further ones.
        if (m_batched.size() >= kMaxBatchedChanges)
            DeliverBatchedLocked();
        return;
    }
    SiteChangeSet changes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A batch another thread holds goes out first: its answers close it, before this
        // publication changes any.
        if (std::exchange(m_bBatchComputed, false))
            AppendPartyCallsLocked(m_batched);
        compute(changes);
        AppendPartyCallsLocked(changes);
    }
    // Answers just appended to another thread's batch are not lost here: they stay in m_batched
    // and go out with its next delivery.
    if (changes.empty())
        return;
    // The batch was computed before these changes, so it is delivered before them; the other way
    // round, a subscriber could end up with the older state. Its flag was cleared above, so its
    // answers are not appended twice.
    DeliverBatchedLocked();
    Deliver(changes);
}

void CSiteState::DeliverBatchedLocked()
{
    // The batch is one publication: the parties' answers follow all of its changes.
    if (std::exchange(m_bBatchComputed, false))
    {
        std::lock_guard<std::mutex> lock(m_lock);
        AppendPartyCallsLocked(m_batched);
    }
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
    // Whatever a batch not yet closed still holds goes out before the new one takes over. Batches
    // do not nest: a second call replaces the owning thread, and a single EndPublicationBatch
    // closes the batch.
    DeliverBatchedLocked();
    m_bBatching = true;
    m_batchThread = std::this_thread::get_id();
}

void CSiteState::EndPublicationBatch()
{
    std::lock_guard<std::mutex> publish(m_publishLock);
    m_bBatching = false;
    // A default thread id belongs to no running thread, so after this no caller can match the
    // batch's owner.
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
    // Units lie one after another, so unit 1, extension 0 is at index EXTENSIONS_PER_UNIT. The
    // write changes just the reported table; GetExtensionStatus keeps giving the old status until
    // PublishExtensionStatus has run.
    const int index = unitIndex * EXTENSIONS_PER_UNIT + extensionIndex;
    std::lock_guard<std::mutex> lock(m_lock);
    m_extensions[index].m_status = status;
    // The bit answers at once whether the index is already listed, so repeated reports for one
    // extension between two publications do not make the list grow beyond EXTENSION_ENTRIES.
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
    // No list of written entries is kept here, since PublishLineStatus walks the whole line table
    // each time. The direction is likewise taken over for publication there, together with the
    // status.
    entry.m_status = status;
    entry.m_bInbound = bInbound;
}

void CSiteState::SetCallInfo(int lineId, CallerIdInfo info)
{
    PV_TRACE("CSiteState::SetCallInfo");
    PV_LOG << "line: " << lineId << ", m_nPhoneID: " << info.m_nPhoneID << ", m_szNumber: " << info.m_szNumber
           << ", m_szLabel: " << info.m_szLabel << ", m_bIncoming: " << info.m_bIncoming;
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.SetCallInfo(lineId, info);
}

void CSiteState::SetMillisecondClock(Clock clock)
{
    // The clock is called while m_lock is held, for instance from HoldQueues, so the function
    // passed in must not call back into this object's locking methods.
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.SetMillisecondClock(std::move(clock));
}

void CSiteState::SetSameCallBoundMs(int64_t bound)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.SetSameCallBoundMs(bound);
}

void CSiteState::SetCallIdInstance(uint64_t instance)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.SetCallIdInstance(instance);
}

void CSiteState::SetParkQueueSlotValue(int slot, int value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.SettleReturnGapLocked();
    // A slot not heard of before starts at -1, the value GetParkQueueSlotValue also gives for an
    // unknown slot. Since a first report may itself be -1, added is passed on as a change in its
    // own right.
    auto [it, added] = m_parkQueue.try_emplace(slot, -1);
    const std::optional<int64_t> since = m_parks.NoteSlot(slot, value, added || it->second != value, m_calls.Now());
    // The old party has to be handled before the slot is overwritten below. If a slot goes from
    // 11005 to 11007, 11005 is noted as having left and 11007 as in orbit; if 11005 is reported
    // again, nobody is noted as having left.
    if (it->second > 0 && it->second != value)
        m_calls.NoteLeftOrbitSlotLocked(it->second);
    if (value > 0 && since)
        m_calls.NoteInOrbitLocked(value, *since);
    it->second = value;
}

void CSiteState::ClearExtensionHoldQueue(int extensionUrl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The subscript creates the entry when the extension has none, so the queue is published as
    // empty instead of being absent from the next hold queue change.
    m_holdQueues[extensionUrl].clear();
    m_calls.ClearExtensionHoldQueue(extensionUrl);
}

void CSiteState::SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.SetExtensionHoldQueue(extensionUrl, items);
    // The report replaces the whole queue and is not merged with it: a party missing from items is
    // no longer in the queue.
    m_holdQueues[extensionUrl] = items;
}

// Takes the mirror back to the state before any report, except for the inbound flags, the park
// slots and the known queue names. The relations list is not touched here; ResetAllStatusArrays
// clears it. Nothing is published, so the consoles learn of the change through later publications.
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
    // With the published statuses gone, GetExtensionStatus gives 0 and GetLineStatus gives -1
    // until the next publication. The cleared flag makes that publication load the full table, and
    // it keeps AppendPartyCallsLocked silent until both extensions and lines have been loaded
    // again.
    for (CSwitchStatus* snapshot : {&m_extensionSnapshot, &m_lineSnapshot})
    {
        snapshot->m_previousStatus.clear();
        snapshot->m_currentStatus.clear();
        snapshot->m_changedStatus.clear();
        snapshot->m_bInitialDataLoaded = false;
    }
    // The inner call is an argument and therefore runs first: the calls are already reset, and
    // their result is known, when the parks are told of the loss.
    m_parks.AtLoss(m_parkQueue, m_calls.ResetStatuses(lastHeardMs));
}

// Called back by m_calls with m_lock already held, so it takes no lock itself; it hands the
// outcome of the return on to the resolver.
void CSiteState::ReturnSettled(bool bRestarted, bool bProven)
{
    m_partyCallResolver.ReturnSettled(bRestarted, bProven);
}

void CSiteState::NotePbxRestart()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.NotePbxRestart();
}

// ---- What the call identity reads ----------------------------------------------------------------

int CSiteState::PublishedLineStatus(int line) const
{
    return LineStatusLocked(line);
}

// Reads the table the link writes to, whereas PublishedLineStatus reads the snapshot. Between a
// report and its publication the two can differ. A number outside the table gives LineUnknown
// here, but -1 there.
int CSiteState::ReportedLineStatus(int line) const
{
    const int index = LineNumberToIndex(line) - 1;
    return index >= 0 && index < LINE_ENTRIES ? m_lines[index].m_status : LineUnknown;
}

void CSiteState::ForEachReportedLine(const std::function<void(int line, int status)>& visit) const
{
    for (const LineStatusEntry& entry : m_lines)
        visit(LineIndexToLineNumber(entry.m_nPosition + 1), entry.m_status);
}

int CSiteState::PublishedExtensionStatus(int extension) const
{
    return ExtensionStatusLocked(extension);
}

std::vector<int> CSiteState::LineParties(int line) const
{
    return LinePartiesLocked(line);
}

// Ties have no direction here, so both ends of an entry are tried. The first match in table order
// wins, and 0 means that no party of the kind was found.
int CSiteState::TiedPartyLocked(int party, bool (*ofKind)(int)) const
{
    for (const RelationshipStatusStruct& rel : m_relationTable)
    {
        if (rel.FromID == party && ofKind(rel.ToID))
            return rel.ToID;
        if (rel.ToID == party && ofKind(rel.FromID))
            return rel.FromID;
    }
    return 0;
}

int CSiteState::ParkSlotOfLocked(int party) const
{
    // The lambda turns the result of IsValidParkSlot into a bool; having no captures, it converts
    // to the plain function pointer that TiedPartyLocked takes.
    return TiedPartyLocked(party, [](int id) { return IsValidParkSlot(id) != 0; });
}

// One direct tie between the two settles the answer as false, wherever it stands in the table, so
// the loop cannot stop once both flags are set. Ties 11001-11003 and 11002-11004 give true for
// 11001 and 11002; adding 11002-11001, or removing one of the first two, gives false. An entry
// with a 0 on either side does not count as a tie.
bool CSiteState::TiedToOthers(int party1, int party2) const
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

// Differs from TiedToOthers in that ties of the second party elsewhere do not matter. With the
// single tie 11001-11003, asking for 11001 and 11002 gives true, while asking for 11002 and 11001
// gives false.
bool CSiteState::TiedToAnother(int party, int other) const
{
    bool tiedElsewhere = false;
    for (const RelationshipStatusStruct& rel : m_relationTable)
    {
        if ((rel.FromID == party && rel.ToID == other) || (rel.FromID == other && rel.ToID == party))
            return false;
        tiedElsewhere = tiedElsewhere || ((rel.FromID == party || rel.ToID == party) && rel.FromID != 0 && rel.ToID != 0);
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
    // The table may hold a pair in both orders, which would list the same party twice. Sorting
    // comes first because std::unique removes only neighbouring duplicates.
    std::sort(parties.begin(), parties.end());
    parties.erase(std::unique(parties.begin(), parties.end()), parties.end());
    return parties;
}

void CSiteState::ResetAllStatusArrays()
{
    PV_TRACE("CSiteState::ResetAllStatusArrays");
    std::lock_guard<std::mutex> lock(m_lock);
    // This call and the next take what must outlive the relations list, so both have to run before
    // it is cleared.
    KeepParkedCallsLocked();
    m_calls.KeepIntercomIdsLocked(m_relations);
    m_relations.clear();
    // Only the loaded flags are reset, not the status maps, so status reads go on giving the last
    // published values. The next publication of each kind starts again from a full load.
    m_extensionSnapshot.m_bInitialDataLoaded = false;
    m_lineSnapshot.m_bInitialDataLoaded = false;
    m_callerIdList.clear();
}

void CSiteState::SetResources(const std::vector<ResourceEntry>& entries)
{
    // The registry is built before the lock is taken, so readers wait only for the move. It
    // replaces the old one entirely: entries missing from the new list are gone.
    CResourceRegistry resources(entries);
    std::lock_guard<std::mutex> lock(m_lock);
    m_resources = std::move(resources);
}

// ---- The call each party is in --------------------------------------------------------------------

void CSiteState::AppendPartyCallsLocked(SiteChangeSet& out)
{
    if (!m_extensionSnapshot.m_bInitialDataLoaded || !m_lineSnapshot.m_bInitialDataLoaded)
        return;
    // Resolve works out every party's answer afresh from the tables, and the comparison with
    // m_sentPartyCalls reduces that to what the consoles do not have yet. This must therefore run
    // after a publication's own changes to the tables, as it does in Publish.
    SiteChange::PartyCalls changed =
        CPartyCallResolver::Changes(m_sentPartyCalls, m_partyCallResolver.Resolve(m_calls.Now()));
    if (changed.entries.empty())
        return;
    PV_LOG_DETAIL << changed.entries.size() << " parties' calls changed";
    out.push_back(std::move(changed));
}

// Unlike the other snapshots this one needs the publication lock as well, because it reads and may
// extend the open batch. It therefore waits for a delivery in progress and must not be called from
// within OnSiteChanges.
SiteChange::PartyCalls CSiteState::PartyCalls()
{
    std::lock_guard<std::mutex> publish(m_publishLock);
    std::lock_guard<std::mutex> lock(m_lock);
    // A batch still open (the frames of one receive, as at a return of the link, when the consoles
    // that waited are loaded) has changed the tables the rest of the loads read: its answers are
    // settled first, and go out with it to every console when it closes.
    if (std::exchange(m_bBatchComputed, false))
        AppendPartyCallsLocked(m_batched);
    // What the publications told, each answer's seconds brought up to now where the tables still
    // give the same answer.
    const std::vector<SiteChange::PartyCall> now = m_partyCallResolver.Resolve(m_calls.Now());
    // The map points into now, which must stay unchanged while the map is in use. Hinting at the
    // end saves the search when the answers come in ascending party order and is still correct
    // when they do not.
    std::map<int, const SiteChange::PartyCall*> nowByParty;
    for (const SiteChange::PartyCall& answer : now)
        nowByParty.emplace_hint(nowByParty.end(), answer.party, &answer);
    SiteChange::PartyCalls calls;
    calls.entries.reserve(m_sentPartyCalls.size());
    for (const auto& [party, sent] : m_sentPartyCalls)
    {
        // If an answer was sent with 10 seconds and the same answer now stands at 75, the entry
        // with 75 is returned. If the party's call has changed since, the sent entry is returned
        // as it was, and the change reaches this console with the others in a publication. A party
        // not yet in m_sentPartyCalls is left out for the same reason.
        auto current = nowByParty.find(party);
        calls.entries.push_back(current != nowByParty.end() && current->second->SameAnswer(sent) ? *current->second
                                                                                                  : sent);
    }
    return calls;
}

void CSiteState::ForEachParty(const std::function<void(int party, int status)>& visit) const
{
    for (const auto& [url, status] : m_extensionSnapshot.m_previousStatus)
        visit(url, status);
    // Both loops visit published statuses, not reported ones. Line keys are positions from 0 and
    // have to be turned into line numbers; a position that gives 0 has no line and is skipped.
    for (const auto& [position, status] : m_lineSnapshot.m_previousStatus)
        if (const int line = LineIndexToLineNumber(position + 1); line != 0)
            visit(line, status);
}

CString CSiteState::CallIdOf(const CCallInfo& call) const
{
    return m_calls.CallIdOfLocked(call);
}

int32_t CSiteState::CallSecondsOf(const CCallInfo& call) const
{
    return m_calls.CallSecondsLocked(call);
}

std::optional<int64_t> CSiteState::HeldSinceMs(int holder, int party) const
{
    // The key is ordered, holder first: the same two parties the other way round are a different
    // hold. No value means that no start is known, which differs from a start at time 0.
    auto it = m_calls.HoldSince().find({holder, party});
    return it == m_calls.HoldSince().end() ? std::nullopt : std::optional<int64_t>(it->second);
}

int CSiteState::GeneralMailboxTie(int party) const
{
    return TiedPartyLocked(party, IsValidGeneralMailbox);
}

// Walks the table from its end, so the last matching entry wins, where TiedPartyLocked would
// return the first.
int CSiteState::NewestExtensionTie(int party) const
{
    for (auto rel = m_relationTable.rbegin(); rel != m_relationTable.rend(); ++rel)
    {
        if (rel->FromID == party && IsValidExtension(rel->ToID))
            return rel->ToID;
        if (rel->ToID == party && IsValidExtension(rel->FromID))
            return rel->FromID;
    }
    return 0;
}

// ---- What the link asks ---------------------------------------------------------------------------

int CSiteState::GetParkQueueSlotValue(int slot)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Looked up with find because the subscript would add the slot with value 0, and the next
    // publication would then send it to the consoles.
    auto it = m_parkQueue.find(slot);
    return it == m_parkQueue.end() ? -1 : it->second;
}

std::vector<int> CSiteState::GetExtensionsThatHaveCallerHeldAgainstThem(int callerUrl)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ExtensionsHoldingLocked(callerUrl);
}

// Extensions come out in ascending order, that of the map. One whose queue lists the caller twice
// appears twice.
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
                    // The entry is read at publication time, so several reports in between count
                    // as one: ExtensionHolding followed by ExtensionOnHook is taken as
                    // ExtensionOnHook alone. If the last one is ExtensionUnknown, the status
                    // published before stands.
                    const ExtensionStatusEntry& entry = m_extensions[index];
                    if (entry.m_status != ExtensionUnknown)
                        m_extensionSnapshot.NoteCurrent(entry.m_nURL, entry.m_status);
                }
                m_extensionSnapshot.CalculateNotedStatusChange();
            }
            // List and bits are cleared together, after either branch. A bit left set without its
            // index in the list would keep SetExtensionStatus from listing that extension again,
            // and its later statuses would not be published.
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
                    // A status that stays ExtensionHolding is not among the changes, so a running
                    // hold keeps its start; a change to any other status ends it.
                    if (status != ExtensionHolding)
                        m_calls.ForgetHoldOfLocked(url);
                    AddStatusToRelationsListLocked(url, out);
                    changed.entries.emplace_back(url, status);
                }
                out.push_back(std::move(changed));
            }
            // Parked calls go back into the relations list before the clean-up walks it, so it
            // judges them with the rest. Both are finished before Publish works out the parties'
            // answers from the list.
            RestoreParkedCallsLocked(out);
            CleanUpRelationshipsLocked(out);
            // An extension now idle hands none of its ended calls on: who calls it next is new.
            for (const auto& [url, status] : m_extensionSnapshot.m_changedStatus)
                if (CCallIdentity::IsIdleExtensionStatus(status))
                    m_calls.NoteIdleExtensionLocked(url);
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
                // Settling happens before the statuses are published, but the caller ids it may
                // have changed are added last, so that a console has the lines' statuses and calls
                // before the ids that belong to them.
                bCallerIds = m_calls.SettleLineCallsLocked();
            }
            auto hint = m_lineSnapshot.m_currentStatus.begin();
            for (const LineStatusEntry& entry : m_lines)
                m_lineSnapshot.SetCurrent(entry.m_nPosition, entry.m_status, hint);
            m_lineSnapshot.CalculateStatusChange();
            // The directions are taken over before the loop below, which updates the calls:
            // otherwise a call would be judged by the new status of its line and the old
            // direction.
            for (int i = 0; i < LINE_ENTRIES; ++i)
                m_publishedInbound[i] = m_lines[i].m_bInbound;
            // A copy, so the loop walks a fixed set of changes whatever the calls inside it do to
            // the snapshot.
            const StatusMap changes = m_lineSnapshot.m_changedStatus;
            for (const auto& [slot, status] : changes)
            {
                const int lineNumber = LineIndexToLineNumber(slot + 1);
                // For a line, LineHoldNotify continues a hold just as LineHolding does, so going
                // from one to the other keeps the hold's start.
                if (status != LineHolding && status != LineHoldNotify)
                    m_calls.ForgetHoldOfLocked(lineNumber);
                // The identity is told twice about each line: here before the line's calls take
                // the new status, and again at the end of the loop once the change is in the set.
                // The steps in between rely on the first call and must stay between the two.
                m_calls.LineStatusPublishingLocked(lineNumber, status);
                AddStatusToRelationsListLocked(lineNumber, out);
                if (status == LineOnHook)
                    DeleteCallerIdLocked(lineNumber);
                bool bInbound = false;
                int box = 0;
                int jack = 0;
                if (LineNumberToBoxAndJack(lineNumber, box, jack))
                    bInbound = LineInboundLocked(box - 1, jack - 1);
                // Each line gets a change of its own, placed right after the changes to its calls,
                // whereas the extensions share one change that follows the changes to all their
                // calls.
                out.push_back(SiteChange::LineStatus{lineNumber, status, bInbound});
                m_calls.LineStatusPublishedLocked(lineNumber, status);
            }
            RestoreParkedCallsLocked(out);
            CleanUpRelationshipsLocked(out);
            if (bCallerIds)
                out.push_back(CallerIdsLocked());
        });
}

void CSiteState::PublishParkSlots()
{
    PV_TRACE("CSiteState::PublishParkSlots");
    Publish([this](SiteChangeSet& out) { out.push_back(ParkSlotsLocked()); });
}

void CSiteState::PublishParkSlotsOf(const std::set<int>& slots)
{
    PV_TRACE("CSiteState::PublishParkSlotsOf");
    if (slots.empty())
        return;
    Publish(
        [this, &slots](SiteChangeSet& out)
        {
            // Starts from the full snapshot and strips the same slots from all three parts, so no
            // wait or same-call mark is left without its slot. A requested slot that was never
            // reported is not in the snapshot; if none remain, nothing is published.
            SiteChange::ParkSlots parks = ParkSlotsLocked();
            std::erase_if(parks.slots, [&slots](const auto& entry) { return !slots.contains(entry.first); });
            std::erase_if(parks.waited, [&slots](const auto& entry) { return !slots.contains(entry.first); });
            std::erase_if(parks.sameCall, [&slots](int slot) { return !slots.contains(slot); });
            if (!parks.slots.empty())
                out.push_back(std::move(parks));
        });
}

void CSiteState::PublishHoldQueues()
{
    PV_TRACE("CSiteState::PublishHoldQueues");
    Publish(
        [this](SiteChangeSet& out)
        {
            // A line the report names held by the extension it was answered at goes on with its call
            // of before the link's loss: the consoles take the call back with its caller id.
            const std::vector<int> goneOn = m_calls.TakeHeldLineCallsGoneOnLocked();
            // A line can be either party of a call, so both sides are compared. The calls go out
            // before the caller ids, and the queues follow last.
            for (const CCallInfo& info : m_relations)
                if (std::find(goneOn.begin(), goneOn.end(), info.m_caller1) != goneOn.end() ||
                    std::find(goneOn.begin(), goneOn.end(), info.m_caller2) != goneOn.end())
                    CallSidesLocked(info, out);
            if (!goneOn.empty())
                out.push_back(CallerIdsLocked());
            // A whole report was applied: a hold set aside at the loss and not found again is over.
            m_calls.HoldReportAppliedLocked();
            out.push_back(HoldQueuesLocked());
        });
}

void CSiteState::PublishCallerIds()
{
    PV_TRACE("CSiteState::PublishCallerIds");
    Publish(
        [this](SiteChangeSet& out)
        {
            // The consoles showing the line's call since the return take it back as the call they had.
            const std::vector<int> continued = m_calls.ContinueCutLineCallsLocked();
            // When no line continued, this loop adds nothing and the publication carries the
            // caller ids alone.
            for (const CCallInfo& info : m_relations)
                if (std::find(continued.begin(), continued.end(), info.m_caller1) != continued.end() ||
                    std::find(continued.begin(), continued.end(), info.m_caller2) != continued.end())
                    CallSidesLocked(info, out);
            // A parked line proven to carry the call it had goes back to its parker.
            if (!continued.empty())
                RestoreParkedCallsLocked(out);
            out.push_back(CallerIdsLocked());
        });
}

SiteChange::CallerIds CSiteState::CallerIdsLocked() const
{
    SiteChange::CallerIds ids;
    // The test is on the phone id inside the entry, not on the key it is stored under, so an entry
    // whose id is not a valid line is left out.
    for (const auto& [line, info] : m_calls.CallInfo())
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

// Reads the status as taken for the publication in progress, not the one last published. Asking
// about an unknown extension adds it with status 0, and NoteNewKey tells the snapshot about the
// key, since it was not added through the snapshot's own methods.
int CSiteState::ExtensionNewStatusLocked(int extensionUrl)
{
    auto [it, bAdded] = m_extensionSnapshot.m_currentStatus.try_emplace(extensionUrl, 0);
    if (bAdded)
        m_extensionSnapshot.NoteNewKey(extensionUrl);
    return it->second;
}

int CSiteState::LineStatusLocked(int lineNumber) const
{
    // Box and jack are not used further: the split serves as the test that the number is a line
    // before it is turned into a table position.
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

// Gives the direction as of the last line publication, while LineInboundLocked gives the one last
// reported. The two can differ until PublishLineStatus runs.
bool CSiteState::PublishedLineInboundLocked(int lineNumber) const
{
    const int index = LineNumberToIndex(lineNumber) - 1;
    return index >= 0 && index < LINE_ENTRIES && m_publishedInbound[index];
}

bool CSiteState::GetLineStatusInbound(int unitIndex, int lineIndex)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return LineInboundLocked(unitIndex, lineIndex);
}

bool CSiteState::IsIdleLineStatus(int status)
{
    return CCallIdentity::IsIdleLineStatus(status);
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
    // Any value not listed counts as active, so a new status that means no call has to be added
    // above, or HasCallUp will report a call.
    default:
        return true;
    }
}

bool CSiteState::IsThereAnActiveStatus()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Looks at the reported table, so a status counts as soon as the link has written it, before
    // any publication.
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
    return m_calls.CallInfo();
}

SiteChange::ParkSlots CSiteState::ParkSlots()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ParkSlotsLocked();
}

SiteChange::ParkSlots CSiteState::ParkSlotsLocked() const
{
    SiteChange::ParkSlots parks{m_parkQueue, {}, {}};
    m_parks.AddWaits(parks, m_calls.Now());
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
    const int64_t now = m_calls.Now();
    // Whole seconds are cut, not rounded: a hold begun at 60000 and read at 61999 gives 1. A start
    // later than now gives 0 instead of a negative time, and the upper bound keeps the value
    // within 32 bits.
    for (const auto& [key, since] : m_calls.HoldSince())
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
    auto it = m_calls.CallInfo().find(lineNumber);
    if (it != m_calls.CallInfo().end())
    {
        PV_LOG << "m_callInfo[caller].m_szLabel" << it->second.m_szLabel
               << ", m_szNumber: " << it->second.m_szNumber;
        // Name and number are filled in separately, and only where empty: a caller passing a name
        // but no number keeps the name and gets the stored number. Without a stored entry both
        // stay as passed.
        if (strName.IsEmpty())
            strName = it->second.m_szLabel;
        if (strNumber.IsEmpty())
            strNumber = it->second.m_szNumber;
    }
    PV_LOG << "name: " << strName << ", number: " << strNumber;
}

void CSiteState::DeleteCallerIdLocked(int callerId)
{
    // Matches the first party only and removes at most one entry, the first found; when there is
    // none, the list stays as it is.
    auto it = std::find_if(m_callerIdList.begin(), m_callerIdList.end(),
                           [callerId](const CCallInfo& info) { return info.m_caller1 == callerId; });
    if (it != m_callerIdList.end())
        m_callerIdList.erase(it);
}
