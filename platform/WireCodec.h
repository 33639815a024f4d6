// The byte encoding of console-protocol messages, shared by the console's and the Communications
// Manager's message classes so that both ends write and read one encoding.
//
// A message is its id (4 bytes), its element count (4 bytes, signed) and the elements, all
// little-endian with nothing between them. An element is one tag byte, then:
//   tag 10 (text):   the archive text encoding (see Archive.h);
//   tag 11 (buffer): the size (4 bytes, unsigned) and that many bytes;
//   any other tag:   8 value bytes, the value in the first bytes.
// Messages from a console end with the trailer 07 07 07; messages to a console have none.
//
// Input from the peer is bounded (CWireLimits): a count, text or buffer over its limit is refused
// before anything is allocated for it, and CWireMessageScanner checks a message's whole structure
// and length before a single byte of it is decoded.
#pragma once

#include "Archive.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t WIRE_TAG_STRING = 10;
constexpr int32_t WIRE_TAG_BUFFER = 11;
constexpr size_t WIRE_VALUE_BYTES = 8;
constexpr size_t WIRE_HEADER_BYTES = 8;
constexpr BYTE WIRE_TRAILER_BYTE = 0x07;
constexpr size_t WIRE_TRAILER_BYTES = 3;

struct CWireLimits
{
    // Elements of one message.
    uint32_t nMaxElements = 65536;
    // Bytes of one text on the wire.
    uint32_t nMaxTextBytes = CArchive::DEFAULT_MAX_STRING_BYTES;
    // Bytes of one buffer element.
    uint32_t nMaxBufferBytes = 16u << 20;
    // Bytes of one message read from a stream (received bytes that do not yet make a complete
    // message never exceed this).
    uint32_t nMaxMessageBytes = 4u << 20;
};

// Storing. pValue8 points at the 8 value bytes; pData/nSize are the buffer of a tag-11 element.
void WireStoreHeader(CArchive& ar, int32_t nId, int32_t nCount);
void WireStoreElement(CArchive& ar, int32_t nTag, const BYTE* pValue8, const CString& strText,
                      const void* pData, uint32_t nSize);
void WireStoreTrailer(CArchive& ar);

// Loading. Raise CArchiveException: endOfFile when bytes run out, limitExceeded for a count, text
// or buffer over the limits, badSchema for a wrong trailer.
void WireLoadHeader(CArchive& ar, int32_t& nId, int32_t& nCount, const CWireLimits& limits = CWireLimits());
// One element. The tag byte is taken whatever its value. For tag 11, pBlock receives a block from
// malloc (the caller owns it; null when the size is 0); for other tags pBlock is null.
void WireLoadElement(CArchive& ar, int32_t& nTag, BYTE* pValue8, CString& strText, void*& pBlock,
                     uint32_t& nSize, const CWireLimits& limits = CWireLimits());
void WireLoadTrailer(CArchive& ar);

// Finds where the message at the start of a byte stream ends, without decoding or allocating
// anything. Scan may be called again with the same bytes and more appended; it resumes at the
// element where it stopped, so a message that arrives in many pieces is scanned once in total.
class CWireMessageScanner
{
public:
    enum EResult
    {
        NeedMore, // the bytes so far are a valid beginning of a message
        Complete, // GetMessageLength() bytes make the message (trailer included)
        Invalid,  // the stream cannot be read on: GetError() says why
    };

    explicit CWireMessageScanner(bool bTrailer, const CWireLimits& limits = CWireLimits());

    EResult Scan(const BYTE* pData, size_t nBytes);
    size_t GetMessageLength() const { return m_nLength; }
    const std::string& GetError() const { return m_strError; }
    bool HasTrailer() const { return m_bTrailer; }
    const CWireLimits& GetLimits() const { return m_limits; }
    // Starts over for the next message.
    void Reset();

private:
    EResult Fail(std::string error);
    EResult MeasureElement(const BYTE* p, size_t n, size_t& nLength);

    bool m_bTrailer;
    CWireLimits m_limits;
    bool m_bHeaderDone = false;
    int64_t m_nElementsLeft = 0;
    size_t m_nPos = 0;
    size_t m_nLength = 0;
    bool m_bFailed = false;
    std::string m_strError;
};

// Reads the next message from the bytes buffered in a loading archive, once they hold all of it:
// scans, then decodes with msg.Serialize(ar) (and the trailer when the scanner expects one).
// NeedMore consumes nothing; Invalid leaves the reason in the scanner. A decode that disagrees
// with the scan raises CArchiveException.
template <class Message>
CWireMessageScanner::EResult WireReadMessage(CArchive& ar, CWireMessageScanner& scanner, Message& msg)
{
    size_t nBuffered = 0;
    const BYTE* pData = ar.GetBufferedData(nBuffered);
    CWireMessageScanner::EResult result = scanner.Scan(pData, nBuffered);
    if (result != CWireMessageScanner::Complete)
        return result;
    size_t nLength = scanner.GetMessageLength();
    scanner.Reset();
    msg.Serialize(ar);
    if (scanner.HasTrailer())
        WireLoadTrailer(ar);
    if (nBuffered - ar.GetBufferedSize() != nLength)
        throw CArchiveException(CArchiveException::genericException, "message decoded to a different length");
    return CWireMessageScanner::Complete;
}
