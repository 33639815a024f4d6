// The chat window: the history's rules (date header, colours, the partner colour, system lines,
// the size limit), hostile partner texts and names, links, the pop-up, typing notices, sending,
// the offline state, flashing and closing.
#include "CColorButton.h"
#include "CConversation.h"
#include "CSmarterRichEdit.h"
#include "CTaskbarNotifier.h"
#include "CTransparentStatic.h"
#include "QtTestSupport.h"
#include "QwdNotifyMessages.h"
#include "UiText.h"

#include <QDate>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{
constexpr int kOwnId = 11001;     // extension ids of the numbering plan
constexpr int kPartnerId = 11002;

struct Request
{
    std::string what;
    int own;
    int partner;
    std::string text;
};

class CRecordingChatClient : public CACChatClient
{
public:
    void SendPrivateMessage(int own, int partner, const CString& text) override
    {
        requests.push_back({"message", own, partner, text.str()});
    }
    void SendTypingNotification(int own, int partner) override { requests.push_back({"typing", own, partner, ""}); }
    void SendEndOfTypingNotification(int own, int partner) override
    {
        requests.push_back({"end", own, partner, ""});
    }
    std::vector<Request> requests;
};

// The owner's chat sound: what the window asked of it, in order.
class RecordingChatSound : public IChatSound
{
public:
    void PlayMessageSound() override { calls.push_back("play"); }
    void StopMessageSound() override { calls.push_back("stop"); }

    std::vector<std::string> calls;
};

// A chat window whose place on the desktop the test decides.
class CTestConversation : public CConversation
{
public:
    using CConversation::CConversation;
    bool m_bForeground = true;
    bool m_bMinimized = false;

protected:
    bool IsForegroundWindow() const override { return m_bForeground; }
    bool IsWindowMinimized() const override { return m_bMinimized; }
};

struct Fragment
{
    QString text;
    QTextCharFormat format;
    double indent;
};

std::vector<Fragment> Fragments(const QTextDocument* document)
{
    std::vector<Fragment> out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                out.push_back({it.fragment().text(), it.fragment().charFormat(), block.blockFormat().leftMargin()});
    return out;
}

class Conversation : public ::testing::Test
{
protected:
    std::unique_ptr<CTestConversation> Open(bool online = true, const CString& partnerName = "Anna")
    {
        auto window =
            std::make_unique<CTestConversation>(true, m_owner.Hwnd(), &m_client, &m_sound, true, true, 1002,
                                                partnerName, online, 1001, "Oscar", kOwnId, kPartnerId);
        window->Create();
        return window;
    }

    BritishLocale m_locale;
    CMessageRecorder m_owner;
    CRecordingChatClient m_client;
    RecordingChatSound m_sound;
};
} // namespace

