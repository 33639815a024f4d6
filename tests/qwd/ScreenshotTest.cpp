// Renders every window of the shared library offscreen into build/screenshots/<name>.png, so that
// a change to a window can be looked at. Each test checks what the picture must show: the window's
// texts, buttons and progress at the moment of the capture, and a picture of the window's own
// size with more than a flat face.
#include "BoxConnectionClosingReasonText.h"
#include "CAuthentication.h"
#include "CAutoDiscoverySearching.h"
#include "CClientUpdate.h"
#include "CClientUpdateThread.h"
#include "CConfigurationChangeWarning.h"
#include "CConfigurationChangeWarningThread.h"
#include "CDialogThread.h"
#include "CGeneralWarning.h"
#include "CGeneralWarningThread.h"
#include "CMessageBoxDialog.h"
#include "CReconnectingServerToPBX.h"
#include "CReconnectingServerToPBXThread.h"
#include "CYesNoDialogThread.h"
#include "FakeServerBrowser.h"
#include "QtTestSupport.h"
#include "QwdMessages.h"
#include "QwdStrings.h"
#include "UiText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Saves a picture of the window after checking it. The ASSERT macros leave only this function, so
// a test carries on after a failed save; the tests therefore check their window pointers
// themselves first.
void Save(QWidget* window, const std::string& name)
{
    ASSERT_NE(window, nullptr) << name;
    // Lets pending layout and paint work finish before the window is grabbed.
    PumpEvents(30);
    const std::string path = ScreenshotFolder() + "/" + name + ".png";
    QPixmap picture = window->grab();
    ASSERT_FALSE(picture.isNull()) << name;
    // The size is compared without the screen's scaling: at a ratio of 2 a 400x200 window gives
    // 800x400 pixels, which counts as 400x200 here.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), window->size()) << name;
    EXPECT_GT(ColoursIn(picture.toImage()), 8) << name << ": a flat picture";
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
}

// The texts of the window's visible labels and buttons, one after the other.
QString ShownTexts(QWidget* window)
{
    QString texts;
    for (QWidget* child : window->findChildren<QWidget*>())
    {
        // Visibility is judged relative to the window, so only children that are themselves
        // hidden, or sit in a hidden parent, are left out.
        if (!child->isVisibleTo(window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(child))
            texts += label->text() + "\n";
        else if (auto* button = qobject_cast<QAbstractButton*>(child))
            texts += button->text() + "\n";
    }
    return texts;
}

// The shown buttons of a message box, by id.
std::vector<int> ShownButtons(CMessageBoxDialog* box)
{
    std::vector<int> shown;
    for (int id : box->GetButtonIds())
        if (box->GetButton(id) && box->GetButton(id)->isVisibleTo(box))
            shown.push_back(id);
    return shown;
}

// Stops before seeking, so playback cannot move on from the chosen frame and each run pictures the
// same one.
void Freeze(CAnimateCtrl* animation, int frame)
{
    animation->Stop();
    animation->SeekTo(frame);
}

// Ends a thread the way its owner would. The tests need it between windows of one type, because
// FindShownWindow returns the first visible one and could find the old window again.
template <class Thread> void Quit(const std::shared_ptr<Thread>& thread)
{
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
}
} // namespace

// Pictures the information, fatal and yes/no boxes through their threads, one at a time, and then
// a box made directly.
TEST(Screenshots, MessageBoxes)
{
    auto info = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    info->SetCaptionID(5108);
    info->ResumeThread();
    auto* shown = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(ShownTexts(shown).contains(ToQString(QwdLoadString(5108)))) << ShownTexts(shown).toStdString();
    EXPECT_EQ(ShownButtons(shown), std::vector<int>{IDOK});
    Save(shown, "message-box-information");
    Quit(info);

    auto fatal = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    // The text is built by the library from the closing reason, the address and the port; the
    // check below looks for the address in what the box shows.
    fatal->SetCaption(BoxConnectionClosingReasonToMsg(CR_INCORRECT_IP_OR_PORT, 5101, "192.168.1.20", 6063, "", 0));
    fatal->SetPostCloseOnOK(true);
    fatal->ResumeThread();
    shown = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(ShownTexts(shown).contains("192.168.1.20")) << ShownTexts(shown).toStdString();
    EXPECT_EQ(ShownButtons(shown), std::vector<int>{IDOK});
    Save(shown, "message-box-fatal");
    Quit(fatal);

    auto question = AfxBeginThread<CYesNoDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    question->SetCaption("The connection to the Halvendrix Console Communications Manager was lost.\n"
                         "Do you want to reconnect?");
    question->ResumeThread();
    shown = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(ShownTexts(shown).contains("Do you want to reconnect?")) << ShownTexts(shown).toStdString();
    EXPECT_EQ(ShownButtons(shown), (std::vector<int>{IDYES, IDNO}));
    Save(shown, "message-box-yes-no");
    Quit(question);

    // This box has no thread to end it, so the test creates it and takes it away itself.
    CMessageBoxDialog userName(QwdLoadString(1441), QwdLoadString(5142), MB_OK);
    userName.Create();
    EXPECT_TRUE(ShownTexts(&userName).contains(ToQString(QwdLoadString(1441))));
    Save(&userName, "message-box-user-name");
    userName.DestroyWindow();
}

