// The one message class of the console protocol, used by both ends: CProtocolMessage (a signed
// 32-bit id and an ordered list of typed elements), CProtocolMessageData (one element) and
// CProtocolDataBuffer (the bytes of a buffer element), written and read with the encoding of
// WireCodec.h. The console programs use it as CQWDMessage (qwd/transport/QWDMessage.h), the
// Communications Manager as CNetMessage (netserver/NetMessage.h); the two differ only in the end
// that writes them:
//   - a console's message ends with the trailer 07 07 07 on the wire, and a failure to write or
//     read it is logged before it is raised again;
//   - the server's message has no trailer (the connection checks a console's trailer itself).
//
// "long" and "unsigned long" elements are 32 bits on the wire (tags 7 and 6): storing keeps the
// low 32 bits of the value, reading sign-extends (long) or zero-extends (unsigned long). Every
// element's 8-byte value field starts zeroed, so no memory contents go on the wire. Messages are
// values: copies are deep.
//
// Code outside ConsoleProtocol/ reads and writes messages through the typed records of
// ConsoleProtocol.h; the element access below is what the records are built on.
#pragma once

#include "CObject.h"
#include "CString.h"
#include "WinTypes.h"
#include "WireCodec.h"

#include <cstdint>
#include <string>
#include <vector>

class CArchive;

// The tag of an element: an int in memory, one byte on the wire. A tag read from the wire may lie
// above QWDTypeBuffer; such an element carries 8 value bytes.
enum QWDDataType : int
{
    QWDTypeUChar = 0,
    QWDTypeChar = 1,
    QWDTypeUShort = 2,
    QWDTypeShort = 3,
    QWDTypeUInt = 4,
    QWDTypeInt = 5,
    QWDTypeULong = 6,
    QWDTypeLong = 7,
    QWDTypeFloat = 8,
    QWDTypeDouble = 9,
    QWDTypeString = 10,
    QWDTypeBuffer = 11,
};

// An owned block of bytes from malloc; no block when empty.
class CProtocolDataBuffer
{
public:
    CProtocolDataBuffer() = default;
    CProtocolDataBuffer(const CProtocolDataBuffer& other);
    CProtocolDataBuffer(CProtocolDataBuffer&& other) noexcept;
    CProtocolDataBuffer& operator=(const CProtocolDataBuffer& other);
    CProtocolDataBuffer& operator=(CProtocolDataBuffer&& other) noexcept;
    virtual ~CProtocolDataBuffer();

    // Frees the old block and copies nSize bytes from pSource (no block when nSize is 0).
    void SetBuffer(unsigned int nSize, const void* pSource);
    // Frees the old block and takes over pBlock (from malloc) of nSize bytes.
    void Attach(void* pBlock, unsigned int nSize);
    void* GetBuffer() const { return m_pData; }
    const BYTE* GetData() const { return static_cast<const BYTE*>(m_pData); }
    unsigned int GetSize() const { return m_nSize; }

    // Stores the size and the bytes, or loads them (within the limits of WireCodec.h).
    void Serialize(CArchive& ar);

    void* m_pData = nullptr;
    uint32_t m_nSize = 0;
};

union QWDValue
{
    unsigned char ucValue;
    char cValue;
    unsigned short usValue;
    short sValue;
    unsigned int uiValue;
    int iValue;
    ULONG ulValue; // unsigned long of the wire: 32 bits
    LONG lValue;   // long of the wire: 32 bits
    float fValue;
    double dValue;
    BYTE bytes[8];
};

class CProtocolMessageData
{
public:
    // A text element with an empty text.
    CProtocolMessageData();
    CProtocolMessageData(unsigned char value);
    CProtocolMessageData(char value);
    CProtocolMessageData(unsigned short value);
    CProtocolMessageData(short value);
    CProtocolMessageData(unsigned int value);
    CProtocolMessageData(int value);
    CProtocolMessageData(unsigned long value);
    CProtocolMessageData(long value);
    CProtocolMessageData(float value);
    CProtocolMessageData(double value);
    CProtocolMessageData(const CString& text);
    // A buffer element with a copy of nSize bytes.
    CProtocolMessageData(const void* pData, unsigned int nSize);
    // A number element of any tag: the 32-bit value in the low bytes.
    static CProtocolMessageData Number(int32_t nTag, int32_t nValue);
    CProtocolMessageData(const CProtocolMessageData& other);
    CProtocolMessageData(CProtocolMessageData&& other) noexcept;
    CProtocolMessageData& operator=(const CProtocolMessageData& other);
    CProtocolMessageData& operator=(CProtocolMessageData&& other) noexcept;
    virtual ~CProtocolMessageData();

    QWDDataType GetType() const { return m_eType; }
    int32_t GetTag() const { return m_eType; }
    // The low 4 bytes of the value field, whatever the tag.
    int32_t GetInt() const { return m_value.iValue; }
    const CString& GetText() const { return m_strText; }
    const CProtocolDataBuffer& GetBuffer() const { return m_buffer; }

    // Numeric forms read the start of the value field as the requested type; the text form copies
    // the text. Each returns whether the tag is the requested type's.
    bool GetValue(unsigned char& value) const;
    bool GetValue(char& value) const;
    bool GetValue(unsigned short& value) const;
    bool GetValue(short& value) const;
    bool GetValue(unsigned int& value) const;
    bool GetValue(int& value) const;
    bool GetValue(unsigned long& value) const;
    bool GetValue(long& value) const;
    bool GetValue(float& value) const;
    bool GetValue(double& value) const;
    bool GetValue(CString& value) const;
    // Copies min(nCapacity, size) bytes when the element is a buffer and pDest is not null.
    bool GetValue(void* pDest, unsigned int nCapacity) const;

