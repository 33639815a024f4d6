/*
 * Holds the Communications Manager's options for editing and saving. GetSettings parses the host's
 * option text into the received values, and the edits are made on a working copy. SaveChanges
 * checks that copy, makes it the received one and asks the host to send, while BuildServerSettings
 * fills a configuration object mainly from the received values. Separately, three lists of
 * connected names, one per user kind, are replaced whole or updated one user at a time.
 */
#include "ServerOptions.h"

#include "Logger.h"
#include "PVConfiguration.h"
#include "ServerOptionsHost.h"
#include "StringUtil.h"

#include <algorithm>

CServerOptions::CServerOptions(IServerOptionsHost* host) : m_pHost(host) {}

CServerOptions::~CServerOptions() = default;

bool CServerOptions::GetSettings()
{
    PV_TRACE("CServerOptions::GetSettings");
    CString text = m_pHost ? m_pHost->GetServerOptionsString() : CString();
    // Parsing goes into a fresh object, so text that fails halfway leaves the received values and
    // the kept document as they were.
    auto configuration = std::make_unique<CPVConfiguration>();
    bool parsed = false;
    try
    {
        configuration->PopulateFromString(text);
        parsed = true;
    }
    catch (const CPVConfigException& e)
    {
        PV_LOG_ERR << "GetSettings PopulateFromString failed with error: " << e.GetMessage();
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "GetSettings PopulateFromString failed with error: " << e.what();
    }

    if (parsed)
    {
        m_received.SetPBXIP(configuration->GetHostIP());
        m_received.SetPort(configuration->m_nPort);
        m_received.SetServerPort(configuration->m_nServerPort);
        m_received.SetServerIPs(configuration->GetServerIPs());
        m_received.SetDisconnectWarningEnabled(configuration->m_bDisconnectWarningEnabled != 0);
        m_received.SetDisconnectWarningTimeout(configuration->m_nDisconnectWarningTimeout);
        // The text's users replace the received ones, so a user removed elsewhere is not kept (and
        // not sent back). Passwords are not kept: the Communications Manager sends them empty, and
        // an empty password sent back leaves the stored one as it is.
        CUsersArray& users = m_received.GetConfiguredUsers();
        users.RemoveAll();
        for (const CUserPermission& permission : configuration->GetPermissions())
            users.AddUser(CUser(permission.m_szExtension, CString(), permission.m_bAdminRights));
        configuration->m_userPermissions.clear();
        // The whole document is kept so that BuildServerSettings can start from it and send back
        // settings this class does not edit. Its users were cleared above because they now live in
        // the received values.
        m_pReceivedDocument = std::move(configuration);
    }
    // A failed parse also withdraws the validity of an earlier good one, and SaveChanges then
    // refuses until a later parse succeeds.
    m_bSettingsValid = parsed;
    if (m_pHost)
        m_bServerConnected = m_pHost->IsServerConnected();
    ResetTempValues();
    return parsed;
}

void CServerOptions::BuildServerSettings(CPVConfiguration& configuration) const
{
    PV_TRACE("CServerOptions::BuildServerSettings");
    // Without a kept document, the fields not set below stay as the caller passed them.
    if (m_pReceivedDocument)
        configuration = *m_pReceivedDocument;
    configuration.m_szHostIP = m_received.GetPBXIP();
    configuration.m_nPort = m_received.GetPort();
    configuration.m_nServerPort = m_received.GetServerPort();
    configuration.m_serverIPs = m_received.GetServerIPs();
    configuration.m_bDisconnectWarningEnabled = m_working.GetDisconnectWarningEnabled() ? 1 : 0;
    configuration.m_nDisconnectWarningTimeout = m_received.GetDisconnectWarningTimeout();
    // Users are rebuilt from the received list, so one already in the configuration but not in
    // that list is dropped.
    configuration.m_userPermissions.clear();
    for (const CUser& user : m_received.GetConfiguredUsers())
        configuration.AddUser(user.GetName(), user.GetPassword(), user.IsAdmin());
}

// Looks only at the received values, so admin rights changed in the working copy count only after
// SaveChanges. An unknown name gives false.
bool CServerOptions::IsAdminUser(const CString& name) const
{
    PV_TRACE("CServerOptions::IsAdminUser");
    const CUser* user = m_received.FindUser(name);
    return user && user->IsAdmin();
}

// The user is matched by name and replaced whole, password included. A name not in the working
// copy is ignored, so this neither adds nor renames a user.
void CServerOptions::EditUser(const CUser& user)
{
    PV_TRACE("CServerOptions::EditUser");
    if (CUser* existing = m_working.FindUser(user.GetName()))
        *existing = user;
}