// Each notice is animated, so it is frozen on a fixed frame before its picture is taken.
TEST(Screenshots, Notices)
{
    auto wait = AfxBeginThread<CGeneralWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    wait->SetMsgID(5013);
    wait->ResumeThread();
    auto* warning = FindShownWindow<CGeneralWarning>();
    ASSERT_NE(warning, nullptr);
    Freeze(warning->GetAnimation(), 8);
    Save(warning, "general-warning");
    Quit(wait);

    auto change = AfxBeginThread<CConfigurationChangeWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    change->ResumeThread();
    auto* notice = FindShownWindow<CConfigurationChangeWarning>();
    ASSERT_NE(notice, nullptr);
    Freeze(notice->GetAnimation(), 14);
    Save(notice, "configuration-change-warning");
    Quit(change);

    auto reconnect = AfxBeginThread<CReconnectingServerToPBXThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    reconnect->ResumeThread();
    auto* reconnecting = FindShownWindow<CReconnectingServerToPBX>();
    ASSERT_NE(reconnecting, nullptr);
    // The cast is not checked at run time, so control 1009 has to be the window's animation.
    Freeze(static_cast<CAnimateCtrl*>(reconnecting->GetDlgItem(1009)), 5);
    Save(reconnecting, "reconnecting-server-to-pbx");
    Quit(reconnect);
}

TEST(Screenshots, SearchAndLogin)
{
    // Finds nothing and hangs: its Run waits until Cancel, so the search is still going when the
    // picture is taken.
    auto browser = std::make_shared<CFakeServerBrowser>(std::vector<CFoundServer>{}, true);
    {
        CAutoDiscoverySearching search(nullptr, false, "", 6062);
        // The factory gives out this same browser each time, shared with the test.
        search.SetBrowserFactory([browser] { return browser; });
        search.SetTimings(10, 100000);
        // DoModal blocks, so the work is queued first and runs inside the dialog's own event loop.
        // The Escape at its end is what lets DoModal return.
        QTimer::singleShot(0, [&] {
            Freeze(search.GetAnimation(), 4);
            Save(&search, "auto-discovery-searching");
            QTest::keyClick(&search, Qt::Key_Escape);
        });
        search.DoModal();
    }

    // Answers OK to any message box the login asks for, so that none waits for a user.
    SetMessageBoxHook([](const MessageBoxRequest&) { return IDOK; });
    CAuthentication login("", "", "", -1);
    login.setUserName("201");
    login.setPassword("secret");
    login.setServerIP("192.168.1.30");
    login.setServerPort(6062);
    login.setRememberMe(true);
    login.setSavePassword(true);
    login.setSignInAuto(false);
    login.setIgnoreSignInAuto(true);
    // Shows the login modally, pictures it from inside its loop and cancels it with Escape. One
    // login object serves both showings, so the second picture keeps the values entered above.
    auto showAndSave = [&](const std::string& name) {
        QTimer::singleShot(0, [&, name] {
            // The timer may fire before the dialog is up, and a picture taken then would be of a
            // window not yet shown.
            PumpUntil([&] { return login.isVisible(); });
            Save(&login, name);
            QTest::keyClick(&login, Qt::Key_Escape);
        });
        login.DoModal();
    };
    // Cancelling the login posts a quit message; the empty handler swallows it so that the test
    // run goes on.
    SetQuitMessageHandler([](int) {});
    showAndSave("authentication");
    login.SetAuthErrorMode();
    login.IngoreSignInAutomaticallyForOneTurn();
    showAndSave("authentication-error-mode");
    // Must come before the handler is removed, so that quit messages still waiting meet the empty
    // one.
    PumpEvents(30); // the quit messages of the cancelled showings
    SetQuitMessageHandler(nullptr);
    // The hook and the quit handler outlast the login object, so both are cleared for the tests
    // that follow.
    SetMessageBoxHook(nullptr);
}

// Pictures the update window partly filled, once for each mode.
TEST(Screenshots, ClientUpdate)
{
    for (UpdateMode mode : {UpdateModeMandatory, UpdateModeOptional})
    {
        auto update = AfxBeginThread<CClientUpdateThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        update->SetNoOfPackets(42);
        update->SetUpdateMode(mode);
        update->ResumeThread();
        auto* window = FindShownWindow<CClientUpdate>();
        ASSERT_NE(window, nullptr);
        // Packet numbers run from 0 to 16, which makes 17 packets; the bar must show that count
        // and not the last number.
        for (int i = 0; i < 17; ++i)
            window->OnNewPacketReceived(i, 0);
        // 17 of 42 packets, and the optional notice only for an optional update.
        EXPECT_EQ(window->GetProgressBar()->value(), 17);
        EXPECT_EQ(window->GetProgressBar()->maximum(), 42);
        EXPECT_TRUE(ShownTexts(window).contains("42"));
        // Compares two truths, so it fails both when the notice is missing from an optional update
        // and when it appears in a mandatory one.
        EXPECT_EQ(ShownTexts(window).contains("This is an optional update."), mode == UpdateModeOptional);
        Save(window, mode == UpdateModeOptional ? "client-update-optional" : "client-update");
        Quit(update);
    }
}
