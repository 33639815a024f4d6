// The signed-in operator's address book and call log as the console's parts reach them: the
// database is opened once the operator's extension is known and closed when the console exits.
// Dialog threads may hold the database while they use it; it is closed when the
// last of them lets go of it.
#pragma once

#include "UserDataAccessManager.h"

#include <memory>
#include <mutex>
#include <string>

class CUserDataStore
{
public:
    CUserDataStore() = default;
    CUserDataStore(const CUserDataStore&) = delete;
    CUserDataStore& operator=(const CUserDataStore&) = delete;

    // Opens (or creates) the database of the extension whose dial number is given; nothing when
    // one is open already.
    void Open(const std::string& dialNumber);
    // Lets go of the database.
    void Close();
    // The open database, or null before the log-in and after the exit.
    std::shared_ptr<UserDataAccessManager> Get() const;

    // Called after every change of the address book or of the call log (the main window refreshes
    // its panel and the call-log window); they hold for the databases opened after this call.
    void SetChangeNotifiers(UserDataAccessManager::SChangeNotifiers notifiers);
    // The call log writer's waits and limits for the databases opened after this call.
    void SetCallLogTimings(const SCallLogWriterTimings& timings);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<UserDataAccessManager> m_store;
    UserDataAccessManager::SChangeNotifiers m_notifiers;
    SCallLogWriterTimings m_callLogTimings;
};
