// "clientSettings.xml", the console's settings file in the all-users folder: read as the console
// starts (converting an older version) and saved as it ends. The saved file must read back and
// save to the same bytes.
#include "ClientSettings.h"
#include "FuzzSupport.h"
#include "RuntimeRoot.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
std::string SettingsPath()
{
    return RuntimeRoot::AllUsersProfileDir() + "/clientSettings.xml";
}

// A session of the console: the settings are read, and saved when the session ends.
std::string Session()
{
    {
        ClientSettings settings;
    }
    return FuzzSupport::ReadFile(SettingsPath());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::WriteFile(SettingsPath(), data, size);
    const std::string first = Session();
    const std::string second = Session();
    if (first != second)
    {
        std::fprintf(stderr, "saved console settings read back differently\n");
        std::abort();
    }
    return 0;
}
