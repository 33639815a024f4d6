/*
 * Loads the configuration file first and then lets a DNS-SD search overwrite the PBX host and port
 * in the same object. The browser signals an event when it is done; a timeout or an empty result
 * returns early with the file's values intact.
 */
#include "FetchConfiguration.h"

#include "DnsSdBrowser.h"
#include "Logger.h"
#include "PVConfiguration.h"

void FetchConfigurationFromFile(CPVConfiguration& configuration, const CString& name)
{
    FetchConfigurationFromFile(configuration, name, PbxSearchSettings());
}

void FetchConfigurationFromFile(CPVConfiguration& configuration, const CString& name,
                                const PbxSearchSettings& search)
{
    PV_TRACE("FetchConfigurationFromFile");
    // Must come before the search, or the file's values would replace the address that was found.
    configuration.PopulateFromFile(name, true);

    DnsSdBrowser browser(search.serviceType, search.replyTimeoutMs);
    browser.start();
    if (WaitForSingleObject(browser.getDoneEvent(), search.searchTimeoutMs) != WAIT_OBJECT_0)
    {
        // The DNS-SD responder is the system's daemon: it is not ours to restart.
        PV_LOG_ERR << "the DNS-SD responder did not answer within " << search.searchTimeoutMs
                   << " ms; keeping the configured PBX address";
        browser.cancel();
        return;
    }

    std::vector<DnsSdService> services = browser.getServices();
    if (services.empty())
        return;
    PV_LOG << "Found PV service";
    // Further advertisements are ignored: the first one in the list decides.
    const DnsSdService& found = services.front();
    PV_LOG << "found host " << found.address << " port " << found.port;
    if (!found.address.empty())
        configuration.m_szHostIP = found.address;
    else
        PV_LOG_ERR << "empty ip present, skipped using it";
    configuration.m_nPort = found.port;
    // Port 0 cannot be connected to, so 6063 stands in.
    if (configuration.m_nPort == 0)
    {
        configuration.m_nPort = 6063;
        PV_LOG << "defaulted port since it is zero!";
    }
}
