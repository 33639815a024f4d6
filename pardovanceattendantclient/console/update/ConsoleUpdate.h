// The console update the Communications Manager offers: the question to the operator, the
// download of the installer in packets with its progress window, the check of the whole download
// and the installer left to be started once the console has closed.
//
// One object per process, made by the console's model and used on the GUI thread only. The
// console's message table hands it its server messages; it answers through the link; its window's
// cancel is queued to run later (the model's queue, closed before the parts go).
#pragma once

#include "ClientUpdateDownload.h"
#include "ConsoleLink.h"

#include <functional>
#include <memory>
#include <string>

class CConsoleUpdate
{
public:
    // stopWindows ends the console's dialog threads before the download's shows.
    CConsoleUpdate(IMainWindowView* view, const CConsoleTimings& timings, CConsoleLink& link,
                   std::shared_ptr<CCallQueue> queue, std::function<void()> stopWindows);
    ~CConsoleUpdate();

    bool IsTheirVersionOlderThanMine(const CString& version) const;
    // The operator cancelled the download in its window.
    void OnUpdateClientCancelled();
    // The installer to start once the main window has closed (empty when none).
    const CString& GetInstallerToRun() const { return m_strInstallerToRun; }
    // Where a downloaded installer is written and where the vendor's public key is read.
    void SetUpdateFolders(const std::string& tempFolder, const std::string& consoleFolder);
    // Ends the download's window, if it is up.
    void EndWindow();

private:
    friend struct CConsoleMessageTableRows;
    void OnSoftwareUpdateNeeded(const ConsoleProtocol::SSoftwareUpdateNeeded& offer);
    void OnFileTransferPacket(const ConsoleProtocol::SFileTransferPacket& packet);
    void OnFileTransferFinished(const CQWDMessage& message);
    // SoftwareUpdateNeededResponse: whether the offer is taken.
    void Answer(bool accept);

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    CConsoleLink& m_link;
    std::shared_ptr<CCallQueue> m_pQueue;
    std::function<void()> m_stopWindows;
    CClientUpdateDownload m_update;
    int m_nUpdateMode = 0;
    CString m_strInstallerToRun;
    std::string m_strUpdateTempFolder;
    std::string m_strConsoleFolder;
    std::shared_ptr<IWindowThread> m_pClientUpdateThread;
};
