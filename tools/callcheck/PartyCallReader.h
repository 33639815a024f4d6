// A scripted console signed in to the Communications Manager that keeps the newest record of the
// call each party is in (SPartyCallStatus), as a console keeps it: a message replaces the records
// of the parties it names; an initial load starts the records anew (the admission snapshot that
// follows names every party in a call). It reads on the scripted console's own thread; the check
// takes a copy of the records at each reading.
#pragma once

#include "PartyCallFaults.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CScriptedConsole;
class CNetMessage;

class CPartyCallReader
{
public:
    // The most parties it keeps a record of: a site has far fewer; a message naming more is cut
    // there (and counted as refused).
    static constexpr size_t kMaxParties = 4096;

    CPartyCallReader();
    ~CPartyCallReader();
    CPartyCallReader(const CPartyCallReader&) = delete;
    CPartyCallReader& operator=(const CPartyCallReader&) = delete;

    // Connects to the Communications Manager on loopback and signs in (the records start empty).
    bool SignIn(int port, const std::string& user, const std::string& password, std::string& error);
    void Close();
    bool IsConnected() const;

    PublishedPartyCalls Records() const;
    // Entries refused: a party number no site has, a role no console knows, or beyond the limit.
    size_t Refused() const;

    // Takes one message as the console's reader does (public for the check's tests).
    void Take(const CNetMessage& message, int64_t receivedMs);

private:
    std::unique_ptr<CScriptedConsole> m_pConsole;
    mutable std::mutex m_mutex;
    PublishedPartyCalls m_records;
    size_t m_nRefused = 0;
};
