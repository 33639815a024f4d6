// Renders every window of the shared library offscreen into build/screenshots/<name>.png, so that
// a change to a window can be looked at.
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

#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
void Save(QWidget* window, const std::string& name)
{
    ASSERT_NE(window, nullptr) << name;
    PumpEvents(30);
    const std::string path = ScreenshotFolder() + "/" + name + ".png";
    QPixmap picture = window->grab();
    ASSERT_FALSE(picture.isNull()) << name;
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
}

void Freeze(CAnimateCtrl* animation, int frame)
{
    animation->Stop();
    animation->SeekTo(frame);
}

template <class Thread> void Quit(const std::shared_ptr<Thread>& thread)
{
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
}
} // namespace

TEST(Screenshots, MessageBoxes)
{
    auto info = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    info->SetCaptionID(5108);
    info->ResumeThread();
    Save(FindShownWindow<CMessageBoxDialog>(), "message-box-information");
    Quit(info);

    auto fatal = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    fatal->SetCaption(BoxConnectionClosingReasonToMsg(CR_INCORRECT_IP_OR_PORT, 5101, "192.168.1.20", 6063, "", 0));
    fatal->SetPostCloseOnOK(true);
    fatal->ResumeThread();
    Save(FindShownWindow<CMessageBoxDialog>(), "message-box-fatal");
    Quit(fatal);

    auto question = AfxBeginThread<CYesNoDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    question->SetCaption("The connection to the Halvendrix Console Communications Manager was lost.\n"
                         "Do you want to reconnect?");
    question->ResumeThread();
    Save(FindShownWindow<CMessageBoxDialog>(), "message-box-yes-no");
    Quit(question);

    CMessageBoxDialog userName(QwdLoadString(1441), QwdLoadString(5142), MB_OK);
    userName.Create();
    Save(&userName, "message-box-user-name");
    userName.DestroyWindow();
}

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
    Freeze(static_cast<CAnimateCtrl*>(reconnecting->GetDlgItem(1009)), 5);
    Save(reconnecting, "reconnecting-server-to-pbx");
    Quit(reconnect);
}

TEST(Screenshots, SearchAndLogin)
{
    auto browser = std::make_shared<CFakeServerBrowser>(std::vector<CFoundServer>{}, true);
    {
        CAutoDiscoverySearching search(nullptr, false, "", 6062);
        search.SetBrowserFactory([browser] { return browser; });
        search.SetTimings(10, 100000);
        QTimer::singleShot(0, [&] {
            Freeze(search.GetAnimation(), 4);
            Save(&search, "auto-discovery-searching");
            QTest::keyClick(&search, Qt::Key_Escape);
        });
        search.DoModal();
    }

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
    auto showAndSave = [&](const std::string& name) {
        QTimer::singleShot(0, [&, name] {
            PumpUntil([&] { return login.isVisible(); });
            Save(&login, name);
            QTest::keyClick(&login, Qt::Key_Escape);
        });
        login.DoModal();
    };
    SetQuitMessageHandler([](int) {});
    showAndSave("authentication");
    login.SetAuthErrorMode();
    login.IngoreSignInAutomaticallyForOneTurn();
    showAndSave("authentication-error-mode");
    PumpEvents(30); // the quit messages of the cancelled showings
    SetQuitMessageHandler(nullptr);
    SetMessageBoxHook(nullptr);
}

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
        for (int i = 0; i < 17; ++i)
            window->OnNewPacketReceived(i, 0);
        Save(window, mode == UpdateModeOptional ? "client-update-optional" : "client-update");
        Quit(update);
    }
}
