/*
 * Edits the PBX and console connection settings and drives the Communications Manager's PBX link
 * from one page. InitControls copies the options into the members and UpdateData moves them to the
 * controls; ApplyValues takes the same path back. A connect or disconnect flips the connected flag
 * in the options at once, shows a transition and locks the button, and the page then waits for the
 * host to report the outcome through the IServerOptionsPage methods. StartWaiting and EndWaiting
 * keep the sheet's wait cursor balanced during that time.
 */
#include "CServerOptionsCommAndState.h"

#include "BoxConnectionClosingReasonText.h"
#include "CDialogThread.h"
#include "CDisconnectWarning.h"
#include "CLinkStateIndicator.h"
#include "CMessageBoxDialog.h"
#include "CTreePropSheet.h"
#include "DialogKit.h"
#include "DialogStrings.h"
#include "Logger.h"
#include "ServerOptions.h"
#include "TextToInt.h"
#include "TextUtil.h"
#include "UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
// What one display sets: the button's caption, whether the PBX host may be edited, the state text
// and the picture, the texts and the picture as resource ids.
struct DisplayRow
{
    UINT button;
    bool hostEnabled;
    UINT state;
    UINT animation;
};

// The button names the action that is possible next, so a connected or connecting link offers
// "Disconnect" and locks the host field. DisplayOther shares the disconnecting text but has the
// picture of a link that is down.
DisplayRow RowOf(CServerOptionsCommAndState::EDisplay display)
{
    switch (display)
    {
    case CServerOptionsCommAndState::DisplayConnected:
        return {IDS_BUTTON_DISCONNECT, false, IDS_STATE_CONNECTED, IDR_AVI_LINK_CONNECTED};
    case CServerOptionsCommAndState::DisplayDisconnected:
        return {IDS_BUTTON_CONNECT, true, IDS_STATE_DISCONNECTED, IDR_AVI_LINK_DISCONNECTED};
    case CServerOptionsCommAndState::DisplayConnecting:
        return {IDS_BUTTON_DISCONNECT, false, IDS_STATE_CONNECTING, IDR_AVI_LINK_TRANSITION};
    case CServerOptionsCommAndState::DisplayDisconnecting:
        return {IDS_BUTTON_CONNECT, true, IDS_STATE_DISCONNECTING, IDR_AVI_LINK_TRANSITION};
    default:
        return {IDS_BUTTON_CONNECT, true, IDS_STATE_DISCONNECTING, IDR_AVI_LINK_DISCONNECTED};
    }
}

} // namespace

CServerOptions* CServerOptionsCommAndState::Options() const
{
    return m_pHost ? &m_pHost->GetOptions() : nullptr;
}

