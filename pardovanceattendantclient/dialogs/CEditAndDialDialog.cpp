/*
 * Lets the operator change a number and pick a hunt group before a dial. The caller hands in both
 * through setters, OnInitDialog puts them into the controls, and the getters give the results
 * afterwards. The group follows the combo box at once, while the number is copied only when the
 * dialog saves its data.
 */
#include "CEditAndDialDialog.h"

#include "CDigitsEdit.h"
#include "CallTargetRules.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "UiText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

CEditAndDialDialog::CEditAndDialDialog(CWnd* pParent) : CDialog(1048, pParent)
{
    setWindowTitle("Edit and Dial");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_pNumber = RegisterControl(1120, new CDigitsEdit(30));
    m_pHuntGroups = RegisterControl(1475, new QComboBox);
    QObject::connect(m_pHuntGroups, &QComboBox::currentIndexChanged, this, [this] { OnHuntGroupChanged(); });
    auto* dial = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("Dial")));
    auto* cancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    QObject::connect(dial, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* form = new QFormLayout;
    form->addRow("Number:", m_pNumber);
    form->addRow(m_pNumber->Note());
    form->addRow("Outbound access code:", m_pHuntGroups);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addLayout(DialogKit::ButtonRow({dial, cancel}));
    setFixedWidth(360);
}

BOOL CEditAndDialDialog::OnInitDialog()
{
    PV_TRACE("CEditAndDialDialog::OnInitDialog");
    CDialog::OnInitDialog();
    m_pHuntGroups->setEnabled(m_bHuntGroupEnabled);
    m_pNumber->SetNumberText(ToQString(m_strInitialNumber));
    CString preset = m_strHuntGroup;
    // Signals are off while the list is rebuilt, since clearing it and adding None would otherwise
    // call OnHuntGroupChanged and overwrite m_strHuntGroup.
    m_pHuntGroups->blockSignals(true);
    m_pHuntGroups->clear();
    m_pHuntGroups->addItem("None");
    for (const auto& group : m_huntGroups)
        m_pHuntGroups->addItem(QString::number(group.nNumber));
    // Entry 0 is None, so the search starts at 1. With groups 70 and 71, a preset of 71 that
    // passes the check selects entry 2; a preset that is refused or not listed leaves 0 and is
    // emptied below.
    int selection = 0;
    if (CallTargetRules::IsValidHuntGroupText(preset))
        for (int i = 1; i < m_pHuntGroups->count(); ++i)
            if (FromQString(m_pHuntGroups->itemText(i)) == preset)
            {
                selection = i;
                break;
            }
    m_pHuntGroups->setCurrentIndex(selection);
    m_pHuntGroups->blockSignals(false);
    m_strHuntGroup = selection > 0 ? preset : CString();
    m_pNumber->setFocus();
    // FALSE, by the MFC convention, keeps the focus that was just set on the number.
    return FALSE;
}

// A text the rules refuse as a hunt group leaves the group empty.
void CEditAndDialDialog::OnHuntGroupChanged()
{
    CString text = FromQString(m_pHuntGroups->currentText());
    m_strHuntGroup = CallTargetRules::IsValidHuntGroupText(text) ? text : CString();
}

bool CEditAndDialDialog::DoDataExchange(bool bSaveAndValidate)
{
    // OnInitDialog fills the number box itself, so only the saving direction does anything here.
    if (bSaveAndValidate)
        m_strNumber = FromQString(m_pNumber->text());
    return true;
}
