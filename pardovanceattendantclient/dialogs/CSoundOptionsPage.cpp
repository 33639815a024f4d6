/*
 * Runs the sound controls shared by two option pages and adds each page's own pop-up settings. The
 * base constructor creates the controls, and the derived constructor sets the start values and
 * places SoundCheck() and SoundRow() in its layout. OnInitDialog later copies the values into the
 * controls, and clicks and typing write them back to the public members. Playing is asked of
 * ISoundTrial, and the page's state follows the answers: SetSoundPlaying and SetSoundStopped
 * change m_bPlaying and the button picture. Leaving or destroying the page, or browsing for
 * another file, stops a sound that is playing.
 */
#include "CSoundOptionsPage.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "UiText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the sound controls but no page layout. The sound row has no parent until the derived
// constructor adds it to its own layout, so a new derived page must do that too.
CSoundOptionsPage::CSoundOptionsPage(UINT nIDTemplate, const CString& caption, ISoundTrial* trial,
                                     ISoundTrial::ESound sound, const Ids& ids)
    : CPropertyPage(nIDTemplate, caption), m_pTrial(trial), m_sound(sound)
{
    m_pSoundCheck = RegisterControl(ids.soundCheck, new QCheckBox);
    m_pEdit = RegisterControl(ids.edit, new QLineEdit);
    m_pPlay = RegisterControl(ids.play, new QToolButton);
    m_pPlay->setAutoRaise(true);
    m_pPlay->setIconSize(QSize(24, 24));
    m_pBrowse =
        RegisterControl(ids.browse, static_cast<QPushButton*>(DialogKit::ConsoleButton("Browse...", 90)));
    m_pSoundRow = new QWidget;
    auto* row = new QHBoxLayout(m_pSoundRow);
    row->setContentsMargins(22, 0, 0, 0);
    row->addWidget(m_pEdit, 1);
    row->addWidget(m_pPlay);
    row->addWidget(m_pBrowse);
    // Qt sends clicked for user actions but not for setChecked, so OnInitDialog can set the box
    // without running OnSoundCheck.
    QObject::connect(m_pSoundCheck, &QCheckBox::clicked, this, [this] { OnSoundCheck(); });
    // Sent for typing and for setText alike, so m_strSoundFile follows the field in both cases.
    QObject::connect(m_pEdit, &QLineEdit::textChanged, this,
                     [this](const QString& text) { m_strSoundFile = FromQString(text); });
    QObject::connect(m_pPlay, &QToolButton::clicked, this, [this] { OnBnClickedPlay(); });
    QObject::connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
}

BOOL CSoundOptionsPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_pEdit->setText(ToQString(m_strSoundFile));
    m_pSoundCheck->setChecked(m_bSoundEnabled);
    // Setting the check box by code does not reach OnSoundCheck, so the enabled state has to be
    // applied here.
    EnableSoundControls(m_bSoundEnabled);
    m_bPlaying = false;
    ShowPlayBitmaps(false);
    return TRUE;
}

void CSoundOptionsPage::EnableSoundControls(bool bEnable)
{
    m_pEdit->setEnabled(bEnable);
    m_pPlay->setEnabled(bEnable);
    m_pBrowse->setEnabled(bEnable);
}

void CSoundOptionsPage::OnSoundCheck()
{
    m_bSoundEnabled = m_pSoundCheck->isChecked();
    EnableSoundControls(m_bSoundEnabled);
}

// With bStop false the button shows 1178, or 1177 when active; with bStop true it shows 1180 and
// 1179.
void CSoundOptionsPage::ShowPlayBitmaps(bool bStop)
{
    m_bShowsStop = bStop;
    QIcon icon;
    icon.addPixmap(ConsoleLook::Bitmap(bStop ? 1180 : 1178), QIcon::Normal);
    icon.addPixmap(ConsoleLook::Bitmap(bStop ? 1179 : 1177), QIcon::Active);
    // Without a Disabled pixmap Qt would derive a greyed one from the normal picture.
    icon.addPixmap(ConsoleLook::Bitmap(bStop ? 1180 : 1178), QIcon::Disabled);
    m_pPlay->setIcon(icon);
    // A picture-only button: its name says what pressing it does now.
    m_pPlay->setAccessibleName(bStop ? "Stop the sound" : "Play the sound");
    m_pPlay->setToolTip(m_pPlay->accessibleName());
    // Paints at once instead of waiting for the event loop, so the new picture appears even if the
    // caller goes on working.
    m_pPlay->repaint();
}

void CSoundOptionsPage::SetSoundPlaying()
{
    m_bPlaying = true;
    ShowPlayBitmaps(true);
}

void CSoundOptionsPage::SetSoundStopped()
{
    m_bPlaying = false;
    ShowPlayBitmaps(false);
}

// Acts as a toggle on m_bPlaying, which this method reads but never sets. The trial object reports
// through SetSoundPlaying or SetSoundStopped, perhaps before PlayTrial or StopTrial returns. The
// flag is therefore tested again after each call, and a sound that did not start leaves the play
// picture in place.
void CSoundOptionsPage::OnBnClickedPlay()
{
    PV_TRACE("CSoundOptionsPage::OnBnClickedPlay");
    m_strSoundFile = FromQString(m_pEdit->text());
    if (!m_pTrial)
        return;
    if (m_bPlaying)
    {
        m_pTrial->StopTrial(m_sound);
        if (!m_bPlaying)
            ShowPlayBitmaps(false);
    }
    else
    {
        m_pTrial->PlayTrial(m_sound, m_strSoundFile);
        if (m_bPlaying)
            ShowPlayBitmaps(true);
    }
}

