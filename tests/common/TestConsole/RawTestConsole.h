// A console for tests that writes raw bytes on a plain socket: garbage, broken messages, messages
// cut anywhere. A reader thread decodes what the server sends (unless the console is told never
// to read, to play a console that stopped reading).
#pragma once

#include "ConsoleMessageAccess.h"
#include "ConsoleProtocol.h"
#include "QWDMessage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRawTestConsole
{
public:
    CRawTestConsole() = default;
    ~CRawTestConsole();
    CRawTestConsole(const CRawTestConsole&) = delete;
    CRawTestConsole& operator=(const CRawTestConsole&) = delete;

    // bRead false: nothing is ever read (nReceiveBuffer, when not 0, shrinks the socket's receive
    // buffer first, so the server's bytes pile up on its side sooner).
    bool Connect(int port, bool bRead = true, int nReceiveBuffer = 0);
    // Every byte, blocking; false when the connection failed.
    bool SendBytes(const std::vector<uint8_t>& bytes);
    bool SendBytes(const std::string& bytes)
    {
        return SendBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    bool Send(const CQWDMessage& message, bool bTrailer = true);
    template <class Record> bool SendRecord(const Record& record)
    {
        CQWDMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        return Send(message);
    }
    // Closes the socket (FIN).
    void Close();

    // As CTestConsole: the next message with the id after the ones earlier waits took.
    bool WaitForMessage(long lId, CQWDMessage* pMessage = nullptr, int timeoutMs = 10000);
    // True once the server has ended the connection (end of stream or reset).
    bool WaitForClosed(int timeoutMs = 10000);
    bool IsClosed();
    std::vector<CQWDMessage> Messages();
    // True when what the server sent could not be read as messages.
    bool HadUndecodableBytes();
    int GetFd() const { return m_fd; }

private:
    void ReadLoop();

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CQWDMessage> m_messages;
    size_t m_nNext = 0;
    bool m_bClosed = false;
    bool m_bUndecodable = false;
};
