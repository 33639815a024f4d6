// The least console connection server: it listens on the server port like the real one and
// closes every connection it accepts, and it has no consoles to tell anything. The service starts,
// listens and stops with it until the full console connection server takes its place.
#pragma once

#include "ConsoleServer.h"

#include <atomic>
#include <thread>

class CListeningConsoleServer : public IConsoleServer
{
public:
    CListeningConsoleServer() = default;
    ~CListeningConsoleServer() override;
    CListeningConsoleServer(const CListeningConsoleServer&) = delete;
    CListeningConsoleServer& operator=(const CListeningConsoleServer&) = delete;

    bool StartListening(int port) override;
    void PostSendServerConnectionEvent(ServerConnectionEventCode code) override;
    void PostHandleServerDisconnectSuceeded() override;
    void SendServerShuttingDown(bool plannedRestart) override;
    bool IsThereAnActiveStatus() override { return false; }

    // The port it listens on, 0 when it does not listen.
    int GetListeningPort() const { return m_nPort.load(); }
    int GetAcceptedCount() const { return m_nAccepted.load(); }

private:
    void ListenLoop();

    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::atomic<int> m_nPort{0};
    std::atomic<int> m_nAccepted{0};
};
