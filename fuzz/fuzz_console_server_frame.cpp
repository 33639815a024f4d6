// The Communications Manager's framing of what a console sends: each message followed by the
// trailer 07 07 07, scanned whole before it is decoded, arriving in pieces.
#include "FuzzSupport.h"
#include "QWDMessage.h"
#include "QwdMessageCheck.h"
#include "WireStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadWireStream<CQWDMessage>(data, size, true, [](CQWDMessage& message) { CheckQwdRoundTrip(message); });
    return 0;
}
