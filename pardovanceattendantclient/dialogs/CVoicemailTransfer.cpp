/*
 * Lets the operator pick the mailbox a call goes to. A typed number is checked against the site
 * directory in OnOK, and Browse only fills the field, so a browsed number passes the same check.
 * My Mailbox ends the dialog with IDOK directly and sets a flag instead of a number. After IDOK,
 * IsOwnMailbox therefore has to be asked before GetChosenNumber.
 */
#include "CVoicemailTransfer.h"

#include "CPVChooseParty.h"
#include "CallTargetRules.h"
#include "ConsoleHost.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "UiText.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

CVoicemailTransfer::CVoicemailTransfer(IConsoleModelHost* host, CWnd* pParent)
    : CDialog(891, pParent), m_pHost(host)
{
    setWindowTitle("Voicemail Transfer");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_pNumber = RegisterControl(1039, new QLineEdit);
    // Nine digits at most keep the value within an int: 999999999 is below 2147483647. The edit is
    // the validator's parent and deletes it.
    m_pNumber->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), m_pNumber));
    m_pNumber->setPlaceholderText("Extension or mailbox");
    auto* transfer = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("Transfer")));
    auto* cancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    auto* mine = RegisterControl(1046, static_cast<QPushButton*>(DialogKit::ConsoleButton("My Mailbox")));
    auto* browse = RegisterControl(3, static_cast<QPushButton*>(DialogKit::ConsoleButton("Browse", 80)));
    QObject::connect(transfer, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(mine, &QPushButton::clicked, this, [this] { OnBnClickedMyMailbox(); });
    QObject::connect(browse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });

    auto* row = new QHBoxLayout;
    row->addWidget(DialogKit::Label("Mailbox:"));
    row->addWidget(m_pNumber, 1);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);
    layout->addWidget(DialogKit::Label("Send the call to the voicemail of:"));
    layout->addLayout(row);
    layout->addLayout(DialogKit::ButtonRow({mine, transfer, cancel}));
    setFixedWidth(420);
}

BOOL CVoicemailTransfer::OnInitDialog()
{
    PV_TRACE("CVoicemailTransfer::OnInitDialog");
    CDialog::OnInitDialog();
    m_pNumber->clear();
    m_pNumber->setFocus();
    // FALSE, by the MFC convention, says that the focus has already been set here.
    return FALSE;
}

void CVoicemailTransfer::OnOK()
{
    PV_TRACE("CVoicemailTransfer::OnOK");
    // Stored before the check, so a refused number stays in the member while the dialog is open.
    // An empty field gives 0.
    m_nChosenNumber = CallTargetRules::LeadingNumber(FromQString(m_pNumber->text()));
    if (!m_pHost || !m_pHost->GetSiteDirectory())
        return;
    if (CallTargetRules::IsValidVoicemailTarget(m_pHost->GetSiteDirectory(), m_nChosenNumber))
    {
        EndDialog(IDOK);
        return;
    }
    DialogKit::ShowMessage(this,
                           "The specified extension does not have a voicemail. Please check and try again.");
    m_pNumber->setFocus();
}

void CVoicemailTransfer::OnBnClickedMyMailbox()
{
    // The field is neither read nor checked, and m_nChosenNumber keeps whatever it held.
    m_bOwnMailbox = true;
    EndDialog(IDOK);
}

void CVoicemailTransfer::OnBnClickedBrowse()
{
    if (!m_pHost || !m_pHost->GetSiteDirectory())
        return;
    CPVChooseParty choose(*m_pHost->GetSiteDirectory(), this);
    // These kinds match what IsValidVoicemailTarget accepts, extensions and general mailboxes;
    // ring groups and hunt groups are not offered.
    choose.SetKinds(CallTargetRules::kPartyLocal | CallTargetRules::kPartyRemote |
                    CallTargetRules::kPartyMailbox);
    if (choose.DoModal() == IDOK)
    {
        m_nChosenNumber = choose.GetChosenNumber();
        // The text matters more than the member: OnOK reads the number from the field again,
        // including any change the operator makes after browsing.
        m_pNumber->setText(QString::number(m_nChosenNumber));
    }
}
