// The least server configuration: "ACServerConfig.xml" read and written through the configuration
// document (CPVConfiguration) under one lock. It reads the file as it is, without the DNS-SD search
// for the PBX that the full server configuration adds.
#pragma once

#include "PVConfiguration.h"
#include "ServiceParts.h"
#include "Sync.h"

class CBasicServerConfiguration : public IServerConfigurationAccess
{
public:
    void InitInstance() override {}
    bool PopulateFromFile(const CString& fileName, CString& error) override;
    void SetServerIPs(const std::vector<CString>& addresses) override;
    bool SaveToFile(const CString& fileName, CString& error) override;
    CString GetHostIP() override;
    int GetPort() override;
    int GetServerPort() override;
    std::vector<CString> GetServerIPs();

private:
    CMutex m_lock;
    CPVConfiguration m_configuration;
};
