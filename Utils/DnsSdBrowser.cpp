/*
 * Drives a DNS-SD lookup as a state machine: the run loop starts requests, and the library's
 * callbacks fill the service list while processResult pumps the socket. Browsing lasts until a
 * reply says no more are queued; the list is then walked twice, first for hosts and ports, then
 * for addresses. All requests share one reference and one Operation, so starting a request
 * releases the one before it. List and state have separate locks because other threads may read
 * them during the run, and an eventfd lets cancel interrupt a wait.
 */
#include "DnsSdBrowser.h"

#include "Logger.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
std::string Text(const char* text)
{
    // Building a std::string from a null pointer is undefined, so null becomes an empty string.
    return text ? std::string(text) : std::string();
}
} // namespace

bool DnsSdService::IsSameService(const DnsSdService& other) const
{
    // Host, port and address are left out because later replies fill them in; an entry must keep
    // its identity through all phases.
    return interfaceIndex == other.interfaceIndex && serviceName == other.serviceName &&
           regType == other.regType && domain == other.domain;
}

DnsSdBrowser::DnsSdBrowser(const std::string& serviceType, int replyTimeoutMs)
    : m_szServiceType(serviceType), m_nReplyTimeoutMs(replyTimeoutMs)
{
    // If this fails the descriptor stays negative, and processResult then waits on the DNS-SD
    // socket alone.
    m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

DnsSdBrowser::~DnsSdBrowser()
{
    // Joining first ensures that the run thread no longer uses the reference or the eventfd when
    // they are released.
    cancel();
    deallocateRef(); // only when the run never started; the run releases its own reference
    if (m_cancelFd >= 0)
        close(m_cancelFd);
}

void DnsSdBrowser::start()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    // A finished thread stays joinable until it is joined, and after cancel the flag blocks a
    // restart, so one browser starts at most one thread.
    if (m_thread.joinable() || isCancelled())
        return;
    m_thread = std::thread(threadProc, this);
}

void DnsSdBrowser::cancel()
{
    // The flag is set before the wake-up so that the woken thread sees it. It also precedes the
    // lock: a concurrent start either sees the flag or has already stored a thread that is joined
    // below.
    m_bCancel.store(true);
    if (m_cancelFd >= 0)
    {
        // The counter is not read back, so the eventfd stays readable and later waits return at
        // once too.
        uint64_t one = 1;
        (void)!write(m_cancelFd, &one, sizeof one);
    }
    std::lock_guard<std::mutex> lock(m_threadLock);
    // A thread cannot join itself; called on the run thread, cancel only requests the end.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

unsigned DnsSdBrowser::threadProc(DnsSdBrowser* browser)
{
    browser->run();
    return 0;
}

std::vector<DnsSdService> DnsSdBrowser::getServices() const
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return m_services;
}

int DnsSdBrowser::getState() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_nState;
}

void DnsSdBrowser::setState(int state)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_nState = state;
}

void DnsSdBrowser::addService(const DnsSdService& service)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    // The same service may be announced more than once; the first entry is kept.
    for (const DnsSdService& listed : m_services)
    {
        if (listed.IsSameService(service))
            return;
    }
    m_services.push_back(service);
}

void DnsSdBrowser::updateService(const DnsSdService& service)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    // Replaces the whole entry, so callers pass a full copy obtained from findService. A service
    // not in the list is ignored.
    for (DnsSdService& listed : m_services)
    {
        if (listed.IsSameService(service))
        {
            listed = service;
            return;
        }
    }
}

bool DnsSdBrowser::findService(const DnsSdService& target, DnsSdService& out) const
{
    std::lock_guard<std::mutex> lock(m_listLock);
    for (const DnsSdService& listed : m_services)
    {
        if (listed.IsSameService(target))
        {
            out = listed;
            return true;
        }
    }
    return false;
}

void DnsSdBrowser::deallocateRef()
{
    // Deallocation also ends the request behind the reference. Clearing the pointer makes a
    // repeated call harmless.
    if (m_ref)
    {
        DNSServiceRefDeallocate(m_ref);
        m_ref = nullptr;
    }
}

void DnsSdBrowser::browse()
{
    PV_TRACE("DnsSdBrowser::browse");
    deallocateRef();
    // Interface 0 means all interfaces, and the null domain means the default domains.
    DNSServiceErrorType error =
        DNSServiceBrowse(&m_ref, 0, 0, m_szServiceType.c_str(), nullptr, &DnsSdBrowser::onBrowseReply, this);
    if (error == kDNSServiceErr_NoError && m_ref)
    {
        setState(DNSSD_BROWSING);
    }
    else
    {
        // Cleared so that deallocateRef does not release a reference the failed call never made.
        m_ref = nullptr;
        PV_LOG_ERR << "DNS-SD browse for " << m_szServiceType << " failed: " << error;
        setState(DNSSD_ERROR);
    }
}

