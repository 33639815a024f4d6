/*
 * Asks whether to complete a transfer or take the call back, and passes the answer to
 * ICallWindowsHost::TransferAnswered as true or false. CTransferConfirmThread creates the dialog
 * and runs it in its own InitInstance. Each button reports first and then ends the dialog.
 */
#include "CTransferConfirm.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

IMPLEMENT_DYNCREATE(CTransferConfirmThread)

CTransferConfirm::CTransferConfirm(bool bTransferEnabled, std::shared_ptr<ICallWindowsHost> calls,
                                   CWnd* pParent)
    : CDialog(890, pParent), m_bTransferEnabled(bTransferEnabled), m_pCalls(std::move(calls))
{
    setWindowTitle("Confirm transfer");
    // CustomizeWindowHint without a close button hint leaves the title bar without one. Together
    // with the empty OnOK and OnCancel, this makes the user answer through a button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    ConsoleLook::PrepareDialog(this);
    auto* text = DialogKit::Label("The transferred party has answered or the call reached voicemail.\n"
                                  "Complete the transfer, or take the call back?");
    text->setWordWrap(true);
    m_pTransfer = RegisterControl(1043, static_cast<QPushButton*>(DialogKit::ConsoleButton("Transfer")));
    m_pCancel = RegisterControl(1044, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    QObject::connect(m_pTransfer, &QPushButton::clicked, this, [this] { OnBnClickedTransfer(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(16);
    layout->addWidget(text);
    layout->addLayout(DialogKit::ButtonRow({m_pTransfer, m_pCancel}));
    setFixedWidth(380);
}

BOOL CTransferConfirm::OnInitDialog()
{
    PV_TRACE("CTransferConfirm::OnInitDialog");
    CDialog::OnInitDialog();
    m_pTransfer->setEnabled(m_bTransferEnabled);
    return TRUE;
}

void CTransferConfirm::OnBnClickedTransfer()
{
    PV_TRACE("CTransferConfirm::OnBnClickedTransfer");
    // The dialog may be made without a host; it then closes with its result code alone.
    if (m_pCalls)
        m_pCalls->TransferAnswered(true);
    EndDialog(IDOK);
}

void CTransferConfirm::OnBnClickedCancel()
{
    PV_TRACE("CTransferConfirm::OnBnClickedCancel");
    if (m_pCalls)
        m_pCalls->TransferAnswered(false);
    EndDialog(IDCANCEL);
}

// SetTransferEnabled and SetCalls have to be called before this runs, since the dialog takes both
// values in its constructor. GetDialog returns null until then.
BOOL CTransferConfirmThread::InitInstance()
{
    PV_TRACE("CTransferConfirmThread::InitInstance");
    m_pDialog = std::make_unique<CTransferConfirm>(m_bTransferEnabled, m_pCalls);
    RunDialog(*m_pDialog, nullptr);
    return FALSE; // the thread ends with its dialog
}