CServerOptionsCommAndState::CServerOptionsCommAndState(IServerOptionsPagesHost* host)
    : CPropertyPage(978, "Communication"), m_pHost(host)
{
    m_pHostEdit = RegisterControl(1156, new QLineEdit);
    m_pPBXPort = RegisterControl(1002, new QLineEdit);
    m_pPBXPortLabel = RegisterControl(1121, DialogKit::Label("Port:"));
    m_pConsolePort = RegisterControl(1119, new QLineEdit);
    m_pConsolePort->setValidator(new QIntValidator(1, 65535, m_pConsolePort));
    m_pConsolePort->setMaximumWidth(90);
    m_pWarning = RegisterControl(1131, new QCheckBox("with a "));
    m_pTimeout = RegisterControl(1141, new QSpinBox);
    // QSpinBox clamps to this range: a stored timeout of 1500 shows as 999, and the next
    // UpdateData(TRUE) reads 999 back into m_nWarningTimeout.
    m_pTimeout->setRange(0, 999);
    m_pTimeout->setMaximumWidth(80);
    // The same spin box is registered under a second id, so 1141 and 1148 name one control.
    RegisterControl(1148, m_pTimeout);
    m_pTimeoutLabel = RegisterControl(1149, DialogKit::Label("s warning timeout."));
    m_pServerIPs = RegisterControl(1170, new QComboBox);
    m_pConnect = RegisterControl(1114, static_cast<QPushButton*>(DialogKit::ConsoleButton("Connect", 110)));
    m_pState = RegisterControl(1120, DialogKit::Label(""));
    QFont bold = m_pState->font();
    bold.setBold(true);
    m_pState->setFont(bold);
    m_pAnimation = RegisterControl(1159, new CLinkStateIndicator);
    m_pWizardNotice = RegisterControl(1457, DialogKit::Label("The console administration applies to this "
                                                             "computer's Communications Manager."));
    m_pWizardNotice->setWordWrap(true);

    auto* pbx = new QGroupBox("Phone System Connection");
    auto* pbxGrid = new QGridLayout(pbx);
    pbxGrid->addWidget(DialogKit::Label("System IP:"), 0, 0);
    pbxGrid->addWidget(m_pHostEdit, 0, 1, 1, 2);
    pbxGrid->addWidget(m_pPBXPortLabel, 1, 0);
    pbxGrid->addWidget(m_pPBXPort, 1, 1);
    auto* state = new QHBoxLayout;
    state->addWidget(m_pAnimation);
    state->addWidget(m_pState, 1);
    state->addWidget(m_pConnect);
    pbxGrid->addLayout(state, 2, 0, 1, 3);
    auto* warning = new QHBoxLayout;
    warning->addWidget(DialogKit::Label("Disconnect"));
    warning->addWidget(m_pWarning);
    warning->addWidget(m_pTimeout);
    warning->addWidget(m_pTimeoutLabel);
    warning->addStretch(1);
    pbxGrid->addLayout(warning, 3, 0, 1, 3);
    pbxGrid->setColumnStretch(2, 1);

    auto* console = new QGroupBox("Console Connection Options");
    auto* consoleForm = new QFormLayout(console);
    consoleForm->addRow("Communications Manager IP Address:", m_pServerIPs);
    consoleForm->addRow("Port:", m_pConsolePort);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    layout->addWidget(pbx);
    layout->addWidget(console);
    layout->addWidget(m_pWizardNotice);
    layout->addStretch(1);

    QObject::connect(m_pConnect, &QPushButton::clicked, this,
                     [this] { OnBnClickedButtonConnectDisconnect(); });
    // The clicked signal comes from the user, not from setChecked, so code that sets the box has
    // to call the handler itself to bring the timeout field into line.
    QObject::connect(m_pWarning, &QCheckBox::clicked, this, [this] { OnBnClickedCheckEnableWarning(); });
    // textEdited ignores setText. With textChanged, filling the host field in DoDataExchange would
    // run UpdateData(TRUE) halfway through and overwrite m_nPBXPort with the old text of a port
    // field not yet filled.
    QObject::connect(m_pHostEdit, &QLineEdit::textEdited, this, [this] { OnEnChangePvLocation(); });
}

// OnDestroy detaches the page as well, so DetachPage can be called twice for one page; this call
// covers a page that is deleted without OnDestroy.
CServerOptionsCommAndState::~CServerOptionsCommAndState()
{
    if (m_pHost)
        m_pHost->DetachPage(this);
}

// Values outside 0 to 3, such as the -1 that OnInitDialog also tests for, become DisplayOther.
CServerOptionsCommAndState::EDisplay CServerOptionsCommAndState::DisplayForState(int nState)
{
    switch (nState)
    {
    case 0:
        return DisplayConnected;
    case 1:
        return DisplayDisconnected;
    case 2:
        return DisplayConnecting;
    case 3:
        return DisplayDisconnecting;
    default:
        return DisplayOther;
    }
}

// Carries values without judging them and so never refuses; the host and PBX port are checked
// where a connection is started. The warning check box and m_serverIPs are not part of the
// exchange: InitControls, OnInitDialog and ApplyValues handle them directly.
bool CServerOptionsCommAndState::DoDataExchange(bool bSaveAndValidate)
{
    if (bSaveAndValidate)
    {
        m_strPBXHost = FromQString(m_pHostEdit->text());
        m_nPBXPort = TextToInt(m_pPBXPort->text().toStdString());
        m_nConsolePort = TextToInt(m_pConsolePort->text().toStdString());
        m_nWarningTimeout = m_pTimeout->value();
    }
    else
    {
        m_pHostEdit->setText(ToQString(m_strPBXHost));
        m_pPBXPort->setText(QString::number(m_nPBXPort));
        m_pConsolePort->setText(QString::number(m_nConsolePort));
        m_pTimeout->setValue(m_nWarningTimeout);
    }
    return true;
}

