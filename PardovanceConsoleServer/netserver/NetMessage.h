// The Communications Manager's console-protocol messages: CNetMessage (an id and an ordered list of
// typed elements), CNetMessageData (one element) and CNetDataBuffer (the bytes of a buffer
// element). They are written and read with the one encoding of the console protocol
// (platform/WireCodec.h), the same bytes the consoles' CQWDMessage reads and writes.
//
// A message the server writes carries no trailer; a message a console writes ends with 07 07 07,
// which the connection checks after decoding the message (CNetServerSocket). Every element's 8-byte
// value field starts zeroed, so no memory contents go on the wire. "long" elements are 32 bits.
//
// Messages are values: copies are deep. For the consoles, a message is encoded once into shared
// bytes (EncodeNetMessage) that every connection's queue holds by reference.
#pragma once

#include "CObject.h"
#include "CString.h"
#include "WinTypes.h"
#include "WireCodec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CArchive;

// The bytes of a buffer element, in a block from malloc; no block when empty.
class CNetDataBuffer
{
public:
    CNetDataBuffer() = default;
    CNetDataBuffer(const CNetDataBuffer& other);
    CNetDataBuffer(CNetDataBuffer&& other) noexcept;
    CNetDataBuffer& operator=(const CNetDataBuffer& other);
    CNetDataBuffer& operator=(CNetDataBuffer&& other) noexcept;
    virtual ~CNetDataBuffer();

    // Frees the old block and copies nSize bytes (no block when nSize is 0).
    void SetBuffer(const void* pSource, uint32_t nSize);
    // Frees the old block and takes over pBlock (from malloc).
    void Attach(void* pBlock, uint32_t nSize);
    const BYTE* GetData() const { return static_cast<const BYTE*>(m_pData); }
    uint32_t GetSize() const { return m_nSize; }

    // Stores the size and the bytes, or loads them (within the limits of WireCodec.h).
    void Serialize(CArchive& ar);

private:
    void* m_pData = nullptr;
    uint32_t m_nSize = 0;
};

class CNetMessageData
{
public:
    // A text element with an empty text.
    CNetMessageData();
    explicit CNetMessageData(const CString& text);
    // A buffer element holding a copy of the bytes.
    CNetMessageData(const void* pData, uint32_t nSize);
    // A number element: the tag and the 32-bit value in the low bytes.
    static CNetMessageData Number(int32_t nTag, int32_t nValue);
    CNetMessageData(const CNetMessageData& other) = default;
    CNetMessageData(CNetMessageData&& other) noexcept = default;
    CNetMessageData& operator=(const CNetMessageData& other);
    CNetMessageData& operator=(CNetMessageData&& other) noexcept = default;
    virtual ~CNetMessageData();

    int32_t GetTag() const { return m_nTag; }
    // The low 4 bytes of the value field, whatever the tag.
    int32_t GetInt() const;
    const CString& GetText() const { return m_strText; }
    const CNetDataBuffer& GetBuffer() const { return m_buffer; }

    void Serialize(CArchive& ar);
    // Loads one element within the limits.
    void Load(CArchive& ar, const CWireLimits& limits);

private:
    int32_t m_nTag;
    BYTE m_value[WIRE_VALUE_BYTES];
    CString m_strText;
    CNetDataBuffer m_buffer;
};

class CNetMessage : public CObject
{
public:
    CNetMessage();
    explicit CNetMessage(long lId);
    CNetMessage(const CNetMessage& other);
    CNetMessage& operator=(const CNetMessage& other);
    ~CNetMessage() override;

    static CObject* CreateObject();
    static CSerialClass* GetThisClass();
    CSerialClass* GetRuntimeClass() const override;

    long GetId() const { return m_lId; }
    void SetId(long lId);
    int GetNbElements() const { return static_cast<int>(m_elements.size()); }
    const CNetMessageData* GetElement(long lIndex) const;

    // Appends an int (tag 5) or a text (tag 10).
    void Add(int nValue);
    void Add(const CString& strValue);

    // Stores the element at the index, replacing what was there; an index at or past the end first
    // grows the message with empty texts. A negative index changes nothing.
    void SetAt(long lIndex, int nValue);                        // tag 5
    void SetAt(long lIndex, long lValue);                       // tag 7, low 32 bits
    void SetAt(long lIndex, const CString& strValue);           // tag 10
    void SetAt(long lIndex, const void* pData, unsigned nSize); // tag 11

    // Reads the element at the index; an index outside the message leaves the output untouched.
    // The tag is not checked: a number is the low 4 bytes of the value field, a text is the
    // element's text (empty for a number element).
    void GetAt(long lIndex, int& nValue) const;
    void GetAt(long lIndex, CString& strValue) const;
    // The bytes of a buffer element (empty for another element); false outside the message.
    bool GetBufferAt(long lIndex, std::string& bytes) const;

    // Stores the message (id, count, elements; no trailer) or loads one (id, count, elements), the
    // load bounded by CWireLimits: a count, text or buffer over a limit raises CArchiveException
    // before anything is allocated for it, and elements are taken only as they are read.
    void Serialize(CArchive& ar) override;
    void Serialize(CArchive& ar, const CWireLimits& limits);

private:
    void StoreAt(long lIndex, CNetMessageData element);

    long m_lId = 0;
    std::vector<CNetMessageData> m_elements;
};

// The wire bytes of one message to consoles, shared by every queue that sends them.
using CNetMessageBytes = std::shared_ptr<const std::vector<BYTE>>;
CNetMessageBytes EncodeNetMessage(const CNetMessage& message);

// The catalogue's access to buffer elements (ConsoleProtocol.h).
inline void ProtocolGetBuffer(const CNetMessage& message, long lIndex, std::string& bytes)
{
    message.GetBufferAt(lIndex, bytes);
}
