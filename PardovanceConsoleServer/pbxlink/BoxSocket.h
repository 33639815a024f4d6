// The few POSIX socket operations of the PBX link: IPv4 resolution, a connect with a time-out, TCP
// keep-alive, sends that never raise SIGPIPE, and the non-blocking mode the event loop serves.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>

namespace BoxSocket
{
constexpr int INVALID = -1;

// A dotted address ("127.0.0.1") directly, anything else through the name service (IPv4 only).
bool ResolveIPv4(const std::string& host, in_addr& address, int& error);
// An IPv4 TCP stream socket (close-on-exec), or INVALID with the error.
int CreateStream(int& error);
// Connects, waiting at most timeoutMs; keeps the socket blocking afterwards.
bool ConnectWithTimeout(int fd, const in_addr& address, long port, DWORD timeoutMs, int& error);
// TCP keep-alive (idle 60 s, probes every 10 s, 5 probes) and the send time-out of one attempt.
void ConfigureLink(int fd, DWORD sendTimeoutMs);
// One send (MSG_NOSIGNAL), retried on EINTR: bytes written, or -1 with the error.
ssize_t SendSome(int fd, const void* data, size_t length, int& error);
// One receive, retried on EINTR: bytes read, 0 at the peer's end, -1 with the error.
ssize_t ReceiveSome(int fd, void* data, size_t length, int& error);
// True when data can be read within timeoutMs.
bool IsReadable(int fd, int timeoutMs, int& error);

// Puts the socket in non-blocking mode (the event loop serves it); false with the error.
bool SetNonBlocking(int fd, int& error);
} // namespace BoxSocket
