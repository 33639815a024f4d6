/*
 * Turns the operator's chat actions into protocol records, and the server's chat records into
 * calls on the main window's view. Outgoing records go through Send, which hands the finished
 * message to the link callback in m_shared. A chat opened from the extension list and one opened
 * by an incoming text meet in StartCoversationWindow, so both build the same request and report
 * failure alike. m_nLastPartner ties the two directions together: SendPrivateMessage sets it, and
 * OnPrivateMessageNotSent falls back on it. The owner has to fill in the callbacks before use,
 * because calling an empty std::function throws.
 */
#include "ConsoleChat.h"

#include "ConsoleStrings.h"
#include "Logger.h"
#include "NumberingPlan.h"

namespace
{
// One line of the pop-up: "unknown" when empty, at most 21 characters and "...", no line breaks.
CString PopupLine(const CString& text)
{
    // The cut comes before the line breaks are removed, so breaks count towards the 21. A text of
    // 21 characters stays whole; one of 25 becomes its first 21 and "...", 24 in all.
    CString line = text.IsEmpty() ? ConsoleLoadString(IDS_POPUP_UNKNOWN) : text;
    if (line.GetLength() > 21)
    {
        CString cut;
        cut.Format("%s...", line.Left(21).GetString());
        line = cut;
    }
    line.Remove('\r');
    line.Remove('\n');
    return line;
}
} // namespace

// The view is kept as a plain pointer and the options as a reference, and neither is freed here,
// so both must outlive this object.
CConsoleChat::CConsoleChat(IMainWindowView* view, CClientOptions& options, SShared shared)
    : m_pView(view), m_options(options), m_shared(std::move(shared))
{
}

// The record type brings its own message id in kId, so the id and the fields written after it
// cannot come from different records.
template <class Record> bool CConsoleChat::Send(const Record& record)
{
    CQWDMessage message(Record::kId);
    ConsoleProtocol::Write(message, record);
    return m_shared.send(message);
}

void CConsoleChat::ShowRefusal(const CString& text)
{
    m_pView->MessageBox(text, m_shared.caption(), MB_OK);
}

void CConsoleChat::SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text)
{
    ConsoleProtocol::SPrivateMessage msg;
    msg.sender = nOwnId;
    msg.receiver = nPartnerId;
    msg.text = text;
    // Only one partner is kept: after texts to 12 and then 15, a refusal that names nobody is
    // shown in the chat with 15.
    m_nLastPartner = nPartnerId;
    Send(msg);
}

void CConsoleChat::SendTypingNotification(int nOwnId, int nPartnerId)
{
    ConsoleProtocol::STypingNotification msg;
    msg.sender = nOwnId;
    msg.receiver = nPartnerId;
    Send(msg);
}

void CConsoleChat::SendEndOfTypingNotification(int nOwnId, int nPartnerId)
{
    ConsoleProtocol::SEndOfTypingNotification msg;
    msg.sender = nOwnId;
    msg.receiver = nPartnerId;
    Send(msg);
}

void CConsoleChat::OnExtensionsmenuChat(int item)
{
    PV_TRACE("CConsoleChat::OnExtensionsmenuChat");
    if (item < 0 || !m_shared.isLoaded())
        return;
    const std::optional<CExtensionData> inView = m_shared.extensionInView(item);
    if (!inView)
        return;
    const CExtensionData& partner = *inView;
    if (!IsValidExtension(partner.m_url))
        return;
    const int ownExtension = m_shared.ownExtension();
    // Tested before the online state, so that the operator's own row gets its own explanation
    // whether or not it counts as online.
    if (partner.m_url == ownExtension)
    {
        ShowRefusal(ConsoleLoadString(IDS_NO_ACTION_OWN_EXTENSION));
        return;
    }
    if (!partner.m_online)
    {
        CString text;
        text.Format(ConsoleLoadString(IDS_CHAT_PARTNER_OFFLINE).GetString(), partner.m_nDialNumber);
        ShowRefusal(text);
        return;
    }
    // An open conversation is brought forward instead of a second window being created for the
    // same partner.
    if (m_pView->IsInChatWith(partner.m_url))
    {
        m_pView->RaiseChatWindow(partner.m_url);
        return;
    }
    // The own record is needed for the name in the window. If it is invalid, nothing opens and no
    // box is shown.
    const CExtensionData own = m_shared.extension(ownExtension);
    if (IsValidExtension(own.m_url))
        StartCoversationWindow(true, partner.m_nDialNumber, partner.m_name, own.m_name, ownExtension,
                               partner.m_url);
}

bool CConsoleChat::StartCoversationWindow(bool bOpenedByOperator, int nPartnerNumber,
                                          const CString& partnerName, const CString& ownName, int nOwnId,
                                          int nPartnerId)
{
    PV_TRACE("CConsoleChat::StartCoversationWindow");
    CChatWindowRequest request;
    request.bOpenedByOperator = bOpenedByOperator;
    request.nPartnerNumber = nPartnerNumber;
    request.partnerName = partnerName;
    // The own dial number is fetched here and not passed in, unlike the own id and name, so
    // callers cannot supply a different one.
    request.nOwnNumber = m_shared.ownDialNumber();
    request.ownName = ownName;
    request.nOwnId = nOwnId;
    request.nPartnerId = nPartnerId;
    if (m_pView->StartConversationWindow(request))
        return true;
    ShowRefusal(ConsoleLoadString(IDS_CONVERSATION_NOT_CREATED));
    return false;
}

