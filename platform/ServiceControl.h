// Service control: query, start and stop a system service by name, and install or remove the
// Communications Manager as one.
//
// Where systemd runs, services are systemd units ("<name>.service") driven with systemctl. Elsewhere
// a pid-file supervisor stands in: it starts the program of that name (from the folder of the
// programs) detached from the caller, finds it again through the pid file the program writes in
// the runtime folder and /proc, and stops it with SIGTERM and a bounded wait.
//
// Everything that would touch the machine can be pointed elsewhere through the environment, so
// tests never reach the machine's own systemd or accounts:
//   HALVENDRIX_SYSTEMD_UNIT_DIR   folder of the unit files       (default /etc/systemd/system)
//   HALVENDRIX_SYSTEMCTL          the systemctl program          (default systemctl)
//   HALVENDRIX_USERADD            the useradd program            (default useradd)
//   HALVENDRIX_SERVICE_MANAGER    "systemd" or "pidfile"         (default: systemd when it runs)
#pragma once

#include "ServiceStatus.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct CServiceControlSettings
{
    std::string unitDir = "/etc/systemd/system";
    std::string systemctl = "systemctl";
    std::string useradd = "useradd";
    // The pid-file supervisor: where the service programs are, and where the pid files are.
    std::string programDir;
    std::string runtimeDir;
    bool useSystemd = false;

    // The settings of this process: the environment variables above, the folder of the running
    // executable and the runtime folder of the runtime root.
    static CServiceControlSettings FromEnvironment();
};

class IServiceControl
{
public:
    virtual ~IServiceControl() = default;
    // False when the service is not installed or cannot be asked; else its state, one of
    // SERVICE_STOPPED, SERVICE_START_PENDING, SERVICE_STOP_PENDING, SERVICE_RUNNING.
    virtual bool Query(const std::string& name, DWORD& state) = 0;
    // Asks for the service to start; true when the request was taken (the service may still be
    // starting).
    virtual bool Start(const std::string& name) = 0;
    // Asks the service to stop and waits at most waitMs for it to be gone; true when it is not
    // running when the call returns.
    virtual bool Stop(const std::string& name, DWORD waitMs) = 0;
    // Asks the service to stop and returns at once; true when the request was delivered (also
    // when the service does not run). A query after it may still report the service running
    // while it stops.
    virtual bool RequestStop(const std::string& name) = 0;
};

// What installing writes.
struct CServiceInstallSpec
{
    std::string name;        // unit "<name>.service"
    std::string description; // display name
    std::string executable;  // absolute path of the program
    std::string user;        // account it runs as, created as a system user when missing
    std::string group;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string runtimeDirectory; // folder under /run that systemd keeps for it, empty for none
    // Groups the service's processes hold besides its own (plain names).
    std::vector<std::string> supplementaryGroups;
    // Sandboxed as a Debian daemon is: no new privileges, no capabilities, no kernel settings, a
    // filtered set of system calls, only the address families in addressFamilies.
    bool sandboxed = false;
    std::vector<std::string> addressFamilies;
    // With sandboxed: the file system read-only but for these folders (each may be missing), with
    // its own /tmp and no home folders. Empty: the file system is left as the account sees it.
    std::vector<std::string> writablePaths;
};

class CSystemdServiceControl : public IServiceControl
{
public:
    explicit CSystemdServiceControl(CServiceControlSettings settings);

    bool Query(const std::string& name, DWORD& state) override;
    bool Start(const std::string& name) override;
    bool Stop(const std::string& name, DWORD waitMs) override;
    bool RequestStop(const std::string& name) override;

    // Creates the account when missing, writes the unit file and enables it. On failure nothing is
    // left enabled and error says why.
    bool Install(const CServiceInstallSpec& spec, std::string& error);
    // Asks a running service to stop (waiting at most 6 times 100 ms while it is stopping),
    // disables it and removes the unit file, even when it is still stopping.
    bool Uninstall(const std::string& name, std::string& error);

    std::string UnitFilePath(const std::string& name) const;
    // The unit file's text; false when a value cannot be written into a unit file.
    static bool UnitFileText(const CServiceInstallSpec& spec, std::string& text);

private:
    bool EnsureAccount(const std::string& user, const std::string& group, std::string& error);
    bool Systemctl(const std::vector<std::string>& args, std::string* output = nullptr);

    CServiceControlSettings m_settings;
};

// The second line of a pid file once its program serves.
inline constexpr const char* kPidFileRunningMark = "running";

class CPidFileServiceControl : public IServiceControl
{
public:
    explicit CPidFileServiceControl(CServiceControlSettings settings);

    bool Query(const std::string& name, DWORD& state) override;
    bool Start(const std::string& name) override;
    bool Stop(const std::string& name, DWORD waitMs) override;
    bool RequestStop(const std::string& name) override;

    // The pid file of a service: runtime folder + "/" + name + ".pid".
    std::string PidFilePath(const std::string& name) const;
    // The pid of the running service, or 0.
    int RunningPid(const std::string& name) const;

    // For the service program itself: writes its own pid into its pid file (atomically), marks the
    // file once the program serves (until then a query finds the service starting), and removes
    // the file again when it still names this process.
    static bool WriteOwnPidFile(const std::string& runtimeDir, const std::string& name);
    static bool MarkOwnPidFileRunning(const std::string& runtimeDir, const std::string& name);
    static void RemoveOwnPidFile(const std::string& runtimeDir, const std::string& name);
    // True when the process is alive (not a zombie) and runs the program of that name.
    static bool IsProcessOf(int pid, const std::string& name);

private:
    CServiceControlSettings m_settings;
};

// The service control of this machine (systemd where it runs, else the pid-file supervisor).
std::unique_ptr<IServiceControl> CreateServiceControl();
std::unique_ptr<IServiceControl> CreateServiceControl(const CServiceControlSettings& settings);
