/*
 * Puts a thin front on the console server: calls from the service become console-protocol messages
 * or are handed on unchanged. A notice starts as a typed record, Build turns it into a
 * CNetMessage, and the message goes either straight to the server's SendMessageToAllUsers or, for
 * the auto-reconnect answers, to the registry's PostSendMessageToAllUsers. The user registry is a
 * process-wide instance that has to exist before the server and outlast it. Limits from the
 * environment are applied in the constructor, so they are in force before StartListening can be
 * called.
 */
#include "NetConsoleServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServer.h"
#include "NetServerEx.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

using namespace ConsoleProtocol;

namespace
{
// The record type supplies both the message id (kId) and, through its Write overload, the body, so
// a notice cannot go out under the id of another one.
template <class Record> CNetMessage Build(const Record& record)
{
    CNetMessage message(Record::kId);
    Write(message, record);
    return message;
}

// The limits and times of the console connections may be set for a run through the environment,
// so that tests and benchmarks need not wait minutes:
//     HALVENDRIX_CONSOLE_LIMITS="loginTimeoutMs=2000,throttleFirstDelayMs=50"
// Unknown names and values that are no whole numbers are logged and left alone.
void ApplyLimitsFromEnvironment(CNetServer& server)
{
    const char* text = std::getenv("HALVENDRIX_CONSOLE_LIMITS");
    if (!text || !*text)
        return;
    // Both sets start as copies of the current values, so a limit the text does not name is
    // written back unchanged.
    CNetServerSettings settings = server.GetSettings();
    CNetConnectionSettings connection = CNetServerSocket::GetSettings();
    struct CLimit
    {
        const char* name;
        std::function<void(long long)> set;
    };
    // The setters capture the two local copies by reference: nothing reaches the server or the
    // connections until the whole text is read. A name given twice takes its last valid value.
    const CLimit limits[] = {
        {"maxConsoles", [&](long long v) { settings.nMaxConsoles = static_cast<int>(v); }},
        {"maxWaiting", [&](long long v) { settings.nMaxWaitingConnections = static_cast<int>(v); }},
        {"maxWaitingPerAddress", [&](long long v) { settings.nMaxWaitingPerAddress = static_cast<int>(v); }},
        {"loginTimeoutMs", [&](long long v) { settings.nLoginTimeoutMs = static_cast<unsigned>(v); }},
        {"maxFailedLogins", [&](long long v) { settings.nMaxFailedLogins = static_cast<int>(v); }},
        {"throttleFailures", [&](long long v) { settings.nThrottleFailures = static_cast<int>(v); }},
        {"throttleWindowMs", [&](long long v) { settings.nThrottleWindowMs = static_cast<unsigned>(v); }},
        {"throttleFirstDelayMs", [&](long long v) { settings.nThrottleFirstDelayMs = static_cast<unsigned>(v); }},
        {"throttleMaxDelayMs", [&](long long v) { settings.nThrottleMaxDelayMs = static_cast<unsigned>(v); }},
        {"sendTimeoutMs",
         [&](long long v) { connection.nSendTimeoutMs = connection.nLongSendTimeoutMs = static_cast<unsigned>(v); }},
        {"maxQueuedBytes", [&](long long v) { connection.nMaxQueuedBytes = static_cast<size_t>(v); }},
    };
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
    {
        size_t equals = item.find('=');
        // Without an '=' the position is npos: the whole item becomes the name, the value below is
        // empty, and the item is refused. Spaces are not trimmed from a name, so one after a comma
        // makes the name unknown.
        std::string name = item.substr(0, equals);
        const CLimit* pLimit = nullptr;
        for (const CLimit& limit : limits)
            if (name == limit.name)
                pLimit = &limit;
        char* end = nullptr;
        const char* value = equals == std::string::npos ? "" : item.c_str() + equals + 1;
        long long number = std::strtoll(value, &end, 10);
        // The upper bound is the largest int, so the casts in the setters lose nothing.
        // "loginTimeoutMs=2000" passes; "2000ms" stops strtoll at the 'm' and is refused, and a
        // number too long for long long comes back as its maximum, which is over the bound.
        if (!pLimit || !*value || *end != '\0' || number < 0 || number > 0x7FFFFFFF)
        {
            PV_LOG_ERR << "HALVENDRIX_CONSOLE_LIMITS: \"" << item << "\" is ignored";
            continue;
        }
        pLimit->set(number);
        PV_LOG << "Console connections: " << name << " = " << number;
    }
    // Has to come after the loop, since the setters only changed the copies; the server's
    // SetSettings also passes the new values on to its login and chat limiters.
    server.SetSettings(settings);
    CNetServerSocket::SetSettings(connection);
}
} // namespace

CNetConsoleServer::CNetConsoleServer(CSiteState& siteState)
{
    PV_TRACE("CNetConsoleServer::CNetConsoleServer");
    // Comes first because the server works with a user registry from its construction on.
    CNetUserManager::InitInstance();
    m_pServer = std::make_unique<CNetServerEx>();
    m_pServer->SetSiteState(&siteState);
    ApplyLimitsFromEnvironment(*m_pServer);
}

