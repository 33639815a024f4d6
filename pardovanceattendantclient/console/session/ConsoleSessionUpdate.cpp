// The console update download, and the administrator build's connection to the local
// Communications Manager.
#include "ConsoleSession.h"

#include "BuiltInAdminLogin.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "PVConfiguration.h"
#include "QwdMessages.h"
#include "UiTypes.h"

#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ConsoleProtocol;

namespace
{
// Up to three numbers separated by dots; a missing number counts as 0.
long long VersionWeight(const CString& version)
{
    // Folds a version into one number for comparison: "4.12.7" gives 400000 + 12000 + 7 = 412007,
    // and "5" gives 500000. The order holds as long as the second part stays below 100 and the
    // third below 1000.
    long long parts[3] = {0, 0, 0};
    const char* text = version.GetString();
    for (int i = 0; i < 3 && *text; ++i)
    {
        char* end = nullptr;
        long long value = std::strtoll(text, &end, 10);
        // No digits were read, so the remaining parts stay 0: "4.x" counts as 4.0.0 and an empty
        // text as 0.
        if (end == text)
            break;
        parts[i] = value;
        // Anything but a dot ends the reading, so "4.12-a" counts as 4.12.0.
        if (*end != '.')
            break;
        text = end + 1;
    }
    return parts[0] * 100000 + parts[1] * 1000 + parts[2];
}

const char* const kCorruptedDownload =
    "The downloaded file is corrupted. Please try again. The application will exit now.";
} // namespace

bool CConsoleSession::IsTheirVersionOlderThanMine(const CString& version) const
{
    // Equal versions are not older, so an offer of the same version is worded as an update and not
    // as a step back.
    return VersionWeight(version) < VersionWeight(m_strVersion);
}

void CConsoleSession::OnSoftwareUpdateNeeded(const SSoftwareUpdateNeeded& offer)
{
    // Begins an update: the offer is checked, the person is asked, the download is started and the
    // acceptance is sent. Packets then arrive in OnFileTransferPacket, and OnFileTransferFinished
    // checks and stores the result.
    PV_TRACE("CConsoleSession::OnSoftwareUpdateNeeded");
    m_nUpdateMode = ToUpdateRequirement(offer.updateMode);
    const int packetSize = offer.packetSize;
    const int packetCount = offer.packetCount;
    const int fileSize = offer.totalSize;
    const CString& fileName = offer.fileName;
    const CString& version = offer.updateVersion;
    const std::string& signature = offer.signature.bytes;
    // Mode 1 leaves no way to go on without the update: refusing or failing it ends in an exit or
    // a logout.
    const bool mandatory = m_nUpdateMode == 1;

    std::string error;
    // The offer is checked before the person is asked, so nobody agrees to something that cannot
    // be downloaded. An unusable mandatory offer exits without a reply; an optional one is
    // declined and the session continues.
    if (!m_update.Offer(packetSize, packetCount, fileSize, fileName, signature, error))
    {
        PV_LOG_ERR << "the update to " << version << " cannot be used: " << error;
        m_pView->MessageBox(
            "The Halvendrix Console update offered by the Communications Manager cannot be used.",
            "Halvendrix Console", MB_OK);
        if (mandatory)
        {
            CallOnExit(false, false);
            return;
        }
        ConsoleProtocol::SSoftwareUpdateNeededResponse decline;
        decline.accept = 0;
        SendRecord(decline, true);
        return;
    }

    // Affects the wording only; both questions lead to the same steps.
    const bool older = IsTheirVersionOlderThanMine(version);
    CString question;
    if (older)
        question.Format(
            "Your Halvendrix Console is not supported by the Communications Manager you are trying to "
            "connect. Do you want to revert to the supported version %s?\nSelect 'Yes' to start the "
            "installation or 'No' to %s",
            version.GetString(),
            mandatory ? "exit the application and perform the update at a later time."
                      : "resume running the application.");
    else
        question.Format(
            "Your Halvendrix Console needs to be updated to version %s.\nSelect 'Yes' to start the "
            "installation or 'No' to %s",
            version.GetString(),
            mandatory ? "exit the application and perform the update at a later time."
                      : "resume running the application.");

    if (m_pView->MessageBox(question, "Halvendrix Console", MB_YESNO) == IDYES)
    {
        // Start comes before the acceptance is sent, because OnFileTransferPacket ignores packets
        // until the download is started.
        if (!m_update.Start())
        {
            m_pView->MessageBox(kCorruptedDownload, ProgramCaption(), MB_OK);
            CallOnExit(false, false);
            return;
        }
        StopDialogThreads();
        // The progress window gets the packet count as its range and reports a cancel through
        // WM_APP_UPDATE_CLIENT_CANCELLED, which OnUpdateClientCancelled handles.
        m_pClientUpdateThread = m_pView->StartClientUpdateWindow(
            m_nUpdateMode, m_update.GetPacketCount(), GetSafeHwnd(), WM_APP_UPDATE_CLIENT_CANCELLED);
        ConsoleProtocol::SSoftwareUpdateNeededResponse accept;
        accept.accept = 1;
        SendRecord(accept, true);
        return;
    }
    // The refused offer is dropped first. A mandatory one then logs out without a decline; an
    // optional one sends accept 0 and the session goes on.
    m_update.Reset();
    if (mandatory)
    {
        OnFileLogout();
        return;
    }
    ConsoleProtocol::SSoftwareUpdateNeededResponse decline;
    decline.accept = 0;
    SendRecord(decline, true);
}

