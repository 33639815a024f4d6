/*
 * Builds typed messages in memory and turns them into archive bytes and back. An element holds a
 * tag, an 8-byte number field, a text and a byte block side by side, and the tag says which of
 * them counts. Elements are appended by Add or placed by index through StoreAt; GetNext reads
 * through GetAt at a cursor kept in the message, so sequential reads must follow the element
 * order. Storing writes header, elements and, for a console's message, a trailer. Loading builds a
 * separate list and swaps it in after the last element has been read. Both directions rewind the
 * cursor.
 */
#include "ProtocolMessage.h"

#include "Archive.h"
#include "File.h"
#include "Logger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// CProtocolDataBuffer

CProtocolDataBuffer::CProtocolDataBuffer(const CProtocolDataBuffer& other)
{
    // The member initializers in the class have already set the block to null, so the free inside
    // Attach has nothing to release here.
    SetBuffer(other.m_nSize, other.m_pData);
}

CProtocolDataBuffer::CProtocolDataBuffer(CProtocolDataBuffer&& other) noexcept
    : m_pData(other.m_pData), m_nSize(other.m_nSize)
{
    // Both objects point at the same block at this moment; clearing the source leaves one owner,
    // otherwise the two destructors would free it twice.
    other.m_pData = nullptr;
    other.m_nSize = 0;
}

CProtocolDataBuffer& CProtocolDataBuffer::operator=(const CProtocolDataBuffer& other)
{
    if (this != &other)
        SetBuffer(other.m_nSize, other.m_pData);
    return *this;
}

CProtocolDataBuffer& CProtocolDataBuffer::operator=(CProtocolDataBuffer&& other) noexcept
{
    // Without this test a self-move would free the block and then end up with null and size 0,
    // losing the bytes.
    if (this != &other)
    {
        std::free(m_pData);
        m_pData = other.m_pData;
        m_nSize = other.m_nSize;
        other.m_pData = nullptr;
        other.m_nSize = 0;
    }
    return *this;
}

CProtocolDataBuffer::~CProtocolDataBuffer()
{
    std::free(m_pData);
}

void CProtocolDataBuffer::SetBuffer(unsigned int nSize, const void* pSource)
{
    // The new block is allocated and filled before Attach frees the old one. A failed allocation
    // therefore leaves the buffer as it was, and pSource may point into the block being replaced.
    void* pBlock = nullptr;
    if (nSize > 0)
    {
        pBlock = std::malloc(nSize);
        if (!pBlock)
            throw std::bad_alloc();
        // A null source is accepted and gives nSize zero bytes rather than uninitialised memory.
        if (pSource)
            std::memcpy(pBlock, pSource, nSize);
        else
            std::memset(pBlock, 0, nSize);
    }
    Attach(pBlock, nSize);
}

void CProtocolDataBuffer::Attach(void* pBlock, unsigned int nSize)
{
    // Ownership of pBlock passes here, so the caller must not free it afterwards. It must not be
    // the block already held, since that one is released first.
    std::free(m_pData);
    // Keeps the rule that size 0 goes with a null pointer: a block handed over with size 0 is
    // freed instead of kept.
    if (nSize == 0)
    {
        std::free(pBlock);
        pBlock = nullptr;
    }
    m_pData = pBlock;
    m_nSize = nSize;
}

void CProtocolDataBuffer::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        // The size goes out as a 32-bit number ahead of the bytes, because the loading branch
        // needs it to know how much to allocate and read.
        ar << static_cast<DWORD>(m_nSize);
        if (m_nSize > 0)
            ar.Write(m_pData, m_nSize);
        return;
    }
    // Loading a buffer on its own: its tag is read with the element.
    DWORD dwSize = 0;
    ar >> dwSize;
    // The size comes from the archive, so it is compared with the limit before malloc sees it.
    if (dwSize > CWireLimits().nMaxBufferBytes)
        throw CArchiveException(CArchiveException::limitExceeded, "buffer over the limit");
    void* pBlock = nullptr;
    if (dwSize > 0)
    {
        pBlock = std::malloc(dwSize);
        if (!pBlock)
            throw std::bad_alloc();
        // Until Attach runs, the new block belongs to this function alone; a failed read must free
        // it here or it would leak. The old contents are still in place when the exception leaves.
        try
        {
            ar.ReadExact(pBlock, dwSize);
        }
        catch (...)
        {
            std::free(pBlock);
            throw;
        }
    }
    Attach(pBlock, dwSize);
}

