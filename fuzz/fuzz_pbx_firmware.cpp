// The firmware banner (the reply to "AT|I3") and the AC protocol version (the reply to "AT|V?").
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
    const CString text = FuzzText(data, size);
    link.connector.HandleFirmwareACProtocolVersionResponse(text);
    link.connector.HandleFirmwareVersionResponse(text);
    return 0;
}
