#include "NetMessage.h"

#include "Archive.h"
#include "File.h"
#include "Logger.h"

#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// CNetDataBuffer

CNetDataBuffer::CNetDataBuffer(const CNetDataBuffer& other)
{
    SetBuffer(other.m_pData, other.m_nSize);
}

CNetDataBuffer::CNetDataBuffer(CNetDataBuffer&& other) noexcept
    : m_pData(other.m_pData), m_nSize(other.m_nSize)
{
    other.m_pData = nullptr;
    other.m_nSize = 0;
}

CNetDataBuffer& CNetDataBuffer::operator=(const CNetDataBuffer& other)
{
    if (this != &other)
        SetBuffer(other.m_pData, other.m_nSize);
    return *this;
}

CNetDataBuffer& CNetDataBuffer::operator=(CNetDataBuffer&& other) noexcept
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

CNetDataBuffer::~CNetDataBuffer()
{
    std::free(m_pData);
}

void CNetDataBuffer::SetBuffer(const void* pSource, uint32_t nSize)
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

void CNetDataBuffer::Attach(void* pBlock, uint32_t nSize)
{
    std::free(m_pData);
    if (nSize == 0)
    {
        std::free(pBlock);
        pBlock = nullptr;
    }
    m_pData = pBlock;
    m_nSize = nSize;
}

void CNetDataBuffer::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        ar << static_cast<DWORD>(m_nSize);
        if (m_nSize > 0)
            ar.Write(m_pData, m_nSize);
        return;
    }
    // Loading a buffer on its own: its tag is read with the element (CNetMessageData).
    DWORD dwSize = 0;
    ar >> dwSize;
    if (dwSize > CWireLimits().nMaxBufferBytes)
        throw CArchiveException(CArchiveException::limitExceeded, "buffer over the limit");
    void* pBlock = nullptr;
    if (dwSize > 0)
    {
        pBlock = std::malloc(dwSize);
        if (!pBlock)
            throw std::bad_alloc();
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
// CNetMessageData

CNetMessageData::CNetMessageData() : m_nTag(WIRE_TAG_STRING)
{
    std::memset(m_value, 0, sizeof m_value);
}

CNetMessageData::CNetMessageData(const CString& text) : m_nTag(WIRE_TAG_STRING), m_strText(text)
{
    std::memset(m_value, 0, sizeof m_value);
}

CNetMessageData::CNetMessageData(const void* pData, uint32_t nSize) : m_nTag(WIRE_TAG_BUFFER)
{
    std::memset(m_value, 0, sizeof m_value);
    m_buffer.SetBuffer(pData, nSize);
}

CNetMessageData CNetMessageData::Number(int32_t nTag, int32_t nValue)
{
    CNetMessageData element;
    element.m_nTag = nTag;
    uint32_t u = static_cast<uint32_t>(nValue);
    for (int i = 0; i < 4; ++i)
        element.m_value[i] = static_cast<BYTE>(u >> (8 * i));
    return element;
}

CNetMessageData& CNetMessageData::operator=(const CNetMessageData& other)
{
    if (this != &other)
    {
        m_buffer = other.m_buffer; // the copy that can fail comes first
        m_nTag = other.m_nTag;
        std::memcpy(m_value, other.m_value, sizeof m_value);
        m_strText = other.m_strText;
    }
    return *this;
}

CNetMessageData::~CNetMessageData() = default;

int32_t CNetMessageData::GetInt() const
{
    uint32_t u = static_cast<uint32_t>(m_value[0]) | (static_cast<uint32_t>(m_value[1]) << 8) |
                 (static_cast<uint32_t>(m_value[2]) << 16) | (static_cast<uint32_t>(m_value[3]) << 24);
    return static_cast<int32_t>(u);
}

void CNetMessageData::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
    {
        WireStoreElement(ar, m_nTag, m_value, m_strText, m_buffer.GetData(), m_buffer.GetSize());
        return;
    }
    Load(ar, CWireLimits());
}

void CNetMessageData::Load(CArchive& ar, const CWireLimits& limits)
{
    int32_t nTag = 0;
    BYTE value[WIRE_VALUE_BYTES] = {};
    CString strText;
    void* pBlock = nullptr;
    uint32_t nSize = 0;
    WireLoadElement(ar, nTag, value, strText, pBlock, nSize, limits);
    m_buffer.Attach(pBlock, nSize);
    m_nTag = nTag;
    std::memcpy(m_value, value, sizeof m_value);
    m_strText = std::move(strText);
}

// ---------------------------------------------------------------------------------------------
// CNetMessage

