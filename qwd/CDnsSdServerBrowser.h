// The server search over the DNS-SD browser of the shared utilities.
#pragma once

#include "CServerBrowser.h"
#include "DnsSdBrowser.h"

class CDnsSdServerBrowser : public CServerBrowser
{
public:
    explicit CDnsSdServerBrowser(const std::string& serviceType,
                                 int replyTimeoutMs = DnsSdBrowser::kDefaultReplyTimeoutMs);
    ~CDnsSdServerBrowser() override;

    void Run() override;
    void Cancel() override;
    std::vector<CFoundServer> GetServices() const override;

private:
    DnsSdBrowser m_browser;
};