// Reports to the sheet with code 2, the code OnOptionsValidationError uses for an invalid host, or
// clears the error with 0. Outside a sheet it does nothing.
void CServerOptionsCommAndState::SetValidationError(bool bError)
{
    if (CTreePropSheet* sheet = GetSheet())
        sheet->SetOptionsValidationError(bError, bError ? 2 : 0);
}

// Applies the row of a display, then the extras that depend on it. The two transitions also start
// the waiting state; the settled displays do not end it, which is left to the methods that receive
// the outcome.
void CServerOptionsCommAndState::ShowDisplay(EDisplay display)
{
    DisplayRow row = RowOf(display);
    m_pConnect->setText(ToQString(DlgLoadString(row.button)));
    m_pHostEdit->setEnabled(row.hostEnabled);
    m_pState->setText(ToQString(DlgLoadString(row.state)));
    m_pAnimation->Play(row.animation);
    if (display == DisplayDisconnected)
    {
        m_pTimeout->setEnabled(false);
    }
    else if (display == DisplayConnecting)
    {
        m_pWarning->setEnabled(true);
        // Called after the box is enabled, so that the timeout field follows the box's current
        // tick.
        OnBnClickedCheckEnableWarning();
        StartWaiting();
    }
    else if (display == DisplayDisconnecting)
    {
        m_pTimeout->setEnabled(false);
        m_pTimeoutLabel->setEnabled(false);
        m_pWarning->setEnabled(false);
        StartWaiting();
    }
}

// Locks the button on each call but takes the wait cursor once. The guard matters because a click
// on the button gets here twice, through ShowDisplay and then directly, while EndWaiting releases
// the cursor a single time.
void CServerOptionsCommAndState::StartWaiting()
{
    m_pConnect->setEnabled(false);
    if (m_bWaiting)
        return;
    m_bWaiting = true;
    if (CTreePropSheet* sheet = GetSheet())
    {
        sheet->SetShowWaitCursor(true);
        sheet->BeginWaitCursor();
    }
}

// Releases the cursor but leaves the button locked; the methods that end a transition enable it
// themselves.
void CServerOptionsCommAndState::EndWaiting()
{
    if (!m_bWaiting)
        return;
    m_bWaiting = false;
    if (CTreePropSheet* sheet = GetSheet())
    {
        sheet->EndWaitCursor();
        sheet->SetShowWaitCursor(false);
    }
}

// Loads the page from the options. It runs when the page opens and again from
// OnRefreshOptionValues, so it has to be repeatable. The members are filled before
// UpdateData(FALSE), which copies them to the controls.
void CServerOptionsCommAndState::InitControls()
{
    PV_TRACE("CServerOptionsCommAndState::InitControls");
    // The hidden port field still takes part in DoDataExchange: the stored port passes through it,
    // is checked on connect and is written back unchanged.
    m_pPBXPortLabel->hide();
    m_pPBXPort->hide();
    CServerOptions* options = Options();
    if (!options)
        return;
    m_nPBXPort = options->GetPort();
    m_strPBXHost = options->GetPBXIP();
    m_nConsolePort = options->GetServerPort();
    m_serverIPs = options->GetServerIPs();
    m_nWarningTimeout = options->GetDisconnectWarningTimeout();
    m_pWarning->setChecked(options->GetDisconnectWarningEnabled());
    SetValidationError(!IsAlphaNumDotDash(m_strPBXHost));
    UpdateData(FALSE);
    ShowDisplay(DisplayForState(options->GetServerState()));
    // Comes after ShowDisplay, so the check box has the last word on whether the timeout field is
    // enabled.
    OnBnClickedCheckEnableWarning();
}

