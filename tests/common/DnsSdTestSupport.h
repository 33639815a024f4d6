// The DNS-SD daemon in the tests: whether it can be used, service types no other test uses, and
// services registered on the loopback interface. scripts/test starts a daemon bound to loopback
// and sets HALVENDRIX_AVAHI=1 once it answers; then the tests that need it must run. Elsewhere
// they run when a daemon answers and are skipped otherwise.
#pragma once

#include <dns_sd.h>

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

bool DnsSdDaemonAvailable();

// Skips the test when no DNS-SD daemon can be used.
#define REQUIRE_DNSSD_DAEMON()                                                                               \
    if (!DnsSdDaemonAvailable())                                                                             \
    GTEST_SKIP() << "no DNS-SD daemon (scripts/test starts one on loopback)"

// A service type of this process alone ("_<prefix><pid><n>._tcp"): tests of several processes run
// side by side on one daemon and must not see each other's services.
std::string UniqueServiceType(const char* prefix);

// A TXT record of one string.
std::string TxtRecord(const std::string& text);

// A service registered on the loopback interface, for the life of the object; the constructor
// returns once the daemon has probed the name (a failure is a test failure).
class CLoopbackService
{
public:
    CLoopbackService(const std::string& name, const std::string& type, uint16_t port, const std::string& txt);
    ~CLoopbackService();
    CLoopbackService(const CLoopbackService&) = delete;
    CLoopbackService& operator=(const CLoopbackService&) = delete;

private:
    static void DNSSD_API OnRegistered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*,
                                       const char*, const char*, void* context);

    DNSServiceRef m_ref = nullptr;
    bool m_bDone = false;
    bool m_bRegistered = false;
};