void DnsSdBrowser::resolve(const DnsSdService& service)
{
    PV_TRACE("DnsSdBrowser::resolve");
    deallocateRef();
    // The callback receives the address of m_operation, so it must be filled before the call and
    // outlive this function. Reusing it is possible because the previous request has just been
    // released.
    m_operation.browser = this;
    m_operation.target = service;
    DNSServiceErrorType error = DNSServiceResolve(
        &m_ref, 0, static_cast<uint32_t>(service.interfaceIndex), service.serviceName.c_str(),
        service.regType.c_str(), service.domain.c_str(), &DnsSdBrowser::onResolveReply, &m_operation);
    if (error == kDNSServiceErr_NoError && m_ref)
    {
        setState(DNSSD_RESOLVING);
    }
    else
    {
        m_ref = nullptr;
        PV_LOG_ERR << "DNS-SD resolve of " << service.serviceName << " failed: " << error;
        setState(DNSSD_ERROR);
    }
}

void DnsSdBrowser::queryAddress(const DnsSdService& service)
{
    PV_TRACE("DnsSdBrowser::queryAddress");
    deallocateRef();
    m_operation.browser = this;
    m_operation.target = service;
    // Needs the host name stored by the resolve pass, so the service must come from a list copied
    // after that pass.
    DNSServiceErrorType error = DNSServiceQueryRecord(
        &m_ref, 0, static_cast<uint32_t>(service.interfaceIndex), service.hostTarget.c_str(),
        kDNSServiceType_A, kDNSServiceClass_IN, &DnsSdBrowser::onQueryRecordReply, &m_operation);
    if (error == kDNSServiceErr_NoError && m_ref)
    {
        setState(DNSSD_QUERYING);
    }
    else
    {
        m_ref = nullptr;
        PV_LOG_ERR << "DNS-SD address query for " << service.hostTarget << " failed: " << error;
        setState(DNSSD_ERROR);
    }
}

bool DnsSdBrowser::processResult()
{
    // The library's socket also becomes readable for its own traffic with the daemon, so one event
    // is not necessarily a reply: events are processed until a reply callback has run, for at most
    // the reply time-out in all.
    if (!m_ref || isCancelled())
        return false;
    int fd = DNSServiceRefSockFD(m_ref);
    if (fd < 0)
        return false;
    int repliesBefore = m_nReplies;
    // The deadline is fixed before the loop, so events without a reply do not extend it: with 5000
    // ms, one arriving after 2000 ms leaves 3000 ms for the next poll.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nReplyTimeoutMs);
    while (m_nReplies == repliesBefore)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
        int ready =
            poll(fds, m_cancelFd >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        // Hang-up and error events are let through so that DNSServiceProcessResult can report the
        // failure.
        if (ready <= 0 || isCancelled() || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return false;
        if (DNSServiceProcessResult(m_ref) != kDNSServiceErr_NoError)
            return false;
    }
    // True means that a callback ran, even one that carried an error; the caller has to check the
    // state for that.
    return true;
}

void DnsSdBrowser::run()
{
    PV_TRACE("DnsSdBrowser::run");
    browse();
    bool running = true;
    while (running && !isCancelled())
    {
        switch (getState())
        {
        case DNSSD_BROWSING:
            // While more replies are announced the state stays at browsing and this is called
            // again. A time-out here ends the run before anything is resolved.
            running = processResult();
            break;
        case DNSSD_RESOLVING:
        case DNSSD_QUERYING:
        {
            // Read once, ahead of the calls below that set the state themselves.
            bool resolving = getState() == DNSSD_RESOLVING;
            // Iterates over a copy, because callbacks update the list during the walk and need its
            // lock. The query pass takes a fresh copy and so sees the resolved host names.
            for (const DnsSdService& service : getServices())
            {
                if (resolving)
                    resolve(service);
                else
                    queryAddress(service);
                // The three tests cover a request that could not start, a wait without a reply,
                // and a reply that carried an error.
                if (getState() == DNSSD_ERROR || !processResult() || getState() == DNSSD_ERROR)
                {
                    running = false;
                    break;
                }
            }
            // The phase advances only after the full walk; an empty list passes straight through
            // both phases to done.
            if (running)
                setState(resolving ? DNSSD_QUERYING : DNSSD_DONE);
            break;
        }
        default: // idle, done or error
            running = false;
            break;
        }
    }
    // Released before the event is set, so whoever waits for it finds no request still open.
    deallocateRef();
    m_doneEvent.SetEvent();
}

void DNSSD_API DnsSdBrowser::onBrowseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                           DNSServiceErrorType errorCode, const char* serviceName,
                                           const char* regType, const char* domain, void* context)
{
    DnsSdBrowser* browser = static_cast<DnsSdBrowser*>(context);
    if (!browser)
        return;
    // Counted ahead of the error check, so that an error reply also ends the wait in
    // processResult.
    ++browser->m_nReplies;
    if (errorCode != kDNSServiceErr_NoError)
    {
        PV_TRACE("DnsSdBrowser::onBrowseReply");
        PV_LOG_ERR << "DNS-SD browse reply with error " << errorCode;
        browser->setState(DNSSD_ERROR);
        return;
    }
    // Without the Add flag the reply announces a removal and adds nothing.
    if ((flags & kDNSServiceFlagsAdd) && serviceName && regType && domain)
    {
        DnsSdService service;
        service.serviceName = serviceName;
        service.regType = regType;
        service.domain = domain;
        service.interfaceIndex = static_cast<int>(interfaceIndex);
        browser->addService(service);
    }
    // More-coming means further replies are already queued. With the flag set, set and clear on
    // three additions, all three are handled before resolving begins.
    if (!(flags & kDNSServiceFlagsMoreComing))
        browser->setState(DNSSD_RESOLVING);
}