void CConsoleSession::OnFileTransferPacket(const SFileTransferPacket& packet)
{
    if (!m_update.IsStarted())
    {
        PV_LOG_ERR << "an installer packet arrived without an accepted update; ignored";
        return;
    }
    const int index = packet.index;
    const int byteCount = packet.byteCount;
    // Packets are taken strictly in order. If 5 is due and 4 comes again, it is dropped without an
    // acknowledgement and the download is left as it was.
    if (index != m_update.GetNextPacketIndex())
        return;
    const std::string& bytes = packet.bytes.bytes;
    std::string error;
    if (!m_update.AddPacket(index, byteCount, bytes.data(), bytes.size(), error))
    {
        // The download cannot be put together: it is dropped as a corrupted one.
        PV_LOG_ERR << error;
        // The server is told to stop before the download is reset and the box opens, so it does
        // not keep sending while the person reads.
        ConsoleProtocol::SAbortTransferRequest abort;
        abort.updateKind = m_nUpdateMode;
        SendRecord(abort, true);
        if (m_pClientUpdateThread)
            EndWindowThread(m_pClientUpdateThread, "m_pClientUpdateThread");
        m_update.Reset();
        m_pView->MessageBox(kCorruptedDownload, ProgramCaption(), MB_OK);
        CallOnExit(false, true);
        return;
    }
    // Acknowledged only after AddPacket has accepted the bytes, so a confirmed index is one the
    // download really holds.
    ConsoleProtocol::SFileTransferPacketResponse ack;
    ack.index = index;
    SendRecord(ack, true);
    if (m_pClientUpdateThread)
        m_pClientUpdateThread->PostThreadMessage(WM_APP_NEW_PACKET_RECEIVED, static_cast<WPARAM>(index), 0);
}

void CConsoleSession::OnFileTransferFinished(const CQWDMessage& /*message*/)
{
    PV_TRACE("CConsoleSession::OnFileTransferFinished");
    if (!m_update.IsStarted())
    {
        PV_LOG_ERR << "an installer transfer ended without an accepted update; ignored";
        return;
    }
    if (m_pClientUpdateThread)
        EndWindowThread(m_pClientUpdateThread, "m_pClientUpdateThread");
    // Finish checks completeness and the signature against the public key from the console's own
    // folder, not one sent with the update. Only FinishOk leads to Save.
    CClientUpdateDownload::EFinish result =
        m_update.Finish(CClientUpdateDownload::ReadInstalledPublicKey(m_strConsoleFolder));
    if (result != CClientUpdateDownload::FinishOk)
    {
        PV_LOG_ERR << (result == CClientUpdateDownload::FinishIncomplete
                           ? "the installer did not arrive complete"
                           : "the installer's signature does not verify with the installed key");
        m_update.Reset();
        m_pView->MessageBox(kCorruptedDownload, ProgramCaption(), MB_OK);
    }
    else
    {
        // The ping timer is stopped before the installer is written, since the session is about to
        // end.
        KillPingTimer();
        CString path = m_update.Save(m_strUpdateTempFolder);
        m_update.Reset();
        // An empty path means that nothing was saved, and m_strInstallerToRun is then left
        // untouched. The program exits either way.
        if (!path.IsEmpty())
            m_strInstallerToRun = path;
    }
    CallOnExit(false, true);
}

