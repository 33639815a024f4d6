// "ACSSoftwareSupport.xml", the console versions the Communications Manager accepts, as it reads
// the file from its folder; and a console's version text checked against the lists. A file that
// reads is saved again; the saved file must read back and save to the same bytes.
#include "FuzzSupport.h"
#include "PVSoftwareSupportConfig.h"
#include "RuntimeRoot.h"

#include <string>

namespace
{
const char* const kFileName = "ACSSoftwareSupport.xml";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int version = 0, revision = 0, build = 0;
    CPVSoftwareSupportConfig::ParseVersionText(CString(text), version, revision, build);

    const std::string path = RuntimeRoot::CommunicationManagerDir() + "/" + kFileName;
    FuzzSupport::WriteFile(path, data, size);
    CPVSoftwareSupportConfig support;
    try
    {
        support.PopulateFromFile(kFileName);
    }
    catch (const CPVSoftwareSupportException&)
    {
        return 0;
    }
    support.SupportsACCVersion(version, revision, build);
    try
    {
        support.SaveToFile(kFileName);
        const std::string saved = FuzzSupport::ReadFile(path);
        CPVSoftwareSupportConfig again;
        again.PopulateFromFile(kFileName);
        again.SaveToFile(kFileName);
        if (FuzzSupport::ReadFile(path) != saved)
            FuzzSupport::Fail("a saved software support file reads back differently");
    }
    catch (const CPVSoftwareSupportException& e)
    {
        FuzzSupport::Fail("a saved software support file does not read back: " + e.GetMessage().str());
    }
    return 0;
}
