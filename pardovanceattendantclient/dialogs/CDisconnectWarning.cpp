/*
 * Counts down to a disconnection in a small window, and runs that window from a thread class that
 * owns it. Mode and timeout must be set before the dialog opens, since OnInitDialog uses them to
 * choose the buttons, size the bar and start the timer. From then on the bar's value is the only
 * count of elapsed ticks, and the timer handler derives the remaining seconds from it. The buttons
 * and, in initiator mode, the end of the countdown report to the host, which may be null.
 */
#include "CDisconnectWarning.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

IMPLEMENT_DYNCREATE(CDisconnectWarningThread)

CDisconnectWarning::CDisconnectWarning(CWnd* pParent) : CDialog(992, pParent)
{
    setWindowTitle("Disconnecting server");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    ConsoleLook::PrepareDialog(this);
    m_pText = RegisterControl(1151, DialogKit::Label(""));
    m_pText->setWordWrap(true);
    m_pText->setMinimumHeight(44);
    m_pProgress = RegisterControl(1150, new QProgressBar);
    m_pProgress->setTextVisible(false);
    m_pProgress->setFixedHeight(16);
    m_pProgress->setStyleSheet(
        "QProgressBar { background: rgb(164,195,243); border: 1px solid rgb(112,128,140); "
        "border-radius: 3px; } QProgressBar::chunk { background: rgb(47,102,144); }");
    m_pDisconnectNow =
        RegisterControl(1153, static_cast<QPushButton*>(DialogKit::ConsoleButton("Disconnect Now", 130)));
    m_pAbort = RegisterControl(
        1154, static_cast<QPushButton*>(DialogKit::ConsoleButton("Abort Disconnection", 150)));
    m_pCloseConsole =
        RegisterControl(1152, static_cast<QPushButton*>(DialogKit::ConsoleButton("Close Console", 130)));
    QObject::connect(m_pDisconnectNow, &QPushButton::clicked, this, [this] { OnBnClickedDisconnectNow(); });
    QObject::connect(m_pAbort, &QPushButton::clicked, this, [this] { OnBnClickedAbort(); });
    QObject::connect(m_pCloseConsole, &QPushButton::clicked, this, [this] { OnBnClickedCloseConsole(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(14);
    layout->addWidget(m_pText);
    layout->addWidget(m_pProgress);
    layout->addLayout(DialogKit::ButtonRow({m_pDisconnectNow, m_pAbort, m_pCloseConsole}));
    setFixedWidth(470);
}

CString CDisconnectWarning::FormatWarning(bool bInitiator, int nSeconds)
{
    char buffer[256];
    if (bInitiator)
        std::snprintf(
            buffer, sizeof buffer,
            "The Halvendrix Console Communications Manager will be disconnected in %d seconds. \n You can "
            "abort or skip the timeout by using the buttons below.",
            nSeconds);
    else
        std::snprintf(
            buffer, sizeof buffer,
            "The Halvendrix Console Communications Manager will be disconnected in %d seconds.\n You "
            "should terminate all your current actions.",
            nSeconds);
    return CString(buffer);
}

CString CDisconnectWarning::GetWarningText() const
{
    return FromQString(m_pText->text());
}

int CDisconnectWarning::GetProgress() const
{
    return m_pProgress->value();
}

BOOL CDisconnectWarning::OnInitDialog()
{
    PV_TRACE("CDisconnectWarning::OnInitDialog");
    CDialog::OnInitDialog();
    m_pText->setText(ToQString(FormatWarning(m_bInitiatorMode, m_nWarningTimeout)));
    m_pDisconnectNow->setVisible(m_bInitiatorMode);
    m_pAbort->setVisible(m_bInitiatorMode);
    m_pCloseConsole->setVisible(!m_bInitiatorMode);
    m_pProgress->setRange(0, static_cast<int16_t>(m_nWarningTimeout));
    m_pProgress->setValue(0);
    // One tick counts as one second whatever the period, so the text matches real time only at
    // 1000 ms.
    SetTimer(1, m_nTickPeriod);
    return TRUE;
}

// Each tick moves the bar one step and shows what is left. With a timeout of 3 the window opens at
// 3, the first three ticks show 2, 1 and 0 while the bar goes to 1, 2 and 3, and the fourth finds
// the bar at 3 and ends the countdown.
void CDisconnectWarning::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != 1)
        return;
    int position = m_pProgress->value();
    if (position >= m_nWarningTimeout)
    {
        // The timer stops before the host is called, so no later tick reports the end again. In
        // plain mode nothing else happens: the window stays, showing 0 seconds and a full bar.
        KillTimer(1);
        if (m_bInitiatorMode)
        {
            if (m_pHost)
                m_pHost->DisconnectNow();
            EndDialog(IDOK);
        }
        return;
    }
    m_pText->setText(ToQString(FormatWarning(m_bInitiatorMode, m_nWarningTimeout - position - 1)));
    m_pProgress->setValue(position + 1);
}

// Ends the countdown early with the same host call and result as when it runs out; the timer is
// stopped first so that a tick cannot disconnect as well.
void CDisconnectWarning::OnBnClickedDisconnectNow()
{
    PV_TRACE("CDisconnectWarning::OnBnClickedDisconnectNow");
    KillTimer(1);
    if (m_pHost)
        m_pHost->DisconnectNow();
    EndDialog(IDOK);
}

void CDisconnectWarning::OnBnClickedAbort()
{
    PV_TRACE("CDisconnectWarning::OnBnClickedAbort");
    KillTimer(1);
    if (m_pHost)
        m_pHost->AbortDisconnection();
    // IDCANCEL tells an aborted disconnection apart from one carried out, which ends with IDOK.
    EndDialog(IDCANCEL);
}

// Only passes the request on: the timer keeps running and the window stays open.
void CDisconnectWarning::OnBnClickedCloseConsole()
{
    PV_TRACE("CDisconnectWarning::OnBnClickedCloseConsole");
    if (m_pHost)
        m_pHost->CloseConsole();
}

BOOL CDisconnectWarningThread::InitInstance()
{
    PV_TRACE("CDisconnectWarningThread::InitInstance");
    // Done before the dialog is shown, because changing window flags hides a visible Qt widget.
    if (!m_dialog.IsInInitiatorMode())
        m_dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    RunDialog(m_dialog, nullptr);
    return TRUE; // runs until stopped
}
