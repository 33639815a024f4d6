#include "QWDMessage.h"

#include "Archive.h"
#include "Logger.h"
#include "WireCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// CQWDDataBuffer

CQWDDataBuffer::CQWDDataBuffer(const CQWDDataBuffer& other)
{
    SetBuffer(other.m_nSize, other.m_pData);
}

CQWDDataBuffer& CQWDDataBuffer::operator=(const CQWDDataBuffer& other)
{
    if (this != &other)
        SetBuffer(other.m_nSize, other.m_pData);
    return *this;
}

CQWDDataBuffer::CQWDDataBuffer(CQWDDataBuffer&& other) noexcept
    : m_pData(other.m_pData), m_nSize(other.m_nSize)
{
    other.m_pData = nullptr;
    other.m_nSize = 0;
}

CQWDDataBuffer& CQWDDataBuffer::operator=(CQWDDataBuffer&& other) noexcept
{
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

CQWDDataBuffer::~CQWDDataBuffer()
{
    std::free(m_pData);
}

void CQWDDataBuffer::SetBuffer(unsigned int nSize, const void* pSource)
{
    void* pBlock = nullptr;
    if (nSize > 0)
    {
        pBlock = std::malloc(nSize);
        if (!pBlock)
            throw std::bad_alloc();
        if (pSource)
            std::memcpy(pBlock, pSource, nSize);
        else
            std::memset(pBlock, 0, nSize);
    }
    Attach(pBlock, nSize);
}

void CQWDDataBuffer::Attach(void* pBlock, unsigned int nSize)
{
    std::free(m_pData);
    m_pData = nSize > 0 ? pBlock : nullptr;
    m_nSize = nSize > 0 ? nSize : 0;
    if (nSize == 0)
        std::free(pBlock);
}

// ---------------------------------------------------------------------------------------------
// CQWDMessageData

namespace
{
QWDValue ZeroValue()
{
    QWDValue value;
    std::memset(&value, 0, sizeof value);
    return value;
}
} // namespace

CQWDMessageData::CQWDMessageData() : m_value(ZeroValue()), m_eType(QWDTypeString) {}

CQWDMessageData::CQWDMessageData(unsigned char value) : m_value(ZeroValue()), m_eType(QWDTypeUChar)
{
    m_value.ucValue = value;
}

CQWDMessageData::CQWDMessageData(char value) : m_value(ZeroValue()), m_eType(QWDTypeChar)
{
    m_value.cValue = value;
}

CQWDMessageData::CQWDMessageData(unsigned short value) : m_value(ZeroValue()), m_eType(QWDTypeUShort)
{
    m_value.usValue = value;
}

CQWDMessageData::CQWDMessageData(short value) : m_value(ZeroValue()), m_eType(QWDTypeShort)
{
    m_value.sValue = value;
}

CQWDMessageData::CQWDMessageData(unsigned int value) : m_value(ZeroValue()), m_eType(QWDTypeUInt)
{
    m_value.uiValue = value;
}

CQWDMessageData::CQWDMessageData(int value) : m_value(ZeroValue()), m_eType(QWDTypeInt)
{
    m_value.iValue = value;
}

CQWDMessageData::CQWDMessageData(unsigned long value) : m_value(ZeroValue()), m_eType(QWDTypeULong)
{
    m_value.ulValue = static_cast<ULONG>(value);
}

CQWDMessageData::CQWDMessageData(long value) : m_value(ZeroValue()), m_eType(QWDTypeLong)
{
    m_value.lValue = static_cast<LONG>(value);
}

CQWDMessageData::CQWDMessageData(float value) : m_value(ZeroValue()), m_eType(QWDTypeFloat)
{
    m_value.fValue = value;
}

CQWDMessageData::CQWDMessageData(double value) : m_value(ZeroValue()), m_eType(QWDTypeDouble)
{
    m_value.dValue = value;
}

CQWDMessageData::CQWDMessageData(const CString& text)
    : m_value(ZeroValue()), m_eType(QWDTypeString), m_strText(text)
{
}

CQWDMessageData::CQWDMessageData(const void* pData, unsigned int nSize)
    : m_value(ZeroValue()), m_eType(QWDTypeBuffer)
{
    m_buffer.SetBuffer(nSize, pData);
}

CQWDMessageData::CQWDMessageData(const CQWDMessageData& other)
    : m_value(other.m_value), m_eType(other.m_eType), m_strText(other.m_strText), m_buffer(other.m_buffer)
{
}

CQWDMessageData::CQWDMessageData(CQWDMessageData&& other) noexcept
    : m_value(other.m_value), m_eType(other.m_eType), m_strText(std::move(other.m_strText)),
      m_buffer(std::move(other.m_buffer))
{
}

CQWDMessageData& CQWDMessageData::operator=(CQWDMessageData&& other) noexcept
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

CQWDMessageData& CQWDMessageData::operator=(const CQWDMessageData& other)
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

CQWDMessageData::~CQWDMessageData() = default;

bool CQWDMessageData::GetValue(unsigned char& value) const
{
    value = m_value.ucValue;
    return m_eType == QWDTypeUChar;
}

bool CQWDMessageData::GetValue(char& value) const
{
    value = m_value.cValue;
    return m_eType == QWDTypeChar;
}

bool CQWDMessageData::GetValue(unsigned short& value) const
{
    value = m_value.usValue;
    return m_eType == QWDTypeUShort;
}

bool CQWDMessageData::GetValue(short& value) const
{
    value = m_value.sValue;
    return m_eType == QWDTypeShort;
}

bool CQWDMessageData::GetValue(unsigned int& value) const
{
    value = m_value.uiValue;
    return m_eType == QWDTypeUInt;
}

bool CQWDMessageData::GetValue(int& value) const
{
    value = m_value.iValue;
    return m_eType == QWDTypeInt;
}

bool CQWDMessageData::GetValue(unsigned long& value) const
{
    value = m_value.ulValue;
    return m_eType == QWDTypeULong;
}

bool CQWDMessageData::GetValue(long& value) const
{
    value = m_value.lValue;
    return m_eType == QWDTypeLong;
}

bool CQWDMessageData::GetValue(float& value) const
{
    value = m_value.fValue;
    return m_eType == QWDTypeFloat;
}

bool CQWDMessageData::GetValue(double& value) const
{
    value = m_value.dValue;
    return m_eType == QWDTypeDouble;
}

bool CQWDMessageData::GetValue(CString& value) const
{
    value = m_strText;
    return m_eType == QWDTypeString;
}

bool CQWDMessageData::GetValue(void* pDest, unsigned int nCapacity) const
{
    if (m_eType != QWDTypeBuffer)
        return false;
    if (pDest && m_buffer.m_pData)
        std::memcpy(pDest, m_buffer.m_pData, std::min<unsigned int>(nCapacity, m_buffer.m_nSize));
    return true;
}

void CQWDMessageData::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        WireStoreElement(ar, m_eType, m_value.bytes, m_strText, m_buffer.m_pData, m_buffer.m_nSize);
        return;
    }
    int32_t nTag = 0;
    QWDValue value = ZeroValue();
    CString strText;
    void* pBlock = nullptr;
    uint32_t nSize = 0;
    WireLoadElement(ar, nTag, value.bytes, strText, pBlock, nSize);
    m_eType = static_cast<QWDDataType>(nTag);
    m_value = value;
    m_strText = std::move(strText);
    m_buffer.Attach(pBlock, nSize);
}

