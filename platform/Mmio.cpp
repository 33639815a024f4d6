/*
 * Reads and writes RIFF files through a handle that pairs a descriptor with a position of its own.
 * Transfers go through pread and pwrite at explicit offsets, so chunk headers can be inspected or
 * patched without disturbing that position. A reader descends into the outer chunk, passes it as
 * parent while finding inner ones, and ascends to reach the next sibling. A writer creates the
 * outer chunk first and ascends from the inner ones before it, because a size is measured from the
 * position reached at that moment. mmioClose ends the handle's life and reports write errors met
 * along the way.
 */
#include "Mmio.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CMmioFile
{
    int fd = -1;
    uint64_t position = 0;
    // Set when the system fails a write and not cleared again, so mmioClose still reports it if
    // the caller ignored the earlier result.
    bool writeError = false;
};

namespace
{
constexpr FOURCC kRiff = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = mmioFOURCC('L', 'I', 'S', 'T');
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull; // RIFF sizes and offsets are 32-bit

// Each byte is widened before shifting, so a top byte of 0x80 or more does not land in the sign
// bit of an int.
DWORD ReadLe32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

void WriteLe32(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

void WriteLe16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

WORD ReadLe16(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// A failed fstat counts as an empty file, so a search then finds no chunk.
uint64_t FileSize(const CMmioFile* file)
{
    struct stat st;
    if (fstat(file->fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Reads exactly size bytes at offset; false when the file holds fewer.
bool ReadAt(CMmioFile* file, uint64_t offset, BYTE* out, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = pread(file->fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the whole block or returns false. A block that would end past the 32-bit limit is refused
// before any byte is written, without setting writeError.
bool WriteAt(CMmioFile* file, uint64_t offset, const BYTE* data, size_t size)
{
    if (offset + size > kMaxFileSize)
        return false;
    const uint64_t sizeBefore = FileSize(file);
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = pwrite(file->fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure too; retrying it could loop forever.
        if (n <= 0)
        {
            file->writeError = true;
            // A write cut short at the end of the file leaves no half block behind.
            if (offset >= sizeBefore && ftruncate(file->fd, static_cast<off_t>(offset)) != 0)
                file->writeError = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

HMMIO mmioOpen(const char* pszFileName, DWORD dwOpenFlags, MMRESULT* pError)
{
    if (pError)
        *pError = MMSYSERR_NOERROR;
    if (!pszFileName || !*pszFileName)
    {
        if (pError)
            *pError = MMIOERR_CANNOTOPEN;
        return nullptr;
    }
    int flags = O_CLOEXEC;
    // Writing opens for reading as well, so chunks can be searched on the same handle. MMIO_CREATE
    // needs one of these flags beside it, since ftruncate below fails on a read-only descriptor.
    if (dwOpenFlags & (MMIO_WRITE | MMIO_READWRITE))
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    // A file written anew is never reached through a link, and only a plain file of this account's
    // with no other name is emptied: in a folder others can write to, the name may have been
    // planted to make this write land on a file the program did not make.
    const bool create = (dwOpenFlags & MMIO_CREATE) != 0;
    if (create)
        flags |= O_CREAT | O_NOFOLLOW;
    int fd = open(pszFileName, flags, 0666);
    if (fd < 0)
    {
        if (pError)
            *pError = errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN;
        return nullptr;
    }
    // The checks look at the opened descriptor, not the name, so they concern the very file that
    // will be used. ftruncate stands last in the condition and runs only after type, owner and
    // link count have passed; O_TRUNC in the open call would empty the file before them.
    struct stat st;
    // Devices and folders are no sound files: reading one could block or never end.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (create && (st.st_uid != geteuid() || st.st_nlink != 1 || ftruncate(fd, 0) != 0)))
    {
        close(fd);
        if (pError)
            *pError = MMIOERR_CANNOTOPEN;
        return nullptr;
    }
    auto* file = new CMmioFile;
    file->fd = fd;
    return file;
}

MMRESULT mmioClose(HMMIO hmmio, UINT)
{
    if (!hmmio)
        return MMSYSERR_INVALHANDLE;
    const bool failed = hmmio->writeError;
    const int rc = close(hmmio->fd);
    delete hmmio;
    return (failed || rc != 0) ? MMIOERR_CANNOTCLOSE : MMSYSERR_NOERROR;
}

// Loops over partial reads until cch bytes or the end of the file, so a short count means the end
// was reached. On an error the position stays put, although part of the buffer may already be
// filled.
LONG mmioRead(HMMIO hmmio, char* pch, LONG cch)
{
    if (!hmmio || cch < 0 || (!pch && cch > 0))
        return -1;
    size_t done = 0;
    while (done < static_cast<size_t>(cch))
    {
        ssize_t n = pread(hmmio->fd, pch + done, static_cast<size_t>(cch) - done,
                          static_cast<off_t>(hmmio->position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    hmmio->position += done;
    return static_cast<LONG>(done);
}

LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch)
{
    if (!hmmio || cch < 0 || (!pch && cch > 0))
        return -1;
    if (!WriteAt(hmmio, hmmio->position, reinterpret_cast<const BYTE*>(pch), static_cast<size_t>(cch)))
        return -1;
    // Moves only after a complete write; after a failure the next call starts at the same offset
    // again.
    hmmio->position += static_cast<uint64_t>(cch);
    return cch;
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin)
{
    if (!hmmio)
        return -1;
    int64_t base;
    switch (iOrigin)
    {
    case MMIO_SEEK_SET:
        base = 0;
        break;
    case MMIO_SEEK_CUR:
        base = static_cast<int64_t>(hmmio->position);
        break;
    case MMIO_SEEK_END:
        base = static_cast<int64_t>(FileSize(hmmio));
        break;
    default:
        return -1;
    }
    // Computed in 64 bits and refused, not clamped, when out of range. The upper bound keeps the
    // result representable as the return value; a position past the end of the file is allowed,
    // and reading there gives 0 bytes.
    const int64_t target = base + lOffset;
    if (target < 0 || target > static_cast<int64_t>(INT32_MAX))
        return -1;
    hmmio->position = static_cast<uint64_t>(target);
    return static_cast<LONG>(target);
}

// Walks sibling headers from the current position. For example, a 16-byte chunk at 12 has its data
// at 20 and the next header at 36. Chunks inside a skipped RIFF or LIST are not visited. When
// nothing matches, neither the position nor *pmmcki changes.
MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pmmcki, const MMCKINFO* pmmckiParent, UINT wFlags)
{
    if (!hmmio || !pmmcki)
        return MMSYSERR_INVALPARAM;
    const uint64_t fileSize = FileSize(hmmio);
    uint64_t end = fileSize;
    if (pmmckiParent)
        end = std::min<uint64_t>(end, static_cast<uint64_t>(pmmckiParent->dwDataOffset) + pmmckiParent->cksize);

    FOURCC wantedId = 0;
    FOURCC wantedType = 0;
    if (wFlags & MMIO_FINDRIFF)
    {
        wantedId = kRiff;
        wantedType = pmmcki->fccType;
    }
    else if (wFlags & MMIO_FINDLIST)
    {
        wantedId = kList;
        wantedType = pmmcki->fccType;
    }
    else if (wFlags & MMIO_FINDCHUNK)
        wantedId = pmmcki->ckid;
    const bool searching = (wFlags & (MMIO_FINDRIFF | MMIO_FINDLIST | MMIO_FINDCHUNK)) != 0;

    uint64_t at = hmmio->position;
    // Each round advances at least 8 bytes, even for an empty chunk, and the 64-bit offset cannot
    // wrap on a huge stored size, so the loop ends.
    while (at + 8 <= end)
    {
        BYTE header[12];
        if (!ReadAt(hmmio, at, header, 8))
            return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found;
        found.ckid = ReadLe32(header);
        found.cksize = ReadLe32(header + 4);
        found.dwDataOffset = static_cast<DWORD>(at + 8);
        const bool hasForm = found.ckid == kRiff || found.ckid == kList;
        if (hasForm)
        {
            if (at + 12 > end || !ReadAt(hmmio, at + 8, header + 8, 4))
                return MMIOERR_CHUNKNOTFOUND;
            found.fccType = ReadLe32(header + 8);
        }
        bool match = !searching || (found.ckid == wantedId && (wantedType == 0 || found.fccType == wantedType));
        // A zero form type is no wildcard here: RIFF and LIST searches need an exact match. For
        // MMIO_FINDCHUNK wantedType stays 0 and the id alone decides.
        if ((wFlags & (MMIO_FINDRIFF | MMIO_FINDLIST)) && found.fccType != wantedType)
            match = false;
        if (match)
        {
            *pmmcki = found;
            // The stored size is handed on as found, and dwFlags is 0, so a later mmioAscend only
            // moves and writes nothing.
            hmmio->position = at + 8 + (hasForm ? 4 : 0);
            return MMSYSERR_NOERROR;
        }
        // Past this chunk and its pad byte.
        at += 8 + static_cast<uint64_t>(found.cksize) + (found.cksize & 1);
    }
    return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pmmcki, UINT)
{
    if (!hmmio || !pmmcki)
        return MMSYSERR_INVALPARAM;
    if (pmmcki->dwFlags & MMIO_DIRTY)
    {
        if (hmmio->position < pmmcki->dwDataOffset)
            return MMIOERR_CANNOTSEEK;
        // The current position is taken as the end of the data, so the caller must stand there.
        // With data starting at 44 and the position at 49, the size is 5, a pad byte moves the
        // position to 50, and 5 goes into the field at 40. An enclosing RIFF whose data starts at
        // 8 then gets 42, inner pad included.
        const uint64_t size = hmmio->position - pmmcki->dwDataOffset;
        if (size > kMaxFileSize)
            return MMIOERR_CANNOTWRITE;
        if (size & 1)
        {
            const BYTE pad = 0;
            if (!WriteAt(hmmio, hmmio->position, &pad, 1))
                return MMIOERR_CANNOTWRITE;
            hmmio->position += 1;
        }
        BYTE field[4];
        WriteLe32(field, static_cast<DWORD>(size));
        if (!WriteAt(hmmio, pmmcki->dwDataOffset - 4, field, 4))
            return MMIOERR_CANNOTWRITE;
        pmmcki->cksize = static_cast<DWORD>(size);
        // Once cleared, a second ascend takes the plain path below and moves to the chunk's end
        // instead of measuring again.
        pmmcki->dwFlags &= ~MMIO_DIRTY;
        return MMSYSERR_NOERROR;
    }
    hmmio->position = static_cast<uint64_t>(pmmcki->dwDataOffset) + pmmcki->cksize + (pmmcki->cksize & 1);
    return MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* pmmcki, UINT wFlags)
{
    if (!hmmio || !pmmcki)
        return MMSYSERR_INVALPARAM;
    BYTE header[12];
    size_t size = 8;
    if (wFlags & MMIO_CREATERIFF)
        pmmcki->ckid = kRiff;
    else if (wFlags & MMIO_CREATELIST)
        pmmcki->ckid = kList;
    WriteLe32(header, pmmcki->ckid);
    // Holds whatever the caller left in cksize until mmioAscend overwrites it.
    WriteLe32(header + 4, pmmcki->cksize);
    if (wFlags & (MMIO_CREATERIFF | MMIO_CREATELIST))
    {
        WriteLe32(header + 8, pmmcki->fccType);
        size = 12;
    }
    if (!WriteAt(hmmio, hmmio->position, header, size))
        return MMIOERR_CANNOTWRITE;
    // Points just after the size field even when a form type follows, so those 4 bytes count
    // towards the chunk's size.
    pmmcki->dwDataOffset = static_cast<DWORD>(hmmio->position + 8);
    pmmcki->dwFlags = MMIO_DIRTY;
    hmmio->position += size;
    return MMSYSERR_NOERROR;
}

// Fields are placed one by one because the struct in memory may carry padding beyond the 18 bytes
// and follows the machine's byte order.
void WaveFormatToBytes(const WAVEFORMATEX& format, BYTE bytes[kWaveFormatExFileSize])
{
    WriteLe16(bytes, format.wFormatTag);
    WriteLe16(bytes + 2, format.nChannels);
    WriteLe32(bytes + 4, format.nSamplesPerSec);
    WriteLe32(bytes + 8, format.nAvgBytesPerSec);
    WriteLe16(bytes + 12, format.nBlockAlign);
    WriteLe16(bytes + 14, format.wBitsPerSample);
    WriteLe16(bytes + 16, format.cbSize);
}

WAVEFORMATEX WaveFormatFromBytes(const BYTE* bytes, size_t size)
{
    // Zeroed first, so a null or short input leaves the remaining fields 0: 16 bytes give cbSize
    // 0.
    BYTE record[kWaveFormatExFileSize] = {};
    if (bytes)
        std::memcpy(record, bytes, std::min<size_t>(size, kWaveFormatExFileSize));
    WAVEFORMATEX format;
    format.wFormatTag = ReadLe16(record);
    format.nChannels = ReadLe16(record + 2);
    format.nSamplesPerSec = ReadLe32(record + 4);
    format.nAvgBytesPerSec = ReadLe32(record + 8);
    format.nBlockAlign = ReadLe16(record + 12);
    format.wBitsPerSample = ReadLe16(record + 14);
    format.cbSize = ReadLe16(record + 16);
    return format;
}
