// The service's start-up and connection sequence reach the configuration (CServerConfiguration)
// through this part, which makes the configuration's instance in InitInstance and keeps it; a read
// or write failure becomes false with the exception's message.
#pragma once

#include "ServiceParts.h"

class CServerConfigurationAccess : public IServerConfigurationAccess
{
public:
    void InitInstance() override;
    bool PopulateFromFile(const CString& fileName, CString& error) override;
    void SetServerIPs(const std::vector<CString>& addresses) override;
    bool SaveToFile(const CString& fileName, CString& error) override;
    CString GetHostIP() override;
    int GetPort() override;
    int GetServerPort() override;
    CServerConfiguration* GetServerConfiguration() override { return m_pConfiguration; }

private:
    // Set once by InitInstance, at start, before any other thread uses this part.
    CServerConfiguration* m_pConfiguration = nullptr;
};
