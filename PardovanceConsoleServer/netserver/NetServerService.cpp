// CNetServer as the service sees it (IConsoleServer): what the service tells the consoles, the
// parts the PBX link is handed, and the limits of the console connections that the environment
// may set for a run.
#include "NetServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

using namespace ConsoleProtocol;

// The limits and times of the console connections may be set for a run through the environment,
// so that tests and benchmarks need not wait minutes:
//     HALVENDRIX_CONSOLE_LIMITS="loginTimeoutMs=2000,throttleFirstDelayMs=50"
// Unknown names and values that are no whole numbers are logged and left alone.
void CNetServer::ApplyLimitsFromEnvironment()
{
    const char* text = std::getenv("HALVENDRIX_CONSOLE_LIMITS");
    // Unset and empty are treated alike: the function returns before it reads or writes a setting,
    // so the current limits stay in force.
    if (!text || !*text)
        return;
    // Both settings groups are copied first and written back whole at the end, so a limit that the
    // text does not name keeps its present value.
    CNetServerSettings settings = GetSettings();
    CNetConnectionSettings connection = CNetServerSocket::GetSettings();
    struct CLimit
    {
        const char* name;
        // The setters capture the local copies settings and connection by reference, so the table
        // must be built after them and must not outlive this call.
        std::function<void(long long)> set;
    };
    // One name may drive two fields: sendTimeoutMs=500 sets both nSendTimeoutMs and
    // nLongSendTimeoutMs to 500. The narrowing casts rely on the range check in the loop below,
    // which runs before a setter is called. nCloseFlushMs and nReadShareBytes have no name here
    // and are written back as they were read.
    const CLimit limits[] = {
        {"maxConsoles", [&](long long v) { settings.nMaxConsoles = static_cast<int>(v); }},
        {"maxWaiting", [&](long long v) { settings.nMaxWaitingConnections = static_cast<int>(v); }},
        {"maxWaitingPerAddress", [&](long long v) { settings.nMaxWaitingPerAddress = static_cast<int>(v); }},
        {"loginTimeoutMs", [&](long long v) { settings.nLoginTimeoutMs = static_cast<unsigned>(v); }},
        {"maxFailedLogins", [&](long long v) { settings.nMaxFailedLogins = static_cast<int>(v); }},
        {"throttleFailures", [&](long long v) { settings.nThrottleFailures = static_cast<int>(v); }},
        {"throttleWindowMs", [&](long long v) { settings.nThrottleWindowMs = static_cast<unsigned>(v); }},
        {"throttleFirstDelayMs",
         [&](long long v) { settings.nThrottleFirstDelayMs = static_cast<unsigned>(v); }},
        {"throttleMaxDelayMs", [&](long long v) { settings.nThrottleMaxDelayMs = static_cast<unsigned>(v); }},
        {"sendTimeoutMs", [&](long long v)
         { connection.nSendTimeoutMs = connection.nLongSendTimeoutMs = static_cast<unsigned>(v); }},
        {"maxQueuedBytes", [&](long long v) { connection.nMaxQueuedBytes = static_cast<size_t>(v); }},
        {"messagesPerTurn", [&](long long v) { connection.nMessagesPerTurn = static_cast<unsigned>(v); }},
        {"messagesPerTurnInAll",
         [&](long long v) { connection.nMessagesPerTurnInAll = static_cast<unsigned>(v); }},
        {"floodRefusals", [&](long long v) { connection.nFloodRefusals = static_cast<unsigned>(v); }},
        {"floodForgivenPerSecond",
         [&](long long v) { connection.nFloodForgivenPerSecond = static_cast<unsigned>(v); }},
        {"floodPenaltyMs", [&](long long v) { settings.nFloodPenaltyMs = static_cast<unsigned>(v); }},
        {"logLinePeriodMs", [&](long long v) { settings.nLogLinePeriodMs = static_cast<unsigned>(v); }},
        {"loginUserBurst", [&](long long v) { settings.nLoginUserBurst = static_cast<unsigned>(v); }},
        {"loginUserIntervalMs", [&](long long v) { settings.nLoginUserIntervalMs = static_cast<unsigned>(v); }},
        {"loginAddressBurst", [&](long long v) { settings.nLoginAddressBurst = static_cast<unsigned>(v); }},
        {"loginAddressIntervalMs",
         [&](long long v) { settings.nLoginAddressIntervalMs = static_cast<unsigned>(v); }},
        {"chatTextsPerSecond", [&](long long v) { settings.nChatTextsPerSecond = static_cast<unsigned>(v); }},
        {"chatTextBurst", [&](long long v) { settings.nChatTextBurst = static_cast<unsigned>(v); }},
        {"chatBytesPerSecond", [&](long long v) { settings.nChatBytesPerSecond = static_cast<unsigned>(v); }},
        {"chatByteBurst", [&](long long v) { settings.nChatByteBurst = static_cast<unsigned>(v); }},
        {"typingPerSecond", [&](long long v) { settings.nTypingPerSecond = static_cast<unsigned>(v); }},
        {"typingBurst", [&](long long v) { settings.nTypingBurst = static_cast<unsigned>(v); }},
        {"presencePerSecond", [&](long long v) { settings.nPresencePerSecond = static_cast<unsigned>(v); }},
        {"presenceBurst", [&](long long v) { settings.nPresenceBurst = static_cast<unsigned>(v); }},
        {"chatShareBytes", [&](long long v) { connection.nChatShareBytes = static_cast<size_t>(v); }},
    };
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
    {
        // The first '=' splits the item, and without one substr takes the whole item as the name.
        // Spaces are not trimmed from the name, so "a=1, maxConsoles=5" yields " maxConsoles",
        // which matches no entry.
        size_t equals = item.find('=');
        std::string name = item.substr(0, equals);
        const CLimit* pLimit = nullptr;
        for (const CLimit& limit : limits)
            if (name == limit.name)
                pLimit = &limit;
        char* end = nullptr;
        // A missing '=' gives an empty value, which the check below refuses. Otherwise value
        // points into item's own buffer, so item must not change until the number has been parsed
        // and checked.
        const char* value = equals == std::string::npos ? "" : item.c_str() + equals + 1;
        long long number = std::strtoll(value, &end, 10);
        // The whole value must be used up: "50ms" stops at 'm' and "1=2" at the second '=', so
        // both are refused. Zero is accepted. The upper bound is the largest 32-bit int, which
        // keeps the casts in the setters from changing the number; a value too long for strtoll
        // comes back as the largest long long and fails the same test.
        if (!pLimit || !*value || *end != '\0' || number < 0 || number > 0x7FFFFFFF)
        {
            PV_LOG_ERR << "HALVENDRIX_CONSOLE_LIMITS: \"" << item << "\" is ignored";
            continue;
        }
        // This changes only the local copies. When a name occurs twice, the later item wins:
        // "maxConsoles=5,maxConsoles=8" leaves 8.
        pLimit->set(number);
        PV_LOG << "Console connections: " << name << " = " << number;
    }
    // The CNetServerSocket constructor takes nLogLinePeriodMs from the server's settings, so a
    // connection created before this call has already been given the earlier period.
    SetSettings(settings);
    // These settings are shared by all connections and stored one atomic at a time, so a
    // connection at work during this call may briefly see new values beside old ones.
    CNetServerSocket::SetSettings(connection);
}

