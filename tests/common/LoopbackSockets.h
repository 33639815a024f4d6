// Plain TCP sockets on loopback for tests that play many connections at once (strangers that
// connect and never log in, floods), without a thread per connection.
#pragma once

#include <string>

// A blocking TCP connection to 127.0.0.1:port from the loopback address strSource (any address of
// 127.0.0.0/8, so that tests can play several hosts); -1 when it cannot be made.
int ConnectFrom(const std::string& strSource, int port);
// True once the other side has ended the stream (end of stream or reset) within the time; what
// it sent meanwhile is read away.
bool WaitForEnd(int fd, int timeoutMs = 10000);
// A loopback port that no socket holds now, for a server the test starts later.
int FreePort();
// A socket listening on 127.0.0.1 at a port the system chooses (written to port); -1 (port 0) when
// it cannot be made.
int ListenOnLoopback(int& port);
// Ends the connection with a reset instead of the end of the stream, and closes the socket.
void CloseWithReset(int fd);
