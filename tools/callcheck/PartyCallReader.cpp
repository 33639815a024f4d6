/*
 * Fills a map of party records from the messages a scripted console receives. SignIn hooks an
 * observer into the console before it connects; from then on the console's reading thread passes
 * messages to Take, while Records and Refused copy results out for the checking thread. m_mutex
 * guards m_records and m_nRefused between the two threads. It does not guard m_pConsole, so
 * SignIn, Close and IsConnected belong on one thread.
 */
#include "PartyCallReader.h"

#include "CScriptedConsole.h"
#include "QWDMessageIDs.h"
#include "StatusVocabularies.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
int64_t WallNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

CPartyCallReader::CPartyCallReader() = default;

CPartyCallReader::~CPartyCallReader()
{
    // Members are destroyed in reverse order, m_records and m_mutex before m_pConsole, so the
    // reading thread has to be stopped here or Take could still run on destroyed members.
    Close();
}

bool CPartyCallReader::SignIn(int port, const std::string& user, const std::string& password, std::string& error)
{
    Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }
    m_pConsole = std::make_unique<CScriptedConsole>();
    // Set before Connect, which starts the reading thread, so that no message passes unobserved.
    // The console's own time point is dropped because receivedMs is wall time.
    m_pConsole->SetObserver([this](const CNetMessage& message, CScriptedConsole::Clock::time_point)
                            { Take(message, WallNowMs()); });
    // The Communications Manager may still be opening its port.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool connected = false;
    while (!(connected = m_pConsole->Connect("127.0.0.1", port, 2000)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!connected)
        return error = "the record's console (" + user + ") cannot connect", false;
    // Login finds its answer among the kept messages, so keeping them may be switched off only
    // after it returns.
    if (m_pConsole->Login(user.c_str(), password.c_str()) != ServerProvisioningData)
        return error = "the record's console (" + user + ") cannot log in", false;
    // From here on only the records are kept.
    m_pConsole->SetKeepMessages(false);
    m_pConsole->Clear();
    return true;
}

void CPartyCallReader::Close()
{
    if (m_pConsole)
        m_pConsole->Close();
    m_pConsole.reset();
}

bool CPartyCallReader::IsConnected() const
{
    return m_pConsole && m_pConsole->IsConnected();
}

PublishedPartyCalls CPartyCallReader::Records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

size_t CPartyCallReader::Refused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nRefused;
}

void CPartyCallReader::Take(const CNetMessage& message, int64_t receivedMs)
{
    if (message.GetId() == InitialExtensionLoad)
    {
        // A new admission: the snapshot after the loads names every party in a call.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
        return;
    }
    if (message.GetId() != PartyCallStatus)
        return;
    ConsoleProtocol::SPartyCallStatus status;
    ConsoleProtocol::Read(message, status);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ConsoleProtocol::SPartyCallStatus::Entry& entry : status.entries)
    {
        const int party = entry.party;
        // The limit stops new parties only: with 4096 records held, an entry for a party already
        // in the map still replaces its record.
        if (party <= 0 || entry.role < 0 || entry.role >= PARTY_CALL_ROLE_COUNT ||
            (!m_records.count(party) && m_records.size() >= kMaxParties))
        {
            if (m_nRefused++ == 0)
                fprintf(stderr, "callcheck: a record of party %d with role %d refused\n", party,
                        static_cast<int>(entry.role));
            continue;
        }
        if (entry.role == PartyCallNone)
        {
            m_records.erase(party);
            continue;
        }
        SPublishedPartyCall& record = m_records[party];
        record.role = entry.role;
        record.other = entry.otherParty;
        record.callId = entry.callId.GetString();
        record.parkSlot = entry.parkSlot;
        record.seconds = entry.seconds;
        record.receivedMs = receivedMs;
    }
}
