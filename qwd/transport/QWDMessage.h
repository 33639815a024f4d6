// Console-protocol messages as the console programs build, send, receive and read them: a signed
// 32-bit id and an ordered list of typed elements, written and read with the encoding of
// WireCodec.h. A message written by a console ends with the trailer 07 07 07; a message read by a
// console has none.
//
// "long" and "unsigned long" elements are 32 bits on the wire (tags 7 and 6): storing keeps the
// low 32 bits of the value, reading sign-extends (long) or zero-extends (unsigned long). Every
// element's 8-byte value field starts zeroed, so no stray memory goes on the wire.
#pragma once

#include "CObject.h"
#include "CString.h"
#include "QWDExport.h"
#include "QWDMessageIDs.h"
#include "WinTypes.h"

#include <cstdint>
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

// An owned block of bytes from malloc.
class QWD_API CQWDDataBuffer
{
public:
    CQWDDataBuffer() = default;
    CQWDDataBuffer(const CQWDDataBuffer& other);
    CQWDDataBuffer(CQWDDataBuffer&& other) noexcept;
    CQWDDataBuffer& operator=(const CQWDDataBuffer& other);
    CQWDDataBuffer& operator=(CQWDDataBuffer&& other) noexcept;
    virtual ~CQWDDataBuffer();

    // Frees the old block and copies nSize bytes from pSource (no block when nSize is 0).
    void SetBuffer(unsigned int nSize, const void* pSource);
    // Frees the old block and takes over pBlock (from malloc) of nSize bytes.
    void Attach(void* pBlock, unsigned int nSize);
    void* GetBuffer() const { return m_pData; }
    unsigned int GetSize() const { return m_nSize; }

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

class QWD_API CQWDMessageData
{
public:
    // A text element with an empty text.
    CQWDMessageData();
    CQWDMessageData(unsigned char value);
    CQWDMessageData(char value);
    CQWDMessageData(unsigned short value);
    CQWDMessageData(short value);
    CQWDMessageData(unsigned int value);
    CQWDMessageData(int value);
    CQWDMessageData(unsigned long value);
    CQWDMessageData(long value);
    CQWDMessageData(float value);
    CQWDMessageData(double value);
    CQWDMessageData(const CString& text);
    // A buffer element with a copy of nSize bytes.
    CQWDMessageData(const void* pData, unsigned int nSize);
    CQWDMessageData(const CQWDMessageData& other);
    CQWDMessageData(CQWDMessageData&& other) noexcept;
    CQWDMessageData& operator=(const CQWDMessageData& other);
    CQWDMessageData& operator=(CQWDMessageData&& other) noexcept;
    virtual ~CQWDMessageData();

    QWDDataType GetType() const { return m_eType; }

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

    QWDValue m_value;
    QWDDataType m_eType;
    CString m_strText;
    CQWDDataBuffer m_buffer;
};

class QWD_API CQWDMessage : public CObject
{
public:
    CQWDMessage();
    explicit CQWDMessage(long lId);
    CQWDMessage(const CQWDMessage& other);
    const CQWDMessage& operator=(const CQWDMessage& other);
    ~CQWDMessage() override;

    static CObject* CreateObject();
    static CSerialClass* GetThisClass();
    CSerialClass* GetRuntimeClass() const override;

    void SetId(long lId);
    long GetId() const;
    int GetNbElements() const;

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
    // the element's text, and a buffer is copied only from a buffer element.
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

    // Stores the message (id, count, elements, trailer) or loads one (id, count, elements; no
    // trailer). Either way the cursor goes back to 0. Exceptions are logged and raised again.
    void Serialize(CArchive& ar) override;

private:
    int IsValidSetIndex(long lIndex) const;
    int IsValidGetIndex(long lIndex) const;
    void StoreAt(long lIndex, CQWDMessageData element);

    long m_lId = 0;
    long m_lCurrentIndex = 0;
    std::vector<CQWDMessageData> m_elements;
};
