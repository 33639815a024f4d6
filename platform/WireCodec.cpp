/*
 * Writes and reads messages made of an id, an element count, tagged elements and an optional
 * trailer. The store and load functions go through an archive and have to be called in that order,
 * with one element call per counted element. The scanner walks the same layout over bytes in
 * memory to find where a message ends, without decoding its values. It keeps its position between
 * calls, so a message may arrive in pieces. Declared counts and buffer sizes are checked against
 * the limits before they are used.
 */
#include "WireCodec.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
uint16_t Le16(const BYTE* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const BYTE* p)
{
    // Each byte is widened before its shift, as a BYTE promotes to int and p[3] << 24 could run
    // into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const BYTE* p)
{
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

enum class EParse
{
    Done,
    NeedMore,
};

// The stepwise length form after an optional UTF-16 marker (see Archive.h), read from memory.
EParse ParseLength(const BYTE* p, size_t n, bool bAllowMarker, size_t& nUsed, uint64_t& nLength, bool& bWide)
{
    if (n < 1)
        return EParse::NeedMore;
    // A first byte below FF is the length itself; FF hands over to the next wider field, so 05
    // means 5 and FF 2C 01 means 300.
    if (p[0] < 0xFF)
    {
        nUsed = 1;
        nLength = p[0];
        return EParse::Done;
    }
    if (n < 3)
        return EParse::NeedMore;
    uint16_t w = Le16(p + 1);
    // FF FE FF 03 means 3 wide characters, with nUsed 4. The inner call allows no second marker,
    // so there FF FE FF is the length 65534.
    if (w == 0xFFFE && bAllowMarker)
    {
        bWide = true;
        size_t nInner = 0;
        bool bIgnored = false;
        if (ParseLength(p + 3, n - 3, false, nInner, nLength, bIgnored) == EParse::NeedMore)
            return EParse::NeedMore;
        nUsed = 3 + nInner;
        return EParse::Done;
    }
    if (w < 0xFFFF)
    {
        nUsed = 3;
        nLength = w;
        return EParse::Done;
    }
    if (n < 7)
        return EParse::NeedMore;
    uint32_t dw = Le32(p + 3);
    if (dw < 0xFFFFFFFF)
    {
        nUsed = 7;
        nLength = dw;
        return EParse::Done;
    }
    if (n < 15)
        return EParse::NeedMore;
    // The fields add up to 1 + 2 + 4 + 8 bytes; the narrower ones were all ones.
    nUsed = 15;
    nLength = Le64(p + 7);
    return EParse::Done;
}

std::string OverLimit(const char* what, uint64_t value, uint64_t limit)
{
    return std::string(what) + " " + std::to_string(value) + " is over the limit of " + std::to_string(limit);
}

// Restores the archive's text limit when the element has been read.
class CStringLimitScope
{
public:
    CStringLimitScope(CArchive& ar, uint32_t nMax) : m_ar(ar), m_nOld(ar.GetMaxStringBytes())
    {
        ar.SetMaxStringBytes(nMax);
    }
    // Runs on a throw from the read as well, so the archive doesn't keep the element's limit.
    ~CStringLimitScope() { m_ar.SetMaxStringBytes(m_nOld); }
    CStringLimitScope(const CStringLimitScope&) = delete;
    CStringLimitScope& operator=(const CStringLimitScope&) = delete;

private:
    CArchive& m_ar;
    uint32_t m_nOld;
};
} // namespace

void WireStoreHeader(CArchive& ar, int32_t nId, int32_t nCount)
{
    ar << static_cast<LONG>(nId) << static_cast<LONG>(nCount);
}

void WireStoreElement(CArchive& ar, int32_t nTag, const BYTE* pValue8, const CString& strText,
                      const void* pData, uint32_t nSize)
{
    ar << static_cast<BYTE>(nTag);
    switch (nTag)
    {
    case WIRE_TAG_STRING:
        ar << strText;
        break;
    case WIRE_TAG_BUFFER:
        ar << static_cast<DWORD>(nSize);
        if (nSize > 0 && pData)
            ar.Write(pData, nSize);
        break;
    default:
        ar.Write(pValue8, WIRE_VALUE_BYTES);
        break;
    }
}

void WireStoreTrailer(CArchive& ar)
{
    static const BYTE trailer[WIRE_TRAILER_BYTES] = {WIRE_TRAILER_BYTE, WIRE_TRAILER_BYTE, WIRE_TRAILER_BYTE};
    ar.Write(trailer, WIRE_TRAILER_BYTES);
}

void WireLoadHeader(CArchive& ar, int32_t& nId, int32_t& nCount, const CWireLimits& limits)
{
    LONG lId = 0;
    LONG lCount = 0;
    ar >> lId >> lCount;
    // A negative count passes and is handed on to the caller; the scanner treats it as zero
    // elements.
    if (lCount > 0 && static_cast<uint32_t>(lCount) > limits.nMaxElements)
        throw CArchiveException(
            CArchiveException::limitExceeded,
            OverLimit("element count", static_cast<uint64_t>(lCount), limits.nMaxElements).c_str());
    nId = lId;
    nCount = lCount;
}

// On return pBlock is a malloc block that the caller has to free, or null for an empty buffer and
// for other tags. pValue8 is written only when the tag is neither string nor buffer.
void WireLoadElement(CArchive& ar, int32_t& nTag, BYTE* pValue8, CString& strText, void*& pBlock,
                     uint32_t& nSize, const CWireLimits& limits)
{
    pBlock = nullptr;
    nSize = 0;
    BYTE tag = 0;
    ar >> tag;
    nTag = tag;
    switch (nTag)
    {
    case WIRE_TAG_STRING:
    {
        CStringLimitScope scope(ar, limits.nMaxTextBytes);
        ar >> strText;
        break;
    }
    case WIRE_TAG_BUFFER:
    {
        DWORD dwSize = 0;
        ar >> dwSize;
        // Checked before the allocation, so a size read from the stream can't ask for more than
        // the limit.
        if (dwSize > limits.nMaxBufferBytes)
            throw CArchiveException(CArchiveException::limitExceeded,
                                    OverLimit("buffer size", dwSize, limits.nMaxBufferBytes).c_str());
        if (dwSize > 0)
        {
            void* block = std::malloc(dwSize);
            if (!block)
                throw std::bad_alloc();
            try
            {
                ar.ReadExact(block, dwSize);
            }
            catch (...)
            {
                // The caller hasn't got the block yet, since pBlock is set only after a full read.
                std::free(block);
                throw;
            }
            pBlock = block;
        }
        nSize = dwSize;
        break;
    }
    default:
        ar.ReadExact(pValue8, WIRE_VALUE_BYTES);
        break;
    }
}

void WireLoadTrailer(CArchive& ar)
{
    BYTE trailer[WIRE_TRAILER_BYTES];
    ar.ReadExact(trailer, WIRE_TRAILER_BYTES);
    for (BYTE b : trailer)
        if (b != WIRE_TRAILER_BYTE)
            throw CArchiveException(CArchiveException::badSchema, "the message is not followed by 07 07 07");
}

CWireMessageScanner::CWireMessageScanner(bool bTrailer, const CWireLimits& limits)
    : m_bTrailer(bTrailer), m_limits(limits)
{
}

// Needed before the next message, as Scan otherwise goes on from the old position. The limits and
// the trailer setting stay.
void CWireMessageScanner::Reset()
{
    m_bHeaderDone = false;
    m_nElementsLeft = 0;
    m_nPos = 0;
    m_nLength = 0;
    m_bFailed = false;
    m_strError.clear();
}

// The failure sticks: Scan returns Invalid from now on until Reset.
CWireMessageScanner::EResult CWireMessageScanner::Fail(std::string error)
{
    m_bFailed = true;
    m_strError = std::move(error);
    return Invalid;
}

CWireMessageScanner::EResult CWireMessageScanner::MeasureElement(const BYTE* p, size_t n, size_t& nLength)
{
    if (n < 1)
        return NeedMore;
    switch (p[0])
    {
    case WIRE_TAG_STRING:
    {
        size_t nUsed = 0;
        uint64_t nChars = 0;
        bool bWide = false;
        if (ParseLength(p + 1, n - 1, true, nUsed, nChars, bWide) == EParse::NeedMore)
            return NeedMore;
        // The plain count is tested first, so a huge one is refused before its doubled value could
        // wrap and pass.
        if (nChars > m_limits.nMaxTextBytes || (bWide && nChars * 2 > m_limits.nMaxTextBytes))
            return Fail(OverLimit("text length", bWide ? nChars * 2 : nChars, m_limits.nMaxTextBytes));
        // Tag, length field and text: FF FE FF 03 after the tag gives 1 + 4 + 6 = 11 bytes.
        nLength = 1 + nUsed + static_cast<size_t>(bWide ? nChars * 2 : nChars);
        return Complete;
    }
    case WIRE_TAG_BUFFER:
    {
        if (n < 5)
            return NeedMore;
        uint32_t nSize = Le32(p + 1);
        if (nSize > m_limits.nMaxBufferBytes)
            return Fail(OverLimit("buffer size", nSize, m_limits.nMaxBufferBytes));
        nLength = 5 + static_cast<size_t>(nSize);
        return Complete;
    }
    default:
        nLength = 1 + WIRE_VALUE_BYTES;
        return Complete;
    }
}

// pData must point to the message's first byte on each call, with the bytes seen before still in
// place, as m_nPos is an offset from there. Bytes after the message are ignored.
CWireMessageScanner::EResult CWireMessageScanner::Scan(const BYTE* pData, size_t nBytes)
{
    if (m_bFailed)
        return Invalid;
    // Keeps nBytes - m_nPos below from wrapping round.
    if (m_bHeaderDone && nBytes < m_nPos)
        return NeedMore;
    if (!m_bHeaderDone)
    {
        if (nBytes < WIRE_HEADER_BYTES)
            return NeedMore;
        int32_t nCount = static_cast<int32_t>(Le32(pData + 4));
        if (nCount > 0 && static_cast<uint32_t>(nCount) > m_limits.nMaxElements)
            return Fail(OverLimit("element count", static_cast<uint32_t>(nCount), m_limits.nMaxElements));
        m_nElementsLeft = nCount > 0 ? nCount : 0;
        m_nPos = WIRE_HEADER_BYTES;
        m_bHeaderDone = true;
    }
    while (m_nElementsLeft > 0)
    {
        size_t nElement = 0;
        EResult result = MeasureElement(pData + m_nPos, nBytes - m_nPos, nElement);
        if (result == Invalid)
            return Invalid;
        // Refused as soon as the declared length is known, without waiting for the data.
        if (result == Complete && m_nPos + nElement > m_limits.nMaxMessageBytes)
            return Fail(OverLimit("message length", m_nPos + nElement, m_limits.nMaxMessageBytes));
        if (result == NeedMore || nBytes - m_nPos < nElement)
        {
            // Matters when the element's own length can't be read yet; a measured but incomplete
            // one already has nBytes below the limit.
            if (nBytes > m_limits.nMaxMessageBytes)
                return Fail(OverLimit("incomplete message of", nBytes, m_limits.nMaxMessageBytes));
            return NeedMore;
        }
        // Moves on only past a whole element; a partial one is measured again from its tag next
        // time.
        m_nPos += nElement;
        --m_nElementsLeft;
    }
    size_t nEnd = m_nPos + (m_bTrailer ? WIRE_TRAILER_BYTES : 0);
    // The check in the loop leaves out the trailer, and with no elements it never ran.
    if (nEnd > m_limits.nMaxMessageBytes)
        return Fail(OverLimit("message length", nEnd, m_limits.nMaxMessageBytes));
    if (nBytes < nEnd)
        return NeedMore;
    if (m_bTrailer)
        for (size_t i = m_nPos; i < nEnd; ++i)
            if (pData[i] != WIRE_TRAILER_BYTE)
                return Fail("the message is not followed by 07 07 07");
    m_nLength = nEnd;
    return Complete;
}
