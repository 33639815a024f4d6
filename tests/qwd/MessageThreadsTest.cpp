/*
 * Drives the message threads and their windows as an owner and a user would. Each thread is begun
 * suspended, given its texts and hand-backs, then resumed; the tests look for its window straight
 * after ResumeThread, so it has to be up by then. They then click a button or post WM_QUIT, wait
 * for the thread to end and check what was handed back. Checks that nothing was handed back
 * usually pump events first, so that a late call would still be caught.
 */
#include "CConfigurationChangeWarning.h"
#include "CConfigurationChangeWarningThread.h"
#include "CDialogThread.h"
#include "CGeneralWarning.h"
#include "CGeneralWarningThread.h"
#include "CMessageBoxDialog.h"
#include "CReconnectingServerToPBX.h"
#include "CReconnectingServerToPBXThread.h"
#include "CYesNoDialogThread.h"
#include "QtTestSupport.h"
#include "QwdStrings.h"
#include "UiText.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace
{
// The tests pass these numbers to the thread and expect the same ones back, so what matters here
// is that they differ: a Yes answer cannot be taken for a No.
constexpr UINT WM_APP_CALL_ON_EXIT = WM_APP + 1009;
constexpr UINT WM_APP_CALL_ATTEMPT_RECONNECTION = WM_APP + 1026;

CString BoxText(CMessageBoxDialog* box)
{
    return box->GetText();
}
} // namespace

// The close hand-back is set but SetPostCloseOnOK is not called, so OK must end the thread without
// it. The text and the id are both given, and the text wins; CYesNoDialogThread ranks them the
// other way round.
TEST(CDialogThread, InformationalBoxShowsTheTextAndPostsNothing)
{
    std::atomic<int> closes{0};
    auto thread = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(thread);
    EXPECT_EQ(FindShownWindow<CMessageBoxDialog>(), nullptr) << "a suspended thread shows nothing";
    thread->SetCaption("Saved options could not be sent.");
    thread->SetCaptionID(5101); // the text wins over the id
    thread->SetOnClose([&closes] { ++closes; });
    thread->ResumeThread();

    auto* box = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), "Saved options could not be sent.");
    EXPECT_EQ(box->GetCaption(), "Halvendrix Console");
    EXPECT_EQ(box->GetButtonIds(), std::vector<int>{IDOK});
    // Masking leaves just the icon bits of the type, so the button bits cannot disturb the
    // comparison.
    EXPECT_EQ(box->GetType() & MB_ICONMASK, 0u) << "no icon";
    box->GetButton(IDOK)->click();
    EXPECT_TRUE(thread->WaitForEnd(2000));
    // A hand-back still waiting in the event queue would arrive here; without this the zero below
    // would prove little.
    PumpEvents();
    EXPECT_EQ(closes, 0);
}

// With SetPostCloseOnOK the box gets the closing-down line in front of its text and the error
// icon, and OK makes the close call. No caption is set, so the text comes from the string with the
// id.
TEST(CDialogThread, FatalBoxMakesTheCloseCallAfterOK)
{
    std::atomic<int> closes{0};
    auto thread = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetCaptionID(5101);
    thread->SetPostCloseOnOK(true);
    thread->SetOnClose([&closes] { ++closes; });
    thread->ResumeThread();

    auto* box = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), "The application is closing down:\n\n" + QwdLoadString(5101));
    EXPECT_EQ(box->GetType() & MB_ICONMASK, MB_ICONERROR);
    // Gives a call made too early the chance to arrive before the count is checked.
    PumpEvents();
    EXPECT_EQ(closes, 0) << "nothing before OK";

    box->GetButton(IDOK)->click();
    EXPECT_TRUE(thread->WaitForEnd(2000));
    // Read directly after WaitForEnd, so the close call has to be made by the time the thread
    // counts as ended.
    EXPECT_EQ(closes, 1);
}

// WM_QUIT is the owner's way to remove the box. It must not count as OK, even though
// SetPostCloseOnOK is on.
TEST(CDialogThread, QuitTakesTheBoxAwayWithoutTheCloseCall)
{
    std::atomic<int> closes{0};
    auto thread = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetPostCloseOnOK(true);
    thread->SetOnClose([&closes] { ++closes; });
    thread->ResumeThread();
    auto* box = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), "The application is closing down:\n\n") << "no text and no id: empty text";

    EXPECT_TRUE(thread->PostThreadMessage(WM_QUIT, 0, 0));
    EXPECT_TRUE(thread->WaitForEnd(2000));
    EXPECT_EQ(FindShownWindow<CMessageBoxDialog>(), nullptr);
    PumpEvents();
    EXPECT_EQ(closes, 0);
    // The same post succeeded while the box was up, so the false result comes from the thread
    // having ended.
    EXPECT_FALSE(thread->PostThreadMessage(WM_QUIT, 0, 0)) << "an ended thread takes no messages";
}

