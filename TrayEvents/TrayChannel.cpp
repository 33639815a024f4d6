#include "TrayChannel.h"

#include "AtomicFile.h"
#include "RuntimeRoot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace TrayChannel
{
namespace
{
constexpr unsigned char kRequestMagic[4] = {'H', 'V', 'T', 'Q'};
constexpr unsigned char kStateMagic[4] = {'H', 'V', 'T', 'S'};
constexpr unsigned char kStateLayout = 1;

std::string ErrnoText(const char* what, int error)
{
    return std::string(what) + ": " + strerror(error);
}
} // namespace

std::string DefaultFolder()
{
    return RuntimeRoot::RuntimeDir();
}

bool IsTrayRequest(const Request& request)
{
    switch (request.event)
    {
    // Asking for a connection or a disconnection clears the other request first.
    case TRAY_SERVER_CONNECT_REQUEST:
    case TRAY_SERVER_DISCONNECT_REQUEST:
    // The activity question is asked and taken back.
    case TRAY_REQUEST_ACTIVITY_STATE:
    // The mark of a planned restart is set before the stop and cleared when the stop failed.
    case TRAY_AUTO_RESTART:
        return request.op == Op::Set || request.op == Op::Reset;
    // An answer is cleared before the question is asked again.
    case TRAY_ACTIVITY_STATE_DETERMINED:
    case TRAY_ACTIVITY_PRESENT:
        return request.op == Op::Reset;
    default:
        return false;
    }
}

std::string Describe(const Request& request)
{
    std::string text = request.op == Op::Set ? "set " : request.op == Op::Reset ? "reset " : "operation " +
                           std::to_string(static_cast<int>(request.op)) + " on ";
    // The name's part after the GUID ("SERVER_CONNECTED").
    if (const char* name = GetTrayEventName(request.event))
        if (const char* suffix = strchr(name, '_'))
            return text + (suffix + 1);
    return text + "event " + std::to_string(request.event);
}

std::array<unsigned char, kRequestSize> EncodeRequest(const Request& request)
{
    std::array<unsigned char, kRequestSize> bytes{};
    memcpy(bytes.data(), kRequestMagic, 4);
    bytes[4] = static_cast<unsigned char>(request.op);
    bytes[5] = static_cast<unsigned char>(request.event);
    return bytes;
}

bool DecodeRequest(const unsigned char* bytes, size_t size, Request& request, std::string& why)
{
    if (size != kRequestSize)
    {
        why = "a request of " + std::to_string(size) + " bytes";
        return false;
    }
    if (memcmp(bytes, kRequestMagic, 4) != 0 || bytes[6] != 0 || bytes[7] != 0)
    {
        why = "not a tray request";
        return false;
    }
    if (bytes[4] > static_cast<unsigned char>(Op::Set))
    {
        why = "an unknown operation " + std::to_string(bytes[4]);
        return false;
    }
    request.op = static_cast<Op>(bytes[4]);
    request.event = bytes[5];
    return true;
}

std::string EncodeStates(const States& states)
{
    std::string bytes(kStateFileSize, '\0');
    memcpy(bytes.data(), kStateMagic, 4);
    bytes[4] = static_cast<char>(kStateLayout);
    bytes[5] = static_cast<char>(TRAY_EVENT_COUNT);
    for (int i = 0; i < TRAY_EVENT_COUNT; ++i)
        bytes[8 + i] = states[i] ? 1 : 0;
    return bytes;
}

bool DecodeStates(const std::string& bytes, States& states, std::string& why)
{
    if (bytes.size() != kStateFileSize)
    {
        why = std::to_string(bytes.size()) + " bytes instead of " + std::to_string(kStateFileSize);
        return false;
    }
    if (memcmp(bytes.data(), kStateMagic, 4) != 0 || static_cast<unsigned char>(bytes[4]) != kStateLayout ||
        static_cast<unsigned char>(bytes[5]) != TRAY_EVENT_COUNT)
    {
        why = "not a state file of this layout";
        return false;
    }
    for (size_t i = 0; i < kStateFileSize; ++i)
    {
        bool stateByte = i >= 8 && i < 8 + TRAY_EVENT_COUNT;
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((stateByte && c > 1) || (!stateByte && i >= 6 && c != 0))
        {
            why = "a byte out of place at " + std::to_string(i);
            return false;
        }
    }
    for (int i = 0; i < TRAY_EVENT_COUNT; ++i)
        states[i] = bytes[8 + i] == 1;
    return true;
}

ReadResult ReadStates(const std::string& folder, States& states, std::string& why)
{
    std::string path = StatePath(folder);
    // Not following a link, and not waiting on a FIFO or anything else that is not a file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        if (errno == ENOENT)
            return ReadResult::Missing;
        why = ErrnoText("cannot be opened", errno);
        return ReadResult::Malformed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        why = "not a regular file";
        return ReadResult::Malformed;
    }
    // One more byte than the layout has tells a grown file from a whole one.
    std::string bytes(kStateFileSize + 1, '\0');
    size_t got = 0;
    while (got < bytes.size())
    {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            why = ErrnoText("cannot be read", errno);
            close(fd);
            return ReadResult::Malformed;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return DecodeStates(bytes, states, why) ? ReadResult::Read : ReadResult::Malformed;
}

bool WriteStates(const std::string& folder, const States& states, std::string& error)
{
    // Readable by the administrators' group (where it exists) and written by this account alone.
    CAtomicWriteOptions options;
    options.adminGroup = true;
    return WriteFileAtomically(StatePath(folder), EncodeStates(states), 0640, error, options);
}

std::string StatePath(const std::string& folder)
{
    return (folder.empty() ? DefaultFolder() : folder) + "/" + kStateFileName;
}

std::string AccountSocketName(uid_t uid)
{
    return std::string(kSocketName) + "." + std::to_string(uid);
}

bool SocketAddressFor(const std::string& folder, struct sockaddr_un& address, socklen_t& length, int& dirFd,
                      const std::string& name)
{
    dirFd = -1;
    std::string dir = folder.empty() ? DefaultFolder() : folder;
    std::string path = dir + "/" + name;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
    {
        dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return false;
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path.size() + 1);
    return true;
}
} // namespace TrayChannel

