/*
 * Runs one private chat as a window: incoming lines go into the history, typed text goes out
 * through the chat client, and the owner is told when the user closes. AddMessage is the way in;
 * it classifies the sender, adds the line and, unless the window is in front, goes on to sound and
 * pop-up. OnOK is the way out, exchanging the input box with m_strInput through UpdateData.
 * m_bPartnerOnline decides title, input box and send button together in ApplyOnlineState. The chat
 * client and sound pointers may be null, are tested before use and are not deleted here.
 */
#include "CConversation.h"

#include "CColorButton.h"
#include "CSmarterRichEdit.h"
#include "CTaskbarNotifier.h"
#include "CTransparentStatic.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "QwdDateText.h"
#include "QwdNotifyMessages.h"
#include "QwdResource.h"
#include "QwdStrings.h"
#include "QwdTheme.h"
#include "UiText.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QUrl>

#include <mutex>

namespace
{
constexpr int kMaxInput = 400;
constexpr int kWidth = 440;
constexpr int kHeight = 420;

std::mutex g_openerMutex;
std::function<bool(const QUrl&)> g_linkOpener;

// The first count characters of the text (characters, not bytes).
QString Cut(const QString& text, int longerThan, int keep)
{
    // Up to longerThan characters the text stays whole; beyond that, keep characters and three
    // dots remain. With keep three less than longerThan, the result never exceeds longerThan.
    if (text.size() <= longerThan)
        return text;
    return text.left(keep) + "...";
}
} // namespace

