#include "LoginThrottle.h"

#include <algorithm>

void CLoginThrottle::SetSettings(const CLoginThrottleSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = settings;
}

bool CLoginThrottle::Expire(std::unordered_map<std::string, CEntry>::iterator it, int64_t nNowMs)
{
    const CEntry& entry = it->second;
    bool bQuiet = entry.failures.empty() || nNowMs - entry.failures.back() >= m_settings.nWindowMs;
    // An attempt still held back keeps its turn.
    if (bQuiet && nNowMs >= entry.nNextAnswerMs)
    {
        m_entries.erase(it);
        return false;
    }
    return true;
}

int64_t CLoginThrottle::TakeDelay(const std::string& strAddress, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(strAddress);
    if (it == m_entries.end() || !Expire(it, nNowMs) || !it->second.bSlowed)
        return 0;
    CEntry& entry = it->second;
    int64_t nAnswerMs = std::max(nNowMs, entry.nNextAnswerMs) + entry.nNextDelayMs;
    entry.nNextAnswerMs = nAnswerMs;
    entry.nNextDelayMs = std::min(entry.nNextDelayMs * 2, m_settings.nMaxDelayMs);
    return nAnswerMs - nNowMs;
}

bool CLoginThrottle::OnFailure(const std::string& strAddress, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(strAddress);
    if (it != m_entries.end() && !Expire(it, nNowMs))
        it = m_entries.end();
    if (it == m_entries.end())
    {
        if (m_entries.size() >= m_settings.nMaxAddresses)
            MakeRoom(nNowMs);
        it = m_entries.emplace(strAddress, CEntry()).first;
    }
    CEntry& entry = it->second;
    entry.failures.push_back(nNowMs);
    while (entry.failures.size() > static_cast<size_t>(std::max(1, m_settings.nFailures)))
        entry.failures.pop_front();
    if (entry.bSlowed || m_settings.nFailures <= 0 ||
        entry.failures.size() < static_cast<size_t>(m_settings.nFailures) ||
        nNowMs - entry.failures.front() > m_settings.nWindowMs)
        return false;
    entry.bSlowed = true;
    entry.nNextDelayMs = m_settings.nFirstDelayMs;
    return true;
}

void CLoginThrottle::OnSuccess(const std::string& strAddress)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(strAddress);
}

size_t CLoginThrottle::GetAddressCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

// The table is full: addresses quiet for a window go first, then the one whose last failure is
// the oldest.
void CLoginThrottle::MakeRoom(int64_t nNowMs)
{
    for (auto it = m_entries.begin(); it != m_entries.end();)
    {
        auto next = std::next(it);
        Expire(it, nNowMs);
        it = next;
    }
    if (m_entries.size() < m_settings.nMaxAddresses || m_entries.empty())
        return;
    auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                   [](const auto& a, const auto& b)
                                   { return a.second.failures.back() < b.second.failures.back(); });
    m_entries.erase(oldest);
}
