// The server search against the real DNS-SD daemon on loopback (scripts/test starts one). Each
// test browses a service type of its own, so tests running side by side do not see each other.
#include "CAutoDiscoverySearching.h"
#include "CDnsSdServerBrowser.h"
#include "DnsSdTestSupport.h"
#include "QtTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Result
{
    INT_PTR code;
    CString address;
    int port;
};

// Runs one complete modal search and copies the outcome before the search object goes away. An
// empty address or a port of -1 means that part is not configured.
Result Search(const std::string& type, const CString& address, int port, int replyTimeoutMs = 5000)
{
    CAutoDiscoverySearching search(nullptr, false, address, port);
    search.SetBrowserFactory([type, replyTimeoutMs] { return std::make_shared<CDnsSdServerBrowser>(type, replyTimeoutMs); });
    // The dialog's own limit of 60000 is far above the reply timeout, so a search without answers
    // ends through the browser and counts as finished, not as timed out.
    search.SetTimings(10, 60000);
    Result result{};
    result.code = search.DoModal();
    result.address = search.GetServerIP();
    result.port = search.GetServerPort();
    return result;
}
} // namespace

// The other tests browse types of their own, so this is the one check on the type used by default.
TEST(CAutoDiscoverySearchingOnAvahi, SearchesTheManagersServiceType)
{
    EXPECT_STREQ(CAutoDiscoverySearching::kServiceType, "_pv-cc._tcp");
}

// The service is registered on 9999 but its TXT record says 6070, and the TXT value wins.
TEST(CAutoDiscoverySearchingOnAvahi, FindsTheManagerWithItsTxtPort)
{
    REQUIRE_DNSSD_DAEMON();
    const std::string type = UniqueServiceType("hq");
    CLoopbackService manager("Site Manager", type, 9999, TxtRecord("6070"));
    Result result = Search(type, "", 6062);
    EXPECT_EQ(result.code, IDOK);
    EXPECT_EQ(result.address, "127.0.0.1");
    EXPECT_EQ(result.port, 6070);
}

// The record holds a single zero byte, which in DNS-SD is one empty string, so no port can be read
// from it and the registered 6077 is used.
TEST(CAutoDiscoverySearchingOnAvahi, AnEmptyTxtStringGivesTheSrvPort)
{
    REQUIRE_DNSSD_DAEMON();
    const std::string type = UniqueServiceType("hq");
    CLoopbackService manager("Plain Manager", type, 6077, std::string(1, '\0'));
    Result result = Search(type, "", -1);
    EXPECT_EQ(result.address, "127.0.0.1");
    EXPECT_EQ(result.port, 6077);
}

// The localhost and 6062 defaults apply only when both address and port are missing. With a port
// alone, the address stays empty.
TEST(CAutoDiscoverySearchingOnAvahi, NothingFoundFallsBack)
{
    REQUIRE_DNSSD_DAEMON();
    const std::string type = UniqueServiceType("hq");
    Result nothing = Search(type, "", -1, 500);
    EXPECT_EQ(nothing.code, IDOK);
    EXPECT_EQ(nothing.address, "localhost");
    EXPECT_EQ(nothing.port, 6062);
    Result portOnly = Search(type, "", 6062, 500);
    EXPECT_EQ(portOnly.address, "");
    EXPECT_EQ(portOnly.port, 6062);
}

// Either manager may answer first, so both ports are accepted, but a complete configuration is
// kept whatever was found.
TEST(CAutoDiscoverySearchingOnAvahi, SeveralManagers)
{
    REQUIRE_DNSSD_DAEMON();
    const std::string type = UniqueServiceType("hq");
    CLoopbackService first("Manager One", type, 9001, TxtRecord("6071"));
    CLoopbackService second("Manager Two", type, 9002, TxtRecord("6072"));
    Result found = Search(type, "", -1);
    EXPECT_EQ(found.address, "127.0.0.1");
    EXPECT_TRUE(found.port == 6071 || found.port == 6072) << found.port;
    Result configured = Search(type, "10.0.0.1", 6062);
    EXPECT_EQ(configured.address, "10.0.0.1");
    EXPECT_EQ(configured.port, 6062);
}
