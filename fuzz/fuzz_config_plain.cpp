// "ACServerConfig.xml" in its plain form, the options text that consoles send inside the options
// messages. A text that reads is written again; the written text must read back and write the
// same text.
#include "FuzzSupport.h"
#include "PVConfiguration.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPVConfiguration configuration;
    try
    {
        configuration.PopulateFromString(CString(std::string(reinterpret_cast<const char*>(data), size)));
    }
    catch (const CPVConfigException&)
    {
        return 0;
    }
    CString written;
    configuration.SaveToString(written, false);
    CPVConfiguration again;
    CString rewritten;
    try
    {
        again.PopulateFromString(written);
        again.SaveToString(rewritten, false);
    }
    catch (const CPVConfigException& e)
    {
        std::fprintf(stderr, "a written options text does not read back: %s\n", e.GetMessage().GetString());
        std::abort();
    }
    if (rewritten.str() != written.str())
    {
        std::fprintf(stderr, "a written options text reads back differently\n");
        std::abort();
    }
    return 0;
}
