// How the tray events travel between the Communications Manager and its tray monitor, which run
// under different accounts. Neither program maps or trusts anything the other may write:
//
//   - The service publishes the ten states in one small file of its run-time folder, which only
//     the service's account writes (replaced whole, group halvendrix-admin, mode 0640). The tray
//     reads it with read(2) and checks its size and layout (ReadStates).
//   - The tray sends its requests (set or reset one event) over a unix stream socket beside it
//     (CTrayRequestClient): the socket of its own account where the service made one (only that
//     account may connect to it, so its queue of connections is that account's alone), else the
//     one all the administrators share; the service takes them one whole fixed-size message at a
//     time, checks
//     the sender's credentials, and applies only the requests the tray makes (IsTrayRequest),
//     answering each with one byte (CTrayRequestServer).
//
// Both files are named in the folder given (the run-time folder RuntimeRoot::RuntimeDir() by
// default).
#pragma once

#include "TrayEvents.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

namespace TrayChannel
{
constexpr const char* kStateFileName = "tray-events";
constexpr const char* kSocketName = "tray-requests";

// The name of the socket of an account of its own ("tray-requests.1000").
std::string AccountSocketName(uid_t uid);

// The run-time folder.
std::string DefaultFolder();

using States = std::array<bool, TRAY_EVENT_COUNT>;

enum class Op : uint8_t
{
    Reset = 0,
    Set = 1,
};

struct Request
{
    Op op = Op::Set;
    int event = 0;
};

// Whether the tray monitor asks for this: the connection requests, the activity question and its
// answer's reset, and the planned-restart mark. The service's own state is never the tray's.
bool IsTrayRequest(const Request& request);
// "set SERVER_CONNECT_REQUEST" and the like, for log lines; a value out of range is given as a number.
std::string Describe(const Request& request);

// One request on the wire: "HVTQ", the operation, the event, two zero bytes.
constexpr size_t kRequestSize = 8;
std::array<unsigned char, kRequestSize> EncodeRequest(const Request& request);
// False (with the reason) for anything but a whole request of this layout.
bool DecodeRequest(const unsigned char* bytes, size_t size, Request& request, std::string& why);
// The service's answer to each request: one byte; a request refused for its pace is answered with
// kAnswerPaced and two more bytes, the seconds until it may be asked again (1 to 65535, the high
// byte first).
constexpr unsigned char kAnswerTaken = 'Y';
constexpr unsigned char kAnswerRefused = 'N';
constexpr unsigned char kAnswerPaced = 'W';

// What the service's handler makes of a request: taken, or refused (with the seconds until it may
// be asked again when it was refused for its pace).
struct Answer
{
    bool taken = false;
    int retrySeconds = 0;
    Answer(bool bTaken = false, int nRetrySeconds = 0) : taken(bTaken), retrySeconds(nRetrySeconds) {}
};

// The state file: "HVTS", the layout, the number of events, then one byte (0 or 1) per event in
// the order of ETrayEvent, zero bytes to the fixed size.
constexpr size_t kStateFileSize = 32;
std::string EncodeStates(const States& states);
bool DecodeStates(const std::string& bytes, States& states, std::string& why);

enum class ReadResult
{
    Read,
    Missing,   // no file: no service has published since the machine started
    Malformed, // anything but a whole regular file of the layout; why says what
};
// Reads the state file of the folder without waiting on anything another process holds.
ReadResult ReadStates(const std::string& folder, States& states, std::string& why);
// The state file of the folder.
std::string StatePath(const std::string& folder);
// Replaces the state file of the folder whole (a new file renamed over the old one), for the
// administrators' group to read. False with the reason when it could not.
bool WriteStates(const std::string& folder, const States& states, std::string& error);

// The address of the socket of that name in the folder. A path longer than a socket address holds is reached
// through the descriptor of its opened folder (/proc/self/fd/N/...), which then has to stay open
// while the address is used: dirFd is that descriptor (to close after), or -1 when none is
// needed. False when the folder cannot be opened.
bool SocketAddressFor(const std::string& folder, struct sockaddr_un& address, socklen_t& length, int& dirFd,
                      const std::string& name = kSocketName);
} // namespace TrayChannel

// The tray's end of the request channel. Every call connects (to its account's own socket, or to
// the shared one where its account has none or may not use it), sends its requests, waits for the
// answers and closes, never waiting longer than the limit for any step, so a service that does
// not answer (or an account that took its place) holds the tray up for a bounded time only.
class CTrayRequestClient
{
public:
    explicit CTrayRequestClient(std::string folder = "", int timeoutMs = 500);
    // True when every request was taken; otherwise why says what went wrong (no service, refused,
    // no answer in time, a malformed answer). A request refused for its pace sets *pRetrySeconds
    // (where given) to the seconds until it may be asked again; it is 0 for every other outcome.
    bool Send(const std::vector<TrayChannel::Request>& requests, std::string& why, int* pRetrySeconds = nullptr) const;
    const std::string& GetFolder() const { return m_folder; }

private:
    std::string m_folder;
    int m_timeoutMs;
};
