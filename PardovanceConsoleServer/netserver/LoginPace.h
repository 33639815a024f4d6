// CLoginPace: how often logins may come, per user and per address, far above what people need.
//  - An address may log in a burst of many consoles at once (every console of a site behind one
//    terminal server, or all of them coming back after a restart), then one every so often.
//  - A user (the extension) may log in a few times at once, then one every few seconds, from any
//    address: logging in again and again gives a console no more than one long login.
//  - A user whose console was disconnected for abusing its pace has its logins held back for a
//    while (Penalize), and paced from then on as after a burst.
// A login over its pace is refused at once; the caller tells how long until the next one is taken.
//
// The tables are bounded (CPaceTable): entries that have filled up again go first, and those are
// the same as none, so a table that forgets cannot give a user or an address a fresh allowance.
// Thread-safe; times are milliseconds of one steady clock, given by the caller.
#pragma once

#include "PaceTable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

struct CLoginPaceSettings
{
    // Logins of one user at once, then one every nUserIntervalMs (0: not paced).
    unsigned nUserBurst = 5;
    unsigned nUserIntervalMs = 3000;
    // Logins from one address at once, then one every nAddressIntervalMs (0: not paced).
    unsigned nAddressBurst = 80;
    unsigned nAddressIntervalMs = 1000;
    // How long the logins of a user disconnected for a flood are held back.
    unsigned nPenaltyMs = 60000;
};

class CLoginPace
{
public:
    CLoginPace() { SetSettings(CLoginPaceSettings()); }
    void SetSettings(const CLoginPaceSettings& settings);

    // Takes a login of the address: 0 when it is within the address's pace, else how many
    // milliseconds until the address may log in again.
    int64_t TakeAddress(const std::string& strAddress, int64_t nNowMs);
    // The same for a login of the user.
    int64_t TakeUser(const std::string& strUser, int64_t nNowMs);
    // Holds the user's logins back for the penalty, from now.
    void Penalize(const std::string& strUser, int64_t nNowMs);
    // Whether the user's logins are held back for a penalty that is not over yet (so that the
    // console can be told why).
    bool IsPenalized(const std::string& strUser, int64_t nNowMs);

    size_t GetEntryCount();

private:
    static int64_t Take(CPaceTable<std::string>& table, const std::string& key, int64_t nNowMs);

    std::mutex m_mutex;
    CLoginPaceSettings m_settings;
    CPaceTable<std::string> m_users;
    CPaceTable<std::string> m_addresses;
    // When each penalty ends; as bounded as the tables (the penalties over go first, then the one
    // that ends soonest).
    std::unordered_map<std::string, int64_t> m_penalties;
};
