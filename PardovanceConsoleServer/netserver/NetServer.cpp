// CNetServer: construction, listening and accepting, logins, disconnections and shutdown.
#include "NetServer.h"

#include "ConsoleProtocol.h"
#include "ICallCommands.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "ServerConfiguration.h"
#include "ILinkStatus.h"
#include "ServerControl.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Digits only, without a prefix: the callers write the 0x themselves. An errno of 98 gives "62".
std::string Hex(int value)
{
    std::ostringstream out;
    out << std::hex << std::uppercase << value;
    return out.str();
}

// Each text holds exactly one %s, which OnDisconnect fills with the user's URL number; a new text
// must keep to that. An unknown reason gives null, and then no line is logged.
const char* DisconnectReasonText(int nReason)
{
    switch (nReason)
    {
    case 0:
        return "The Communications Manager closed the connection of %s.";
    case 1:
        return "%s disconnected from the Communications Manager.";
    case 2:
        return "An error occurred while sending message to %s. The Communications Manager closed the "
               "connection.";
    case 3:
        return "An error occurred while receiving message from %s. The Communications Manager closed the "
               "connection.";
    default:
        return nullptr;
    }
}
} // namespace

// The permissions start empty and are read from the configuration only after Initialise; the other
// constructor takes them from its caller and does not read the configuration.
CNetServer::CNetServer(const CNetServerParts& parts) : m_parts(parts), m_auth(std::vector<CUserPermission>())
{
    Initialise();
    LoadPermissions();
}

CNetServer::CNetServer(const std::vector<CUserPermission>& permissions, const CNetServerParts& parts)
    : m_parts(parts), m_auth(permissions)
{
    Initialise();
}

void CNetServer::Initialise()
{
    PV_TRACE("CNetServer::CNetServer");
    // A registry handed in belongs to the caller; otherwise the server makes and owns one. The
    // rest of the class uses only m_pUsers, whichever it is.
    if (!m_parts.pUsers)
        m_pOwnedUsers = std::make_unique<CNetUserManager>();
    m_pUsers = m_parts.pUsers ? m_parts.pUsers : m_pOwnedUsers.get();
    m_pUsers.load()->SetServer(this);
    m_pUsers.load()->SetLoop(&m_loop);
    PV_LOG << "m_nMajorVersion: " << MAJOR_VERSION << ", m_nMinorVersion: " << MINOR_VERSION
           << ", m_nBuildVersion: " << BUILD_VERSION;
    // Read here, so that no console's login or request reads the file: later it is read again only
    // when it changed.
    LoadBuiltInAdminLogin();
    // A loop that does not start leaves the object usable but deaf: the failure shows again in
    // StartListening, which then gets no listen token and returns false.
    if (!m_loop.Start())
        PV_LOG_ERR << "Error creating the console connection loop";
    ApplyThrottleSettings();
    try
    {
        CSingleLock lock(&m_versionLock, true);
        m_swConfig.PopulateFromFile("ACSSoftwareSupport.xml");
        CString text;
        m_swConfig.SaveToString(text);
        PV_LOG << "swConfig: " << text;
    }
    catch (const CPVSoftwareSupportException& e)
    {
        PV_LOG_ERR << "Could not read the software support configuration file: " << e.GetMessage();
    }
}

CNetServer::~CNetServer()
{
    PV_TRACE("CNetServer::~CNetServer");
    // Nothing may run on this object while its members go: the connections and the loop (with
    // the work posted to it and its timers) end here.
    Stop();
    m_pUsers.load()->SetServer(nullptr, this);
    m_pUsers.load()->SetLoop(nullptr, &m_loop);
    // The server's own registry closes every connection still registered; the pointer goes once
    // it has.
    m_pOwnedUsers.reset();
    m_pUsers = nullptr;
}

void CNetServer::LoadPermissions()
{
    PV_TRACE("CNetServer::LoadPermissions");
    std::vector<CUserPermission> permissions;
    // The configuration lock and the permission lock are never held together.
    if (CServerConfiguration* pConfiguration = m_parts.pConfiguration)
        permissions = pConfiguration->GetPermissions();
    m_auth.LoadPermissions(permissions);
}

// The settings lock is let go before the limiters are set, since ApplyThrottleSettings takes it
// again through GetSettings.
void CNetServer::SetSettings(const CNetServerSettings& settings)
{
    {
        CSingleLock lock(&m_settingsLock, true);
        m_settings = settings;
    }
    ApplyThrottleSettings();
    m_userLines.SetPeriod(settings.nLogLinePeriodMs);
    m_linesBeforeLogin.SetPeriod(settings.nLogLinePeriodMs);
}

