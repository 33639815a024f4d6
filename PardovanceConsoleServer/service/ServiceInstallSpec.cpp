#include "ServiceInstallSpec.h"

#include "ServerServiceApp.h"
#include "ServiceAccount.h"

std::string InstalledCommunicationManagerDataFolder(const std::string& root)
{
    return root + "/opt/halvendrix/Communication Manager/Data";
}

CServiceInstallSpec CommunicationManagerServiceSpec(const std::string& executable, const std::string& root,
                                                    const std::string& dataFolder)
{
    CServiceInstallSpec spec;
    spec.name = CServerServiceApp::kServiceName;
    spec.description = CServerServiceApp::kDisplayName;
    spec.executable = executable;
    spec.user = ServiceAccount::kUserName;
    spec.group = ServiceAccount::kGroupName;
    spec.supplementaryGroups.push_back(ServiceAccount::kAdminGroupName);
    // It speaks IPv4 and IPv6 to the PBX and the consoles, D-Bus (Avahi) and the journal over Unix
    // sockets, and lists the machine's addresses through netlink.
    spec.sandboxed = true;
    spec.addressFamilies = {"AF_INET", "AF_INET6", "AF_UNIX", "AF_NETLINK"};
    if (root.empty())
    {
        spec.runtimeDirectory = "halvendrix";
        spec.writablePaths = {dataFolder, "/opt/halvendrix/Logs", "/run/halvendrix"};
    }
    else
        spec.environment.push_back({"HALVENDRIX_ROOT", root});
    return spec;
}
