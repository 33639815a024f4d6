#include "LoginPace.h"

#include <algorithm>

void CLoginPace::SetSettings(const CLoginPaceSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // What the tables hold stays unless their pace changes.
    if (settings.nUserIntervalMs != m_settings.nUserIntervalMs || settings.nUserBurst != m_settings.nUserBurst ||
        m_users.GetSourceCount() == 0)
        m_users.SetInterval(settings.nUserIntervalMs, settings.nUserBurst);
    if (settings.nAddressIntervalMs != m_settings.nAddressIntervalMs ||
        settings.nAddressBurst != m_settings.nAddressBurst || m_addresses.GetSourceCount() == 0)
        m_addresses.SetInterval(settings.nAddressIntervalMs, settings.nAddressBurst);
    m_settings = settings;
}

int64_t CLoginPace::Take(CPaceTable<std::string>& table, const std::string& key, int64_t nNowMs)
{
    if (table.Take(key, nNowMs))
        return 0;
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
}

size_t CLoginPace::GetEntryCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_users.GetSourceCount() + m_addresses.GetSourceCount();
}