// Deals the one settings structure out to three limiters: failed logins, the pace of logins, and
// chat. It works from a single copy, so the three get values of the same set even if the settings
// change meanwhile.
void CNetServer::ApplyThrottleSettings()
{
    CNetServerSettings settings = GetSettings();
    CLoginThrottleSettings throttle;
    throttle.nFailures = settings.nThrottleFailures;
    throttle.nWindowMs = settings.nThrottleWindowMs;
    throttle.nFirstDelayMs = settings.nThrottleFirstDelayMs;
    throttle.nMaxDelayMs = settings.nThrottleMaxDelayMs;
    m_throttle.SetSettings(throttle);
    CLoginPaceSettings pace;
    pace.nUserBurst = settings.nLoginUserBurst;
    pace.nUserIntervalMs = settings.nLoginUserIntervalMs;
    pace.nAddressBurst = settings.nLoginAddressBurst;
    pace.nAddressIntervalMs = settings.nLoginAddressIntervalMs;
    pace.nPenaltyMs = settings.nFloodPenaltyMs;
    m_loginPace.SetSettings(pace);
    CChatPaceSettings chat;
    chat.nTextsPerSecond = settings.nChatTextsPerSecond;
    chat.nTextBurst = settings.nChatTextBurst;
    chat.nBytesPerSecond = settings.nChatBytesPerSecond;
    chat.nByteBurst = settings.nChatByteBurst;
    chat.nTypingPerSecond = settings.nTypingPerSecond;
    chat.nTypingBurst = settings.nTypingBurst;
    chat.nPresencePerSecond = settings.nPresencePerSecond;
    chat.nPresenceBurst = settings.nPresenceBurst;
    m_chatPace.SetSettings(chat);
}

// Returns a copy, so callers can go on using the values without holding the lock and are not
// disturbed by a later SetSettings.
CNetServerSettings CNetServer::GetSettings()
{
    CSingleLock lock(&m_settingsLock, true);
    return m_settings;
}

// ---- Listening and accepting ----------------------------------------------------------------------

bool CNetServer::IsStarted()
{
    CSingleLock lock(&m_socketLock, true);
    // Tells whether the listening socket is open, not whether connections are taken: after
    // StopAccepting it is still true until Stop closes the socket.
    return m_hListenSocket != INVALID_SOCKET;
}