std::vector<std::string>* CServerOptions::ListOf(int kind)
{
    switch (kind)
    {
    case RegularUser:
        return &m_connectedRegular;
    case TspUser:
        return &m_connectedTSP;
    case LAUser:
        return &m_connectedLA;
    default:
        // Callers take null as an unknown kind: the lookup answers false, and adding or removing
        // does nothing.
        return nullptr;
    }
}

const std::vector<std::string>* CServerOptions::ListOf(int kind) const
{
    // The cast is harmless because the other overload only picks a list, and the result is const
    // again here.
    return const_cast<CServerOptions*>(this)->ListOf(kind);
}

void CServerOptions::SetConnectedRegularList(const CString& names)
{
    PV_TRACE("CServerOptions::SetConnectedRegularList");
    m_connectedRegular = SplitString(names.str(), "|");
}

void CServerOptions::SetConnectedLAList(const CString& names)
{
    PV_TRACE("CServerOptions::SetConnectedLAList");
    m_connectedLA = SplitString(names.str(), "|");
}

void CServerOptions::SetConnectedTSPList(const CString& names)
{
    PV_TRACE("CServerOptions::SetConnectedTSPList");
    m_connectedTSP = SplitString(names.str(), "|");
}

bool CServerOptions::IsUserConnected(const std::string& name, int kind) const
{
    PV_TRACE("CServerOptions::IsUserConnected");
    const std::vector<std::string>* list = ListOf(kind);
    return list && std::find(list->begin(), list->end(), name) != list->end();
}

void CServerOptions::AddConnectedUser(const std::string& name, int kind)
{
    PV_TRACE("CServerOptions::AddConnectedUser");
    std::vector<std::string>* list = ListOf(kind);
    // A name already listed is not added twice, so a repeated login leaves one entry and a single
    // removal clears it.
    if (list && std::find(list->begin(), list->end(), name) == list->end())
        list->push_back(name);
}

void CServerOptions::RemoveConnectedUser(int kind, const std::string& name)
{
    PV_TRACE("CServerOptions::RemoveConnectedUser");
    std::vector<std::string>* list = ListOf(kind);
    if (!list)
        return;
    auto it = std::find(list->begin(), list->end(), name);
    if (it != list->end())
        list->erase(it);
}

void CServerOptions::UserStatusChanged(bool joined, const std::string& name, int kind)
{
    PV_TRACE("CServerOptions::UserStatusChanged");
    if (joined)
        AddConnectedUser(name, kind);
    else
        RemoveConnectedUser(kind, name);
}

bool CServerOptions::SaveChanges()
{
    PV_TRACE("CServerOptions::SaveChanges");
    if (!m_bSettingsValid)
    {
        // Sending values that were never read from the Communications Manager would replace its
        // configuration with defaults and no users.
        PV_LOG_ERR << "SaveChanges refused: no valid Communications Manager options were received";
        return false;
    }
    // This must run before the working copy becomes the received one; afterwards each working user
    // would be found among the received and none would count as new.
    const CString withoutPassword = GetNewUsersWithoutPassword();
    if (!withoutPassword.IsEmpty())
    {
        PV_LOG_ERR << "SaveChanges refused: new users without a password: " << withoutPassword;
        return false;
    }
    // BuildServerSettings reads users and addresses from the received values, so they are updated
    // before the host is asked to send.
    m_received = m_working;
    if (m_pHost)
        m_pHost->SendServerSettings();
    // A typed password has been sent; it is not kept, and goes back empty (unchanged) next time.
    ForgetPasswords();
    return true;
}

CString CServerOptions::GetNewUsersWithoutPassword() const
{
    CString names;
    const CUsersArray& working = m_working.GetConfiguredUsers();
    for (int i = 0; i < working.GetSize(); ++i)
    {
        const CUser& user = working.GetAt(i);
        // An empty password is accepted for a user already received, as it means unchanged. With
        // 101 received and 101, 205 and 206 in the working copy, all without passwords, the result
        // is "205, 206".
        if (!user.GetPassword().IsEmpty() || m_received.FindUser(user.GetName()))
            continue;
        if (!names.IsEmpty())
            names += ", ";
        names += user.GetName();
    }
    return names;
}

void CServerOptions::ForgetPasswords()
{
    // Both copies are wiped, since SaveChanges has just copied the typed passwords into the
    // received one too.
    for (CUser& user : m_received.GetConfiguredUsers())
        user.SetPassword(CString());
    for (CUser& user : m_working.GetConfiguredUsers())
        user.SetPassword(CString());
}