// ---------------------------------------------------------------------------------------------
// CProtocolMessageData

namespace
{
QWDValue ZeroValue()
{
    QWDValue value;
    // Clears the full 8 bytes, since assigning a narrow union member later touches just its own
    // bytes: an unsigned char 5 changes one byte and the other seven stay 0.
    std::memset(&value, 0, sizeof value);
    return value;
}
} // namespace

CProtocolMessageData::CProtocolMessageData() : m_value(ZeroValue()), m_eType(QWDTypeString) {}

// The constructor of one numeric type: the value at the start of a zeroed field.
#define PROTOCOL_NUMERIC_ELEMENT(Type, Tag, Member)                                                          \
    CProtocolMessageData::CProtocolMessageData(Type value) : m_value(ZeroValue()), m_eType(Tag)              \
    {                                                                                                        \
        m_value.Member = value;                                                                              \
    }                                                                                                        \
    bool CProtocolMessageData::GetValue(Type& value) const                                                   \
    {                                                                                                        \
        value = m_value.Member;                                                                              \
        return m_eType == Tag;                                                                               \
    }

// GetValue writes its output even when the tag differs and reports the mismatch through the result
// alone. No conversion takes place: an int element of 300 (0x012C) read as unsigned char gives 44
// (0x2C) on a little-endian machine.
PROTOCOL_NUMERIC_ELEMENT(unsigned char, QWDTypeUChar, ucValue)
PROTOCOL_NUMERIC_ELEMENT(char, QWDTypeChar, cValue)
PROTOCOL_NUMERIC_ELEMENT(unsigned short, QWDTypeUShort, usValue)
PROTOCOL_NUMERIC_ELEMENT(short, QWDTypeShort, sValue)
PROTOCOL_NUMERIC_ELEMENT(unsigned int, QWDTypeUInt, uiValue)
PROTOCOL_NUMERIC_ELEMENT(int, QWDTypeInt, iValue)
PROTOCOL_NUMERIC_ELEMENT(float, QWDTypeFloat, fValue)
PROTOCOL_NUMERIC_ELEMENT(double, QWDTypeDouble, dValue)

#undef PROTOCOL_NUMERIC_ELEMENT

// The wire's longs are 32 bits whatever the width of long here.
CProtocolMessageData::CProtocolMessageData(unsigned long value) : m_value(ZeroValue()), m_eType(QWDTypeULong)
{
    // Where long has 64 bits the upper half is dropped: 0x100000005 is stored as 5.
    m_value.ulValue = static_cast<ULONG>(value);
}

CProtocolMessageData::CProtocolMessageData(long value) : m_value(ZeroValue()), m_eType(QWDTypeLong)
{
    m_value.lValue = static_cast<LONG>(value);
}

bool CProtocolMessageData::GetValue(unsigned long& value) const
{
    // Widening from an unsigned 32-bit member fills with zeros, so stored bits FFFFFFFF come back
    // as 4294967295.
    value = m_value.ulValue;
    return m_eType == QWDTypeULong;
}

bool CProtocolMessageData::GetValue(long& value) const
{
    // Widening from a signed 32-bit member repeats the sign, so stored bits FFFFFFFF come back as
    // -1.
    value = m_value.lValue;
    return m_eType == QWDTypeLong;
}

