/*
 * Tests the search for a PBX over DNS-SD on three levels: reply callbacks called by hand, the
 * browser with a real daemon, and the configuration fetch that uses the browser. Browse replies
 * build the list of services, resolve replies add host and port, and address queries add the IPv4
 * address. The fetch starts from the saved file and puts a found address and port over the loaded
 * values, in memory only. When nothing is found, the file's values stand.
 */
#include "DnsSdBrowser.h"
#include "DnsSdTestSupport.h"
#include "FetchConfiguration.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "MachineSecretsSupport.h"
#include "PVConfiguration.h"
#include "Registry.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <net/if.h>

namespace
{
// Type and domain equal those in the browse replies below, so an Operation holding this value
// refers to a listed service. The interface counts too: "A" on interface 2 is not the "A" that was
// found on interface 1.
DnsSdService Service(const std::string& name, int interfaceIndex = 1)
{
    DnsSdService s;
    s.serviceName = name;
    s.regType = "_t._tcp.";
    s.domain = "local.";
    s.interfaceIndex = interfaceIndex;
    return s;
}

// Records the Communications Manager's folder and writes a configuration file there whose PBX is
// 10.1.1.1:5000.
void WriteConfig()
{
    MakeTestMachineSecrets();
    // SaveToFile and the later loads are given a bare file name, so the folder must be recorded
    // before the first of them.
    CRegistryStore::WriteString(
        HKEY_LOCAL_MACHINE, GetProductRegistryKeyPath().str() + "Halvendrix Console Communication Manager",
        "InstallDirectory", RuntimeRoot::CommunicationManagerDir());
    CPVConfiguration config;
    config.m_szHostIP = "10.1.1.1";
    config.m_nPort = 5000;
    // One user, so that tests can tell from the user list that the rest of the file was loaded
    // even when the address is replaced.
    config.AddUser("11001", "pw", true);
    config.SaveToFile("ACServerConfig.xml");
}

std::string LogText()
{
    // Lines may still be waiting in the logger; without the flush the file could lack the text a
    // test looks for.
    Logger::Instance().Flush();
    return TestRoot::ReadFile(Logger::Instance().CurrentPath());
}
} // namespace

// The first TXT string takes precedence over the SRV port, and its leading digits are the port:
// "70x" gives 70, and "abc" gives 0 rather than the SRV port 9999. The SRV port counts only when
// there is no TXT record, or when its first string is empty or has a length byte over 127. A
// length byte of 5 with two bytes behind it reads just those two, giving 12.
TEST(DnsSdReplies, PortFromTxtOrSrv)
{
    const struct
    {
        std::string txt;
        // In host byte order here; the call below converts it, because DNS-SD hands over ports in
        // network byte order.
        uint16_t srv;
        int port;
    } cases[] = {
        {TxtRecord("6063"), 9999, 6063},
        {std::string(1, '\0'), 9876, 9876}, // empty TXT record: one zero byte
        {"", 4321, 4321},                   // no TXT at all
        {TxtRecord("abc"), 9999, 0},              // letters only
        {TxtRecord("70x") + TxtRecord("80"), 9999, 70}, // only the first string counts
        {std::string("\x05"
                     "12",
                     3),
         9999, 12}, // length byte past the record's end
        {std::string("\x90"
                     "123",
                     4),
         5555, 5555}, // length byte over 127
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DnsSdBrowser::PortFromResolveReply(htons(c.srv), static_cast<uint16_t>(c.txt.size()),
                                                     reinterpret_cast<const unsigned char*>(c.txt.data())),
                  c.port)
            << "txt of " << c.txt.size() << " bytes";
    }
}