LRESULT CConsoleSession::OnUpdateClientCancelled(WPARAM, LPARAM)
{
    PV_TRACE("CConsoleSession::OnUpdateClientCancelled");
    ConsoleProtocol::SAbortTransferRequest abort;
    abort.updateKind = m_nUpdateMode;
    if (!SendRecord(abort, true))
        PV_LOG_ERR << "sending message failed";
    if (m_pClientUpdateThread)
        EndWindowThread(m_pClientUpdateThread, "m_pClientUpdateThread");
    m_update.Reset();
    // m_nUpdateMode belongs to the session and is still valid after the download has been reset.
    // Cancelling a mandatory update exits; after an optional one the session continues.
    if (m_nUpdateMode == 1)
        CallOnExit(false, false);
    return 1;
}

// ---- Wizard mode.

bool CConsoleSession::IsPortUsable(int port)
{
    // Tests a port by binding to it on all interfaces and closing the socket again at once; it is
    // not kept reserved, so another program could still take it afterwards.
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
    // The range is tested before bind because the cast to 16 bits wraps: 65536 would become 0, and
    // binding to port 0 succeeds on any free port.
    bool usable =
        port > 0 && port < 65536 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!usable)
        PV_LOG_ERR << "Failed to bind socket: " << errno;
    close(fd);
    return usable;
}

bool CConsoleSession::WizardModeConnection(std::optional<CJoinLogin>& joinLogin, bool bQuiet)
{
    // Finds or starts the local server and opens the link to it. True is returned only in quiet
    // mode, when no connection was made; false covers success as well as failures already shown to
    // the person. joinLogin is filled only once the link is open.
    PV_TRACE("CConsoleSession::WizardModeConnection");
    CPVConfiguration configuration;
    try
    {
        configuration.PopulateFromFile("ACServerConfig.xml", true);
    }
    catch (const CPVConfigException& e)
    {
        // A configuration that cannot be read does not stop the run: it goes on with the port the
        // object holds at that point.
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

    auto connectLocal = [&]() -> bool
    {
        // An existing link object is reused, so a second attempt does not replace it.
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

    // A running server holds its port itself, so the port test further down would fail for it.
    // This case therefore connects straight away.
    if (m_serviceControl.isServerRunning())
    {
        if (connectLocal())
            return false;
        if (bQuiet)
            return true;
        firewallMessage("Cannot connect to running server listening on a valid port");
        return false;
    }

    if (!m_serviceControl.isPortUsable(configuration.m_nServerPort))
    {
        int port = configuration.m_nServerPort;
        // The person is asked again until a port passes the test or the selector is cancelled,
        // which exits.
        do
        {
            if (m_pView->RunPortSelector(port) != IDOK)
            {
                CallOnExit(true, false);
                return false;
            }
        } while (!m_serviceControl.isPortUsable(port));
        // connectLocal captures configuration by reference, so the new port applies to this run
        // even if saving the file fails.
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
    int state = m_serviceControl.getServiceState();
    // State 1 is the stopped service, which is started here. -1 leaves started false and ends in
    // the message below; any other state is taken as already on its way and is waited for.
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
        // Waits for state 4 in steps of 100 ms. With a limit of 1000, ten steps pass and the next
        // check gives up. The exit flag is tested in each round because the window keeps handling
        // messages during the wait.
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
    // The person has already left, so no message is shown and no connection is tried.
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