// ---------------------------------------------------------------------------------------------
// CQWDMessage

namespace
{
CSerialClass g_classCQWDMessage = {"CQWDMessage", sizeof(CQWDMessage), 1, &CQWDMessage::CreateObject};

// The id as the wire holds it: a signed 32-bit number.
long WireId(long lId)
{
    return static_cast<int32_t>(lId);
}
} // namespace

CQWDMessage::CQWDMessage()
{
    PV_TRACE("CQWDMessage::CQWDMessage");
}

CQWDMessage::CQWDMessage(long lId) : m_lId(WireId(lId))
{
    PV_TRACE("CQWDMessage::CQWDMessage");
}

CQWDMessage::CQWDMessage(const CQWDMessage& other)
    : CObject(), m_lId(other.m_lId), m_lCurrentIndex(other.m_lCurrentIndex), m_elements(other.m_elements)
{
    PV_TRACE("CQWDMessage::CQWDMessage");
}

const CQWDMessage& CQWDMessage::operator=(const CQWDMessage& other)
{
    PV_TRACE("CQWDMessage::operator=");
    if (this != &other)
    {
        std::vector<CQWDMessageData> elements(other.m_elements);
        m_elements.swap(elements);
        m_lId = other.m_lId;
        m_lCurrentIndex = other.m_lCurrentIndex;
    }
    return *this;
}