void CNetServer::SendServerShuttingDown(bool plannedRestart)
{
    PV_TRACE("CNetServer::SendServerShuttingDown");
    SServerShuttingDown notice;
    // The flag travels as a number, 1 or 0, not as a bool.
    notice.automaticRestart = plannedRestart ? 1 : 0;
    PV_LOG << "ServerShuttingDown " << notice.automaticRestart << " to every console";
    // The message is built once, and the same one is handed over for all consoles.
    CNetMessage message = BuildMessage(notice);
    SendMessageToAllUsers(message);
}

bool CNetServer::IsThereAnActiveStatus()
{
    return SiteForReading().IsThereAnActiveStatus();
}

void CNetServer::SendServerConnectFailed(BoxConnectionClosingReason reason, bool configurationReload,
                                         const CString& proxyAddress, int proxyPort)
{
    PV_TRACE("CNetServer::SendServerConnectFailed");
    SServerConnectFailed notice;
    notice.lastClosingReason = reason;
    notice.endsConfigurationReload = configurationReload ? 1 : 0;
    notice.redirectAddress = proxyAddress;
    notice.redirectPort = proxyPort;
    CNetMessage message = BuildMessage(notice);
    SendMessageToAllUsers(message);
}

void CNetServer::SendServerConnectSucceeded(ServerConnectionState state)
{
    PV_TRACE("CNetServer::SendServerConnectSucceeded");
    SServerConnectSucceeded notice;
    notice.serverState = state;
    CNetMessage message = BuildMessage(notice);
    SendMessageToAllUsers(message);
}

void CNetServer::SendServerDisconnectedFromPBX()
{
    PV_TRACE("CNetServer::SendServerDisconnectedFromPBX");
    CNetMessage message = BuildMessage(SServerDisconnectedFromPBX());
    SendMessageToAllUsers(message);
}

void CNetServer::PostCancelAutoReconnectResponse()
{
    PV_TRACE("CNetServer::PostCancelAutoReconnectResponse");
    CNetMessage message = BuildMessage(SCancelAutoReconnectToPBXResponse());
    // Without a user manager there is nobody to tell, and the message is dropped silently.
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->PostSendMessageToAllUsers(message);
}

void CNetServer::PostAutoReconnectSucceeded(bool succeeded, BoxConnectionClosingReason reason)
{
    PV_TRACE("CNetServer::PostAutoReconnectSucceeded");
    SAutoReconnectSucceeded notice;
    notice.reconnected = succeeded ? 1 : 0;
    // The reason is copied only after a failure. On success the field keeps its default and the
    // caller's reason is ignored.
    if (!succeeded)
        notice.closingReason = reason;
    CNetMessage message = BuildMessage(notice);
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->PostSendMessageToAllUsers(message);
}

void CNetServer::CorrectURLS()
{
    CNetUserManager* pUsers = GetUsers();
    // The manager is tested first, so the site is not consulted when there are no users to
    // correct.
    if (pUsers)
        pUsers->CorrectURLS(SiteForReading().Resources());
}

void CNetServer::ClearPrematureFlag(long userId)
{
    // Does nothing when there is no user manager, so the caller need not check for one.
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->UnmarkPrematureUser(userId);
}
