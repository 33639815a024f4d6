// The console update the Communications Manager offers: the question to the operator, the
// download of the installer in packets with its progress window, the check of the whole download
// and the installer left to be started once the console has closed.
//
// One object per process, made by the console's session and used on the window's thread only. It
// routes its server messages at the link and answers through it.
#pragma once

#include "ClientUpdateDownload.h"
#include "ConsoleLink.h"

#include <functional>
#include <memory>
#include <string>

// Private window message of the update: the operator cancelled the download in its window.
constexpr UINT WM_APP_UPDATE_CLIENT_CANCELLED = WM_APP + 1033;

class CConsoleUpdate : public CMessageTarget
{
public:
    // stopWindows ends the console's windows on threads of their own before the download's shows.
    CConsoleUpdate(IMainWindowView* view, const CConsoleTimings& timings, CConsoleLink& link,
                   std::function<void()> stopWindows);
    ~CConsoleUpdate() override;

    bool IsTheirVersionOlderThanMine(const CString& version) const;
    LRESULT OnUpdateClientCancelled(WPARAM wParam, LPARAM lParam);
    // The installer to start once the main window has closed (empty when none).
    const CString& GetInstallerToRun() const { return m_strInstallerToRun; }
    // Where a downloaded installer is written and where the vendor's public key is read.
    void SetUpdateFolders(const std::string& tempFolder, const std::string& consoleFolder);
    bool IsWindowShown() const { return IsWindowThreadRunning(m_pClientUpdateThread); }
    // Ends the download's window, if it is up.
    void EndWindow();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnSoftwareUpdateNeeded(const ConsoleProtocol::SSoftwareUpdateNeeded& offer);
    void OnFileTransferPacket(const ConsoleProtocol::SFileTransferPacket& packet);
    void OnFileTransferFinished(const CQWDMessage& message);
    // SoftwareUpdateNeededResponse: whether the offer is taken.
    void Answer(bool accept);

    IMainWindowView* m_pView;
    CConsoleTimings m_timings;
    CConsoleLink& m_link;
    std::function<void()> m_stopWindows;
    CClientUpdateDownload m_update;
    int m_nUpdateMode = 0;
    CString m_strInstallerToRun;
    std::string m_strUpdateTempFolder;
    std::string m_strConsoleFolder;
    std::shared_ptr<IWindowThread> m_pClientUpdateThread;
};
