/*
 * Drives the update progress window through the thread object that runs it. StartUpdate prepares a
 * suspended thread and resumes it; each test then looks up the shown window, feeds it packet
 * notices or user input, and reads its labels and bar. The thread ends either by WM_QUIT, which
 * must not count as a cancel, or by the cancel button, which must count once. The counter is
 * declared before the thread in each test, because the callback keeps a reference to it.
 */
#include "CClientUpdate.h"
#include "CClientUpdateThread.h"
#include "QtTestSupport.h"
#include "QwdMessages.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace
{
std::shared_ptr<CClientUpdateThread> StartUpdate(std::atomic<int>& cancels, int packets, UpdateMode mode)
{
    // Created suspended so that the callback, the packet count and the mode are all set before the
    // thread runs and shows its window.
    auto thread = AfxBeginThread<CClientUpdateThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    thread->SetOnCancel([&cancels] { ++cancels; });
    thread->SetNoOfPackets(packets);
    thread->SetUpdateMode(mode);
    thread->ResumeThread();
    return thread;
}
} // namespace

TEST(CClientUpdateThread, EveryPacketStepsTheBar)
{
    std::atomic<int> cancels{0};
    auto thread = StartUpdate(cancels, 25, UpdateModeMandatory);
    auto* window = FindShownWindow<CClientUpdate>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetWindowText(), "Halvendrix Console Update");
    EXPECT_EQ(window->GetDlgItemText(1013), "0");
    EXPECT_EQ(window->GetDlgItemText(1014), "25");
    EXPECT_FALSE(window->GetDlgItem(1012)->isVisible()) << "a mandatory update is not called optional";
    auto* bar = window->GetProgressBar();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 25);
    EXPECT_EQ(bar->value(), 0);

    // The notices carry a zero-based index while the label shows a count: index 24, the last one,
    // brings it to 25.
    for (int index = 0; index < 25; ++index)
        ASSERT_TRUE(thread->PostThreadMessage(WM_APP_NEW_PACKET_RECEIVED, index, 0));
    ASSERT_TRUE(PumpUntil([&] { return window->GetDlgItemText(1013) == "25"; }));
    EXPECT_EQ(window->GetDlgItemText(1014), "25");
    EXPECT_EQ(bar->value(), bar->maximum()) << "the bar is full";

    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
    // Pumped once more so that a cancel call still under way would be counted before the check for
    // zero.
    PumpEvents();
    EXPECT_EQ(cancels, 0) << "WM_QUIT ends the window without the cancel call";
}

TEST(CClientUpdateThread, OptionalUpdateSaysSoAndLargeCountsFit)
{
    std::atomic<int> cancels{0};
    auto thread = StartUpdate(cancels, 100000, UpdateModeOptional);
    auto* window = FindShownWindow<CClientUpdate>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->GetDlgItem(1012)->isVisible());
    EXPECT_EQ(window->GetDlgItemText(1012), "This is an optional update.");
    EXPECT_EQ(window->GetProgressBar()->maximum(), 100000);
    // Calls the handler directly instead of posting, so the results can be read at once without
    // pumping. 70000 lies above 65535, so a count kept in 16 bits would show up here.
    for (int index = 0; index < 70000; ++index)
        window->OnNewPacketReceived(index, 0);
    EXPECT_EQ(window->GetProgressBar()->value(), 70000);
    EXPECT_EQ(window->GetDlgItemText(1013), "70000");
    thread->PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(thread->WaitForEnd(2000));
}

TEST(CClientUpdateThread, OnlyCancelUpdateCancelsAndItCallsOnce)
{
    std::atomic<int> cancels{0};
    auto thread = StartUpdate(cancels, 10, UpdateModeOptional);
    auto* window = FindShownWindow<CClientUpdate>();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Escape);
    window->close();
    // Lets a close that was merely queued take effect before the window is checked.
    PumpEvents();
    EXPECT_TRUE(window->isVisible()) << "Enter, Escape and the close box leave the download running";
    EXPECT_EQ(cancels, 0);

    static_cast<QPushButton*>(window->GetDlgItem(1011))->click();
    EXPECT_TRUE(thread->WaitForEnd(2000));
    PumpEvents();
    EXPECT_EQ(cancels, 1);
    // Notices that come after the end do no harm.
    EXPECT_FALSE(thread->PostThreadMessage(WM_APP_NEW_PACKET_RECEIVED, 3, 0));
}