CConversation::CConversation(bool bShowNormally, HWND hOwner, CACChatClient* pChatClient, IChatSound* pSound,
                             bool bShowPopups, bool bAskForSound, int nPartnerNumber,
                             const CString& strPartnerName, bool bPartnerOnline, int nOwnNumber,
                             const CString& strOwnName, int nOwnId, int nPartnerId)
    : CDialog(IDD_CONVERSATION, nullptr), m_bShowNormally(bShowNormally), m_hOwner(hOwner),
      m_pChatClient(pChatClient), m_pSound(pSound), m_bShowPopups(bShowPopups), m_bAskForSound(bAskForSound),
      m_nPartnerNumber(nPartnerNumber), m_strPartnerName(strPartnerName), m_bPartnerOnline(bPartnerOnline),
      m_nOwnNumber(nOwnNumber), m_strOwnName(strOwnName), m_nOwnId(nOwnId), m_nPartnerId(nPartnerId)
{
    // A nameless partner or operator goes by number, so the title, headers and pop-ups have
    // something to show.
    if (m_strPartnerName.IsEmpty())
        m_strPartnerName.Format("%d", m_nPartnerNumber);
    if (m_strOwnName.IsEmpty())
        m_strOwnName.Format("%d", m_nOwnNumber);

    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    QwdTheme::PrepareWindow(this, false);
    resize(kWidth, kHeight);
    setMinimumSize(320, 300);

    m_pHistory = RegisterControl(IDC_CHAT_HISTORY, new CSmarterRichEdit(this));
    m_pChatHistory = std::make_unique<CChatHistory>(m_pHistory->document());
    m_pHistory->SetLinkHandler([this](const QUrl& url) { OnEnLinkOutput(url); });
    m_pStatus = RegisterControl(IDC_CHAT_STATUS, new CTransparentStatic(this));
    m_pInput = RegisterControl(IDC_CHAT_INPUT, new QPlainTextEdit(this));
    m_pInput->setTabChangesFocus(true);
    // The filter sees the box's keys before the box does, which lets Enter send instead of
    // starting a new line.
    m_pInput->installEventFilter(this);
    m_pSend = RegisterControl(IDC_CHAT_SEND, new CColorButton("Send", this));

    // The history on its light grey, the input on white.
    QPalette history = m_pHistory->palette();
    history.setColor(QPalette::Base, QColor(242, 243, 247));
    m_pHistory->setPalette(history);
    m_pHistory->setFrameShape(QFrame::StyledPanel);
    QPalette input = m_pInput->palette();
    input.setColor(QPalette::Base, Qt::white);
    m_pInput->setPalette(input);
    QPalette status = m_pStatus->palette();
    status.setColor(QPalette::WindowText, QwdTheme::Ink());
    m_pStatus->setPalette(status);

    QObject::connect(m_pSend, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(m_pInput, &QPlainTextEdit::textChanged, this, [this] { OnInputChanged(); });
    AddMessageHandler(WM_TASKBAR_NOTIFIER_CLICKED, &CConversation::OnTaskbarNotifierClicked);
    // Needs all four controls to exist, so it comes last; resizeEvent repeats it for later sizes.
    LayoutControls();
}

CConversation::~CConversation()
{
    RemoveMsgPopup();
}

BOOL CConversation::OnInitDialog()
{
    PV_TRACE("CConversation::OnInitDialog");
    CDialog::OnInitDialog();
    m_pSend->SetConsoleColors();
    if (!m_bShowNormally)
        setWindowState(windowState() | Qt::WindowMinimized);
    RefreshBackground();
    return TRUE;
}

void CConversation::SendToOwner(UINT message, WPARAM wParam)
{
    // SendMessage returns only after the owner has handled the message. On WM_APP_CHAT_DONE the
    // owner may delete this window meanwhile, so no member may be used after that call.
    if (m_hOwner && ::IsWindow(m_hOwner))
        ::SendMessage(m_hOwner, message, wParam, 0);
}

bool CConversation::DoDataExchange(bool bSaveAndValidate)
{
    // Blocks a second exchange while text is being copied. Towards the box, text is written only
    // when it differs, because setPlainText would move the cursor, drop the undo history and raise
    // textChanged for nothing.
    if (m_bExchanging)
        return true;
    m_bExchanging = true;
    if (bSaveAndValidate)
        m_strInput = FromQString(m_pInput->toPlainText().left(kMaxInput));
    else if (FromQString(m_pInput->toPlainText()) != m_strInput)
        m_pInput->setPlainText(ToQString(m_strInput));
    m_bExchanging = false;
    // Runs for both directions of the exchange, so each one made while the partner is offline adds
    // the offline note to the history.
    if (!m_bPartnerOnline)
        AddMessage(-1, QwdLoadString(IDS_PARTNER_OFFLINE));
    ApplyOnlineState();
    return true;
}

void CConversation::UpdateOnlineStatus(bool bOnline)
{
    m_bPartnerOnline = bOnline;
    ApplyOnlineState();
}

void CConversation::ApplyOnlineState()
{
    CString title;
    if (m_bPartnerOnline)
    {
        // The arguments fix the form of the string resource: first an integer placeholder, then a
        // string one. The offline title below follows the same order.
        title.Format(QwdLoadString(IDS_TALKING_TO), m_nPartnerNumber, m_strPartnerName.GetString());
        SetWindowText(title);
        m_pInput->setEnabled(true);
        m_pSend->setEnabled(true);
        m_pInput->setFocus();
    }
    else
    {
        title.Format(QwdLoadString(IDS_PARTNER_IS_OFFLINE), m_nPartnerNumber, m_strPartnerName.GetString());
        SetWindowText(title);
        // Clearing raises textChanged at once; the flag keeps OnInputChanged from reporting this
        // as the operator's end of typing, though the remembered length still drops to 0.
        m_bInputByWindow = true;
        m_pInput->clear();
        m_bInputByWindow = false;
        m_pInput->setEnabled(false);
        m_pSend->setEnabled(false);
        m_pStatus->clear();
    }
}

CString CConversation::ShownText(const CString& text)
{
    // Only a text that may be too long is converted to count its characters.
    if (text.GetLength() <= kMaxShownCharacters)
        return text;
    const QString characters = ToQString(text);
    if (characters.size() <= kMaxShownCharacters)
        return text;
    CString note;
    // A message 25 characters over the limit keeps its first kMaxShownCharacters characters and
    // gets a note that says 25.
    note.Format("\n[... %d more characters of this message are not shown]",
                static_cast<int>(characters.size() - kMaxShownCharacters));
    CString shown = FromQString(characters.left(kMaxShownCharacters));
    shown += note;
    return shown;
}

void CConversation::AddMessage(int nSenderId, const CString& fullText)
{
    PV_TRACE("CConversation::AddMessage");
    // The shortened text is used from here on, for the history and the pop-up alike.
    const CString text = ShownText(fullText);
    const QDateTime now = QDateTime::currentDateTime();
    const CString time = QwdDateText::Time(now.time());
    const CString date = QwdDateText::Date(now.date());
    CChatHistory::ELineKind kind = CChatHistory::LineSystem;
    // A valid sender other than the partner counts as the operator; a sender that is no valid
    // extension gives a system line.
    if (IsValidExtension(nSenderId))
        kind = nSenderId == m_nPartnerId ? CChatHistory::LinePartner : CChatHistory::LineOwn;
    CString header;
    if (kind == CChatHistory::LineSystem)
        header = text;
    else
        header.Format(QwdLoadString(IDS_CHAT_LINE_HEADER),
                      (kind == CChatHistory::LinePartner ? m_strPartnerName : m_strOwnName).GetString(),
                      time.GetString());
    m_pChatHistory->AddLine(kind, header, text, date);
    m_pHistory->ScrollToEnd();

    // A minimized window starts the timer whose ticks flash the taskbar entry; restoring the
    // window or clicking the pop-up ends it.
    if (IsWindowMinimized())
        SetTimer(kFlashTimer, 500);
    else
        m_pHistory->viewport()->update();
    // A window in front needs no further notice. A minimized one, or one open behind another
    // program, goes on to the sound and pop-up.
    if (!IsWindowMinimized() && IsForegroundWindow())
        return;
    ShowTaskbarNotifier(FormatPopupText(m_strPartnerName, text));
}

CString CConversation::FormatPopupText(const CString& partnerName, const CString& text)
{
    // A name of 20 characters becomes 15 and three dots, 18 in all; a name of 18 stays whole. A
    // body of 71 becomes 67 and three dots, 70 in all.
    const QString name = Cut(ToQString(partnerName), 18, 15);
    const QString body = Cut(ToQString(text), 70, 67);
    CString out;
    out.Format(QwdLoadString(IDS_SAYS), FromQString(name).GetString(), FromQString(body).GetString());
    return out;
}

void CConversation::ShowTaskbarNotifier(const CString& text)
{
    // The sound comes before the pop-up test, so it plays even with pop-ups switched off.
    if (m_bAskForSound && m_pSound)
        m_pSound->PlayMessageSound();
    if (!m_bShowPopups)
        return;
    // One pop-up at a time: the one for the previous message goes before the new one is made.
    RemoveMsgPopup();
    const int option = m_pChatClient ? m_pChatClient->m_displayColorOption : 0;
    m_pPopup = std::make_unique<CTaskbarNotifier>();
    m_pPopup->Create(this);
    // Without a skin there is nothing to size or draw the pop-up with, so it is dropped; the
    // message is already in the history.
    if (!m_pPopup->SetSkin(NotifierSkinForDisplayOption(option), -1, -1, -1))
    {
        m_pPopup.reset();
        return;
    }
    m_pPopup->SetTextFont("Verdana", 78, 0, 4);
    m_pPopup->SetTextColor(RGB(0, 0, 0), RGB(0, 0, 200));
    const int w = m_pPopup->GetState().GetSkinWidth();
    const int h = m_pPopup->GetState().GetSkinHeight();
    // Measured from the skin, so it has to follow SetSkin: a skin of 200 by 100 gives a text area
    // from (10, 20) to (190, 80).
    m_pPopup->SetTextRect(RECT{10, 20, w - 10, h - 20});
    // The pop-up takes no focus: the window the user works in keeps it.
    const DWORD stay = m_pChatClient ? m_pChatClient->GetToasterTimeoutMs() : 5000;
    m_pPopup->Show(text, 0, stay, 500, 3);
}

LRESULT CConversation::OnTaskbarNotifierClicked(WPARAM, LPARAM)
{
    PV_TRACE("CConversation::OnTaskbarNotifierClicked");
    if (m_bAskForSound && m_pSound)
        m_pSound->StopMessageSound();
    KillTimer(kFlashTimer);
    if (IsWindowMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    else if (!IsForegroundWindow())
        lower();
    RemoveMsgPopup();
    return 0;
}

void CConversation::RemoveMsgPopup()
{
    m_pPopup.reset();
}

bool CConversation::IsOpenableLink(const QUrl& url)
{
    // Accepts http and https with a host and mailto with a recipient part. Anything else is
    // refused, such as a file link or a web address without a host.
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "mailto")
        return !url.path().isEmpty();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void CConversation::SetLinkOpener(std::function<bool(const QUrl&)> opener)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    g_linkOpener = std::move(opener);
}

void CConversation::OnEnLinkOutput(const QUrl& url)
{
    PV_TRACE("CConversation::OnEnLinkOutput");
    // A partner's text decides what the link says: only web pages and mail open.
    if (!IsOpenableLink(url))
    {
        PV_LOG_ERR << "a chat link that is not a web or mail address was not opened";
        return;
    }
    std::function<bool(const QUrl&)> opener;
    {
        // The opener is copied under the lock and called after it is released, so an opener may
        // itself call SetLinkOpener without blocking.
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = g_linkOpener;
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void CConversation::DisplayTypingNotification(const CString& name)
{
    CString text;
    if (!name.IsEmpty())
        text.Format(QwdLoadString(IDS_IS_TYPING), name.GetString());
    else
    {
        // An empty name means that typing is over. The time shown is the moment of this call, not
        // a stored arrival time, so the call should come when the message does.
        const QDateTime now = QDateTime::currentDateTime();
        const CString when = QwdDateText::Date(now.date()) + " " + QwdDateText::Time(now.time());
        text.Format(QwdLoadString(IDS_LAST_MESSAGE_RECEIVED), when.GetString());
    }
    m_pStatus->setText(ToQString(text));
    update(m_pStatus->geometry());
}

void CConversation::RefreshBackground()
{
    const int option = m_pChatClient ? m_pChatClient->m_displayColorOption : 0;
    m_nBackgroundId = BackgroundBitmapForDisplayOption(option);
    // A picture that cannot be loaded leaves a null pixmap, and paintEvent then fills the window
    // with the palette's colour.
    m_background = QPixmap(QString(":/bmp/%1.png").arg(m_nBackgroundId));
    update();
}

void CConversation::OnOK()
{
    PV_TRACE("CConversation::OnOK");
    // UpdateData(TRUE) brings the typed text into m_strInput, cut to 400 characters; an empty text
    // sends nothing. Nothing is added to the history here.
    if (UpdateData(TRUE) && !m_strInput.IsEmpty())
    {
        if (m_pChatClient)
            m_pChatClient->SendPrivateMessage(m_nOwnId, m_nPartnerId, m_strInput);
        m_strInput.Empty();
        // Writes the emptied text back to the box. That change passes through OnInputChanged, so a
        // sent message is followed by an end-of-typing notice.
        UpdateData(FALSE);
    }
    m_pInput->setFocus();
}

void CConversation::OnCancel()
{
    // Closing (the close box or Escape) only tells the owner, which deletes the window.
    SendToOwner(WM_APP_CHAT_DONE, static_cast<WPARAM>(m_nPartnerId));
}

void CConversation::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kFlashTimer)
        QApplication::alert(this, 500);
}

void CConversation::OnInputChanged()
{
    // At most 400 characters.
    const QString text = m_pInput->toPlainText();
    if (text.size() > kMaxInput)
    {
        QTextCursor cursor = m_pInput->textCursor();
        // setPlainText puts the cursor at the start, so its place is kept and limited to the new
        // end: after a paste that leaves 450 characters with the cursor at 450, it goes to 400.
        const int position = std::min(cursor.position(), kMaxInput);
        m_pInput->setPlainText(text.left(kMaxInput));
        cursor = m_pInput->textCursor();
        cursor.setPosition(position);
        m_pInput->setTextCursor(cursor);
        // setPlainText has already called this method again for the shortened text, so going on
        // here would work with the old, longer one.
        return;
    }
    // A notice for a change of the operator's: an input emptied, or grown or shrunk to one
    // character. The window's own changes (going offline) and changes that leave the length as it
    // was (opening the window, a notice that arrives) send nothing.
    const int previous = m_nInputLength;
    // Updated even for the window's own changes, so that the next comparison starts from the real
    // length. Typing two letters and deleting both gives lengths 1, 2, 1, 0: typing, nothing,
    // typing, end. Pasting five characters into an empty box sends nothing.
    m_nInputLength = static_cast<int>(text.size());
    if (m_pChatClient && !m_bInputByWindow && m_nInputLength != previous)
    {
        if (text.isEmpty())
            m_pChatClient->SendEndOfTypingNotification(m_nOwnId, m_nPartnerId);
        else if (text.size() == 1)
            m_pChatClient->SendTypingNotification(m_nOwnId, m_nPartnerId);
    }
    m_pInput->viewport()->update();
}

bool CConversation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pInput && event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        // Modifier keys are not looked at, so Shift+Enter sends as well. Returning true keeps the
        // key from the box.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        {
            OnOK();
            return true;
        }
        if (key->key() == Qt::Key_Escape)
        {
            OnCancel();
            return true;
        }
    }
    return CDialog::eventFilter(watched, event);
}