CQWDMessage::~CQWDMessage() = default;

CObject* CQWDMessage::CreateObject()
{
    return new CQWDMessage();
}

CSerialClass* CQWDMessage::GetThisClass()
{
    return &g_classCQWDMessage;
}

CSerialClass* CQWDMessage::GetRuntimeClass() const
{
    return &g_classCQWDMessage;
}

void CQWDMessage::SetId(long lId)
{
    PV_TRACE("CQWDMessage::SetId");
    m_lId = WireId(lId);
}

long CQWDMessage::GetId() const
{
    PV_TRACE("CQWDMessage::GetId");
    return m_lId;
}

int CQWDMessage::GetNbElements() const
{
    PV_TRACE("CQWDMessage::GetNbElements");
    return static_cast<int>(m_elements.size());
}

int CQWDMessage::IsValidSetIndex(long lIndex) const
{
    PV_TRACE("CQWDMessage::IsValidSetIndex");
    return lIndex >= 0 ? TRUE : FALSE;
}

int CQWDMessage::IsValidGetIndex(long lIndex) const
{
    PV_TRACE("CQWDMessage::IsValidGetIndex");
    return lIndex >= 0 && static_cast<size_t>(lIndex) < m_elements.size() ? TRUE : FALSE;
}

void CQWDMessage::StoreAt(long lIndex, CQWDMessageData element)
{
    if (!IsValidSetIndex(lIndex))
        return;
    size_t nIndex = static_cast<size_t>(lIndex);
    if (nIndex >= m_elements.size())
        m_elements.resize(nIndex + 1);
    m_elements[nIndex] = std::move(element);
}

// Add, SetAt, GetAt and GetNext of one numeric type.
#define QWD_NUMERIC_ELEMENT_FAMILY(Type)                                                                     \
    void CQWDMessage::Add(Type value)                                                                        \
    {                                                                                                        \
        PV_TRACE("CQWDMessage::Add");                                                                        \
        m_elements.emplace_back(value);                                                                      \
    }                                                                                                        \
    void CQWDMessage::SetAt(long lIndex, Type value)                                                         \
    {                                                                                                        \
        PV_TRACE("CQWDMessage::SetAt");                                                                      \
        StoreAt(lIndex, CQWDMessageData(value));                                                             \
    }                                                                                                        \
    void CQWDMessage::GetAt(long lIndex, Type& value) const                                                  \
    {                                                                                                        \
        PV_TRACE("CQWDMessage::GetAt");                                                                      \
        if (IsValidGetIndex(lIndex))                                                                         \
            m_elements[static_cast<size_t>(lIndex)].GetValue(value);                                         \
    }                                                                                                        \
    void CQWDMessage::GetNext(Type& value)                                                                   \
    {                                                                                                        \
        PV_TRACE("CQWDMessage::GetNext");                                                                    \
        long lIndex = m_lCurrentIndex;                                                                       \
        m_lCurrentIndex = lIndex + 1;                                                                        \
        GetAt(lIndex, value);                                                                                \
    }

QWD_NUMERIC_ELEMENT_FAMILY(unsigned char)
QWD_NUMERIC_ELEMENT_FAMILY(char)
QWD_NUMERIC_ELEMENT_FAMILY(unsigned short)
QWD_NUMERIC_ELEMENT_FAMILY(short)
QWD_NUMERIC_ELEMENT_FAMILY(unsigned int)
QWD_NUMERIC_ELEMENT_FAMILY(int)
QWD_NUMERIC_ELEMENT_FAMILY(unsigned long)
QWD_NUMERIC_ELEMENT_FAMILY(long)
QWD_NUMERIC_ELEMENT_FAMILY(float)
QWD_NUMERIC_ELEMENT_FAMILY(double)

#undef QWD_NUMERIC_ELEMENT_FAMILY