TEST(DnsSdReplies, EachAnswerUpdatesTheServiceItWasAskedFor)
{
    // The browser is never started. The callbacks are static and find their browser through the
    // context pointer, so the test can play the daemon and choose the order of replies.
    DnsSdBrowser browser("_t._tcp");
    DnsSdBrowser::onBrowseReply(nullptr, kDNSServiceFlagsAdd | kDNSServiceFlagsMoreComing, 1, 0, "A",
                                "_t._tcp.", "local.", &browser);
    DnsSdBrowser::onBrowseReply(nullptr, kDNSServiceFlagsAdd | kDNSServiceFlagsMoreComing, 1, 0, "B",
                                "_t._tcp.", "local.", &browser);
    // The same service again, and a removal: the list does not change.
    DnsSdBrowser::onBrowseReply(nullptr, kDNSServiceFlagsAdd | kDNSServiceFlagsMoreComing, 1, 0, "A",
                                "_t._tcp.", "local.", &browser);
    DnsSdBrowser::onBrowseReply(nullptr, kDNSServiceFlagsMoreComing, 1, 0, "A", "_t._tcp.", "local.",
                                &browser);
    // All replies so far announced more to come, so the batch is still open and resolving has not
    // begun.
    EXPECT_EQ(browser.getState(), DNSSD_IDLE);
    DnsSdBrowser::onBrowseReply(nullptr, 0, 1, 0, "C", "_t._tcp.", "local.",
                                &browser); // removal, last of batch
    EXPECT_EQ(browser.getState(), DNSSD_RESOLVING);
    // Five replies leave two entries, A and B: the repeated A is not added twice, the removal of A
    // does not take it out, and the removal of C adds nothing.
    ASSERT_EQ(browser.getServices().size(), 2u);

    // The Operation is the context of a resolve or address query. It names the service that the
    // answer belongs to, which an address record, carrying only a host name, could not tell.
    DnsSdBrowser::Operation resolveB{&browser, Service("B")};
    std::string txt = TxtRecord("7001");
    // The SRV port is 1 but the TXT record says 7001, so the check on port 7001 below also proves
    // that TXT goes first.
    DnsSdBrowser::onResolveReply(nullptr, 0, 1, 0, "B._t._tcp.local.", "hostb.local.", htons(1),
                                 static_cast<uint16_t>(txt.size()),
                                 reinterpret_cast<const unsigned char*>(txt.data()), &resolveB);
    const unsigned char addressB[4] = {192, 168, 1, 22};
    DnsSdBrowser::onQueryRecordReply(nullptr, 0, 1, 0, "hostb.local.", kDNSServiceType_A, kDNSServiceClass_IN,
                                     4, addressB, 120, &resolveB);
    // Records that are not an IPv4 address change nothing.
    const unsigned char shortAnswer[3] = {10, 0, 0};
    DnsSdBrowser::Operation queryA{&browser, Service("A")};
    // An A record needs exactly four bytes of data; three must not be read as an address.
    DnsSdBrowser::onQueryRecordReply(nullptr, 0, 1, 0, "hosta.local.", kDNSServiceType_A, kDNSServiceClass_IN,
                                     3, shortAnswer, 120, &queryA);
    const unsigned char ipv6[16] = {0xfe, 0x80};
    DnsSdBrowser::onQueryRecordReply(nullptr, 0, 1, 0, "hosta.local.", kDNSServiceType_AAAA,
                                     kDNSServiceClass_IN, 16, ipv6, 120, &queryA);

    // A comes first because the list keeps the order in which services were found.
    std::vector<DnsSdService> services = browser.getServices();
    EXPECT_EQ(services[0].serviceName, "A");
    EXPECT_EQ(services[0].hostTarget, "");
    EXPECT_EQ(services[0].address, "");
    EXPECT_EQ(services[0].port, 0);
    EXPECT_EQ(services[1].serviceName, "B");
    EXPECT_EQ(services[1].hostTarget, "hostb.local.");
    EXPECT_EQ(services[1].address, "192.168.1.22");
    EXPECT_EQ(services[1].port, 7001);
}

