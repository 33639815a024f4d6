/*
 * Asks the user what to do after a page and passes the answer to the call host. CAfterPageThread
 * builds the dialog from the values set on it, so SetShowReturnButton and SetCalls have to be
 * called before the thread starts. Both answers go the same way: tell the host through
 * AfterPageChosen, then end the dialog.
 */
#include "CAfterPageDialog.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"

#include <QPushButton>
#include <QVBoxLayout>

IMPLEMENT_DYNCREATE(CAfterPageThread)

CAfterPageDialog::CAfterPageDialog(bool bShowReturn, std::shared_ptr<ICallWindowsHost> calls, CWnd* pParent)
    : CDialog(936, pParent), m_bShowReturn(bShowReturn), m_pCalls(std::move(calls))
{
    setWindowTitle("After Page");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    ConsoleLook::PrepareDialog(this);
    // The text names only the buttons shown: without Return there is no call to go back to.
    auto* text = DialogKit::Label(bShowReturn ? "The page is on the air.\nReturn to the held call, or hang up."
                                              : "The page is on the air.\nHang up to end it.");
    m_pReturn = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("Return")));
    m_pHangUp = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Hang Up")));
    QObject::connect(m_pReturn, &QPushButton::clicked, this, [this] { OnBnClickedReturn(); });
    QObject::connect(m_pHangUp, &QPushButton::clicked, this, [this] { OnBnClickedHangUp(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(16);
    layout->addWidget(text);
    layout->addLayout(DialogKit::ButtonRow({m_pReturn, m_pHangUp}));
    setFixedWidth(320);
}

BOOL CAfterPageDialog::OnInitDialog()
{
    PV_TRACE("CAfterPageDialog::OnInitDialog");
    CDialog::OnInitDialog();
    // Without Return, Hang Up takes its place at the right.
    m_pReturn->setVisible(m_bShowReturn);
    return TRUE;
}

void CAfterPageDialog::OnBnClickedReturn()
{
    PV_TRACE("CAfterPageDialog::OnBnClickedReturn");
    // OnOK also leads here, even while the button is hidden, so the choice is refused in this
    // place too.
    if (!m_bShowReturn)
        return;
    // false means return to the held call and true means hang up; without a host the dialog just
    // closes.
    if (m_pCalls)
        m_pCalls->AfterPageChosen(false);
    EndDialog(IDOK);
}

void CAfterPageDialog::OnBnClickedHangUp()
{
    PV_TRACE("CAfterPageDialog::OnBnClickedHangUp");
    if (m_pCalls)
        m_pCalls->AfterPageChosen(true);
    EndDialog(IDCANCEL);
}

BOOL CAfterPageThread::InitInstance()
{
    PV_TRACE("CAfterPageThread::InitInstance");
    m_pDialog = std::make_unique<CAfterPageDialog>(m_bShowReturn, m_pCalls);
    RunDialog(*m_pDialog, nullptr);
    // The dialog has finished by now, and FALSE ends the thread without a message loop, as in MFC.
    return FALSE;
}
