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
    return {m_link, m_admin, m_update, *this, m_site, m_calls, m_chat};
}

// ---- ExtensionStatusChanged (5), LineStatusChanged (6): they come once the initial load has been
// taken over (before it the protocol layer hands them to the site's directory, of which the load
// is made). The site model updates its table, its rows and call links, and hands the call part to
// my calls.

void CConsoleModel::OnExtensionStatusChanged(const SExtensionStatusChanged& changed)
{
    m_site.OnExtensionStatusChanged(
        changed, [this](int party) { return IsViewEnabled(party); }, m_myExtension);
}

void CConsoleModel::OnLineStatusChanged(const SLineStatusChanged& changed)
{
    m_site.OnLineStatusChanged(changed, [this](int party) { return IsViewEnabled(party); });
}

// ---- OnlineStatus (26): it comes before the initial load as well; only the server administration
// hears of it then, the rows wait for the load.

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
