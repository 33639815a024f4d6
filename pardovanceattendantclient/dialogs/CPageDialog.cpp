/*
 * Lets the operator choose one of three page targets and turns the choice into a dial string.
 * m_nPageKind is the shared state: 0 for ring group, 1 for intercom, 2 for overhead. The three
 * radio handlers set it and enable just the fields that belong to it, OnBrowse can fill a field
 * from the party list, and OnOK passes the kind and the field's text to MakePageDialString. The
 * dial string is stored only when that check accepts the input, so callers should read it after
 * IDOK.
 */
#include "CPageDialog.h"

#include "CPVChooseParty.h"
#include "CallTargetRules.h"
#include "ConsoleHost.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "UiText.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace CallTargetRules;

CPageDialog::CPageDialog(IConsoleModelHost* host, CWnd* pParent) : CDialog(935, pParent), m_pHost(host)
{
    setWindowTitle("Page");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_pRingGroup = RegisterControl(1062, new QRadioButton("Ring group"));
    m_pIntercom = RegisterControl(1063, new QRadioButton("Intercom"));
    m_pOverhead = RegisterControl(1064, new QRadioButton("Overhead"));
    auto* kinds = new QButtonGroup(this);
    for (QRadioButton* radio : {m_pRingGroup, m_pIntercom, m_pOverhead})
        kinds->addButton(radio);
    m_pRingGroupEdit = RegisterControl(1065, new QLineEdit);
    m_pIntercomEdit = RegisterControl(1039, new QLineEdit);
    // At most nine digits can be typed, so the largest entry, 999999999, still fits a 32-bit int.
    // Each validator is a child of its edit and is deleted with it.
    for (QLineEdit* edit : {m_pRingGroupEdit, m_pIntercomEdit})
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
    m_pBrowseRingGroup =
        RegisterControl(3, static_cast<QPushButton*>(DialogKit::ConsoleButton("&Browse", 80)));
    m_pBrowseIntercom =
        RegisterControl(4, static_cast<QPushButton*>(DialogKit::ConsoleButton("&Browse", 80)));
    auto* page = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("&Page")));
    auto* cancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("&Cancel")));

    auto* box = new QGroupBox("Page to");
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(m_pRingGroup, 0, 0);
    grid->addWidget(m_pRingGroupEdit, 0, 1);
    grid->addWidget(m_pBrowseRingGroup, 0, 2);
    grid->addWidget(m_pIntercom, 1, 0);
    grid->addWidget(m_pIntercomEdit, 1, 1);
    grid->addWidget(m_pBrowseIntercom, 1, 2);
    grid->addWidget(m_pOverhead, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);
    layout->addWidget(box);
    layout->addLayout(DialogKit::ButtonRow({page, cancel}));
    setFixedWidth(380);

    QObject::connect(m_pRingGroup, &QRadioButton::clicked, this, [this] { OnRingGroup(); });
    QObject::connect(m_pIntercom, &QRadioButton::clicked, this, [this] { OnIntercom(); });
    QObject::connect(m_pOverhead, &QRadioButton::clicked, this, [this] { OnOverhead(); });
    QObject::connect(m_pBrowseRingGroup, &QPushButton::clicked, this, [this] { OnBrowse(0); });
    QObject::connect(m_pBrowseIntercom, &QPushButton::clicked, this, [this] { OnBrowse(1); });
    QObject::connect(page, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

BOOL CPageDialog::OnInitDialog()
{
    PV_TRACE("CPageDialog::OnInitDialog");
    CDialog::OnInitDialog();
    // setChecked does not raise clicked, so OnRingGroup does not run here; the kind and the
    // enabled states have to be set by hand and must agree with that handler.
    m_pRingGroup->setChecked(true);
    m_nPageKind = 0;
    m_pRingGroupEdit->setEnabled(true);
    m_pBrowseRingGroup->setEnabled(true);
    m_pIntercomEdit->setEnabled(false);
    m_pBrowseIntercom->setEnabled(false);
    m_pRingGroupEdit->setFocus();
    // By the MFC convention, FALSE says that the focus has already been set, so the framework does
    // not move it to the first control.
    return FALSE;
}

// The focus moves to the ring group field before the intercom field is disabled; disabling a
// focused widget would make Qt pass the focus on by itself.
void CPageDialog::OnRingGroup()
{
    m_nPageKind = 0;
    m_pRingGroup->setChecked(true);
    m_pRingGroupEdit->setEnabled(true);
    m_pBrowseRingGroup->setEnabled(true);
    m_pRingGroupEdit->setFocus();
    m_pIntercomEdit->clear();
    m_pIntercomEdit->setEnabled(false);
    m_pBrowseIntercom->setEnabled(false);
}

// Mirrors OnRingGroup. The field left behind is cleared, so switching back and forth does not
// bring back a number typed earlier.
void CPageDialog::OnIntercom()
{
    m_nPageKind = 1;
    m_pIntercom->setChecked(true);
    m_pIntercomEdit->setEnabled(true);
    m_pBrowseIntercom->setEnabled(true);
    m_pIntercomEdit->setFocus();
    m_pRingGroupEdit->clear();
    m_pRingGroupEdit->setEnabled(false);
    m_pBrowseRingGroup->setEnabled(false);
}

// Overhead takes no number, so both fields are emptied. OnOK relies on this, because for kind 2 it
// still reads the intercom field and then passes on an empty text.
void CPageDialog::OnOverhead()
{
    m_nPageKind = 2;
    m_pOverhead->setChecked(true);
    for (QLineEdit* edit : {m_pRingGroupEdit, m_pIntercomEdit})
    {
        edit->clear();
        edit->setEnabled(false);
    }
    m_pBrowseRingGroup->setEnabled(false);
    m_pBrowseIntercom->setEnabled(false);
}

// Kind 0 lists ring groups and fills the ring group field; any other value lists local parties and
// fills the intercom field. Without a host or directory the button does nothing, and cancelling
// the list leaves the field as it was.
void CPageDialog::OnBrowse(int nKind)
{
    if (!m_pHost || !m_pHost->GetSiteDirectory())
        return;
    // The list dialog keeps a reference to this directory, which therefore has to stay alive until
    // DoModal returns.
    CPVChooseParty choose(*m_pHost->GetSiteDirectory(), this);
    choose.SetKinds(nKind == 0 ? kPartyRingGroup : kPartyLocal);
    if (choose.DoModal() == IDOK)
        (nKind == 0 ? m_pRingGroupEdit : m_pIntercomEdit)->setText(QString::number(choose.GetChosenNumber()));
}

void CPageDialog::OnOK()
{
    PV_TRACE("CPageDialog::OnOK");
    QLineEdit* edit = m_nPageKind == 0 ? m_pRingGroupEdit : m_pIntercomEdit;
    CString dialString, message;
    // A missing host is passed on as a null directory, leaving the verdict and the message to
    // MakePageDialString.
    PageCheck check = MakePageDialString(m_pHost ? m_pHost->GetSiteDirectory() : nullptr, m_nPageKind,
                                         FromQString(edit->text()), dialString, message);
    if (check == PageCheck::Accepted)
    {
        m_strDialString = dialString;
        EndDialog(IDOK);
        return;
    }
    // A rejected entry keeps the dialog open and m_strDialString unchanged, with the focus back on
    // the field so that the number can be corrected.
    DialogKit::ShowMessage(this, message);
    edit->setFocus();
}
