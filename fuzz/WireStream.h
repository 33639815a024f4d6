// Reads a console-protocol byte stream the way both ends of the link do: the bytes arrive in
// pieces (CFuzzPieceFile), each piece is appended to a loading archive, and every message the
// scanner finds complete is decoded with WireReadMessage and handed to onMessage. Reading stops at
// the end of the input or when the scanner refuses the stream (a connection would end there).
//
// The scanner has checked a message's whole structure before it is decoded, so decoding it cannot
// fail: any exception out of here is a disagreement between scanner and decoder, and the harness
// lets it crash.
#pragma once

#include "Archive.h"
#include "FuzzSupport.h"
#include "WireCodec.h"

#include <cstdint>

// Bytes taken per read, as the console takes them from its socket.
constexpr UINT FUZZ_RECEIVE_CHUNK = 64 * 1024;

template <class Message, class Handler>
void ReadWireStream(const uint8_t* data, size_t size, bool bTrailer, Handler onMessage)
{
    CFuzzPieceFile file(data, size);
    CArchive ar(&file, CArchive::load);
    CWireMessageScanner scanner(bTrailer);
    Message message;
    while (ar.FillBuffer(FUZZ_RECEIVE_CHUNK) > 0)
    {
        while (!ar.IsBufferEmpty())
        {
            CWireMessageScanner::EResult result = WireReadMessage(ar, scanner, message);
            if (result == CWireMessageScanner::Invalid)
                return;
            if (result == CWireMessageScanner::NeedMore)
                break;
            onMessage(message);
        }
    }
}
