// The DNS-SD search that the server-search window runs on a worker thread, behind a small
// interface so that the window can be tried with a fake.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One Communications Manager found by the search, in the order the browse reported it.
struct CFoundServer
{
    std::string hostTarget;
    std::string address; // dotted IPv4 text, empty when no address record arrived
    int port = 0;        // the TXT record's first string when it holds a number text, else the SRV port
};

class CServerBrowser
{
public:
    virtual ~CServerBrowser() = default;
    // Browses, resolves and queries addresses; returns when done, failed or cancelled. Worker thread.
    virtual void Run() = 0;
    // Makes a running Run return soon. Any thread.
    virtual void Cancel() = 0;
    // A copy of what was found so far. Any thread.
    virtual std::vector<CFoundServer> GetServices() const = 0;
};

using ServerBrowserFactory = std::function<std::shared_ptr<CServerBrowser>()>;

// The search's choice: a found Communications Manager when the configuration is incomplete (empty
// address or port -1) and the first found one has an address and a port, else the configuration
// when it has an address or a port, else "localhost" and 6062. An empty address or port -1 in the
// choice falls back to the configuration. found is null when the search did not end in time: the
// result is then the configuration.
void ChooseDiscoveredServer(const std::string& configuredAddress, int configuredPort,
                            const std::vector<CFoundServer>* found, std::string& address, int& port);
