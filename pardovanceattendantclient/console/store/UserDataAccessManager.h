// The console user's address book and call log, kept in a per-user SQLite file in the all-users
// profile folder. Every value from outside reaches SQL as a bound parameter.
#pragma once

#include "AddressBookEntry.h"
#include "CallLogEntry.h"
#include "CallLogWriter.h"
#include "DBSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>


struct CallLogFilter
{
    int typeMask = 0;   // OR of ECallLogType values; 0: any type
    int statusMask = 0; // OR of ECallLogStatus values (low 8 bits); 0: any status
    CallLogEntry::Time from;
    CallLogEntry::Time to;
};

class UserDataAccessManager
{
public:
    using Time = CallLogEntry::Time;

    // Called after every successful change of the address book or the call log (the main window
    // refreshes its panel and the call-log window).
    struct SChangeNotifiers
    {
        std::function<void()> phoneBookChanged;
        std::function<void()> callLogsChanged;
    };

    // Opens (or creates) the database of the user whose extension number is given. The call log's
    // new entries and changes are written by a thread of the database's own (see CCallLogWriter):
    // the caller never waits for the file.
    explicit UserDataAccessManager(const std::string& text, SChangeNotifiers notifiers = {},
                                   SCallLogWriterTimings callLogTimings = {});
    ~UserDataAccessManager();
    UserDataAccessManager(const UserDataAccessManager&) = delete;
    UserDataAccessManager& operator=(const UserDataAccessManager&) = delete;

    bool addAddressBookEntry(const AddressBookEntry& entry);
    bool updateAddressBookEntry(const AddressBookEntry& entry);
    bool deleteAddressBookEntryByID(int rowid);
    AddressBookEntry getAddressBookEntryByID(int rowid);
    AddressBookEntry findAddressBookEntryByNumber(const std::string& number);
    std::vector<AddressBookEntry> getAllAddressBookEntries(bool orderByName);
    int getAddressBookEntriesCount();

    // Hands the call over to be written; its row id goes to rowId when one is given. False when
    // it cannot be logged (no database, or too many entries wait already).
    bool addCallLogEntry(const CallLogEntry& entry, int* rowId = nullptr);
    // Hands a change of the entry with the entry's row id over to be written.
    bool updateCallLogEntry(const CallLogEntry& entry);
    // The entries handed over and not written yet; waits up to limit until none are.
    size_t pendingCallLogEntries() const;
    bool waitForCallLog(std::chrono::milliseconds limit);
    bool doesCallLogEntryExist(const CallLogEntry& newEntry, CallLogEntry& found);
    bool guessIfCallLogEntryExist(const CallLogEntry& newEntry, CallLogEntry& found);
    // The entries in the file that pass the filter, and those handed over that wait to be written,
    // as they will be written.
    std::vector<CallLogEntry> getFilteredCallLogEntries(const CallLogFilter& filter);
    bool doesDBRequireSizeCorrection();
    bool compactDatabase();

    // YYYYMMDDTHHMMSS, whole seconds.
    static std::string getTimeString(const Time& time);
    static std::string getDurationString(const Time& time);
    // Throws std::exception when the text is not such a time text.
    static Time getTimeFromString(const std::string& text);
    static Time getDurationTimeFromString(const std::string& durationText, const std::string& referenceText);

    bool HasDatabase() const { return m_pSession != nullptr; }
    // The number of calls kept by compaction.
    static constexpr unsigned kMaxCalls = 10000;

private:
    void createDBStructure();
    // True when the open file is a sound database with the console's tables.
    bool IsUsable(std::string& why);
    // Reads call rows (type,name,number,time,duration,status,rowid); rows whose start time does
    // not parse are logged and skipped.
    std::vector<CallLogEntry> readCallRows(const std::vector<std::vector<std::string>>& rows);
    // The call rows sql selects from the file with params bound, with what still waits for the
    // writer merged in as keep filters it (keep must pass what sql selects): the call log as it
    // will be. Read again when written entries left the writer's queue while the file was read,
    // or one of them would be in neither. False when the query fails.
    bool readCallsWithPending(const std::string& sql, const DBParams& params,
                              const std::function<bool(const CallLogEntry&)>& keep,
                              std::vector<CallLogEntry>& entries);

    SChangeNotifiers m_notifiers;
    std::unique_ptr<DBSession> m_pSession;
    std::unique_ptr<CCallLogWriter> m_pCallLogWriter; // with m_pSession
};