TEST_F(Conversation, HistoryStartsWithTheDateAndColoursEachKindOfLine)
{
    auto window = Open();
    window->AddMessage(kOwnId, "hello Anna");
    window->AddMessage(kPartnerId, "hi Oscar");
    window->AddMessage(kPartnerId, "how are you?");
    window->AddMessage(-1, "Anna has left");

    const auto f = Fragments(window->GetHistory()->document());
    ASSERT_EQ(f.size(), 9u);
    // The date header: bold, colour 1, 11 points, once.
    EXPECT_TRUE(f[0].format.fontWeight() == QFont::Bold);
    EXPECT_EQ(f[0].format.foreground().color(), CChatHistory::kOwnColor);
    EXPECT_EQ(f[0].format.fontPointSize(), 11);
    // The date as the desktop's locale writes it, as the call log does.
    EXPECT_EQ(f[0].text, QDate::currentDate().toString("dd/MM/yyyy"));
    // Headers: the name and the time, colour 2 at 8 points, not indented.
    EXPECT_TRUE(f[1].text.contains(QRegularExpression("^Oscar \\(\\d\\d:\\d\\d\\)$"))) << f[1].text.toStdString();
    EXPECT_EQ(f[1].format.foreground().color(), CChatHistory::kHeaderColor);
    EXPECT_EQ(f[1].format.fontPointSize(), 8);
    EXPECT_EQ(f[1].indent, 0);
    // Own body: colour 1, not bold, indented.
    EXPECT_EQ(f[2].text, "hello Anna");
    EXPECT_EQ(f[2].format.foreground().color(), CChatHistory::kOwnColor);
    EXPECT_NE(f[2].format.fontWeight(), QFont::Bold);
    EXPECT_GT(f[2].indent, 30);
    // Partner bodies: bold in the partner colour, colour 3 of the table, added once.
    EXPECT_TRUE(f[3].text.startsWith("Anna ("));
    EXPECT_EQ(f[4].text, "hi Oscar");
    EXPECT_EQ(f[4].format.foreground().color(), CChatHistory::kPartnerColor);
    EXPECT_EQ(f[4].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(f[6].text, "how are you?");
    EXPECT_EQ(window->GetChatHistory().GetPartnerColorIndex(), 3);
    EXPECT_EQ(window->GetChatHistory().GetColorTable().size(), 4u);
    // A system line: its text as the header and again as the body.
    EXPECT_EQ(f[7].text, "Anna has left");
    EXPECT_EQ(f[8].text, "Anna has left");
    EXPECT_EQ(f[8].format.foreground().color(), CChatHistory::kOwnColor);
}

TEST_F(Conversation, HistoryIsEmptiedAtItsLimit)
{
    auto window = Open();
    const CString line(std::string(1000, 'x'));
    int lines = 0;
    while (window->GetHistory()->GetTextLength() < CChatHistory::kMaxCharacters)
    {
        window->AddMessage(kPartnerId, line);
        ++lines;
    }
    EXPECT_EQ(lines, 17); // 17 lines of about 1017 characters each
    window->AddMessage(kOwnId, "after the limit");
    const auto f = Fragments(window->GetHistory()->document());
    ASSERT_EQ(f.size(), 3u); // a new conversation: date, header, body
    EXPECT_EQ(f[0].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(f[2].text, "after the limit");
}

// Whatever the partner sends is shown as the characters it is: no markup, no rich-text control
// words, no control characters; names in the title, the status line and the pop-up likewise.
TEST_F(Conversation, HostileTextsAreShownAsText)
{
    const CString name = "<b>Eve</b>{\\rtf1 \\b";
    auto window = Open(true, name);
    window->m_bForeground = false;
    const CString texts[] = {
        "<a href=\"file:///etc/passwd\">click</a><img src=x onerror=alert(1)>",
        "}\\par\\pard{\\field{\\*\\fldinst HYPERLINK \"file:///etc\"}{\\fldrslt x}}\\b1 bold\\line",
        "ring\a\a\athe bell\x1b[31m and \x7f delete",
        "&lt;escaped&gt; &amp; <script>alert(1)</script>",
    };
    for (const CString& text : texts)
        window->AddMessage(kPartnerId, text);

    const QString plain = window->GetHistory()->document()->toPlainText();
    EXPECT_TRUE(plain.contains(QString::fromUtf8(texts[0].GetString())));
    EXPECT_TRUE(plain.contains(QString::fromUtf8(texts[1].GetString())));
    EXPECT_TRUE(plain.contains("ringthe bell[31m and  delete"));
    EXPECT_FALSE(plain.contains('\a'));
    EXPECT_TRUE(plain.contains(QString::fromUtf8(texts[3].GetString())));
    EXPECT_TRUE(plain.contains("<b>Eve</b>{\\rtf1 \\b ("));
    for (const auto& f : Fragments(window->GetHistory()->document()))
    {
        EXPECT_FALSE(f.format.isAnchor()) << f.text.toStdString();
        EXPECT_FALSE(f.format.isImageFormat());
    }
    EXPECT_EQ(window->GetWindowText(), "Talking to (1002) <b>Eve</b>{\\rtf1 \\b");

    window->DisplayTypingNotification(name);
    EXPECT_EQ(window->GetStatus()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window->GetStatus()->text(), "<b>Eve</b>{\\rtf1 \\b is typing a message...");
    ASSERT_NE(window->GetPopup(), nullptr);
    EXPECT_EQ(window->GetPopup()->GetText(), CConversation::FormatPopupText(name, texts[3]));
    window->DestroyWindow();
}

TEST_F(Conversation, OnlyWebAndMailLinksOpen)
{
    std::vector<std::string> opened;
    CConversation::SetLinkOpener([&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    });
    auto window = Open();
    window->AddMessage(kPartnerId, "see https://example.org/a?b=1, www.example.net. or mailto:help@example.org "
                                   "but not javascript:alert(1) file:///etc/passwd smb://host/share");
    std::vector<std::string> hrefs;
    for (const auto& f : Fragments(window->GetHistory()->document()))
        if (f.format.isAnchor())
            hrefs.push_back(f.format.anchorHref().toStdString());
    EXPECT_EQ(hrefs, (std::vector<std::string>{"https://example.org/a?b=1", "http://www.example.net",
                                               "mailto:help@example.org"}));
    for (const char* url : {"https://example.org/a", "http://www.example.net", "mailto:help@example.org",
                            "javascript:alert(1)", "file:///etc/passwd", "smb://host/share", "http:///nohost",
                            "HTTPS://EXAMPLE.ORG"})
        window->OnEnLinkOutput(QUrl(url));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a", "http://www.example.net",
                                                "mailto:help@example.org", "https://example.org"}));
    CConversation::SetLinkOpener(nullptr);
}

