// A raw client of the simulator for tests, and a decoder of status packets written from the
// packet description (not from either side's code).
#pragma once

#include "CSimFrame.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class SimClient
{
public:
    explicit SimClient(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SimClient() { close(m_fd); }
    bool Connected() const { return m_connected; }
    void Send(int id, const std::string& text) { SendRaw(EncodeSimFrame(id, text)); }
    void SendRaw(const std::string& bytes) { (void)send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // The next frame, or false when none came within the time-out or the peer closed.
    bool Read(CSimFrame& frame, int timeoutMs = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_reader.Next(frame))
        {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                return false;
            char buffer[65536];
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
            {
                m_closed = true;
                return false;
            }
            ++m_receives;
            m_reader.Append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    // Reads frames until one with the id arrives.
    bool ReadId(int id, CSimFrame& frame, int timeoutMs = 5000)
    {
        while (Read(frame, timeoutMs))
            if (frame.id == id)
                return true;
        return false;
    }
    bool Closed() const { return m_closed; }
    int Receives() const { return m_receives; }

private:
    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
    int m_receives = 0;
    CSimFrameReader m_reader;
};

struct DecodedEntry
{
    int type, unit, jack;
    int raw;
    bool flag;
    int destination; // entity word
};

// "STATUS=" then 4-character words, low byte first; header (version, count), then 4 words an entry.
inline bool DecodeStatus(const std::string& event, std::vector<DecodedEntry>& entries)
{
    if (event.compare(0, 7, "STATUS=") != 0)
        return false;
    std::vector<int> words;
    for (size_t i = 7; i + 4 <= event.size(); i += 4)
    {
        int low = std::stoi(event.substr(i, 2), nullptr, 16);
        int high = std::stoi(event.substr(i + 2, 2), nullptr, 16);
        words.push_back(high * 256 + low);
    }
    if (words.size() < 2 || (words[0] & 0x0F) != 1 || words[1] != static_cast<int>((words.size() - 2) / 4))
        return false;
    for (size_t i = 2; i + 4 <= words.size(); i += 4)
        entries.push_back({words[i] >> 12, ((words[i] >> 8) & 0x0F) + 1, words[i] & 0xFF,
                           words[i + 3] & 0x0FFF, (words[i + 3] & 0x8000) != 0, words[i + 2]});
    return true;
}
