#include "ParkedCalls.h"

#include "Logger.h"

#include <algorithm>
#include <climits>

std::optional<int64_t> CParkedCalls::NoteSlot(int slot, int party, bool bNewParty, int64_t nowMs)
{
    std::optional<int64_t> since;
    if (party <= 0)
    {
        m_since.erase(slot);
        m_sinceBeforeReturn.erase(slot);
    }
    else if (bNewParty || !m_since.contains(slot))
    {
        // The party the slot held at the loss, found there again after a gap proven short, has
        // waited since it was parked: it is the call parked there before.
        auto kept = m_sinceAcrossLoss.find(slot);
        const bool bKept = kept != m_sinceAcrossLoss.end() && kept->second.first == party;
        m_since[slot] = bKept ? kept->second.second : nowMs;
        if (bKept)
            m_sinceBeforeReturn.insert(slot);
        else
            m_sinceBeforeReturn.erase(slot);
    }
    m_sinceAcrossLoss.erase(slot);
    if (auto restored = m_restoredParkers.find(slot);
        restored != m_restoredParkers.end() && restored->second.first != party)
        m_restoredParkers.erase(restored);
    if (auto it = m_since.find(slot); it != m_since.end())
        since = it->second;
    return since;
}

void CParkedCalls::AtLoss(const std::map<int, int>& slots, bool bNewLoss)
{
    if (bNewLoss)
        m_sinceAcrossLoss.clear();
    // Like a line's call, a party the PBX reports in the same slot after the return may be another
    // caller's call parked there meanwhile: it waits from when the next link finds it, unless the
    // gap was too short for that.
    for (const auto& [slot, since] : m_since)
        if (auto party = slots.find(slot); party != slots.end() && party->second > 0)
            m_sinceAcrossLoss[slot] = {party->second, since};
    m_since.clear();
    m_sinceBeforeReturn.clear();
}

void CParkedCalls::ReturnSettled(bool bRestarted, bool bProven)
{
    if (bRestarted)
        m_kept.clear();
    if (bRestarted || !bProven)
        m_restoredParkers.clear();
    if (bProven)
        return;
    m_sinceAcrossLoss.clear();
    // A parked call found in its slot again may be another caller's by now, parked by whoever
    // took that one: it goes to its parker of before only once the line is proven to carry the
    // same call (the PBX names the same caller on it again).
    for (SKeptParkedCall& kept : m_kept)
        kept.bUnproven = true;
}

std::optional<int64_t> CParkedCalls::SinceMs(int slot) const
{
    auto it = m_since.find(slot);
    return it == m_since.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

void CParkedCalls::AddWaits(SiteChange::ParkSlots& parks, int64_t nowMs) const
{
    for (const auto& [slot, since] : m_since)
    {
        parks.waited[slot] = static_cast<int32_t>(std::clamp<int64_t>((nowMs - since) / 1000, 0, INT32_MAX));
        if (m_sinceBeforeReturn.contains(slot))
            parks.sameCall.insert(slot);
    }
}

void CParkedCalls::Keep(SKeptParkedCall kept)
{
    m_kept.remove_if(
        [&](const SKeptParkedCall& k)
        {
            return (k.info.m_caller1 == kept.info.m_caller1 && k.info.m_caller2 == kept.info.m_caller2) ||
                   (k.info.m_caller1 == kept.info.m_caller2 && k.info.m_caller2 == kept.info.m_caller1);
        });
    if (m_kept.size() >= kMaxKeptParkedCalls)
    {
        PV_LOG_ERR << "too many parked calls kept across the PBX link's loss: the oldest is forgotten";
        m_kept.pop_front();
    }
    PV_LOG << "kept parked across the PBX link's loss: " << kept.info.Dump();
    m_kept.push_back(std::move(kept));
}

const CParkedCalls::SKeptParkedCall* CParkedCalls::KeptCall(int party, int slot) const
{
    for (const SKeptParkedCall& kept : m_kept)
        if (!kept.bUnproven && kept.parkedParty == party && kept.slot == slot && slot != 0)
            return &kept;
    return nullptr;
}

int CParkedCalls::KeptParker(int party, int slot) const
{
    const SKeptParkedCall* kept = KeptCall(party, slot);
    if (!kept)
        return 0;
    return kept->info.m_caller1 == party ? kept->info.m_caller2 : kept->info.m_caller1;
}

void CParkedCalls::NoteRestored(int slot, int party, int parker)
{
    if (slot == 0 || party <= 0 || parker <= 0)
        return;
    if (!m_restoredParkers.contains(slot) && m_restoredParkers.size() >= kMaxKeptParkedCalls)
    {
        PV_LOG_ERR << "too many parkers put back after the PBX link's return: the parker of slot " << slot
                   << " is not noted";
        return;
    }
    m_restoredParkers[slot] = {party, parker};
}

int CParkedCalls::RestoredParker(int party, int slot) const
{
    auto restored = m_restoredParkers.find(slot);
    return restored != m_restoredParkers.end() && restored->second.first == party ? restored->second.second : 0;
}
