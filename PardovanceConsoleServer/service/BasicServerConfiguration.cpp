/*
 * Guards one configuration document with m_lock, so that loading, saving, setting and reading do
 * not overlap between threads. The getters return whatever the document holds at that moment, so a
 * load normally comes first.
 */
#include "BasicServerConfiguration.h"

bool CBasicServerConfiguration::PopulateFromFile(const CString& fileName, CString& error)
{
    CSingleLock lock(&m_lock, true);
    try
    {
        m_configuration.PopulateFromFile(fileName, true);
        return true;
    }
    catch (const CPVConfigException& e)
    {
        // The error text is written only on failure. Exceptions of other types pass on to the
        // caller.
        error = e.GetMessage();
        return false;
    }
}

void CBasicServerConfiguration::SetServerIPs(const std::vector<CString>& addresses)
{
    CSingleLock lock(&m_lock, true);
    // Replaces the whole list in memory; the file changes only with SaveToFile.
    m_configuration.m_serverIPs = addresses;
}

std::vector<CString> CBasicServerConfiguration::GetServerIPs()
{
    CSingleLock lock(&m_lock, true);
    return m_configuration.GetServerIPs();
}

bool CBasicServerConfiguration::SaveToFile(const CString& fileName, CString& error)
{
    CSingleLock lock(&m_lock, true);
    try
    {
        m_configuration.SaveToFile(fileName);
        return true;
    }
    catch (const CPVConfigException& e)
    {
        error = e.GetMessage();
        return false;
    }
}

CString CBasicServerConfiguration::GetHostIP()
{
    CSingleLock lock(&m_lock, true);
    return m_configuration.GetHostIP();
}

int CBasicServerConfiguration::GetPort()
{
    CSingleLock lock(&m_lock, true);
    return m_configuration.m_nPort;
}

int CBasicServerConfiguration::GetServerPort()
{
    CSingleLock lock(&m_lock, true);
    return m_configuration.m_nServerPort;
}
