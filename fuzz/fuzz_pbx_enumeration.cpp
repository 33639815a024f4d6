// The unit enumeration, the reply to "AT|!TN".
#include "BoxLinkHarness.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzBoxLink link;
    link.connector.HandleEnumerateBoxesResponse(FuzzText(data, size));
    return 0;
}
