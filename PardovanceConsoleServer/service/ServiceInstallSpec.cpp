#include "ServiceInstallSpec.h"

#include "ServerServiceApp.h"
#include "ServiceAccount.h"

CServiceInstallSpec CommunicationManagerServiceSpec(const std::string& executable, const std::string& root)
{
    CServiceInstallSpec spec;
    spec.name = CServerServiceApp::kServiceName;
    spec.description = CServerServiceApp::kDisplayName;
    spec.executable = executable;
    spec.user = ServiceAccount::kUserName;
    spec.group = ServiceAccount::kGroupName;
    if (root.empty())
        spec.runtimeDirectory = "halvendrix";
    else
        spec.environment.push_back({"HALVENDRIX_ROOT", root});
    return spec;
}
