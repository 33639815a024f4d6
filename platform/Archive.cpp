/*
 * Moves numbers and texts between memory and a CFile through one byte buffer, m_buf. Integers
 * wider than a byte pass through StoreLE and LoadLE, floating-point values as the integer with the
 * same bits, and all of it ends in Write or ReadExact. When storing, bytes gather until
 * WriteBuffer hands them to the file, so the last ones need Flush, Close or the destructor. When
 * loading, m_nRead marks how far the buffer is consumed, and Read refills it once nothing is left.
 * CheckMode rejects reads and writes that do not fit the archive's mode.
 */
#include "Archive.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
// A null or empty detail leaves just the number, as in "archive exception, cause 3".
std::string ArchiveExceptionText(int cause, const char* detail)
{
    std::string text = "archive exception, cause " + std::to_string(cause);
    if (detail && *detail)
        text += ": " + std::string(detail);
    return text;
}

// Shifting the value instead of copying its memory gives the same bytes on any machine: the 16-bit
// 0x1234 is stored as 34 12. The unsigned type keeps the shifts of negative numbers well defined.
template <class T> void StoreLE(CArchive& ar, T value)
{
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    BYTE bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<BYTE>(u >> (8 * i));
    ar.Write(bytes, sizeof(T));
}

template <class T> T LoadLE(CArchive& ar)
{
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    BYTE bytes[sizeof(T)];
    ar.ReadExact(bytes, sizeof(T));
    U u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    return static_cast<T>(u);
}

// Each following byte carries 6 bits of the code point. U+20AC, for example, takes the three-byte
// form and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