CProtocolMessageData::CProtocolMessageData(const CString& text)
    : m_value(ZeroValue()), m_eType(QWDTypeString), m_strText(text)
{
}

CProtocolMessageData::CProtocolMessageData(const void* pData, unsigned int nSize)
    : m_value(ZeroValue()), m_eType(QWDTypeBuffer)
{
    m_buffer.SetBuffer(nSize, pData);
}

CProtocolMessageData CProtocolMessageData::Number(int32_t nTag, int32_t nValue)
{
    // Starts as an int element and then has its tag replaced. The bits are not converted to the
    // new type: with the float tag, nValue is taken as the bit pattern of the float. With the text
    // or buffer tag, the text or buffer stays empty and the number sits in the value field.
    CProtocolMessageData element(static_cast<int>(nValue));
    element.m_eType = static_cast<QWDDataType>(nTag);
    return element;
}

CProtocolMessageData::CProtocolMessageData(const CProtocolMessageData& other)
    : m_value(other.m_value), m_eType(other.m_eType), m_strText(other.m_strText), m_buffer(other.m_buffer)
{
}

// Being noexcept lets std::vector move elements when it grows instead of copying their texts and
// blocks. The source keeps its tag and value, but its buffer is left empty.
CProtocolMessageData::CProtocolMessageData(CProtocolMessageData&& other) noexcept
    : m_value(other.m_value), m_eType(other.m_eType), m_strText(std::move(other.m_strText)),
      m_buffer(std::move(other.m_buffer))
{
}

CProtocolMessageData& CProtocolMessageData::operator=(const CProtocolMessageData& other)
{
    if (this != &other)
    {
        m_buffer = other.m_buffer; // the copy that can fail comes first
        m_eType = other.m_eType;
        m_value = other.m_value;
        m_strText = other.m_strText;
    }
    return *this;
}

CProtocolMessageData& CProtocolMessageData::operator=(CProtocolMessageData&& other) noexcept
{
    if (this != &other)
    {
        m_value = other.m_value;
        m_eType = other.m_eType;
        m_strText = std::move(other.m_strText);
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

CProtocolMessageData::~CProtocolMessageData() = default;

bool CProtocolMessageData::GetValue(CString& value) const
{
    // The text is copied before the tag is looked at, so a number element overwrites the output
    // with its empty text and returns false.
    value = m_strText;
    return m_eType == QWDTypeString;
}

bool CProtocolMessageData::GetValue(void* pDest, unsigned int nCapacity) const
{
    if (m_eType != QWDTypeBuffer)
        return false;
    // A block longer than nCapacity is cut without notice: 10 bytes into a capacity of 4 copies 4
    // and still returns true. Callers that need the whole block must get its size first.
    if (pDest && m_buffer.m_pData)
        std::memcpy(pDest, m_buffer.m_pData, std::min<unsigned int>(nCapacity, m_buffer.m_nSize));
    return true;
}

void CProtocolMessageData::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        WireStoreElement(ar, m_eType, m_value.bytes, m_strText, m_buffer.m_pData, m_buffer.m_nSize);
        return;
    }
    Load(ar, CWireLimits());
}

void CProtocolMessageData::Load(CArchive& ar, const CWireLimits& limits)
{
    // The parts are read into locals, so an exception from the read leaves this element unchanged.
    int32_t nTag = 0;
    QWDValue value = ZeroValue();
    CString strText;
    void* pBlock = nullptr;
    uint32_t nSize = 0;
    WireLoadElement(ar, nTag, value.bytes, strText, pBlock, nSize, limits);
    // Attach takes over the block that was read, which is why nothing is freed here.
    m_buffer.Attach(pBlock, nSize);
    // The enum has int as its underlying type, so a tag above QWDTypeBuffer survives the cast and
    // is stored again with the same number.
    m_eType = static_cast<QWDDataType>(nTag);
    m_value = value;
    m_strText = std::move(strText);
}

