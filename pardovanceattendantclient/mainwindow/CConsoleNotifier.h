// How the main window announces a new call or chat message: the new-call and new-message sounds
// (two players whose playback threads report to the main window), bringing the window to the front,
// and the pop-up above the taskbar while the window is minimized or hidden in the tray.
#pragma once

#include "CACChatClient.h"
#include "CSoundOptionsPage.h"
#include "CString.h"
#include "WinTypes.h"

#include <memory>

class CClientOptions;
class CPipe;
class CTaskbarNotifier;
class CTrayDialog;
class CTreePropSheet;

class CConsoleNotifier : public IChatSound, public ISoundTrial
{
public:
    // The window is the main window (its state decides the pop-up; it gets the players' and the
    // pop-up's messages, so it must have its window handle); the options are its display and sound
    // settings.
    CConsoleNotifier(CTrayDialog* window, const CClientOptions& options);
    ~CConsoleNotifier() override;
    CConsoleNotifier(const CConsoleNotifier&) = delete;
    CConsoleNotifier& operator=(const CConsoleNotifier&) = delete;

    // The configured new-message sound, for the chat windows; it fails silently.
    void PlayMessageSound() override;
    void StopMessageSound() override;
    // An options page trying a file: a file that cannot be played is reported, and the page
    // learns it.
    void PlayTrial(ESound sound, const CString& file) override;
    void StopTrial(ESound sound) override;
    // The console preferences sheet while it is open: its sound page learns when playing begins,
    // ends or fails.
    void SetOptionsSheet(CTreePropSheet* sheet) { m_pSheet = sheet; }
    void OnSoundPlayingBegin();
    void OnSoundPlayingEnd();

    // A new call (or caller in the hold queue): the sound, the window to the front, and the pop-up
    // with the two texts when the window was minimized or in the tray.
    void DoTaskBarPopUp(const CString& first, const CString& second);
    // The pop-up was clicked (wParam: it announced a call).
    void OnTaskbarNotifierClicked(bool bCallNotification);
    void DeleteTaskbarPopup();
    // The pop-up goes once it has finished hiding.
    void CleanUpTaskbarPopup();
    CTaskbarNotifier* GetPopup() const { return m_pPopup.get(); }

private:
    // Plays the file; one a page tries that cannot be played is reported to the operator.
    void Play(CPipe& player, const CString& file, bool bTrial);
    CPipe& Player(ESound sound) { return sound == ESound::NewCall ? *m_pCallPlayer : *m_pChatPlayer; }
    void ToPage(bool bBegin);

    CTrayDialog* m_pWindow;
    const CClientOptions& m_options;
    std::unique_ptr<CPipe> m_pChatPlayer;
    std::unique_ptr<CPipe> m_pCallPlayer;
    std::unique_ptr<CTaskbarNotifier> m_pPopup;
    CTreePropSheet* m_pSheet = nullptr;
};
