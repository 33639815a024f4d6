#include "CommunicationManagerParts.h"

#include "ConsoleUpdateSource.h"
#include "PVServiceRegistrar.h"
#include "ServerConfiguration.h"
#include "ServerConfigurationAccess.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
void ApplyPbxSearchLimit()
{
    const char* text = std::getenv("HALVENDRIX_PBX_SEARCH_MS");
    if (!text || !*text)
        return;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 600000)
        return;
    CServerConfiguration::SetPbxSearchSettings(static_cast<unsigned>(value),
                                               static_cast<int>(std::min<long>(value, 5000)));
}
} // namespace

CServerServiceParts MakeCommunicationManagerParts()
{
    ApplyPbxSearchLimit();
    CServerServiceParts parts = CServerServiceParts::Least();
    parts.configuration = std::make_shared<CServerConfigurationAccess>();
    parts.updates = std::make_shared<CConsoleUpdateSource>();
    parts.advertiser = std::make_shared<CPVServiceRegistrar>();
    return parts;
}
