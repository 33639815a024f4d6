// The Communications Manager's reading of what a console sends: each message decoded structurally
// (CNetMessage: id, count, elements) and followed by the trailer 07 07 07, scanned whole before it
// is decoded, arriving in pieces. Every message read is written again by the server's encoder and
// must read back the same, and the console's codec (CQWDMessage) must read the same bytes to the
// same message: both ends speak one encoding. Each message is then read into every record of the
// protocol catalogue that a console may send with its id, as the server's handlers read them.
#include "Archive.h"
#include "ConsoleProtocol.h"
#include "FuzzSupport.h"
#include "NetMessage.h"
#include "QWDMessage.h"
#include "WireStream.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    FuzzSupport::Fail(std::string("console message from a console: ") + what);
}

// The bytes a console writes for the message: the server's encoding and the trailer.
std::vector<BYTE> WithTrailer(const CNetMessage& message)
{
    std::vector<BYTE> bytes = *EncodeNetMessage(message);
    bytes.insert(bytes.end(), WIRE_TRAILER_BYTES, WIRE_TRAILER_BYTE);
    return bytes;
}

// Reads exactly one message (with trailer) from the bytes.
template <class Message> void ReadOne(const std::vector<BYTE>& bytes, Message& message)
{
    CMemFile file(bytes.data(), bytes.size());
    CArchive in(&file, CArchive::load);
    if (in.FillBuffer(static_cast<UINT>(bytes.size() + 1)) != bytes.size())
        Fail("the written message could not be read back");
    CWireMessageScanner scanner(true);
    if (WireReadMessage(in, scanner, message) != CWireMessageScanner::Complete || !in.IsBufferEmpty())
        Fail("the written message does not read back as one message");
}

struct CReadEveryRecord
{
    const CNetMessage& message;
    template <class Record> void operator()()
    {
        if (Record::kDirection != ConsoleProtocol::ToServer || Record::kId != message.GetId())
            return;
        Record record;
        ConsoleProtocol::Read(message, record);
    }
};

void Check(const CNetMessage& message)
{
    ConsoleProtocol::ForEachMessage(CReadEveryRecord{message});

    const std::vector<BYTE> written = WithTrailer(message);
    CNetMessage again;
    ReadOne(written, again);
    if (WithTrailer(again) != written)
        Fail("the message read back differs from the message written");
    CQWDMessage console;
    ReadOne(written, console);
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        console.Serialize(out);
        out.Flush();
    }
    if (file.Detach() != written)
        Fail("the console's codec reads the bytes to another message");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadWireStream<CNetMessage>(data, size, true, [](CNetMessage& message) { Check(message); });
    return 0;
}
