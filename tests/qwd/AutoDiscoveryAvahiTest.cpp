// The server search against the real DNS-SD daemon on loopback (scripts/test starts one). Each
// test browses a service type of its own, so tests running side by side do not see each other.
#include "CAutoDiscoverySearching.h"
#include "CDnsSdServerBrowser.h"
#include "QtTestSupport.h"

#include <arpa/inet.h>
#include <dns_sd.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

namespace
{
std::string UniqueType()
{
    static std::atomic<int> counter{0};
    char text[32];
    snprintf(text, sizeof text, "_hq%05x%02x._tcp", static_cast<unsigned>(getpid()) & 0xFFFFF, counter++ & 0xFF);
    return text;
}

bool DaemonAvailable()
{
    const char* flag = std::getenv("HALVENDRIX_AVAHI");
    if (flag && std::string(flag) == "1")
        return true;
    DNSServiceRef ref = nullptr;
    DNSServiceErrorType error = DNSServiceBrowse(
        &ref, 0, 0, "_hqprobe._tcp", nullptr,
        [](DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*, const char*,
           void*) {},
        nullptr);
    if (ref)
        DNSServiceRefDeallocate(ref);
    return error == kDNSServiceErr_NoError;
}

#define REQUIRE_DAEMON()                                                                                         \
    if (!DaemonAvailable())                                                                                      \
    GTEST_SKIP() << "no DNS-SD daemon (scripts/test starts one on loopback)"

std::string Txt(const std::string& first)
{
    return std::string(1, static_cast<char>(first.size())) + first;
}

// A Communications Manager registered on the loopback interface, for the life of the object.
class LoopbackManager
{
public:
    LoopbackManager(const std::string& name, const std::string& type, uint16_t srvPort, const std::string& txt)
    {
        DNSServiceErrorType error = DNSServiceRegister(
            &m_ref, 0, if_nametoindex("lo"), name.c_str(), type.c_str(), nullptr, nullptr, htons(srvPort),
            static_cast<uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(), &LoopbackManager::OnRegistered,
            this);
        EXPECT_EQ(error, kDNSServiceErr_NoError);
        while (m_ref && !m_bDone)
        {
            struct pollfd fd = {DNSServiceRefSockFD(m_ref), POLLIN, 0};
            if (poll(&fd, 1, 10000) <= 0)
                break;
            DNSServiceProcessResult(m_ref);
        }
        EXPECT_TRUE(m_bRegistered) << name;
    }
    ~LoopbackManager()
    {
        if (m_ref)
            DNSServiceRefDeallocate(m_ref);
    }

private:
    static void DNSSD_API OnRegistered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*,
                                       const char*, const char*, void* context)
    {
        auto* self = static_cast<LoopbackManager*>(context);
        self->m_bDone = true;
        self->m_bRegistered = error == kDNSServiceErr_NoError;
    }
    DNSServiceRef m_ref = nullptr;
    bool m_bDone = false;
    bool m_bRegistered = false;
};

struct Result
{
    INT_PTR code;
    CString address;
    int port;
};

Result Search(const std::string& type, const CString& address, int port, int replyTimeoutMs = 5000)
{
    CAutoDiscoverySearching search(nullptr, false, address, port);
    search.SetBrowserFactory([type, replyTimeoutMs] { return std::make_shared<CDnsSdServerBrowser>(type, replyTimeoutMs); });
    search.SetTimings(10, 60000);
    Result result{};
    result.code = search.DoModal();
    result.address = search.GetServerIP();
    result.port = search.GetServerPort();
    return result;
}
} // namespace

TEST(CAutoDiscoverySearchingOnAvahi, SearchesTheManagersServiceType)
{
    EXPECT_STREQ(CAutoDiscoverySearching::kServiceType, "_pv-cc._tcp");
}

TEST(CAutoDiscoverySearchingOnAvahi, FindsTheManagerWithItsTxtPort)
{
    REQUIRE_DAEMON();
    const std::string type = UniqueType();
    LoopbackManager manager("Site Manager", type, 9999, Txt("6070"));
    Result result = Search(type, "", 6062);
    EXPECT_EQ(result.code, IDOK);
    EXPECT_EQ(result.address, "127.0.0.1");
    EXPECT_EQ(result.port, 6070);
}

TEST(CAutoDiscoverySearchingOnAvahi, AnEmptyTxtStringGivesTheSrvPort)
{
    REQUIRE_DAEMON();
    const std::string type = UniqueType();
    LoopbackManager manager("Plain Manager", type, 6077, std::string(1, '\0'));
    Result result = Search(type, "", -1);
    EXPECT_EQ(result.address, "127.0.0.1");
    EXPECT_EQ(result.port, 6077);
}

TEST(CAutoDiscoverySearchingOnAvahi, NothingFoundFallsBack)
{
    REQUIRE_DAEMON();
    const std::string type = UniqueType();
    Result nothing = Search(type, "", -1, 500);
    EXPECT_EQ(nothing.code, IDOK);
    EXPECT_EQ(nothing.address, "localhost");
    EXPECT_EQ(nothing.port, 6062);
    Result portOnly = Search(type, "", 6062, 500);
    EXPECT_EQ(portOnly.address, "");
    EXPECT_EQ(portOnly.port, 6062);
}

TEST(CAutoDiscoverySearchingOnAvahi, SeveralManagers)
{
    REQUIRE_DAEMON();
    const std::string type = UniqueType();
    LoopbackManager first("Manager One", type, 9001, Txt("6071"));
    LoopbackManager second("Manager Two", type, 9002, Txt("6072"));
    Result found = Search(type, "", -1);
    EXPECT_EQ(found.address, "127.0.0.1");
    EXPECT_TRUE(found.port == 6071 || found.port == 6072) << found.port;
    Result configured = Search(type, "10.0.0.1", 6062);
    EXPECT_EQ(configured.address, "10.0.0.1");
    EXPECT_EQ(configured.port, 6062);
}
