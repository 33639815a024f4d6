// RIFF files in the manner of the multimedia file interface: open a file, find ("descend into")
// and leave ("ascend from") chunks, create chunks whose sizes are written when they are left, and
// read and write bytes. Unbuffered, little-endian on every machine, and bounded: a search never
// leaves the parent chunk or the file, and sizes that point past the end of a file are not
// trusted for more than the file holds.
#pragma once

#include "MmSystem.h"

#include <cstddef>

typedef DWORD FOURCC;
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return static_cast<FOURCC>(static_cast<BYTE>(a)) | (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}

// A chunk: id, size of its data, form type (RIFF and LIST chunks), and the file offset of its data
// (just after the size field).
struct MMCKINFO
{
    FOURCC ckid = 0;
    DWORD cksize = 0;
    FOURCC fccType = 0;
    DWORD dwDataOffset = 0;
    DWORD dwFlags = 0;
};

typedef struct CMmioFile* HMMIO;

// Open flags.
constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000; // accepted; the files are unbuffered
// Descend flags.
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
// Create flags.
constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr UINT MMIO_CREATELIST = 0x0040;
// Chunk flag: created by mmioCreateChunk, its size is written when it is left.
constexpr DWORD MMIO_DIRTY = 0x10000000;

constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
constexpr MMRESULT MMIOERR_CANNOTOPEN = 259;
constexpr MMRESULT MMIOERR_CANNOTCLOSE = 260;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_CANNOTWRITE = 262;
constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;

constexpr int MMIO_SEEK_SET = 0;
constexpr int MMIO_SEEK_CUR = 1;
constexpr int MMIO_SEEK_END = 2;

// Opens a file for reading (MMIO_READ), or creates it empty for writing (MMIO_CREATE | MMIO_WRITE
// or MMIO_READWRITE). Null on failure, with the reason in *pError when given.
HMMIO mmioOpen(const char* pszFileName, DWORD dwOpenFlags, MMRESULT* pError = nullptr);
// Closes the file; MMIOERR_CANNOTCLOSE when the system reported an error (a write that did not
// reach the disk).
MMRESULT mmioClose(HMMIO hmmio, UINT wFlags = 0);
// Reads up to cch bytes at the current position: the number read (0 at the end), -1 on error.
LONG mmioRead(HMMIO hmmio, char* pch, LONG cch);
// Writes cch bytes at the current position: the number written, -1 on error.
LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);
// Moves the current position; the new position, or -1.
LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);

// Finds a chunk from the current position and moves to the start of its data (after the form type
// of a RIFF or LIST chunk). MMIO_FINDRIFF and MMIO_FINDLIST look for that chunk with the form type
// in pmmcki->fccType, MMIO_FINDCHUNK for the id in pmmcki->ckid; without a flag the chunk at the
// current position is taken. The search stays inside the parent chunk when one is given.
MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pmmcki, const MMCKINFO* pmmckiParent, UINT wFlags);
// Leaves the chunk: moves past its end (and its pad byte). A chunk made by mmioCreateChunk gets
// its size written, and a pad byte when its size is odd.
MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pmmcki, UINT wFlags = 0);
// Writes a chunk header at the current position (with the form type for MMIO_CREATERIFF or
// MMIO_CREATELIST) and moves to the start of its data.
MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* pmmcki, UINT wFlags);

// The 18-byte file form of a wave format record, and back: a shorter form (the 16-byte record of
// plain PCM files) leaves the missing fields 0; bytes past the record are not looked at.
void WaveFormatToBytes(const WAVEFORMATEX& format, BYTE bytes[kWaveFormatExFileSize]);
WAVEFORMATEX WaveFormatFromBytes(const BYTE* bytes, size_t size);