BOOL CServerOptionsCommAndState::OnInitDialog()
{
    PV_TRACE("CServerOptionsCommAndState::OnInitDialog");
    CPropertyPage::OnInitDialog();
    InitControls();
    // Attached after InitControls, so the controls already hold their values when the host first
    // learns of the page.
    if (m_pHost)
        m_pHost->AttachPage(this);
    CServerOptions* options = Options();
    // Applies when the link is down and not in transition: state 1 or -1 with the connected flag
    // off. The queued call uses the page as its context object, so Qt drops it if the page is
    // destroyed first.
    if (options && !options->IsServerConnected() &&
        (options->GetServerState() == 1 || options->GetServerState() == -1))
    {
        m_pWarning->setEnabled(false);
        // Once the sheet is up: the box stands over it.
        if (m_pHost && m_pHost->IsWizardMode())
            QMetaObject::invokeMethod(this, [this] { OnWizardModeServerDisconnected(); }, Qt::QueuedConnection);
    }
    m_pServerIPs->clear();
    for (const CString& address : m_serverIPs)
        m_pServerIPs->addItem(ToQString(address));
    if (!m_serverIPs.empty())
        m_pServerIPs->setCurrentIndex(0);
    // A single address leaves nothing to choose, so the list is locked.
    m_pServerIPs->setEnabled(m_serverIPs.size() != 1);
    if (options &&
        (options->GetServerAutoReconnectState() == 0 || options->GetServerAutoReconnectState() == 2) &&
        m_pHost)
        m_pHost->PostDisplayReconnectingServerToPBXDialog();
    m_pWizardNotice->setVisible(m_pHost && m_pHost->IsWizardMode());
    return TRUE;
}

// Runs on each edit by the user, so the sheet's error flag follows the text as it is typed.
void CServerOptionsCommAndState::OnEnChangePvLocation()
{
    UpdateData(TRUE);
    SetValidationError(!IsAlphaNumDotDash(m_strPBXHost));
}

// Shows the message for a code in a dialog on its own thread: 2 for a host with characters that
// are not accepted, 3 for its length, 4 for the port. The thread is created suspended so that its
// caption is set before it runs; with another code it runs without a caption set here.
void CServerOptionsCommAndState::OnOptionsValidationError(int code)
{
    PV_TRACE("CServerOptionsCommAndState::OnOptionsValidationError");
    auto thread = AfxBeginThread<CDialogThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!thread)
        return;
    if (code == 2)
        thread->SetCaption(DlgLoadString(IDS_INVALID_PBX_HOST));
    else if (code == 3)
        thread->SetCaption(DlgLoadString(IDS_PBX_HOST_LENGTH));
    else if (code == 4)
        thread->SetCaption(DlgLoadString(IDS_INVALID_PBX_PORT));
    thread->SetPostCloseOnOK(false);
    thread->ResumeThread();
}

// Makes the timeout field and its label follow the check box. InitControls, ShowDisplay and
// OnDisconnectWarningClosed also call it directly.
void CServerOptionsCommAndState::OnBnClickedCheckEnableWarning()
{
    bool on = m_pWarning->isChecked();
    if (!on)
        m_pWarning->setChecked(false);
    m_pTimeout->setEnabled(on);
    m_pTimeoutLabel->setEnabled(on);
}

