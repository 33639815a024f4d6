/*
 * Turns a CQWDMessage into wire bytes and back in memory, through the shared codec on a CMemFile
 * and a CArchive. Encoding writes the header, the elements and, on request, the trailer. Decoding
 * first has a scanner tell whether a whole message is there and parses only then, so a caller can
 * pass a growing buffer again and again and drop the returned number of bytes.
 */
#include "ConsoleMessageAccess.h"

#include "Archive.h"
#include "File.h"
#include "WireCodec.h"

#include <cstdlib>

namespace
{
// Reads the low byte first: 2C 01 00 00 gives 300. Each byte is made unsigned before the shift, so
// a high top byte does not run into an int's sign bit.
int32_t Low32(const BYTE* value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value[0]) | (static_cast<uint32_t>(value[1]) << 8) |
                                (static_cast<uint32_t>(value[2]) << 16) |
                                (static_cast<uint32_t>(value[3]) << 24));
}
} // namespace

std::vector<uint8_t> EncodeConsoleMessage(const CQWDMessage& message, bool bTrailer)
{
    // Elements are written with the shared codec from what the message gives out: numbers as
    // their 32 bits, texts; a console sends no buffers.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, 4096);
        WireStoreHeader(ar, static_cast<int32_t>(message.GetId()), message.GetNbElements());
        for (long i = 0; i < message.GetNbElements(); ++i)
        {
            QWDDataType type = message.GetDataTypeAt(i);
            BYTE value[WIRE_VALUE_BYTES] = {};
            CString text;
            if (type == QWDTypeString)
                message.GetAt(i, text);
            else if (type != QWDTypeBuffer)
            {
                int n = 0;
                message.GetAt(i, n);
                // Going through unsigned keeps the bits of negative numbers: -1 becomes FF FF FF
                // FF, which Low32 reads back as -1.
                uint32_t u = static_cast<uint32_t>(n);
                for (int b = 0; b < 4; ++b)
                    value[b] = static_cast<BYTE>(u >> (8 * b));
            }
            WireStoreElement(ar, type, value, text, nullptr, 0);
        }
        if (bTrailer)
            WireStoreTrailer(ar);
        // Flushes what the archive still buffers into the file; Detach would miss it otherwise.
        ar.Close();
    }
    std::vector<BYTE> bytes = file.Detach();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

long DecodeServerMessage(const uint8_t* pData, size_t nBytes, CQWDMessage& message)
{
    CWireMessageScanner scanner(false);
    switch (scanner.Scan(pData, nBytes))
    {
    case CWireMessageScanner::NeedMore:
        return 0;
    case CWireMessageScanner::Invalid:
        return -1;
    case CWireMessageScanner::Complete:
        break;
    }
    size_t nLength = scanner.GetMessageLength();
    try
    {
        CMemFile file(pData, nLength);
        CArchive ar(&file, CArchive::load, 4096);
        int32_t nId = 0;
        int32_t nCount = 0;
        WireLoadHeader(ar, nId, nCount);
        // Filled apart and assigned at the end, so an exception midway leaves the caller's message
        // as it was.
        CQWDMessage decoded(nId);
        for (int32_t i = 0; i < nCount; ++i)
        {
            int32_t nTag = 0;
            BYTE value[WIRE_VALUE_BYTES] = {};
            CString text;
            void* pBlock = nullptr;
            uint32_t nSize = 0;
            WireLoadElement(ar, nTag, value, text, pBlock, nSize);
            if (nTag == WIRE_TAG_STRING)
                decoded.Add(text);
            else if (nTag == WIRE_TAG_BUFFER)
                decoded.Add(pBlock, nSize);
            else if (nTag == QWDTypeLong)
                decoded.Add(static_cast<long>(Low32(value)));
            else
                decoded.Add(static_cast<int>(Low32(value)));
            std::free(pBlock);
        }
        message = decoded;
    }
    catch (const std::exception&)
    {
        return -1;
    }
    return static_cast<long>(nLength);
}
