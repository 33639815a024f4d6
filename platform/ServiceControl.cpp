/*
 * Starts, stops and queries background services behind one interface, either through systemctl or
 * by forking the program and following it through a pid file. FromEnvironment picks the way and
 * the paths, and CreateServiceControl builds the matching object. On the systemd side, Install
 * checks and writes the text made by UnitFileText and then enables the unit. On the pid-file side,
 * the running program records itself with WriteOwnPidFile and later MarkOwnPidFileRunning, and
 * RunningPid accepts the recorded pid only after IsProcessOf has matched it to the program's name.
 */
#include "ServiceControl.h"

#include "AtomicFile.h"
#include "ProcessRunner.h"
#include "RuntimeRoot.h"
#include "ServiceAccount.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/close_range.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes a file through a temporary file in the same folder and a rename.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode, std::string& error)
{
    std::string reason;
    CAtomicWriteOptions options;
    options.productGroup = false;
    if (WriteFileAtomically(path, text, mode, reason, options))
        return true;
    error = "cannot write " + path + ": " + reason;
    return false;
}

// A value inside double quotes in a unit file: backslash and quote are escaped, "%" starts a
// specifier and is doubled; in a command line "$" starts a variable and is doubled too. Control
// characters cannot be written.
bool QuoteUnitValue(const std::string& value, bool commandLine, std::string& out)
{
    out = "\"";
    for (char c : value)
    {
        // Compared as unsigned, because a plain char may be signed: the bytes of UTF-8 letters,
        // such as 0xC3, would then be negative and be refused as control characters.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
        // In a command line, a"b%c$d comes out as "a\"b%%c$$d"; elsewhere the dollar sign stays
        // single.
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '%')
            out += '%';
        if (c == '$' && commandLine)
            out += '$';
        out += c;
    }
    out += '"';
    return true;
}

// Words that pass go into the unit file without quotes, so spaces, line breaks, "%" and "/" are
// refused: "halvendrix-admin" passes, "a b" and the empty string do not. For a service name this
// also keeps the unit file inside the unit folder.
bool IsPlainUnitWord(const std::string& value)
{
    if (value.empty())
        return false;
    for (char c : value)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.'))
            return false;
    return true;
}

int PidFdOpen(int pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // Reports the same error as a kernel without the call, so callers need just one fallback for a
    // negative result.
    errno = ENOSYS;
    return -1;
#endif
}
} // namespace

CServiceControlSettings CServiceControlSettings::FromEnvironment()
{
    CServiceControlSettings settings;
    // The value already in settings is the fallback, so an unset variable keeps the default of the
    // struct.
    settings.unitDir = EnvOr("HALVENDRIX_SYSTEMD_UNIT_DIR", settings.unitDir);
    settings.systemctl = EnvOr("HALVENDRIX_SYSTEMCTL", settings.systemctl);
    settings.useradd = EnvOr("HALVENDRIX_USERADD", settings.useradd);
    std::string exe = CProcessRunner::OwnExecutablePath();
    size_t slash = exe.find_last_of('/');
    settings.programDir = slash == std::string::npos ? "." : exe.substr(0, slash);
    settings.runtimeDir = RuntimeRoot::RuntimeDir();
    // The variable forces one way or the other. With any other value the folder decides, which
    // exists when systemd is the running init system.
    std::string manager = EnvOr("HALVENDRIX_SERVICE_MANAGER", "");
    if (manager == "systemd")
        settings.useSystemd = true;
    else if (manager == "pidfile")
        settings.useSystemd = false;
    else
        settings.useSystemd = IsDirectory("/run/systemd/system");
    return settings;
}

std::unique_ptr<IServiceControl> CreateServiceControl()
{
    return CreateServiceControl(CServiceControlSettings::FromEnvironment());
}

std::unique_ptr<IServiceControl> CreateServiceControl(const CServiceControlSettings& settings)
{
    if (settings.useSystemd)
        return std::make_unique<CSystemdServiceControl>(settings);
    return std::make_unique<CPidFileServiceControl>(settings);
}

// ---------------------------------------------------------------------------------------------
// systemd

CSystemdServiceControl::CSystemdServiceControl(CServiceControlSettings settings)
    : m_settings(std::move(settings))
{
}

