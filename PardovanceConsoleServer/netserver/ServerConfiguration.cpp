/*
 * Wraps the plain configuration in a lock and offers one shared instance of it. InitInstance
 * creates that instance, whose constructor reads the file with the search settings stored
 * beforehand; Instance only hands it out. Reads, writes and field access take the object's own
 * lock, while the instance pointer and the search settings each have a separate mutex. Texts from
 * consoles come without passwords, so both ways of taking them in put the stored passwords back
 * before the result counts.
 */
#include "ServerConfiguration.h"

#include <set>

#include "Logger.h"

#include <mutex>

namespace
{
std::mutex g_instanceMutex;
// Never deleted: any thread may still use it while the process exits.
CServerConfiguration* g_pInstance = nullptr;

// The settings are set before an instance exists, so they cannot be guarded by the instance's own
// lock.
std::mutex g_searchMutex;
PbxSearchSettings g_search;

// Returns a copy, so both timeouts come from the same SetPbxSearchSettings call and the mutex is
// free again before the search starts.
PbxSearchSettings SearchSettings()
{
    std::lock_guard<std::mutex> lock(g_searchMutex);
    return g_search;
}
} // namespace

void CServerConfiguration::SetPbxSearchSettings(unsigned searchTimeoutMs, int replyTimeoutMs)
{
    std::lock_guard<std::mutex> lock(g_searchMutex);
    g_search.searchTimeoutMs = searchTimeoutMs;
    g_search.replyTimeoutMs = replyTimeoutMs;
}

CServerConfiguration* CServerConfiguration::InitInstance()
{
    PV_TRACE("CServerConfiguration::InitInstance");
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_pInstance)
    {
        PV_ASSERT_TEXT("CServerConfiguration::InitInstance called twice");
        PV_LOG << "Initializing the singleton again!!!!!!!";
        return g_pInstance;
    }
    // The constructor reads the file while g_instanceMutex is held, so other threads calling
    // Instance wait until it has finished. Code reached from the constructor must not call
    // Instance: the mutex is not recursive.
    g_pInstance = new CServerConfiguration();
    return g_pInstance;
}

CServerConfiguration* CServerConfiguration::Instance()
{
    PV_TRACE("CServerConfiguration::Instance");
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_pInstance)
        PV_LOG_ERR << "Trying to access the singleton before it was initialized";
    return g_pInstance;
}

CServerConfiguration::CServerConfiguration()
{
    PV_TRACE("CServerConfiguration::CServerConfiguration");
    try
    {
        PopulateFromFile("ACServerConfig.xml");
    }
    catch (const CPVConfigException& e)
    {
        // A configuration error is only logged, so the instance is still created and handed out,
        // with the values it had before the read.
        PV_LOG_ERR << "Reading of the configuration file failed with error: " << e.GetMessage();
    }
}

void CServerConfiguration::PopulateFromFile(const CString& fileName)
{
    CSingleLock lock(&m_configurationLock, true);
    // The configuration lock stays held during the whole fetch, so getters on other threads wait
    // that long.
    FetchConfigurationFromFile(*this, fileName, SearchSettings());
}

namespace
{
// Passwords never travel to consoles, so a console's options text holds them as empty texts: an
// existing user keeps the password stored for it; a new user's empty password stays empty.
void KeepStoredPasswords(std::vector<CUserPermission>& users, const std::vector<CUserPermission>& stored)
{
    for (CUserPermission& user : users)
    {
        if (!user.m_szPassword.IsEmpty())
            continue;
        for (const CUserPermission& old : stored)
        {
            // Users are paired by extension alone; the first stored block with that extension
            // supplies the password.
            if (old.m_szExtension == user.m_szExtension)
            {
                user.m_szPassword = old.m_szPassword;
                break;
            }
        }
    }
}
} // namespace

void CServerConfiguration::PopulateFromString(const CString& text)
{
    PV_TRACE("CServerConfiguration::PopulateFromString");
    CSingleLock lock(&m_configurationLock, true);
    // The copy has to be taken before the base class reads the text, which replaces the users and
    // with them the stored passwords.
    std::vector<CUserPermission> stored = m_userPermissions;
    CPVConfiguration::PopulateFromString(text);
    KeepStoredPasswords(m_userPermissions, stored);
}

void CServerConfiguration::ApplyOptionsText(const CString& text, const CString& fileName)
{
    PV_TRACE("CServerConfiguration::ApplyOptionsText");
    CSingleLock lock(&m_configurationLock, true);
    // The candidate is a plain CPVConfiguration, so reading the text into it does not merge
    // passwords; that is done explicitly below. Until the last line this object stays unchanged,
    // whichever step throws.
    CPVConfiguration candidate(*this);
    candidate.PopulateFromString(text);
    // One permission block per extension: options that list one twice are refused as a whole, so
    // the file never holds two blocks whose rights and passwords disagree.
    std::set<std::string> extensions;
    for (const CUserPermission& user : candidate.m_userPermissions)
        if (!extensions.insert(user.m_szExtension.str()).second)
            throw CPVConfigException(CString("The options list extension " + user.m_szExtension.str() +
                                             " more than once: they are not saved."));
    // Must come before the save, or the file would receive empty passwords for existing users.
    KeepStoredPasswords(candidate.m_userPermissions, m_userPermissions);
    candidate.SaveToFile(fileName);
    // Assigns only the base part; the lock belongs to the derived class and is held at this
    // moment.
    static_cast<CPVConfiguration&>(*this) = candidate;
}

void CServerConfiguration::SaveToFile(const CString& fileName)
{
    CSingleLock lock(&m_configurationLock, true);
    CPVConfiguration::SaveToFile(fileName);
}

CString CServerConfiguration::SaveToString()
{
    CSingleLock lock(&m_configurationLock, true);
    // Passwords are blanked in a copy, so the stored ones stay in place for later saves.
    CPVConfiguration copy(*this);
    for (CUserPermission& user : copy.m_userPermissions)
        user.m_szPassword = CString();
    CString text;
    copy.SaveToString(text, false);
    return text;
}

void CServerConfiguration::SetHostIP(const CString& address)
{
    CSingleLock lock(&m_configurationLock, true);
    m_szHostIP = address;
}

void CServerConfiguration::SetPort(int port)
{
    CSingleLock lock(&m_configurationLock, true);
    m_nPort = port;
}

void CServerConfiguration::SetServerIPs(const std::vector<CString>& addresses)
{
    CSingleLock lock(&m_configurationLock, true);
    m_serverIPs = addresses;
}

CString CServerConfiguration::GetHostIP()
{
    CSingleLock lock(&m_configurationLock, true);
    return m_szHostIP;
}

int CServerConfiguration::GetPort()
{
    CSingleLock lock(&m_configurationLock, true);
    return m_nPort;
}

int CServerConfiguration::GetServerPort()
{
    CSingleLock lock(&m_configurationLock, true);
    return m_nServerPort;
}

std::vector<CString> CServerConfiguration::GetServerIPs()
{
    CSingleLock lock(&m_configurationLock, true);
    return m_serverIPs;
}

std::vector<CUserPermission> CServerConfiguration::GetPermissions()
{
    CSingleLock lock(&m_configurationLock, true);
    return m_userPermissions;
}
