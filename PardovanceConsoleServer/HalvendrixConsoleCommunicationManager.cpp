// The Communications Manager: one application object runs the process, with the full
// configuration, installer store and advertisement; the console connection server is wired in here
// as it exists.
#include "CommunicationManagerParts.h"
#include "NetConsoleServer.h"
#include "ServerServiceApp.h"

namespace
{
CServerServiceParts MakeParts()
{
    CServerServiceParts parts = MakeCommunicationManagerParts();
    parts.createConsoleServer = [] { return std::make_unique<CNetConsoleServer>(); };
    return parts;
}
} // namespace

CServerServiceApp theApp(MakeParts());

int main(int argc, char** argv)
{
    return theApp.Main(argc, argv);
}