int DnsSdBrowser::PortFromResolveReply(uint16_t srvPortNetworkOrder, uint16_t txtLength,
                                       const unsigned char* txtRecord)
{
    // A TXT string is a length byte followed by its characters: the byte 4 and "8080", with
    // txtLength 5, give port 8080. An empty record of one zero byte falls through to the SRV port.
    if (txtRecord && txtLength >= 2)
    {
        // Read as signed, length bytes from 128 to 255 turn negative and fail the range test.
        int length = static_cast<signed char>(txtRecord[0]);
        if (length >= 1 && length <= 127)
        {
            // Never reads past the record: a length byte of 10 with txtLength 5 is cut to 4
            // characters.
            size_t available = std::min<size_t>(static_cast<size_t>(length), txtLength - 1u);
            // TXT data has no terminating null, which atoi needs, hence the copy.
            std::string digits(reinterpret_cast<const char*>(txtRecord + 1), available);
            return std::atoi(digits.c_str());
        }
    }
    return ntohs(srvPortNetworkOrder);
}

void DNSSD_API DnsSdBrowser::onResolveReply(DNSServiceRef, DNSServiceFlags, uint32_t,
                                            DNSServiceErrorType errorCode, const char*,
                                            const char* hostTarget, uint16_t port, uint16_t txtLength,
                                            const unsigned char* txtRecord, void* context)
{
    Operation* operation = static_cast<Operation*>(context);
    if (!operation || !operation->browser)
        return;
    DnsSdBrowser* browser = operation->browser;
    ++browser->m_nReplies;
    if (errorCode != kDNSServiceErr_NoError)
    {
        PV_TRACE("DnsSdBrowser::onResolveReply");
        PV_LOG_ERR << "DNS-SD resolve reply with error " << errorCode << " for "
                   << operation->target.serviceName;
        browser->setState(DNSSD_ERROR);
        return;
    }
    // Starts from the current list entry, so that writing it back keeps the fields this reply does
    // not carry.
    DnsSdService service;
    if (!browser->findService(operation->target, service))
        return;
    service.port = PortFromResolveReply(port, txtLength, txtRecord);
    service.hostTarget = Text(hostTarget);
    browser->updateService(service);
}

void DNSSD_API DnsSdBrowser::onQueryRecordReply(DNSServiceRef, DNSServiceFlags, uint32_t,
                                                DNSServiceErrorType errorCode, const char*,
                                                uint16_t recordType, uint16_t, uint16_t dataLength,
                                                const void* data, uint32_t, void* context)
{
    Operation* operation = static_cast<Operation*>(context);
    if (!operation || !operation->browser)
        return;
    DnsSdBrowser* browser = operation->browser;
    ++browser->m_nReplies;
    if (errorCode != kDNSServiceErr_NoError)
    {
        PV_TRACE("DnsSdBrowser::onQueryRecordReply");
        PV_LOG_ERR << "DNS-SD address reply with error " << errorCode << " for "
                   << operation->target.hostTarget;
        browser->setState(DNSSD_ERROR);
        return;
    }
    // An IPv4 address record holds four bytes. Other replies have already been counted, so the run
    // moves on with the address unchanged.
    if (recordType != kDNSServiceType_A || dataLength < 4 || !data)
        return;
    DnsSdService service;
    if (!browser->findService(operation->target, service))
        return;
    // Unsigned bytes keep values above 127 positive: 200 is printed as "200", not "-56".
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    service.address = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                      std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
    browser->updateService(service);
}
