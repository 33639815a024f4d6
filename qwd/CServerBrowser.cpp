/*
 * Picks the address and port to connect to from the configuration and the search result.
 */
#include "CServerBrowser.h"

void ChooseDiscoveredServer(const std::string& configuredAddress, int configuredPort,
                            const std::vector<CFoundServer>* found, std::string& address, int& port)
{
    address.clear();
    port = -1;
    if (found)
    {
        // One gap is enough: a configured address with port -1 is incomplete, so a usable first
        // server replaces both values together.
        const bool incomplete = configuredAddress.empty() || configuredPort == -1;
        if (incomplete && !found->empty() && !found->front().address.empty() && found->front().port != -1)
        {
            address = found->front().address;
            port = found->front().port;
        }
        else if (!configuredAddress.empty() || configuredPort != -1)
        {
            address = configuredAddress;
            port = configuredPort;
        }
        else
        {
            address = "localhost";
            port = 6062;
        }
    }
    // With found null, both outputs still hold their cleared values here and take the
    // configuration.
    if (address.empty() || port == -1)
    {
        address = configuredAddress;
        port = configuredPort;
    }
}
