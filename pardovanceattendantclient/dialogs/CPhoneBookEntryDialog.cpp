/*
 * Edits the name and number of one phone book entry. The values travel through m_strName and
 * m_strNumber: DoDataExchange loads them into the fields or saves the fields back, so a caller
 * works with the strings and not with the controls.
 */
#include "CPhoneBookEntryDialog.h"

#include "CDigitsEdit.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "UiText.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPhoneBookEntryDialog::CPhoneBookEntryDialog(CWnd* pParent) : CDialog(1047, pParent)
{
    setWindowTitle("Phonebook Entry");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_pName = RegisterControl(1119, new QLineEdit);
    // The limit also applies to setText: a loaded name of 130 characters is cut to 128, and saving
    // then returns the shortened name.
    m_pName->setMaxLength(128);
    m_pNumber = RegisterControl(1120, new CDigitsEdit(32));
    auto* ok = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("OK")));
    auto* cancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* form = new QFormLayout;
    form->addRow("Name:", m_pName);
    form->addRow("Number:", m_pNumber);
    form->addRow(m_pNumber->Note());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addLayout(DialogKit::ButtonRow({ok, cancel}));
    setFixedWidth(360);
}

BOOL CPhoneBookEntryDialog::OnInitDialog()
{
    PV_TRACE("CPhoneBookEntryDialog::OnInitDialog");
    CDialog::OnInitDialog();
    m_pName->setFocus();
    // FALSE keeps the framework from moving the focus away from the name field.
    return FALSE;
}

// True means controls to members, false means members to controls. The result is true either way,
// so an empty name or number is not rejected here.
bool CPhoneBookEntryDialog::DoDataExchange(bool bSaveAndValidate)
{
    if (bSaveAndValidate)
    {
        m_strName = FromQString(m_pName->text());
        m_strNumber = FromQString(m_pNumber->text());
    }
    else
    {
        m_pName->setText(ToQString(m_strName));
        m_pNumber->SetNumberText(ToQString(m_strNumber));
    }
    return true;
}
