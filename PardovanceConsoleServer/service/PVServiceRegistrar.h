// CPVServiceRegistrar: the Communications Manager's DNS-SD advertisement. While the service runs
// it keeps one registration alive, the instance "_ccserver" of the type "_pv-cc._tcp", whose TXT
// record carries the TCP port on which consoles connect (the console's search reads the port from
// there; the SRV port is the low 16 bits of the process id). Register runs the event loop that
// delivers the DNS-SD daemon's replies on the calling thread until Stop, and keeps the last reply
// or error as a text for the log.
#pragma once

#include "CString.h"
#include "ServiceParts.h"

#include <atomic>
#include <cstdint>
#include <dns_sd.h>
#include <mutex>
#include <string>
#include <sys/types.h>

class CPVServiceRegistrar : public IServiceAdvertiser
{
public:
    static constexpr int kWaitSeconds = 3;

    CPVServiceRegistrar();
    ~CPVServiceRegistrar() override;
    CPVServiceRegistrar(const CPVServiceRegistrar&) = delete;
    CPVServiceRegistrar& operator=(const CPVServiceRegistrar&) = delete;

    // Registers, sets the TXT record and runs HandleEvents until the loop ends; withdraws the
    // registration before it returns. True when at least one reply was processed.
    bool Register(int port) override;
    bool HandleEvents();
    CString GetDetailsMessage() override;
    // Ends the loop (from any thread); a later Register registers and withdraws at once.
    void Stop() override;

    // The TXT record data: one DNS character-string holding the port in decimal.
    static std::string MakeTxtRecord(int port);
    // The SRV port advertised: the low 16 bits of the process id, in network byte order.
    static uint16_t SrvPortFromProcessId(pid_t pid);

    static void DNSSD_API RegisterReply(DNSServiceRef ref, DNSServiceFlags flags,
                                        DNSServiceErrorType errorCode, const char* name, const char* type,
                                        const char* domain, void* context);

private:
    void SetErrorMessage(const std::string& text);

    std::mutex m_messageLock;
    CString m_szErrorMessage;
    const CString m_szName = "_ccserver";
    const CString m_szType = "_pv-cc._tcp";
    std::atomic<bool> m_bRun{true};

    DNSServiceRef m_ref = nullptr;
    std::string m_replyText; // built by the reply callback, on the loop's thread
    int m_wakeFd = -1;       // wakes the loop's wait when Stop is called
};
