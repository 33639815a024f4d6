// Chat between console users and the operator's presence: the chat windows' requests to the
// Communications Manager, opening a chat from the extension list or on a message, typing notices,
// and the operator's availability for chat.
//
// It keeps no state of its own but the partner of the last text sent (where the server says a text
// it refused unread was not sent): the availability is one of the console's options, and what it
// needs of the rest of the model (the link, the operator's own extension, the extension records)
// it is passed by its owner. Used on the GUI thread only.
#pragma once

#include "CACChatClient.h"
#include "ConsoleProtocol.h"
#include "ExtensionData.h"
#include "MainWindowView.h"
#include "QWDMessage.h"

#include <functional>
#include <optional>

class CConsoleChat
{
public:
    // What the chat is passed of the rest of the model.
    struct SShared
    {
        // Sends a message to the Communications Manager (false when it could not be sent).
        std::function<bool(CQWDMessage&)> send;
        // The operator's own extension (its URL id) and dial number.
        std::function<int()> ownExtension;
        std::function<int()> ownDialNumber;
        // Whether the initial load has finished, and whether the all-extensions list has rows.
        std::function<bool()> isLoaded;
        std::function<bool()> hasExtensions;
        // The record of an extension (an invalid URL when there is none).
        std::function<CExtensionData(int url)> extension;
        // The record at an item of the extension list in view (none when the list is empty).
        std::function<std::optional<CExtensionData>(int item)> extensionInView;
        // Writes the console's options to the settings.
        std::function<void()> storeOptions;
        // The caption of the console's message boxes.
        std::function<CString()> caption;
    };

    CConsoleChat(IMainWindowView* view, CClientOptions& options, SShared shared);

    // The chat windows' requests (CACChatClient), under the operator's own id.
    void SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text);
    void SendTypingNotification(int nOwnId, int nPartnerId);
    void SendEndOfTypingNotification(int nOwnId, int nPartnerId);
    // Opens or raises the chat with the item of the extension list in view (-1: none).
    void OnExtensionsmenuChat(int item);
    // Opens a chat window; false (with the error shown) when it could not be created.
    bool StartCoversationWindow(bool bOpenedByOperator, int nPartnerNumber, const CString& partnerName,
                                const CString& ownName, int nOwnId, int nPartnerId);
    // Flips the operator's availability for chat, stores it and tells the Communications Manager.
    void OnChatAvailableforchat();
    // The caption of the availability command: what choosing it would switch to.
    CString GetChatMenuCaption() const;
    // The pop-up's text for a caller (or a chat partner): two lines, each cut to 21 characters and
    // "...", "unknown" for an empty one, without line breaks.
    static CString FormatTaskbarPopupText(const CString& first, const CString& second);

    // The server's chat messages (27, 33, 34).
    void OnPrivateMessage(const ConsoleProtocol::SPrivateMessageRelay& chat);
    void OnTypingNotification(const ConsoleProtocol::STypingNotificationRelay& typing);
    void OnEndOfTypingNotification(const ConsoleProtocol::SEndOfTypingNotificationRelay& typing);
    // A text of the operator's was not passed on: its conversation says so, why, when to try
    // again and, when the server returns it, what the text said (101).
    void OnPrivateMessageNotSent(const ConsoleProtocol::SPrivateMessageNotSent& notSent);
    // What the conversation says of a text that was not passed on (refused: its words, if known).
    static CString NotSentText(int reason, int retryAfterSeconds, const CString& refused = CString());

private:
    template <class Record> bool Send(const Record& record);
    void ShowTyping(int sender, bool typing);
    void ShowRefusal(const CString& text);

    IMainWindowView* m_pView;
    CClientOptions& m_options;
    SShared m_shared;
    int m_nLastPartner = 0;
};
