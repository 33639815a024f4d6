// Chat between console users and the operator's presence: the chat windows' requests to the
// Communications Manager, opening a chat from the extension list, and the availability for chat.
#include "PardovanceAttendantClientCore.h"

#include "ConsoleStrings.h"
#include "Logger.h"
#include "NumberingPlan.h"

namespace
{
// One line of the pop-up: "unknown" when empty, at most 21 characters and "...", no line breaks.
CString PopupLine(const CString& text)
{
    // The cut comes before the line breaks are removed, so a break among the first 21 characters
    // counts towards the limit: a longer text with one CR LF there ends as 19 characters and the
    // three dots.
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

void CPardovanceAttendantClientCore::SendPrivateMessage(int nOwnId, int nPartnerId, const CString& text)
{
    ConsoleProtocol::SPrivateMessage msg;
    msg.sender = nOwnId;
    msg.receiver = nPartnerId;
    msg.text = text;
    SendRecord(msg, true);
}

void CPardovanceAttendantClientCore::SendTypingNotification(int nOwnId, int nPartnerId)
{
    ConsoleProtocol::STypingNotification msg;
    msg.sender = nOwnId;
    msg.receiver = nPartnerId;
    SendRecord(msg, true);
}

void CPardovanceAttendantClientCore::SendEndOfTypingNotification(int nOwnId, int nPartnerId)
{
    ConsoleProtocol::SEndOfTypingNotification msg;
    msg.sender = nOwnId;
    msg.receiver = nPartnerId;
    SendRecord(msg, true);
}

void CPardovanceAttendantClientCore::OnExtensionsmenuChat(int item)
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnExtensionsmenuChat");
    const int view = m_bThreeTabs ? m_site.GetCurrentView() : 0;
    // The row is tested before GetExtensionData is asked for it, and nothing opens until the
    // initial load has filled the records.
    if (item < 0 || !m_site.GetExtensionList().HasRows() || !m_site.IsInitialLoadFinished())
        return;
    const CExtensionData partner = m_site.GetExtensionData(view, item);
    if (!IsValidExtension(partner.m_url))
        return;
    // Compared by m_url, the identity that the chat records carry as sender and receiver, and not
    // by the dial number that the operator sees.
    if (partner.m_url == m_myExtension)
    {
        ShowCommandRefusal(ConsoleLoadString(IDS_NO_ACTION_OWN_EXTENSION));
        return;
    }
    // Refused before a window opens; the text names the partner by dial number, since that is what
    // the operator knows.
    if (!partner.m_online)
    {
        CString text;
        text.Format(ConsoleLoadString(IDS_CHAT_PARTNER_OFFLINE).GetString(), partner.m_nDialNumber);
        ShowCommandRefusal(text);
        return;
    }
    // A partner has one conversation at a time: choosing Chat again brings the open window forward
    // instead of creating a second one.
    if (m_pView->IsInChatWith(partner.m_url))
    {
        m_pView->RaiseChatWindow(partner.m_url);
        return;
    }
    // The own record supplies the operator's name for the window. When it has no valid url,
    // nothing opens and no refusal is shown.
    const CExtensionData own = m_site.GetExtensionMapData(view, m_myExtension);
    if (IsValidExtension(own.m_url))
        StartCoversationWindow(true, partner.m_nDialNumber, partner.m_name, own.m_name, m_myExtension, partner.m_url);
}

// Packs both parties into one request for the view. A failure is told to the operator here, so a
// caller such as OnExtensionsmenuChat may ignore the result without the failure going unseen.
bool CPardovanceAttendantClientCore::StartCoversationWindow(bool bOpenedByOperator, int nPartnerNumber,
                                                            const CString& partnerName, const CString& ownName,
                                                            int nOwnId, int nPartnerId)
{
    PV_TRACE("CPardovanceAttendantClientDlg::StartCoversationWindow");
    CChatWindowRequest request;
    request.bOpenedByOperator = bOpenedByOperator;
    request.nPartnerNumber = nPartnerNumber;
    request.partnerName = partnerName;
    // The own dial number comes from the model and not from the caller, which passes nOwnId as the
    // separate identity used for messages.
    request.nOwnNumber = m_myDialNumber;
    request.ownName = ownName;
    request.nOwnId = nOwnId;
    request.nPartnerId = nPartnerId;
    if (m_pView->StartConversationWindow(request))
        return true;
    ShowCommandRefusal(ConsoleLoadString(IDS_CONVERSATION_NOT_CREATED));
    return false;
}

void CPardovanceAttendantClientCore::OnChatAvailableforchat()
{
    PV_TRACE("CPardovanceAttendantClientDlg::OnChatAvailableforchat");
    // Flipped first, so that the saved configuration and the record below both carry the new
    // state: from available, the flag becomes false and online goes out as 0.
    m_bAvailableForChat = !m_bAvailableForChat;
    WriteConfiguration();
    ConsoleProtocol::SOnlineStatusNotification msg;
    msg.url = DecimalText(m_myExtension);
    msg.online = m_bAvailableForChat ? 1 : 0;
    SendRecord(msg, true);
}

CString CPardovanceAttendantClientCore::GetChatMenuCaption() const
{
    // The caption names the state that a click leads to, not the present one: while available, the
    // menu offers to become unavailable.
    return ConsoleLoadString(m_bAvailableForChat ? IDS_UNAVAILABLE_FOR_CHAT : IDS_AVAILABLE_FOR_CHAT);
}

CString CPardovanceAttendantClientCore::FormatTaskbarPopupText(const CString& first, const CString& second)
{
    CString text;
    // Each part is shortened by itself, so a long name cannot push out the number, and an empty
    // part still shows as unknown.
    text.Format(ConsoleLoadString(IDS_POPUP_TEXT).GetString(), PopupLine(first).GetString(),
                PopupLine(second).GetString());
    return text;
}