namespace
{
using Clock = std::chrono::steady_clock;

// Waits for the events on the descriptor until the deadline; false when they did not come.
bool WaitUntil(int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            return false;
        struct pollfd p{fd, events, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}
} // namespace

CTrayRequestClient::CTrayRequestClient(std::string folder, int timeoutMs)
    : m_folder(folder.empty() ? TrayChannel::DefaultFolder() : std::move(folder)), m_timeoutMs(timeoutMs)
{
}

bool CTrayRequestClient::Send(const std::vector<TrayChannel::Request>& requests, std::string& why,
                              int* pRetrySeconds) const
{
    using namespace TrayChannel;
    if (pRetrySeconds)
        *pRetrySeconds = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    // The account's own socket first: its queue of connections is this account's alone, so no
    // other account's connections fill it. Where the service made none for the account (or the
    // account may not use it), the socket all the administrators share.
    int fd = -1;
    int result = -1;
    int error = 0;
    for (const std::string& name : {AccountSocketName(geteuid()), std::string(kSocketName)})
    {
        struct sockaddr_un address;
        socklen_t length = 0;
        int dirFd = -1;
        if (!SocketAddressFor(m_folder, address, length, dirFd, name))
        {
            why = ErrnoText(("the folder " + m_folder + " cannot be opened").c_str(), errno);
            return false;
        }
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
        {
            why = ErrnoText("no socket", errno);
            if (dirFd >= 0)
                close(dirFd);
            return false;
        }
        // With the service's queue of connections full, the connection waits for its turn in the
        // queue until the deadline. (A wait of 0 would have no end: it is a millisecond at least.)
        const int waitMs = std::max(1, m_timeoutMs);
        struct timeval wait{};
        wait.tv_sec = waitMs / 1000;
        wait.tv_usec = (waitMs % 1000) * 1000;
        result = setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (result == 0)
            result = connect(fd, reinterpret_cast<struct sockaddr*>(&address), length);
        error = errno;
        if (result == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        {
            result = -1;
            error = errno;
        }
        if (dirFd >= 0)
            close(dirFd);
        // A socket of the account that is not there, or left by a former run, sends it on to the
        // shared one; one that is busy is the account's own doing.
        if (result == 0 || name == kSocketName || (error != ENOENT && error != EACCES && error != ECONNREFUSED))
            break;
        close(fd);
    }
    auto fail = [&](const std::string& text)
    {
        why = text;
        close(fd);
        return false;
    };
    if (result != 0)
    {
        // A queue of connections that stayed full answers EAGAIN: the service is busy, not gone.
        if (error == EAGAIN)
            return fail("the Communications Manager takes no more requests just now");
        if (error == ENOENT || error == ECONNREFUSED)
            return fail("the Communications Manager does not run");
        return fail(ErrnoText("cannot reach the Communications Manager", error));
    }

    std::string out;
    for (const Request& request : requests)
    {
        auto bytes = EncodeRequest(request);
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    size_t sent = 0;
    while (sent < out.size())
    {
        ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && WaitUntil(fd, POLLOUT, deadline))
            continue;
        return fail(n < 0 && errno != EAGAIN ? ErrnoText("the request was not sent", errno)
                                             : "the Communications Manager did not take the request in time");
    }
    // One byte of the answer; 0 with why set when none came.
    auto receive = [&](unsigned char& byte)
    {
        ssize_t n;
        for (;;)
        {
            n = recv(fd, &byte, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN && WaitUntil(fd, POLLIN, deadline))
                continue;
            break;
        }
        if (n != 1)
            why = n == 0 ? "the Communications Manager closed the connection"
                         : "the Communications Manager did not answer in time";
        return n == 1;
    };
    for (const Request& request : requests)
    {
        unsigned char answer = 0;
        if (!receive(answer))
            return fail(why);
        if (answer == kAnswerRefused)
            return fail("the Communications Manager refused " + Describe(request));
        if (answer == kAnswerPaced)
        {
            unsigned char high = 0, low = 0;
            if (!receive(high) || !receive(low))
                return fail(why);
            const int seconds = high << 8 | low;
            if (seconds == 0)
                return fail("the Communications Manager's answer is malformed");
            if (pRetrySeconds)
                *pRetrySeconds = seconds;
            return fail("the Communications Manager refused " + Describe(request) +
                        ": it was asked too soon after the last change; it may be asked again in " +
                        std::to_string(seconds) + " s");
        }
        if (answer != kAnswerTaken)
            return fail("the Communications Manager's answer is malformed");
    }
    close(fd);
    return true;
}
