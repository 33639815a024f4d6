/*
 * Covers the server search without a network: first the function that chooses between a found and
 * a configured server, then the modal search window with a fake browser. RunSearch gives the
 * window its fake and short timings, inspects it from inside the modal loop and collects the
 * result. A search can end in three ways with different results: the browser finishes, the time
 * limit passes, or the user cancels.
 */
#include "CAutoDiscoverySearching.h"
#include "FakeServerBrowser.h"
#include "QtTestSupport.h"
#include "QwdStrings.h"
#include "UiText.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

TEST(ChooseDiscoveredServer, ChoosesBetweenFoundAndConfigured)
{
    const CFoundServer found{"cm.local", "192.168.1.30", 6070};
    const CFoundServer noAddress{"cm2.local", "", 6071};
    struct Case
    {
        const char* name;
        std::string address;
        int port;
        std::vector<CFoundServer> found;
        // False stands for a search that timed out. It is passed as a null list, which differs
        // from an empty one: null returns the configuration untouched, even "" and -1, while empty
        // allows the localhost default.
        bool ended;
        std::string expectedAddress;
        int expectedPort;
    };
    // In the case that lists noAddress before found, the second server is usable but the result is
    // still localhost, so only the first entry counts.
    const Case cases[] = {
        {"no address, found one", "", 6062, {found}, true, "192.168.1.30", 6070},
        {"no port, found one", "10.0.0.1", -1, {found}, true, "192.168.1.30", 6070},
        {"configured wins", "10.0.0.1", 6062, {found}, true, "10.0.0.1", 6062},
        {"configured localhost is an address", "localhost", 6062, {found}, true, "localhost", 6062},
        {"nothing at all", "", -1, {}, true, "localhost", 6062},
        {"port only, nothing found", "", 6062, {}, true, "", 6062},
        {"address only, nothing found", "10.0.0.1", -1, {}, true, "10.0.0.1", -1},
        {"found without address is never taken", "", -1, {noAddress, found}, true, "localhost", 6062},
        {"found without address, port configured", "", 6062, {noAddress}, true, "", 6062},
        {"search timed out: the configuration", "", -1, {found}, false, "", -1},
        {"search timed out with a configuration", "10.0.0.1", 6062, {found}, false, "10.0.0.1", 6062},
    };
    for (const Case& c : cases)
    {
        // These values match no expected result, so a case in which an output is never written
        // fails.
        std::string address = "unset";
        int port = 12345;
        ChooseDiscoveredServer(c.address, c.port, c.ended ? &c.found : nullptr, address, port);
        EXPECT_EQ(address, c.expectedAddress) << c.name;
        EXPECT_EQ(port, c.expectedPort) << c.name;
    }
}

namespace
{
struct SearchRun
{
    INT_PTR result;
    CString address;
    int port;
    CString label;
    CString title;
};

// The optional callback runs while the window is open and may end the search early. The browser is
// shared with the caller, who can query it afterwards.
SearchRun RunSearch(bool searchingForPBX, const CString& address, int port, std::shared_ptr<CFakeServerBrowser> browser,
                    UINT timeout = 5000, std::function<void(CAutoDiscoverySearching&)> whileShown = nullptr)
{
    CAutoDiscoverySearching search(nullptr, searchingForPBX, address, port);
    search.SetBrowserFactory([browser] { return browser; });
    search.SetTimings(20, timeout);
    SearchRun run{};
    // The timer is queued now but fires only once DoModal runs its event loop, so the label and
    // title are read from the window while it is open.
    QTimer::singleShot(0, [&] {
        run.label = FromQString(search.GetLabel()->text());
        run.title = search.GetWindowText();
        if (whileShown)
            whileShown(search);
    });
    // Until a search has ended, the getters report an empty address and -1, not the configuration
    // passed to the constructor.
    EXPECT_EQ(search.GetServerIP(), "");
    EXPECT_EQ(search.GetServerPort(), -1);
    run.result = search.DoModal();
    run.address = search.GetServerIP();
    run.port = search.GetServerPort();
    return run;
}
} // namespace

