// CServerConfiguration: the Communications Manager's one configuration object over
// "ACServerConfig.xml", shared by start-up, the PBX link, the connection sequence, the DNS-SD
// advertisement and every console connection. Every operation holds the configuration lock for its
// whole run, and every getter returns a copy.
//
// The object never writes the file by itself: it changes only when a caller calls SaveToFile.
// The options text for consoles (SaveToString) carries every password as an empty text, and an
// options text read back from a console (PopulateFromString) keeps the stored password of an
// existing user whose password it leaves empty.
#pragma once

#include "FetchConfiguration.h"
#include "PVConfiguration.h"
#include "Sync.h"

#include <string>
#include <vector>

class CServerConfiguration : public CPVConfiguration
{
public:
    // How the PBX is searched for by DNS-SD when the file is read; set before InitInstance.
    static void SetPbxSearchSettings(unsigned searchTimeoutMs, int replyTimeoutMs);

    // Creates the instance, which reads "ACServerConfig.xml" at once, and returns it; a second call
    // keeps and returns the first instance. The instance lives until the process ends. Whoever
    // makes it hands it to the parts that use it.
    static CServerConfiguration* InitInstance();
    // The instance; null (with an error line) before InitInstance.
    static CServerConfiguration* Instance();

    // A configuration of its own, read from "ACServerConfig.xml" like the instance (tests).
    CServerConfiguration();

    // Reads the file (completed to the Communications Manager's folder) and searches for the PBX
    // by DNS-SD. Throws CPVConfigException; the object is then left as it was.
    void PopulateFromFile(const CString& fileName);
    // Reads an options text (plain form). Throws CPVConfigException and leaves the object as it
    // was. A user of the text with an empty password who is already stored keeps the stored one.
    void PopulateFromString(const CString& text);
    // Writes the file form (scrambled passwords), replacing the file as a whole. Throws
    // CPVConfigException.
    void SaveToFile(const CString& fileName);
    // Saved options from a console: the text is read into a new configuration (keeping stored
    // passwords as PopulateFromString does), that configuration is written to the file, and only
    // then does it replace this one. Throws CPVConfigException; this object and the file are then
    // left as they were.
    void ApplyOptionsText(const CString& text, const CString& fileName);
    // The options text for consoles: the plain form, each password an empty text.
    CString SaveToString();

    void SetHostIP(const CString& address);
    void SetPort(int port);
    void SetServerIPs(const std::vector<CString>& addresses);
    CString GetHostIP();
    int GetPort();
    int GetServerPort();
    std::vector<CString> GetServerIPs();
    std::vector<CUserPermission> GetPermissions();

private:
    CMutex m_configurationLock;
};
