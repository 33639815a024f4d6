/*
 * Counts down in one-second timer ticks, with the progress bar's value as the only record of the
 * seconds passed. The timeout, the mode and the destinations have to be set before the dialog
 * opens, because OnInitDialog sets up the buttons, range and text from them once. In initiator
 * mode the count ends by itself or by a button, and the result is posted to the main window and,
 * if there is one, the options page. In the other mode the dialog only displays the count and does
 * not end itself.
 */
#include "CDisconnectWarning.h"

#include "Logger.h"
#include "PardovanceAttendantClientCore.h"
#include "QwdTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr int IDD_DISCONNECT_WARNING = 992;
constexpr int IDC_PROGRESS = 1150;
constexpr int IDC_TEXT = 1151;
constexpr int IDC_CLOSE_CONSOLE = 1152;
constexpr int IDC_DISCONNECT_NOW = 1153;
constexpr int IDC_ABORT = 1154;
constexpr UINT_PTR TIMER_COUNTDOWN = 1;
} // namespace

CDisconnectWarning::CDisconnectWarning(CWnd* pParent) : CDialog(IDD_DISCONNECT_WARNING, pParent)
{
    setWindowTitle("Disconnecting server");
    // Customized hints with only a title leave out the close button, so the window cannot be
    // dismissed from its title bar.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    QwdTheme::PrepareWindow(this);
    m_pText = RegisterControl(IDC_TEXT, new QLabel);
    m_pText->setWordWrap(true);
    m_pProgress = RegisterControl(IDC_PROGRESS, new QProgressBar);
    m_pProgress->setTextVisible(false);
    m_pProgress->setStyleSheet("QProgressBar { background: rgb(164,195,243); }");
    m_pDisconnectNow = RegisterControl(IDC_DISCONNECT_NOW, new QPushButton("Disconnect Now"));
    m_pAbort = RegisterControl(IDC_ABORT, new QPushButton("Abort Disconnection"));
    m_pCloseConsole = RegisterControl(IDC_CLOSE_CONSOLE, new QPushButton("Close Console"));
    QObject::connect(m_pDisconnectNow, &QPushButton::clicked, this, [this] { DisconnectNow(); });
    QObject::connect(m_pAbort, &QPushButton::clicked, this, [this] { Abort(); });
    QObject::connect(m_pCloseConsole, &QPushButton::clicked, this, [this] { CloseConsole(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pDisconnectNow);
    buttons->addWidget(m_pAbort);
    buttons->addWidget(m_pCloseConsole);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->addWidget(m_pText);
    layout->addWidget(m_pProgress);
    layout->addLayout(buttons);
    setFixedWidth(480);
}

// The page handle may be null, and then only the main window is told.
void CDisconnectWarning::SetDestinations(HWND hMainWindow, HWND hOptionsPage)
{
    m_hMainWindow = hMainWindow;
    m_hOptionsPage = hOptionsPage;
}

BOOL CDisconnectWarning::OnInitDialog()
{
    PV_TRACE("CDisconnectWarning::OnInitDialog");
    CDialog::OnInitDialog();
    m_pDisconnectNow->setVisible(m_bInitiator);
    m_pAbort->setVisible(m_bInitiator);
    m_pCloseConsole->setVisible(!m_bInitiator);
    // The range is held within 0 to 65535: a timeout of 70000 gives 65535 and -5 gives 0, which
    // ends the count on the first tick.
    m_pProgress->setRange(0, m_nTimeout > 0xFFFF ? 0xFFFF : (m_nTimeout < 0 ? 0 : m_nTimeout));
    // A new QProgressBar holds -1, so without this the count would start one step too low.
    m_pProgress->setValue(0);
    ShowRemaining(m_nTimeout);
    SetTimer(TIMER_COUNTDOWN, 1000);
    return TRUE;
}

void CDisconnectWarning::ShowRemaining(int seconds)
{
    CString text;
    if (m_bInitiator)
        text.Format(
            "The Halvendrix Console Communications Manager will be disconnected in %d seconds. \n You can "
            "abort or skip the timeout by using the buttons below.",
            seconds);
    else
        text.Format(
            "The Halvendrix Console Communications Manager will be disconnected in %d seconds.\n You should "
            "terminate all your current actions.",
            seconds);
    m_pText->setText(QString::fromStdString(text.str()));
}

void CDisconnectWarning::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != TIMER_COUNTDOWN)
        return;
    int position = m_pProgress->value();
    // With a timeout of 10, the first tick shows 9 and sets the bar to 1, the tenth shows 0 and
    // sets it to 10, and the eleventh arrives here.
    if (position >= m_pProgress->maximum())
    {
        KillTimer(TIMER_COUNTDOWN);
        if (m_bInitiator)
            DisconnectNow();
        return;
    }
    ShowRemaining(m_nTimeout - position - 1);
    m_pProgress->setValue(position + 1);
}

void CDisconnectWarning::DisconnectNow()
{
    // Reached from the button and from the timer; stopping the timer first keeps a later tick from
    // posting a second request.
    KillTimer(TIMER_COUNTDOWN);
    ::PostMessage(m_hMainWindow, WM_APP_SEND_DISCONNECT_SERVER, 0, 0);
    if (m_hOptionsPage)
        ::PostMessage(m_hOptionsPage, WM_APP_DISCONNECT_WARNING_DIALOG_CLOSED, 0, 0);
    EndDialog(IDOK);
}

void CDisconnectWarning::Abort()
{
    // Stopped before anything else, so the count cannot run out and disconnect after an abort.
    KillTimer(TIMER_COUNTDOWN);
    if (m_hOptionsPage)
        ::PostMessage(m_hOptionsPage, WM_APP_DISCONNECT_WARNING_DIALOG_CLOSED, 1, 0);
    ::PostMessage(m_hMainWindow, WM_APP_SEND_DISCONNECT_SERVER_WARNING_ABORTED, 0, 0);
    EndDialog(IDCANCEL);
}

// Only asks the main window to exit; the dialog and its count-down carry on meanwhile.
void CDisconnectWarning::CloseConsole()
{
    ::PostMessage(m_hMainWindow, WM_APP_CALL_ON_EXIT, 0, 0);
}

// The base class is not called, so Enter cannot end the dialog and the count-down with it.
void CDisconnectWarning::OnOK()
{
    PV_TRACE("CDisconnectWarning::OnOK");
}

// Likewise for Escape: an initiator has to use the Abort button, which also informs the other
// windows.
void CDisconnectWarning::OnCancel()
{
    PV_TRACE("CDisconnectWarning::OnCancel");
}
