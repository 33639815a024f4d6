/*
 * Shares one database among threads: a caller of Get receives its own reference, so Close drops
 * only the store's.
 */
#include "UserDataStore.h"

#include "Logger.h"

void CUserDataStore::Open(const std::string& dialNumber)
{
    PV_TRACE("CUserDataStore::Open");
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_store)
        m_store = std::make_shared<UserDataAccessManager>(dialNumber, m_notifiers, m_callLogTimings);
}

void CUserDataStore::Close()
{
    PV_TRACE("CUserDataStore::Close");
    // Declared outside the inner block so that, if this is the last reference, the database is
    // destroyed after m_lock is released and other callers don't wait for it.
    std::shared_ptr<UserDataAccessManager> closing;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        closing.swap(m_store);
    }
}

std::shared_ptr<UserDataAccessManager> CUserDataStore::Get() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_store;
}

void CUserDataStore::SetChangeNotifiers(UserDataAccessManager::SChangeNotifiers notifiers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_notifiers = std::move(notifiers);
}

void CUserDataStore::SetCallLogTimings(const SCallLogWriterTimings& timings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_callLogTimings = timings;
}