TEST(DnsSdReplies, FailedRepliesEndTheRunWithoutTouchingTheList)
{
    DnsSdBrowser browser("_t._tcp");
    // No context: nothing happens.
    DnsSdBrowser::onBrowseReply(nullptr, kDNSServiceFlagsAdd, 1, 0, "A", "_t._tcp.", "local.", nullptr);
    DnsSdBrowser::onResolveReply(nullptr, 0, 1, 0, nullptr, nullptr, 0, 0, nullptr, nullptr);
    DnsSdBrowser::onQueryRecordReply(nullptr, 0, 1, 0, nullptr, 1, 1, 0, nullptr, 0, nullptr);
    EXPECT_EQ(browser.getState(), DNSSD_IDLE);

    DnsSdBrowser::onBrowseReply(nullptr, kDNSServiceFlagsAdd, 1, 0, "A", "_t._tcp.", "local.", &browser);
    // A reply for a service that is not listed, and one without a host name.
    DnsSdBrowser::Operation other{&browser, Service("A", 2)};
    DnsSdBrowser::onResolveReply(nullptr, 0, 2, 0, nullptr, "x.local.", htons(5), 0, nullptr, &other);
    DnsSdBrowser::Operation mine{&browser, Service("A")};
    // A missing host name does not void the reply: the port is still taken, here from SRV because
    // the TXT length is 0. The host staying empty also shows that "x.local." from the other
    // interface was not stored.
    DnsSdBrowser::onResolveReply(nullptr, 0, 1, 0, nullptr, nullptr, htons(5), 0, nullptr, &mine);
    EXPECT_EQ(browser.getServices()[0].port, 5);
    EXPECT_EQ(browser.getServices()[0].hostTarget, "");

    // Error replies carry no texts; they end the run.
    DnsSdBrowser::onResolveReply(nullptr, 0, 1, kDNSServiceErr_Unknown, nullptr, nullptr, 0, 0, nullptr,
                                 &mine);
    EXPECT_EQ(browser.getState(), DNSSD_ERROR);
    // A new browser, since the first one is already in the error state and could not show what a
    // failed browse reply does.
    DnsSdBrowser second("_t._tcp");
    DnsSdBrowser::onBrowseReply(nullptr, kDNSServiceFlagsAdd, 0, kDNSServiceErr_Unknown, nullptr, nullptr,
                                nullptr, &second);
    EXPECT_EQ(second.getState(), DNSSD_ERROR);
    EXPECT_TRUE(second.getServices().empty());
    DnsSdBrowser::Operation query{&second, Service("A")};
    DnsSdBrowser::onQueryRecordReply(nullptr, 0, 1, kDNSServiceErr_NoSuchRecord, nullptr, 1, 1, 0, nullptr, 0,
                                     &query);
    EXPECT_EQ(second.getState(), DNSSD_ERROR);
    // The failed run keeps what it had found: A is still listed.
    EXPECT_EQ(browser.getServices().size(), 1u);
}

