// CNetServer: the admission sequence that brings a newly admitted console up to date, and the
// loads of users who joined while the PBX link was not ready (premature users).
//
// The initial loads of one user: InitialExtensionLoad, InitialRingGroupLoad, InitialHuntGroupLoad,
// InitialRemoteExtensionLoad, InitialGeneralMailboxLoad and InitialLineLoad, from the PBX resource
// registry with the statuses, both the site state's.
#include "NetServer.h"

#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "PVConfigException.h"
#include "ServerConfiguration.h"
#include "ILinkStatus.h"
#include "ServerControl.h"
#include "ServerTextHelpers.h"
#include "SwitchStatus.h"

#include <cstdlib>

using namespace ConsoleProtocol;

namespace
{
// The loads of one user; bPremature chooses the log lines of the premature path.
struct CInitialLoads
{
    SInitialExtensionLoad extensions;
    SInitialRingGroupLoad ringGroups;
    SInitialHuntGroupLoad huntGroups;
    SInitialRemoteExtensionLoad remoteExtensions;
    SInitialGeneralMailboxLoad mailboxes;
    SInitialLineLoad lines;
};

template <class Load>
void FillResourceLoad(Load& load, const CResourceRegistry::ResourceMap& resources, const char* firstLabel,
                      const char* secondLabel)
{
    for (const auto& [key, entry] : resources)
    {
        typename Load::Entry item;
        item.dialNumber = std::atoi(entry.displayName.GetString());
        item.name = entry.name;
        item.url = entry.url;
        load.entries.push_back(item);
        if (firstLabel)
            PV_LOG_DETAIL << firstLabel << key << secondLabel << entry.displayName;
    }
}

CInitialLoads BuildInitialLoads(CSiteState& users, const CString& strExt, bool bPremature)
{
    CInitialLoads loads;
    const CResourceRegistry resources = users.Resources();

    if (!bPremature)
        PV_LOG << "Sending InitialExtensionLoad";
    for (const auto& [key, entry] : resources.getLEXTs())
    {
        const int url = std::atoi(entry.url.GetString());
        const int status = users.GetExtensionStatus(url);
        if (status == 0)
        {
            if (bPremature)
                PV_LOG_DETAIL << "!!!!!!did not send strExt: " << strExt << ", ext: " << entry.url
                              << ", display name " << entry.displayName << ", name: " << entry.name
                              << ", extStatus: " << 0;
            continue;
        }
        SInitialExtensionLoad::Entry item;
        item.url = url;
        item.ownExtension = strExt;
        item.name = entry.name;
        item.status = status;
        item.dialNumber = entry.displayName;
        loads.extensions.entries.push_back(item);
        // A load's entries are for the detailed level: a login writes a few lines, however large
        // the site.
        if (bPremature)
            PV_LOG_DETAIL << "sent strExt: " << strExt << ", ext: " << entry.url << ", display name "
                          << entry.displayName << ", name: " << entry.name << ", extStatus: " << status;
        else
            PV_LOG_DETAIL << "strExt: " << strExt << ", ext: " << entry.url << ", name: " << entry.name
                          << ", extStatus: " << status;
    }

    if (!bPremature)
        PV_LOG << "Sending InitialRingGroupLoad";
    FillResourceLoad(loads.ringGroups, resources.getRGs(), "rgIt->first", ", rgIt->second:");
    FillResourceLoad(loads.huntGroups, resources.getHGs(), nullptr, nullptr);
    if (!bPremature)
        PV_LOG << "Sending InitialRemoteExtensionLoad";
    FillResourceLoad(loads.remoteExtensions, resources.getREXTs(), "reIt->first: ", "reIt->second: ");
    if (!bPremature)
        PV_LOG << "Sending InitialGeneralMailboxLoad";
    FillResourceLoad(loads.mailboxes, resources.getGVMs(), "gmbIt->first: ", ", gmbIt->second: ");

    if (!bPremature)
        PV_LOG << "Sending InitialLineLoad";
    for (const auto& [key, entry] : resources.getLines())
    {
        const int lineNumber = std::atoi(entry.url.GetString());
        const int status = users.GetLineStatus(lineNumber);
        if (status == -1)
            continue;
        bool bInbound = false;
        int box = 0;
        int jack = 0;
        if (LineNumberToBoxAndJack(lineNumber, box, jack))
            bInbound = users.GetLineStatusInbound(box - 1, jack - 1);
        SInitialLineLoad::Entry item;
        item.lineNumber = std::atoi(entry.displayName.GetString());
        item.name = entry.name;
        item.status = status;
        item.inbound = bInbound ? 1 : 0;
        item.lineKind = GetLineType(lineNumber);
        loads.lines.entries.push_back(item);
        PV_LOG_DETAIL << "nLineNumber: " << lineNumber << ", name: " << entry.name
                      << ", lineStatus: " << status << ", bInbound: " << bInbound
                      << ", type: " << item.lineKind;
    }
    return loads;
}

// The URL of the local extension whose dial number is the text; false when there is none.
bool FindOwnExtension(CSiteState& site, const CString& strExt, int& url)
{
    if (strExt.IsEmpty())
        return false;
    ResourceEntry entry;
    if (!site.FindLocalExtension(strExt, entry))
        return false;
    url = std::atoi(entry.url.GetString());
    return true;
}

} // namespace

