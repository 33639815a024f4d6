// The Communications Manager: one application object runs the process, with the full
// configuration, installer store and advertisement; the console connection server is wired in here,
// handed the PBX connection (the link and the server control) and the objects the service made at
// start.
#include "CommandLineHelp.h"
#include "CommunicationManagerParts.h"
#include "FileTransferManager.h"
#include "NetServer.h"
#include "ServerServiceApp.h"
#include "ServiceAccount.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
CServerServiceParts MakeParts()
{
    CServerServiceParts parts = MakeCommunicationManagerParts();
    // Made when the service runs, after its InitInstance made the configuration and the installer
    // store.
    parts.createConsoleServer = [](CServerServiceApp& service)
    {
        CNetServerParts serverParts;
        serverParts.pCommands = &service.GetConnection().GetLink();
        serverParts.pLinkStatus = &service.GetConnection().GetLink();
        serverParts.pControl = &service.GetConnection();
        serverParts.pConfiguration = service.GetConfiguration().GetServerConfiguration();
        serverParts.pUpdates = CFileTransferManager::Instance();
        auto server = std::make_unique<CNetServer>(serverParts);
        server->SetSiteState(service.GetSiteState());
        server->ApplyLimitsFromEnvironment();
        return server;
    };
    return parts;
}

const char* const kHelp =
    "usage: HalvendrixConsoleCommunicationManager [-install | -uninstall | --help]\n"
    "\n"
    "The Communications Manager: the one link to the PBX, and the server of the operators' consoles.\n"
    "Without arguments it runs in the foreground until SIGTERM or Ctrl-C, says on standard output\n"
    "where it serves, and logs to\n"
    "<root>/opt/halvendrix/Logs/Communication Manager/HalvendrixConsoleCommunicationManager.log.\n"
    "\n"
    "  -install     make it a systemd unit that runs as the system user halvendrix (as root)\n"
    "  -uninstall   stop and remove that unit (as root)\n"
    "  --help       this text\n"
    "\n"
    "Started as root it runs as the system user halvendrix (its groups, then its user), or refuses to\n"
    "start where that account does not exist or cannot be taken; it stays root only under a\n"
    "HALVENDRIX_ROOT other than / that root alone may write.\n"
    "\n"
    "Environment:\n"
    "  HALVENDRIX_ROOT              the root every machine-wide path hangs off (default /)\n"
    "  HALVENDRIX_PBX_SEARCH_MS     how long to look for a PBX advertised on the network (default 30000)\n"
    "  HALVENDRIX_PBX_RETRY_MS      \"first,longest\" spacing of the attempts to reach the PBX again, in\n"
    "                               milliseconds (default 5000,60000)\n"
    "  HALVENDRIX_PBX_PROVEN_MS     how long a link to the PBX holds to prove itself; one lost sooner is\n"
    "                               a failed attempt and the next waits its spacing (default 20000)\n"
    "  HALVENDRIX_CONSOLE_LIMITS    limits and times of the console connections, \"name=value,...\"\n"
    "  HALVENDRIX_SAME_CALL_MS      the longest return of the PBX link after which a call still tied to\n"
    "                               the same parties goes on with its caller and time (default 1000)\n"
    "  NOTIFY_SOCKET                systemd's notification socket (set by systemd)\n"
    "  XDG_DATA_HOME, HOME          the folder of crash dumps (<data home>/Halvendrix Console/Diagnostics)\n"
    "  HALVENDRIX_SYSTEMD_UNIT_DIR  -install, -uninstall: folder of the unit files (default\n"
    "                               /etc/systemd/system)\n"
    "  HALVENDRIX_SYSTEMCTL         the systemctl program (default systemctl)\n"
    "  HALVENDRIX_USERADD           -install: the useradd program (default useradd)\n"
    "\n"
    "Exit status: 0 after a stop, 1 when it cannot serve (console port taken, configuration unreadable,\n"
    "another instance, -install or -uninstall failed, started as root and refused), 2 for an unknown\n"
    "argument.\n";
} // namespace

int main(int argc, char** argv)
{
    // Asked for help it only answers: the application object (which starts the log) is not made.
    if (CommandLineHelp::IsHelpRequest(argc, argv))
        return CommandLineHelp::Print(kHelp);
    // Started as root, it takes the service's account before it opens its log or any folder of
    // the service's, or refuses to start (installing and removing the unit need root and write
    // nothing of the service's).
    const bool unitCommand = argc == 2 && (std::strcmp(argv[1], "-install") == 0 || std::strcmp(argv[1], "-uninstall") == 0);
    if (!unitCommand)
    {
        std::string message;
        switch (ServiceAccount::TakeServiceAccountIfRoot(message))
        {
        case ServiceAccount::ERootStart::Refused:
            std::fprintf(stderr, "HalvendrixConsoleCommunicationManager: %s\n", message.c_str());
            return 1;
        case ServiceAccount::ERootStart::TookServiceAccount:
            std::fprintf(stderr, "HalvendrixConsoleCommunicationManager: %s\n", message.c_str());
            break;
        default:
            break;
        }
    }
    static CServerServiceApp theApp(MakeParts());
    return theApp.Main(argc, argv);
}
