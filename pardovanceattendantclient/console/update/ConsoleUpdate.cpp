// The console update download: the offer, the packets, the end of the transfer and the
// operator's cancel.
#include "ConsoleUpdate.h"

#include "ConsoleVocabulary.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "QwdMessages.h"
#include "UiTypes.h"

#include <cstdlib>

using namespace ConsoleProtocol;

namespace
{
// Up to three numbers separated by dots; a missing number counts as 0.
long long VersionWeight(const CString& version)
{
    // The parts are weighted into one comparable number: "8.2.15" gives 800000 + 2000 + 15 =
    // 802015, which ranks above "8.1.90" with 801090.
    long long parts[3] = {0, 0, 0};
    const char* text = version.GetString();
    for (int i = 0; i < 3 && *text; ++i)
    {
        char* end = nullptr;
        long long value = std::strtoll(text, &end, 10);
        // No digits at this place: the parts read so far stand, so "5.x" weighs the same as
        // "5.0.0".
        if (end == text)
            break;
        parts[i] = value;
        if (*end != '.')
            break;
        text = end + 1;
    }
    return parts[0] * 100000 + parts[1] * 1000 + parts[2];
}

const char* const kCorruptedDownload =
    "The downloaded file is corrupted. Please try again. The application will exit now.";
} // namespace

CConsoleUpdate::CConsoleUpdate(IMainWindowView* view, const CConsoleTimings& timings, CConsoleLink& link,
                               std::shared_ptr<CCallQueue> queue, std::function<void()> stopWindows)
    : m_pView(view), m_timings(timings), m_link(link), m_pQueue(std::move(queue)),
      m_stopWindows(std::move(stopWindows))
{
    const char* temp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    m_strUpdateTempFolder = temp && *temp ? temp : "/tmp";
    m_strConsoleFolder = GetInstallationDirectory(InstallDirConsole).str();
}

CConsoleUpdate::~CConsoleUpdate()
{
    if (m_pClientUpdateThread)
        m_pClientUpdateThread->Stop(m_timings.threadStopWaitMs);
}

void CConsoleUpdate::SetUpdateFolders(const std::string& tempFolder, const std::string& consoleFolder)
{
    m_strUpdateTempFolder = tempFolder;
    m_strConsoleFolder = consoleFolder;
}

void CConsoleUpdate::EndWindow()
{
    EndWindowThread(m_pClientUpdateThread, "m_pClientUpdateThread", m_timings.threadStopWaitMs);
}

void CConsoleUpdate::Answer(bool accept)
{
    ConsoleProtocol::SSoftwareUpdateNeededResponse answer;
    answer.accept = accept ? 1 : 0;
    m_link.SendRecord(answer, true);
}

bool CConsoleUpdate::IsTheirVersionOlderThanMine(const CString& version) const
{
    // Equal versions are not older, so the operator then gets the wording for an update, not for
    // going back.
    return VersionWeight(version) < VersionWeight(m_link.GetVersion());
}

void CConsoleUpdate::OnSoftwareUpdateNeeded(const SSoftwareUpdateNeeded& offer)
{
    PV_TRACE("CConsoleUpdate::OnSoftwareUpdateNeeded");
    // Kept in the member because the abort messages and the cancel handler need it later. The
    // value 1 means the operator can't go on without the update.
    m_nUpdateMode = ToUpdateRequirement(offer.updateMode);
    const int packetSize = offer.packetSize;
    const int packetCount = offer.packetCount;
    const int fileSize = offer.totalSize;
    const CString& fileName = offer.fileName;
    const CString& version = offer.updateVersion;
    const std::string& signature = offer.signature.bytes;
    const bool mandatory = m_nUpdateMode == 1;

    std::string error;
    // The offer is checked before the operator is asked, so a question is shown only for a
    // download that can be started.
    if (!m_update.Offer(packetSize, packetCount, fileSize, fileName, signature, error))
    {
        PV_LOG_ERR << "the update to " << version << " cannot be used: " << error;
        m_pView->MessageBox(
            "The Halvendrix Console update offered by the Communications Manager cannot be used.",
            "Halvendrix Console", MB_OK);
        // With a mandatory update the console exits without sending an answer; otherwise the offer
        // is declined and the console goes on running.
        if (mandatory)
        {
            m_link.CallOnExit(false, false);
            return;
        }
        Answer(false);
        return;
    }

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
        // The buffer is allocated before the dialogs are stopped and before the server gets its
        // answer, so a lack of memory ends the console with no transfer agreed.
        if (!m_update.Start())
        {
            m_pView->MessageBox(kCorruptedDownload, m_link.ProgramCaption(), MB_OK);
            m_link.CallOnExit(false, false);
            return;
        }
        if (m_stopWindows)
            m_stopWindows();
        // The handler holds its own reference to the queue, so posting works however long the
        // window keeps the handler.
        m_pClientUpdateThread = m_pView->StartClientUpdateWindow(
            m_nUpdateMode, m_update.GetPacketCount(),
            // From the window's handler: the cancel runs later, and never after the update has gone.
            [queue = m_pQueue, update = this]
            { queue->Post([update] { update->OnUpdateClientCancelled(); }); });
        // Sent last, when the buffer and the progress window are in place for the first packet.
        Answer(true);
        return;
    }
    // Frees the accepted offer. A mandatory update that is refused leads to a logout instead of an
    // answer.
    m_update.Reset();
    if (mandatory)
    {
        m_link.OnFileLogout();
        return;
    }
    Answer(false);
}

