// The console's reading of the Communications Manager's stream: messages back to back, without
// trailer, arriving in pieces (CQWDClient's receive path).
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
    ReadWireStream<CQWDMessage>(data, size, false, [](CQWDMessage& message) { CheckQwdRoundTrip(message); });
    return 0;
}
