// Renders the chat window, the taskbar pop-up in each colour scheme and the log e-mailing dialog
// offscreen into build/screenshots/<name>.png, beside the other windows of the shared library.
// Each checks what its picture must show: the window's contents at the capture, and a picture of
// the window's size with more than a flat face.
#include "CConversation.h"
#include "CEmailLogsDialog.h"
#include "CSmarterRichEdit.h"
#include "CTaskbarNotifier.h"
#include "CTransparentStatic.h"
#include "QtTestSupport.h"
#include "TestRoot.h"

#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// A failed ASSERT here leaves only this helper: the calling test carries on with its next line and
// still destroys its window.
void Save(QWidget* window, const std::string& name)
{
    ASSERT_NE(window, nullptr) << name;
    PumpEvents(30);
    const std::string path = ScreenshotFolder() + "/" + name + ".png";
    QPixmap picture = window->grab();
    ASSERT_FALSE(picture.isNull()) << name;
    // grab() returns device pixels, so the size is compared after the pixel ratio is divided out:
    // a 400 by 300 window at ratio 2 gives an 800 by 600 picture and still matches.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), window->size()) << name;
    EXPECT_GT(ColoursIn(picture.toImage()), 8) << name << ": a flat picture";
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
}

// The sends do nothing, so text put into a pictured window's input goes nowhere; the client serves
// to carry the colour option.
class CShotClient : public CACChatClient
{
public:
    void SendPrivateMessage(int, int, const CString&) override {}
    void SendTypingNotification(int, int) override {}
    void SendEndOfTypingNotification(int, int) override {}
};

// Reports the window as in front and not minimized, whatever the offscreen platform says;
// otherwise a partner's line could raise a pop-up or start the flashing.
class CShotConversation : public CConversation
{
public:
    using CConversation::CConversation;

protected:
    bool IsForegroundWindow() const override { return true; }
    bool IsWindowMinimized() const override { return false; }
};
} // namespace

TEST(Screenshots, Conversation)
{
    CShotClient client;
    for (int option : {0, 2})
    {
        client.m_displayColorOption = static_cast<EPVCDisplayOption>(option);
        // The partner's number and name come before the operator's, but the two ids at the end run
        // the other way: 11001 is the operator's own, 11002 the partner's. AddMessage takes one of
        // them to tell whose line it is.
        CShotConversation chat(true, nullptr, &client, nullptr, false, false, 1002, "Anna Lindqvist", true,
                               1001, "Reception", 11001, 11002);
        chat.Create();
        chat.AddMessage(11002, "Hi, could you put the call from Mr. Berg through to me when he rings back?");
        chat.AddMessage(11001, "Of course. He said he would call around half past two.");
        chat.AddMessage(11002, "Thanks! The contract is at https://intranet.example/contracts/berg if he asks.");
        chat.AddMessage(11001, "Noted.");
        chat.DisplayTypingNotification("Anna Lindqvist");
        chat.GetInput()->setPlainText("He is on line 2 now");
        // The picture shows the four messages, that the partner types, and the unsent text.
        const QString history = chat.GetHistory()->toPlainText();
        for (const char* text : {"Mr. Berg", "half past two", "intranet.example/contracts/berg", "Noted."})
            EXPECT_TRUE(history.contains(text)) << text << "\n" << history.toStdString();
        EXPECT_TRUE(chat.GetStatus()->text().contains("Anna Lindqvist")) << chat.GetStatus()->text().toStdString();
        EXPECT_TRUE(chat.IsPartnerOnline());
        // Any option but 0 takes the second name, so a further option in the loop would overwrite
        // that picture unless it gets a name of its own.
        Save(&chat, option ? "conversation-colour-2" : "conversation");
        chat.DestroyWindow();
    }
    // The client still holds option 2 from the last pass of the loop, and this window is made with
    // it.
    CShotConversation offline(true, nullptr, &client, nullptr, false, false, 1004, "Peter Holm", false, 1001,
                              "Reception", 11001, 11004);
    offline.Create();
    EXPECT_FALSE(offline.IsPartnerOnline());
    EXPECT_FALSE(offline.GetHistory()->toPlainText().contains("Mr. Berg"));
    Save(&offline, "conversation-offline");
    offline.DestroyWindow();
}

TEST(Screenshots, TaskbarNotifier)
{
    for (int option : {0, 1, 2, 3})
    {
        CTaskbarNotifier notifier;
        notifier.Create(nullptr);
        ASSERT_TRUE(notifier.SetSkin(NotifierSkinForDisplayOption(option)));
        notifier.SetTextFont("Verdana", 78, 0, 4);
        notifier.SetTextColor(RGB(0, 0, 0), RGB(0, 0, 200));
        notifier.SetTextRect(RECT{10, 20, 240, 100});
        // The text is exactly 70 characters, the longest that FormatPopupText leaves whole; one
        // more and it would be cut to 67 and "...".
        notifier.Show(CConversation::FormatPopupText("Anna Lindqvist", "Could you put the call from Mr. Berg "
                                                                       "through to me when he rings back?"),
                      0, 60000, 500, 3);
        // The state changes while events are pumped, so a picture taken straight after Show could
        // catch the pop-up before it reaches this state.
        ASSERT_TRUE(PumpUntil([&] { return notifier.GetState().GetState() == 2; }));
        Save(&notifier, "taskbar-notifier-" + std::to_string(option));
        notifier.Hide();
    }
}

TEST(Screenshots, EmailLogs)
{
    TestRoot root;
    TestRoot::WriteFile(root / "etc/halvendrix/registry.reg",
                        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\Halvendrix "
                        "Console]\n\"InstallDirectory\"=\"/opt/halvendrix/Console\"\n\n");
    // Shown while collecting: the folder does not exist here, so the worker fails at once; the
    // picture is taken before its message is handled.
    CEmailLogsDialog collecting(nullptr, PVCDisplayDefault);
    collecting.Create();
    // Grabbed directly and not through Save, because Save pumps events first and could let the
    // worker's message change the dialog before the picture.
    const QPixmap during = collecting.grab();
    ASSERT_TRUE(during.save(QString::fromStdString(ScreenshotFolder() + "/email-logs-collecting.png")));
    ASSERT_TRUE(PumpUntil([&] { return !collecting.IsZipping(); }));
    collecting.DestroyWindow();

    // Now the record points inside the test root. The Logs folder lies beside the installation
    // folder, so <root>/opt/halvendrix/Console leads to <root>/opt/halvendrix/Logs, where the next
    // line puts a log to collect.
    TestRoot::WriteFile(root / "etc/halvendrix/registry.reg",
                        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\Halvendrix "
                        "Console]\n\"InstallDirectory\"=\"" +
                            root.Path() + "/opt/halvendrix/Console\"\n\n");
    TestRoot::WriteFile(root / "opt/halvendrix/Logs/HalvendrixConsole.log", "log\n");
    CEmailLogsDialog done(nullptr, PVCDisplayDefault);
    done.Create();
    ASSERT_TRUE(PumpUntil([&] { return !done.IsZipping(); }));
    // Fills in the case id for the picture only; the dialog is destroyed without sending, so no
    // mail program is started.
    static_cast<QLineEdit*>(done.GetDlgItem(1000))->setText("40233");
    Save(&done, "email-logs");
    done.DestroyWindow();
}
