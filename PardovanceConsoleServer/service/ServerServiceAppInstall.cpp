// "-install" and "-uninstall": the Communications Manager as a systemd unit that runs this very
// program as the unprivileged user "halvendrix".
#include "ServerServiceApp.h"

#include "Logger.h"
#include "ProcessRunner.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"
#include "ServiceControl.h"
#include "ServiceInstallSpec.h"

#include <cstdio>
#include <unistd.h>

namespace
{
// Lets the service account write where the service writes: its runtime folder, the log folder
// and the Communications Manager's folder (the configuration is rewritten at every start).
void ShareFoldersWithService()
{
    PV_TRACE("ShareFoldersWithService");
    gid_t gid;
    if (!ServiceAccount::LookupGroup(gid))
    {
        PV_LOG << "No group " << ServiceAccount::kGroupName << ": folder access left as it is";
        return;
    }
    const std::pair<std::string, mode_t> folders[] = {{RuntimeRoot::RuntimeDir(), 02770},
                                                      {RuntimeRoot::LogsDir(), 02775},
                                                      {RuntimeRoot::CommunicationManagerDir(), 02775}};
    for (const auto& [folder, mode] : folders)
        if (!RuntimeRoot::EnsureDirectory(folder, 0775) || !ServiceAccount::ShareWithGroup(folder, mode))
            PV_LOG_ERR << "Cannot give " << folder << " to the group " << ServiceAccount::kGroupName;
    // This run's own log file must stay writable for the service: it goes to the service's
    // account, readable by the group only, like every log file.
    Logger::Instance().Flush();
    std::string log = Logger::Instance().CurrentPath();
    uid_t uid;
    if (ServiceAccount::LookupUser(uid))
        (void)!chown(log.c_str(), uid, gid);
    ServiceAccount::ShareWithGroup(log, 0640);
}
} // namespace

bool CServerServiceApp::InstallService()
{
    PV_TRACE("CServerServiceApp::InstallService");
    // The program that runs is the one being installed, wherever it was started from.
    CServiceInstallSpec spec =
        CommunicationManagerServiceSpec(CProcessRunner::OwnExecutablePath(), RuntimeRoot::Root());

    CSystemdServiceControl control(CServiceControlSettings::FromEnvironment());
    std::string error;
    bool result = control.Install(spec, error);
    if (result)
    {
        PV_LOG << "Installed " << control.UnitFilePath(spec.name) << " for " << spec.executable;
        ShareFoldersWithService();
        std::printf("installed %s; start it with: systemctl start %s\n", control.UnitFilePath(spec.name).c_str(),
                    kServiceName);
    }
    else
        ReportStopError("CreateService failed with error : " + CString(error));
    PV_LOG << "result: " << (result ? 1 : 0);
    return result;
}

bool CServerServiceApp::UnInstallService()
{
    PV_TRACE("CServerServiceApp::UnInstallService");
    CSystemdServiceControl control(CServiceControlSettings::FromEnvironment());
    std::string error;
    bool result = control.Uninstall(kServiceName, error);
    if (!error.empty())
        ReportStopError("Removing the service: " + CString(error));
    PV_LOG << "result: " << (result ? 1 : 0);
    return result;
}
