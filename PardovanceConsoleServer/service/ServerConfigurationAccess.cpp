#include "ServerConfigurationAccess.h"

#include "ServerConfiguration.h"

void CServerConfigurationAccess::InitInstance()
{
    CServerConfiguration::InitInstance();
}

bool CServerConfigurationAccess::PopulateFromFile(const CString& fileName, CString& error)
{
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    if (!configuration)
    {
        error = "the configuration is not initialised";
        return false;
    }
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
    if (CServerConfiguration* configuration = CServerConfiguration::Instance())
        configuration->SetServerIPs(addresses);
}

bool CServerConfigurationAccess::SaveToFile(const CString& fileName, CString& error)
{
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    if (!configuration)
    {
        error = "the configuration is not initialised";
        return false;
    }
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
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    return configuration ? configuration->GetHostIP() : CString();
}

int CServerConfigurationAccess::GetPort()
{
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    return configuration ? configuration->GetPort() : 0;
}

int CServerConfigurationAccess::GetServerPort()
{
    CServerConfiguration* configuration = CServerConfiguration::Instance();
    return configuration ? configuration->GetServerPort() : 0;
}
