// One frame's content, in both directions. The frame is one byte of message id, a 16-bit
// little-endian payload length L and L bytes of text; frames follow each other with nothing between.
#pragma once

#include "CPVMessageRequest.h"
#include "CString.h"
#include "WinTypes.h"

#include <stdexcept>
#include <vector>

// Message ids of the PBX protocol.
enum PVMessageId : int
{
    PV_MSG_AT_COMMAND = 1, // to the PBX
    PV_MSG_REPLY = 2,      // from the PBX
    PV_MSG_EVENT = 3,      // from the PBX
    PV_MSG_AC_COMMAND = 4, // to the PBX
    PV_MSG_AC_EVENT = 5,   // from the PBX
};

// Thrown when a frame ends before its declared payload.
class CPVMessageDecodeException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class CPVMessage
{
public:
    static constexpr int FRAME_HEADER_SIZE = 3;
    static constexpr int MAX_PAYLOAD_LENGTH = 0xFFFF;

    CPVMessage() = default;
    explicit CPVMessage(const CPVMessageRequest& request);
    // Decodes one frame from the start of the buffer; bytes after it are ignored. Throws
    // CPVMessageDecodeException when the buffer ends before the frame does.
    CPVMessage(const BYTE* buffer, int length);
    virtual ~CPVMessage() = default;

    // Encodes the frame form: the low 8 bits of m_messageId, the length of m_messageData (not
    // m_messageLength) and the text. False, with nothing written, when the text is longer than a
    // frame can carry: a request is refused rather than cut.
    bool WriteToBuffer(std::vector<BYTE>& frame) const;

    // The declared frame size (payload length + 3) of the frame that starts the buffer, or -1 when
    // fewer than 3 bytes are there.
    static int PeekFrameSize(const BYTE* buffer, size_t length);

    int m_messageId = 0;
    int m_messageLength = 0;
    CString m_messageData;
};
