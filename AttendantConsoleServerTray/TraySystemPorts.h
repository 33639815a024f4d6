// The tray monitor's view of this machine: the service control of the platform (systemd or the
// pid-file supervisor), the process list of /proc, detached program starts and the clocks.
#pragma once

#include "AttendantConsoleServerTrayApp.h"
#include "ServiceControl.h"
#include "TrayPorts.h"

#include <memory>

class CTraySystemServiceControl : public ITrayServiceControl
{
public:
    // The Communications Manager's service control of this process (from the environment): the
    // service manager, or none on an installed machine without one.
    CTraySystemServiceControl();
    // A service control with settings of its own (tests point it at their programs and root).
    explicit CTraySystemServiceControl(const CServiceControlSettings& settings);

    int GetServiceState(const CString& serviceName) override;
    bool StartServiceByName(const CString& serviceName) override;
    bool StopServiceByName(const CString& serviceName) override;
    CString WhyNoServiceControl() override { return CString(m_why); }

private:
    std::string m_why;                           // why there is none
    std::unique_ptr<IServiceControl> m_pControl; // null when there is none
};

class CTraySystemProcessTable : public ITrayProcessTable
{
public:
    bool IsProcessRunning(const CString& exeName) override;
};

class CTraySystemProgramStarter : public ITrayProgramStarter
{
public:
    bool RunProgram(const CString& path) override;
    void ReapFinished() override;
};

class CTraySystemClock : public ITrayClock
{
public:
    DWORD GetTickCount() override;
    time_t Now() override;
};

// Everything of this machine, with the programs in the folder of the running program.
CTrayEnvironment MakeSystemTrayEnvironment();