TEST(ConversationPopup, TextIsCut)
{
    struct Case
    {
        std::string name, text, expected;
    };
    const std::string n18(18, 'n'), n19(19, 'n'), t70(70, 't'), t71(71, 't');
    const Case cases[] = {
        {n18, "hi", n18 + " says:\r\nhi"},
        {n19, "hi", std::string(15, 'n') + "... says:\r\nhi"},
        {"Anna", t70, "Anna says:\r\n" + t70},
        {"Anna", t71, "Anna says:\r\n" + std::string(67, 't') + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CConversation::FormatPopupText(c.name.c_str(), c.text.c_str()), c.expected);
    // Characters, not bytes: 20 two-byte letters are cut after 15 letters.
    const std::string umlauts = "ääääääääääääääääääää"; // 20 letters
    EXPECT_EQ(CConversation::FormatPopupText(umlauts.c_str(), "x"), umlauts.substr(0, 30) + "... says:\r\nx");
}

// A line that arrives while the window is not in front pops up (and asks the owner for the sound);
// a click on the pop-up stops the sound and removes it. In front, nothing pops up.
TEST_F(Conversation, PopupAndSoundWhenNotInFront)
{
    m_client.m_displayColorOption = PVCDisplayOption2;
    m_client.m_nPopupTimeout = 3;
    auto window = Open();
    window->AddMessage(kPartnerId, "in front");
    EXPECT_EQ(window->GetPopup(), nullptr);
    EXPECT_TRUE(m_sound.calls.empty());

    window->m_bForeground = false;
    window->AddMessage(kPartnerId, "behind");
    ASSERT_NE(window->GetPopup(), nullptr);
    EXPECT_EQ(m_sound.calls, std::vector<std::string>{"play"});
    EXPECT_EQ(window->GetPopup()->GetText(), "Anna says:\r\nbehind");
    EXPECT_EQ(window->GetPopup()->GetState().GetSkinWidth(), 250);
    EXPECT_EQ(window->GetPopup()->GetState().GetStayTime(), 20000u);

    window->SendMessage(WM_TASKBAR_NOTIFIER_CLICKED, 0, 0);
    EXPECT_EQ(window->GetPopup(), nullptr);
    EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"play", "stop"}));

    // A minimized window flashes until it is restored.
    window->m_bMinimized = true;
    window->AddMessage(kPartnerId, "minimized");
    EXPECT_TRUE(window->IsFlashing());
    window->m_bMinimized = false;
    window->SendMessage(WM_TASKBAR_NOTIFIER_CLICKED, 0, 0);
    EXPECT_FALSE(window->IsFlashing());
    window->DestroyWindow();
}

TEST_F(Conversation, TypingNoticesAndSending)
{
    auto window = Open();
    m_client.requests.clear();
    QPlainTextEdit* input = window->GetInput();
    input->setFocus();
    QTest::keyClicks(input, "ab");
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClick(input, Qt::Key_Backspace);
    ASSERT_EQ(m_client.requests.size(), 3u);
    EXPECT_EQ(m_client.requests[0].what, "typing");
    EXPECT_EQ(m_client.requests[1].what, "typing"); // back to one character
    EXPECT_EQ(m_client.requests[2].what, "end");
    EXPECT_EQ(m_client.requests[2].own, kOwnId);
    EXPECT_EQ(m_client.requests[2].partner, kPartnerId);

    // Empty input: nothing is sent.
    m_client.requests.clear();
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(m_client.requests.empty());

    // Enter sends; the input is emptied; the history only changes through AddMessage.
    QTest::keyClicks(input, "hello <b>there</b>");
    m_client.requests.clear();
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_EQ(m_client.requests.size(), 2u);
    EXPECT_EQ(m_client.requests[0].what, "message");
    EXPECT_EQ(m_client.requests[0].text, "hello <b>there</b>");
    EXPECT_EQ(m_client.requests[0].own, kOwnId);
    EXPECT_EQ(m_client.requests[0].partner, kPartnerId);
    EXPECT_EQ(m_client.requests[1].what, "end");
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_TRUE(window->GetChatHistory().IsEmpty());

    // The Send button sends too; the input holds at most 400 characters.
    input->setPlainText(QString(450, 'z'));
    EXPECT_EQ(input->toPlainText().size(), 400);
    m_client.requests.clear();
    QTest::mouseClick(window->GetSendButton(), Qt::LeftButton);
    ASSERT_FALSE(m_client.requests.empty());
    EXPECT_EQ(m_client.requests[0].text, std::string(400, 'z'));
    window->DestroyWindow();
}

