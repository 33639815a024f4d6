#include "CChatWindowList.h"

#include "CACChatClient.h"
#include "CConversation.h"
#include "Logger.h"

CChatWindowList::CChatWindowList(HWND hOwner, CACChatClient* client, IChatSound* sound)
    : m_hOwner(hOwner), m_pClient(client), m_pSound(sound)
{
}

CChatWindowList::~CChatWindowList()
{
    for (auto& [number, window] : m_windows)
        delete window;
}

CConversation* CChatWindowList::Find(int nPartnerId) const
{
    for (const auto& [number, window] : m_windows)
        if (window->GetPartnerId() == nPartnerId)
            return window;
    return nullptr;
}

void CChatWindowList::Raise(int nPartnerId)
{
    if (CConversation* window = Find(nPartnerId))
    {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    }
}

bool CChatWindowList::Start(const CChatWindowRequest& request)
{
    PV_TRACE("CChatWindowList::Start");
    auto* window = new CConversation(
        request.bOpenedByOperator, m_hOwner, m_pClient, m_pSound, m_pClient && m_pClient->m_bNewMessagePopUp,
        m_pClient && m_pClient->m_bMessageSoundEnabled, request.nPartnerNumber, request.partnerName, true,
        request.nOwnNumber, request.ownName, request.nOwnId, request.nPartnerId);
    if (!window->Create(nullptr))
    {
        delete window;
        return false;
    }
    const int offset = kCascadeStep * static_cast<int>(m_windows.size());
    window->move(window->pos() + QPoint(offset, offset));
    m_windows.emplace_back(request.nPartnerNumber, window);
    return true;
}

void CChatWindowList::OnChatDone(int nPartnerId)
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it)
    {
        if (it->second->GetPartnerId() != nPartnerId)
            continue;
        // The window is still in its own close handling: it goes once that has returned.
        CConversation* window = it->second;
        m_windows.erase(it);
        window->hide();
        window->deleteLater();
        return;
    }
}

void CChatWindowList::AddMessage(int nPartnerId, int nSenderId, const CString& text)
{
    if (CConversation* window = Find(nPartnerId))
    {
        window->AddMessage(nSenderId, text);
        // The operator's own line, as the server returns it, was not received: the status line
        // keeps what it said ("last message received", or the partner typing).
        if (nSenderId == window->GetPartnerId())
            window->DisplayTypingNotification(CString());
    }
}

void CChatWindowList::DisplayTypingNotification(int nPartnerId, const CString& name)
{
    if (CConversation* window = Find(nPartnerId))
        window->DisplayTypingNotification(name);
}

void CChatWindowList::UpdateOnlineStatus(int nPartnerId, bool bOnline)
{
    for (auto& [number, window] : m_windows)
        if (window->GetPartnerId() == nPartnerId)
            window->UpdateOnlineStatus(bOnline);
}

void CChatWindowList::RefreshBackgrounds()
{
    for (auto& [number, window] : m_windows)
        window->RefreshBackground();
}
