// The PBX link's receive path as a whole: the byte stream cut into frames (id, 16-bit length,
// text), arriving in pieces, and every frame dispatched as reply, event or AC event. The second
// input byte sets the state around it: bit 0 the service state "connected", bit 1 units 1 and 2
// present at the connection.
#include "BoxLinkHarness.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    CFuzzBoxLink link;
    const uint8_t flags = data[1];
    if (flags & 1)
        link.services.SetState(STATE_CONNECTED);
    if (flags & 2)
    {
        link.connector.SetBoxAvailability(1, true);
        link.connector.SetBoxAvailability(2, true);
    }
    // The first byte seeds the piece sizes, the rest after the flags is the stream.
    std::vector<uint8_t> stream(data, data + size);
    stream.erase(stream.begin() + 1);
    CFuzzPieceFile file(stream.data(), stream.size());
    std::vector<char> piece(CBoxConnector::RECEIVE_CHUNK);
    while (UINT got = file.Read(piece.data(), static_cast<UINT>(piece.size())))
        link.connector.ProcessReceivedData(piece.data(), got);
    return 0;
}
