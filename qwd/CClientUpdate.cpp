/*
 * Builds the download window in code and moves its bar and labels as packet notices arrive. The
 * packet count and update mode are plain values read in OnInitDialog, so they have to be set
 * before the dialog opens. The notices come through the message handler registered at the end of
 * the constructor, and the cancel button ends the dialog with IDCANCEL.
 */
#include "CClientUpdate.h"

#include "Logger.h"
#include "QwdMessages.h"
#include "QwdResource.h"
#include "QwdTheme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CClientUpdate::CClientUpdate(CWnd* pParent) : CDialog(IDD_CLIENT_UPDATE, pParent)
{
    setWindowTitle("Halvendrix Console Update");
    // CustomizeWindowHint with the title hint alone leaves a title bar without a close button; as
    // OnOK and OnCancel do nothing, Cancel Update is the user's way out.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QwdTheme::PrepareWindow(this);

    auto* mark = new QLabel;
    mark->setPixmap(QwdTheme::Mark(40));
    auto* heading = new QLabel("Please wait for the update to be downloaded.");
    heading->setObjectName("UpdateHeading");
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    QPalette ink = heading->palette();
    ink.setColor(QPalette::WindowText, QwdTheme::Ink());
    heading->setPalette(ink);

    m_pOptional = RegisterControl(IDC_OPTIONAL_UPDATE, new QLabel("This is an optional update."));
    QPalette accent = m_pOptional->palette();
    accent.setColor(QPalette::WindowText, QwdTheme::Accent());
    m_pOptional->setPalette(accent);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(heading);
    texts->addWidget(m_pOptional);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(mark, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    m_pProgress = RegisterControl(IDC_UPDATE_PROGRESS, new QProgressBar);
    m_pProgress->setTextVisible(false);
    m_pProgress->setFixedHeight(18);

    m_pPacket = RegisterControl(IDC_PACKET_NUMBER, new QLabel("pk"));
    m_pPacketCount = RegisterControl(IDC_PACKET_COUNT, new QLabel("pk cnt"));
    auto* count = new QHBoxLayout;
    count->setSpacing(4);
    count->addWidget(new QLabel("Received packet "));
    count->addWidget(m_pPacket);
    count->addWidget(new QLabel("of"));
    count->addWidget(m_pPacketCount);
    count->addStretch(1);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    m_pCancel = RegisterControl(IDC_CANCEL_UPDATE, new QPushButton("Cancel Update"));
    m_pCancel->setMinimumWidth(120);
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnBnClickedButtonCancelUpdate(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pCancel);

    // The layouts built above have no parent yet; adding them to the dialog's own layout also
    // makes the dialog the parent, and so the owner, of their widgets.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(12);
    layout->addLayout(top);
    layout->addWidget(m_pProgress);
    layout->addLayout(count);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setFixedWidth(460);

    AddMessageHandler(WM_APP_NEW_PACKET_RECEIVED, &CClientUpdate::OnNewPacketReceived);
}

CClientUpdate::~CClientUpdate() = default;

BOOL CClientUpdate::OnInitDialog()
{
    PV_TRACE("CClientUpdate::OnInitDialog");
    CDialog::OnInitDialog();
    m_pPacket->setText("0");
    m_pOptional->setVisible(m_updateMode == UpdateModeOptional);
    m_pPacketCount->setText(QString::number(m_nNoOfPackets));
    // The bar's range is a full int: any packet count fits.
    m_pProgress->setRange(0, std::max(0, m_nNoOfPackets));
    // The bar has to start at 0, not at Qt's unset value of -1, or the first packet would only
    // bring it to 0 and the last would leave it one step short.
    m_pProgress->setValue(0);
    m_pCancel->setEnabled(true);
    // Comes after the optional note is shown or hidden, as that changes the height needed.
    adjustSize();
    return TRUE;
}

LRESULT CClientUpdate::OnNewPacketReceived(WPARAM wParam, LPARAM)
{
    // One step per packet; the bar stays full rather than starting over past its end.
    m_pProgress->setValue(std::min(m_pProgress->value() + 1, m_pProgress->maximum()));
    // The label follows the packet's index, so index 0 shows as 1, while the bar counts notices.
    m_pPacket->setText(QString::number(static_cast<qulonglong>(wParam) + 1));
    return 1;
}

void CClientUpdate::OnBnClickedButtonCancelUpdate()
{
    PV_TRACE("CClientUpdate::OnBnClickedButtonCancelUpdate");
    EndDialog(IDCANCEL);
}
