/*
 * Asks where a call is to be transferred and whether blind or screened. Two modes share the
 * dialog: OnInternalMode and OnExternalMode enable the fields of one and clear those of the other.
 * The transfer buttons check the input with CheckInternalNumber or CheckOutsideNumber, and a
 * failed check shows a message and keeps the dialog open. On success the target is left in
 * m_strTarget and the kind in m_bBlind, and the dialog ends with IDOK. It places no transfer
 * itself.
 */
#include "CTransferDlg.h"

#include "CDigitsEdit.h"
#include "CFilteredEdit.h"
#include "CMessageBoxDialog.h"
#include "CPVChooseParty.h"
#include "CallTargetRules.h"
#include "ConsoleHost.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "UiText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace CallTargetRules;

CTransferDlg::CTransferDlg(const std::vector<CSiteDirectory::ResourceEntry>& huntGroups, int nCallParty,
                           bool bScreenedAllowed, IConsoleModelHost* host, CWnd* pParent)
    : CDialog(889, pParent), m_huntGroups(huntGroups), m_nCallParty(nCallParty),
      m_bScreenedAllowed(bScreenedAllowed), m_pHost(host)
{
    setWindowTitle("Transfer");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);

    m_pInternal = RegisterControl(1454, new QRadioButton("Internal #"));
    m_pExternal = RegisterControl(1453, new QRadioButton("External #"));
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_pInternal);
    modes->addButton(m_pExternal);
    m_pNumber = RegisterControl(1039, new CFilteredEdit);
    m_pNumber->setPlaceholderText("Extension or ring group");
    // The outside number keeps what the PBX dials (digits, "*" and "#"); a "-" or a blank typed or
    // pasted with it is left out, and the note below says so.
    m_pOutside = RegisterControl(1119, new CDigitsEdit(kOutsideNumberLength, "*#"));
    m_pOutside->setPlaceholderText("Phone number");
    m_pHuntGroups = RegisterControl(1456, new QComboBox);
    m_pHuntGroups->setMinimumWidth(70);
    m_pBrowse = RegisterControl(1045, static_cast<QPushButton*>(DialogKit::ConsoleButton("Browse", 80)));
    m_pScreened = RegisterControl(1041, static_cast<QPushButton*>(DialogKit::ConsoleButton("Screened")));
    m_pBlind = RegisterControl(1042, static_cast<QPushButton*>(DialogKit::ConsoleButton("Blind")));
    m_pCancel = RegisterControl(1044, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));

    auto* target = new QGroupBox("Transfer to");
    auto* grid = new QGridLayout(target);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(m_pInternal, 0, 0);
    grid->addWidget(m_pNumber, 0, 1, 1, 2);
    grid->addWidget(m_pBrowse, 0, 3);
    grid->addWidget(m_pExternal, 1, 0);
    grid->addWidget(m_pHuntGroups, 1, 1);
    grid->addWidget(m_pOutside, 1, 2, 1, 2);
    grid->addWidget(m_pOutside->Note(), 2, 1, 1, 3);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);
    layout->addWidget(target);
    layout->addLayout(DialogKit::ButtonRow({m_pScreened, m_pBlind, m_pCancel}));
    setFixedWidth(440);

    // The mode methods call setChecked on these buttons themselves. That does not send clicked, so
    // they are not entered again.
    QObject::connect(m_pInternal, &QRadioButton::clicked, this, [this] { OnInternalMode(); });
    QObject::connect(m_pExternal, &QRadioButton::clicked, this, [this] { OnExternalMode(); });
    QObject::connect(m_pBlind, &QPushButton::clicked, this, [this] { OnBnClickedBlind(); });
    QObject::connect(m_pScreened, &QPushButton::clicked, this, [this] { OnBnClickedScreened(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
}

BOOL CTransferDlg::OnInitDialog()
{
    PV_TRACE("CTransferDlg::OnInitDialog");
    CDialog::OnInitDialog();
    m_pScreened->setEnabled(m_bScreenedAllowed);
    m_pHuntGroups->clear();
    for (const auto& group : m_huntGroups)
        m_pHuntGroups->addItem(QString::number(group.nNumber));
    m_pNumber->SetRegularExpression(kInternalNumberFilter);
    m_pNumber->clear();
    m_pInternal->setChecked(true);
    // Checking the button above sends no clicked signal, so the mode has to be applied by a direct
    // call. It must follow the filling of the combo box, because it clears the selection there.
    OnInternalMode();
    m_pNumber->setFocus();
    // FALSE tells the dialog framework that the focus has been set here, so it does not move it to
    // the first control.
    return FALSE;
}

void CTransferDlg::OnInternalMode()
{
    m_pNumber->setEnabled(true);
    m_pBrowse->setEnabled(true);
    m_pScreened->setEnabled(m_bScreenedAllowed);
    m_pInternal->setChecked(true);
    // Index -1 means no selection. Adding the first item to an empty combo box makes Qt select it,
    // and this undoes that too.
    m_pHuntGroups->setCurrentIndex(-1);
    m_pHuntGroups->setEnabled(false);
    m_pOutside->SetNumberText(QString());
    m_pOutside->setEnabled(false);
}

void CTransferDlg::OnExternalMode()
{
    m_pNumber->clear();
    m_pNumber->setEnabled(false);
    m_pBrowse->setEnabled(false);
    // A screened transfer is offered for internal numbers only. OnInternalMode sets the button
    // back to what m_bScreenedAllowed permits.
    m_pScreened->setEnabled(false);
    m_pExternal->setChecked(true);
    m_pHuntGroups->setEnabled(true);
    // The only hunt group there is needs no choosing.
    if (m_pHuntGroups->count() == 1 && m_pHuntGroups->currentIndex() < 0)
        m_pHuntGroups->setCurrentIndex(0);
    m_pOutside->setEnabled(true);
}

bool CTransferDlg::CheckInternalNumber()
{
    // Stored before the check, so after a failure m_strTarget holds the rejected text. It counts
    // as a result only once the dialog has ended with IDOK.
    m_strTarget = FromQString(m_pNumber->text());
    if (IsValidInternalTransferTarget(m_pHost ? m_pHost->GetSiteDirectory() : nullptr, m_strTarget))
        return true;
    DialogKit::ShowMessage(this, "No valid extension has been specified. Please check and try again.");
    m_pNumber->setFocus();
    return false;
}

bool CTransferDlg::CheckOutsideNumber()
{
    // An empty string stands for "no hunt group selected", and the rule function gets it like any
    // other value.
    CString huntGroup =
        m_pHuntGroups->currentIndex() >= 0 ? FromQString(m_pHuntGroups->currentText()) : CString();
    // Built in a local variable, so a failed check leaves m_strTarget as it was.
    CString target;
    if (MakeExternalTransferTarget(huntGroup, FromQString(m_pOutside->text()), target))
    {
        m_strTarget = target;
        return true;
    }
    MessageBox(this, "Please select a hunt group and enter a valid phone number.", AfxGetAppName(), MB_OK);
    return false;
}

void CTransferDlg::OnBnClickedBlind()
{
    PV_TRACE("CTransferDlg::OnBnClickedBlind");
    // Blind works in both modes, so the radio button decides which check fills m_strTarget.
    bool ok = m_pExternal->isChecked() ? CheckOutsideNumber() : CheckInternalNumber();
    if (!ok)
        return;
    // Set after the check has passed, just before closing, so that m_bBlind and m_strTarget
    // describe the same request.
    m_bBlind = true;
    EndDialog(IDOK);
}

void CTransferDlg::OnBnClickedScreened()
{
    PV_TRACE("CTransferDlg::OnBnClickedScreened");
    if (!CheckInternalNumber())
        return;
    m_bBlind = false;
    EndDialog(IDOK);
}

void CTransferDlg::OnOK()
{
    if (!m_bScreenedAllowed)
        OnBnClickedBlind();
    else
        OnBnClickedScreened();
}

void CTransferDlg::OnBnClickedBrowse()
{
    PV_TRACE("CTransferDlg::OnBnClickedBrowse");
    // The chooser takes the directory by reference, so without one there is nothing to open.
    if (!m_pHost || !m_pHost->GetSiteDirectory())
        return;
    CPVChooseParty choose(*m_pHost->GetSiteDirectory(), this);
    // Local and remote parties and ring groups are offered. The chosen number is merely put in the
    // field, and CheckInternalNumber still judges it when a transfer button is pressed.
    choose.SetKinds(kPartyLocal | kPartyRemote | kPartyRingGroup);
    if (choose.DoModal() == IDOK)
        m_pNumber->setText(QString::number(choose.GetChosenNumber()));
}