void CQWDMessage::Add(const CString& value)
{
    PV_TRACE("CQWDMessage::Add");
    m_elements.emplace_back(value);
}

void CQWDMessage::SetAt(long lIndex, const CString& value)
{
    PV_TRACE("CQWDMessage::SetAt");
    StoreAt(lIndex, CQWDMessageData(value));
}

void CQWDMessage::GetAt(long lIndex, CString& value) const
{
    PV_TRACE("CQWDMessage::GetAt");
    if (IsValidGetIndex(lIndex))
        m_elements[static_cast<size_t>(lIndex)].GetValue(value);
}

void CQWDMessage::GetNext(CString& value)
{
    PV_TRACE("CQWDMessage::GetNext");
    long lIndex = m_lCurrentIndex;
    m_lCurrentIndex = lIndex + 1;
    GetAt(lIndex, value);
}

void CQWDMessage::Add(const void* pData, unsigned int nSize)
{
    PV_TRACE("CQWDMessage::Add");
    m_elements.emplace_back(pData, nSize);
}

void CQWDMessage::SetAt(long lIndex, const void* pData, unsigned int nSize)
{
    PV_TRACE("CQWDMessage::SetAt");
    if (!IsValidSetIndex(lIndex))
        return;
    StoreAt(lIndex, CQWDMessageData(pData, nSize));
}

void CQWDMessage::GetAt(long lIndex, void* pDest, unsigned int nCapacity) const
{
    PV_TRACE("CQWDMessage::GetAt");
    if (IsValidGetIndex(lIndex))
        m_elements[static_cast<size_t>(lIndex)].GetValue(pDest, nCapacity);
}

void CQWDMessage::GetNext(void* pDest, unsigned int nCapacity)
{
    PV_TRACE("CQWDMessage::GetNext");
    long lIndex = m_lCurrentIndex;
    m_lCurrentIndex = lIndex + 1;
    GetAt(lIndex, pDest, nCapacity);
}

unsigned int CQWDMessage::GetBufferSizeAt(long lIndex) const
{
    if (!IsValidGetIndex(lIndex))
        return 0;
    const CQWDMessageData& element = m_elements[static_cast<size_t>(lIndex)];
    return element.GetType() == QWDTypeBuffer ? element.m_buffer.GetSize() : 0;
}

QWDDataType CQWDMessage::GetDataTypeAt(long lIndex) const
{
    PV_TRACE("CQWDMessage::GetDataTypeAt");
    if (!IsValidGetIndex(lIndex))
        return QWDTypeString;
    return m_elements[static_cast<size_t>(lIndex)].GetType();
}

void CQWDMessage::ResetCurrentIndex()
{
    PV_TRACE("CQWDMessage::ResetCurrentIndex");
    m_lCurrentIndex = 0;
}

long CQWDMessage::GetCurrentIndex() const
{
    PV_TRACE("CQWDMessage::GetCurrentIndex");
    return m_lCurrentIndex;
}

bool CQWDMessage::IsLastCurrentIndex() const
{
    PV_TRACE("CQWDMessage::IsLastCurrentIndex");
    return m_lCurrentIndex < 0 ? m_elements.empty()
                               : static_cast<size_t>(m_lCurrentIndex) >= m_elements.size();
}

void CQWDMessage::Serialize(CArchive& ar)
{
    PV_TRACE("CQWDMessage::Serialize");
    try
    {
        if (ar.IsStoring())
        {
            WireStoreHeader(ar, static_cast<int32_t>(m_lId), static_cast<int32_t>(m_elements.size()));
            for (CQWDMessageData& element : m_elements)
                element.Serialize(ar);
            WireStoreTrailer(ar);
        }
        else
        {
            int32_t nId = 0;
            int32_t nCount = 0;
            WireLoadHeader(ar, nId, nCount);
            m_lId = nId;
            m_elements.clear();
            // Elements are appended as they are read, so a count larger than the bytes that
            // follow costs no memory before the read fails.
            for (int32_t i = 0; i < nCount; ++i)
            {
                CQWDMessageData element;
                element.Serialize(ar);
                m_elements.push_back(std::move(element));
            }
        }
        m_lCurrentIndex = 0;
    }
    catch (...)
    {
        PV_LOG << "An exception occurred...";
        throw;
    }
}
