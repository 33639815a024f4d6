// How the main window announces a new call or chat message: the new-call and new-message sounds
// (two players whose playback threads report to the main window), bringing the window to the front,
// and the pop-up above the taskbar while the window is minimized or hidden in the tray.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <memory>

class CClientOptions;
class CPipe;
class CTaskbarNotifier;
class CTrayDialog;
class CTreePropSheet;

class CConsoleNotifier
{
public:
    // The window is the main window (its state decides the pop-up; it gets the players' and the
    // pop-up's messages, so it must have its window handle); the options are its display and sound
    // settings.
    CConsoleNotifier(CTrayDialog* window, const CClientOptions& options);
    ~CConsoleNotifier();
    CConsoleNotifier(const CConsoleNotifier&) = delete;
    CConsoleNotifier& operator=(const CConsoleNotifier&) = delete;

    // Plays the sound: the file given (an options page trying it), else the configured one. A file
    // given that cannot be played is reported (and the page learns it); the configured sounds
    // fail silently.
    void PlayNewCallSound(const CString* file);
    void StopNewCallSound();
    void PlayMessageSound(const CString* file);
    void StopMessageSound();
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
    CPipe& GetNewCallPlayer() { return *m_pCallPlayer; }
    CPipe& GetChatPlayer() { return *m_pChatPlayer; }

private:
    void Play(CPipe& player, const CString* file, const CString& configured);
    void ToPage(bool bBegin);

    CTrayDialog* m_pWindow;
    const CClientOptions& m_options;
    std::unique_ptr<CPipe> m_pChatPlayer;
    std::unique_ptr<CPipe> m_pCallPlayer;
    std::unique_ptr<CTaskbarNotifier> m_pPopup;
    CTreePropSheet* m_pSheet = nullptr;
};