// ---------------------------------------------------------------------------------------------
// CProtocolMessage

namespace
{
// The elements a message built by SetAt has room for from its first one.
constexpr size_t kFirstElementRoom = 4;

// The id as the wire holds it: a signed 32-bit number.
long WireId(long lId)
{
    // Narrowing at once makes GetId return the same number before and after a trip over the wire.
    // With a 64-bit long, 4294967295 becomes -1.
    return static_cast<int32_t>(lId);
}
} // namespace

CProtocolMessage::CProtocolMessage(EEnd eEnd, long lId) : m_lId(WireId(lId)), m_eEnd(eEnd) {}

// The cursor is copied too, so a copy of a half-read message goes on reading from the same
// element.
CProtocolMessage::CProtocolMessage(const CProtocolMessage& other)
    : CObject(), m_lId(other.m_lId), m_lCurrentIndex(other.m_lCurrentIndex), m_elements(other.m_elements),
      m_eEnd(other.m_eEnd)
{
}

CProtocolMessage& CProtocolMessage::operator=(const CProtocolMessage& other)
{
    if (this != &other)
    {
        // The copy is made aside because it can throw; from the swap on nothing can fail, so the
        // target keeps either its old contents or gets the full new ones.
        std::vector<CProtocolMessageData> elements(other.m_elements);
        m_elements.swap(elements);
        m_lId = other.m_lId;
        m_lCurrentIndex = other.m_lCurrentIndex;
    }
    return *this;
}

CProtocolMessage::CProtocolMessage(CProtocolMessage&& other) noexcept
    : CObject(), m_lId(other.m_lId), m_lCurrentIndex(other.m_lCurrentIndex),
      m_elements(std::move(other.m_elements)), m_eEnd(other.m_eEnd)
{
    other.m_elements.clear();
    other.m_lCurrentIndex = 0;
}

CProtocolMessage& CProtocolMessage::operator=(CProtocolMessage&& other) noexcept
{
    if (this != &other)
    {
        m_elements = std::move(other.m_elements);
        // A vector that was move-assigned from is valid but need not be empty, so it is cleared
        // explicitly, and its cursor is reset to match.
        other.m_elements.clear();
        m_lId = other.m_lId;
        m_lCurrentIndex = other.m_lCurrentIndex;
        other.m_lCurrentIndex = 0;
    }
    return *this;
}

CProtocolMessage::~CProtocolMessage() = default;

void CProtocolMessage::SetId(long lId)
{
    m_lId = WireId(lId);
}

long CProtocolMessage::GetId() const
{
    return m_lId;
}

int CProtocolMessage::GetNbElements() const
{
    return static_cast<int>(m_elements.size());
}

const CProtocolMessageData* CProtocolMessage::GetElement(long lIndex) const
{
    // The pointer refers into the vector, so adding or setting elements, loading or assigning the
    // message can make it dangle.
    return IsValidGetIndex(lIndex) ? &m_elements[static_cast<size_t>(lIndex)] : nullptr;
}

int CProtocolMessage::IsValidSetIndex(long lIndex) const
{
    // There is no upper bound, because StoreAt grows the list to reach the index.
    return lIndex >= 0 ? TRUE : FALSE;
}

int CProtocolMessage::IsValidGetIndex(long lIndex) const
{
    return lIndex >= 0 && static_cast<size_t>(lIndex) < m_elements.size() ? TRUE : FALSE;
}

void CProtocolMessage::StoreAt(long lIndex, CProtocolMessageData element)
{
    // This must precede the cast below: a negative index would turn into a huge size_t and ask for
    // an enormous resize.
    if (!IsValidSetIndex(lIndex))
        return;
    size_t nIndex = static_cast<size_t>(lIndex);
    // A message is mostly built element after element: room for a few at once, and each new last
    // element taken as it is.
    if (m_elements.capacity() == 0)
        m_elements.reserve(kFirstElementRoom);
    if (nIndex == m_elements.size())
    {
        m_elements.push_back(std::move(element));
        return;
    }
    // With 2 elements and index 5 the list grows to 6; slots 2 to 4 stay empty texts and slot 5 is
    // overwritten below.
    if (nIndex > m_elements.size())
        m_elements.resize(nIndex + 1);
    m_elements[nIndex] = std::move(element);
}

