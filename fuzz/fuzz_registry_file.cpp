// The registry store's ".reg" files. A file that parses is written again, and the written text
// must read back to the same text.
#include "FuzzSupport.h"
#include "RegistryFile.h"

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
    CRegistryFile file;
    if (!file.Parse(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::string written = file.Serialize();
    for (const std::string& key : file.SubKeyNames("HKEY_LOCAL_MACHINE"))
        for (const std::string& name : file.ValueNames("HKEY_LOCAL_MACHINE\\" + key))
            file.FindValue("HKEY_LOCAL_MACHINE\\" + key, name);
    CRegistryFile again;
    if (!again.Parse(written) || again.Serialize() != written)
    {
        std::fprintf(stderr, "a written registry file does not read back as written\n");
        std::abort();
    }
    return 0;
}