// Leaves m_bPlaying as it is; the flag falls when SetSoundStopped is called.
void CSoundOptionsPage::StopIfPlaying()
{
    if (m_bPlaying && m_pTrial)
        m_pTrial->StopTrial(m_sound);
}

void CSoundOptionsPage::OnBnClickedBrowse()
{
    PV_TRACE("CSoundOptionsPage::OnBnClickedBrowse");
    StopIfPlaying();
    QString initial = ToQString(m_strSoundFile);
    if (initial.isEmpty())
    {
        CString sounds = GetInstallationDirectory(InstallDirSounds);
        initial = sounds.IsEmpty() ? QString("../Sounds/*.wav") : ToQString(sounds) + "/*.wav";
    }
    QString path = DialogKit::ChooseFile(this, DialogKit::FileKind::Open, "Choose a sound", initial,
                                         "WAV files (*.wav)", "wav");
    // An empty path means nothing was chosen, so the former file stays. The sound stopped above is
    // not started again.
    if (path.isEmpty())
        return;
    m_strSoundFile = FromQString(path);
    m_pEdit->setText(path);
}

BOOL CSoundOptionsPage::OnKillActive()
{
    StopIfPlaying();
    // TRUE lets the property sheet leave the page.
    return TRUE;
}

void CSoundOptionsPage::OnDestroy()
{
    StopIfPlaying();
}

// The braces fill Ids in the order soundCheck, edit, play, browse. The sound members belong to the
// base class, so they are assigned in the body, which is early enough because OnInitDialog is what
// reads them.
COptionsPropertyPage_NewCalls::COptionsPropertyPage_NewCalls(ISoundTrial* trial, bool bSoundEnabled,
                                                             const CString& soundFile)
    : CSoundOptionsPage(968, "New Calls", trial, ISoundTrial::ESound::NewCall, {1131, 1174, 1175, 1176})
{
    m_bSoundEnabled = bSoundEnabled;
    m_strSoundFile = soundFile;
    SoundCheck()->setText("Enable sound notification on a new call");
    auto* always = RegisterControl(1107, new QRadioButton("Always"));
    auto* minimized = RegisterControl(1108, new QRadioButton("Only when console is minimized"));
    auto* never = RegisterControl(1109, new QRadioButton("Never"));
    auto* group = new QButtonGroup(this);
    for (QRadioButton* radio : {always, minimized, never})
        group->addButton(radio);
    QObject::connect(always, &QRadioButton::clicked, this, [this] { m_bShowPopUps = true; });
    QObject::connect(minimized, &QRadioButton::clicked, this, [this] { m_bShowPopUps = true; });
    QObject::connect(never, &QRadioButton::clicked, this, [this] { m_bShowPopUps = false; });
    auto* front = RegisterControl(1100, new QCheckBox("Bring the console to front on a new call"));
    QObject::connect(front, &QCheckBox::clicked, this,
                     [this, front] { m_bBringToFront = front->isChecked(); });

    auto* popups = new QGroupBox("Pop-up Tray Notification");
    auto* popupsLayout = new QVBoxLayout(popups);
    popupsLayout->addWidget(always);
    popupsLayout->addWidget(minimized);
    popupsLayout->addWidget(never);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    layout->addWidget(popups);
    layout->addWidget(front);
    layout->addWidget(SoundCheck());
    layout->addWidget(SoundRow());
    layout->addStretch(1);
}

BOOL COptionsPropertyPage_NewCalls::OnInitDialog()
{
    PV_TRACE("COptionsPropertyPage_NewCalls::OnInitDialog");
    CSoundOptionsPage::OnInitDialog();
    // The casts hold because the constructor registered a QCheckBox as 1100 and radio buttons as
    // 1108 and 1109. Change ids and types in both places together.
    static_cast<QCheckBox*>(GetDlgItem(1100))->setChecked(m_bBringToFront);
    static_cast<QRadioButton*>(GetDlgItem(m_bShowPopUps ? 1108 : 1109))->setChecked(true);
    return TRUE;
}

COptionsPropertyPage_Chat::COptionsPropertyPage_Chat(ISoundTrial* trial, bool bPopUp, bool bSoundEnabled,
                                                     const CString& soundFile)
    : CSoundOptionsPage(1003, "Chat", trial, ISoundTrial::ESound::Message, {1132, 1119, 1172, 1173}),
      m_bPopUpWhenMinimized(bPopUp)
{
    m_bSoundEnabled = bSoundEnabled;
    m_strSoundFile = soundFile;
    SoundCheck()->setText("Enable sound notification on a new text message");
    // On this page 1131 is the pop-up box and the sound check is 1132, whereas the New Calls page
    // uses 1131 for its sound check. Control ids are unique within a page, not across pages.
    auto* popup = RegisterControl(1131, new QCheckBox("Enable when chat window is minimized"));
    QObject::connect(popup, &QCheckBox::clicked, this,
                     [this, popup] { m_bPopUpWhenMinimized = popup->isChecked(); });
    auto* popups = new QGroupBox("Pop-up Tray Notification");
    auto* popupsLayout = new QVBoxLayout(popups);
    popupsLayout->addWidget(popup);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    layout->addWidget(popups);
    layout->addWidget(SoundCheck());
    layout->addWidget(SoundRow());
    layout->addStretch(1);
}

BOOL COptionsPropertyPage_Chat::OnInitDialog()
{
    PV_TRACE("COptionsPropertyPage_Chat::OnInitDialog");
    CSoundOptionsPage::OnInitDialog();
    static_cast<QCheckBox*>(GetDlgItem(1131))->setChecked(m_bPopUpWhenMinimized);
    return TRUE;
}
