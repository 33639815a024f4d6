// What a chat window needs of its owner: the console's display options, the three requests that
// carry chat to the Communications Manager, and the chat sound. The console implements them.
#pragma once

#include "CString.h"
#include "PVCDisplayOption.h"
#include "WinTypes.h"

// The console's display and notification options as the main window read them from its settings:
// the copy the main window works with, and the part the shared windows read.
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

    bool m_bShowPopUps = false;
    bool m_bBringToFront = true;
    bool m_bNewMessagePopUp = true;
    // A double click on an extension calls it (true) or opens a chat (false).
    bool m_bDefaultExtensionAction = true;
    bool m_bMinimizeToTray = false;
    bool m_bShowMenuBar = true;
    bool m_bShowMinimizeInfo = true;
    bool m_bAvailableForChat = true;
    bool m_bCallSoundEnabled = true;
    bool m_bMessageSoundEnabled = true;
    bool m_bThreeTabs = true;
    CString m_strMessageSoundFile;
    CString m_strCallSoundFile;
    // EPVCDisplayOption; any value outside 1-3 shows the default scheme.
    int m_displayColorOption = PVCDisplayDefault;
    int m_nPopupTimeout = 1;
    bool m_bSortByNumber = true;
    // Click to dial: a double click dials (0) or opens the entry for editing.
    int m_nDoubleClickAction = 0;
    // Click to dial: the outbound access code put before external numbers ("" or 81-88, 9).
    CString m_strPreferredHuntGroup;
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

// The owner's new-message sound: a chat window starts it when a line pops up and stops it when
// the pop-up is clicked. Both run on the window's thread.
class IChatSound
{
public:
    virtual ~IChatSound() = default;
    virtual void PlayMessageSound() = 0;
    virtual void StopMessageSound() = 0;
};