TEST(CDialogThread, AnOwnerMayForgetTheThreadWhileItsBoxIsUp)
{
    std::weak_ptr<CWinThread> watch;
    {
        auto thread = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        thread->SetCaption("fire and forget");
        thread->ResumeThread();
        // A weak pointer watches the thread without keeping it alive; the test's only owning
        // pointer goes at the end of this block.
        watch = thread;
    }
    EXPECT_FALSE(watch.expired()) << "the running thread keeps itself alive";
    auto* box = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(box, nullptr);
    box->GetButton(IDOK)->click();
    // Waits rather than checking once, because the thread may let go of itself only in a later
    // event.
    EXPECT_TRUE(PumpUntil([&] { return watch.expired(); })) << "and frees itself once it has ended";
}

// Shows which text is used and which message each answer posts. In the first case the id is -1,
// which stands for no id, so the text is shown and Yes posts its message with wParam 0. In the
// second, id 5115 beats the same text, and No posts its own message with the wParam 1 set for it.
TEST(CYesNoDialogThread, TextIdWinsAndAnswersArePosted)
{
    struct Case
    {
        UINT id;
        const char* text;
        int answer;
        CString shown;
        UINT expectedMessage;
        WPARAM expectedWParam;
    };
    const Case cases[] = {
        {static_cast<UINT>(-1), "Reconnect now?", IDYES, "Reconnect now?", WM_APP_CALL_ATTEMPT_RECONNECTION, 0},
        {5115, "Reconnect now?", IDNO, QwdLoadString(5115), WM_APP_CALL_ON_EXIT, 1},
    };
    for (const Case& c : cases)
    {
        CMessageRecorder owner;
        auto thread = AfxBeginThread<CYesNoDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        thread->SetCaptionID(c.id);
        thread->SetCaption(c.text);
        thread->SetDestinationHwnd(owner.Hwnd());
        thread->SetOnYesMessage(WM_APP_CALL_ATTEMPT_RECONNECTION);
        thread->SetOnNoMessage(WM_APP_CALL_ON_EXIT);
        // Set in both cases, so the Yes case also proves that the No value does not leak into its
        // message.
        thread->SetOnNoMessageWParam(1);
        thread->ResumeThread();

        auto* box = FindShownWindow<CMessageBoxDialog>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(BoxText(box), c.shown);
        EXPECT_EQ(box->GetButtonIds(), (std::vector<int>{IDYES, IDNO}));
        EXPECT_EQ(box->GetType() & MB_ICONMASK, 0u);
        // Escape would normally close a dialog; here neither answer has been given, so the box has
        // to stay.
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_TRUE(box->isVisible()) << "a question needs an answer";

        box->GetButton(c.answer)->click();
        // The answer is posted, not sent, so it reaches the recorder only once events are pumped.
        ASSERT_TRUE(PumpUntil([&] { return !owner.Messages().empty(); }));
        ASSERT_EQ(owner.Messages().size(), 1u);
        EXPECT_EQ(owner.Messages()[0].message, c.expectedMessage);
        EXPECT_EQ(owner.Messages()[0].wParam, c.expectedWParam);
        EXPECT_EQ(owner.Messages()[0].lParam, 0);
        EXPECT_TRUE(thread->WaitForEnd(2000));
    }
}

// An answer with nowhere to go must be dropped while the thread still ends normally. The first
// block never sets a destination; the second sets one that disappears while the question is up.
TEST(CYesNoDialogThread, NoDestinationOrAGoneDestinationDropsTheAnswer)
{
    {
        auto thread = AfxBeginThread<CYesNoDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        thread->SetCaption("Nobody listens");
        thread->SetOnYesMessage(WM_APP_CALL_ATTEMPT_RECONNECTION);
        thread->ResumeThread();
        auto* box = FindShownWindow<CMessageBoxDialog>();
        ASSERT_NE(box, nullptr);
        box->GetButton(IDYES)->click();
        EXPECT_TRUE(thread->WaitForEnd(2000));
    }
    {
        auto owner = std::make_unique<CMessageRecorder>();
        auto thread = AfxBeginThread<CYesNoDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        thread->SetCaption("The owner has gone");
        thread->SetDestinationHwnd(owner->Hwnd());
        thread->SetOnYesMessage(WM_APP_CALL_ATTEMPT_RECONNECTION);
        thread->ResumeThread();
        // The recorder's destructor unregisters its window, so the thread is left with a handle
        // that no longer leads anywhere when Yes is clicked.
        owner.reset();
        auto* box = FindShownWindow<CMessageBoxDialog>();
        ASSERT_NE(box, nullptr);
        box->GetButton(IDYES)->click();
        EXPECT_TRUE(thread->WaitForEnd(2000));
        // Runs whatever may have been posted to the gone window, so that a delivery to it would
        // happen inside this test.
        PumpEvents();
    }
}