// Add, SetAt, GetAt and GetNext of one element type.
#define PROTOCOL_ELEMENT_FAMILY(Type)                                                                        \
    void CProtocolMessage::Add(Type value)                                                                   \
    {                                                                                                        \
        m_elements.emplace_back(value);                                                                      \
    }                                                                                                        \
    void CProtocolMessage::SetAt(long lIndex, Type value)                                                    \
    {                                                                                                        \
        StoreAt(lIndex, CProtocolMessageData(value));                                                        \
    }                                                                                                        \
    void CProtocolMessage::GetAt(long lIndex, std::remove_cvref_t<Type>& value) const                        \
    {                                                                                                        \
        if (IsValidGetIndex(lIndex))                                                                         \
            m_elements[static_cast<size_t>(lIndex)].GetValue(value);                                         \
    }                                                                                                        \
    void CProtocolMessage::GetNext(std::remove_cvref_t<Type>& value)                                         \
    {                                                                                                        \
        long lIndex = m_lCurrentIndex;                                                                       \
        m_lCurrentIndex = lIndex + 1;                                                                        \
        GetAt(lIndex, value);                                                                                \
    }

// The C++ type of the argument picks the overload and with it the wire tag: Add(5) makes an int
// element (tag 5), Add(5L) a long one (tag 7). Changing a variable's type at a call therefore
// changes the bytes sent. GetAt drops the result of GetValue, so a tag mismatch goes unreported;
// GetDataTypeAt reveals it.
PROTOCOL_ELEMENT_FAMILY(unsigned char)
PROTOCOL_ELEMENT_FAMILY(char)
PROTOCOL_ELEMENT_FAMILY(unsigned short)
PROTOCOL_ELEMENT_FAMILY(short)
PROTOCOL_ELEMENT_FAMILY(unsigned int)
PROTOCOL_ELEMENT_FAMILY(int)
PROTOCOL_ELEMENT_FAMILY(unsigned long)
PROTOCOL_ELEMENT_FAMILY(long)
PROTOCOL_ELEMENT_FAMILY(float)
PROTOCOL_ELEMENT_FAMILY(double)
PROTOCOL_ELEMENT_FAMILY(const CString&)

#undef PROTOCOL_ELEMENT_FAMILY

void CProtocolMessage::Add(const void* pData, unsigned int nSize)
{
    m_elements.emplace_back(pData, nSize);
}

void CProtocolMessage::SetAt(long lIndex, const void* pData, unsigned int nSize)
{
    // StoreAt makes the same test, but checking here avoids allocating and copying the bytes for
    // an index that is ignored.
    if (!IsValidSetIndex(lIndex))
        return;
    StoreAt(lIndex, CProtocolMessageData(pData, nSize));
}

void CProtocolMessage::GetAt(long lIndex, void* pDest, unsigned int nCapacity) const
{
    if (IsValidGetIndex(lIndex))
        m_elements[static_cast<size_t>(lIndex)].GetValue(pDest, nCapacity);
}

void CProtocolMessage::GetNext(void* pDest, unsigned int nCapacity)
{
    long lIndex = m_lCurrentIndex;
    // The cursor moves before the read, whatever the read finds, so an absent or mismatched
    // element still uses up its position and later reads stay aligned.
    m_lCurrentIndex = lIndex + 1;
    GetAt(lIndex, pDest, nCapacity);
}