// Chooses its direction from the connected flag in the options, not from the button's caption.
// Disconnecting either starts the timed warning or cuts the link at once; connecting validates
// first and returns with nothing changed in the options if a check fails.
void CServerOptionsCommAndState::OnBnClickedButtonConnectDisconnect()
{
    PV_TRACE("CServerOptionsCommAndState::OnBnClickedButtonConnectDisconnect");
    CServerOptions* options = Options();
    if (!options || !m_pHost)
        return;
    UpdateData(TRUE);
    if (options->IsServerConnected())
    {
        if (m_pWarning->isChecked())
        {
            m_pHost->PostSendDisconnectServerWarning(m_nWarningTimeout);
            // Created suspended, so that the timeout, the initiator mode and the host are set
            // before the thread runs. The page keeps the pointer until OnDisconnectWarningClosed.
            m_pWarningThread =
                AfxBeginThread<CDisconnectWarningThread>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
            m_pWarningThread->SetWarningTimeout(m_nWarningTimeout);
            m_pWarningThread->SetInitiatorMode(true);
            m_pWarningThread->SetHost(m_pHost->GetDisconnectWarningHost());
            m_pWarningThread->ResumeThread();
        }
        else
            m_pHost->DisconnectServer();
        // The flag changes when the disconnect is requested, not when it is complete. If the
        // warning is aborted, OnDisconnectWarningClosed sets it back to true.
        options->SetServerConnected(false);
        ShowDisplay(DisplayDisconnecting);
    }
    else
    {
        // The PBX host and port are checked before they go to the Communications Manager, which
        // refuses an address that cannot be valid.
        if (!IsAlphaNumDotDash(m_strPBXHost))
        {
            SetValidationError(true);
            OnOptionsValidationError(2);
            return;
        }
        // Both ends are refused with the same code: an empty host and one of 254 characters each
        // give 3, while 253 characters pass.
        if (m_strPBXHost.IsEmpty() || m_strPBXHost.GetLength() > 253)
        {
            OnOptionsValidationError(3);
            return;
        }
        if (m_nPBXPort < 1 || m_nPBXPort > 65535)
        {
            OnOptionsValidationError(4);
            return;
        }
        // Stored before ConnectServer, so the options already hold the new values when the host is
        // asked to connect. The console port and the warning settings are not stored here; they
        // wait for ApplyValues.
        options->SetPort(m_nPBXPort);
        options->SetServerIPs(m_serverIPs);
        options->SetPBXIP(m_strPBXHost);
        m_pHost->ConnectServer();
        options->SetServerConnected(true);
        ShowDisplay(DisplayConnecting);
    }
    m_pAnimation->Play(IDR_AVI_LINK_TRANSITION);
    StartWaiting();
    UpdateData(FALSE);
}

// Follows a link change reported by the host: 1 for connecting, 2 for disconnecting, and other
// codes are ignored. It only updates the flag and the display and asks the host for nothing, so
// the report cannot start a second connect or disconnect.
void CServerOptionsCommAndState::OnServerConnectionEvent(int code)
{
    PV_TRACE("CServerOptionsCommAndState::OnServerConnectionEvent");
    CServerOptions* options = Options();
    if (!options)
        return;
    if (code == 1)
    {
        options->SetServerConnected(true);
        ShowDisplay(DisplayConnecting);
    }
    else if (code == 2)
    {
        options->SetServerConnected(false);
        ShowDisplay(DisplayDisconnecting);
        m_pWarning->setChecked(false);
    }
    else
        return;
    m_pAnimation->Play(IDR_AVI_LINK_TRANSITION);
    StartWaiting();
    UpdateData(FALSE);
}

// Reads the result from the flag set when the transition began: after a connect the flag is true,
// so the connected row is shown. The button's caption is not set here, because the connecting and
// connected rows share "Disconnect" and the disconnecting and disconnected rows share "Connect".
void CServerOptionsCommAndState::OnConnectionTransitionEnded()
{
    PV_TRACE("CServerOptionsCommAndState::OnConnectionTransitionEnded");
    m_pConnect->setEnabled(true);
    bool connected = Options() && Options()->IsServerConnected();
    DisplayRow row = RowOf(connected ? DisplayConnected : DisplayDisconnected);
    m_pState->setText(ToQString(DlgLoadString(row.state)));
    m_pHostEdit->setEnabled(row.hostEnabled);
    m_pAnimation->Play(row.animation);
    EndWaiting();
}

