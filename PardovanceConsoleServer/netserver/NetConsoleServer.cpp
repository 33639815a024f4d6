#include "NetConsoleServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServer.h"
#include "NetUserManager.h"

using namespace ConsoleProtocol;

namespace
{
template <class Record> CNetMessage Build(const Record& record)
{
    CNetMessage message(Record::kId);
    Write(message, record);
    return message;
}
} // namespace

CNetConsoleServer::CNetConsoleServer()
{
    PV_TRACE("CNetConsoleServer::CNetConsoleServer");
    CNetUserManager::InitInstance();
    m_pServer = std::make_unique<CNetServer>();
}

CNetConsoleServer::~CNetConsoleServer()
{
    PV_TRACE("CNetConsoleServer::~CNetConsoleServer");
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
    CNetMessage message = Build(notice);
    m_pServer->SendMessageToAllUsers(message);
}

bool CNetConsoleServer::IsThereAnActiveStatus()
{
    CNetUserManager* pUsers = CNetUserManager::Instance();
    return pUsers && pUsers->IsThereAnActiveStatus();
}

void CNetConsoleServer::SendServerConnectFailed(BoxConnectionClosingReason reason, bool configurationReload,
                                                const CString& proxyAddress, int proxyPort)
{
    PV_TRACE("CNetConsoleServer::SendServerConnectFailed");
    SServerConnectFailed notice;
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
    if (CNetUserManager* pUsers = CNetUserManager::Instance())
        pUsers->PostSendMessageToAllUsers(message);
}

void CNetConsoleServer::PostAutoReconnectSucceeded(bool succeeded, BoxConnectionClosingReason reason)
{
    PV_TRACE("CNetConsoleServer::PostAutoReconnectSucceeded");
    SAutoReconnectSucceeded notice;
    notice.reconnected = succeeded ? 1 : 0;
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
    return m_pServer.get();
}

IBoxLinkUserManager* CNetConsoleServer::GetBoxLinkUserManager()
{
    return CNetUserManager::Instance();
}