TEST(DnsSdBrowser, FindsAServiceOnLoopbackWithAddressPortAndTxt)
{
    REQUIRE_DNSSD_DAEMON();
    std::string type = UniqueServiceType("hx");
    CLoopbackService pbx("Test PBX", type, 9999, TxtRecord("7444"));
    DnsSdBrowser browser(type);
    browser.start();
    // The event tells only that the run is over. It is set after an error as well, as
    // UnreachableDaemonKeepsTheFile shows, so the state has to be checked separately.
    ASSERT_EQ(WaitForSingleObject(browser.getDoneEvent(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(browser.getState(), DNSSD_DONE);
    std::vector<DnsSdService> services = browser.getServices();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].serviceName, "Test PBX");
    EXPECT_EQ(services[0].interfaceIndex, static_cast<int>(if_nametoindex("lo")));
    EXPECT_FALSE(services[0].hostTarget.empty());
    EXPECT_EQ(services[0].address, "127.0.0.1");
    // Taken from the TXT record; the service was registered with SRV port 9999.
    EXPECT_EQ(services[0].port, 7444);
}

TEST(FetchConfiguration, APbxFoundOnLoopbackReplacesAddressAndPort)
{
    REQUIRE_DNSSD_DAEMON();
    TestRoot root;
    WriteConfig();
    std::string type = UniqueServiceType("hx");
    CLoopbackService pbx("Site PBX", type, 6123, std::string(1, '\0'));

    CPVConfiguration config;
    // Both numbers are milliseconds: first the limit for the whole search, then the longest wait
    // for a single reply.
    FetchConfigurationFromFile(config, "ACServerConfig.xml", {type.c_str(), 60000, 20000});
    EXPECT_EQ(config.m_szHostIP, "127.0.0.1");
    EXPECT_EQ(config.m_nPort, 6123); // empty TXT: the SRV port
    // The user still comes from the file; a found service replaces only address and port.
    ASSERT_EQ(config.m_userPermissions.size(), 1u);
    std::string log = LogText();
    EXPECT_NE(log.find("Found PV service"), std::string::npos);
    EXPECT_NE(log.find("found host 127.0.0.1 port 6123"), std::string::npos);
    // Nothing is saved.
    CPVConfiguration onDisk;
    // Loaded into a second object straight from the file, without a search, to show that the found
    // address exists only in config.
    onDisk.PopulateFromFile("ACServerConfig.xml", true);
    EXPECT_EQ(onDisk.m_szHostIP, "10.1.1.1");
}

TEST(FetchConfiguration, TxtPortWithoutDigitsBecomesTheDefault)
{
    REQUIRE_DNSSD_DAEMON();
    TestRoot root;
    WriteConfig();
    std::string type = UniqueServiceType("hx");
    // "port" has no digits, so the TXT record yields 0. That does not fall back to SRV port 6124;
    // the fetch turns the 0 into the default 6063.
    CLoopbackService pbx("Odd PBX", type, 6124, TxtRecord("port"));
    CPVConfiguration config;
    FetchConfigurationFromFile(config, "ACServerConfig.xml", {type.c_str(), 60000, 20000});
    EXPECT_EQ(config.m_szHostIP, "127.0.0.1");
    EXPECT_EQ(config.m_nPort, 6063);
    EXPECT_NE(LogText().find("defaulted port since it is zero!"), std::string::npos);
}

TEST(FetchConfiguration, NoAnswerWithinTheReplyTimeKeepsTheFile)
{
    REQUIRE_DNSSD_DAEMON();
    TestRoot root;
    WriteConfig();
    CPVConfiguration config;
    std::string type = UniqueServiceType("hx");
    // Nothing is registered under this type, so no reply comes and the wait of 300 ms runs out
    // long before the search limit of 60 seconds.
    FetchConfigurationFromFile(config, "ACServerConfig.xml", {type.c_str(), 60000, 300});
    EXPECT_EQ(config.m_szHostIP, "10.1.1.1");
    EXPECT_EQ(config.m_nPort, 5000);
    EXPECT_EQ(config.m_userPermissions.size(), 1u);
}

TEST(FetchConfiguration, SearchTimeLimitEndsTheBrowsePromptly)
{
    REQUIRE_DNSSD_DAEMON();
    TestRoot root;
    WriteConfig();
    CPVConfiguration config;
    std::string type = UniqueServiceType("hx");
    auto start = std::chrono::steady_clock::now();
    // Each wait for a reply would last ten minutes; the search limit ends it after 200 ms.
    FetchConfigurationFromFile(config, "ACServerConfig.xml", {type.c_str(), 200, 600000});
    // Far above the 200 ms limit, to allow for a slow machine, yet far below the ten minutes that
    // a single reply wait would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(config.m_szHostIP, "10.1.1.1");
    EXPECT_EQ(config.m_nPort, 5000);
    EXPECT_NE(LogText().find("the DNS-SD responder did not answer within 200 ms"), std::string::npos);
}

TEST(FetchConfiguration, UnreachableDaemonKeepsTheFile)
{
    TestRoot root;
    WriteConfig();
    // The search reaches the daemon over the system D-Bus. An address where no socket exists makes
    // it unreachable for this process alone, without touching a daemon that is running.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root / "no-bus").c_str(), 1);
    DnsSdBrowser browser(kPbxServiceType);
    browser.start();
    ASSERT_EQ(WaitForSingleObject(browser.getDoneEvent(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(browser.getState(), DNSSD_ERROR);

    CPVConfiguration config;
    // Called without search settings, so this also covers the defaults.
    FetchConfigurationFromFile(config, "ACServerConfig.xml");
    EXPECT_EQ(config.m_szHostIP, "10.1.1.1");
    EXPECT_EQ(config.m_nPort, 5000);
    // The environment belongs to the whole process; later tests need the real bus again.
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(DnsSdBrowser, CancelAndReleaseWhileRunning)
{
    REQUIRE_DNSSD_DAEMON();
    for (int k = 0; k < 5; ++k)
    {
        // The limit of ten minutes means that a prompt end can come only from cancelling. Odd
        // rounds cancel before the release and even rounds leave it to the destructor, so both
        // orders are covered.
        auto browser = std::make_unique<DnsSdBrowser>(UniqueServiceType("hx"), 600000);
        browser->start();
        if (k % 2)
            browser->cancel();
        browser.reset(); // cancels and joins
    }
    DnsSdBrowser never(UniqueServiceType("hx"));
    never.cancel();
    never.start(); // a cancelled browser does not start
    // A browser that never ran does not set its done event, so waiting on it without a time limit
    // would hang.
    EXPECT_FALSE(never.getDoneEvent().IsSet());
}
