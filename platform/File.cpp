/*
 * Builds readable exception texts and implements the memory file, where reads and writes share one
 * position and each moves it on by the bytes handled.
 */
#include "File.h"

#include <algorithm>
#include <cstring>

namespace
{
std::string FileExceptionText(int cause, LONG lOsError, const char* detail)
{
    std::string text = "file exception, cause " + std::to_string(cause);
    if (lOsError != 0)
        text += ", system error " + std::to_string(lOsError) + " (" + std::strerror(lOsError) + ")";
    if (detail && *detail)
        text += ": " + std::string(detail);
    return text;
}
} // namespace

CFileException::CFileException(int cause, LONG lOsError, const char* detail)
    : CException(FileExceptionText(cause, lOsError, detail)), m_cause(cause), m_lOsError(lOsError)
{
}

CMemFile::CMemFile(const void* data, size_t nBytes)
    : m_data(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + nBytes)
{
}

UINT CMemFile::Read(void* lpBuf, UINT nCount)
{
    // Clamping the position keeps the subtraction from wrapping. With 10 bytes, position 8 and
    // nCount 5, 2 bytes are copied; at the end the result is 0.
    size_t available = m_data.size() - std::min(m_nPosition, m_data.size());
    size_t n = std::min<size_t>(nCount, available);
    if (n > 0)
        std::memcpy(lpBuf, m_data.data() + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return;
    const BYTE* bytes = static_cast<const BYTE*>(lpBuf);
    if (m_nPosition == m_data.size())
    {
        m_data.insert(m_data.end(), bytes, bytes + nCount);
    }
    else
    {
        // Overwrites in place and grows only for the part past the end: 4 bytes, position 2 and 5
        // new bytes give length 7.
        if (m_nPosition + nCount > m_data.size())
            m_data.resize(m_nPosition + nCount);
        std::memcpy(m_data.data() + m_nPosition, bytes, nCount);
    }
    m_nPosition += nCount;
}

std::vector<BYTE> CMemFile::Detach()
{
    // The swap moves the buffer out without copying.
    std::vector<BYTE> data;
    data.swap(m_data);
    m_nPosition = 0;
    return data;
}
