/*
 * Assembles the service's parts: it starts from the least set, applies the timings found in the
 * environment and then puts the full configuration, update source and advertiser in place. A
 * setting that is unset or malformed leaves its default as it was. The PBX search limit goes to
 * CServerConfiguration through a static call, while the other timings go into the parts being
 * returned.
 */
#include "CommunicationManagerParts.h"

#include "ConsoleUpdateSource.h"
#include "PVServiceRegistrar.h"
#include "ServerConfiguration.h"
#include "ServerConfigurationAccess.h"
#include "SiteState.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// The variable's milliseconds, 0 to 600000; none when it is unset or holds anything else.
std::optional<long> MillisecondsFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "500ms" is turned down here. A number
    // too large for long comes back as LONG_MAX and fails the upper bound.
    if (*end != '\0' || value < 0 || value > 600000)
        return std::nullopt;
    return value;
}

void ApplyPbxSearchLimit()
{
    // The second value is capped at 5000: a setting of 20000 passes 20000 and 5000, one of 300
    // passes 300 twice.
    if (std::optional<long> value = MillisecondsFromEnvironment("HALVENDRIX_PBX_SEARCH_MS"))
        CServerConfiguration::SetPbxSearchSettings(static_cast<unsigned>(*value),
                                                   static_cast<int>(std::min<long>(*value, 5000)));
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
    // Both numbers are checked before either is stored, so a bad second half never leaves only the
    // first applied. "200,1000" passes; "1000,200" does not.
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
    if (std::optional<long> proven = MillisecondsFromEnvironment("HALVENDRIX_PBX_PROVEN_MS"))
        parts.reconnectSpacing.provenMs = static_cast<DWORD>(*proven);
    // Tests whether a value is present, not whether it is nonzero, so a setting of 0 is applied
    // too.
    if (std::optional<long> bound = MillisecondsFromEnvironment("HALVENDRIX_SAME_CALL_MS"); bound && parts.siteState)
        parts.siteState->SetSameCallBoundMs(*bound);
    parts.configuration = std::make_shared<CServerConfigurationAccess>();
    parts.updates = std::make_shared<CConsoleUpdateSource>();
    parts.advertiser = std::make_shared<CPVServiceRegistrar>();
    return parts;
}
