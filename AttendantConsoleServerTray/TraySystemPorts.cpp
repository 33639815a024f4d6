/*
 * Implements the tray's ports on the running machine by passing each call to the service control,
 * the Process helpers or the system clock. Failures come back as false or SERVICE_STATE_UNKNOWN.
 * MakeSystemTrayEnvironment bundles one object of each port with the program folder.
 */
#include "TraySystemPorts.h"

#include "Logger.h"
#include "Process.h"
#include "ServiceUtil.h"

#include <cstring>

// m_why is filled while m_pControl is being initialised, so it must stay declared before
// m_pControl in the class.
CTraySystemServiceControl::CTraySystemServiceControl() : m_pControl(CreateCommunicationsManagerControl(m_why)) {}

// Leaves m_why empty, so WhyNoServiceControl reports no obstacle.
CTraySystemServiceControl::CTraySystemServiceControl(const CServiceControlSettings& settings)
    : m_pControl(CreateServiceControl(settings))
{
}

int CTraySystemServiceControl::GetServiceState(const CString& serviceName)
{
    DWORD state = 0;
    if (!m_pControl || !m_pControl->Query(serviceName.str(), state))
        return SERVICE_STATE_UNKNOWN;
    // The number is passed on unchanged, so Query has to use the same values as the SERVICE_STATE
    // constants, such as 4 for running.
    return static_cast<int>(state);
}

bool CTraySystemServiceControl::StartServiceByName(const CString& serviceName)
{
    if (!m_pControl)
    {
        PV_LOG_ERR << m_why;
        return false;
    }
    return m_pControl->Start(serviceName.str());
}

bool CTraySystemServiceControl::StopServiceByName(const CString& serviceName)
{
    if (!m_pControl)
    {
        PV_LOG_ERR << m_why;
        return false;
    }
    return m_pControl->RequestStop(serviceName.str());
}

bool CTraySystemProcessTable::IsProcessRunning(const CString& exeName)
{
    // The programs of this system have no ".exe" ending here.
    CString name = exeName;
    // "HalvendrixConsole.exe" is looked up as "HalvendrixConsole"; a bare ".exe" is not stripped,
    // as nothing would remain.
    if (name.GetLength() > 4 && name.Right(4).CompareNoCase(".exe") == 0)
        name = name.Left(name.GetLength() - 4);
    return !name.IsEmpty() && !Process::FindByName(name.str()).empty();
}

bool CTraySystemProgramStarter::RunProgram(const CString& path)
{
    PV_TRACE("CTraySystemProgramStarter::RunProgram");
    int error = 0;
    if (path.IsEmpty() || Process::SpawnDetached({path.str()}, false, &error) < 0)
    {
        PV_LOG_ERR << "Cannot start " << path << ": " << strerror(error);
        return false;
    }
    return true;
}

void CTraySystemProgramStarter::ReapFinished()
{
    Process::ReapSpawned();
}

DWORD CTraySystemClock::GetTickCount()
{
    // The leading :: reaches the global function; without it the method would call itself
    // endlessly.
    return ::GetTickCount();
}

time_t CTraySystemClock::Now()
{
    return time(nullptr);
}

CTrayEnvironment MakeSystemTrayEnvironment()
{
    CTrayEnvironment environment;
    environment.serviceControl = std::make_shared<CTraySystemServiceControl>();
    environment.processTable = std::make_shared<CTraySystemProcessTable>();
    environment.programStarter = std::make_shared<CTraySystemProgramStarter>();
    environment.clock = std::make_shared<CTraySystemClock>();
    std::string exe = Process::ExecutablePath();
    size_t slash = exe.find_last_of('/');
    // "/opt/tray/monitor" gives "/opt/tray"; a path without a slash gives the current folder.
    environment.strProgramFolder = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    return environment;
}
