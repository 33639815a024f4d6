// "ACServerConfig.xml" as the Communications Manager reads it from its folder: the file form, with
// scrambled passwords. A file that reads is saved again (SaveToFile, the service's own writer);
// the saved file must read back and save to the same bytes.
#include "FuzzSupport.h"
#include "PVConfiguration.h"
#include "RuntimeRoot.h"

#include <string>

namespace
{
const char* const kFileName = "ACServerConfig.xml";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = RuntimeRoot::CommunicationManagerDir() + "/" + kFileName;
    FuzzSupport::WriteFile(path, data, size);
    CPVConfiguration configuration;
    try
    {
        configuration.PopulateFromFile(kFileName, true);
    }
    catch (const CPVConfigException&)
    {
        return 0;
    }
    try
    {
        configuration.SaveToFile(kFileName);
        const std::string saved = FuzzSupport::ReadFile(path);
        CPVConfiguration again;
        again.PopulateFromFile(kFileName, true);
        again.SaveToFile(kFileName);
        if (FuzzSupport::ReadFile(path) != saved)
            FuzzSupport::Fail("a saved configuration file reads back differently");
    }
    catch (const CPVConfigException& e)
    {
        FuzzSupport::Fail("a saved configuration file does not read back: " + e.GetMessage().str());
    }
    return 0;
}
