/*
 * Tracks statuses by integer key and works out which ones differ from those last reported. Loading
 * seeds the previous map, SetCurrent or NoteCurrent fills the current one, and a calculation
 * writes the differences to the changed map while bringing the previous map level with them. Only
 * keys already in the previous map can be reported, so a key that was never loaded stays silent.
 * The free functions at the end turn line numbers into table slots or box and jack pairs.
 */
#include "SwitchStatus.h"

#include "Logger.h"
#include "NumberingPlan.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

CSwitchStatus::CSwitchStatus()
{
    PV_TRACE("CSwitchStatus::CSwitchStatus");
}

CSwitchStatus::~CSwitchStatus()
{
    PV_TRACE("CSwitchStatus::~CSwitchStatus");
}

bool CSwitchStatus::LoadInitialData(std::span<const ExtensionStatusEntry, kExtensionEntries> entries)
{
    PV_TRACE("CSwitchStatus::LoadInitialData");
    for (const auto& entry : entries)
        m_previousStatus[entry.m_nURL] = entry.m_status;
    m_bInitialDataLoaded = true;
    return true;
}

bool CSwitchStatus::LoadInitialData(std::span<const LineStatusEntry, kLineEntries> entries)
{
    PV_TRACE("CSwitchStatus::LoadInitialData");
    // Keyed by position alone: the inbound flag takes no part in the comparison. Existing keys are
    // overwritten, not cleared first.
    for (const auto& entry : entries)
        m_previousStatus[entry.m_nPosition] = entry.m_status;
    m_bInitialDataLoaded = true;
    return true;
}

void CSwitchStatus::CalculateStatusChange()
{
    PV_TRACE("CSwitchStatus::CalculateStatusChange");
    m_changedStatus.clear();
    // The full walk covers the noted keys too, so they are dropped here.
    m_noted.clear();
    CompareInto(m_changedStatus, m_previousStatus);
}

void CSwitchStatus::NoteCurrent(int32_t key, int32_t status)
{
    auto [it, bAdded] = m_currentStatus.try_emplace(key, status);
    if (!bAdded && it->second == status)
        return;
    // Reached for a new key or a changed value; an equal value returns above and is not noted.
    it->second = status;
    m_noted.push_back(key);
}

void CSwitchStatus::CalculateNotedStatusChange()
{
    m_changedStatus.clear();
    // Sorting lets unique drop repeats and keeps the end hint below correct for ascending keys. A
    // status that went 1, 2, 1 since the last calculation is noted twice but yields no change.
    std::sort(m_noted.begin(), m_noted.end());
    m_noted.erase(std::unique(m_noted.begin(), m_noted.end()), m_noted.end());
    for (int32_t key : m_noted)
    {
        auto previous = m_previousStatus.find(key);
        auto current = m_currentStatus.find(key);
        if (previous == m_previousStatus.end() || current == m_currentStatus.end() ||
            previous->second == current->second)
            continue;
        m_changedStatus.emplace_hint(m_changedStatus.end(), key, current->second);
        previous->second = current->second;
    }
    m_noted.clear();
}

void CSwitchStatus::CompareInto(StatusMap& changed, StatusMap& previous) const
{
    // Both maps are walked side by side in key order. The differences are collected first:
    // previous may be this snapshot's own m_previousStatus.
    std::vector<std::pair<int32_t, int32_t>> differences;
    auto current = m_currentStatus.begin();
    for (const auto& [key, status] : m_previousStatus)
    {
        while (current != m_currentStatus.end() && current->first < key)
            ++current;
        if (current == m_currentStatus.end())
            break;
        if (current->first == key && current->second != status)
            differences.emplace_back(key, current->second);
    }
    for (const auto& [key, status] : differences)
    {
        changed.insert_or_assign(changed.end(), key, status);
        previous[key] = status;
    }
}

// hint must be a valid iterator of m_currentStatus, and is left on the entry written. With keys 1,
// 5, 9 and hint on 1, key 5 takes one step; key 7 next steps to 9 and is inserted before it.
void CSwitchStatus::SetCurrent(int32_t key, int32_t status, StatusMap::iterator& hint)
{
    StatusMap& map = m_currentStatus;
    // hint is moved to the first entry whose key is not below key (std::lower_bound), in one
    // step when the keys come in order.
    if (hint != map.end() && hint->first < key)
    {
        ++hint;
        if (hint != map.end() && hint->first < key)
            hint = map.lower_bound(key);
    }
    else if (hint != map.begin() && std::prev(hint)->first >= key)
        hint = map.lower_bound(key);
    if (hint != map.end() && hint->first == key)
        hint->second = status;
    else
        hint = map.emplace_hint(hint, key, status);
}

bool LooksLikeLineNumber(int n)
{
    if (n >= 10 && n <= 88)
        return n % 10 <= 8;
    if (n >= 900 && n <= 1232)
        return n % 100 <= 32;
    return false;
}

int LineNumberToIndex(int n)
{
    // Only real lines have a slot: numbers such as 50 or 900 look like lines but would land in
    // another line's slot or far outside the table.
    if (!LooksLikeLineNumber(n) || !IsValidLine(n))
        return 0;
    int box = 0;
    int jack = 0;
    if (n < 50)
    {
        box = n / 10;
        jack = n % 10;
    }
    else if (n <= 900)
    {
        box = (n - 40) / 10;
        jack = (n - 40) % 10 + 8;
    }
    else
    {
        box = (n - 800) / 100;
        jack = (n - 800) % 100 + 32;
    }
    // Each box spans 66 slots: 23 gives box 2, jack 3, so 69; 57 gives box 1, jack 15, so 15; 1105
    // gives box 3, jack 37, so 169.
    return (box - 1) * 66 + jack;
}

bool LineNumberToBoxAndJack(int n, int& box, int& jack)
{
    box = -1;
    jack = -1;
    if (!IsValidLine(n))
        return false;
    // PRI numbers are split by hundreds, so they must be handled before the tens split below: 1105
    // becomes box 3, jack 37.
    if (IsValidPRILine(n))
    {
        box = (n - 800) / 100;
        jack = (n - 800) % 100 + 32;
        return true;
    }
    const int b = n / 10;
    const int j = n % 10;
    if (b >= 1 && b <= 4 && j >= 1 && j <= 8)
    {
        box = b;
        jack = j;
        return true;
    }
    if (b >= 5 && b <= 8 && j >= 1 && j <= 8)
    {
        box = b - 4;
        jack = j + 8;
        return true;
    }
    return false;
}
