// "-install" and "-uninstall": the Communications Manager as a systemd unit that runs this very
// program as the unprivileged user "halvendrix".
#include "ServerServiceApp.h"

#include "InstallPaths.h"
#include "Logger.h"
#include "ProcessRunner.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"
#include "ServiceControl.h"
#include "ServiceInstallSpec.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives a file or folder to the service's account: changed through the descriptor it was opened
// by, never through a link put in its place, and only while it is this process's or the service's
// own.
void GiveToService(const std::string& path, int flags, uid_t service, gid_t group, mode_t mode)
{
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || (st.st_uid != geteuid() && st.st_uid != service) ||
        fchown(fd, service, group) != 0 || fchmod(fd, mode) != 0)
        PV_LOG_ERR << "Cannot give " << path << " to the service's account";
    if (fd >= 0)
        close(fd);
}

// Lets the service account write where the service writes: its runtime folder, the log folder
// and the folder of its options (the configuration is rewritten at every start), which is the
// administrators' group's alone: the operators' group may neither read nor replace the options.
void ShareFoldersWithService(const std::string& dataFolder)
{
    PV_TRACE("ShareFoldersWithService");
    gid_t gid;
    if (!ServiceAccount::LookupGroup(gid))
    {
        PV_LOG << "No group " << ServiceAccount::kGroupName << ": folder access left as it is";
        return;
    }
    struct Folder
    {
        std::string path;
        mode_t mode;
        const char* group;
    };
    gid_t admin;
    const char* dataGroup = ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, admin)
                                ? ServiceAccount::kAdminGroupName
                                : ServiceAccount::kGroupName;
    // The installation's log folder is root's alone: the other accounts' programs log in their
    // own folders, so none can make a name where another's log goes.
    const Folder folders[] = {{RuntimeRoot::LogsDir(), 0755, ServiceAccount::kGroupName},
                              {dataFolder, 02770, dataGroup}};
    for (const Folder& folder : folders)
        if (!RuntimeRoot::EnsureDirectory(folder.path, 0775) ||
            !ServiceAccount::ShareWithGroup(folder.path, folder.mode, folder.group))
            PV_LOG_ERR << "Cannot give " << folder.path << " to the group " << folder.group;
    // The runtime folder is the service's own (its lock and pid file: nobody else may create,
    // replace or remove them), the tray folder in it the service's and the administrators'. The
    // tray folder is settled first, while a new runtime folder is still root's, and both through
    // descriptors opened without following links.
    uid_t service;
    if (ServiceAccount::LookupUser(service))
    {
        gid_t trayGroup = gid;
        ServiceAccount::LookupGroup(dataGroup, trayGroup);
        RuntimeRoot::EnsureDirectory(RuntimeRoot::TrayDir(), 0700);
        const struct
        {
            std::string path;
            mode_t mode;
            gid_t group;
        } runtime[] = {{RuntimeRoot::TrayDir(), 03770, trayGroup}, {RuntimeRoot::RuntimeDir(), 0755, gid}};
        for (const auto& folder : runtime)
            GiveToService(folder.path, O_RDONLY | O_DIRECTORY, service, folder.group, folder.mode);
    }
    // The service's log folder and this run's log files go to the service's account: it alone
    // writes them, the administrators read them. Neither is followed when it is a link.
    Logger::Instance().Flush();
    const std::string log = Logger::Instance().CurrentPath();
    const std::string logFolder = log.substr(0, log.rfind('/'));
    uid_t uid;
    gid_t logGroup = ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, admin) ? admin : gid;
    if (ServiceAccount::LookupUser(uid))
    {
        if (logFolder != RuntimeRoot::LogsDir())
            GiveToService(logFolder, O_RDONLY | O_DIRECTORY, uid, logGroup, 02750);
        for (const std::string& file : {log, log + ".lock"})
            GiveToService(file, file == log ? O_WRONLY : O_RDWR, uid, logGroup, file == log ? 0640 : 0600);
    }
}
} // namespace

bool CServerServiceApp::InstallService()
{
    PV_TRACE("CServerServiceApp::InstallService");
    // The program that runs is the one being installed, wherever it was started from.
    // Its options are where the registry says; without a value, in the runtime layout's folder.
    std::string data = GetInstallationDirectory(InstallDirCommunicationManager).str();
    if (data.empty())
        data = RuntimeRoot::CommunicationManagerDir();
    CServiceInstallSpec spec =
        CommunicationManagerServiceSpec(CProcessRunner::OwnExecutablePath(), RuntimeRoot::Root(), data);
    // A machine without the packages may have no administrators' group: the unit cannot ask for it.
    gid_t admin;
    if (!ServiceAccount::LookupGroup(ServiceAccount::kAdminGroupName, admin))
        spec.supplementaryGroups.clear();

    CSystemdServiceControl control(CServiceControlSettings::FromEnvironment());
    std::string error;
    bool result = control.Install(spec, error);
    if (result)
    {
        PV_LOG << "Installed " << control.UnitFilePath(spec.name) << " for " << spec.executable;
        ShareFoldersWithService(data);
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