std::vector<CNetMessage> CNetServer::BuildPresenceRows(CNetUserManager& users, bool bLogType)
{
    std::vector<CNetMessage> rows;
    for (const auto& [key, bOnline] : users.GetOnlineIndicationMap())
    {
        if (bLogType)
            PV_LOG_DETAIL << "userNickname: " << key << ", onlineStatus: " << bOnline << ", iUserType: " << 0;
        else
            PV_LOG_DETAIL << "userNickname: " << key << ", onlineStatus: " << bOnline;
        SOnlineStatus row;
        row.url = key;
        row.online = bOnline ? 1 : 0;
        row.userType = 0;
        row.loggedIn = users.GetUserIdFromURL(std::atoi(key.GetString())) != -1 ? 1 : 0;
        rows.push_back(BuildMessage(row));
    }
    return rows;
}

CString CNetServer::ConfigurationText()
{
    CServerConfiguration* pConfiguration = m_parts.pConfiguration;
    if (!pConfiguration)
        return CString();
    try
    {
        return pConfiguration->SaveToString();
    }
    catch (const CPVConfigException& e)
    {
        PV_LOG_ERR << "Reading of the configuration file failed with error: " << e.GetMessage();
        return CString();
    }
}

void CNetServer::RunAdmissionSequence(CNetServerSocket& connection, EAdmissionVariant eVariant,
                                      const CString& strExt)
{
    PV_TRACE("CNetServer::RunAdmissionSequence");
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
        return;
    CSiteState& site = SiteForReading();
    const long lUserId = connection.GetOwnUserID();
    const ServerConnectionState state = GetLinkState();

    // The URL the user logged in with, to show the user offline when its console leaves.
    long lUrl = 0;
    if (pUsers->GetURLForID(lUserId, lUrl))
        m_sessionUrls[lUserId] = lUrl;

    if (m_parts.pLinkStatus && m_parts.pLinkStatus->IsConnected() && state == STATE_CONNECTED)
    {
        CInitialLoads loads = BuildInitialLoads(site, strExt, false);
        connection.SendRecord(loads.extensions);
        connection.SendRecord(loads.ringGroups);
        connection.SendRecord(loads.huntGroups);
        connection.SendRecord(loads.remoteExtensions);
        connection.SendRecord(loads.mailboxes);
        connection.SendRecord(loads.lines);
        PV_LOG << "Sending InitialLineLoadFinished";
        connection.SendRecord(SInitialLoadFinished());

        // The calls of the user's own extension.
        int ownUrl = 0;
        if (FindOwnExtension(site, strExt, ownUrl))
        {
            for (const CCallInfo& info : site.CallsOf(ownUrl))
            {
                PV_LOG << (eVariant == AdmissionLogin ? "PostUpdateRelationsForClients for: "
                                                      : "PostUpdateRelationsForClients for ")
                       << info.Dump();
                PostUpdateRelationsForClients(info);
            }
        }
        PostWork(
            [this, lUserId, ownUrl]
            {
                CSingleLock lock(&m_statusLock, true);
                SendOtherCallsToUserLocked(lUserId, ownUrl);
            });

        PostOnHoldQueueStatus();
        if (eVariant == AdmissionLogin)
            PostOnParkQueueStatus();
        // After its calls, the queues and the slots: the call each party is in, as the
        // publications have told the other consoles (an empty record when no party is in one).
        PostWork(
            [this, lUserId]
            {
                // Read before the status lock: the site's publication lock comes first.
                SiteChange::PartyCalls calls = SiteForReading().PartyCalls();
                CSingleLock lock(&m_statusLock, true);
                FanOut({std::move(calls)}, lUserId);
            });

        for (CNetMessage& row : BuildPresenceRows(*pUsers, true))
        {
            if (eVariant == AdmissionUpdateDeclined)
                connection.SendMessage(row);
            else
                pUsers->PostSendMessageToAllUsers(row);
        }

        if (eVariant != AdmissionUpdateDeclined)
            OnCallerIDEvent();
    }
    else
    {
        PV_LOG << (eVariant == AdmissionUpdateAborted ? "User  " : "User ") << strExt
               << " connected to server with no PBX connection (current box state: "
               << static_cast<int>(state) << ")";
        pUsers->AddPrematureUser(lUserId);
        if (eVariant == AdmissionLogin && state != STATE_DISCONNECTED)
            PostNotifyUserWhenConnected(lUserId);
    }

    SServerProvisioningData provisioning;
    provisioning.administrator = m_auth.IsAdminUser(strExt) ? 1 : 0;
    provisioning.serverState = state;
    provisioning.tspUsers = pUsers->GetConnectedTSPUsersList();
    provisioning.laUsers = pUsers->GetConnectedLAUsersList();
    provisioning.regularUsers = pUsers->GetConnectedRegularUsersList();
    provisioning.lastClosingReason = GetLastDisconnectReason();
    provisioning.configuration = ConfigurationText();
    provisioning.reserved7 = 0;
    provisioning.reserved8 = CString();
    provisioning.reserved9 = 0;
    provisioning.autoReconnect = 1;
    // A console that logs in while the service still tries to reach the PBX sees the reconnection.
    const IServerControl::EReconnect reconnect =
        m_parts.pControl ? m_parts.pControl->GetReconnect() : IServerControl::EReconnect::None;
    if (reconnect == IServerControl::EReconnect::Running)
        provisioning.autoReconnect = 0;
    else if (reconnect == IServerControl::EReconnect::Cancelled)
        provisioning.autoReconnect = 2;
    connection.SendRecord(provisioning);

    if (GetServerOptionsInUse())
    {
        SConnectedUsersListResponse lists;
        lists.tspUsers = provisioning.tspUsers;
        lists.laUsers = provisioning.laUsers;
        lists.regularUsers = provisioning.regularUsers;
        CNetMessage message = BuildMessage(lists);
        pUsers->PostSendMessageToAllUsers(message);
    }
}

