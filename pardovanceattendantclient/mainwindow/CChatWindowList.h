// The main window's chat windows: one per partner, in the order they were opened, owned by the
// main window. A window that closes tells the main window (WM_APP_CHAT_DONE), which takes it off
// the list at once and deletes it once its own handling is over.
#pragma once

#include "CString.h"
#include "MainWindowView.h"
#include "MessageRouting.h"

#include <QRect>

#include <functional>
#include <utility>
#include <vector>

class CACChatClient;
class CConversation;
class IChatSound;
class QWidget;

class CChatWindowList
{
public:
    // The windows talk to the owner window, carry their chat through the client and start the
    // owner's chat sound; they take the client's options (pop-up, sound) when they open.
    CChatWindowList(HWND hOwner, CACChatClient* client, IChatSound* sound);
    ~CChatWindowList();
    CChatWindowList(const CChatWindowList&) = delete;
    CChatWindowList& operator=(const CChatWindowList&) = delete;

    // The window of the partner (resource id), or null.
    CConversation* Find(int nPartnerId) const;
    bool IsInChatWith(int nPartnerId) const { return Find(nPartnerId) != nullptr; }
    // Restores the partner's window and brings it to the front.
    void Raise(int nPartnerId);
    // Opens a window for the partner, 40 pixels right and down of where it would open for every
    // window already open; false when it could not be created. A window the operator opens takes
    // the keyboard; one a partner's message opens does not, and stands clear of the calls.
    bool Start(const CChatWindowRequest& request);
    // The window where the operator handles calls, and where in it (Current Calls and the call
    // buttons, on the screen): a window that opens by itself is placed beside it, never over it.
    void SetCallsArea(QWidget* holder, std::function<QRect()> area)
    {
        m_pCallsHolder = holder;
        m_callsArea = std::move(area);
    }
    // Where a window of the size, opening by itself, stands clear of the calls area and the
    // window that holds it (mainFrame), on the screen: beside that window, else below or above
    // the calls area; the corner of the screen farthest from the calls when nothing fits.
    // size is the window's frame as the window manager will draw it.
    static QPoint PlaceClearOf(const QRect& calls, const QRect& mainFrame, const QRect& screen, const QSize& size);
    // The chat window closed (WM_APP_CHAT_DONE): the first window of the partner goes.
    void OnChatDone(int nPartnerId);

    // A line of the chat (and the partner's typing notice cleared), a typing notice, the
    // partner's on-line state, and the colour scheme.
    void AddMessage(int nPartnerId, int nSenderId, const CString& text);
    void DisplayTypingNotification(int nPartnerId, const CString& name);
    void UpdateOnlineStatus(int nPartnerId, bool bOnline);
    void RefreshBackgrounds();

    // The partners' dial numbers and windows, in the order opened.
    const std::vector<std::pair<int, CConversation*>>& Windows() const { return m_windows; }

    // How far each further window is moved right and down.
    static constexpr int kCascadeStep = 40;

private:
    HWND m_hOwner;
    CACChatClient* m_pClient;
    IChatSound* m_pSound;
    std::vector<std::pair<int, CConversation*>> m_windows;
    QWidget* m_pCallsHolder = nullptr;
    std::function<QRect()> m_callsArea;
};
