// "HOLDSTATUS=" events (the text after the prefix): the park slots and hold queues of one unit.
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
    link.connector.ProcessHoldStatus(FuzzText(data, size));
    return 0;
}
