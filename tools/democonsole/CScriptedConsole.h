// A console that a program drives by script: it connects to the Communications Manager on
// loopback, sends console-protocol messages (each followed by the trailer 07 07 07) and collects
// what the server sends, decoded message by message, on a reader thread of its own. Tests wait for
// the messages they expect; the demo prints them by name; the fan-out benchmark timestamps them.
//
//     CScriptedConsole console;
//     console.Connect("127.0.0.1", port);
//     console.Login("201", "secret");                  // UserJoin, waits for ServerProvisioningData
//     ConsoleProtocol::SExtensionStatusChanged changed;
//     console.WaitForRecord(changed, 5000);
//
// Server-to-console messages carry no trailer: they are cut by their structure (WireCodec.h), within
// the same limits a console applies. A stream that cannot be read on ends the connection.
#pragma once

#include "CString.h"
#include "ConsoleProtocol.h"
#include "NetMessage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CScriptedConsole
{
public:
    using Clock = std::chrono::steady_clock;
    // Called on the reader thread for every message, with the time it was decoded.
    using Observer = std::function<void(const CNetMessage&, Clock::time_point)>;

    CScriptedConsole();
    ~CScriptedConsole();
    CScriptedConsole(const CScriptedConsole&) = delete;
    CScriptedConsole& operator=(const CScriptedConsole&) = delete;

    // Connects (loopback addresses only) and starts the reader; false on failure.
    bool Connect(const std::string& address, int port, int timeoutMs = 5000);
    // Ends the connection: the socket is shut down, the reader joined and the socket closed.
    void Close();
    // Ends it abruptly, as a console whose machine fails: the server sees a reset, not the end of
    // the stream.
    void Reset();
    // Connected and the server has not ended the stream.
    bool IsConnected() const;
    // The server closed the connection (or the stream could not be read on).
    bool HasEnded() const { return m_bEnded.load(); }
    // Waits until the server ends the connection.
    bool WaitForEnd(int timeoutMs);

    // Sends one message with the trailer; false when the socket did not take every byte.
    bool Send(const CNetMessage& message);
    template <class Record> bool SendRecord(const Record& record)
    {
        CNetMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        return Send(message);
    }
    bool SendRaw(const std::string& bytes);

    // A console that stops reading: the reader leaves the bytes in the socket until reading is
    // switched on again. A small receive buffer (set before Connect) makes that felt sooner.
    void SetReading(bool bReading);
    void SetReceiveBufferSize(int bytes);
    // The loopback address the next Connect comes from (empty: the system's choice), so that one
    // machine can play several hosts.
    void SetSourceAddress(const std::string& address) { m_strSource = address; }

    void SetObserver(Observer observer);
    // Whether received messages are kept for Messages() and the waits (the default).
    void SetKeepMessages(bool bKeep);

    // ---- What arrived.
    std::vector<CNetMessage> Messages() const;
    std::vector<long> MessageIds() const;
    size_t Count() const;
    size_t Count(long lId) const;
    // Forgets what arrived so far.
    void Clear();

    // Waits for a message with the id at position from or later; its position goes to pIndex.
    bool WaitForMessage(long lId, int timeoutMs, CNetMessage* pMessage = nullptr, size_t from = 0,
                        size_t* pIndex = nullptr);
    // Waits for a message of the record's id that the predicate accepts (any, without one).
    template <class Record>
    bool WaitForRecord(Record& record, int timeoutMs, std::function<bool(const Record&)> accept = {},
                       size_t from = 0)
    {
        bool bFound = false;
        WaitUntil(
            [&](const std::vector<CNetMessage>& messages)
            {
                for (size_t i = from; i < messages.size(); ++i)
                {
                    if (messages[i].GetId() != Record::kId)
                        continue;
                    Record candidate;
                    ConsoleProtocol::Read(messages[i], candidate);
                    if (!accept || accept(candidate))
                    {
                        record = candidate;
                        bFound = true;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return bFound;
    }
    // Waits until the condition on everything received holds.
    bool WaitUntil(const std::function<bool(const std::vector<CNetMessage>&)>& condition, int timeoutMs);

    // ---- The usual login: UserJoin, then waits for ServerProvisioningData (61) or a refusal.
    // Returns the id of the last message of the exchange (61 on success), -1 on time-out.
    long Login(const CString& extension, const CString& password, const CString& version = "7.31.1",
               int timeoutMs = 10000);

private:
    void ReaderLoop();
    void End(bool bReset);
    void Deliver(CNetMessage& message);

    int m_fd = -1;
    int m_nReceiveBuffer = 0;
    std::string m_strSource;
    std::thread m_reader;
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bClosing{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CNetMessage> m_messages;
    bool m_bReading = true;
    bool m_bKeep = true;
    Observer m_observer;

    std::mutex m_sendMutex;
};
