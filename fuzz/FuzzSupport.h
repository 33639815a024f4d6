// What every fuzz harness shares: a private runtime root and a quiet logger, and a way to hand the
// input to a stream reader in pieces the way a socket delivers it.
#pragma once

#include "File.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace FuzzSupport
{
// Called from LLVMFuzzerInitialize. Makes a runtime root in a new temporary folder (removed at
// exit) and points HALVENDRIX_ROOT, XDG_CONFIG_HOME and ALLUSERSPROFILE into it, so no harness
// touches the machine's files; then ends the process logger's writing, so that the time goes to
// the parsers (log lines are still formatted, their text is dropped).
void Initialize();
// The runtime root made by Initialize.
const std::string& Root();
// Replaces the file with the bytes.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Reports a broken expectation of a harness and aborts, so that the fuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);
} // namespace FuzzSupport

// A stream over the input that hands out its bytes in pieces, as reads from a socket do: the first
// input byte seeds the piece sizes (1 to 256 bytes, or everything at once when it is 0), the rest
// is the stream. Read returns 0 at the end.
class CFuzzPieceFile : public CFile
{
public:
    CFuzzPieceFile(const uint8_t* data, size_t size);

    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    bool AtEnd() const { return m_nPos >= m_nSize; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bPieces;
    uint32_t m_nSeed;
};