std::string CSystemdServiceControl::UnitFilePath(const std::string& name) const
{
    return m_settings.unitDir + "/" + name + ".service";
}

bool CSystemdServiceControl::Systemctl(const std::vector<std::string>& args, std::string* output)
{
    std::vector<std::string> argv{m_settings.systemctl};
    argv.insert(argv.end(), args.begin(), args.end());
    return CProcessRunner::RunOk(argv, output);
}

bool CSystemdServiceControl::Query(const std::string& name, DWORD& state)
{
    std::string output;
    int code = -1;
    // Both are needed: the command has to run, and it has to end with code 0.
    if (!CProcessRunner::Run({m_settings.systemctl, "show", "--property=LoadState", "--property=ActiveState",
                              name + ".service"},
                             code, &output) ||
        code != 0)
        return false;
    std::string load, active;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        // rfind with position 0 is a prefix test, and 10 and 12 are the lengths of the two
        // prefixes: "ActiveState=active" leaves "active". Reading by name makes the order of the
        // lines irrelevant.
        if (line.rfind("LoadState=", 0) == 0)
            load = line.substr(10);
        else if (line.rfind("ActiveState=", 0) == 0)
            active = line.substr(12);
    }
    // systemctl show succeeds even for a unit it does not know and reports "not-found", so the
    // exit code alone cannot tell whether the service exists.
    if (load.empty() || load == "not-found")
        return false;
    // States not named here, "inactive" and "failed" among them, end up as SERVICE_STOPPED.
    if (active == "active" || active == "reloading")
        state = SERVICE_RUNNING;
    else if (active == "activating")
        state = SERVICE_START_PENDING;
    else if (active == "deactivating")
        state = SERVICE_STOP_PENDING;
    else
        state = SERVICE_STOPPED;
    return true;
}

bool CSystemdServiceControl::Start(const std::string& name)
{
    // With --no-block, systemctl returns once the job is queued. True therefore means accepted,
    // not running; Query shows the progress.
    return Systemctl({"start", "--no-block", name + ".service"});
}

