// The least server configuration: the defaults of "ACServerConfig.xml" (PBX "127.0.0.1":6063,
// consoles on 6062), with the PBX address, the PBX port and the server port read from the file
// when it is there. It never writes the file: SaveToFile reports that it cannot, so a file it
// does not fully understand is never overwritten.
#pragma once

#include "ServiceParts.h"
#include "Sync.h"

class CServerConfigurationDefaults : public IServerConfigurationAccess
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

    // Reads the values from a document text; false with the reason when it is not one.
    bool PopulateFromText(const std::string& text, CString& error);

private:
    CMutex m_lock;
    CString m_szHostIP = "127.0.0.1";
    int m_nPort = 6063;
    int m_nServerPort = 6062;
    std::vector<CString> m_serverIPs;
};
