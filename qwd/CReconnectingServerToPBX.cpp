/*
 * Builds a small dialog in code and reports the user's choice as the dialog result. The
 * constructor creates the controls and keeps the pointers that OnInitDialog and the click handlers
 * use. OnInitDialog starts the animation, and each click handler ends the dialog with its own
 * result code.
 */
#include "CReconnectingServerToPBX.h"

#include "Logger.h"
#include "QwdResource.h"
#include "QwdTheme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CReconnectingServerToPBX::CReconnectingServerToPBX(CWnd* pParent) : CDialog(IDD_RECONNECTING_SERVER_TO_PBX, pParent)
{
    setWindowTitle("Halvendrix Console Reconnecting...");
    // CustomizeWindowHint turns off the default title bar controls, and only the title is added
    // back. Without a close button, the user answers with one of the two buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QwdTheme::PrepareWindow(this);

    m_pAnimation = RegisterControl(IDC_RECONNECT_ANIMATION, new CAnimateCtrl);
    m_pAnimation->setFixedSize(140, 44);

    auto* text = new QLabel("The Halvendrix Console Communications Manager has lost connection with the PBX.\n"
                            "Please wait while it attempts to reconnect.");
    text->setObjectName("ReconnectingText");
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, QwdTheme::Ink());
    text->setPalette(palette);

    auto* body = new QHBoxLayout;
    body->setSpacing(18);
    body->addWidget(m_pAnimation, 0, Qt::AlignVCenter);
    // Stretch 1 gives the text the width that the fixed-size animation leaves, so it wraps inside
    // the 520 pixels set below.
    body->addWidget(text, 1);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    m_pCloseConsole = RegisterControl(IDC_CLOSE_CONSOLE, new QPushButton("Close Console"));
    m_pCancelReconnect = RegisterControl(IDC_CANCEL_RECONNECT, new QPushButton("Cancel Reconnect"));
    for (QPushButton* button : {m_pCloseConsole, m_pCancelReconnect})
        button->setMinimumWidth(128);
    QObject::connect(m_pCloseConsole, &QPushButton::clicked, this, [this] { OnBnClickedCloseConsole(); });
    QObject::connect(m_pCancelReconnect, &QPushButton::clicked, this, [this] { OnBnClickedCancelReconnect(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pCloseConsole);
    buttons->addWidget(m_pCancelReconnect);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(16);
    layout->addLayout(body);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setFixedWidth(520);
}

BOOL CReconnectingServerToPBX::OnInitDialog()
{
    PV_TRACE("CReconnectingServerToPBX::OnInitDialog");
    CDialog::OnInitDialog();
    m_pCloseConsole->setEnabled(true);
    m_pCancelReconnect->setEnabled(true);
    m_pAnimation->Open(IDR_AVI_RECONNECTING);
    // Plays from frame 0 to the last one (0xFFFF), and a repeat count of -1 loops until the window
    // ends.
    m_pAnimation->Play(0, 0xFFFF, static_cast<UINT>(-1));
    return TRUE;
}

void CReconnectingServerToPBX::OnBnClickedCloseConsole()
{
    PV_TRACE("CReconnectingServerToPBX::OnBnClickedCloseConsole");
    // Both buttons are disabled before the dialog ends, so a second click cannot give another
    // result.
    m_pCloseConsole->setEnabled(false);
    m_pCancelReconnect->setEnabled(false);
    EndDialog(IDOK);
}

void CReconnectingServerToPBX::OnBnClickedCancelReconnect()
{
    PV_TRACE("CReconnectingServerToPBX::OnBnClickedCancelReconnect");
    // As for Close Console, no further click is accepted once the choice is made.
    m_pCloseConsole->setEnabled(false);
    m_pCancelReconnect->setEnabled(false);
    EndDialog(IDCANCEL);
}
