// Reading the Communications Manager's configuration and then looking on the local network for the
// PBX's DNS-SD advertisement: when a PBX answers, its IPv4 address and port replace the PBX address
// and port that the file gave. Nothing is saved; saving is the caller's decision.
#pragma once

#include "CString.h"

class CPVConfiguration;

// The DNS-SD service type under which the PBX advertises itself.
inline constexpr const char* kPbxServiceType = "_pardovance-ac._tcp";

// How the PBX is searched for: the service type, the whole search's time limit and the wait for each
// DNS-SD reply (tests shorten them).
struct PbxSearchSettings
{
    const char* serviceType = kPbxServiceType;
    unsigned searchTimeoutMs = 30000;
    int replyTimeoutMs = 5000;
};

// Reads the configuration file (completed to the Communications Manager's folder) into
// configuration, then searches for the PBX. Exceptions of the read (CPVConfigException) pass to the
// caller; a search that finds nothing leaves the values of the file.
void FetchConfigurationFromFile(CPVConfiguration& configuration, const CString& name);
void FetchConfigurationFromFile(CPVConfiguration& configuration, const CString& name,
                                const PbxSearchSettings& search);
