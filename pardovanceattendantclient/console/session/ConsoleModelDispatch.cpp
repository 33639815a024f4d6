// The model's handlers of the server's messages (the rows of ConsoleMessageTable.cpp name them):
// the status of the site's parties, which the site model takes and whose call part it hands to my
// calls (CMyCalls), and presence.
#include "ConsoleModel.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

using namespace ConsoleProtocol;

void CConsoleModel::OnMessage(const CQWDMessage& message, const SLinkReadRecord& read)
{
    m_link.OnServerMessage(message, read);
}

SConsoleMessageParts CConsoleModel::MessageParts()
{
    return {m_link, m_admin, m_update, *this, m_site, m_calls,
            m_chat};
}

// ---- ExtensionStatusChanged (5), LineStatusChanged (6), RelationshipStatus (29): the site table
// takes the status; once the initial load is taken over, the site model updates its rows and call
// links from what the table did and hands the call part to my calls. Before that the lists are
// made from the table when the load is taken over.

void CConsoleModel::OnExtensionStatusChanged(const SExtensionStatusChanged& changed)
{
    if (!m_site.IsInitialLoadFinished())
        m_site.GetSiteDirectory().Apply(changed);
    else
        m_site.OnExtensionStatusChanged(changed, [this](int party) { return IsViewEnabled(party); },
                                        m_myExtension);
}

void CConsoleModel::OnLineStatusChanged(const SLineStatusChanged& changed)
{
    if (!m_site.IsInitialLoadFinished())
        m_site.GetSiteDirectory().Apply(changed);
    else
        m_site.OnLineStatusChanged(changed, [this](int party) { return IsViewEnabled(party); });
}

// ---- OnlineStatus (26).

void CConsoleModel::OnOnlineStatus(const SOnlineStatus& status)
{
    PV_TRACE("CConsoleModel::OnOnlineStatus");
    const CString& userName = status.url;
    const int onlineStatus = status.online;
    const int userType = ToUserType(status.userType);
    const int user = TextToInt(userName.str());
    if (user == m_myExtension)
        m_link.SetMyCaption(onlineStatus == 1);

    if (IsValidLocalExtension(user))
    {
        for (int tab = 0; tab < 3; ++tab)
        {
            int row = -1;
            CRowList& list = m_site.GetExtensionListOfTab(tab);
            if (!m_site.FindExtIndexFor(tab, user, row) || !list.HasRows())
                continue;
            CExtensionData record = m_site.GetExtensionData(tab, row);
            if (!m_site.IsInitialLoadFinished() || !IsValidExtension(record.m_url))
                return;
            record.m_online = onlineStatus == 1;
            m_site.SetExtensionRecord(record);
            list.SetState(row, onlineStatus != 0 ? ROW_STATE_OVERLAY_ONLINE : 0, ROW_STATE_OVERLAY_MASK);
            if (tab == 0)
                m_pView->ChatPartnerOnline(record.m_url, onlineStatus == 1);
        }
    }

    m_admin.OnUserStatusChanged(onlineStatus != 0, userName.str(), userType);

    if (user == m_myExtension && onlineStatus == 1)
        m_admin.OnOwnExtensionOnline();
}
