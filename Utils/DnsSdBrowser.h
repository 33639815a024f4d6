// A DNS-SD client that, on a thread of its own, runs one sequence: browse a service type, resolve
// every service found, query the IPv4 address of every host, then set its done event.
//
// Each wait for a reply lasts at most the reply time-out (5 s by default); a wait that brings no
// reply ends the run early, leaving what was found so far. Cancel ends the run promptly from any
// thread, and the destructor cancels and joins the thread: the browser can be released at any
// time. The DNS-SD references are created, used and released on the run thread only.
#pragma once

#include "Sync.h"

#include <atomic>
#include <dns_sd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One service found.
struct DnsSdService
{
    std::string serviceName; // browse reply
    std::string regType;     // browse reply
    std::string domain;      // browse reply
    std::string hostTarget;  // resolve reply
    std::string address;     // address reply, dotted decimal IPv4
    int port = 0;            // resolve reply
    int interfaceIndex = 0;  // browse reply

    // Two services are the same when interface, name, type and domain are equal.
    bool IsSameService(const DnsSdService& other) const;
};

enum DnsSdBrowserState
{
    DNSSD_IDLE = 0,      // made, not started
    DNSSD_BROWSING = 1,  // waiting for browse replies
    DNSSD_RESOLVING = 2, // resolving the services found
    DNSSD_QUERYING = 3,  // querying host addresses
    DNSSD_DONE = 4,      // every service resolved and queried
    DNSSD_ERROR = 5,     // a DNS-SD call or reply failed
};

class DnsSdBrowser
{
public:
    static constexpr int kDefaultReplyTimeoutMs = 5000;

    explicit DnsSdBrowser(const std::string& serviceType, int replyTimeoutMs = kDefaultReplyTimeoutMs);
    ~DnsSdBrowser();
    DnsSdBrowser(const DnsSdBrowser&) = delete;
    DnsSdBrowser& operator=(const DnsSdBrowser&) = delete;

    // Starts the run on the browser's own thread (once).
    void start();
    // Ends the run as soon as possible and waits until its thread has ended.
    void cancel();

    // Set when the run has ended, whatever happened.
    CEvent& getDoneEvent() { return m_doneEvent; }
    // A copy of the services found; read it after the done event.
    std::vector<DnsSdService> getServices() const;
    int getState() const;

    // The whole sequence, on the calling thread; sets the done event at its end.
    void run();
    static unsigned threadProc(DnsSdBrowser* browser);

    // What a resolve or address query was started for: its replies update that service only.
    struct Operation
    {
        DnsSdBrowser* browser = nullptr;
        DnsSdService target;
    };

    // Reply callbacks of the DNS-SD library; the context is the browser (browse) or the Operation
    // (resolve, query). They run on the run thread, inside DNSServiceProcessResult.
    static void DNSSD_API onBrowseReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        DNSServiceErrorType errorCode, const char* serviceName,
                                        const char* regType, const char* domain, void* context);
    static void DNSSD_API onResolveReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                                         DNSServiceErrorType errorCode, const char* fullName,
                                         const char* hostTarget, uint16_t port, uint16_t txtLength,
                                         const unsigned char* txtRecord, void* context);
    static void DNSSD_API onQueryRecordReply(DNSServiceRef ref, DNSServiceFlags flags,
                                             uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                             const char* fullName, uint16_t recordType, uint16_t recordClass,
                                             uint16_t dataLength, const void* data, uint32_t ttl,
                                             void* context);

    // The port a resolve reply gives: the decimal number of the first TXT string when its length
    // byte is 1 to 127, else the SRV port (network byte order).
    static int PortFromResolveReply(uint16_t srvPortNetworkOrder, uint16_t txtLength,
                                    const unsigned char* txtRecord);

    void setState(int state);
    void addService(const DnsSdService& service);
    void updateService(const DnsSdService& service);
    bool findService(const DnsSdService& target, DnsSdService& out) const;

private:
    void browse();
    void resolve(const DnsSdService& service);
    void queryAddress(const DnsSdService& service);
    bool processResult();
    void deallocateRef();
    bool isCancelled() const { return m_bCancel.load(); }

    mutable std::mutex m_stateLock;
    mutable std::mutex m_listLock;
    std::vector<DnsSdService> m_services;
    int m_nState = DNSSD_IDLE;
    DNSServiceRef m_ref = nullptr;
    Operation m_operation;
    CEvent m_doneEvent{false, true};
    std::string m_szServiceType;
    int m_nReplyTimeoutMs;
    int m_nReplies = 0; // reply callbacks run so far (on the run thread)
    std::atomic<bool> m_bCancel{false};
    int m_cancelFd = -1; // eventfd that wakes the run thread's wait on cancel
    std::thread m_thread;
    std::mutex m_threadLock;
};
