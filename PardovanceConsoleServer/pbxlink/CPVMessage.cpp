/*
 * Translates between request or message objects and the byte frames of the link. PeekFrameSize
 * reads the header alone, so a caller can tell whether a frame is complete before using the
 * decoding constructor, which throws on a short buffer.
 */
#include "CPVMessage.h"

CPVMessage::CPVMessage(const CPVMessageRequest& request)
    : m_messageId(request.m_messageId), m_messageLength(request.m_messageLength),
      m_messageData(request.m_messageData)
{
}

CPVMessage::CPVMessage(const BYTE* buffer, int length)
{
    if (!buffer || length < FRAME_HEADER_SIZE)
        throw CPVMessageDecodeException("frame shorter than its header");
    m_messageId = buffer[0];
    // Low byte first: 0x2C, 0x01 is 0x012C, a payload of 300 bytes.
    int payload = buffer[1] | (buffer[2] << 8);
    if (length - FRAME_HEADER_SIZE < payload)
        throw CPVMessageDecodeException("frame shorter than its declared length");
    // The explicit length keeps zero bytes inside the payload from ending the string early.
    m_messageData = CString(
        std::string(reinterpret_cast<const char*>(buffer + FRAME_HEADER_SIZE), static_cast<size_t>(payload)));
    m_messageLength = payload;
}

bool CPVMessage::WriteToBuffer(std::vector<BYTE>& frame) const
{
    const std::string& text = m_messageData.str();
    // Tested before the resize, so a refused message leaves the caller's buffer untouched.
    if (text.size() > static_cast<size_t>(MAX_PAYLOAD_LENGTH))
        return false;
    frame.resize(FRAME_HEADER_SIZE + text.size());
    frame[0] = static_cast<BYTE>(m_messageId & 0xFF);
    frame[1] = static_cast<BYTE>(text.size() & 0xFF);
    frame[2] = static_cast<BYTE>((text.size() >> 8) & 0xFF);
    std::copy(text.begin(), text.end(), frame.begin() + FRAME_HEADER_SIZE);
    return true;
}

int CPVMessage::PeekFrameSize(const BYTE* buffer, size_t length)
{
    if (!buffer || length < static_cast<size_t>(FRAME_HEADER_SIZE))
        return -1;
    return (buffer[1] | (buffer[2] << 8)) + FRAME_HEADER_SIZE;
}
