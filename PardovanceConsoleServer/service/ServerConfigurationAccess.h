// The service's start-up and connection sequence reach CServerConfiguration's single instance
// through this part; a read or write failure becomes false with the exception's message.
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
};
