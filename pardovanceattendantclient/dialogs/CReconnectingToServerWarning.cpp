/*
 * Lets the user watch, pause and correct the attempts to reach the Communications Manager again.
 * OnInitDialog fills the fields from the host's stored login and starts in the attempting state;
 * SetAttempting then switches the dialog between its two states, and the button handlers pair it
 * with calls to the host. The dialog makes no connection itself: it passes edited logins and the
 * pause, resume and exit requests to IReconnectingWarningHost. The thread class owns the dialog
 * and needs its host set before it starts running.
 */
#include "CReconnectingToServerWarning.h"

#include "CAnimateCtrl.h"
#include "CSecureEdit.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "QwdResource.h"
#include "TextToInt.h"
#include "UiText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

IMPLEMENT_DYNCREATE(CReconnectingToServerWarningThread)

namespace
{
const char* const kAttempting =
    "Attempting to reconnect to Halvendrix Console Communications Manager.\nPlease wait...";
const char* const kPaused =
    "Please select 'Reconnect' to reconnect to the Halvendrix Console Communications Manager.";
} // namespace

CReconnectingToServerWarning::CReconnectingToServerWarning(std::shared_ptr<IReconnectingWarningHost> host,
                                                           CWnd* pParent)
    : CDialog(5003, pParent), m_pHost(std::move(host))
{
    // CustomizeWindowHint without a close button hint leaves the close button off the title bar,
    // so the user has to choose one of the three buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    ConsoleLook::PrepareDialog(this);
    m_pStatus = RegisterControl(1000, DialogKit::Label(""));
    m_pStatus->setWordWrap(true);
    m_pAnimation = RegisterControl(1001, new CAnimateCtrl);
    m_pAnimation->setFixedSize(140, 44);
    m_pExtension = RegisterControl(1069, new QLineEdit);
    m_pPassword = RegisterControl(1070, new CSecureEdit);
    m_pSavePassword = RegisterControl(1071, new QCheckBox("Save password"));
    m_pAddress = RegisterControl(1141, new QLineEdit);
    m_pPort = RegisterControl(1119, new QLineEdit);
    m_pPort->setValidator(new QIntValidator(1, 65535, m_pPort));
    m_pReconnect = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("Reconnect")));
    m_pCancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    m_pExit = RegisterControl(1075, static_cast<QPushButton*>(DialogKit::ConsoleButton("Exit")));
    QObject::connect(m_pReconnect, &QPushButton::clicked, this, [this] { OnBnClickedReconnect(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    QObject::connect(m_pExit, &QPushButton::clicked, this, [this] { OnBnClickedExit(); });

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(m_pAnimation, 0, Qt::AlignVCenter);
    top->addWidget(m_pStatus, 1);

    auto* login = new QGroupBox("Login Information");
    auto* loginForm = new QFormLayout(login);
    loginForm->addRow("Extension:", m_pExtension);
    loginForm->addRow("Password:", m_pPassword);
    loginForm->addRow("", m_pSavePassword);
    auto* connection = new QGroupBox("Connection Options");
    auto* connectionForm = new QFormLayout(connection);
    connectionForm->addRow("Communications Manager IP:", m_pAddress);
    connectionForm->addRow("Communications Manager Port:", m_pPort);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(12);
    layout->addLayout(top);
    layout->addWidget(login);
    layout->addWidget(connection);
    layout->addLayout(DialogKit::ButtonRow({m_pReconnect, m_pCancel, m_pExit}));
    setFixedWidth(470);
}

BOOL CReconnectingToServerWarning::OnInitDialog()
{
    PV_TRACE("CReconnectingToServerWarning::OnInitDialog");
    CDialog::OnInitDialog();
    // Without a host the fields stay empty, and a stored port of 0 or less shows as an empty
    // field.
    if (m_pHost)
    {
        const SReconnectLogin login = m_pHost->GetStoredLogin();
        m_pExtension->setText(QString::fromStdString(login.extension));
        m_pPassword->SetSecureText(CString(login.password));
        m_pAddress->setText(QString::fromStdString(login.server));
        m_pPort->setText(login.port > 0 ? QString::number(login.port) : QString());
        m_pSavePassword->setChecked(login.savePassword);
    }
    // Opened before SetAttempting(true), which starts playing the clip.
    m_pAnimation->Open(IDR_AVI_RECONNECTING);
    SetAttempting(true);
    setWindowTitle("Halvendrix Console Reconnection");
    return TRUE;
}

// Cancel is enabled exactly when the other inputs are locked, so Reconnect cannot be clicked again
// while attempts run and the settings cannot be edited under them.
void CReconnectingToServerWarning::SetAttempting(bool bAttempting)
{
    for (QWidget* input : std::initializer_list<QWidget*>{m_pExtension, m_pPassword, m_pSavePassword,
                                                          m_pAddress, m_pPort, m_pExit, m_pReconnect})
        input->setEnabled(!bAttempting);
    m_pCancel->setEnabled(bAttempting);
    if (bAttempting)
    {
        m_pStatus->setText(kAttempting);
        // From frame 0 to the last frame (0xFFFF), repeated without end (-1) until Stop is called.
        m_pAnimation->Play(0, 0xFFFF, static_cast<UINT>(-1));
    }
    else
    {
        m_pStatus->setText(kPaused);
        m_pAnimation->Stop();
        m_pAnimation->SeekTo(0);
    }
}

CString CReconnectingToServerWarning::GetStatusText() const
{
    return FromQString(m_pStatus->text());
}

bool CReconnectingToServerWarning::AreInputsEnabled() const
{
    // The extension field stands for the whole group, since SetAttempting switches these inputs
    // together.
    return m_pExtension->isEnabled();
}

// Hands the host a complete login made from the current field contents; without a host it does
// nothing.
void CReconnectingToServerWarning::StoreInputs()
{
    if (!m_pHost)
        return;
    SReconnectLogin login;
    login.extension = m_pExtension->text().toStdString();
    login.password = m_pPassword->GetSecureText().GetString();
    login.savePassword = m_pSavePassword->isChecked();
    login.server = m_pAddress->text().toStdString();
    login.port = TextToInt(m_pPort->text().toStdString());
    m_pHost->StoreLogin(login);
}

// Pauses without storing anything: later edits reach the host through Reconnect or Exit.
void CReconnectingToServerWarning::OnBnClickedCancel()
{
    PV_TRACE("CReconnectingToServerWarning::OnBnClickedCancel");
    SetAttempting(false);
    if (m_pHost)
        m_pHost->SetReconnecting(false);
}

void CReconnectingToServerWarning::OnBnClickedReconnect()
{
    PV_TRACE("CReconnectingToServerWarning::OnBnClickedReconnect");
    // Stored first, so that the host has the corrected login before it is told to resume.
    StoreInputs();
    SetAttempting(true);
    if (m_pHost)
        m_pHost->SetReconnecting(true);
}

void CReconnectingToServerWarning::OnBnClickedExit()
{
    PV_TRACE("CReconnectingToServerWarning::OnBnClickedExit");
    StoreInputs();
    if (m_pHost)
        m_pHost->ExitConsole();
    // Ends the dialog directly, because OnOK and OnCancel are overridden to do nothing.
    EndDialog(IDCANCEL);
}

// Runs the dialog as the thread's whole work. m_pHost is copied into the dialog here, so a later
// SetHost does not reach it. By the MFC convention, FALSE ends the thread without entering its
// message loop.
BOOL CReconnectingToServerWarningThread::InitInstance()
{
    PV_TRACE("CReconnectingToServerWarningThread::InitInstance");
    m_pDialog = std::make_unique<CReconnectingToServerWarning>(m_pHost);
    RunDialog(*m_pDialog, nullptr);
    return FALSE;
}
