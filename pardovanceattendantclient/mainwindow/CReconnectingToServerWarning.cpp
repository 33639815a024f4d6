/*
 * Shows the reconnection as one of two states, attempting or paused, and SetAttempting is the one
 * place that switches between them. The enabled state of the buttons doubles as the record of the
 * current state, which OnOK and OnCancel test before acting. Connection settings are loaded into
 * the fields when the dialog opens and written back on Reconnect and on Exit. The attempts
 * themselves are made elsewhere: this dialog posts 1 to the main window to resume them and 0 to
 * pause them.
 */
#include "CReconnectingToServerWarning.h"

#include "CAnimateCtrl.h"
#include "CSecureEdit.h"
#include "ClientSettings.h"
#include "Logger.h"
#include "PardovanceAttendantClientCore.h"
#include "QwdTheme.h"
#include "TextToInt.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr int IDD_RECONNECTING_TO_SERVER_WARNING = 5003;
constexpr int IDC_STATUS = 1000;
constexpr int IDC_ANIMATION = 1001;
constexpr int IDC_EXTENSION = 1069;
constexpr int IDC_PASSWORD = 1070;
constexpr int IDC_SAVE_PASSWORD = 1071;
constexpr int IDC_EXIT = 1075;
constexpr int IDC_PORT = 1119;
constexpr int IDC_ADDRESS = 1141;
constexpr UINT IDR_AVI_RECONNECTING = 5006;

const char* const kAttempting =
    "Attempting to reconnect to Halvendrix Console Communications Manager.\nPlease wait...";
const char* const kPaused =
    "Please select 'Reconnect' to reconnect to the Halvendrix Console Communications Manager.";
} // namespace

