// servicefile: writes the systemd unit of the Communications Manager installed under a prefix, the
// same unit the program's "-install" writes for itself.
//
//   servicefile PREFIX OUTPUT
//
// The program is PREFIX/opt/halvendrix/Communication Manager/HalvendrixConsoleCommunicationManager;
// its options and hand-out files are in its folder "Data"; a prefix other than "/" is the runtime
// root the service is started with.
#include "ServiceInstallSpec.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: servicefile PREFIX OUTPUT\n");
        return 2;
    }
    std::string root = argv[1];
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    const std::string program = root + "/opt/halvendrix/Communication Manager/HalvendrixConsoleCommunicationManager";
    std::string text;
    if (!CSystemdServiceControl::UnitFileText(
            CommunicationManagerServiceSpec(program, root, InstalledCommunicationManagerDataFolder(root)), text))
    {
        std::fprintf(stderr, "servicefile: %s cannot be written into a unit file\n", program.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "servicefile: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
