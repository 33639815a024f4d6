#include "CDnsSdServerBrowser.h"

#include "Logger.h"

CDnsSdServerBrowser::CDnsSdServerBrowser(const std::string& serviceType, int replyTimeoutMs)
    : m_browser(serviceType, replyTimeoutMs)
{
}

CDnsSdServerBrowser::~CDnsSdServerBrowser() = default;

void CDnsSdServerBrowser::Run()
{
    PV_TRACE("CDnsSdServerBrowser::Run");
    m_browser.run();
}

void CDnsSdServerBrowser::Cancel()
{
    // Sets the browser's cancel flag and wakes its wait; the run on the worker ends promptly.
    m_browser.cancel();
}

std::vector<CFoundServer> CDnsSdServerBrowser::GetServices() const
{
    std::vector<CFoundServer> found;
    for (const DnsSdService& service : m_browser.getServices())
        found.push_back(CFoundServer{service.hostTarget, service.address, service.port});
    return found;
}