CReconnectingToServerWarning::CReconnectingToServerWarning(HWND hMainWindow, CWnd* pParent)
    : CDialog(IDD_RECONNECTING_TO_SERVER_WARNING, pParent), m_hMainWindow(hMainWindow)
{
    // The hints leave out the close button, so the window is left through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    QwdTheme::PrepareWindow(this);
    m_pStatus = RegisterControl(IDC_STATUS, new QLabel);
    m_pStatus->setWordWrap(true);
    m_pAnimation = RegisterControl(IDC_ANIMATION, new CAnimateCtrl);
    m_pAnimation->setFixedSize(140, 44);
    m_pExtension = RegisterControl(IDC_EXTENSION, new QLineEdit);
    m_pPassword = RegisterControl(IDC_PASSWORD, new CSecureEdit);
    m_pSavePassword = RegisterControl(IDC_SAVE_PASSWORD, new QCheckBox("Save password"));
    m_pAddress = RegisterControl(IDC_ADDRESS, new QLineEdit);
    m_pPort = RegisterControl(IDC_PORT, new QLineEdit);
    // Limits what can be typed to a port number, though the field can still be left empty.
    m_pPort->setValidator(new QIntValidator(0, 65535, m_pPort));
    m_pReconnect = RegisterControl(IDOK, new QPushButton("Reconnect"));
    m_pCancel = RegisterControl(IDCANCEL, new QPushButton("Cancel"));
    m_pExit = RegisterControl(IDC_EXIT, new QPushButton("Exit"));
    m_pReconnect->setAutoDefault(false);
    m_pCancel->setAutoDefault(false);
    QObject::connect(m_pReconnect, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(m_pExit, &QPushButton::clicked, this, [this] { OnBnClickedExit(); });

    auto* top = new QHBoxLayout;
    top->addWidget(m_pAnimation, 0, Qt::AlignVCenter);
    top->addWidget(m_pStatus, 1);
    auto* form = new QFormLayout;
    form->addRow("Extension:", m_pExtension);
    form->addRow("Password:", m_pPassword);
    form->addRow("", m_pSavePassword);
    form->addRow("Communications Manager:", m_pAddress);
    form->addRow("Port:", m_pPort);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pReconnect);
    buttons->addWidget(m_pCancel);
    buttons->addWidget(m_pExit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->addLayout(top);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setFixedWidth(460);
}

BOOL CReconnectingToServerWarning::OnInitDialog()
{
    PV_TRACE("CReconnectingToServerWarning::OnInitDialog");
    CDialog::OnInitDialog();
    // Without a settings object the fields stay empty and the dialog still opens.
    if (ClientSettings* settings = ClientSettings::Instance())
    {
        m_pExtension->setText(QString::fromStdString(settings->getValue1()));
        m_pPassword->SetSecureText(settings->getValue2());
        m_pAddress->setText(QString::fromStdString(settings->getConnectionServer()));
        m_pPort->setText(QString::number(settings->getConnectionPort()));
        m_pSavePassword->setChecked(settings->getSavePassword());
    }
    // The clip has to be open before SetAttempting starts playing it.
    m_pAnimation->Open(IDR_AVI_RECONNECTING);
    // The dialog opens in the attempting state but posts nothing: it takes the attempts as already
    // under way.
    SetAttempting(true);
    setWindowTitle("Halvendrix Console Reconnection");
    return TRUE;
}

// The two states are exact opposites: while attempting, only Cancel is enabled; while paused, the
// fields, Reconnect and Exit are. A new control needs its place here, or it stays usable in both
// states.
void CReconnectingToServerWarning::SetAttempting(bool attempting)
{
    m_pStatus->setText(attempting ? kAttempting : kPaused);
    // The fields are locked during an attempt, so what they show stays what was last loaded or
    // stored.
    for (QWidget* input :
         std::initializer_list<QWidget*>{m_pExtension, m_pPassword, m_pSavePassword, m_pAddress, m_pPort})
        input->setEnabled(!attempting);
    m_pExit->setEnabled(!attempting);
    m_pReconnect->setEnabled(!attempting);
    m_pCancel->setEnabled(attempting);
    // Plays from the first frame to the last (0xFFFF) and repeats without end (-1), until Stop.
    if (attempting)
        m_pAnimation->Play(0, 0xFFFF, static_cast<UINT>(-1));
    else
    {
        m_pAnimation->Stop();
        // Back to the first frame, so a paused dialog does not show the clip halted midway.
        m_pAnimation->SeekTo(0);
    }
}

// Copies the fields to the shared settings object and saves them once, after the last setter, so
// the file gets the whole set together. Does nothing when there is no settings object.
void CReconnectingToServerWarning::StoreSettings()
{
    ClientSettings* settings = ClientSettings::Instance();
    if (!settings)
        return;
    const bool save = m_pSavePassword->isChecked();
    settings->setValue1(m_pExtension->text().toStdString());
    // The password reaches the settings file only when it is to be saved.
    settings->setValue2(save ? m_pPassword->GetSecureText().str() : std::string());
    // Switched on at every store, whatever the save password box says.
    settings->setRememberUser(true);
    settings->setSavePassword(save);
    settings->setConnectionServer(m_pAddress->text().toStdString());
    settings->setConnectionPort(TextToInt(m_pPort->text().toStdString()));
    settings->SaveSettings();
}

void CReconnectingToServerWarning::OnOK()
{
    PV_TRACE("CReconnectingToServerWarning::OnOK");
    // OnOK can also be reached from the keyboard, where a disabled button does not stop it.
    // Without this test, Enter during an attempt would store the settings and post a second
    // request.
    if (!m_pReconnect->isEnabled())
        return;
    // Stored before the message is posted, so the edited address, port and login are in place when
    // the main window handles it.
    StoreSettings();
    SetAttempting(true);
    ::PostMessage(m_hMainWindow, WM_APP_SET_RECONNECTING, 1, 0);
}

void CReconnectingToServerWarning::OnCancel()
{
    PV_TRACE("CReconnectingToServerWarning::OnCancel");
    // Escape while already paused ends here. While attempting it acts as Cancel: it pauses the
    // attempts and leaves the dialog open.
    if (!m_pCancel->isEnabled())
        return;
    SetAttempting(false);
    ::PostMessage(m_hMainWindow, WM_APP_SET_RECONNECTING, 0, 0);
}

// Keeps the edited settings even though no reconnection follows, so the next start can use them.
void CReconnectingToServerWarning::OnBnClickedExit()
{
    PV_TRACE("CReconnectingToServerWarning::OnBnClickedExit");
    StoreSettings();
    ::PostMessage(m_hMainWindow, WM_APP_CALL_ON_EXIT, 0, 0);
    // The one place in this class that ends the dialog; Reconnect and Cancel only change its
    // state.
    EndDialog(IDCANCEL);
}