void CConsoleUpdate::OnFileTransferPacket(const SFileTransferPacket& packet)
{
    if (!m_update.IsStarted())
    {
        PV_LOG_ERR << "an installer packet arrived without an accepted update; ignored";
        return;
    }
    const int index = packet.index;
    const int byteCount = packet.byteCount;
    // Must come before AddPacket, which also returns false for an unexpected index: without this
    // test a repeated packet would be handled below as a corrupted download. Nothing is
    // acknowledged for it.
    if (index != m_update.GetNextPacketIndex())
        return;
    const std::string& bytes = packet.bytes.bytes;
    std::string error;
    if (!m_update.AddPacket(index, byteCount, bytes.data(), bytes.size(), error))
    {
        // The download cannot be put together: it is dropped as a corrupted one.
        PV_LOG_ERR << error;
        // The server is told first, then the window and the buffer go, and only then does the
        // message box hold up this handler until the operator closes it.
        ConsoleProtocol::SAbortTransferRequest abort;
        abort.updateKind = m_nUpdateMode;
        m_link.SendRecord(abort, true);
        EndWindow();
        m_update.Reset();
        m_pView->MessageBox(kCorruptedDownload, m_link.ProgramCaption(), MB_OK);
        m_link.CallOnExit(false, true);
        return;
    }
    // Reached only once the packet is stored, so an acknowledged index is one the buffer holds.
    ConsoleProtocol::SFileTransferPacketResponse ack;
    ack.index = index;
    m_link.SendRecord(ack, true);
    if (m_pClientUpdateThread)
        m_pClientUpdateThread->PostThreadMessage(WM_APP_NEW_PACKET_RECEIVED, static_cast<WPARAM>(index), 0);
}

void CConsoleUpdate::OnFileTransferFinished(const CQWDMessage& /*message*/)
{
    PV_TRACE("CConsoleUpdate::OnFileTransferFinished");
    if (!m_update.IsStarted())
    {
        PV_LOG_ERR << "an installer transfer ended without an accepted update; ignored";
        return;
    }
    EndWindow();
    // The key is read afresh for each finished transfer. If its file is missing or malformed, the
    // result is FinishBadSignature and nothing is written.
    CClientUpdateDownload::EFinish result =
        m_update.Finish(CClientUpdateDownload::ReadInstalledPublicKey(m_strConsoleFolder));
    if (result != CClientUpdateDownload::FinishOk)
    {
        PV_LOG_ERR << (result == CClientUpdateDownload::FinishIncomplete
                           ? "the installer did not arrive complete"
                           : "the installer's signature does not verify with the installed key");
        m_update.Reset();
        m_pView->MessageBox(kCorruptedDownload, m_link.ProgramCaption(), MB_OK);
    }
    else
    {
        // The ping timer is stopped before Save, which blocks this thread until the whole
        // installer is written and flushed.
        m_link.KillPingTimer();
        CString path = m_update.Save(m_strUpdateTempFolder);
        // The buffer is no longer needed, whether or not Save succeeded. An empty path leaves
        // m_strInstallerToRun as it was, and the operator gets no message about it.
        m_update.Reset();
        if (!path.IsEmpty())
            m_strInstallerToRun = path;
    }
    // Both outcomes end the console: a failed check after its message box, a good download so that
    // the installer can be started.
    m_link.CallOnExit(false, true);
}

void CConsoleUpdate::OnUpdateClientCancelled()
{
    PV_TRACE("CConsoleUpdate::OnUpdateClientCancelled");
    // A cancel that was on its way while the download ended (finished or dropped) has nothing left
    // to cancel.
    if (!m_pClientUpdateThread)
        return;
    ConsoleProtocol::SAbortTransferRequest abort;
    abort.updateKind = m_nUpdateMode;
    // A failed send is only logged; the window and the download are dropped all the same.
    if (!m_link.SendRecord(abort, true))
        PV_LOG_ERR << "sending message failed";
    EndWindow();
    m_update.Reset();
    // Reset clears m_update but not m_nUpdateMode, so the mode is still known here. After an
    // optional update is cancelled the console stays open.
    if (m_nUpdateMode == 1)
        m_link.CallOnExit(false, false);
}