void CConsoleChat::OnChatAvailableforchat()
{
    PV_TRACE("CConsoleChat::OnChatAvailableforchat");
    // The flip comes first, so the stored option and the notification both carry the new value:
    // from available, false is stored and online goes out as 0.
    m_options.m_bAvailableForChat = !m_options.m_bAvailableForChat;
    m_shared.storeOptions();
    ConsoleProtocol::SOnlineStatusNotification msg;
    msg.url.Format("%d", m_shared.ownExtension());
    msg.online = m_options.m_bAvailableForChat ? 1 : 0;
    Send(msg);
}

CString CConsoleChat::GetChatMenuCaption() const
{
    return ConsoleLoadString(m_options.m_bAvailableForChat ? IDS_UNAVAILABLE_FOR_CHAT
                                                           : IDS_AVAILABLE_FOR_CHAT);
}

CString CConsoleChat::FormatTaskbarPopupText(const CString& first, const CString& second)
{
    CString text;
    // PopupLine has already taken the breaks out of both parts, so the one in the template is the
    // only one left. An empty first text and "Front desk" give "unknown" above "Front desk".
    text.Format(ConsoleLoadString(IDS_POPUP_TEXT).GetString(), PopupLine(first).GetString(),
                PopupLine(second).GetString());
    return text;
}

// ---- The server's chat messages.

void CConsoleChat::OnPrivateMessage(const ConsoleProtocol::SPrivateMessageRelay& chat)
{
    if (!m_shared.hasExtensions())
    {
        PV_LOG_ERR << "a chat message arrived before this console has had its site: it cannot be shown";
        return;
    }
    const int ownExtension = m_shared.ownExtension();
    const int sender = chat.sender;
    const int addressee = chat.receiver;
    const CString& text = chat.text;
    // The conversation is filed under the other side, whoever wrote the text. With own extension
    // 20, a text from 20 to 31 and one from 31 to 20 both belong to partner 31.
    const int partner = sender == ownExtension ? addressee : sender;
    const CExtensionData partnerRecord = m_shared.extension(partner);
    const CExtensionData ownRecord = m_shared.extension(ownExtension);
    if (!IsValidExtension(partnerRecord.m_url) || !IsValidExtension(ownRecord.m_url))
    {
        PV_LOG_ERR << "a chat message of " << sender << " to " << addressee
                   << " names an extension this console does not know: it cannot be shown";
        return;
    }
    // The window must exist before the text is handed to it. If it cannot be created,
    // StartCoversationWindow has already told the operator, and the text is not shown.
    if (!m_pView->IsInChatWith(partner) &&
        !StartCoversationWindow(false, partnerRecord.m_nDialNumber, partnerRecord.m_name, ownRecord.m_name,
                                ownExtension, partner))
        return;
    m_pView->ChatMessage(partner, sender, text);
}

CString CConsoleChat::NotSentText(int reason, int retryAfterSeconds, const CString& refused)
{
    CString seconds;
    // Zero and negative waits also read "1 second", so the sentence never asks for a wait of 0; 5
    // gives "5 seconds".
    if (retryAfterSeconds <= 1)
        seconds = "1 second";
    else
        seconds.Format("%d seconds", retryAfterSeconds);
    CString text;
    // Any reason other than AddresseeBehind, including a number this console does not know, gets
    // the second wording.
    if (reason == static_cast<int>(ConsoleProtocol::EChatNotSentReason::AddresseeBehind))
        text.Format("Your message was not sent: the other console has not yet taken the messages sent to it. "
                    "Please try again in %s.",
                    seconds.GetString());
    else
        text.Format("Your message was not sent: messages were sent faster than the Halvendrix Console "
                    "Communications Manager passes them on. Please try again in %s.",
                    seconds.GetString());
    // The words themselves, so that they can be sent again: shown as they are, never as markup.
    if (!refused.IsEmpty())
    {
        // Appended after the formatting is done, so a percent sign in the operator's words is not
        // read as a placeholder.
        text += " It said:\n";
        text += refused;
    }
    return text;
}

void CConsoleChat::OnPrivateMessageNotSent(const ConsoleProtocol::SPrivateMessageNotSent& notSent)
{
    // A text refused unread names nobody: it was the last one sent.
    const int partner = notSent.receiver != 0 ? notSent.receiver : m_nLastPartner;
    const CString text = NotSentText(notSent.reason, notSent.retryAfterSeconds, notSent.text.value_or(CString()));
    // Told in the conversation (never in a box, which would hold back what the console is told).
    if (partner == 0 || !m_pView->IsInChatWith(partner))
    {
        PV_LOG_ERR << "a text to " << partner << " was not sent, and its conversation is closed: " << text;
        return;
    }
    // Neither side of the chat wrote this notice, so -1 goes where OnPrivateMessage passes the
    // sender's id.
    m_pView->ChatMessage(partner, -1, text);
}

void CConsoleChat::OnTypingNotification(const ConsoleProtocol::STypingNotificationRelay& typing)
{
    ShowTyping(typing.sender, true);
}

void CConsoleChat::OnEndOfTypingNotification(const ConsoleProtocol::SEndOfTypingNotificationRelay& typing)
{
    ShowTyping(typing.sender, false);
}

void CConsoleChat::ShowTyping(int sender, bool typing)
{
    if (!m_shared.hasExtensions())
        return;
    CExtensionData record = m_shared.extension(sender);
    if (!IsValidExtension(record.m_url))
        return;
    CString name = record.m_name;
    // An empty name is what tells the view that typing has ended, so a record without a usable
    // name shows its dial number instead.
    if (name.IsEmpty() || name == " ")
        name.Format("%d", record.m_nDialNumber);
    m_pView->ChatTypingNotification(sender, typing ? name : CString());
}
