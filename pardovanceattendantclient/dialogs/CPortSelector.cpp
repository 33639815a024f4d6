/*
 * Asks for a port number in a small fixed-size dialog and hands it back through GetPort. OK and
 * Cancel go to the dialog's OnOK and OnCancel, and DoDataExchange moves the value between the edit
 * field and m_nPort, which stays 0 until a valid port has been accepted.
 */
#include "CPortSelector.h"

#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPortSelector::CPortSelector(CWnd* pParent) : CDialog(988, pParent)
{
    setWindowTitle("Port selector");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_pPort = RegisterControl(1119, new QLineEdit);
    // The validator filters typing but lets unfinished input such as an empty field stand, so
    // DoDataExchange checks the range again.
    m_pPort->setValidator(new QIntValidator(1, 65535, m_pPort));
    auto* ok = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("OK")));
    auto* cancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(12);
    layout->addWidget(
        DialogKit::Label("Please enter an available port for the \n Console Communications Manager."));
    layout->addWidget(m_pPort);
    layout->addLayout(DialogKit::ButtonRow({ok, cancel}));
    setFixedWidth(340);
}

BOOL CPortSelector::OnInitDialog()
{
    PV_TRACE("CPortSelector::OnInitDialog");
    CDialog::OnInitDialog();
    m_pPort->clear();
    m_pPort->setFocus();
    // FALSE, by the MFC convention, keeps the focus set here instead of giving it to the first
    // control.
    return FALSE;
}

bool CPortSelector::DoDataExchange(bool bSaveAndValidate)
{
    if (!bSaveAndValidate)
    {
        m_pPort->setText(m_nPort > 0 ? QString::number(m_nPort) : QString());
        return true;
    }
    bool ok = false;
    int port = m_pPort->text().toInt(&ok);
    // An empty field fails the conversion and 0 fails the range; returning false leaves m_nPort as
    // it was.
    if (!ok || port < 1 || port > 65535)
    {
        DialogKit::ShowMessage(this, "Please enter a port number between 1 and 65535.");
        m_pPort->setFocus();
        return false;
    }
    m_nPort = port;
    return true;
}
