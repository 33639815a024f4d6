// What a chat window needs of its owner: the console's display options and the three requests
// that carry chat to the Communications Manager. The console's main window implements it.
#pragma once

#include "CString.h"
#include "PVCDisplayOption.h"
#include "WinTypes.h"

// The console's display and notification options as the main window read them from its settings
// (the part the shared windows read).
class CClientOptions
{
public:
    // The pop-up time-out choice in milliseconds: 1 to 5 give 10 to 30 seconds in steps of 5,
    // anything else 5 seconds.
    DWORD GetToasterTimeoutMs() const
    {
        return m_nPopupTimeout >= 1 && m_nPopupTimeout <= 5 ? 5000u + 5000u * static_cast<DWORD>(m_nPopupTimeout)
                                                            : 5000u;
    }

    EPVCDisplayOption m_displayColorOption = PVCDisplayDefault;
    int m_nPopupTimeout = 0;
};

class CACChatClient : public CClientOptions
{
public:
    virtual ~CACChatClient() = default;
    // PrivateMessage (27): own id, partner id, text.
    virtual void SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text) = 0;
    // TypingNotification (33) and EndOfTypingNotification (34): own id, partner id.
    virtual void SendTypingNotification(int nOwnId, int nPartnerId) = 0;
    virtual void SendEndOfTypingNotification(int nOwnId, int nPartnerId) = 0;
};