bool CConversation::IsForegroundWindow() const
{
    return isActiveWindow();
}

bool CConversation::IsWindowMinimized() const
{
    return isMinimized();
}

void CConversation::changeEvent(QEvent* event)
{
    // Restored or maximized: the flashing ends.
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        KillTimer(kFlashTimer);
    CDialog::changeEvent(event);
}

void CConversation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_background.isNull())
    {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // The left nine tenths of the picture over the whole window.
    const QRect source(0, 0, static_cast<int>(m_background.width() * 0.9), m_background.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), m_background, source);
}

void CConversation::resizeEvent(QResizeEvent* event)
{
    CDialog::resizeEvent(event);
    LayoutControls();
}

void CConversation::LayoutControls()
{
    const int margin = 12;
    const int w = width();
    const int h = height();
    const int inputHeight = 70;
    const int sendWidth = 86;
    const int statusHeight = 20;
    // Worked upwards from the bottom edge, so the history takes whatever height is left. At 440 by
    // 420 this is 420 - 12 - 70 - 20 - 8 = 310: history from 16 to 310, status from 312 to 332,
    // input from 338 to 408.
    const int historyBottom = h - margin - inputHeight - statusHeight - 8;
    m_pHistory->setGeometry(margin, margin + 4, w - 2 * margin, historyBottom - margin - 4);
    m_pStatus->setGeometry(margin + 2, historyBottom + 2, w - 2 * margin - 4, statusHeight);
    // At a width of 440 the input is 440 - 36 - 86 + 4 = 322 wide and ends at 334, 8 pixels before
    // the send button at 342; both end at the same height.
    m_pInput->setGeometry(margin, h - margin - inputHeight, w - 3 * margin - sendWidth + 4, inputHeight);
    m_pSend->setGeometry(w - margin - sendWidth, h - margin - 32, sendWidth, 32);
}
