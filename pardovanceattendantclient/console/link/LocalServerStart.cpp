// The start of the local Communications Manager for the administrator build.
#include "LocalServerStart.h"

#include "BuiltInAdminLogin.h"
#include "Logger.h"
#include "PVConfiguration.h"
#include "ServerInstanceMutex.h"
#include "ServiceUtil.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Used for both the state query and the start request, so the two defaults set in the constructor
// act on the same service.
const char* const kCommunicationsManagerService = "HalvendrixConsoleCommunicationManager";
} // namespace

// Fills the control with functions that act on the real machine. SetServiceControl replaces the
// whole struct, wait limit included, so a replacement must supply every function except
// whyNoStart: Reach tests only that one before calling it. Among the hooks, only caption may be
// empty.
CLocalServerStart::CLocalServerStart(IMainWindowView* view, SHooks hooks)
    : m_pView(view), m_hooks(std::move(hooks))
{
    m_control.isServerRunning = [] { return CServerInstanceMutex::IsHeldByAnotherProcess(); };
    m_control.getServiceState = [] { return GetServiceState(kCommunicationsManagerService); };
    m_control.startService = [] { return StartServiceByName(kCommunicationsManagerService); };
    m_control.whyNoStart = [] { return WhyTheServiceCannotBeStarted(); };
    m_control.isPortUsable = [](int port) { return IsPortUsable(port); };
}

void CLocalServerStart::Tell(const CString& text)
{
    m_pView->HideSplash();
    m_pView->MessageBox(text, m_hooks.caption ? m_hooks.caption() : CString(), MB_OK);
}

// Tries the port by binding it on all interfaces and closing the socket again. Nothing stays
// reserved, so the answer holds only for the moment of the call.
bool CLocalServerStart::IsPortUsable(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        PV_LOG_ERR << "Error creating socket: 0x" << std::hex << errno;
        return false;
    }
    int on = 1;
    // Without this, connections of an earlier server still in TIME_WAIT could make a free port
    // look taken.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The range is tested on the int, before bind, because the 16-bit cast wraps: 65537 would be
    // tried as port 1. Port 0 would always seem usable, since the system then picks a free port
    // itself.
    bool usable =
        port > 0 && port < 65536 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!usable)
        PV_LOG_ERR << "Failed to bind socket: " << errno;
    close(fd);
    return usable;
}

// The result does not tell success from failure: false also follows a successful connection, and
// true means only that a quiet attempt failed. A failed connection to a running server is told but
// leaves the console open, while the other told failures call the exit hook.
bool CLocalServerStart::Reach(const Connect& connect, bool bQuiet)
{
    PV_TRACE("CLocalServerStart::Reach");
    CPVConfiguration configuration;
    try
    {
        configuration.PopulateFromFile("ACServerConfig.xml", true);
    }
    catch (const CPVConfigException& e)
    {
        PV_LOG_ERR << "PopulateFromString failed with error: " << e.GetMessage();
    }
    std::string error;
    CBuiltInAdminLogin login = ReadBuiltInAdminLogin(error);
    if (!error.empty())
        PV_LOG_ERR << error;
    if (!login.m_bValid)
    {
        // Without the setting there is no login to offer (the server refuses any other): the
        // person is told why, as for a service that cannot be started.
        PV_LOG_ERR << "no built-in administrator login is configured";
        if (bQuiet)
            return true;
        // Unreadable: most often an account outside the service's group. Otherwise the login has to
        // be made (again), which the text says how.
        if (login.m_eProblem == CBuiltInAdminLogin::Unreadable)
            Tell("The administrator login of this computer cannot be read (" + CString(error) +
                 "). Please check that your account is in the group \"halvendrix-admin\".");
        else
            Tell("The administrator login of this computer cannot be used: " + CString(error) + ".");
        m_hooks.exit();
        return false;
    }

    // Captures by reference, so a port chosen further down is the one connected to.
    auto connectLocal = [&]
    { return connect(configuration.m_nServerPort, login.m_szUserName, login.m_szPassword); };
    auto firewallMessage = [&](const char* log)
    {
        Tell("Please check that your firewall settings allow connecting to localhost and that the "
             "Halvendrix Console Communications Manager is started.");
        PV_LOG_ERR << log;
    };

    // Comes before the port test, because a server already listening on its port would make that
    // test fail and bring up the port selector.
    if (m_control.isServerRunning())
    {
        if (connectLocal())
            return false;
        if (bQuiet)
            return true;
        firewallMessage("Cannot connect to running server listening on a valid port");
        return false;
    }

    // Nothing is started under this account: without a service manager the person is told why.
    const CString whyNoStart = m_control.whyNoStart ? m_control.whyNoStart() : CString();
    if (!whyNoStart.IsEmpty())
    {
        PV_LOG_ERR << whyNoStart;
        if (bQuiet)
            return true;
        Tell(whyNoStart);
        m_hooks.exit();
        return false;
    }

    if (!m_control.isPortUsable(configuration.m_nServerPort))
    {
        // A working copy: the configuration changes only once a port passes the test, and
        // cancelling leaves it as it was.
        int port = configuration.m_nServerPort;
        do
        {
            if (m_pView->RunPortSelector(port) != IDOK)
            {
                m_hooks.exit();
                return false;
            }
        } while (!m_control.isPortUsable(port));
        configuration.m_nServerPort = port;
        try
        {
            configuration.SaveToFile("ACServerConfig.xml");
        }
        catch (const CPVConfigException& e)
        {
            PV_LOG_ERR << "Save config failed with error: " << e.GetMessage();
        }
    }

    bool started = false;
    // State 1 requests a start, and -1 falls through to the failure at the end. Any other state
    // counts as started: 4 passes the wait below at once, the rest are waited for.
    int state = m_control.getServiceState();
    if (state == 1)
        started = m_control.startService();
    else if (state != -1)
    {
        PV_LOG << "Communications Manager not stopped when trying start it, state is: " << state;
        started = true;
    }
    if (started)
    {
        // Wait for it to run, keeping the window alive; a quit ends the wait, and so does a start
        // that takes longer than the limit.
        UINT waited = 0;
        while (m_control.getServiceState() != 4)
        {
            // Counts the requested 100 ms steps, not measured time: with the default 60000, the
            // wait is given up after 600 steps. The state is read first, so a service that runs
            // after the last step is still accepted.
            if (m_hooks.isExiting() || waited >= m_control.startWaitMs)
            {
                PV_LOG_ERR << "the Communications Manager did not start within " << waited << " ms";
                started = false;
                break;
            }
            m_pView->WaitKeepingWindowAlive(100);
            waited += 100;
        }
    }
    // Needed after the loop too: if a quit arrives during the same step in which the service
    // reaches state 4, the loop ends without seeing it.
    if (m_hooks.isExiting())
        return bQuiet;
    if (started)
    {
        if (connectLocal())
            return false;
        if (bQuiet)
            return true;
        firewallMessage("Cannot connect to running Communications Manager listening on a valid port");
        return false;
    }
    // Reached when the state is unknown, the start request was refused or the wait ran out.
    if (bQuiet)
        return true;
    Tell("The Halvendrix Console Communications Manager cannot be started. Please check that it is "
         "correctly installed.");
    m_hooks.exit();
    return false;
}
