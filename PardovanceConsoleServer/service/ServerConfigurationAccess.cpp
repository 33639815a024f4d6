/*
 * Forwards the service's configuration calls to the CServerConfiguration instance whose pointer
 * InitInstance stores. Until then loading and saving fail with a message, SetServerIPs does
 * nothing, and the getters answer with an empty address or 0, so callers need no null test of
 * their own for these calls.
 */
#include "ServerConfigurationAccess.h"

#include "ServerConfiguration.h"

void CServerConfigurationAccess::InitInstance()
{
    m_pConfiguration = CServerConfiguration::InitInstance();
}

bool CServerConfigurationAccess::PopulateFromFile(const CString& fileName, CString& error)
{
    CServerConfiguration* configuration = m_pConfiguration;
    if (!configuration)
    {
        error = "the configuration is not initialised";
        return false;
    }
    // Only CPVConfigException is turned into false and a message; an exception of another type
    // passes through to the caller.
    try
    {
        configuration->PopulateFromFile(fileName);
        return true;
    }
    catch (const CPVConfigException& e)
    {
        error = e.GetMessage();
        return false;
    }
}

void CServerConfigurationAccess::SetServerIPs(const std::vector<CString>& addresses)
{
    if (CServerConfiguration* configuration = m_pConfiguration)
        configuration->SetServerIPs(addresses);
}

bool CServerConfigurationAccess::SaveToFile(const CString& fileName, CString& error)
{
    CServerConfiguration* configuration = m_pConfiguration;
    if (!configuration)
    {
        error = "the configuration is not initialised";
        return false;
    }
    // On success error is left as it was, so it has a meaning only after false.
    try
    {
        configuration->SaveToFile(fileName);
        return true;
    }
    catch (const CPVConfigException& e)
    {
        error = e.GetMessage();
        return false;
    }
}

CString CServerConfigurationAccess::GetHostIP()
{
    CServerConfiguration* configuration = m_pConfiguration;
    return configuration ? configuration->GetHostIP() : CString();
}

int CServerConfigurationAccess::GetPort()
{
    CServerConfiguration* configuration = m_pConfiguration;
    return configuration ? configuration->GetPort() : 0;
}

int CServerConfigurationAccess::GetServerPort()
{
    CServerConfiguration* configuration = m_pConfiguration;
    return configuration ? configuration->GetServerPort() : 0;
}