bool CSystemdServiceControl::Stop(const std::string& name, DWORD waitMs)
{
    if (!Systemctl({"stop", "--no-block", name + ".service"}))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The state is looked at before the deadline, so a wait of 0 still gets one look. A unit that
    // Query no longer finds counts as stopped.
    for (;;)
    {
        DWORD state = 0;
        if (!Query(name, state) || state == SERVICE_STOPPED)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool CSystemdServiceControl::RequestStop(const std::string& name)
{
    return Systemctl({"stop", "--no-block", name + ".service"});
}

// Builds the whole text in memory and assigns it at the very end, so a refused spec leaves the
// caller's text as it was. Whatever comes from the spec is either quoted or limited to plain
// characters, because a stray line break would start a new directive.
bool CSystemdServiceControl::UnitFileText(const CServiceInstallSpec& spec, std::string& text)
{
    std::string exec;
    // The program path has to be absolute, and it is quoted as a command line, where "$" is
    // doubled as well.
    if (spec.executable.empty() || spec.executable[0] != '/' || !QuoteUnitValue(spec.executable, true, exec))
        return false;
    // An empty group is allowed: the Group line is then left out, and systemd uses the user's own
    // default group.
    if (!IsPlainUnitWord(spec.user) || (!spec.group.empty() && !IsPlainUnitWord(spec.group)))
        return false;
    // The description is written without quotes, so control characters and "%" are refused here
    // instead of escaped.
    for (char c : spec.description)
        if (static_cast<unsigned char>(c) < 0x20 || c == '%')
            return false;

    std::ostringstream out;
    // With Type=notify, systemd holds the unit in "activating" until the program reports that it
    // is ready, so Query gives SERVICE_START_PENDING until then. NotifyAccess=main accepts that
    // report from the main process alone.
    out << "[Unit]\n"
        << "Description=" << spec.description << "\n"
        << "Wants=network-online.target\n"
        << "After=network-online.target avahi-daemon.service\n"
        << "\n"
        << "[Service]\n"
        << "Type=notify\n"
        << "NotifyAccess=main\n"
        << "ExecStart=" << exec << "\n"
        // A program that ends with a failure (its console port taken, say) is started again, a
        // while later each time.
        << "Restart=on-failure\n"
        << "RestartSec=10\n"
        << "User=" << spec.user << "\n";
    if (!spec.group.empty())
        out << "Group=" << spec.group << "\n";
    for (const std::string& group : spec.supplementaryGroups)
    {
        if (!IsPlainUnitWord(group))
            return false;
        out << "SupplementaryGroups=" << group << "\n";
    }
    // New files get no access for others, while the group keeps its rights: a file created with
    // 0666 ends up as 0660.
    out << "UMask=0007\n";
    if (spec.sandboxed)
    {
        // The empty CapabilityBoundingSet and AmbientCapabilities lines are settings in
        // themselves: they leave the service with no capabilities.
        out << "NoNewPrivileges=yes\n"
            << "CapabilityBoundingSet=\n"
            << "AmbientCapabilities=\n"
            << "PrivateDevices=yes\n"
            << "ProtectClock=yes\n"
            << "ProtectControlGroups=yes\n"
            << "ProtectHostname=yes\n"
            << "ProtectKernelLogs=yes\n"
            << "ProtectKernelModules=yes\n"
            << "ProtectKernelTunables=yes\n"
            << "ProtectProc=invisible\n"
            << "KeyringMode=private\n"
            << "LockPersonality=yes\n"
            << "MemoryDenyWriteExecute=yes\n"
            << "RestrictNamespaces=yes\n"
            << "RestrictRealtime=yes\n"
            << "RestrictSUIDSGID=yes\n"
            << "SystemCallArchitectures=native\n"
            // The service's own set of calls; chown stays in it, as the service gives the files
            // it writes to its groups.
            << "SystemCallFilter=@system-service\n"
            << "SystemCallErrorNumber=EPERM\n";
        std::string families;
        for (const std::string& family : spec.addressFamilies)
        {
            if (!IsPlainUnitWord(family))
                return false;
            families += (families.empty() ? "" : " ") + family;
        }
        // Two families are joined as "AF_INET AF_UNIX". An empty list is written as "none", which
        // denies all families, whereas leaving the line out would allow them all.
        out << "RestrictAddressFamilies=" << (families.empty() ? "none" : families) << "\n";
        if (!spec.writablePaths.empty())
        {
            // ProtectSystem=strict makes the file system read-only for the service, so a folder it
            // writes to has to be in writablePaths. With an empty list this block is left out
            // altogether.
            out << "ProtectSystem=strict\n"
                << "ProtectHome=yes\n"
                << "PrivateTmp=yes\n";
            for (const std::string& path : spec.writablePaths)
            {
                std::string quoted;
                // The leading "-" tells systemd to ignore a path that does not exist, where the
                // unit would otherwise fail to start. It belongs inside the quotes: "/srv/a b" is
                // written as "-/srv/a b".
                if (path.empty() || path[0] != '/' || !QuoteUnitValue("-" + path, false, quoted))
                    return false;
                out << "ReadWritePaths=" << quoted << "\n";
            }
        }
    }
    for (const auto& [key, value] : spec.environment)
    {
        std::string quoted;
        // Name and value are quoted together as one assignment, so a value with spaces stays
        // whole. "$" is not special in this setting and is not doubled.
        if (!IsPlainUnitWord(key) || !QuoteUnitValue(key + "=" + value, false, quoted))
            return false;
        out << "Environment=" << quoted << "\n";
    }
    if (!spec.runtimeDirectory.empty())
    {
        // Systemd places this folder below /run, and the plain word check keeps it to a single
        // name without slashes.
        if (!IsPlainUnitWord(spec.runtimeDirectory))
            return false;
        // The service's own: only its account creates, replaces or removes files there (the
        // tray folder inside keeps its own group and mode).
        out << "RuntimeDirectory=" << spec.runtimeDirectory << "\n"
            << "RuntimeDirectoryMode=0755\n"
            << "RuntimeDirectoryPreserve=yes\n";
    }
    out << "\n"
        << "[Install]\n"
        << "WantedBy=multi-user.target\n";
    text = out.str();
    return true;
}

bool CSystemdServiceControl::EnsureAccount(const std::string& user, const std::string& group,
                                           std::string& error)
{
    if (user != ServiceAccount::kUserName)
        return true; // only the service's own account is created here
    uid_t uid;
    if (ServiceAccount::LookupUser(uid))
        return true;
    std::vector<std::string> argv{m_settings.useradd, "--system", "--no-create-home", "--home-dir",
                                  "/nonexistent",     "--shell",  "/usr/sbin/nologin"};
    gid_t gid;
    // useradd refuses --user-group when a group with the user's name exists already. The group
    // looked up here has the same name as the only user that gets this far, so in that case the
    // account joins the group through --gid.
    if (!group.empty() && ServiceAccount::LookupGroup(gid))
    {
        argv.push_back("--gid");
        argv.push_back(group);
    }
    else
        argv.push_back("--user-group");
    argv.push_back(user);
    std::string output;
    if (!CProcessRunner::RunOk(argv, &output))
    {
        error = "cannot create the user " + user + ": " + output;
        return false;
    }
    return true;
}

// The checks that change nothing come first: the text, then the unit folder. After them the
// account is made, before the unit that names it is written and enabled.
bool CSystemdServiceControl::Install(const CServiceInstallSpec& spec, std::string& error)
{
    std::string text;
    if (!IsPlainUnitWord(spec.name) || !UnitFileText(spec, text))
    {
        error = "the service cannot be described in a unit file (name, program path or settings)";
        return false;
    }
    if (!IsDirectory(m_settings.unitDir))
    {
        error = "no unit folder " + m_settings.unitDir;
        return false;
    }
    if (!EnsureAccount(spec.user, spec.group, error))
        return false;
    std::string path = UnitFilePath(spec.name);
    if (!ReplaceFile(path, text, 0644, error))
        return false;
    // Without a running systemd the reload fails; enabling works on the unit files alone.
    Systemctl({"daemon-reload"});
    std::string output;
    if (!Systemctl({"enable", spec.name + ".service"}, &output))
    {
        error = "systemctl enable failed: " + output;
        // Takes the unit file away again and lets systemd forget it, so a failed install does not
        // leave a unit behind. An account created above stays.
        unlink(path.c_str());
        Systemctl({"daemon-reload"});
        return false;
    }
    return true;
}

bool CSystemdServiceControl::Uninstall(const std::string& name, std::string& error)
{
    std::string path = UnitFilePath(name);
    if (!IsPlainUnitWord(name) || !FileExists(path))
    {
        error = "the service is not installed (" + path + ")";
        return false;
    }
    if (Systemctl({"stop", "--no-block", name + ".service"}))
    {
        // The stop is only queued, so the service gets a short while to end: 100 ms here and up to
        // six more rounds of 100 ms, about 700 ms in sleeps. The loop ends early once the state is
        // no longer SERVICE_STOP_PENDING, and the removal goes on either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < 6; ++i)
        {
            DWORD state = 0;
            if (!Query(name, state) || state != SERVICE_STOP_PENDING)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::string output;
    // Disabling comes while the unit file is still there. When it fails, the reason goes into
    // error and the removal continues.
    if (!Systemctl({"disable", name + ".service"}, &output))
        error = "systemctl disable failed: " + output;
    if (unlink(path.c_str()) != 0)
    {
        error = "cannot remove " + path + ": " + strerror(errno);
        return false;
    }
    // Until a reload, systemd would still know the unit from the file that was just removed.
    Systemctl({"daemon-reload"});
    return true;
}

// ---------------------------------------------------------------------------------------------
// pid-file supervisor

CPidFileServiceControl::CPidFileServiceControl(CServiceControlSettings settings)
    : m_settings(std::move(settings))
{
}

std::string CPidFileServiceControl::PidFilePath(const std::string& name) const
{
    return m_settings.runtimeDir + "/" + name + ".pid";
}

// Tells whether the pid is a live process running the program called name. A pid file can outlast
// its process and the number can be given to another one, so the pid alone proves nothing.
bool CPidFileServiceControl::IsProcessOf(int pid, const std::string& name)
{
    if (pid <= 0)
        return false;
    std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string statText;
    if (!stat || !std::getline(stat, statText))
        return false;
    // The line looks like "123 (my prog) S 1 ...". The name in parentheses may itself hold spaces
    // or parentheses, so the last ")" is sought, and the state letter is two characters after it.
    size_t close = statText.rfind(')');
    if (close == std::string::npos || close + 2 >= statText.size())
        return false;
    char state = statText[close + 2];
    // A zombie or dead process still has an entry in /proc but has already ended.
    if (state == 'Z' || state == 'X')
        return false;

    char exe[4096];
    // readlink does not add a terminating NUL, so the length it returns is what bounds the path.
    ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    if (n > 0)
    {
        std::string path(exe, static_cast<size_t>(n));
        // Linux adds this suffix when the program's file has been removed or replaced while it
        // runs. Without cutting it, a daemon would no longer be recognised after its file was
        // exchanged.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return BaseName(path) == name;
    }
    // Any other error, such as a process that ended meanwhile, means there is no match.
    if (errno != EACCES && errno != EPERM)
        return false;
    // Another user's process: its program path is hidden, its command line is not.
    std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
    std::string argv0;
    // The arguments are separated by NUL, so reading up to the first one gives the program as it
    // was called.
    if (!cmdline || !std::getline(cmdline, argv0, '\0'))
        return false;
    return BaseName(argv0) == name;
}

int CPidFileServiceControl::RunningPid(const std::string& name) const
{
    std::ifstream in(PidFilePath(name));
    long pid = 0;
    // The range is checked while the number is still a long, before the casts to int below. A
    // missing or unreadable file gives 0, which callers take as not running.
    if (!(in >> pid) || pid <= 0 || pid > 0x7fffffff)
        return 0;
    return IsProcessOf(static_cast<int>(pid), name) ? static_cast<int>(pid) : 0;
}

bool CPidFileServiceControl::Query(const std::string& name, DWORD& state)
{
    // Here a service exists when its program is in the program folder. Names with a slash are
    // refused, as they could lead to another folder.
    if (name.empty() || name.find('/') != std::string::npos ||
        !FileExists(m_settings.programDir + "/" + name))
        return false;
    if (!RunningPid(name))
    {
        state = SERVICE_STOPPED;
        return true;
    }
    // Alive, and serving once it has marked its pid file.
    std::ifstream in(PidFilePath(name));
    long pid = 0;
    std::string mark;
    // The pid file holds the pid and, once the service is ready, the mark on a second line. With
    // the pid alone the read of mark fails, which gives SERVICE_START_PENDING.
    state = in >> pid >> mark && mark == kPidFileRunningMark ? SERVICE_RUNNING : SERVICE_START_PENDING;
    return true;
}

// Starts the program as a detached daemon through two forks and waits just until the exec has
// worked or failed. True does not mean that it serves yet: Query reports SERVICE_STOPPED until the
// program has written its pid file.
bool CPidFileServiceControl::Start(const std::string& name)
{
    DWORD state = 0;
    if (!Query(name, state) || state != SERVICE_STOPPED)
        return false;
    std::string program = m_settings.programDir + "/" + name;

    // Everything the children need is prepared before fork: between fork and exec only
    // async-signal-safe calls are made.
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // Close-on-exec is what makes the pipe a signal: a successful exec closes the write end
    // without a byte being sent.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0)
    {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0)
    {
        // Detach: a new session, and a grandchild that init adopts once this child has ended.
        setsid();
        // The second fork leaves the daemon without the role of session leader, so it cannot pick
        // up a controlling terminal. The first child ends at once, and its exit code tells the
        // starter whether this fork worked.
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0)
        {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // Keeps the daemon from holding the starter's current folder, and the file system it is
        // on, in use.
        chdir("/");
        // The daemon outlives its starter: it must not keep the starter's files, sockets or
        // locks open. Every descriptor above the standard three closes at exec (the report
        // pipe too, which is how the starter learns that the program runs).
        if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < 4096; ++fd)
                fcntl(fd, F_SETFD, FD_CLOEXEC);
        // The signal mask survives an exec. If the starter had SIGTERM blocked, the daemon would
        // inherit that and Stop would not reach it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(program.c_str(), argv);
        // Reached only when execv has failed. errno is saved first, because the write may change
        // it.
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    // The starter's own write end has to be closed before the read, which would otherwise never
    // see the end of the pipe.
    close(report[1]);
    int status = 0;
    // Collects the first child so that it does not stay a zombie; a signal that interrupts the
    // wait just repeats it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The pipe closes without data once the program runs; a failed exec reports its errno.
    int error = 0;
    ssize_t n;
    do
        n = read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    // Both results are needed. If the second fork failed, the pipe closes empty as well and only
    // the exit code 1 shows it; if the exec failed, the exit code is 0 but n is the size of an
    // int.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

// Asks the process to end with SIGTERM and waits up to waitMs for it to go. No running process
// counts as success; false means the signal could not be sent or the process is still there.
bool CPidFileServiceControl::Stop(const std::string& name, DWORD waitMs)
{
    int pid = RunningPid(name);
    if (!pid)
        return true;
    // Opened before the second check: once IsProcessOf has confirmed the name, the descriptor
    // keeps referring to that process even if its number is used again later.
    int pidfd = PidFdOpen(pid);
    if (!IsProcessOf(pid, name))
    {
        if (pidfd >= 0)
            close(pidfd);
        return true;
    }
    // ESRCH means that the process ended by itself in the meantime, which is what was wanted.
    if (kill(pid, SIGTERM) != 0 && errno != ESRCH)
    {
        if (pidfd >= 0)
            close(pidfd);
        return false;
    }
    bool gone = false;
    if (pidfd >= 0)
    {
        // A pidfd becomes readable when its process ends, so poll returns at that moment and no
        // repeated looks are needed.
        struct pollfd wait = {pidfd, POLLIN, 0};
        int timeout = waitMs == INFINITE ? -1 : static_cast<int>(waitMs);
        int ready;
        do
            ready = poll(&wait, 1, timeout);
        while (ready < 0 && errno == EINTR);
        close(pidfd);
        // After a timeout or a failed poll, a last look in /proc decides, as the process may have
        // ended just then.
        gone = ready > 0 || !IsProcessOf(pid, name);
    }
    else
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // Without a pidfd, /proc is looked at about every 20 ms, and the look comes before the
        // deadline test. With a wait of 50 ms the looks fall at about 0, 20, 40 and 60 ms, and the
        // last one gives the result.
        while (!(gone = !IsProcessOf(pid, name)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return gone;
}

bool CPidFileServiceControl::RequestStop(const std::string& name)
{
    int pid = RunningPid(name);
    if (!pid)
        return true;
    // The process is held through a pidfd and checked again, so a pid reused in between is not hit.
    int pidfd = PidFdOpen(pid);
    if (!IsProcessOf(pid, name))
    {
        if (pidfd >= 0)
            close(pidfd);
        return true;
    }
    bool delivered;
#ifdef SYS_pidfd_send_signal
    // Sending through the descriptor reaches the held process and no other; kill by number is the
    // way left when no pidfd could be opened.
    if (pidfd >= 0)
        delivered = syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0 || errno == ESRCH;
    else
#endif
        delivered = kill(pid, SIGTERM) == 0 || errno == ESRCH;
    if (pidfd >= 0)
        close(pidfd);
    // True means the signal was sent or the process was already gone; unlike Stop, this does not
    // wait for the end.
    return delivered;
}

// Called by the service itself, as it records getpid(). Without the mark in the file, Query
// reports SERVICE_START_PENDING. The write replaces whatever an earlier process left there.
bool CPidFileServiceControl::WriteOwnPidFile(const std::string& runtimeDir, const std::string& name)
{
    std::string error;
    return ReplaceFile(runtimeDir + "/" + name + ".pid", std::to_string(getpid()) + "\n", 0644, error);
}

bool CPidFileServiceControl::MarkOwnPidFileRunning(const std::string& runtimeDir, const std::string& name)
{
    std::string path = runtimeDir + "/" + name + ".pid";
    std::ifstream in(path);
    long pid = 0;
    // Just the process named in the file may mark it, so WriteOwnPidFile has to come first and the
    // file of another instance is left alone.
    if (!(in >> pid) || pid != getpid())
        return false;
    std::string error;
    return ReplaceFile(path, std::to_string(getpid()) + "\n" + kPidFileRunningMark + "\n", 0644, error);
}

void CPidFileServiceControl::RemoveOwnPidFile(const std::string& runtimeDir, const std::string& name)
{
    std::string path = runtimeDir + "/" + name + ".pid";
    std::ifstream in(path);
    long pid = 0;
    // The file goes only while it still names this process; if a newer instance has written its
    // own pid meanwhile, that file stays.
    if (in >> pid && pid == getpid())
        unlink(path.c_str());
}
