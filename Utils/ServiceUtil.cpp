/*
 * Picks the service control for the Communications Manager and uses it to query or start a service
 * by name. Each call builds a new control from the environment and the runtime root, so no state
 * is kept between calls.
 */
#include "ServiceUtil.h"

#include "Logger.h"
#include "RuntimeRoot.h"

bool IsInstalledMachine()
{
    return RuntimeRoot::Root().empty();
}

std::unique_ptr<IServiceControl> CreateCommunicationsManagerControl(const CServiceControlSettings& settings,
                                                                    bool installedMachine, std::string& why)
{
    // Cleared first, so text left from an earlier call cannot pass for a refusal.
    why.clear();
    // Only an installed machine is refused; with a runtime root named, settings without systemd go
    // on to CreateServiceControl.
    if (installedMachine && !settings.useSystemd)
    {
        why = "No service manager (systemd) runs on this computer: the Halvendrix Console Communications "
              "Manager is started only as its service, so it is not started.";
        return nullptr;
    }
    return CreateServiceControl(settings);
}

std::unique_ptr<IServiceControl> CreateCommunicationsManagerControl(std::string& why)
{
    return CreateCommunicationsManagerControl(CServiceControlSettings::FromEnvironment(), IsInstalledMachine(), why);
}

CString WhyTheServiceCannotBeStarted()
{
    std::string why;
    // The control is dropped at once; only the reason is wanted.
    CreateCommunicationsManagerControl(why);
    return CString(why);
}

int GetServiceState(const CString& serviceName)
{
    PV_TRACE("GetServiceState");
    std::string why;
    auto control = CreateCommunicationsManagerControl(why);
    DWORD state = 0;
    // A missing control and a failed query both give -1, and the reason is not logged here.
    if (!control || !control->Query(serviceName.str(), state))
        return -1;
    return static_cast<int>(state);
}

bool StartServiceByName(const CString& serviceName)
{
    PV_TRACE("StartServiceByName");
    std::string why;
    auto control = CreateCommunicationsManagerControl(why);
    if (!control)
    {
        PV_LOG_ERR << why;
        return false;
    }
    return control->Start(serviceName.str());
}