namespace
{
CSerialClass g_classCNetMessage = {"CNetMessage", sizeof(CNetMessage), 1, &CNetMessage::CreateObject};

long WireId(long lId)
{
    return static_cast<int32_t>(lId);
}

// Loads one message's elements, appending each as it is read.
void LoadElements(CArchive& ar, int32_t nCount, const CWireLimits& limits,
                  std::vector<CNetMessageData>& elements)
{
    for (int32_t i = 0; i < nCount; ++i)
    {
        CNetMessageData element;
        element.Load(ar, limits);
        elements.push_back(std::move(element));
    }
}
} // namespace

CNetMessage::CNetMessage() = default;

CNetMessage::CNetMessage(long lId) : m_lId(WireId(lId)) {}

CNetMessage::CNetMessage(const CNetMessage& other)
    : CObject(), m_lId(other.m_lId), m_elements(other.m_elements)
{
}

CNetMessage& CNetMessage::operator=(const CNetMessage& other)
{
    if (this != &other)
    {
        std::vector<CNetMessageData> elements(other.m_elements);
        m_elements.swap(elements);
        m_lId = other.m_lId;
    }
    return *this;
}

CNetMessage::~CNetMessage() = default;

CObject* CNetMessage::CreateObject()
{
    return new CNetMessage();
}

CSerialClass* CNetMessage::GetThisClass()
{
    return &g_classCNetMessage;
}

CSerialClass* CNetMessage::GetRuntimeClass() const
{
    return &g_classCNetMessage;
}

void CNetMessage::SetId(long lId)
{
    m_lId = WireId(lId);
}

const CNetMessageData* CNetMessage::GetElement(long lIndex) const
{
    if (lIndex < 0 || static_cast<size_t>(lIndex) >= m_elements.size())
        return nullptr;
    return &m_elements[static_cast<size_t>(lIndex)];
}

void CNetMessage::Add(int nValue)
{
    m_elements.push_back(CNetMessageData::Number(5, nValue));
}

void CNetMessage::Add(const CString& strValue)
{
    m_elements.emplace_back(strValue);
}

void CNetMessage::StoreAt(long lIndex, CNetMessageData element)
{
    if (lIndex < 0)
        return;
    size_t nIndex = static_cast<size_t>(lIndex);
    if (nIndex >= m_elements.size())
        m_elements.resize(nIndex + 1);
    m_elements[nIndex] = std::move(element);
}

void CNetMessage::SetAt(long lIndex, int nValue)
{
    StoreAt(lIndex, CNetMessageData::Number(5, nValue));
}

void CNetMessage::SetAt(long lIndex, long lValue)
{
    StoreAt(lIndex, CNetMessageData::Number(7, static_cast<int32_t>(lValue)));
}

void CNetMessage::SetAt(long lIndex, const CString& strValue)
{
    StoreAt(lIndex, CNetMessageData(strValue));
}

void CNetMessage::SetAt(long lIndex, const void* pData, unsigned nSize)
{
    if (lIndex < 0)
        return;
    StoreAt(lIndex, CNetMessageData(pData, nSize));
}

void CNetMessage::GetAt(long lIndex, int& nValue) const
{
    if (const CNetMessageData* element = GetElement(lIndex))
        nValue = element->GetInt();
}

void CNetMessage::GetAt(long lIndex, CString& strValue) const
{
    if (const CNetMessageData* element = GetElement(lIndex))
        strValue = element->GetText();
}

bool CNetMessage::GetBufferAt(long lIndex, std::string& bytes) const
{
    const CNetMessageData* element = GetElement(lIndex);
    if (!element)
        return false;
    const CNetDataBuffer& buffer = element->GetBuffer();
    bytes.assign(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    return true;
}

void CNetMessage::Serialize(CArchive& ar)
{
    Serialize(ar, CWireLimits());
}

void CNetMessage::Serialize(CArchive& ar, const CWireLimits& limits)
{
    if (ar.IsStoring())
    {
        WireStoreHeader(ar, static_cast<int32_t>(m_lId), static_cast<int32_t>(m_elements.size()));
        for (CNetMessageData& element : m_elements)
            element.Serialize(ar);
        return;
    }
    int32_t nId = 0;
    int32_t nCount = 0;
    WireLoadHeader(ar, nId, nCount, limits);
    std::vector<CNetMessageData> elements;
    LoadElements(ar, nCount, limits, elements);
    m_lId = nId;
    m_elements.swap(elements);
}

CNetMessageBytes EncodeNetMessage(const CNetMessage& message)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, 4096);
        const_cast<CNetMessage&>(message).Serialize(ar);
        ar.Close();
    }
    return std::make_shared<const std::vector<BYTE>>(file.Detach());
}