TEST_F(Conversation, OfflinePartnerAndClosing)
{
    auto window = Open(false);
    EXPECT_EQ(window->GetWindowText(), "(1002) Anna is offline");
    EXPECT_FALSE(window->GetInput()->isEnabled());
    EXPECT_FALSE(window->GetSendButton()->isEnabled());
    EXPECT_TRUE(window->GetHistory()->document()->toPlainText().contains(
        "The person you are trying to message is currently off-line or the software is not installed at that "
        "location."));
    window->DisplayTypingNotification("");
    EXPECT_TRUE(window->GetStatus()->text().contains(QRegularExpression(
        "^Last message received at " + QRegularExpression::escape(QDate::currentDate().toString("dd/MM/yyyy")) +
        " \\d\\d:\\d\\d$")))
        << window->GetStatus()->text().toStdString();

    window->UpdateOnlineStatus(true);
    EXPECT_EQ(window->GetWindowText(), "Talking to (1002) Anna");
    EXPECT_TRUE(window->GetInput()->isEnabled());
    window->GetInput()->setPlainText("draft");
    window->UpdateOnlineStatus(false);
    EXPECT_TRUE(window->GetInput()->toPlainText().isEmpty());
    EXPECT_TRUE(window->GetStatus()->text().isEmpty());

    // Closing only tells the owner, with the partner id; the window stays until the owner goes.
    m_owner.Destroy();
    CMessageRecorder owner;
    auto second = std::make_unique<CTestConversation>(true, owner.Hwnd(), &m_client, &m_sound, false, false,
                                                      1002, "", true, 1001, "", kOwnId, kPartnerId);
    second->Create();
    EXPECT_EQ(second->GetWindowText(), "Talking to (1002) 1002");
    second->close();
    ASSERT_EQ(owner.Messages().size(), 1u);
    EXPECT_EQ(owner.Messages()[0].message, WM_APP_CHAT_DONE);
    EXPECT_EQ(owner.Messages()[0].wParam, static_cast<WPARAM>(kPartnerId));
    EXPECT_TRUE(second->isVisible());
    second->DestroyWindow();
    window->DestroyWindow();
}

TEST_F(Conversation, BackgroundFollowsTheColourOption)
{
    auto window = Open();
    EXPECT_EQ(window->GetBackgroundBitmapId(), 899);
    for (auto [option, bitmap] : {std::pair{PVCDisplayOption1, 1016}, std::pair{PVCDisplayOption2, 1017},
                                  std::pair{PVCDisplayOption3, 1018}, std::pair{PVCDisplayDefault, 899}})
    {
        m_client.m_displayColorOption = option;
        window->RefreshBackground();
        EXPECT_EQ(window->GetBackgroundBitmapId(), bitmap);
    }
    window->DestroyWindow();
}

// However long the text a partner sends, the window shows 5,000 characters of it with a note, and
// takes it without a perceptible pause (the time is shown; the test checks what is shown).
TEST_F(Conversation, ALongTextIsCutWithANote)
{
    auto window = Open();
    QString text;
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += QString("word%1 \u00e9 ").arg(i);
    const auto start = std::chrono::steady_clock::now();
    window->AddMessage(kPartnerId, FromQString(text));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("a %lld-character chat text is taken in %.1f ms\n", static_cast<long long>(text.size()), ms);
    const QString shown = window->GetHistory()->document()->toPlainText();
    EXPECT_TRUE(shown.contains(text.left(CConversation::kMaxShownCharacters)));
    EXPECT_FALSE(shown.contains(text.left(CConversation::kMaxShownCharacters + 1)));
    EXPECT_TRUE(shown.contains(QString("[... %1 more characters of this message are not shown]")
                                   .arg(text.size() - CConversation::kMaxShownCharacters)));
    // A text within the limit is shown whole, without a note.
    EXPECT_EQ(CConversation::ShownText(FromQString(text.left(5000))), FromQString(text.left(5000)));
    window->DestroyWindow();
}

// Typing notices follow the operator's typing only: opening the window, a notice that arrives and
// the partner going offline send none.
TEST_F(Conversation, NoTypingNoticeWithoutTyping)
{
    m_client.requests.clear();
    auto window = Open();
    window->DisplayTypingNotification("Anna");
    window->AddMessage(kPartnerId, "hello");
    window->UpdateOnlineStatus(true);
    window->GetInput()->setPlainText("draft");
    m_client.requests.clear();
    window->UpdateOnlineStatus(false);
    window->UpdateOnlineStatus(true);
    window->DisplayTypingNotification("");
    EXPECT_TRUE(m_client.requests.empty()) << m_client.requests.front().what;
    QTest::keyClicks(window->GetInput(), "a");
    ASSERT_EQ(m_client.requests.size(), 1u);
    EXPECT_EQ(m_client.requests[0].what, "typing");
    window->DestroyWindow();
}