// Clears the flag that the connect attempt had set in advance, so the next click tries to connect
// again, and unlocks the host field for correction.
void CServerOptionsCommAndState::OnConnectionFailed()
{
    PV_TRACE("CServerOptionsCommAndState::OnConnectionFailed");
    m_pConnect->setEnabled(true);
    if (Options())
        Options()->SetServerConnected(false);
    m_pConnect->setText(ToQString(DlgLoadString(IDS_BUTTON_CONNECT)));
    m_pState->setText(ToQString(DlgLoadString(IDS_STATE_DISCONNECTED)));
    m_pAnimation->Play(IDR_AVI_LINK_DISCONNECTED);
    EndWaiting();
    m_pHostEdit->setEnabled(true);
    UpdateData(FALSE);
}

// If the warning ran its course, the page goes on waiting for the end of the disconnect. If it was
// aborted, the link is still up, so the button, texts, picture and connected flag go back to the
// connected state.
void CServerOptionsCommAndState::OnDisconnectWarningClosed(bool aborted)
{
    PV_TRACE("CServerOptionsCommAndState::OnDisconnectWarningClosed");
    // The thread ends when the main window or the sheet stops it; the page only lets go of it.
    m_pWarningThread.reset();
    if (!aborted)
        return;
    m_pConnect->setEnabled(true);
    m_pAnimation->Play(IDR_AVI_LINK_CONNECTED);
    m_pWarning->setEnabled(true);
    OnBnClickedCheckEnableWarning();
    m_pConnect->setText(ToQString(DlgLoadString(IDS_BUTTON_DISCONNECT)));
    m_pState->setText(ToQString(DlgLoadString(IDS_STATE_CONNECTED)));
    EndWaiting();
    if (Options())
        Options()->SetServerConnected(true);
}

// CR_NO_PBX_CONFIG_REPLY gets no message box. The host field is unlocked in either case, so that
// the address can be corrected.
void CServerOptionsCommAndState::OnWizardModeServerDisconnected()
{
    PV_TRACE("CServerOptionsCommAndState::OnWizardModeServerDisconnected");
    int reason = m_pHost ? m_pHost->GetBoxDisconnectReason() : 0;
    if (reason != CR_NO_PBX_CONFIG_REPLY && Options())
    {
        CString text = BoxConnectionClosingReasonToMsg(static_cast<BoxConnectionClosingReason>(reason), 5101,
                                                       Options()->GetCurrentPBXIP(),
                                                       Options()->GetCurrentPort(), "unknown", 0);
        MessageBox(this, text, DlgLoadString(IDS_ADMIN_CAPTION), MB_OK);
    }
    m_pHostEdit->setEnabled(true);
}

void CServerOptionsCommAndState::ApplyValues()
{
    PV_TRACE("CServerOptionsCommAndState::ApplyValues");
    CServerOptions* options = Options();
    // A page that was never created still has its default members, such as port 0 and an empty
    // host, and applying those would overwrite the stored options.
    if (!options || !IsPageCreated())
        return;
    UpdateData(TRUE);
    options->SetPort(m_nPBXPort);
    options->SetServerIPs(m_serverIPs);
    options->SetPBXIP(m_strPBXHost);
    // Compared before SetServerPort, since afterwards the two values would match and the notice
    // would never appear.
    if (options->GetServerPort() != m_nConsolePort)
        MessageBox(this, DlgLoadString(IDS_PORT_CHANGE_NOTICE), DlgLoadString(IDS_ADMIN_CAPTION), MB_OK);
    options->SetServerPort(m_nConsolePort);
    options->SetDisconnectWarningEnabled(m_pWarning->isChecked());
    options->SetDisconnectWarningTimeout(m_nWarningTimeout);
}

void CServerOptionsCommAndState::OnOK()
{
    ApplyValues();
}

void CServerOptionsCommAndState::OnDestroy()
{
    PV_TRACE("CServerOptionsCommAndState::OnDestroy");
    // A page closed during a transition would otherwise leave the sheet's wait cursor on.
    EndWaiting();
    if (m_pHost)
        m_pHost->DetachPage(this);
}

CString CServerOptionsCommAndState::GetStateText() const
{
    return FromQString(m_pState->text());
}

CString CServerOptionsCommAndState::GetButtonText() const
{
    return FromQString(m_pConnect->text());
}

UINT CServerOptionsCommAndState::GetAnimationId() const
{
    return m_pAnimation->GetAnimationId();
}
