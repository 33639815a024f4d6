#include "CDnsSdServerBrowser.h"

#include "Logger.h"

CDnsSdServerBrowser::CDnsSdServerBrowser(std::string serviceType) : m_serviceType(std::move(serviceType))
{
}

CDnsSdServerBrowser::~CDnsSdServerBrowser() = default;

void CDnsSdServerBrowser::Run()
{
    PV_TRACE("CDnsSdServerBrowser::Run");
    // The DNS-SD browser of the shared utilities is not part of this build yet: nothing is found.
    PV_LOG_ERR << "DNS-SD browsing for " << m_serviceType << " is not available";
}

void CDnsSdServerBrowser::Cancel()
{
    m_bCancelled = true;
}

std::vector<CFoundServer> CDnsSdServerBrowser::GetServices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_found;
}
