#include "CChatWindowList.h"

#include "CACChatClient.h"
#include "CConversation.h"
#include "Logger.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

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
    // Every window shows (one opened by a message too, so that the operator sees it when she
    // looks); only the operator's own takes the keyboard.
    auto* window = new CConversation(
        true, m_hOwner, m_pClient, m_pSound, m_pClient && m_pClient->m_bNewMessagePopUp,
        m_pClient && m_pClient->m_bMessageSoundEnabled, request.nPartnerNumber, request.partnerName, true,
        request.nOwnNumber, request.ownName, request.nOwnId, request.nPartnerId);
    const int offset = kCascadeStep * static_cast<int>(m_windows.size());
    // A window the operator did not ask for leaves the keyboard where she works and stands clear of
    // the calls: the pop-up and the sound tell her of it.
    const bool aside = !request.bOpenedByOperator;
    if (aside)
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    const QRect calls = m_callsArea ? m_callsArea() : QRect();
    const bool placed = aside && m_pCallsHolder && m_pCallsHolder->isVisible() && calls.isValid();
    if (placed)
    {
        // The frame the window manager draws around the window, as it draws the holder's.
        const QSize frame = m_pCallsHolder->frameGeometry().size() - m_pCallsHolder->geometry().size();
        const QRect screen = m_pCallsHolder->screen()->availableGeometry();
        const QPoint at = PlaceClearOf(calls, m_pCallsHolder->frameGeometry(), screen, window->size() + frame);
        // move() places the frame's top left corner.
        window->move(at + QPoint(offset, offset));
    }
    if (!window->Create(nullptr))
    {
        delete window;
        return false;
    }
    if (!placed)
        window->move(window->pos() + QPoint(offset, offset));
    m_windows.emplace_back(request.nPartnerNumber, window);
    return true;
}

QPoint CChatWindowList::PlaceClearOf(const QRect& calls, const QRect& mainFrame, const QRect& screen,
                                     const QSize& size)
{
    const int w = size.width(), h = size.height();
    const int top = std::clamp(mainFrame.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - h));
    const int left = std::clamp(calls.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - w));
    const QPoint candidates[] = {
        {mainFrame.right() + 1, top},     // right of the console
        {mainFrame.left() - w, top},      // left of it
        {left, calls.bottom() + 1},       // below the calls
        {left, calls.top() - h},          // above them
    };
    for (const QPoint& at : candidates)
    {
        const QRect frame(at, size);
        if (screen.contains(frame) && !frame.intersects(calls))
            return at;
    }
    // Nothing fits whole: the corner of the screen farthest from the calls.
    const bool right = calls.center().x() < screen.center().x();
    const bool below = calls.center().y() < screen.center().y();
    return {right ? screen.right() + 1 - w : screen.left(), below ? screen.bottom() + 1 - h : screen.top()};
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
