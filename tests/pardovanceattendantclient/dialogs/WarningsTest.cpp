// The disconnect countdown and the reconnecting warning: what they show, what they hand back, and
// what the reconnecting warning stores in the console's settings.
#include "CAnimateCtrl.h"
#include "CDisconnectWarning.h"
#include "CReconnectingToServerWarning.h"
#include "CSecureEdit.h"
#include "ClientSettings.h"
#include "ConsoleWindowTestSupport.h"
#include "DialogKit.h"
#include "FakeConsoleHost.h"
#include "QtTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
class CTickedWarning : public CDisconnectWarning
{
public:
    using CDisconnectWarning::OnTimer;
};
} // namespace

TEST(DisconnectWarning, InitiatorCountsDownAndDisconnectsOnTheTickAfterZero)
{
    auto host = std::make_shared<CRecordingWarningHost>();
    CTickedWarning warning;
    warning.SetWarningTimeout(3);
    warning.SetInitiatorMode(true);
    warning.SetHost(host);
    warning.Create();
    // Taken before any tick, so texts[0] shows the full timeout and texts[i] shows 3 - i.
    std::vector<std::string> texts{warning.GetWarningText().GetString()};
    for (int tick = 0; tick < 3; ++tick)
    {
        warning.OnTimer(1);
        texts.emplace_back(warning.GetWarningText().GetString());
    }
    // Three ticks give four texts, 3, 2, 1 and 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(texts[i].find("disconnected in " + std::to_string(3 - i) + " seconds. \n You can abort"),
                  std::string::npos)
            << texts[i];
    // Showing 0 is not yet the end: the host is called on the fourth tick, not the third.
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(warning.isVisible());
    warning.OnTimer(1);
    EXPECT_EQ(host->calls, std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(warning.isVisible());
}

TEST(DisconnectWarning, PlainModeOnlyInformsAndStaysUntilStopped)
{
    auto host = std::make_shared<CRecordingWarningHost>();
    // Suspended, so that timeout, mode, host and tick period are in place before the dialog runs.
    auto thread = AfxBeginThread<CDisconnectWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetWarningTimeout(2);
    thread->SetInitiatorMode(false);
    thread->SetHost(host);
    thread->GetDialog().SetTickPeriod(5);
    thread->ResumeThread();
    CDisconnectWarning& dialog = thread->GetDialog();
    EXPECT_FALSE(dialog.GetDlgItem(1153)->isVisible());
    EXPECT_TRUE(dialog.GetDlgItem(1152)->isVisible());
    SaveScreenshot(&dialog, "dialog-disconnect-warning-plain");
    // Progress equal to the timeout of 2 means the countdown has reached zero; without that the
    // checks below would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetProgress() == 2; }));
    // Leaves time for ticks after zero. In initiator mode such a tick disconnects and hides the
    // window; here it must change nothing.
    PumpEvents(50);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.GetWarningText().Find("in 0 seconds"), -1);
    // The keyboard cannot dismiss it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(host->calls.empty());
    // The click is reported as "close", yet the window stays up until its thread is stopped.
    static_cast<QPushButton*>(dialog.GetDlgItem(1152))->click();
    EXPECT_EQ(host->calls, std::vector<std::string>{"close"});
    EXPECT_TRUE(dialog.isVisible());
    StopDialogThread(thread);
}

TEST(DisconnectWarning, AbortIsHandedBackOnceAndEndsTheWindow)
{
    auto host = std::make_shared<CRecordingWarningHost>();
    auto thread = AfxBeginThread<CDisconnectWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    // By the rule of the first test, 30 would need 31 ticks to disconnect, so the abort comes well
    // before that.
    thread->SetWarningTimeout(30);
    thread->SetInitiatorMode(true);
    thread->SetHost(host);
    thread->ResumeThread();
    SaveScreenshot(&thread->GetDialog(), "dialog-disconnect-warning");
    static_cast<QPushButton*>(thread->GetDialog().GetDlgItem(1154))->click();
    // Compares the whole list, so a second "abort" or an added "disconnect" would fail too.
    EXPECT_EQ(host->calls, std::vector<std::string>{"abort"});
    EXPECT_FALSE(thread->GetDialog().isVisible());
    StopDialogThread(thread);
}

