// The administrator build's connection to the local Communications Manager: the service started
// when it is not running, a usable port chosen, and the built-in administrator login offered.
#include "ConsoleLink.h"

#include "BuiltInAdminLogin.h"
#include "Logger.h"
#include "PVConfiguration.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Tests a port by binding a socket to it on all local addresses and closing the socket again. The
// answer holds only for that moment, as nothing keeps the port reserved afterwards.
bool CConsoleLink::IsPortUsable(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        PV_LOG_ERR << "Error creating socket: 0x" << std::hex << errno;
        return false;
    }
    // With this option, old connections on the port that are still in their closing wait do not
    // make the bind fail.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The range check comes before bind because the cast above keeps only 16 bits. Port 70000
    // would become 4464 and port 65536 would become 0, which asks the system for any free port, so
    // bind could succeed for a number that is no port.
    bool usable =
        port > 0 && port < 65536 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!usable)
        PV_LOG_ERR << "Failed to bind socket: " << errno;
    close(fd);
    return usable;
}

// Finds or starts the local server and opens the link to it. With bQuiet, true means the attempt
// failed and may be repeated. Without it the result is always false, and success shows only in
// joinLogin being set. A cancelled port choice returns false in both modes, but CallOnExit has
// then set m_bExiting, which TryToReconnect checks before it trusts the result.
bool CConsoleLink::WizardModeConnection(std::optional<CJoinLogin>& joinLogin, bool bQuiet)
{
    PV_TRACE("CConsoleLink::WizardModeConnection");
    CPVConfiguration configuration;
    // A configuration that cannot be read is logged and does not end the attempt; the steps below
    // go on with what the object then holds.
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
        // A quiet caller gets no message box and no exit, just the failure, so its retry timer can
        // try again.
        if (bQuiet)
            return true;
        m_pView->HideSplash();
        // Unreadable: most often an account outside the service's group. Otherwise the login has to
        // be made (again), which the text says how.
        if (login.m_eProblem == CBuiltInAdminLogin::Unreadable)
            m_pView->MessageBox("The administrator login of this computer cannot be read (" + CString(error) +
                                    "). Please check that your account is in the group \"halvendrix-admin\".",
                                ProgramCaption(), MB_OK);
        else
            m_pView->MessageBox("The administrator login of this computer cannot be used: " + CString(error) + ".",
                                ProgramCaption(), MB_OK);
        CallOnExit(true, false);
        return false;
    }

    // Makes a link only when there is none, so a second attempt reuses the one that failed to
    // open. joinLogin is filled only after Open succeeds, so a login there means an open
    // connection.
    auto connectLocal = [&]() -> bool
    {
        if (!m_pComlink)
            m_pComlink = MakeLink();
        if (!m_pComlink || !m_pComlink->Open("localhost", configuration.m_nServerPort, false))
            return false;
        joinLogin = CJoinLogin{login.m_szUserName, login.m_szPassword};
        return true;
    };
    auto firewallMessage = [&](const char* log)
    {
        m_pView->HideSplash();
        m_pView->MessageBox(
            "Please check that your firewall settings allow connecting to localhost and that the "
            "Halvendrix Console Communications Manager is started.",
            ProgramCaption(), MB_OK);
        PV_LOG_ERR << log;
    };

    // A server that already runs is used as it is. The port test must not come first, since that
    // server would hold the port and the person would be asked for another one.
    if (m_serviceControl.isServerRunning())
    {
        if (connectLocal())
            return false;
        if (bQuiet)
            return true;
        firewallMessage("Cannot connect to running server listening on a valid port");
        return false;
    }

    // Reached only when no server runs, so a port that cannot be bound is held by something else
    // or is out of range.
    if (!m_serviceControl.isPortUsable(configuration.m_nServerPort))
    {
        int port = configuration.m_nServerPort;
        // Asks until a usable port is chosen. Any answer but IDOK ends the console.
        do
        {
            if (m_pView->RunPortSelector(port) != IDOK)
            {
                CallOnExit(true, false);
                return false;
            }
        } while (!m_serviceControl.isPortUsable(port));
        configuration.m_nServerPort = port;
        // The chosen port is already in configuration, so if saving fails, connectLocal below
        // still uses it.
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
    // State 1 is the one case that calls startService. State -1 leaves started false and leads to
    // the message that the service cannot be started. Any other state goes straight to the wait.
    int state = m_serviceControl.getServiceState();
    if (state == 1)
        started = m_serviceControl.startService();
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
        // The limit is checked before each pause of 100 ms. With startWaitMs at 250, the pauses
        // bring waited to 100, 200 and 300, and the wait then gives up. Only the pauses are
        // counted, not the time the state queries take.
        while (m_serviceControl.getServiceState() != 4)
        {
            if (m_bExiting || waited >= m_serviceControl.startWaitMs)
            {
                PV_LOG_ERR << "the Communications Manager did not start within " << waited << " ms";
                started = false;
                break;
            }
            m_pView->WaitKeepingWindowAlive(100);
            waited += 100;
        }
    }
    // The console may have begun to exit during the wait, as the window stays alive. Nothing more
    // is shown or opened then; a quiet caller gets true, so it does not take this for a
    // connection.
    if (m_bExiting)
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
    if (bQuiet)
        return true;
    m_pView->HideSplash();
    m_pView->MessageBox(
        "The Halvendrix Console Communications Manager cannot be started. Please check that it is "
        "correctly installed.",
        ProgramCaption(), MB_OK);
    CallOnExit(true, false);
    return false;
}
