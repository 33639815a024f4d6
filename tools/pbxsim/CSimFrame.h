// The PBX protocol's frame as the simulated PBX writes and reads it: one byte of message id, a
// 16-bit little-endian payload length and the payload text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum SimMessageId : int
{
    SIM_AT_COMMAND = 1,
    SIM_REPLY = 2,
    SIM_EVENT = 3,
    SIM_AC_COMMAND = 4,
    SIM_AC_EVENT = 5,
};

struct CSimFrame
{
    int id = 0;
    std::string text;
};

// The bytes of one frame; the text is cut to 65535 bytes, the most a frame can carry.
std::string EncodeSimFrame(int id, const std::string& text);

// Collects received bytes and yields the complete frames in order.
class CSimFrameReader
{
public:
    void Append(const char* data, size_t length);
    // The next complete frame; false when none is complete yet.
    bool Next(CSimFrame& frame);
    size_t Pending() const { return m_buffer.size() - m_offset; }

private:
    std::string m_buffer;
    size_t m_offset = 0;
};
