// Byte streams that an archive reads and writes: the file interface, a growable memory file, and
// the exceptions that streams and archives raise.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

// Base of the exceptions the stream and archive classes raise. what() gives a readable cause.
class CException : public std::exception
{
public:
    const char* what() const noexcept override { return m_strText.c_str(); }

protected:
    explicit CException(std::string text) : m_strText(std::move(text)) {}

private:
    std::string m_strText;
};

// A stream failed. m_cause says how; m_lOsError holds the system error number (errno) when one
// caused it.
class CFileException : public CException
{
public:
    enum
    {
        none = 0,
        genericException = 1,
        accessDenied = 5,
        hardIO = 10,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG lOsError = 0, const char* detail = nullptr);

    int m_cause;
    LONG m_lOsError;
};

// A sequential byte stream. Read returns fewer bytes than asked (0 at the end, or for a stream
// with nothing waiting); Write takes every byte or raises CFileException.
class CFile
{
public:
    virtual ~CFile() = default;

    virtual UINT Read(void* lpBuf, UINT nCount) = 0;
    virtual void Write(const void* lpBuf, UINT nCount) = 0;
    virtual void Flush() {}
    virtual void Close() {}
    // Closes without raising anything.
    virtual void Abort() {}
};

// A file held in memory: writes go at the position and grow the file; reads take from the
// position on. A new file is empty; one made from bytes reads them from the start.
class CMemFile : public CFile
{
public:
    CMemFile() = default;
    CMemFile(const void* data, size_t nBytes);

    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;

    size_t GetLength() const { return m_data.size(); }
    size_t GetPosition() const { return m_nPosition; }
    void SeekToBegin() { m_nPosition = 0; }
    const BYTE* GetData() const { return m_data.data(); }
    // Hands the content over and leaves the file empty.
    std::vector<BYTE> Detach();

private:
    std::vector<BYTE> m_data;
    size_t m_nPosition = 0;
};
