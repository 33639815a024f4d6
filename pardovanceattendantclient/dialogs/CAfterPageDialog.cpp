#include "CAfterPageDialog.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"

#include <QPushButton>
#include <QVBoxLayout>

IMPLEMENT_DYNCREATE(CAfterPageThread)

CAfterPageDialog::CAfterPageDialog(bool bShowReturn, HWND hDestination, UINT nHangupID, UINT nFlash5ID,
                                   CWnd* pParent)
    : CDialog(936, pParent), m_bShowReturn(bShowReturn), m_hDestination(hDestination), m_nHangupID(nHangupID),
      m_nFlash5ID(nFlash5ID)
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
    if (!m_bShowReturn)
        return;
    ::SendMessage(m_hDestination, m_nFlash5ID, 0, 0);
    EndDialog(IDOK);
}

void CAfterPageDialog::OnBnClickedHangUp()
{
    PV_TRACE("CAfterPageDialog::OnBnClickedHangUp");
    ::SendMessage(m_hDestination, m_nHangupID, 0, 0);
    EndDialog(IDCANCEL);
}

BOOL CAfterPageThread::InitInstance()
{
    PV_TRACE("CAfterPageThread::InitInstance");
    m_pDialog = std::make_unique<CAfterPageDialog>(m_bShowReturn, m_hDestination, m_nHangupID, m_nFlash5ID);
    RunDialog(*m_pDialog, nullptr);
    return FALSE;
}
