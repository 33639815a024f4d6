/*
 * Copies whole sets of option values and hands the server's address list in and out as copies,
 * logging each address.
 */
#include "ServerOptionsValues.h"

#include "Logger.h"

// The copy constructor also comes here, so a member left out of this list would be missing from
// every copy, including the working values that CServerOptions resets from the received ones.
CServerOptionsValues& CServerOptionsValues::operator=(const CServerOptionsValues& other)
{
    if (this == &other)
        return *this;
    m_nPort = other.m_nPort;
    m_szPBXIP = other.m_szPBXIP;
    m_users.Copy(other.m_users);
    m_nServerPort = other.m_nServerPort;
    m_serverIPs = other.m_serverIPs;
    m_bDisconnectWarningEnabled = other.m_bDisconnectWarningEnabled;
    m_nDisconnectWarningTimeout = other.m_nDisconnectWarningTimeout;
    return *this;
}

std::vector<CString> CServerOptionsValues::GetServerIPs() const
{
    PV_TRACE("CServerOptionsValues::GetServerIPs");
    for (const CString& address : m_serverIPs)
        PV_LOG << "ip: " << address;
    return m_serverIPs;
}

void CServerOptionsValues::SetServerIPs(const std::vector<CString>& addresses)
{
    PV_TRACE("CServerOptionsValues::SetServerIPs");
    m_serverIPs = addresses;
    for (const CString& address : m_serverIPs)
        PV_LOG << "ip: " << address;
}
