/*
 * Decides whether a login may proceed now by taking from one of two pace tables, one keyed by user
 * and one by address, and answers 0 or a wait in milliseconds. A penalty is recorded twice: as a
 * hold in the user table, which refuses the logins, and as an end time in a map, which lets
 * IsPenalized give the reason. One mutex guards all of it.
 */
#include "LoginPace.h"

#include <algorithm>

void CLoginPace::SetSettings(const CLoginPaceSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // What the tables hold stays unless their pace changes.
    if (settings.nUserIntervalMs != m_settings.nUserIntervalMs || settings.nUserBurst != m_settings.nUserBurst ||
        m_users.GetSourceCount() == 0)
        m_users.SetInterval(settings.nUserIntervalMs, settings.nUserBurst);
    // The empty-table test matters on the constructor's call: the settings then equal the defaults
    // already in m_settings, and without it the tables would never receive their pace.
    if (settings.nAddressIntervalMs != m_settings.nAddressIntervalMs ||
        settings.nAddressBurst != m_settings.nAddressBurst || m_addresses.GetSourceCount() == 0)
        m_addresses.SetInterval(settings.nAddressIntervalMs, settings.nAddressBurst);
    m_settings = settings;
}

// The caller must already hold m_mutex, which is not recursive.
int64_t CLoginPace::Take(CPaceTable<std::string>& table, const std::string& key, int64_t nNowMs)
{
    if (table.Take(key, nNowMs))
        return 0;
    // At least 1, because 0 tells the caller that the login was taken.
    return std::max<int64_t>(1, table.WaitMs(key, nNowMs));
}

int64_t CLoginPace::TakeAddress(const std::string& strAddress, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Take(m_addresses, strAddress, nNowMs);
}

int64_t CLoginPace::TakeUser(const std::string& strUser, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Take(m_users, strUser, nNowMs);
}

void CLoginPace::Penalize(const std::string& strUser, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_users.Hold(strUser, nNowMs, nNowMs + m_settings.nPenaltyMs);
    // A user already in the map is overwritten without growing it, so room is made only for a new
    // one.
    if (m_penalties.size() >= CPaceTable<std::string>::MAX_SOURCES && !m_penalties.count(strUser))
    {
        std::erase_if(m_penalties, [nNowMs](const auto& entry) { return entry.second <= nNowMs; });
        if (m_penalties.size() >= CPaceTable<std::string>::MAX_SOURCES)
            m_penalties.erase(std::min_element(m_penalties.begin(), m_penalties.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    m_penalties[strUser] = nNowMs + m_settings.nPenaltyMs;
}

// The penalty ends exactly at its stored time: set at 5000 with 60000 ms, it holds at 64999 and is
// over at 65000.
bool CLoginPace::IsPenalized(const std::string& strUser, int64_t nNowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_penalties.find(strUser);
    if (it == m_penalties.end())
        return false;
    if (it->second > nNowMs)
        return true;
    m_penalties.erase(it);
    return false;
}

size_t CLoginPace::GetEntryCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_users.GetSourceCount() + m_addresses.GetSourceCount();
}
