/*
 * Registers a DNS-SD service and serves the daemon's replies on the calling thread until told to
 * stop. Register takes the steps in order: registration, TXT record, HandleEvents, release of the
 * reference. In HandleEvents, DNSServiceProcessResult calls RegisterReply on the same thread,
 * which leaves its text in m_replyText; the loop then publishes it through SetErrorMessage under
 * m_messageLock. Stop reaches the loop only through m_bRun and the eventfd.
 */
#include "PVServiceRegistrar.h"

#include "Logger.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

CPVServiceRegistrar::CPVServiceRegistrar()
{
    PV_TRACE("CPVServiceRegistrar::CPVServiceRegistrar");
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    PV_LOG << "szName: " << m_szName << ", szType: " << m_szType;
}

CPVServiceRegistrar::~CPVServiceRegistrar()
{
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

std::string CPVServiceRegistrar::MakeTxtRecord(int port)
{
    std::string text = std::to_string(port);
    // A DNS character-string starts with its length in one byte: port 8080 gives the byte 4 and
    // then the four digits, 5 bytes in all.
    std::string record(1, static_cast<char>(text.size()));
    return record + text;
}

uint16_t CPVServiceRegistrar::SrvPortFromProcessId(pid_t pid)
{
    // DNSServiceRegister expects network byte order. A process id of 70000 gives 4464 before the
    // swap.
    return htons(static_cast<uint16_t>(static_cast<uint32_t>(pid) & 0xFFFF));
}

void CPVServiceRegistrar::SetErrorMessage(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_messageLock);
    m_szErrorMessage = text;
}

CString CPVServiceRegistrar::GetDetailsMessage()
{
    PV_TRACE("CPVServiceRegistrar::GetDetailsMessage");
    std::lock_guard<std::mutex> lock(m_messageLock);
    PV_LOG << "m_szErrorMessage: " << m_szErrorMessage;
    return m_szErrorMessage;
}

void CPVServiceRegistrar::Stop()
{
    // The flag goes first, so the loop finds it false once woken. The eventfd is never read and
    // stays readable, so a select entered after this call returns at once too; its non-blocking
    // mode keeps the write from hanging.
    m_bRun = false;
    if (m_wakeFd >= 0)
    {
        uint64_t one = 1;
        ssize_t written = write(m_wakeFd, &one, sizeof one);
        static_cast<void>(written);
    }
}

void DNSSD_API CPVServiceRegistrar::RegisterReply(DNSServiceRef, DNSServiceFlags,
                                                  DNSServiceErrorType errorCode, const char* name,
                                                  const char* type, const char* domain, void* context)
{
    // The context is the this pointer that Register passed to DNSServiceRegister.
    auto* registrar = static_cast<CPVServiceRegistrar*>(context);
    if (!registrar)
        return;
    std::string text = "Got a reply for ";
    text += name ? name : "";
    text += ".";
    text += type ? type : "";
    text += domain ? domain : "";
    text += ": \n";
    if (errorCode == kDNSServiceErr_NoError)
        text += "Name now registered and active\n";
    else if (errorCode == kDNSServiceErr_NameConflict)
        text += "Name in use, please choose another\nError " + std::to_string(errorCode) + "\n";
    else
        text += "Error " + std::to_string(errorCode) + "\n";
    registrar->m_replyText = text;
}

bool CPVServiceRegistrar::Register(int port)
{
    PV_TRACE("CPVServiceRegistrar::Register");
    PV_LOG << "nPort: " << port;
    bool result = false;

    std::string txt = MakeTxtRecord(port);
    DNSServiceErrorType error = DNSServiceRegister(&m_ref, 0, 0, m_szName.GetString(), m_szType.GetString(),
                                                   "", nullptr, SrvPortFromProcessId(getpid()), 0, nullptr,
                                                   &CPVServiceRegistrar::RegisterReply, this);
    bool updated = false;
    if (error == kDNSServiceErr_NoError)
    {
        // No record reference: the registration's primary TXT record.
        DNSServiceErrorType updateError =
            DNSServiceUpdateRecord(m_ref, nullptr, 0, static_cast<uint16_t>(txt.size()), txt.data(), 0);
        updated = updateError == kDNSServiceErr_NoError;
        if (!updated)
            SetErrorMessage("DNSServiceUpdateRecord returned " + std::to_string(updateError) + "\n");
    }
    else
    {
        // A failed registration leaves nothing to release; null makes both tests of m_ref below
        // skip their work.
        m_ref = nullptr;
        PV_LOG_ERR << "DNSServiceRegister returned " << error;
    }

    // The TXT record carries the port consoles need, so without it the loop is not entered: the
    // registration is withdrawn below and the result is false.
    if (m_ref && updated)
        result = HandleEvents();
    if (m_ref)
    {
        // Withdraws the advertisement.
        DNSServiceRefDeallocate(m_ref);
        m_ref = nullptr;
    }
    PV_LOG << "bRetVal: " << (result ? 1 : 0);
    return result;
}

bool CPVServiceRegistrar::HandleEvents()
{
    PV_TRACE("CPVServiceRegistrar::HandleEvents");
    int fd = DNSServiceRefSockFD(m_ref);
    bool result = false;
    while (m_bRun.load())
    {
        // Emptied each round, so that text found after DNSServiceProcessResult belongs to this
        // round's reply.
        m_replyText.clear();
        // select overwrites the set with the ready descriptors, so it is built anew for each wait.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        int highest = fd;
        if (m_wakeFd >= 0)
        {
            FD_SET(m_wakeFd, &readable);
            highest = std::max(highest, m_wakeFd);
        }
        // Stop wakes the wait through its descriptor, so the loop sleeps until a reply or the
        // stop; the time-out only bounds the wait when that descriptor could not be made.
        struct timeval timeout = {kWaitSeconds, 0};
        int ready = select(highest + 1, &readable, nullptr, nullptr, m_wakeFd >= 0 ? nullptr : &timeout);
        if (ready < 0)
        {
            int number = errno;
            char text[300];
            snprintf(text, sizeof text, "select() returned %d errno %d %s\n", ready, number,
                     std::strerror(number));
            SetErrorMessage(text);
            continue;
        }
        if (ready == 0 || !FD_ISSET(fd, &readable))
            continue; // a time-out, or the wake of Stop: the flag decides
        DNSServiceErrorType error = DNSServiceProcessResult(m_ref);
        std::string message = m_replyText;
        // Set before the error is examined: true means that the daemon's socket was served at
        // least once, not that the name was accepted. The text from RegisterReply tells that.
        result = true;
        if (error != kDNSServiceErr_NoError)
        {
            if (!message.empty())
                message += "\n";
            message += "DNSServiceProcessResult returned " + std::to_string(error) + "\n";
            // Ends the loop for good, since nothing sets m_bRun back to true; Register then
            // releases the reference.
            m_bRun = false;
        }
        // The library may also wake the socket for its own work, with no reply for us: the last
        // reply's text stays then.
        if (!message.empty())
            SetErrorMessage(message);
    }
    PV_LOG << "bRetVal: " << (result ? 1 : 0);
    return result;
}