// Only the address is missing, yet the port changes too, from 6062 to the found 6070.
TEST(CAutoDiscoverySearching, TakesTheFoundManagerWhenTheConfigurationIsIncomplete)
{
    auto browser = std::make_shared<CFakeServerBrowser>(std::vector<CFoundServer>{{"cm.local", "192.168.1.30", 6070}});
    SearchRun run = RunSearch(false, "", 6062, browser);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.address, "192.168.1.30");
    EXPECT_EQ(run.port, 6070);
    EXPECT_EQ(run.label, "Halvendrix Console is searching for a Communications Manager...");
    EXPECT_EQ(run.title, "Halvendrix Console Warning");
    EXPECT_EQ(browser->Runs(), 1);
}

// The flag changes the label; the fallback to localhost and 6062 is the same as in a manager
// search.
TEST(CAutoDiscoverySearching, LabelNamesThePbxSearch)
{
    auto browser = std::make_shared<CFakeServerBrowser>(std::vector<CFoundServer>{});
    SearchRun run = RunSearch(true, "", -1, browser);
    EXPECT_EQ(run.label, "Communications Manager is searching for a PBX...");
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.address, "localhost");
    EXPECT_EQ(run.port, 6062);
}

TEST(CAutoDiscoverySearching, AResponderThatNeverAnswersTimesOutToTheConfiguration)
{
    // The counter is static and shared by all tests in the process, so only its increase by one is
    // meaningful.
    const int destroyedBefore = CFakeServerBrowser::s_destroyed;
    // The weak pointer does not keep the browser alive. Once the inner block has dropped the
    // test's own reference, it shows whether the search still holds one.
    std::weak_ptr<CFakeServerBrowser> watch;
    {
        auto browser = std::make_shared<CFakeServerBrowser>(
            std::vector<CFoundServer>{{"cm.local", "192.168.1.30", 6070}}, true, std::chrono::milliseconds(150));
        watch = browser;
        SearchRun run = RunSearch(false, "10.0.0.1", 6062, browser, 150);
        EXPECT_EQ(run.result, IDOK);
        EXPECT_EQ(run.address, "10.0.0.1");
        EXPECT_EQ(run.port, 6062);
        EXPECT_TRUE(browser->WasCancelled());
    }
    // The window has gone; the worker was stopped and the browser released only after it.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(CFakeServerBrowser::s_destroyed, destroyedBefore + 1);
}

// A timeout skips the localhost default, unlike a search that ends with nothing found, so the
// result stays empty and -1.
TEST(CAutoDiscoverySearching, TimeOutWithoutConfigurationGivesNothing)
{
    auto browser = std::make_shared<CFakeServerBrowser>(std::vector<CFoundServer>{}, true);
    SearchRun run = RunSearch(false, "", -1, browser, 100);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.address, "");
    EXPECT_EQ(run.port, -1);
}

TEST(CAutoDiscoverySearching, AnimationPlaysWhileTheSearchRuns)
{
    auto browser = std::make_shared<CFakeServerBrowser>(std::vector<CFoundServer>{}, true);
    int framesSeen = 0;
    // The limit of 100000 is long enough that Escape, not the timeout, ends this search.
    SearchRun run = RunSearch(false, "", 6062, browser, 100000, [&](CAutoDiscoverySearching& search) {
        // The GUI thread is not blocked by the search: frames advance, then Escape cancels it.
        const int first = search.GetAnimation()->GetCurrentFrame();
        // Waits until the browser has started and the frame has changed, so that the animation is
        // seen advancing during a running search. It gives up after 3000 ms.
        PumpUntil([&] { return browser->Runs() == 1 && search.GetAnimation()->GetCurrentFrame() != first; }, 3000);
        framesSeen = search.GetAnimation()->GetCurrentFrame() != first;
        QTest::keyClick(&search, Qt::Key_Return); // Enter does not end the search
        EXPECT_TRUE(search.isVisible());
        QTest::keyClick(&search, Qt::Key_Escape);
    });
    EXPECT_EQ(framesSeen, 1);
    // Cancelling returns neither the configured port 6062 nor a default; the getters keep their
    // initial values.
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(run.address, "");
    EXPECT_EQ(run.port, -1);
    EXPECT_TRUE(browser->WasCancelled());
}