CNetConsoleServer::~CNetConsoleServer()
{
    PV_TRACE("CNetConsoleServer::~CNetConsoleServer");
    // The server goes first: its destructor still closes connections through the registry and
    // detaches itself from it, which needs the registry alive.
    m_pServer.reset();
    CNetUserManager::ExitInstance();
}

bool CNetConsoleServer::StartListening(int port)
{
    return m_pServer->StartListening(port);
}

void CNetConsoleServer::PostSendServerConnectionEvent(ServerConnectionEventCode code)
{
    m_pServer->PostSendServerConnectionEvent(code);
}

void CNetConsoleServer::PostHandleServerDisconnectSuceeded()
{
    m_pServer->PostHandleServerDisconnectSuceeded();
}

void CNetConsoleServer::SendServerShuttingDown(bool plannedRestart)
{
    PV_TRACE("CNetConsoleServer::SendServerShuttingDown");
    SServerShuttingDown notice;
    notice.automaticRestart = plannedRestart ? 1 : 0;
    PV_LOG << "ServerShuttingDown " << notice.automaticRestart << " to every console";
    // The message needs a name of its own, because SendMessageToAllUsers takes a non-const
    // reference and the result of Build cannot bind to one.
    CNetMessage message = Build(notice);
    m_pServer->SendMessageToAllUsers(message);
}

bool CNetConsoleServer::IsThereAnActiveStatus()
{
    return m_pServer->SiteForReading().IsThereAnActiveStatus();
}

void CNetConsoleServer::SendServerConnectFailed(BoxConnectionClosingReason reason, bool configurationReload,
                                                const CString& proxyAddress, int proxyPort)
{
    PV_TRACE("CNetConsoleServer::SendServerConnectFailed");
    SServerConnectFailed notice;
    // The last reason and the redirect address and port travel in one notice, so a console gets
    // them together with the failure.
    notice.lastClosingReason = reason;
    notice.endsConfigurationReload = configurationReload ? 1 : 0;
    notice.redirectAddress = proxyAddress;
    notice.redirectPort = proxyPort;
    CNetMessage message = Build(notice);
    m_pServer->SendMessageToAllUsers(message);
}

void CNetConsoleServer::SendServerConnectSucceeded(ServerConnectionState state)
{
    PV_TRACE("CNetConsoleServer::SendServerConnectSucceeded");
    SServerConnectSucceeded notice;
    notice.serverState = state;
    CNetMessage message = Build(notice);
    m_pServer->SendMessageToAllUsers(message);
}

void CNetConsoleServer::SendServerDisconnectedFromPBX()
{
    PV_TRACE("CNetConsoleServer::SendServerDisconnectedFromPBX");
    CNetMessage message = Build(SServerDisconnectedFromPBX());
    m_pServer->SendMessageToAllUsers(message);
}

void CNetConsoleServer::PostCancelAutoReconnectResponse()
{
    PV_TRACE("CNetConsoleServer::PostCancelAutoReconnectResponse");
    CNetMessage message = Build(SCancelAutoReconnectToPBXResponse());
    // This notice goes through the registry's posting call instead of the server's direct send.
    // Without a registry instance it is dropped silently.
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->PostSendMessageToAllUsers(message);
}

void CNetConsoleServer::PostAutoReconnectSucceeded(bool succeeded, BoxConnectionClosingReason reason)
{
    PV_TRACE("CNetConsoleServer::PostAutoReconnectSucceeded");
    SAutoReconnectSucceeded notice;
    notice.reconnected = succeeded ? 1 : 0;
    // A reason is filled in only for a failure; after a success the field keeps the record's own
    // default, and the reason passed in is ignored.
    if (!succeeded)
        notice.closingReason = reason;
    CNetMessage message = Build(notice);
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->PostSendMessageToAllUsers(message);
}

void CNetConsoleServer::PostConfigurationChangeWarningNotification()
{
    m_pServer->PostConfigurationChangeWarningNotification();
}

void CNetConsoleServer::PostConfigurationChangedNotification()
{
    m_pServer->PostConfigurationChangedNotification();
}

void CNetConsoleServer::PostSendNewConfigurationToAllUsers()
{
    m_pServer->PostSendNewConfigurationToAllUsers();
}

void CNetConsoleServer::CorrectURLS()
{
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->CorrectURLS();
}

std::vector<long> CNetConsoleServer::GetPrematureUsers()
{
    return m_pServer->GetPrematureUsers();
}

void CNetConsoleServer::SendInfoToPrematureConnection(long userId)
{
    m_pServer->SendInfoToPrematureConnection(userId);
}

void CNetConsoleServer::ClearPrematureFlag(long userId)
{
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->UnmarkPrematureUser(userId);
}

IBoxLinkNetServer* CNetConsoleServer::GetBoxLinkNetServer()
{
    // The pointer stays owned by this object and is valid only until its destructor resets the
    // server; the caller must not delete it.
    return m_pServer.get();
}

CNetEventLoop* CNetConsoleServer::GetEventLoop()
{
    return m_pServer->GetEventLoop();
}
