// The parts of the Communications Manager that the service application starts and drives but that
// are built elsewhere: the configuration singleton, the console installer store, the DNS-SD
// advertisement, the crash filter and system description, and the console connection server.
// The application reaches each through the small interface below; CServerServiceParts::Least()
// gives the least working form of each, and the program wires the full ones in as they exist.
// The site state (the mirror of the PBX) is made here too: the service hands it to the PBX link,
// which applies the PBX's reports to it, and to the console server, which fans its changes out.
#pragma once

#include "CString.h"
#include "ConsoleServer.h"
#include "LinkConnectionParts.h"
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CServerConfiguration;
class CSiteState;
class CServerServiceApp;

// Makes the console server; it is handed the service, which outlives it, and takes from it what it
// works with (the site state it shows the consoles, the resource registry, the PBX link's commands
// and status, the server control: the PBX connection).
using ConsoleServerFactory = std::function<std::unique_ptr<IConsoleServer>(CServerServiceApp& service)>;

// The server configuration ("ACServerConfig.xml", CServerConfiguration); the PBX connection reads
// it as its ILinkConfiguration.
class IServerConfigurationAccess : public ILinkConfiguration
{
public:
    virtual ~IServerConfigurationAccess() = default;
    // CServerConfiguration::InitInstance.
    virtual void InitInstance() = 0;
    // Fills the configuration from the file; false with the reason when it cannot be read.
    virtual bool PopulateFromFile(const CString& fileName, CString& error) = 0;
    virtual void SetServerIPs(const std::vector<CString>& addresses) = 0;
    // Writes the configuration to the file; false with the reason when it cannot be written.
    virtual bool SaveToFile(const CString& fileName, CString& error) = 0;
    // The configuration object itself, for the parts the service hands it to (the console server);
    // null when this form keeps none.
    virtual CServerConfiguration* GetServerConfiguration() { return nullptr; }
};

// The console installers in the "Updates" folder (CFileTransferManager and the update-file
// functions).
class IConsoleUpdateSource
{
public:
    virtual ~IConsoleUpdateSource() = default;
    // CFileTransferManager::InitInstance.
    virtual void InitInstance() = 0;
    // The accepted installer names for this version, in order of preference.
    virtual std::vector<std::string> FetchFileUpdateNames() = 0;
    // The installer files present, in listing order.
    virtual std::vector<std::string> GetUpdates() = 0;
    // The folder of the installers, ending in a separator; empty when there is none.
    virtual std::string GetFullPathForUpdates() = 0;
    virtual bool LoadFileIntoMemory(const CString& path) = 0;
    virtual void SetUpdateMode() = 0;
};

// The DNS-SD advertisement (CPVServiceRegistrar).
class IServiceAdvertiser
{
public:
    virtual ~IServiceAdvertiser() = default;
    // Registers and runs the event loop until Stop; false at once when the registration fails.
    virtual bool Register(int port) = 0;
    virtual void Stop() = 0;
    virtual CString GetDetailsMessage() = 0;
};

// The crash filter and the system description of the shared utilities.
class ISystemSupport
{
public:
    virtual ~ISystemSupport() = default;
    // Installs the crash filter; quiet means no message is ever shown.
    virtual void InstallCrashFilter(bool quiet) = 0;
    // The system's version text and service-pack text for the start-up log.
    virtual void DescribeSystem(CString& version, CString& servicePack) = 0;
};

struct CServerServiceParts
{
    std::shared_ptr<IServerConfigurationAccess> configuration;
    std::shared_ptr<IConsoleUpdateSource> updates;
    std::shared_ptr<IServiceAdvertiser> advertiser;
    std::shared_ptr<ISystemSupport> system;
    ConsoleServerFactory createConsoleServer;
    // The mirror of the PBX: the PBX link applies the PBX's reports to it, the console server
    // fans its changes out.
    std::shared_ptr<CSiteState> siteState;
    CReconnectSpacing reconnectSpacing;

    // The least form of every part; a part left null is taken from here too.
    static CServerServiceParts Least();
};
