// Which call each party is in, across the PBX's reports and the returns of the PBX link.
#include "CallIdentity.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextUtil.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>

namespace
{
// A line in one of these states carries a call that was answered: its duration runs.
bool IsAnsweredLineStatus(int status)
{
    return status == LineConnected || status == LineVoiceMail || status == LineHolding ||
           status == LineParked || status == LineHoldNotify;
}

bool IsLine(long party)
{
    return IsValidLine(static_cast<int>(party)) != 0;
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

CCallIdentity::CCallIdentity(ICallIdentitySite& site)
    : m_site(site), m_msClock([] { return SteadyNow<std::chrono::milliseconds>(); }),
      m_callIdInstance(RandomInstance())
{
}

// ---- Settings -------------------------------------------------------------------------------------

void CCallIdentity::SetMillisecondClock(Clock clock)
{
    m_msClock = std::move(clock);
}

void CCallIdentity::SetSameCallBoundMs(int64_t bound)
{
    m_sameCallBoundMs = bound;
}

void CCallIdentity::SetCallIdInstance(uint64_t instance)
{
    m_callIdInstance = instance;
}

// ---- Identities -----------------------------------------------------------------------------------

CString CCallIdentity::NewCallIdLocked()
{
    char text[48];
    snprintf(text, sizeof text, "%016" PRIx64 "-%" PRIu64, m_callIdInstance, ++m_nCallSerial);
    return CString(text);
}

const CString& CCallIdentity::LineCallIdLocked(int line)
{
    auto it = m_lineCallIds.find(line);
    if (it == m_lineCallIds.end())
        it = m_lineCallIds.emplace(line, NewCallIdLocked()).first;
    return it->second;
}

// ---- Caller ids -----------------------------------------------------------------------------------

void CCallIdentity::SetCallInfo(int lineId, const CallerIdInfo& info)
{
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

// ---- Holds ----------------------------------------------------------------------------------------

void CCallIdentity::ClearExtensionHoldQueue(int extensionUrl)
{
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

void CCallIdentity::SetExtensionHoldQueue(int extensionUrl, const std::vector<HoldQueueItem>& items)
{
    SettleReturnGapLocked();
    const int64_t now = m_msClock();
    for (const HoldQueueItem& item : items)
    {
        const HoldKey key{extensionUrl, item.m_number};
        // A line's call answered at the loss and holding at the same extension since the return:
        // held there, it is the same call; queued there, it is a caller who came in the gap and was
        // never answered.
        bool bQueuedNotHeld = false;
        if (auto held = m_heldLineCallsAcrossLoss.find(item.m_number);
            held != m_heldLineCallsAcrossLoss.end() &&
            std::find(held->second.parties.begin(), held->second.parties.end(), extensionUrl) !=
                held->second.parties.end())
        {
            const int line = held->first;
            const SLineCallAcrossLoss call = std::move(held->second);
            m_heldLineCallsAcrossLoss.erase(held);
            auto reported = m_callInfo.find(line);
            const bool bAnotherCaller = reported != m_callInfo.end() && call.callerId &&
                                        IsAnotherPhoneNumber(reported->second.m_szNumber.str(),
                                                             call.callerId->m_szNumber.str());
            if (!item.m_bQueued && !bAnotherCaller)
            {
                PV_LOG << "line " << line << " is held by " << extensionUrl
                       << ": it goes on with its call of before the link's loss";
                GoOnWithLineCallLocked(line, call);
                m_heldLineCallsGoneOn.push_back(line);
            }
            else
            {
                PV_LOG << "line " << line << (item.m_bQueued ? " waits queued for " : " is held by ") << extensionUrl
                       << ": another caller than before the link's loss";
                bQueuedNotHeld = item.m_bQueued;
                m_cutLineCalls.erase(line);
            }
        }
        // A line holding since the return and named queued was never answered: it was taken as
        // answered at the return for want of telling the two apart; its answer is still to come.
        if (m_lineCallStartsAtSettle.erase(item.m_number) && item.m_bQueued)
        {
            PV_LOG << "line " << item.m_number << " waits queued for " << extensionUrl << ": not answered yet";
            m_lineCallStart.erase(item.m_number);
        }
        if (m_holdSince.contains(key))
            continue;
        if (auto kept = m_holdSinceCleared.find(key); kept != m_holdSinceCleared.end())
            m_holdSince[key] = kept->second;
        else if (auto across = m_holdSinceAcrossLoss.find(key);
                 across != m_holdSinceAcrossLoss.end() && !bQueuedNotHeld)
            m_holdSince[key] = across->second;
        else
            m_holdSince[key] = now;
    }
    std::erase_if(m_holdSinceCleared, [&](const auto& kept) { return kept.first.first == extensionUrl; });
    std::erase_if(m_holdSinceAcrossLoss, [&](const auto& kept) { return kept.first.first == extensionUrl; });
}

void CCallIdentity::HoldReportAppliedLocked()
{
    m_holdSinceAcrossLoss.clear();
    for (const auto& [line, call] : m_heldLineCallsAcrossLoss)
        PV_LOG << "line " << line << " is not named held: its call is not proven the one before the link's loss";
    m_heldLineCallsAcrossLoss.clear();
    m_lineCallStartsAtSettle.clear();
}

std::vector<int> CCallIdentity::TakeHeldLineCallsGoneOnLocked()
{
    return std::exchange(m_heldLineCallsGoneOn, {});
}

void CCallIdentity::ForgetHoldOfLocked(int party)
{
    for (auto* starts : {&m_holdSince, &m_holdSinceCleared, &m_holdSinceAcrossLoss})
        std::erase_if(*starts, [party](const auto& kept) { return kept.first.second == party; });
}

// ---- The link's losses and returns ----------------------------------------------------------------

bool CCallIdentity::ResetStatuses(std::optional<int64_t> lastHeardMs)
{
    // A link lost before it reached its statuses (another attempt, the same link closed again)
    // heard nothing of the calls: the gap runs from when the link lost before it last heard the
    // PBX, unless it heard the PBX later.
    const bool bNewLoss = !m_bReturnPending;
    if (bNewLoss || lastHeardMs)
        m_lastHeardMs = lastHeardMs;
    if (bNewLoss)
    {
        m_lineCallsAcrossLoss.clear();
        m_heldLineCallsAcrossLoss.clear();
        m_intercomsAcrossLoss.clear();
        m_intercomsJustEnded.clear();
    }
    m_bReturnPending = true;
    // The next link's reports name the slots' parties again, as found then.
    m_orbitParties.clear();
    SetAsideLineCallsLocked();
    // A party held at the loss and found held by the same extension after a gap proven short has
    // been held since then.
    if (bNewLoss)
        m_holdSinceAcrossLoss.clear();
    m_holdSinceAcrossLoss.insert(m_holdSince.begin(), m_holdSince.end());
    m_holdSince.clear();
    m_holdSinceCleared.clear();
    return bNewLoss;
}

void CCallIdentity::SettleReturnGapLocked()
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
        m_cutLineCalls.clear();
    if (!bProven)
    {
        m_lineCallsAcrossLoss.clear();
        m_heldLineCallsAcrossLoss.clear();
        m_holdSinceAcrossLoss.clear();
        m_intercomsAcrossLoss.clear();
        m_intercomsJustEnded.clear();
    }
    m_site.ReturnSettled(bRestarted, bProven);
}

void CCallIdentity::NotePbxRestart()
{
    PV_LOG << "the PBX restarts: no line's call outlives the link";
    m_bPbxRestarted = true;
}

void CCallIdentity::SetAsideLineCallsLocked()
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
        call.parties = m_site.LineParties(line);
        for (int party : call.parties)
            if (IsValidParkSlot(party))
                call.parkSlot = party;
        if (call.start || call.callerId)
        {
            // A call still waiting for its caller id since an earlier loss stays what it was: the
            // line's call since that return is only its candidate.
            call.bCutAtThisLoss = m_cutLineCalls.try_emplace(line, static_cast<const SCutLineCall&>(call)).second;
        }
        m_lineCallsAcrossLoss[line] = std::move(call);
    }
    m_lineCallStart.clear();
    m_lineCallStartsAtSettle.clear();
    m_lineRingStart.clear();
    m_callInfo.clear();
    m_lineCallIds.clear();
}

// ---- Lines ----------------------------------------------------------------------------------------

void CCallIdentity::LineStatusPublishingLocked(int lineNumber, int status)
{
    // A line the PBX holds before anyone answered it (queued at a busy extension) is not answered
    // yet: its call lasts from the answer of the extension it then rings.
    if (IsAnsweredLineStatus(status) && IsValidLine(lineNumber) &&
        !(status == LineHolding && !m_lineCallStart.contains(lineNumber)))
        m_lineCallStart.emplace(lineNumber, m_msClock());
    if (!IsIdleLineStatus(status) && IsValidLine(lineNumber))
        LineCallIdLocked(lineNumber);
    if (status == LineRinging && IsValidLine(lineNumber))
        m_lineRingStart.try_emplace(lineNumber, m_msClock());
    else
        m_lineRingStart.erase(lineNumber);
}

void CCallIdentity::LineStatusPublishedLocked(int lineNumber, int status)
{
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
    if (status != LineHolding)
    {
        m_heldLineCallsAcrossLoss.erase(lineNumber);
        m_lineCallStartsAtSettle.erase(lineNumber);
    }
}

bool CCallIdentity::SameLineCallLocked(int line, const SLineCallAcrossLoss& call) const
{
    const int status = m_site.PublishedLineStatus(line);
    const std::vector<int> parties = m_site.LineParties(line);
    if (status == LineParked)
        return call.parkSlot != 0 && std::find(parties.begin(), parties.end(), call.parkSlot) != parties.end();
    if (IsIdleLineStatus(status) || parties.empty())
        return false;
    if (call.start && IsAnsweredLineStatus(status))
        return parties == call.parties;
    // Still ringing after a gap in which the line could have cleared and rung with another caller:
    // nothing tells the two apart. A call answered before (or held in a queue when the link first
    // found it) that rings now, sent on or taken from the queue, is no different; nor is a call
    // never answered (ringing, or only queued at a busy extension) that is answered or queued now:
    // the next caller may have rung and been answered, or queued at once, in the gap.
    if ((!call.start || !IsAnsweredLineStatus(status)) &&
        (!m_provenGapMs || *m_provenGapMs > std::min(kSameRingingCallBoundMs, m_sameCallBoundMs)))
        return false;
    // Ringing or queued then: answered, queued or still ringing at parties that rang then.
    return std::includes(call.parties.begin(), call.parties.end(), parties.begin(), parties.end());
}

bool CCallIdentity::HeldAfterRingingBoundLocked(int line, const SLineCallAcrossLoss& call) const
{
    return call.start && m_site.PublishedLineStatus(line) == LineHolding && !call.parties.empty() &&
           m_site.LineParties(line) == call.parties &&
           (!m_provenGapMs || *m_provenGapMs > std::min(kSameRingingCallBoundMs, m_sameCallBoundMs));
}

bool CCallIdentity::GoOnWithLineCallLocked(int line, const SLineCallAcrossLoss& call)
{
    bool bCallerId = false;
    if (call.start)
        m_lineCallStart[line] = *call.start, m_lineCallStartsAtSettle.erase(line);
    if (call.ringStart)
        m_lineRingStart[line] = *call.ringStart;
    if (call.callerId && m_callInfo.try_emplace(line, *call.callerId).second)
        bCallerId = true;
    if (!call.callId.IsEmpty())
        m_lineCallIds[line] = call.callId;
    if (call.bCutAtThisLoss)
        m_cutLineCalls.erase(line);
    return bCallerId;
}

bool CCallIdentity::SettleLineCallsLocked()
{
    // The first statuses of a link are taken as they are, not as changes. After a return whose
    // gap was proven short, a line tied to the same parties still carries the call it had: its
    // answer time, caller id and identity go on. Any other line answered now counts from now and
    // is a call of its own, whatever call it carries: the caller may have hung up and another
    // been answered by the same party meanwhile. A call set aside is then only a candidate for the
    // caller-id rule, which an idle line or other parties rule out at once. An answered call holding
    // now after a gap longer than a ringing call's bound waits for the hold-queue report: held by its
    // party it goes on, queued there it is a caller who came in the gap.
    SettleReturnGapLocked();
    bool bCallerIds = false;
    // The lines whose call of before the loss is not (or not yet) known to go on.
    std::vector<int> notGoneOn;
    for (const auto& [line, call] : m_lineCallsAcrossLoss)
    {
        // A caller id the new link reported already for another number names another caller.
        auto reported = m_callInfo.find(line);
        if (reported != m_callInfo.end() && call.callerId &&
            IsAnotherPhoneNumber(reported->second.m_szNumber.str(), call.callerId->m_szNumber.str()))
        {
            notGoneOn.push_back(line);
            continue;
        }
        if (HeldAfterRingingBoundLocked(line, call))
        {
            PV_LOG << "line " << line << " is holding: its call goes on if the hold queue names it held";
            m_heldLineCallsAcrossLoss[line] = call;
            continue;
        }
        if (!SameLineCallLocked(line, call))
        {
            notGoneOn.push_back(line);
            continue;
        }
        PV_LOG << "line " << line << " goes on with its call of before the link's loss";
        if (GoOnWithLineCallLocked(line, call))
            bCallerIds = true;
    }
    m_lineCallsAcrossLoss.clear();
    const int64_t now = m_msClock();
    m_site.ForEachReportedLine(
        [&](int line, int status)
        {
            if (!IsValidLine(line))
                return;
            if (IsAnsweredLineStatus(status) && m_lineCallStart.try_emplace(line, now).second &&
                status == LineHolding)
                m_lineCallStartsAtSettle.insert(line);
            if (IsIdleLineStatus(status))
                m_lineCallIds.erase(line);
            else
                LineCallIdLocked(line);
            if (status == LineRinging)
                m_lineRingStart.try_emplace(line, now);
            else
                m_lineRingStart.erase(line);
        });
    std::erase_if(m_cutLineCalls,
                  [&](const auto& entry)
                  {
                      const auto& [line, call] = entry;
                      const bool candidate = IsAnsweredLineStatus(m_site.PublishedLineStatus(line)) &&
                                             call.callerId &&
                                             !ExtractDigits(call.callerId->m_szNumber.str()).empty() &&
                                             !call.parties.empty() && call.parties == m_site.LineParties(line);
                      PV_LOG << "line " << line << "'s call before the link's loss "
                             << (candidate ? "may go on: it waits for its caller id" : "has ended");
                      return !candidate;
                  });
    // A line whose call of before the loss has ended carries a call of its own: if it waits in a
    // queue, it has waited since the return, not since the hold or queue of the call before. One
    // whose call may go on once its caller id comes counts so too until then, as its answer does.
    for (const int line : notGoneOn)
    {
        auto holdStarts = RestartHoldsOfLineLocked(line, now);
        if (auto cut = m_cutLineCalls.find(line); cut != m_cutLineCalls.end())
            cut->second.holdStarts = std::move(holdStarts);
    }
    return bCallerIds;
}

std::map<CCallIdentity::HoldKey, int64_t> CCallIdentity::RestartHoldsOfLineLocked(int line, int64_t now)
{
    std::map<HoldKey, int64_t> had;
    for (auto* starts : {&m_holdSinceCleared, &m_holdSinceAcrossLoss, &m_holdSince})
        for (auto& [key, since] : *starts)
            if (key.second == line)
                had.insert({key, since});
    for (auto* starts : {&m_holdSinceCleared, &m_holdSinceAcrossLoss})
        std::erase_if(*starts, [line](const auto& kept) { return kept.first.second == line; });
    for (auto& [key, since] : m_holdSince)
        if (key.second == line)
            since = now;
    return had;
}

std::vector<int> CCallIdentity::ContinueCutLineCallsLocked()
{
    std::vector<int> continued;
    std::erase_if(m_cutLineCalls,
                  [&](const auto& entry)
                  {
                      const auto& [line, call] = entry;
                      auto reported = m_callInfo.find(line);
                      if (reported == m_callInfo.end())
                          return !IsAnsweredLineStatus(m_site.PublishedLineStatus(line));
                      const bool same = call.callerId &&
                                        PhoneNumberDigits(reported->second.m_szNumber.str()) ==
                                            PhoneNumberDigits(call.callerId->m_szNumber.str()) &&
                                        IsAnsweredLineStatus(m_site.PublishedLineStatus(line)) &&
                                        call.parties == m_site.LineParties(line);
                      PV_LOG << "line " << line
                             << (same ? " goes on with its call of before the link's loss"
                                      : " carries another call than before the link's loss");
                      if (!same)
                          return true;
                      // The same caller: the call is the one cut, with the caller id it was named
                      // with first (the number written as then, and its name), and the holds and
                      // queues it waits in since they began.
                      if (call.start)
                          m_lineCallStart[line] = *call.start, m_lineCallStartsAtSettle.erase(line);
                      for (const auto& [key, since] : call.holdStarts)
                          if (auto held = m_holdSince.find(key); held != m_holdSince.end())
                              held->second = since;
                      reported->second = *call.callerId;
                      if (!call.callId.IsEmpty())
                          m_lineCallIds[line] = call.callId;
                      continued.push_back(line);
                      return true;
                  });
    return continued;
}

std::optional<CCallIdentity::SLineCall> CCallIdentity::LineCallLocked(int line) const
{
    SLineCall call;
    bool bAny = false;
    if (auto id = m_lineCallIds.find(line); id != m_lineCallIds.end())
        call.callId = id->second, bAny = true;
    if (auto info = m_callInfo.find(line); info != m_callInfo.end())
        call.callerId = info->second, bAny = true;
    if (auto start = m_lineCallStart.find(line); start != m_lineCallStart.end())
        call.start = start->second, bAny = true;
    if (auto ring = m_lineRingStart.find(line); ring != m_lineRingStart.end())
        call.ringStart = ring->second, bAny = true;
    return bAny ? std::optional<SLineCall>(call) : std::nullopt;
}

// ---- The calls' identities and durations ----------------------------------------------------------

int32_t CCallIdentity::CallDurationLocked(const CCallInfo& info) const
{
    // A call between two extensions lasts from its answer, as the daemon first saw it; while it
    // rings unanswered it counts from when the daemon first saw it ring. Both go with the call's
    // identity, which a return that proves the call the same keeps.
    if (!IsLine(info.m_caller1) && !IsLine(info.m_caller2) && !info.m_callId.IsEmpty())
    {
        const bool bStarted = m_intercomStarts.contains(info.m_callId);
        if (!bStarted && info.m_status == RelationshipConnected && m_intercomStarts.size() < kMaxIntercomStarts)
            m_intercomStarts.emplace(info.m_callId, AnsweredStartLocked(info.m_caller1, info.m_caller2));
        else if (!bStarted && info.m_status == RelationshipRinging && !m_intercomRingStarts.contains(info.m_callId) &&
                 m_intercomRingStarts.size() < kMaxIntercomStarts)
            m_intercomRingStarts.emplace(info.m_callId, m_msClock());
        if (auto sent = m_intercomSentStatus.find(info.m_callId); sent != m_intercomSentStatus.end())
        {
            if (sent->second == RelationshipParked && info.m_status == RelationshipRinging)
                NoteLeftOrbitLocked(info);
            sent->second = info.m_status;
        }
        else if (m_intercomSentStatus.size() < kMaxIntercomStarts)
            m_intercomSentStatus.emplace(info.m_callId, info.m_status);
    }
    return CallSecondsLocked(info);
}

int32_t CCallIdentity::CallSecondsLocked(const CCallInfo& info) const
{
    // A call with an outside line lasts from the line's answer: both sides report that, so a
    // console that sees the call anew (after a park, a transfer or the PBX link's return) counts
    // on from there.
    int32_t duration = 0;
    const int64_t now = m_msClock();
    auto secondsSince = [now](int64_t start) { return static_cast<int32_t>(std::clamp<int64_t>((now - start) / 1000, 0, INT32_MAX)); };
    for (long party : {info.m_caller1, info.m_caller2})
        if (auto start = m_lineCallStart.find(static_cast<int>(party)); start != m_lineCallStart.end())
            duration = secondsSince(start->second);
    // A line's call that rings unanswered counts from when the line first showed it, on every
    // console and across a return that proves it the same call.
    if (info.m_status == RelationshipRinging && duration == 0)
        for (long party : {info.m_caller1, info.m_caller2})
            if (!m_lineCallStart.contains(static_cast<int>(party)))
                if (auto start = m_lineRingStart.find(static_cast<int>(party)); start != m_lineRingStart.end())
                    duration = secondsSince(start->second);
    if (!IsLine(info.m_caller1) && !IsLine(info.m_caller2) && !info.m_callId.IsEmpty())
    {
        if (auto start = m_intercomStarts.find(info.m_callId); start != m_intercomStarts.end())
            duration = secondsSince(start->second);
        else if (info.m_status == RelationshipRinging)
            if (auto ring = m_intercomRingStarts.find(info.m_callId); ring != m_intercomRingStarts.end())
                duration = secondsSince(ring->second);
    }
    return duration;
}

CString CCallIdentity::CallIdOfLocked(const CCallInfo& info) const
{
    // A call with an outside line is that line's call (the lower line number of two).
    for (long party : {std::min(info.m_caller1, info.m_caller2), std::max(info.m_caller1, info.m_caller2)})
        if (IsLine(party))
            if (auto id = m_lineCallIds.find(static_cast<int>(party)); id != m_lineCallIds.end())
                return id->second;
    return info.m_callId;
}

CString CCallIdentity::RelationCallIdLocked(int party1, int party2, int status)
{
    // The line's call, when the PBX's newest report shows one on the line.
    for (int party : {std::min(party1, party2), std::max(party1, party2)})
    {
        if (!IsLine(party))
            continue;
        if (m_lineCallIds.contains(party) || !IsIdleLineStatus(m_site.ReportedLineStatus(party)))
            return LineCallIdLocked(party);
    }
    // Two extensions tied again after the relations list went: the same call, unless it rings
    // again after it was answered.
    auto kept = std::find_if(m_intercomsAcrossLoss.begin(), m_intercomsAcrossLoss.end(),
                             [&](const SKeptIntercom& k)
                             {
                                 return (k.party1 == party1 && k.party2 == party2) ||
                                        (k.party1 == party2 && k.party2 == party1);
                             });
    if (kept != m_intercomsAcrossLoss.end())
    {
        const bool bSame = status != RelationshipUnknown &&
                           !(status == RelationshipRinging && kept->status != RelationshipRinging);
        CString id = kept->callId;
        m_intercomsAcrossLoss.erase(kept);
        if (bSame && !id.IsEmpty())
        {
            PV_LOG << "the call between " << party1 << " and " << party2 << " goes on across the loss of the relations";
            return id;
        }
    }
    if (CString id = HandedOnIntercomIdLocked(party1, party2); !id.IsEmpty())
        return id;
    CString id = NewCallIdLocked();
    // A call between extensions first seen held or parked (as a return of the link finds it) was
    // answered before: it lasts from when the daemon first saw it, whoever talks in it next.
    if ((status == RelationshipHolding || status == RelationshipParked) &&
        m_intercomStarts.size() < kMaxIntercomStarts)
        m_intercomStarts.try_emplace(id, AnsweredStartLocked(party1, party2));
    return id;
}

void CCallIdentity::NoteInOrbitLocked(int party, int64_t sinceMs)
{
    if (!IsValidExtension(party))
        return;
    const int64_t now = m_msClock();
    std::erase_if(m_orbitParties, [&](const auto& entry)
                  { return entry.second.leftMs && now - *entry.second.leftMs > m_sameCallBoundMs; });
    auto it = m_orbitParties.find(party);
    if (it != m_orbitParties.end() && it->second.sinceMs == sinceMs)
    {
        // Reported again in its slot: the same wait.
        it->second.leftMs.reset();
        return;
    }
    if (it == m_orbitParties.end() && m_orbitParties.size() >= kMaxOrbitParties)
        return;
    m_orbitParties[party] = SOrbitParty{sinceMs, std::nullopt, false};
}

void CCallIdentity::NoteLeftOrbitSlotLocked(int party)
{
    if (auto it = m_orbitParties.find(party); it != m_orbitParties.end() && !it->second.leftMs)
        it->second.leftMs = m_msClock();
}

int64_t CCallIdentity::AnsweredStartLocked(long party1, long party2) const
{
    const int64_t now = m_msClock();
    for (long party : {party1, party2})
    {
        auto it = m_orbitParties.find(static_cast<int>(party));
        if (it == m_orbitParties.end() || it->second.bUsed ||
            (it->second.leftMs && now - *it->second.leftMs > m_sameCallBoundMs))
            continue;
        it->second.bUsed = true;
        const SOrbitParty& waited = it->second;
        PV_LOG << "the call between " << party1 << " and " << party2 << " goes on from when " << party
               << " was found in its park slot";
        return std::min(waited.sinceMs, now);
    }
    return now;
}

// ---- Calls between extensions ---------------------------------------------------------------------

bool CCallIdentity::IsIdleLineStatus(int status)
{
    return status == LineUnknown || status == LineInvalid || status == LineOnHook || status == LineNotRegistered ||
           status == LineNotActive || status < 0;
}

bool CCallIdentity::IsIdleExtensionStatus(int status)
{
    return status == ExtensionOnHook || status == ExtensionNotRegistered || status == ExtensionNotActive;
}

void CCallIdentity::NoteIntercomEndedLocked(const CCallInfo& info)
{
    if (IsLine(info.m_caller1) || IsLine(info.m_caller2) || info.m_callId.IsEmpty())
        return;
    // The status it was last sent with: its own may read Unknown already.
    const auto sent = m_intercomSentStatus.find(info.m_callId);
    SEndedIntercom ended{SKeptIntercom{static_cast<int32_t>(info.m_caller1), static_cast<int32_t>(info.m_caller2),
                                       sent != m_intercomSentStatus.end() ? sent->second : info.m_status,
                                       info.m_callId},
                         m_msClock()};
    ended.bIdle1 = IsIdleExtensionStatus(m_site.PublishedExtensionStatus(ended.call.party1));
    ended.bIdle2 = IsIdleExtensionStatus(m_site.PublishedExtensionStatus(ended.call.party2));
    // Both hung up: nobody is left to hand the call on.
    if (ended.bIdle1 && ended.bIdle2)
        return;
    if (m_intercomsJustEnded.size() >= kMaxIntercomsJustEnded)
        m_intercomsJustEnded.erase(m_intercomsJustEnded.begin());
    m_intercomsJustEnded.push_back(std::move(ended));
}

void CCallIdentity::NoteLeftOrbitLocked(const CCallInfo& info) const
{
    // A parked call reads ringing only once the party that waited in the orbit has left it (a
    // party still parked keeps the call parked) while the parker rings for another call: the PBX
    // still ties the parker to it until the parker's next report. The party taken out of the
    // orbit by a third extension goes on in this call, as after its end.
    if (m_intercomsJustEnded.size() >= kMaxIntercomsJustEnded)
        m_intercomsJustEnded.erase(m_intercomsJustEnded.begin());
    SEndedIntercom left{SKeptIntercom{static_cast<int32_t>(info.m_caller1), static_cast<int32_t>(info.m_caller2),
                                      RelationshipParked, info.m_callId},
                        m_msClock()};
    left.bIdle1 = IsIdleExtensionStatus(m_site.PublishedExtensionStatus(left.call.party1));
    left.bIdle2 = IsIdleExtensionStatus(m_site.PublishedExtensionStatus(left.call.party2));
    PV_LOG << "the parked call between " << info.m_caller1 << " and " << info.m_caller2
           << " has left the orbit: its parker rings for another call";
    m_intercomsJustEnded.push_back(std::move(left));
}

void CCallIdentity::NoteIdleExtensionLocked(int party)
{
    m_orbitParties.erase(party);
    for (SEndedIntercom& ended : m_intercomsJustEnded)
    {
        ended.bIdle1 = ended.bIdle1 || ended.call.party1 == party;
        ended.bIdle2 = ended.bIdle2 || ended.call.party2 == party;
    }
    std::erase_if(m_intercomsJustEnded, [](const SEndedIntercom& ended) { return ended.bIdle1 && ended.bIdle2; });
}

CString CCallIdentity::HandedOnIntercomIdLocked(int party1, int party2)
{
    if (IsLine(party1) || IsLine(party2))
        return CString();
    const int64_t now = m_msClock();
    auto handedOn = [&](const SEndedIntercom& ended)
    {
        const int64_t age = now - ended.endedMs;
        const bool bHas1 = ended.call.party1 == party1 || ended.call.party2 == party1;
        const bool bHas2 = ended.call.party1 == party2 || ended.call.party2 == party2;
        if (age < 0 || age > m_sameCallBoundMs || bHas1 == bHas2)
            return false;
        // The party the ended call and the new one share: it stayed, and the other left.
        const int stayer = bHas1 ? party1 : party2;
        const bool bStayerIdle = ended.call.party1 == stayer ? ended.bIdle1 : ended.bIdle2;
        const int stayerStatus = m_site.PublishedExtensionStatus(stayer);
        // Left idle since, or rung now as the called party: a new caller's call.
        return !bStayerIdle && !IsIdleExtensionStatus(stayerStatus) && stayerStatus != ExtensionRinging;
    };
    // A party taken out of an orbit goes on in the parked call it waited in there, before any call
    // of the extension that took it (a hold of that extension's own that ends at once with it);
    // then a held call joined to the third extension goes on before the call that asked it (both
    // end at once); otherwise the newest.
    auto rank = [&](const SEndedIntercom& ended)
    {
        const int stayer = ended.call.party1 == party1 || ended.call.party2 == party1 ? party1 : party2;
        if (ended.call.status == RelationshipParked && m_orbitParties.contains(stayer))
            return 2;
        return ended.call.status == RelationshipHolding ? 1 : 0;
    };
    std::optional<size_t> found;
    int foundRank = -1;
    for (size_t i = m_intercomsJustEnded.size(); i-- > 0;)
    {
        if (!handedOn(m_intercomsJustEnded[i]))
            continue;
        if (const int r = rank(m_intercomsJustEnded[i]); r > foundRank)
        {
            found = i;
            foundRank = r;
        }
    }
    if (!found)
        return CString();
    const SKeptIntercom ended = m_intercomsJustEnded[*found].call;
    PV_LOG << "the call between " << party1 << " and " << party2 << " is handed on from " << ended.party1 << " and "
           << ended.party2;
    m_intercomsJustEnded.erase(m_intercomsJustEnded.begin() + static_cast<long>(*found));
    return ended.callId;
}

void CCallIdentity::KeepIntercomIdsLocked(const std::list<CCallInfo>& relations)
{
    for (const CCallInfo& info : relations)
    {
        if (IsLine(info.m_caller1) || IsLine(info.m_caller2) || info.m_status == RelationshipUnknown ||
            info.m_status == RelationshipParked || info.m_callId.IsEmpty())
            continue;
        std::erase_if(m_intercomsAcrossLoss, [&](const SKeptIntercom& kept)
                      { return (kept.party1 == info.m_caller1 && kept.party2 == info.m_caller2) ||
                               (kept.party1 == info.m_caller2 && kept.party2 == info.m_caller1); });
        if (m_intercomsAcrossLoss.size() >= kMaxKeptIntercoms)
            m_intercomsAcrossLoss.erase(m_intercomsAcrossLoss.begin());
        m_intercomsAcrossLoss.push_back(SKeptIntercom{info.m_caller1, info.m_caller2, info.m_status, info.m_callId});
    }
}

void CCallIdentity::ForgetReportedIntercomsLocked(const std::function<bool(int party)>& reported)
{
    std::erase_if(m_intercomsAcrossLoss, [&](const SKeptIntercom& kept)
                  { return reported(kept.party1) && reported(kept.party2); });
}

void CCallIdentity::ForgetEndedIntercomStartsLocked(const std::list<CCallInfo>& relations)
{
    auto gone = [&](const auto& entry)
    {
        const CString& id = entry.first;
        return std::none_of(relations.begin(), relations.end(),
                            [&](const CCallInfo& info) { return info.m_callId == id; }) &&
               std::none_of(m_intercomsAcrossLoss.begin(), m_intercomsAcrossLoss.end(),
                            [&](const SKeptIntercom& kept) { return kept.callId == id; }) &&
               std::none_of(m_intercomsJustEnded.begin(), m_intercomsJustEnded.end(),
                            [&](const SEndedIntercom& ended) { return ended.call.callId == id; });
    };
    std::erase_if(m_intercomStarts, gone);
    std::erase_if(m_intercomRingStarts, gone);
    std::erase_if(m_intercomSentStatus, gone);
}
