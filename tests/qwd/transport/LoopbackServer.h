// A scripted console-protocol peer on 127.0.0.1 for the client tests: accepts one connection,
// records every byte it receives on its own thread, and sends, closes or resets on request.
#pragma once

#include "HexBytes.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLoopbackServer
{
public:
    // Listens on a free port of 127.0.0.1; with bAccept false the connection is never accepted
    // and nBacklog is the listen backlog.
    explicit CLoopbackServer(bool bAccept = true, int nBacklog = 16);
    ~CLoopbackServer();
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    int Port() const { return m_nPort; }
    int ListenFd() const { return m_listenFd; }

    bool WaitForClient(int timeoutMs = 10000);
    // Sends every byte to the client (blocking); false when the connection failed.
    bool Send(const std::vector<uint8_t>& bytes);
    // Ends the stream (FIN) or aborts the connection (RST).
    void CloseClient();
    void ResetClient();
    // Stops or resumes reading, so that the client's sends fill the socket buffers.
    void PauseReading(bool bPause);

    std::vector<uint8_t> Received();
    bool WaitForReceived(size_t nBytes, int timeoutMs = 10000);
    // True once the client has closed its end (the reader saw the end of the stream).
    bool WaitForPeerClosed(int timeoutMs = 10000);

private:
    void Run();
    void Wake();

    bool m_bAccept;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_nPort = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_clientFd = -1;
    bool m_bStop = false;
    bool m_bPaused = false;
    bool m_bReset = false;
    bool m_bPeerClosed = false;
    std::vector<uint8_t> m_received;
};

