// The server search over the system's DNS-SD browser.
#pragma once

#include "CServerBrowser.h"

#include <atomic>
#include <mutex>

class CDnsSdServerBrowser : public CServerBrowser
{
public:
    explicit CDnsSdServerBrowser(std::string serviceType);
    ~CDnsSdServerBrowser() override;

    void Run() override;
    void Cancel() override;
    std::vector<CFoundServer> GetServices() const override;

private:
    std::string m_serviceType;
    std::atomic<bool> m_bCancelled{false};
    mutable std::mutex m_mutex;
    std::vector<CFoundServer> m_found;
};
