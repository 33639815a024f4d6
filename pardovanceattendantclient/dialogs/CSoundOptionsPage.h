// The part the New Calls and Chat pages share: a sound switch, the sound file with a play/stop
// button and Browse. The console plays the file to try it when the page asks (ISoundTrial) and
// tells the page when playing begins and ends, or that it failed to begin.
#pragma once

#include "CPropertyPage.h"

// What the sound pages ask of the console: to play a file to try it, and to stop it. Called on
// the window's thread, which runs the pages.
class ISoundTrial
{
public:
    enum class ESound
    {
        NewCall,
        Message
    };
    virtual ~ISoundTrial() = default;
    virtual void PlayTrial(ESound sound, const CString& file) = 0;
    virtual void StopTrial(ESound sound) = 0;
};

class QCheckBox;
class QLineEdit;
class QToolButton;
class QPushButton;

class CSoundOptionsPage : public CPropertyPage
{
public:
    struct Ids
    {
        UINT soundCheck, edit, play, browse;
    };

    // trial: what plays the file (null: the play button does nothing); sound: which one it is.
    CSoundOptionsPage(UINT nIDTemplate, const CString& caption, ISoundTrial* trial, ISoundTrial::ESound sound,
                      const Ids& ids);

    CString GetSoundFile() const { return m_strSoundFile; }
    void SetSoundPlaying();
    void SetSoundStopped();
    void OnBnClickedPlay();
    void OnBnClickedBrowse();
    bool IsPlaying() const { return m_bPlaying; }
    // Whether the play button shows the stop pictures.
    bool ShowsStop() const { return m_bShowsStop; }
    BOOL OnKillActive() override;
    void OnDestroy() override;

    bool m_bSoundEnabled = false;
    CString m_strSoundFile;
    bool m_bPlaying = false;

protected:
    BOOL OnInitDialog() override;
    void OnSoundCheck();
    // The controls of the sound part, for the page's own layout.
    QCheckBox* SoundCheck() const { return m_pSoundCheck; }
    QWidget* SoundRow() const { return m_pSoundRow; }

private:
    void ShowPlayBitmaps(bool bStop);
    void StopIfPlaying();
    void EnableSoundControls(bool bEnable);

    ISoundTrial* m_pTrial;
    ISoundTrial::ESound m_sound;
    bool m_bShowsStop = false;
    QCheckBox* m_pSoundCheck;
    QLineEdit* m_pEdit;
    QToolButton* m_pPlay;
    QPushButton* m_pBrowse;
    QWidget* m_pSoundRow;
};

// "New Calls": pop-ups, bringing the console to the front, and the new-call sound.
class COptionsPropertyPage_NewCalls : public CSoundOptionsPage
{
public:
    COptionsPropertyPage_NewCalls(ISoundTrial* trial, bool bSoundEnabled, const CString& soundFile);

    bool m_bShowPopUps = true;
    bool m_bBringToFront = true;

protected:
    BOOL OnInitDialog() override;
};

// "Chat": the pop-up of a minimized chat window and the new-message sound.
class COptionsPropertyPage_Chat : public CSoundOptionsPage
{
public:
    COptionsPropertyPage_Chat(ISoundTrial* trial, bool bPopUp, bool bSoundEnabled, const CString& soundFile);

    bool m_bPopUpWhenMinimized = true;

protected:
    BOOL OnInitDialog() override;
};