std::string Utf16LeToUtf8(const BYTE* units, size_t nUnits)
{
    std::string out;
    out.reserve(nUnits);
    for (size_t i = 0; i < nUnits; ++i)
    {
        uint32_t u = units[2 * i] | (static_cast<uint32_t>(units[2 * i + 1]) << 8);
        // A high surrogate counts only together with a low one right after it: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra ++i skips the low half. A high
        // surrogate in the last position has no partner and falls through to the replacement
        // below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < nUnits)
        {
            uint32_t low = units[2 * i + 2] | (static_cast<uint32_t>(units[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

CArchiveException::CArchiveException(int cause, const char* detail)
    : CException(ArchiveExceptionText(cause, detail)), m_cause(cause)
{
}

// A buffer size of zero or less becomes 4096. Storing has no bit of its own: a mode without the
// load bit stores.
CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void*)
    : m_pFile(pFile), m_nMode(nMode), m_nBufSize(nBufSize > 0 ? static_cast<size_t>(nBufSize) : 4096)
{
}

CArchive::~CArchive()
{
    // The flush uses m_pFile, so a file that is still attached must outlive a storing archive.
    if (IsStoring() && m_pFile && !m_bAborted && !(m_nMode & bNoFlushOnDelete))
    {
        try
        {
            Flush();
        }
        catch (...)
        {
            // A destructor reports nothing; the owner learns of a broken stream on its next write.
        }
    }
}

void CArchive::CheckMode(bool bLoading) const
{
    // The cause names what the archive is, not what was tried: reading from a storing archive
    // raises writeOnly, writing to a loading one raises readOnly.
    if (bLoading != IsLoading())
        throw CArchiveException(bLoading ? CArchiveException::writeOnly : CArchiveException::readOnly);
}

UINT CArchive::Read(void* lpBuf, UINT nMax)
{
    CheckMode(true);
    BYTE* out = static_cast<BYTE*>(lpBuf);
    size_t done = 0;
    // Goes on until nMax bytes are copied or a read of the file brings none, so one short read
    // does not end it.
    while (done < nMax)
    {
        size_t buffered = m_buf.size() - m_nRead;
        if (buffered > 0)
        {
            size_t n = std::min<size_t>(buffered, nMax - done);
            std::memcpy(out + done, m_buf.data() + m_nRead, n);
            m_nRead += n;
            done += n;
            continue;
        }
        // After Close the bytes already buffered can still be read; then Read comes back short,
        // which ReadExact turns into endOfFile.
        if (!m_pFile)
            break;
        // Nothing buffered: refill with one read of the file.
        Compact();
        // A large request is read in one go: with a buffer of 4096, a request for 10000 bytes asks
        // the file for 10000.
        size_t want = std::max(m_nBufSize, static_cast<size_t>(nMax - done));
        size_t old = m_buf.size();
        m_buf.resize(old + want);
        UINT got = 0;
        try
        {
            got = m_pFile->Read(m_buf.data() + old, static_cast<UINT>(want));
        }
        catch (...)
        {
            // Takes back the space added for the read; otherwise its zero bytes would pass for
            // data from the file.
            m_buf.resize(old);
            throw;
        }
        m_buf.resize(old + got);
        if (got == 0)
            break;
    }
    Compact();
    return static_cast<UINT>(done);
}

void CArchive::ReadExact(void* lpBuf, size_t nBytes)
{
    BYTE* out = static_cast<BYTE*>(lpBuf);
    while (nBytes > 0)
    {
        // nBytes may exceed what a UINT holds, so long reads go in pieces of at most 1 GiB. On
        // endOfFile the bytes read so far are consumed and already in lpBuf.
        UINT chunk = static_cast<UINT>(std::min<size_t>(nBytes, 0x40000000));
        UINT got = Read(out, chunk);
        if (got == 0)
            throw CArchiveException(CArchiveException::endOfFile);
        out += got;
        nBytes -= got;
    }
}

void CArchive::Write(const void* lpBuf, UINT nMax)
{
    CheckMode(false);
    if (!m_pFile)
        throw CArchiveException(CArchiveException::genericException, "the archive is closed");
    const BYTE* bytes = static_cast<const BYTE*>(lpBuf);
    // The bytes are appended whole before the size is tested, so the buffer may pass its limit:
    // 4000 bytes held plus 200 new ones are written as 4200.
    m_buf.insert(m_buf.end(), bytes, bytes + nMax);
    if (m_buf.size() >= m_nBufSize)
        WriteBuffer();
}

void CArchive::WriteBuffer()
{
    if (m_buf.empty() || !m_pFile)
        return;
    // The bytes leave the buffer before the write: after a failed write the stream is broken
    // anyway, and the owner decides what follows.
    std::vector<BYTE> pending;
    pending.swap(m_buf);
    size_t offset = 0;
    while (offset < pending.size())
    {
        UINT chunk = static_cast<UINT>(std::min<size_t>(pending.size() - offset, 0x40000000));
        m_pFile->Write(pending.data() + offset, chunk);
        offset += chunk;
    }
    // The swap left m_buf without storage, so it takes back the emptied vector and the next writes
    // need not allocate again.
    if (m_buf.capacity() < m_nBufSize)
    {
        pending.clear();
        m_buf.swap(pending);
    }
}

void CArchive::Flush()
{
    if (IsLoading() || !m_pFile)
        return;
    WriteBuffer();
    m_pFile->Flush();
}

void CArchive::Close()
{
    if (IsStoring())
        Flush();
    // Reached only if Flush succeeds; when it throws, the file stays attached.
    m_pFile = nullptr;
}

void CArchive::Abort()
{
    m_buf.clear();
    m_nRead = 0;
}

UINT CArchive::FillBuffer(UINT nMax)
{
    CheckMode(true);
    if (!m_pFile || nMax == 0)
        return 0;
    // Dropping consumed bytes first keeps the buffer from growing with each call. Unread bytes
    // stay, and the new ones are added behind them.
    Compact();
    size_t old = m_buf.size();
    m_buf.resize(old + nMax);
    UINT got = 0;
    try
    {
        got = m_pFile->Read(m_buf.data() + old, nMax);
    }
    catch (...)
    {
        m_buf.resize(old);
        throw;
    }
    m_buf.resize(old + got);
    return got;
}

const BYTE* CArchive::GetBufferedData(size_t& nBytes) const
{
    nBytes = m_buf.size() - m_nRead;
    // The pointer goes into m_buf, so it is valid only until the next call that reads, fills or
    // aborts.
    return m_buf.data() + m_nRead;
}

// Removes consumed bytes, but moves the unread rest only when at least 4096 bytes and half the
// buffer are consumed, so that many small reads do not each shift it. With 5000 of 8000 consumed
// the remaining 3000 move to the front; with 5000 of 20000 nothing moves.
void CArchive::Compact()
{
    if (m_nRead == 0)
        return;
    if (m_nRead >= m_buf.size())
    {
        m_buf.clear();
        m_nRead = 0;
    }
    else if (m_nRead >= 4096 && m_nRead * 2 >= m_buf.size())
    {
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_nRead));
        m_nRead = 0;
    }
}

CArchive& CArchive::operator<<(BYTE b)
{
    Write(&b, 1);
    return *this;
}

CArchive& CArchive::operator<<(char ch)
{
    return *this << static_cast<BYTE>(ch);
}

CArchive& CArchive::operator<<(WORD w)
{
    StoreLE(*this, w);
    return *this;
}

CArchive& CArchive::operator<<(int16_t n)
{
    StoreLE(*this, n);
    return *this;
}

CArchive& CArchive::operator<<(DWORD dw)
{
    StoreLE(*this, dw);
    return *this;
}

CArchive& CArchive::operator<<(LONG l)
{
    StoreLE(*this, l);
    return *this;
}

CArchive& CArchive::operator<<(uint64_t n)
{
    StoreLE(*this, n);
    return *this;
}

CArchive& CArchive::operator<<(int64_t n)
{
    StoreLE(*this, n);
    return *this;
}

CArchive& CArchive::operator<<(float f)
{
    uint32_t bits;
    // memcpy takes over the exact bits, where a cast would convert the value.
    std::memcpy(&bits, &f, sizeof bits);
    StoreLE(*this, bits);
    return *this;
}

CArchive& CArchive::operator<<(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    StoreLE(*this, bits);
    return *this;
}

void CArchive::WriteStringLength(uint64_t nLength)
{
    // The two-byte form stops below 0xFFFE because that value marks UTF-16 text. A length of 300
    // is stored as FF 2C 01, and 65534 already needs the four-byte form.
    if (nLength < 0xFF)
    {
        *this << static_cast<BYTE>(nLength);
    }
    else if (nLength < 0xFFFE)
    {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(nLength);
    }
    else if (nLength < 0xFFFFFFFF)
    {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(nLength);
    }
    else
    {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(0xFFFFFFFF)
              << nLength;
    }
}

// An empty text is a single zero byte, its length, with nothing after it.
CArchive& CArchive::operator<<(const CString& text)
{
    WriteStringLength(static_cast<uint64_t>(text.GetLength()));
    if (text.GetLength() > 0)
        Write(text.GetString(), static_cast<UINT>(text.GetLength()));
    return *this;
}

CArchive& CArchive::operator>>(BYTE& b)
{
    ReadExact(&b, 1);
    return *this;
}

CArchive& CArchive::operator>>(char& ch)
{
    BYTE b;
    *this >> b;
    ch = static_cast<char>(b);
    return *this;
}

CArchive& CArchive::operator>>(WORD& w)
{
    w = LoadLE<WORD>(*this);
    return *this;
}

CArchive& CArchive::operator>>(int16_t& n)
{
    n = LoadLE<int16_t>(*this);
    return *this;
}

CArchive& CArchive::operator>>(DWORD& dw)
{
    dw = LoadLE<DWORD>(*this);
    return *this;
}

CArchive& CArchive::operator>>(LONG& l)
{
    l = LoadLE<LONG>(*this);
    return *this;
}

CArchive& CArchive::operator>>(uint64_t& n)
{
    n = LoadLE<uint64_t>(*this);
    return *this;
}

CArchive& CArchive::operator>>(int64_t& n)
{
    n = LoadLE<int64_t>(*this);
    return *this;
}

CArchive& CArchive::operator>>(float& f)
{
    uint32_t bits = LoadLE<uint32_t>(*this);
    std::memcpy(&f, &bits, sizeof f);
    return *this;
}

CArchive& CArchive::operator>>(double& d)
{
    uint64_t bits = LoadLE<uint64_t>(*this);
    std::memcpy(&d, &bits, sizeof d);
    return *this;
}

uint64_t CArchive::ReadStringLength(bool& bWide)
{
    bWide = false;
    BYTE b;
    *this >> b;
    // Each step returns unless its value is the escape to the next wider one: FF 2C 01 gives 300.
    // After the UTF-16 marker the steps start again, and a second 0xFFFE is then an ordinary
    // length.
    if (b < 0xFF)
        return b;
    WORD w;
    *this >> w;
    if (w == 0xFFFE)
    {
        // UTF-16 text: the length starts over, counted in 16-bit units.
        bWide = true;
        *this >> b;
        if (b < 0xFF)
            return b;
        *this >> w;
    }
    if (w < 0xFFFF)
        return w;
    DWORD dw;
    *this >> dw;
    if (dw < 0xFFFFFFFF)
        return dw;
    uint64_t qw;
    *this >> qw;
    return qw;
}

CArchive& CArchive::operator>>(CString& text)
{
    bool bWide = false;
    uint64_t nLength = ReadStringLength(bWide);
    uint64_t nWireBytes = bWide ? nLength * 2 : nLength;
    // Both values are tested because doubling can wrap around: a wide length of 2^63 gives 0 wire
    // bytes and is caught only by the first test. This must come before the buffers below, whose
    // size comes from the stream.
    if (nLength > m_nMaxStringBytes || nWireBytes > m_nMaxStringBytes)
        throw CArchiveException(CArchiveException::limitExceeded,
                                ("text of " + std::to_string(nWireBytes) + " bytes is over the limit of " +
                                 std::to_string(m_nMaxStringBytes))
                                    .c_str());
    if (bWide)
    {
        // The limit applies to the bytes on the wire; the UTF-8 result may be longer, as one
        // 2-byte unit can become 3 bytes.
        std::vector<BYTE> units(static_cast<size_t>(nWireBytes));
        ReadExact(units.data(), units.size());
        text = CString(Utf16LeToUtf8(units.data(), static_cast<size_t>(nLength)));
    }
    else
    {
        std::string bytes(static_cast<size_t>(nLength), '\0');
        ReadExact(bytes.data(), bytes.size());
        text = CString(std::move(bytes));
    }
    return *this;
}
