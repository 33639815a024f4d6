// "STATUS=" events: the status packet of the PBX's entities, the relationships it implies and the
// status tables it updates.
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
    link.connector.ProcessStatusData(FuzzText(data, size).str());
    return 0;
}
