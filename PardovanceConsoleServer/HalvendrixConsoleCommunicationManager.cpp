// The Communications Manager: one application object runs the process. Its parts are the least
// forms of the service library until the full configuration, installer store, advertisement and
// console connection server are wired in here.
#include "ServerServiceApp.h"

namespace
{
CServerServiceParts MakeParts()
{
    return CServerServiceParts::Least();
}
} // namespace

CServerServiceApp theApp(MakeParts());

int main(int argc, char** argv)
{
    return theApp.Main(argc, argv);
}
