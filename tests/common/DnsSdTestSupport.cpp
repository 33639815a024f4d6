/*
 * Finds out whether a DNS-SD daemon answers, makes up service types and registers services on
 * loopback. The CLoopbackService constructor processes the daemon's replies itself until
 * OnRegistered has set the flags, so callback and wait run on one thread. The destructor ends the
 * registration.
 */
#include "DnsSdTestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

bool DnsSdDaemonAvailable()
{
    const char* flag = std::getenv("HALVENDRIX_AVAHI");
    // No probe is made here, so a daemon that has died makes tests fail instead of being skipped.
    if (flag && std::string(flag) == "1")
        return true;
    DNSServiceRef ref = nullptr;
    // Only the immediate error code matters; the results are never processed, so the callback has
    // nothing to do.
    DNSServiceErrorType error = DNSServiceBrowse(
        &ref, 0, 0, "_hxprobe._tcp", nullptr,
        [](DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*, const char*,
           void*) {},
        nullptr);
    if (ref)
        DNSServiceRefDeallocate(ref);
    return error == kDNSServiceErr_NoError;
}

std::string UniqueServiceType(const char* prefix)
{
    static std::atomic<int> counter{0};
    char text[32];
    // With prefix "hx" and process id 0x1234, the third call gives "_hx0123402._tcp".
    snprintf(text, sizeof text, "_%s%05x%02x._tcp", prefix, static_cast<unsigned>(getpid()) & 0xFFFFF,
             counter++ & 0xFF);
    return text;
}

std::string TxtRecord(const std::string& text)
{
    // A TXT string starts with its length byte, so "a=1" becomes 03 61 3D 31; 255 bytes is the
    // limit.
    return std::string(1, static_cast<char>(text.size())) + text;
}

CLoopbackService::CLoopbackService(const std::string& name, const std::string& type, uint16_t port,
                                   const std::string& txt)
{
    DNSServiceErrorType error =
        DNSServiceRegister(&m_ref, 0, if_nametoindex("lo"), name.c_str(), type.c_str(), nullptr, nullptr,
                           htons(port), static_cast<uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(),
                           &CLoopbackService::OnRegistered, this);
    EXPECT_EQ(error, kDNSServiceErr_NoError);
    // Registration completes when the daemon has probed the name.
    while (m_ref && !m_bDone)
    {
        struct pollfd fd = {DNSServiceRefSockFD(m_ref), POLLIN, 0};
        // Ten seconds without a reply end the wait, and the check below then fails.
        if (poll(&fd, 1, 10000) <= 0)
            break;
        DNSServiceProcessResult(m_ref);
    }
    EXPECT_TRUE(m_bRegistered) << "could not register " << name << " " << type;
}

CLoopbackService::~CLoopbackService()
{
    if (m_ref)
        DNSServiceRefDeallocate(m_ref);
}

void DNSSD_API CLoopbackService::OnRegistered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*,
                                              const char*, const char*, void* context)
{
    auto* self = static_cast<CLoopbackService*>(context);
    self->m_bDone = true;
    self->m_bRegistered = error == kDNSServiceErr_NoError;
}
