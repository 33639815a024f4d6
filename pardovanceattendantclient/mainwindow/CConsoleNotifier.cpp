/*
 * Announces calls and chat messages through two sound players, the main window and a pop-up.
 * Playback goes through Play, which handles a failed start the same way for configured sounds and
 * for files tried from the options page. A new call runs in a fixed order: sound, window to the
 * front, then the pop-up, which depends on how the window stood beforehand. The options are held
 * by reference and read at each use, so a changed setting acts on the next announcement.
 */
#include "CConsoleNotifier.h"

#include <QApplication>

#include "CACChatClient.h"
#include "CMessageBoxDialog.h"
#include "CPipe.h"
#include "CSoundOptionsPage.h"
#include "CTaskbarNotifier.h"
#include "CTrayDialog.h"
#include "CTreePropSheet.h"
#include "ConsoleChat.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "PVCDisplayOption.h"
#include "ConsoleModel.h"

CConsoleNotifier::CConsoleNotifier(CTrayDialog* window, const CClientOptions& options)
    : m_pWindow(window), m_options(options), m_pChatPlayer(std::make_unique<CPipe>(window->GetSafeHwnd())),
      m_pCallPlayer(std::make_unique<CPipe>(window->GetSafeHwnd()))
{
}

// Defined here because the header only forward-declares CPipe and CTaskbarNotifier, and unique_ptr
// needs the complete types to delete them.
CConsoleNotifier::~CConsoleNotifier() = default;

void CConsoleNotifier::Play(CPipe& player, const CString& file, bool bTrial)
{
    // A new sound replaces the one on the same player; the other player keeps sounding.
    player.StopPlayingFromFile();
    try
    {
        player.StartPlayingFromFile(file);
    }
    catch (const CPipeException& e)
    {
        PV_LOG_ERR << "the sound could not be played: " << e.GetMessage();
        if (bTrial)
            AfxMessageBox(e.GetMessage(), MB_OK);
        // A failed start puts the page back to stopped, since it may already show the sound as
        // playing.
        ToPage(false);
    }
}

void CConsoleNotifier::PlayMessageSound()
{
    Play(*m_pChatPlayer, m_options.m_strMessageSoundFile, false);
}

void CConsoleNotifier::StopMessageSound()
{
    m_pChatPlayer->StopPlayingFromFile();
}

void CConsoleNotifier::PlayTrial(ESound sound, const CString& file)
{
    Play(Player(sound), file, true);
}

void CConsoleNotifier::StopTrial(ESound sound)
{
    Player(sound).StopPlayingFromFile();
}

// The sheet is not owned: SetOptionsSheet(nullptr) must be called before it is destroyed, or this
// pointer dangles.
void CConsoleNotifier::ToPage(bool bBegin)
{
    if (!m_pSheet)
        return;
    // The cast gives null when another page is in front, and the notice is then dropped.
    auto* page = dynamic_cast<CSoundOptionsPage*>(m_pSheet->GetActivePage());
    if (!page)
        return;
    if (bBegin)
        page->SetSoundPlaying();
    else
        page->SetSoundStopped();
}

void CConsoleNotifier::OnSoundPlayingBegin()
{
    ToPage(true);
}

void CConsoleNotifier::OnSoundPlayingEnd()
{
    ToPage(false);
}

void CConsoleNotifier::DoTaskBarPopUp(const CString& first, const CString& second)
{
    PV_TRACE("CConsoleNotifier::DoTaskBarPopUp");
    // Both states are taken before the window is restored below. Read later, they would describe
    // the restored window, and a call arriving while it was minimized would show no pop-up.
    const bool minimized = m_pWindow->isMinimized();
    const bool inTray = m_pWindow->TrayIsVisible() != FALSE;
    if (m_options.m_bCallSoundEnabled)
        Play(*m_pCallPlayer, m_options.m_strCallSoundFile, false);
    // Another window of the console has the keyboard (a chat the operator types in, a dialog): the
    // call is announced without taking it from her, the main window only asks for attention.
    QWidget* active = QApplication::activeWindow();
    // With no active window in this application the pointer is null, so the main window is raised.
    const bool otherWindowHasKeyboard = active && active != m_pWindow && active->window() != m_pWindow;
    if (m_options.m_bBringToFront && otherWindowHasKeyboard)
        QApplication::alert(m_pWindow);
    else if (m_options.m_bBringToFront)
    {
        if (minimized)
            m_pWindow->showNormal();
        else if (inTray)
            m_pWindow->RestoreMe();
        m_pWindow->raise();
        m_pWindow->activateWindow();
    }
    if (!m_options.m_bShowPopUps || !(minimized || inTray))
        return;
    const CString text = CConsoleChat::FormatTaskbarPopupText(first, second);
    // The old pop-up is destroyed before the new one is built, so two never exist together.
    DeleteTaskbarPopup();
    m_pPopup = std::make_unique<CTaskbarNotifier>();
    m_pPopup->Create(m_pWindow);
    if (!m_pPopup->SetSkin(NotifierSkinForDisplayOption(m_options.m_displayColorOption)))
    {
        m_pPopup.reset();
        return;
    }
    m_pPopup->SetTextFont("Verdana", 89, 0, 4);
    m_pPopup->SetTextColor(RGB(0, 0, 0), RGB(0, 0, 200));
    const int width = m_pPopup->GetState().GetSkinWidth();
    const int height = m_pPopup->GetState().GetSkinHeight();
    // Margins inside the skin: one of 200 by 120 gives a text area from (10, 40) to (190, 95).
    m_pPopup->SetTextRect(RECT{10, 40, width - 10, height - 25});
    m_pPopup->SetCallNotificationAttrribute(true);
    // The pop-up takes no focus: the window in front keeps it.
    m_pPopup->Show(text.GetString(), 0, m_options.GetToasterTimeoutMs(), 500, 3);
}

void CConsoleNotifier::OnTaskbarNotifierClicked(bool bCallNotification)
{
    PV_TRACE("CConsoleNotifier::OnTaskbarNotifierClicked");
    if (m_options.m_bCallSoundEnabled)
        m_pCallPlayer->StopPlayingFromFile();
    const bool inTray = m_pWindow->TrayIsVisible() != FALSE;
    if (m_pWindow->isMinimized() || inTray)
    {
        m_pWindow->showNormal();
        if (inTray && bCallNotification)
            m_pWindow->RestoreMe();
    }
    else
    {
        m_pWindow->raise();
        m_pWindow->activateWindow();
    }
    DeleteTaskbarPopup();
}

void CConsoleNotifier::DeleteTaskbarPopup()
{
    m_pPopup.reset();
}

void CConsoleNotifier::CleanUpTaskbarPopup()
{
    // A pop-up that cannot be deleted yet stays for a later call.
    if (m_pPopup && m_pPopup->CanBeDeleted())
        m_pPopup.reset();
}