bool CNetServer::StartListening(int port)
{
    PV_TRACE("CNetServer::StartListening");
    {
        CSingleLock lock(&m_socketLock, true);
        // Either sign is enough to refuse: the socket stays open after StopAccepting has cleared
        // the token, and a second socket would overwrite a descriptor that is still to be closed.
        if (m_hListenSocket != INVALID_SOCKET || m_listenToken != 0)
        {
            PV_LOG_ERR << "Already listening on port " << m_nListeningPort.load();
            return false;
        }
        // Non-blocking is needed because ProcessPendingAccept calls accept until nothing is left;
        // on a blocking socket that last call would hold up the whole loop.
        SOCKET hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (hSocket < 0)
        {
            PV_LOG_ERR << "Error creating socket: 0x" << Hex(errno);
            return false;
        }
        int on = 1;
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT.
        setsockopt(hSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The range is tested before bind because the cast above cuts the port to 16 bits: 70000
        // would become 4464. No system call has failed in that case, so the log line uses EINVAL
        // instead of errno.
        if (port < 0 || port > 65535 ||
            bind(hSocket, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
        {
            PV_LOG_ERR << "Failed to bind socket: 0x" << Hex(port < 0 || port > 65535 ? EINVAL : errno);
            close(hSocket);
            return false;
        }
        if (listen(hSocket, SOMAXCONN) != 0)
        {
            // A socket that does not listen is no server: it is closed, and IsStarted says so.
            PV_LOG_ERR << "Failed to listen on socket: 0x" << Hex(errno);
            close(hSocket);
            return false;
        }
        socklen_t length = sizeof address;
        // With port 0 the system picks a free port at bind; reading the address back gives
        // m_nListeningPort the real one.
        getsockname(hSocket, reinterpret_cast<struct sockaddr*>(&address), &length);
        m_hListenSocket = hSocket;
        m_nListeningPort = ntohs(address.sin_port);
    }
    PV_LOG << "Starting Listening thread";
    bool bServed = false;
    // The socket is registered on the loop's own thread, and the wait makes bServed final before
    // it is tested. The block above had to release m_socketLock first: the posted work takes it,
    // and waiting with it held would deadlock.
    m_loop.RunAndWait(
        [&]
        {
            CSingleLock lock(&m_socketLock, true);
            m_listenToken = m_loop.IsRunning() ? m_loop.Add(m_hListenSocket, EPOLLIN, &m_listener) : 0;
            bServed = m_listenToken != 0;
        });
    // Undoes the open socket and the port, so that IsStarted is false again and a later
    // StartListening can try anew.
    if (!bServed)
    {
        PV_LOG << "Create Listening thread failed.";
        CSingleLock lock(&m_socketLock, true);
        close(m_hListenSocket);
        m_hListenSocket = INVALID_SOCKET;
        m_nListeningPort = 0;
        return false;
    }
    PV_LOG << "Listening thread created successfully.";
    PV_LOG << "Listening for consoles on port " << m_nListeningPort.load();
    return true;
}

// The kind of event does not matter: an error on the listening socket shows up as the error of
// accept.
void CNetServer::CListener::OnEvents(uint32_t nEvents)
{
    (void)nEvents;
    m_server.ProcessPendingAccept();
}

void CNetServer::StopAccepting()
{
    // Runs on the loop's thread, so no accept is in progress while the registration goes. The
    // socket itself stays open for Stop to close, and the cleared token also makes a pending timer
    // of a paused accept do nothing.
    m_loop.RunAndWait(
        [&]
        {
            // The listener ends the turns' broadcasts: what waits goes out now.
            if (CNetUserManager* pUsers = GetUsers())
                pUsers->FlushTurnBroadcast();
            CSingleLock lock(&m_socketLock, true);
            if (m_listenToken != 0)
                m_loop.Remove(m_hListenSocket, m_listenToken);
            m_listenToken = 0;
        });
}

void CNetServer::ProcessPendingAccept()
{
    PV_TRACE("CNetServer::ProcessPendingAccept");
    // A few connections per turn of the loop, so that a burst of them does not hold up the others.
    for (int i = 0; i < 16; ++i)
    {
        struct sockaddr_in peer = {};
        socklen_t length = sizeof peer;
        SOCKET hSocket = accept4(m_hListenSocket, reinterpret_cast<struct sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (hSocket < 0)
        {
            int nError = errno;
            // An interrupted call, or a peer that gave up before it was accepted, says nothing
            // about the listener, so the next connection is tried. The attempt still uses up one
            // of the 16 rounds.
            if (nError == EINTR || nError == ECONNABORTED)
                continue;
            // The normal end: no connection is waiting any more.
            if (nError == EAGAIN || nError == EWOULDBLOCK)
                return;
            // Connections that come faster than they can be taken fail again and again: a line
            // a minute for each error, with no address of its own.
            uint64_t nLeftOut = 0;
            if (AdmitLineBeforeLogin(std::string(), "accept failed " + std::to_string(nError), nLeftOut))
                PV_LOG_ERR << "Failed to accept socket: 0x" << Hex(nError)
                           << CRefusalLog::LeftOutText(nLeftOut);
            if (nError == EMFILE || nError == ENFILE || nError == ENOBUFS || nError == ENOMEM)
            {
                // Out of descriptors or memory: accepting pauses for a moment instead of spinning.
                CSingleLock lock(&m_socketLock, true);
                // With no events asked for, the loop stops reporting the listener, while new peers
                // wait in the system's backlog; the timer asks for EPOLLIN again 100 ms later.
                if (m_listenToken != 0 && m_loop.Modify(m_hListenSocket, m_listenToken, 0))
                    m_loop.AddTimer(CNetEventLoop::NowMs() + 100,
                                    [this]
                                    {
                                        CSingleLock relock(&m_socketLock, true);
                                        // The listener may have been removed during the pause, and
                                        // then there is no registration left to change.
                                        if (m_listenToken != 0)
                                            m_loop.Modify(m_hListenSocket, m_listenToken, EPOLLIN);
                                    });
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        AcceptConnection(hSocket, text);
    }
}

void CNetServer::AcceptConnection(SOCKET hSocket, const std::string& strAddress)
{
    // The connection starts with one reference, held by this function until AddUser takes it over;
    // the way out without a registry therefore has to release it.
    CNetServerSocket* pConnection = new CNetServerSocket(this);
    pConnection->Attach(hSocket, strAddress);
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
    {
        PV_LOG_ERR << "There is no user registry: the connection from " << strAddress << " is closed";
        pConnection->Release();
        return;
    }
    // Done before AddUser, so the new connection is neither counted among the waiting ones nor
    // chosen as the one to close.
    MakeRoomBeforeLogin(strAddress);
    // The registry takes over the connection's first reference; this thread keeps one of its own
    // while it sets the connection up, since the connection may end and leave the registry at once.
    CRefPtr<CNetServerSocket> setUp = CRefPtr<CNetServerSocket>::Share(pConnection);
    long lUserId = pUsers->AddUser(pConnection);
    // The id has to be set before StartListening, because from then on the loop may serve the
    // connection, and what it does there needs to know the user.
    pConnection->SetUserID(lUserId);
    if (!pConnection->StartListening())
    {
        // The loop could not take it (out of descriptors or memory): a cause a flood repeats.
        const int nError = errno;
        // errno was saved in the line above since the calls that follow may change it.
        uint64_t nLeftOut = 0;
        if (AdmitLineBeforeLogin(strAddress, "not registered", nLeftOut))
            PV_LOG_ERR << "Failed to start listening to the connection from " << strAddress << ": 0x" << Hex(nError)
                       << CRefusalLog::LeftOutText(nLeftOut);
        pUsers->RemoveUser(lUserId);
        return;
    }
    // A connection that does not log in within this time is not kept; AddUser disarms the deadline
    // once the login is done.
    pConnection->ArmLoginDeadline(GetSettings().nLoginTimeoutMs);
    if (OnIsConnectionAccepted())
        OnConnect(lUserId);
    else
    {
        uint64_t nLeftOut = 0;
        if (AdmitLineBeforeLogin(strAddress, "server full", nLeftOut))
            PV_LOG_ERR << "The connection of user " << lUserId << " from " << strAddress
                       << " is refused: the server holds its maximum of connections"
                       << CRefusalLog::LeftOutText(nLeftOut);
        pUsers->RemoveUser(lUserId);
    }
}

// Closes at most one connection per new one. The limit per address is tested first, so an address
// that fills its own share loses its own oldest connection and not somebody else's. With a limit
// of 3 and three waiting from one address, the oldest goes and the new one makes three again.
void CNetServer::MakeRoomBeforeLogin(const std::string& strAddress)
{
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
        return;
    const CNetServerSettings settings = GetSettings();
    std::vector<std::pair<long, std::string>> waiting = pUsers->GetUsersNotLoggedIn();
    long lOldest = -1;
    long lOldestOfAddress = -1;
    int nOfAddress = 0;
    // The first id met counts as the oldest, so the choice relies on GetUsersNotLoggedIn listing
    // the connections in the order they came.
    for (const auto& [lUserId, strFrom] : waiting)
    {
        if (lOldest == -1)
            lOldest = lUserId;
        if (strFrom == strAddress)
        {
            if (lOldestOfAddress == -1)
                lOldestOfAddress = lUserId;
            ++nOfAddress;
        }
    }
    long lVictim = -1;
    // std::max makes a limit of 0 or less count as 1, so that one connection can still wait to log
    // in.
    if (nOfAddress >= std::max(1, settings.nMaxWaitingPerAddress))
        lVictim = lOldestOfAddress;
    else if (static_cast<int>(waiting.size()) >= std::max(1, settings.nMaxWaitingConnections))
        lVictim = lOldest;
    if (lVictim == -1)
        return;
    // One line now and then says how many made room, however fast strangers connect.
    ++m_nMadeRoom;
    const int64_t nNowMs = CNetEventLoop::NowMs();
    // A line is written at once for the first closed connection and then at most every 10 s, with
    // the count since the last line. If 49 more are closed within those 10 s, nothing is logged,
    // and the next one after them reports 50.
    if (m_nMadeRoomLineMs == 0 || nNowMs - m_nMadeRoomLineMs >= 10000)
    {
        PV_LOG_ERR << "Too many connections have not logged in: closed " << m_nMadeRoom
                   << " of them to make room for new ones (the last for one from " << strAddress << ")";
        m_nMadeRoom = 0;
        m_nMadeRoomLineMs = nNowMs;
    }
    pUsers->RemoveUser(lVictim);
}

bool CNetServer::OnIsConnectionAccepted()
{
    PV_TRACE("CNetServer::OnIsConnectionAccepted");
    CNetUserManager* pUsers = GetUsers();
    const CNetServerSettings settings = GetSettings();
    // The new connection is already registered and counted, hence <= and not <. With 100 consoles
    // and 20 waiting allowed, the 120th connection is accepted and the 121st refused.
    return pUsers && pUsers->GetUsersCount() <= settings.nMaxConsoles + std::max(1, settings.nMaxWaitingConnections);
}

void CNetServer::OnConnect(long lUserId)
{
    PV_TRACE("CNetServer::OnConnect");
    (void)lUserId;
}

// ---- Sending ----------------------------------------------------------------------------------------

bool CNetServer::SendMessageToUser(CNetMessage& message, long lUserId)
{
    PV_TRACE("CNetServer::SendMessageToUser");
    // -1 stands for no user, as in the administrator's id after a reset; it is refused without a
    // disconnection.
    if (lUserId == -1)
        return false;
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
        return false;
    // A failed send logs the user out through OnDisconnect, so a caller that gets false must not
    // report the disconnection a second time.
    bool bSent = pUsers->SendMessage(lUserId, message) != 0;
    if (!bSent)
        OnDisconnect(lUserId, 2);
    return bSent;
}

bool CNetServer::SendMessageToAllUsers(CNetMessage& message)
{
    PV_TRACE("CNetServer::SendMessageToAllUsers");
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
        return false;
    // The failures are collected and handled after the registry has finished its round, because
    // OnDisconnect changes the registry and itself sends to all users again.
    std::list<long> failed;
    bool bResult = pUsers->SendMessageToAllUsers(message, failed);
    for (long lFailed : failed)
        OnDisconnect(lFailed, 2);
    return bResult;
}

// ---- Logins and disconnections ----------------------------------------------------------------------

bool CNetServer::AddUser(const CString& strName, long lUserId)
{
    PV_TRACE("CNetServer::AddUser");
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
        return false;
    // Stays empty for the built-in administrator and for an extension the site does not know; atol
    // below then makes the URL number 0. The site is read before the login lock is taken.
    CString strUrl;
    if (!IsBuiltInAdminUserName(strName))
    {
        ResourceEntry entry;
        if (SiteForReading().FindLocalExtension(strName, entry))
            strUrl = entry.url;
    }

    // Held to the end, so that two logins of the same extension run one after the other and the
    // second finds the session of the first.
    CSingleLock lock(&m_loginLock, true);
    // Every earlier session of the extension is told to log out and loses its login and its
    // rights: it is a connection that has not logged in again, with the time to log in anew.
    for (long lEarlier : pUsers->GetUserIdsWithDialNumber(strName.str()))
    {
        // A console that logs in again on the same connection keeps its session; its dial number
        // is then found below and its login is not added twice.
        if (lEarlier == lUserId)
            continue;
        // The order to log out is sent first, while the session is still a logged-in one; only
        // then does it lose its login.
        CNetMessage logout(LogoutAfterRepeatAuthentication);
        SendMessageToUser(logout, lEarlier);
        pUsers->RemoveLoginInfo(lEarlier);
        pUsers->SetUserType(UnknownUser, lEarlier);
        if (CRefPtr<CNetServerSocket> earlier = pUsers->GetConnection(lEarlier))
        {
            // Clears the key so that what the connection sends is no longer put down to the
            // extension. It stays open, but the deadline runs again as for a new connection.
            earlier->SetUserKey(0);
            earlier->ArmLoginDeadline(GetSettings().nLoginTimeoutMs);
        }
        PV_LOG << "User " << lEarlier << " logged out: extension " << strName << " logged in again as user "
               << lUserId;
    }
    CString strDialNumber;
    if (!pUsers->GetDialNumberForID(lUserId, strDialNumber))
    {
        pUsers->AddLoginInfo(lUserId, strName.str(), std::atol(strUrl.GetString()));
        SetUserType(lUserId, RegularUser);
        PV_LOG << "lUserId: " << lUserId << ", strName: "
               << ""
               << ", strNickname: " << strUrl;
    }
    // The connection may have ended meanwhile, and then there is nothing to mark; the result is
    // true all the same. Without the disarming, the login deadline would still be running for a
    // console that is logged in.
    if (CRefPtr<CNetServerSocket> connection = pUsers->GetConnection(lUserId))
    {
        connection->SetUserKey(UserKeyOf(strName));
        connection->DisarmLoginDeadline();
    }
    return true;
}

bool CNetServer::RefuseLoginWhenFull(CNetServerSocket& connection, const CString& strName)
{
    CNetUserManager* pUsers = GetUsers();
    const int nMax = GetSettings().nMaxConsoles;
    const long lUserId = connection.GetOwnUserID();
    // The count leaves out this connection and the sessions of the same name, since AddUser ends
    // those. With a maximum of 50 and 50 logged in, one of them may still log in from another
    // place: 49 others are below 50.
    if (!pUsers || pUsers->CountLoggedInUsersOtherThan(strName.str(), lUserId) < nMax)
        return false;
    PV_LOG_ERR << "The login of user " << lUserId << " (" << strName
               << ") is refused: the server holds its maximum of " << nMax << " consoles";
    // True means the connection is being closed, and the caller must not go on with the login.
    connection.CloseConnection(true, false);
    return true;
}

// The delay, a failure and a success all describe the attempt through this method, so they are
// counted under the same keys. A name that fits neither case is counted by address only.
CLoginAttempt CNetServer::MakeLoginAttempt(const std::string& strAddress, const CString& strUser)
{
    CLoginAttempt attempt;
    attempt.strAddress = strAddress;
    // Only a name that can log in is counted as a user; the built-in administrator's from this
    // machine has a count of its own, which nobody elsewhere can run up.
    if (CNetServerSocket::IsValidUserName(strUser))
        attempt.strUser = strUser.str();
    else if (!strUser.IsEmpty() && IsLoopbackAddress(strAddress) && IsBuiltInAdminUserName(strUser))
        attempt.bLocalAdmin = true;
    return attempt;
}

int64_t CNetServer::GetLoginDelay(const std::string& strAddress, const CString& strUser,
                                  CLoginThrottle::Ticket& ticket, const CLoginThrottle::Abandoned& abandoned,
                                  int64_t& nWaitMs)
{
    return m_throttle.TakeDelay(MakeLoginAttempt(strAddress, strUser), CNetEventLoop::NowMs(), ticket, abandoned,
                                nWaitMs);
}

bool CNetServer::ReleaseLoginTicket(CLoginThrottle::Ticket ticket, bool bAnswered)
{
    // Ticket 0 means that none was taken, so there is nothing to give back.
    return ticket != 0 && m_throttle.Release(ticket, bAnswered);
}

int64_t CNetServer::TakeLoginFromAddress(const std::string& strAddress)
{
    return m_loginPace.TakeAddress(strAddress, CNetEventLoop::NowMs());
}

int64_t CNetServer::TakeLoginOfUser(const CString& strUser)
{
    return m_loginPace.TakeUser(std::to_string(UserKeyOf(strUser)), CNetEventLoop::NowMs());
}

bool CNetServer::IsLoginHeldForFlood(const CString& strUser)
{
    return m_loginPace.IsPenalized(std::to_string(UserKeyOf(strUser)), CNetEventLoop::NowMs());
}

// Gives the number under which a user's pace, penalties and log lines are kept: "201" gives 201.
// The names that are no valid user name all share key 1, and so one pace and one penalty.
uint64_t CNetServer::UserKeyOf(const CString& strDialNumber)
{
    if (!CNetServerSocket::IsValidUserName(strDialNumber))
        return 1;
    return std::strtoull(strDialNumber.GetString(), nullptr, 10);
}

bool CNetServer::RefuseCommandOverPace(uint64_t nUserKey)
{
    ICallCommands* pCommands = m_parts.pCommands;
    // Without a command interface there is no pace to exceed, and nothing is refused.
    return pCommands && pCommands->RefuseOverPace(nUserKey);
}

// Ends a console that keeps sending far over its pace. Its queued commands are dropped and the
// penalty is set before the connection closes, so a console that reconnects at once already finds
// its logins held back by IsLoginHeldForFlood, which looks under the same key.
void CNetServer::DisconnectForFlood(CNetServerSocket& connection, uint64_t nRefused, const char* pszWhat)
{
    const uint64_t nUserKey = connection.GetUserKey();
    size_t nDropped = 0;
    if (ICallCommands* pCommands = m_parts.pCommands)
        nDropped = pCommands->DropCommands(nUserKey);
    const CNetServerSettings settings = GetSettings();
    m_loginPace.Penalize(std::to_string(nUserKey), CNetEventLoop::NowMs());
    PV_LOG_ERR << "User " << nUserKey << " (connection " << connection.GetOwnUserID() << " from "
               << connection.GetPeerAddress() << ") went on sending " << pszWhat
               << " far over its pace: " << nRefused << " refused; disconnected, " << nDropped
               << " of its commands not sent, its logins held back for " << settings.nFloodPenaltyMs / 1000
               << " s";
    connection.CloseConnection(true, true);
}

// The key joins user and cause, as in "201 chat", so each cause of each user has a line budget of
// its own and a frequent one does not silence the others. nLeftOut tells the caller how many lines
// were held back.
bool CNetServer::AdmitUserLine(uint64_t nUserKey, std::string_view cause, uint64_t& nLeftOut)
{
    std::string key = std::to_string(nUserKey);
    key += ' ';
    key += cause;
    return m_userLines.Admit(key, nLeftOut);
}

bool CNetServer::AdmitLineBeforeLogin(const std::string& strAddress, std::string_view cause,
                                      uint64_t& nLeftOut)
{
    // An empty address, as for a failed accept, gives a key that starts with the space. These
    // lines are counted apart from those of logged-in users.
    std::string key = strAddress;
    key += ' ';
    key += cause;
    return m_linesBeforeLogin.Admit(key, nLeftOut);
}

void CNetServer::OnLoginFailed(const std::string& strAddress, const CString& strUser)
{
    std::string slowed = m_throttle.OnFailure(MakeLoginAttempt(strAddress, strUser), CNetEventLoop::NowMs());
    // The text names who is being slowed down; it is empty when this failure slowed nobody, and
    // then nothing is logged.
    if (!slowed.empty())
    {
        const CNetServerSettings settings = GetSettings();
        PV_LOG_ERR << "Logins of " << slowed << " failed " << settings.nThrottleFailures << " times within "
                   << settings.nThrottleWindowMs / 1000 << " s: its further logins are answered late";
    }
}

void CNetServer::OnLoginSucceeded(const std::string& strAddress, const CString& strUser)
{
    m_throttle.OnSuccess(MakeLoginAttempt(strAddress, strUser), CNetEventLoop::NowMs());
}

void CNetServer::SetUserType(long lUserId, EUserType eType)
{
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->SetUserType(eType, lUserId);
}

bool CNetServer::DisconnectUser(long lUserId)
{
    PV_TRACE("CNetServer::DisconnectUser");
    CSingleLock lock(&m_disconnectUserLock, true);
    // The message has to go before RemoveUser, while the connection is still registered. If it
    // cannot be sent, SendMessageToUser has already logged the user out, and the method returns
    // false without removing anything.
    CNetMessage message(QWDServerDisconnectClient);
    if (!SendMessageToUser(message, lUserId))
        return false;
    CNetUserManager* pUsers = GetUsers();
    bool bRemoved = pUsers && pUsers->RemoveUser(lUserId);
    OnDisconnect(lUserId, 3);
    return bRemoved;
}

// Logs a user out and tells the consoles it is offline. The broadcast can fail for other users and
// come back here on the same thread, so m_disconnectLock has to be one its holder may take again.
// A user without a URL number is left alone, which also ends such a chain.
void CNetServer::OnDisconnect(long lUserId, int nReason)
{
    PV_TRACE("CNetServer::OnDisconnect");
    CSingleLock lock(&m_disconnectLock, true);
    CNetUserManager* pUsers = GetUsers();
    long lUrl = 0;
    if (!pUsers || !pUsers->GetURLForID(lUserId, lUrl))
    {
        // A connection that never logged in: nothing to tell, and strangers may repeat it.
        PV_LOG_DETAIL << "Could not find the nickname for any client type lUserId: " << lUserId << ", ignoring";
        return;
    }
    // A user still registered and logged in: log it out and tell the others it is offline.
    PV_LOG << "lUserId: " << lUserId << ", strNickname: ";
    CString strNickname;
    strNickname.Format("%ld", lUrl);
    if (const char* text = DisconnectReasonText(nReason))
    {
        CString line;
        line.Format(text, strNickname.GetString());
        PV_LOG << line << ", " << strNickname;
    }
    // The login goes before the offline notice is sent: if that send fails for this same user, the
    // nested call finds no login and returns.
    pUsers->RemoveLoginInfo(lUserId);
    pUsers->SetUserType(UnknownUser, lUserId);
    PV_LOG << "strNickname: " << strNickname << ", onlineStatus: 0, eUserType: " << 0;
    pUsers->ChangeOnlineStatus(strNickname, false);
    ConsoleProtocol::SOnlineStatus offline;
    offline.url = strNickname;
    CNetMessage message(offline.kId);
    ConsoleProtocol::Write(message, offline);
    SendMessageToAllUsers(message);
    // If the user was the administrator at work, the server options are freed as well; otherwise
    // they would stay marked as in use by someone who has gone.
    if (lUserId != -1 && lUserId == GetIdOfAdminUser())
        ResetAdministratorState();
}

void CNetServer::DisconnectAllUsers()
{
    PV_TRACE("CNetServer::DisconnectAllUsers");
    CNetMessage message(QWDServerDisconnectClient);
    SendMessageToAllUsers(message);
    // The message is queued before the connections are removed, so each can still be told why it
    // ends.
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->RemoveAllUsers();
    ResetAdministratorState();
}

void CNetServer::ResetAdministratorState()
{
    SetServerOptionsInUse(false);
    SetIdOfAdminUser(-1);
    SetNameOfAdminUser(CString());
}

// Shuts down in a fixed order: site changes, consoles, accepting, remaining connections, loop, and
// last the listening socket. The destructor calls it too, so it has to bear a second run, which
// finds no site state, no users, no listener and no socket.
void CNetServer::Stop()
{
    PV_TRACE("CNetServer::Stop");
    // No change set reaches the server once it stops.
    if (CSiteState* pSiteState = m_pSiteState.exchange(nullptr))
        pSiteState->Unsubscribe(this);
    if (IsStarted())
    {
        CNetMessage message(QWDServerClose);
        SendMessageToAllUsers(message);
    }
    DisconnectAllUsers();
    bool bListening = false;
    {
        CSingleLock lock(&m_socketLock, true);
        bListening = m_listenToken != 0;
    }
    // The token was read under m_socketLock, which is released by now: StopAccepting waits for
    // work on the loop that takes the same lock.
    if (bListening)
    {
        PV_LOG << "Stop Listening thread";
        StopAccepting();
    }
    else
        PV_LOG_ERR << "Listening thread already stopped";

    // Connections that a queued notice or an accept still registered: every one is closed, and
    // the loop sends what each still has queued, for a short time at most, before it ends.
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->RemoveAllUsers();
    // On the loop's own thread the waits below could never end, since the loop would be waiting
    // for itself.
    if (m_loop.IsLoopThread())
        PV_LOG_ERR << "The server cannot be stopped from its own loop";
    else
    {
        // Gives the connections their flush time and 5 s more: with nCloseFlushMs at 2000 the wait
        // ends after 7 s at the latest. The result is not needed, because the wait after the
        // loop's end has no limit.
        WaitForConnections(CNetServerSocket::GetSettings().nCloseFlushMs + 5000);
        // Whatever the loop still serves lets go of its socket as the loop ends.
        m_loop.Stop();
        // Returns only when the last CNetServerSocket is destroyed, since each was created with a
        // pointer to this server. A reference kept elsewhere therefore holds up the shutdown.
        WaitForConnections(0);
    }

    if (IsStarted())
    {
        // The socket is closed last, when the loop no longer watches it; closed earlier, its
        // number could be given to another descriptor while still registered.
        CSingleLock lock(&m_socketLock, true);
        if (close(m_hListenSocket) != 0)
            PV_LOG_ERR << "closesocket() failed: 0x" << Hex(errno);
        m_hListenSocket = INVALID_SOCKET;
        m_nListeningPort = 0;
    }
}

void CNetServer::MarkAllConnectedUsersAsPremature()
{
    if (CNetUserManager* pUsers = GetUsers())
        pUsers->MarkAllConnectedUsersAsPremature();
}

std::vector<long> CNetServer::GetPrematureUsers()
{
    CNetUserManager* pUsers = GetUsers();
    return pUsers ? pUsers->GetPrematureUsers() : std::vector<long>();
}

// ---- The connections of this server -----------------------------------------------------------------

void CNetServer::OnConnectionCreated()
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    ++m_nConnections;
}

void CNetServer::OnConnectionDestroyed()
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    // The notice is given with the mutex held: a waiting Stop cannot return, and the server cannot
    // be destroyed, before notify_all is done with the condition variable.
    if (--m_nConnections == 0)
        m_connectionsGone.notify_all();
}

// Waits until no connection object is left, and returns at once if there is none. A time of 0
// means without limit, not a mere look; only a limited wait can return false.
bool CNetServer::WaitForConnections(unsigned nTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_connectionsMutex);
    auto gone = [this] { return m_nConnections == 0; };
    if (nTimeoutMs == 0)
    {
        m_connectionsGone.wait(lock, gone);
        return true;
    }
    return m_connectionsGone.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), gone);
}
