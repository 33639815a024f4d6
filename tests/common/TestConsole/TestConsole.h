// A console for tests: the transport's client (CQWDClient) on a thread of its own, which runs the
// client's notifications. Every received message is kept; tests wait for messages by id, in the
// order they arrived, and for the end of the connection.
//
//     CTestConsole console;
//     ASSERT_TRUE(console.Connect(port));
//     console.SendRecord(join);                       // a record of the protocol catalogue
//     CQWDMessage reply;
//     ASSERT_TRUE(console.WaitForMessage(UserAuthenticated, &reply));
#pragma once

#include "ConsoleMessageAccess.h"
#include "ConsoleProtocol.h"
#include "QWDMessage.h"
#include "QWDMessageIDs.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CTestConsole
{
public:
    CTestConsole();
    // Closes the connection quietly and ends the thread.
    ~CTestConsole();
    CTestConsole(const CTestConsole&) = delete;
    CTestConsole& operator=(const CTestConsole&) = delete;

    bool Connect(int port, const std::string& address = "127.0.0.1");
    // An orderly close (QWDClientDisconnect first, unless quiet).
    void Close(bool bQuiet = false);
    bool IsConnected();

    // Sends the message (the client adds the trailer); false when it could not be sent.
    bool Send(const CQWDMessage& message);
    template <class Record> bool SendRecord(const Record& record)
    {
        CQWDMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        return Send(message);
    }
    // UserJoin with the version, extension and password.
    bool Join(const std::string& version, const std::string& extension, const std::string& password);

    // Waits for the next message with the id after the ones earlier waits took; true when it came.
    bool WaitForMessage(long lId, CQWDMessage* pMessage = nullptr, int timeoutMs = 10000);
    template <class Record> bool WaitForRecord(Record& record, int timeoutMs = 10000)
    {
        CQWDMessage message;
        if (!WaitForMessage(Record::kId, &message, timeoutMs))
            return false;
        ConsoleProtocol::Read(message, record);
        return true;
    }
    // Waits until at least n messages have arrived.
    bool WaitForCount(size_t n, int timeoutMs = 10000);
    // True when no message with the id arrives within the time (after the ones earlier waits took).
    bool NoMessage(long lId, int timeMs);

    // Waits for the end of the connection; its reason afterwards.
    bool WaitForDisconnect(int timeoutMs = 10000);
    std::optional<QWDClientDisconnection> GetDisconnectReason();

    std::vector<CQWDMessage> Messages();
    std::vector<long> ReceivedIds();

private:
    class CClient;

    // Runs the call on the console's thread and waits for it.
    void RunOnThread(std::function<void()> call);
    void Run();
    void OnMessage(const CQWDMessage& message);
    void OnDisconnect(QWDClientDisconnection reason);

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_callsMutex;
    std::deque<std::function<void()>> m_calls;
    std::unique_ptr<CClient> m_pClient; // the console thread's

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CQWDMessage> m_messages;
    size_t m_nNext = 0;
    std::optional<QWDClientDisconnection> m_disconnect;
};