bool CProtocolMessage::GetBufferAt(long lIndex, std::string& bytes) const
{
    const CProtocolMessageData* element = GetElement(lIndex);
    if (!element)
        return false;
    const CProtocolDataBuffer& buffer = element->GetBuffer();
    // An element without a block supplies null and length 0, which empties the string. On the
    // false return above, the string keeps its old contents.
    bytes.assign(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    return true;
}

unsigned int CProtocolMessage::GetBufferSizeAt(long lIndex) const
{
    const CProtocolMessageData* element = GetElement(lIndex);
    return element && element->GetType() == QWDTypeBuffer ? element->GetBuffer().GetSize() : 0;
}

QWDDataType CProtocolMessage::GetDataTypeAt(long lIndex) const
{
    const CProtocolMessageData* element = GetElement(lIndex);
    // The result for a missing element equals that of a real text element; GetElement or
    // GetNbElements tells them apart.
    return element ? element->GetType() : QWDTypeString;
}

void CProtocolMessage::ResetCurrentIndex()
{
    m_lCurrentIndex = 0;
}

long CProtocolMessage::GetCurrentIndex() const
{
    return m_lCurrentIndex;
}

bool CProtocolMessage::IsLastCurrentIndex() const
{
    // A negative cursor is handled apart because the cast to size_t would make it huge and report
    // the end of a message that still has elements.
    return m_lCurrentIndex < 0 ? m_elements.empty()
                               : static_cast<size_t>(m_lCurrentIndex) >= m_elements.size();
}

void CProtocolMessage::Serialize(CArchive& ar)
{
    Serialize(ar, CWireLimits());
}

void CProtocolMessage::Serialize(CArchive& ar, const CWireLimits& limits)
{
    PV_TRACE("CProtocolMessage::Serialize");
    if (m_eEnd == ServerEnd)
    {
        SerializeBody(ar, limits);
        return;
    }
    try
    {
        SerializeBody(ar, limits);
    }
    catch (...)
    {
        // The bare throw passes on the same exception object, so callers can still catch it by its
        // own type.
        PV_LOG << "An exception occurred...";
        throw;
    }
}

void CProtocolMessage::SerializeBody(CArchive& ar, const CWireLimits& limits)
{
    if (ar.IsStoring())
    {
        // The count is written ahead of the elements and governs how many the loader reads, so it
        // must match the loop below exactly.
        WireStoreHeader(ar, static_cast<int32_t>(m_lId), static_cast<int32_t>(m_elements.size()));
        for (CProtocolMessageData& element : m_elements)
            element.Serialize(ar);
        // The loading branch does not read these bytes, so whoever loads a console's message from
        // a stream must consume them before the next message.
        if (m_eEnd == ConsoleEnd)
            WireStoreTrailer(ar);
        m_lCurrentIndex = 0;
        return;
    }
    int32_t nId = 0;
    int32_t nCount = 0;
    WireLoadHeader(ar, nId, nCount, limits);
    // Elements are appended as they are read, so a count larger than the bytes that follow costs
    // no memory before the read fails.
    std::vector<CProtocolMessageData> elements;
    for (int32_t i = 0; i < nCount; ++i)
    {
        CProtocolMessageData element;
        element.Load(ar, limits);
        elements.push_back(std::move(element));
    }
    // Reached after every element has loaded. Assigning the id and cursor and swapping the lists
    // cannot throw, so the message never mixes old and new parts.
    m_lId = nId;
    m_elements.swap(elements);
    m_lCurrentIndex = 0;
}

// Not const, because storing rewinds the cursor: encoding a half-read message restarts its GetNext
// sequence.
std::vector<BYTE> CProtocolMessage::Encode()
{
    CMemFile file;
    {
        // The archive collects output in its own 4096-byte buffer. Close pushes the rest into the
        // file, and the inner scope ends the archive before Detach takes the bytes; detaching
        // earlier would lose the tail.
        CArchive ar(&file, CArchive::store, 4096);
        Serialize(ar);
        ar.Close();
    }
    return file.Detach();
}
