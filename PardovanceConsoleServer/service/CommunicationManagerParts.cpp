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

// "first,longest", each 1 to 600000 ms and first at most longest; anything else leaves the spacing.
void ApplyReconnectSpacing(CReconnectSpacing& spacing)
{
    const char* text = std::getenv("HALVENDRIX_PBX_RETRY_MS");
    if (!text || !*text)
        return;
    char* end = nullptr;
    long first = std::strtol(text, &end, 10);
    if (*end != ',')
        return;
    long longest = std::strtol(end + 1, &end, 10);
    if (*end != '\0' || first < 1 || longest < first || longest > 600000)
        return;
    spacing.firstMs = static_cast<DWORD>(first);
    spacing.longestMs = static_cast<DWORD>(longest);
}
} // namespace

CServerServiceParts MakeCommunicationManagerParts()
{
    ApplyPbxSearchLimit();
    CServerServiceParts parts = CServerServiceParts::Least();
    ApplyReconnectSpacing(parts.reconnectSpacing);
    parts.configuration = std::make_shared<CServerConfigurationAccess>();
    parts.updates = std::make_shared<CConsoleUpdateSource>();
    parts.advertiser = std::make_shared<CPVServiceRegistrar>();
    return parts;
}