// The notice has no answer to give: Enter, Escape and even a close request leave it up, and only
// the owner's WM_QUIT ends the thread.
TEST(CGeneralWarningThread, ShowsItsTextUntilQuitAndIgnoresEnterAndEscape)
{
    auto thread = AfxBeginThread<CGeneralWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetMsgID(5013);
    thread->ResumeThread();
    auto* warning = FindShownWindow<CGeneralWarning>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(FromQString(warning->GetLabel()->text()), QwdLoadString(5013));
    EXPECT_EQ(warning->GetWindowText(), "Halvendrix Console Warning");
    EXPECT_TRUE(warning->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(warning->GetAnimation()->IsOpen());
    EXPECT_TRUE(warning->GetAnimation()->IsPlaying());
    // More than one frame, since a single frame could count as playing without anything moving.
    EXPECT_GT(warning->GetAnimation()->GetFrameCount(), 1);

    QTest::keyClick(warning, Qt::Key_Return);
    QTest::keyClick(warning, Qt::Key_Escape);
    warning->close();
    PumpEvents();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(thread->HasEnded());

    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
    EXPECT_EQ(FindShownWindow<CGeneralWarning>(), nullptr);
}

// The same rule as for the general warning, but the text is fixed, so nothing is set before
// ResumeThread.
TEST(CConfigurationChangeWarningThread, RunsUntilQuit)
{
    auto thread = AfxBeginThread<CConfigurationChangeWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->ResumeThread();
    auto* warning = FindShownWindow<CConfigurationChangeWarning>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(FromQString(warning->GetLabel()->text()),
              "The PBX configuration has been changed.\nPlease wait until it has been refreshed.");
    EXPECT_EQ(warning->GetWindowText(), "");
    QTest::keyClick(warning, Qt::Key_Return);
    QTest::keyClick(warning, Qt::Key_Escape);
    PumpEvents();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(thread->HasEnded());
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
    // Asks the window found earlier instead of searching again, so it relies on that object
    // outliving the thread's run.
    EXPECT_FALSE(warning->isVisible());
}

// Button 1006 must call the exit hand-back and 1007 the cancel one. The first click disables both
// buttons, so neither a second click nor the other button can add a call.
TEST(CReconnectingServerToPBXThread, ButtonsCallTheirHandBackOnce)
{
    struct Case
    {
        int button;
        const char* expected;
    };
    for (const Case& c : {Case{1006, "exit"}, Case{1007, "cancel"}})
    {
        // Declared before the thread so that it outlives the lambdas that refer to it.
        std::vector<std::string> calls;
        auto thread = AfxBeginThread<CReconnectingServerToPBXThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        thread->SetOnExit([&calls] { calls.push_back("exit"); });
        thread->SetOnCancel([&calls] { calls.push_back("cancel"); });
        thread->ResumeThread();
        auto* window = FindShownWindow<CReconnectingServerToPBX>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetWindowText(), "Halvendrix Console Reconnecting...");
        EXPECT_EQ(window->GetDlgItemText(1006), "Close Console");
        EXPECT_EQ(window->GetDlgItemText(1007), "Cancel Reconnect");
        auto* text = window->findChild<QLabel*>("ReconnectingText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "The Halvendrix Console Communications Manager has lost connection with the PBX.\n"
                                "Please wait while it attempts to reconnect.");

        // Enter could press a default button and Escape could reject the dialog; either would show
        // up in calls or hide the window.
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Escape);
        PumpEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(calls.empty());

        auto* button = static_cast<QPushButton*>(window->GetDlgItem(c.button));
        button->click();
        EXPECT_FALSE(window->GetDlgItem(1006)->isEnabled());
        EXPECT_FALSE(window->GetDlgItem(1007)->isEnabled());
        button->click(); // a disabled button does nothing
        EXPECT_TRUE(thread->WaitForEnd(2000));
        // Lets a second, late hand-back arrive before the list is compared with exactly one entry.
        PumpEvents();
        EXPECT_EQ(calls, std::vector<std::string>{c.expected});
    }
}

// Both hand-backs share one counter, so a call of either one spoils the zero.
TEST(CReconnectingServerToPBXThread, QuitHandsBackNothing)
{
    int calls = 0;
    auto thread = AfxBeginThread<CReconnectingServerToPBXThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetOnExit([&calls] { ++calls; });
    thread->SetOnCancel([&calls] { ++calls; });
    thread->ResumeThread();
    ASSERT_NE(FindShownWindow<CReconnectingServerToPBX>(), nullptr);
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
    PumpEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(FindShownWindow<CReconnectingServerToPBX>(), nullptr);
}

// Begins a thread from its class record instead of a template argument. ResumeThread gives the
// suspend count from before the call, so the first call gives 1; the second gives 0xFFFFFFFF, the
// failure value, as the thread is already running.
TEST(CWinThread, RuntimeClassCreatesTheThreadByName)
{
    CRuntimeClass* rc = RUNTIME_CLASS(CGeneralWarningThread);
    EXPECT_STREQ(rc->m_lpszClassName, "CGeneralWarningThread");
    std::shared_ptr<CWinThread> thread = AfxBeginThread(rc, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->GetRuntimeClass(), rc);
    EXPECT_TRUE(thread->IsSuspended());
    EXPECT_EQ(thread->ResumeThread(), 1u);
    EXPECT_EQ(thread->ResumeThread(), 0xFFFFFFFFu) << "a thread starts once";
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
}
