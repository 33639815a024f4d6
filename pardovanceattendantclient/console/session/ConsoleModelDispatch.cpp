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
        m_site.UpdateDirectoryStatus(changed);
    else
        m_site.OnExtensionStatusChanged(changed, [this](int party) { return IsViewEnabled(party); },
                                        m_myExtension);
}

void CConsoleModel::OnLineStatusChanged(const SLineStatusChanged& changed)
{
    if (!m_site.IsInitialLoadFinished())
        m_site.UpdateDirectoryStatus(changed);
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
            const CSiteModel::OnlineShown shown = m_site.ShowExtensionOnline(tab, user, onlineStatus);
            if (shown == CSiteModel::OnlineShown::Refused)
                return;
            if (shown == CSiteModel::OnlineShown::Shown && tab == 0)
                m_pView->ChatPartnerOnline(user, onlineStatus == 1);
        }
    }

    m_admin.OnUserStatusChanged(onlineStatus != 0, userName.str(), userType);

    if (user == m_myExtension && onlineStatus == 1)
        m_admin.OnOwnExtensionOnline();
}