// What the reconnecting warning tells the console, recorded from the warning's thread.
class CRecordingReconnectingHost : public IReconnectingWarningHost
{
public:
    explicit CRecordingReconnectingHost(SReconnectLogin login) : m_stored(std::move(login)) {}
    SReconnectLogin GetStoredLogin() override
    {
        // Returns a copy made under the lock, so the caller holds no reference into a login that
        // another thread may replace.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stored;
    }
    void StoreLogin(const SReconnectLogin& login) override
    {
        {
            // The inner block releases the mutex before Add locks it again; std::mutex is not
            // recursive, so holding it across the call could deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stored = login;
        }
        Add("store");
    }
    void SetReconnecting(bool reconnect) override { Add(reconnect ? "reconnect" : "pause"); }
    void ExitConsole() override { Add("exit"); }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void Add(const char* call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    // Guards both m_stored and m_calls, which the dialog's thread and the test may touch at the
    // same time.
    std::mutex m_mutex;
    SReconnectLogin m_stored;
    std::vector<std::string> m_calls;
};

class ReconnectingWarningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        thread =
            AfxBeginThread<CReconnectingToServerWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        // Set before the thread resumes, so the dialog has a host to take its login from when it
        // starts.
        thread->SetHost(host);
        thread->ResumeThread();
        dialog = thread->GetDialog();
    }
    void TearDown() override
    {
        // Also runs after a failed assertion, and after the exit test, where the thread has
        // already ended.
        StopDialogThread(thread);
    }
    // Gives null when the control is not of type W, so a test with a wrong id or type crashes at
    // its first use.
    template <class W> W* Control(int id) { return dynamic_cast<W*>(dialog->GetDlgItem(id)); }

    std::shared_ptr<CRecordingReconnectingHost> host = std::make_shared<CRecordingReconnectingHost>(
        SReconnectLogin{.extension = "201", .password = "s3cret", .savePassword = true, .server = "192.168.1.30",
                        .port = 6062});
    std::shared_ptr<CReconnectingToServerWarningThread> thread;
    CReconnectingToServerWarning* dialog = nullptr;
};

TEST_F(ReconnectingWarningTest, ShowsTheSettingsLockedWhileAttempting)
{
    EXPECT_EQ(dialog->windowTitle(), "Halvendrix Console Reconnection");
    EXPECT_EQ(Control<QLineEdit>(1069)->text(), "201");
    EXPECT_EQ(Control<CSecureEdit>(1070)->GetSecureText(), "s3cret");
    EXPECT_EQ(Control<CSecureEdit>(1070)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Control<QLineEdit>(1119)->text(), "6062");
    EXPECT_FALSE(dialog->AreInputsEnabled());
    // 1075 is the exit button. During an attempt Cancel stays enabled, as the way to unlock the
    // rest.
    EXPECT_FALSE(Control<QPushButton>(1075)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(IDCANCEL)->isEnabled());
    // Stopping the animation at a fixed position keeps the screenshot the same from run to run.
    dialog->GetAnimation()->Stop();
    dialog->GetAnimation()->SeekTo(6);
    SaveScreenshot(dialog, "dialog-reconnecting-to-server");
}

TEST_F(ReconnectingWarningTest, CancelPausesWithoutSavingAndReconnectSavesFirst)
{
    Control<QPushButton>(IDCANCEL)->click();
    EXPECT_TRUE(dialog->AreInputsEnabled());
    EXPECT_NE(dialog->GetStatusText().Find("Please select 'Reconnect'"), -1);
    EXPECT_EQ(host->Calls(), std::vector<std::string>{"pause"});

    // setText works on a disabled field as well, so it is the AreInputsEnabled check above that
    // proves the unlocking.
    Control<QLineEdit>(1069)->setText("202");
    Control<QLineEdit>(1141)->setText("10.0.0.5");
    Control<QLineEdit>(1119)->setText("6070");
    Control<QCheckBox>(1071)->setChecked(false);
    Control<QPushButton>(IDOK)->click();
    const SReconnectLogin stored = host->GetStoredLogin();
    EXPECT_EQ(stored.extension, "202");
    // The password was not edited, and clearing the save box does not blank what the host is
    // handed.
    EXPECT_EQ(stored.password, "s3cret");
    EXPECT_FALSE(stored.savePassword);
    EXPECT_EQ(stored.server, "10.0.0.5");
    EXPECT_EQ(stored.port, 6070);
    EXPECT_FALSE(dialog->AreInputsEnabled());
    // "store" must precede "reconnect", or a host that reads its login on reconnecting would use
    // the old one.
    EXPECT_EQ(host->Calls(), (std::vector<std::string>{"pause", "store", "reconnect"}));
}

TEST_F(ReconnectingWarningTest, ExitSavesAndEndsTheThread)
{
    // Needed first: the exit button is disabled during an attempt, and click() on a disabled
    // button does nothing.
    Control<QPushButton>(IDCANCEL)->click();
    Control<QLineEdit>(1069)->setText("203");
    Control<QPushButton>(1075)->click();
    EXPECT_EQ(host->GetStoredLogin().extension, "203");
    EXPECT_TRUE(thread->HasEnded());
    EXPECT_EQ(host->Calls(), (std::vector<std::string>{"pause", "store", "exit"}));
}
