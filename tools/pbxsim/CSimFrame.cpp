/*
 * Builds length-prefixed frames and takes them out of a byte stream again, with Append adding
 * whatever arrives and Next giving one whole frame per call until it returns false.
 */
#include "CSimFrame.h"

std::string EncodeSimFrame(int id, const std::string& text)
{
    size_t length = text.size() > 0xFFFF ? 0xFFFF : text.size();
    std::string frame;
    frame.reserve(length + 3);
    frame += static_cast<char>(id & 0xFF);
    frame += static_cast<char>(length & 0xFF);
    frame += static_cast<char>((length >> 8) & 0xFF);
    frame.append(text, 0, length);
    return frame;
}

void CSimFrameReader::Append(const char* data, size_t length)
{
    if (m_offset > 0 && m_offset == m_buffer.size())
    {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.append(data, length);
}

bool CSimFrameReader::Next(CSimFrame& frame)
{
    size_t available = m_buffer.size() - m_offset;
    if (available < 3)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_buffer.data()) + m_offset;
    size_t length = p[1] | (static_cast<size_t>(p[2]) << 8);
    if (available < length + 3)
        return false;
    frame.id = p[0];
    frame.text.assign(m_buffer, m_offset + 3, length);
    m_offset += length + 3;
    // Erasing moves the remaining bytes, so the consumed front is dropped only past 64 KiB and
    // when it is over half the buffer.
    if (m_offset > 65536 && m_offset * 2 > m_buffer.size())
    {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    return true;
}
