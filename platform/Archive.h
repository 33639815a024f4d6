// A buffered archive over a CFile: loads or stores little-endian numbers and 8-bit texts in the
// archive encoding, so that programs exchange the same bytes over sockets and memory.
//
// Text encoding (store): a length L below 0xFF is one byte; below 0xFFFE it is 0xFF then L in two
// bytes; below 0xFFFFFFFF it is 0xFF, 0xFFFF, then four bytes; else 0xFF, 0xFFFF, 0xFFFFFFFF, then
// eight bytes. The L bytes of text follow. On loading, the marker 0xFF 0xFFFE announces a UTF-16
// text: its length (in 16-bit units) follows in the same stepwise form, and the text is decoded to
// UTF-8. A loaded text longer than GetMaxStringBytes() bytes on the wire is refused before any
// memory is taken for it.
//
// Running out of bytes while loading raises CArchiveException(endOfFile). Stream failures raise
// the stream's CFileException.
#pragma once

#include "CString.h"
#include "File.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CArchiveException : public CException
{
public:
    enum
    {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        // A length or count read from the stream is above what the reader accepts.
        limitExceeded = 9,
    };

    explicit CArchiveException(int cause = none, const char* detail = nullptr);

    int m_cause;
};

class CArchive
{
public:
    enum Mode
    {
        store = 0,
        load = 1,
        bNoFlushOnDelete = 2,
    };

    // The longest text (bytes on the wire) a loading archive accepts by default.
    static constexpr uint32_t DEFAULT_MAX_STRING_BYTES = 1u << 20;

    // The archive does not own the file. nBufSize is the number of bytes a storing archive
    // collects before it writes them to the file, and the size of one read of a loading archive.
    // lpBuf is accepted for compatibility and ignored: the archive manages its own buffer.
    CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
    // A storing archive writes what it still holds, unless it was aborted or made with
    // bNoFlushOnDelete; errors are dropped.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return (m_nMode & load) != 0; }
    bool IsStoring() const { return !IsLoading(); }
    CFile* GetFile() const { return m_pFile; }

    // Loading: copies up to nMax bytes, reading the file when the buffer runs out; fewer at the end.
    UINT Read(void* lpBuf, UINT nMax);
    // Loading: exactly nBytes, or CArchiveException(endOfFile).
    void ReadExact(void* lpBuf, size_t nBytes);
    // Storing: appends bytes, writing the buffer to the file whenever it is full.
    void Write(const void* lpBuf, UINT nMax);

    // Storing: writes every buffered byte to the file and flushes the file.
    void Flush();
    // Flushes (storing) and detaches the file; later reads and writes raise CArchiveException.
    void Close();
    // Drops the buffered bytes without writing them; the archive stays usable.
    void Abort();

    // Loading over a stream that may have nothing waiting (a socket): one read of at most nMax
    // bytes into the buffer, without consuming anything. Returns the number of bytes added, 0 when
    // nothing was waiting. Raises the file's exceptions.
    UINT FillBuffer(UINT nMax);
    // Loading: true when every buffered byte has been read.
    bool IsBufferEmpty() const { return m_nRead >= m_buf.size(); }
    // Loading: the buffered bytes not read yet.
    const BYTE* GetBufferedData(size_t& nBytes) const;
    size_t GetBufferedSize() const { return m_buf.size() - m_nRead; }

    void SetMaxStringBytes(uint32_t nMax) { m_nMaxStringBytes = nMax; }
    uint32_t GetMaxStringBytes() const { return m_nMaxStringBytes; }

    CArchive& operator<<(BYTE b);
    CArchive& operator<<(char ch);
    CArchive& operator<<(WORD w);
    CArchive& operator<<(int16_t n);
    CArchive& operator<<(DWORD dw);
    CArchive& operator<<(LONG l);
    CArchive& operator<<(uint64_t n);
    CArchive& operator<<(int64_t n);
    CArchive& operator<<(float f);
    CArchive& operator<<(double d);
    CArchive& operator<<(const CString& text);

    CArchive& operator>>(BYTE& b);
    CArchive& operator>>(char& ch);
    CArchive& operator>>(WORD& w);
    CArchive& operator>>(int16_t& n);
    CArchive& operator>>(DWORD& dw);
    CArchive& operator>>(LONG& l);
    CArchive& operator>>(uint64_t& n);
    CArchive& operator>>(int64_t& n);
    CArchive& operator>>(float& f);
    CArchive& operator>>(double& d);
    CArchive& operator>>(CString& text);

    // Writes the length prefix of an 8-bit text of nLength bytes.
    void WriteStringLength(uint64_t nLength);
    // Reads a length prefix; bWide tells whether the UTF-16 marker came first.
    uint64_t ReadStringLength(bool& bWide);

private:
    void CheckMode(bool bLoading) const;
    void WriteBuffer();
    void Compact();

    CFile* m_pFile;
    UINT m_nMode;
    size_t m_nBufSize;
    std::vector<BYTE> m_buf;
    size_t m_nRead = 0; // loading: offset of the first unread byte
    uint32_t m_nMaxStringBytes = DEFAULT_MAX_STRING_BYTES;
    bool m_bAborted = false;
};

// UTF-16 (little-endian code units) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const BYTE* units, size_t nUnits);
