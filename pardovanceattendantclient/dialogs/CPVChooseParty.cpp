/*
 * Lists directory parties in two columns and hands back the one the user selects. The caller sets
 * the kinds, runs the dialog and reads number and name after IDOK; OnInitDialog builds the rows
 * from those kinds, and OnOK copies the cells of the selected row. The directory is held by
 * reference, so it must outlive the dialog.
 */
#include "CPVChooseParty.h"

#include "CSortableListCtrl.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"

#include <QPushButton>
#include <QVBoxLayout>

CPVChooseParty::CPVChooseParty(const CSiteDirectory& directory, CWnd* pParent)
    : CDialog(987, pParent), m_directory(directory)
{
    setWindowTitle("Halvendrix Console");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_pList = RegisterControl(1145, new CSortableListCtrl);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pOK = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("OK")));
    auto* cancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    QObject::connect(m_pOK, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // A negative row means that the double-click hit no row. OnOK still checks the selection
    // itself, because this path does not depend on the OK button being enabled.
    m_pList->SetDoubleClickHandler(
        [this](int row)
        {
            if (row >= 0)
                OnOK();
        });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addWidget(DialogKit::Label("Please choose the number:"));
    layout->addWidget(m_pList, 1);
    layout->addLayout(DialogKit::ButtonRow({m_pOK, cancel}));
    resize(300, 360);
}

BOOL CPVChooseParty::OnInitDialog()
{
    PV_TRACE("CPVChooseParty::OnInitDialog");
    CDialog::OnInitDialog();
    m_pList->SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_pList->SetBkColor(ConsoleLook::kListBackground);
    m_pList->SetTextColor(ConsoleLook::kListText);
    // Columns are added once but rows are rebuilt, so running the same dialog again does not
    // double either.
    if (m_pList->GetColumnCount() == 0)
    {
        m_pList->InsertColumn(0, "Ext", LVCFMT_LEFT, 60);
        m_pList->InsertColumn(1, "Name", LVCFMT_LEFT, 170);
    }
    m_pList->DeleteAllItems();
    for (const auto& row : CallTargetRules::BuildPartyRows(m_nKinds, m_directory))
    {
        int index = m_pList->InsertItem(m_pList->GetItemCount(), row.number);
        m_pList->SetItemText(index, 1, row.name);
    }
    // OK needs exactly one chosen row.
    m_pOK->setEnabled(false);
    m_pList->SetItemChangedHandler([this] { m_pOK->setEnabled(m_pList->GetSelectedCount() == 1); });
    return TRUE;
}

void CPVChooseParty::OnOK()
{
    PV_TRACE("CPVChooseParty::OnOK");
    if (m_pList->GetSelectedCount() != 1)
        return;
    // The result is read from the cells, not by indexing the directory, so it stays right whatever
    // order the list shows.
    int row = m_pList->GetFirstSelectedItem();
    m_nChosenNumber = CallTargetRules::LeadingNumber(m_pList->GetItemText(row, 0));
    m_strChosenName = m_pList->GetItemText(row, 1);
    EndDialog(IDOK);
}