void CNetServer::SendInfoToPrematureConnection(long lUserId)
{
    PV_TRACE("CNetServer::SendInfoToPrematureConnection");
    CNetUserManager* pUsers = GetUsers();
    if (!pUsers)
        return;
    CSiteState& site = SiteForReading();
    CString strExt;
    if (pUsers->GetDialNumberForID(lUserId, strExt))
        PV_LOG << "lUserId: " << lUserId << "strExt: " << strExt;
    else
        PV_LOG << "Extension not found for id " << lUserId << " in client map";

    CInitialLoads loads = BuildInitialLoads(site, strExt, true);
    auto toUser = [&](auto& record)
    {
        CNetMessage message = BuildMessage(record);
        SendMessageToUser(message, lUserId);
    };
    toUser(loads.extensions);
    toUser(loads.ringGroups);
    toUser(loads.huntGroups);
    toUser(loads.remoteExtensions);
    toUser(loads.mailboxes);
    toUser(loads.lines);

    // The presence rows go to this console: at a return of the link each waiting console gets its
    // loads, so rows sent to every console for each would reach each console once per console.
    for (CNetMessage& row : BuildPresenceRows(*pUsers, false))
        SendMessageToUser(row, lUserId);

    SInitialLoadFinished finished;
    toUser(finished);

    // What the console takes only once it holds the site follows the end of the loads: sent
    // before it, the reports would be lost to it, and nothing reports them again until they
    // change. The park slots, the hold queues and the lines' caller ids come to this console
    // alone; its own calls after them, so that a parked call finds its slot.
    // The call each party is in is read before the status lock (the site's publication lock comes
    // first) and sent last, below.
    SiteChange::PartyCalls calls = site.PartyCalls();
    CSingleLock lock(&m_statusLock, true);
    FanOut({site.ParkSlots(), site.HoldQueues(), site.CallerIds()}, lUserId);
    int ownUrl = 0;
    if (FindOwnExtension(site, strExt, ownUrl))
    {
        for (const CCallInfo& info : site.CallsOf(ownUrl))
            UpdateRelationsForClients(info);
    }
    SendOtherCallsToUserLocked(lUserId, ownUrl);
    // Last, the call each party is in, as the publications have told the other consoles: the
    // console shows it rather than inferring it from the calls before.
    FanOut({std::move(calls)}, lUserId);
}