    void Serialize(CArchive& ar);
    // Loads one element within the limits.
    void Load(CArchive& ar, const CWireLimits& limits);

    QWDValue m_value;
    QWDDataType m_eType;
    CString m_strText;
    CProtocolDataBuffer m_buffer;
};

class CProtocolMessage : public CObject
{
public:
    // Which end writes the message: a console (trailer, failures logged) or the server.
    enum EEnd
    {
        ConsoleEnd,
        ServerEnd,
    };

    explicit CProtocolMessage(EEnd eEnd, long lId = 0);
    CProtocolMessage(const CProtocolMessage& other);
    CProtocolMessage& operator=(const CProtocolMessage& other);
    // A moved-from message has no elements. Assignment keeps the end the message was made for.
    CProtocolMessage(CProtocolMessage&& other) noexcept;
    CProtocolMessage& operator=(CProtocolMessage&& other) noexcept;
    ~CProtocolMessage() override;

    void SetId(long lId);
    long GetId() const;
    int GetNbElements() const;
    // The element at the index; null outside the message.
    const CProtocolMessageData* GetElement(long lIndex) const;

    // Appends an element.
    void Add(unsigned char value);
    void Add(char value);
    void Add(unsigned short value);
    void Add(short value);
    void Add(unsigned int value);
    void Add(int value);
    void Add(unsigned long value);
    void Add(long value);
    void Add(float value);
    void Add(double value);
    void Add(const CString& value);
    void Add(const void* pData, unsigned int nSize);

    // Stores an element at the index (ignored when negative), replacing what was there; an index
    // at or past the end first grows the message with empty text elements.
    void SetAt(long lIndex, unsigned char value);
    void SetAt(long lIndex, char value);
    void SetAt(long lIndex, unsigned short value);
    void SetAt(long lIndex, short value);
    void SetAt(long lIndex, unsigned int value);
    void SetAt(long lIndex, int value);
    void SetAt(long lIndex, unsigned long value);
    void SetAt(long lIndex, long value);
    void SetAt(long lIndex, float value);
    void SetAt(long lIndex, double value);
    void SetAt(long lIndex, const CString& value);
    void SetAt(long lIndex, const void* pData, unsigned int nSize);

    // Reads the element at the index into the output; an index outside the message leaves the
    // output untouched. The tag is not compared: a number is read from the value field, a text is
    // the element's text (empty for a number), and a buffer is copied only from a buffer element.
    void GetAt(long lIndex, unsigned char& value) const;
    void GetAt(long lIndex, char& value) const;
    void GetAt(long lIndex, unsigned short& value) const;
    void GetAt(long lIndex, short& value) const;
    void GetAt(long lIndex, unsigned int& value) const;
    void GetAt(long lIndex, int& value) const;
    void GetAt(long lIndex, unsigned long& value) const;
    void GetAt(long lIndex, long& value) const;
    void GetAt(long lIndex, float& value) const;
    void GetAt(long lIndex, double& value) const;
    void GetAt(long lIndex, CString& value) const;
    void GetAt(long lIndex, void* pDest, unsigned int nCapacity) const;
    // The bytes of a buffer element (empty for another element); false outside the message.
    bool GetBufferAt(long lIndex, std::string& bytes) const;

    // GetAt at the cursor; the cursor advances even past the end.
    void GetNext(unsigned char& value);
    void GetNext(char& value);
    void GetNext(unsigned short& value);
    void GetNext(short& value);
    void GetNext(unsigned int& value);
    void GetNext(int& value);
    void GetNext(unsigned long& value);
    void GetNext(long& value);
    void GetNext(float& value);
    void GetNext(double& value);
    void GetNext(CString& value);
    void GetNext(void* pDest, unsigned int nCapacity);

    // The element's tag, QWDTypeString for an index outside the message.
    QWDDataType GetDataTypeAt(long lIndex) const;
    // The byte count of a buffer element; 0 for any other element or an index outside the message.
    unsigned int GetBufferSizeAt(long lIndex) const;
    void ResetCurrentIndex();
    long GetCurrentIndex() const;
    // True once every element has been read (the cursor is at or past the end).
    bool IsLastCurrentIndex() const;

    // Stores the message (id, count, elements, and the trailer for a console's message) or loads
    // one (id, count, elements; no trailer), the load bounded by CWireLimits: a count, text or
    // buffer over a limit raises CArchiveException before anything is allocated for it, and
    // elements are taken only as they are read. A failed load leaves the message as it was.
    // Either way the cursor goes back to 0.
    void Serialize(CArchive& ar) override;
    void Serialize(CArchive& ar, const CWireLimits& limits);
    // The bytes Serialize stores, for a message that is written more than once or to many peers.
    std::vector<BYTE> Encode();

private:
    int IsValidSetIndex(long lIndex) const;
    int IsValidGetIndex(long lIndex) const;
    void StoreAt(long lIndex, CProtocolMessageData element);
    void SerializeBody(CArchive& ar, const CWireLimits& limits);

    long m_lId = 0;
    long m_lCurrentIndex = 0;
    std::vector<CProtocolMessageData> m_elements;
    EEnd m_eEnd;
};
