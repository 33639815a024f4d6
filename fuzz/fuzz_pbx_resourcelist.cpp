// The resource list, the reply to "AT|T": every list of the PBX's resources.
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
    link.connector.HandleListResourcesResponse(FuzzText(data, size));
    return 0;
}
