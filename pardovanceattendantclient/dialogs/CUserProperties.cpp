/*
 * Edits the password and administrator right of one user. The caller sets the public members
 * before the dialog runs and reads them after IDOK; UpdateData carries them to and from the
 * controls through DoDataExchange. OnOK does the checking, and a refused password keeps the dialog
 * open with the keyboard back in its field.
 */
#include "CUserProperties.h"

#include "CMessageBoxDialog.h"
#include "CSecureEdit.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "DialogStrings.h"
#include "Logger.h"
#include "TextUtil.h"
#include "UiText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

CUserProperties::CUserProperties(CWnd* pParent) : CDialog(985, pParent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_pPassword = RegisterControl(1133, new CSecureEdit);
    m_pPassword->setPlaceholderText("unchanged");
    m_pPassword->setMaxLength(64);
    m_pAdministrator = RegisterControl(1134, new QCheckBox("Administrator"));
    auto* ok = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("OK")));
    auto* cancel = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Cancel")));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* form = new QFormLayout;
    form->addRow("Password:", m_pPassword);
    form->addRow("", m_pAdministrator);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addLayout(DialogKit::ButtonRow({ok, cancel}));
    setFixedWidth(340);
}

BOOL CUserProperties::OnInitDialog()
{
    PV_TRACE("CUserProperties::OnInitDialog");
    CDialog::OnInitDialog();
    // Title and hint wait until here because the name and m_bNewUser are public members set after
    // construction.
    setWindowTitle(ToQString(m_strUserName + " Properties"));
    m_pPassword->setPlaceholderText(m_bNewUser ? "required" : "unchanged");
    m_pPassword->setFocus();
    return TRUE;
}

// Only copies and always succeeds; the rules for the password are in OnOK. Saving overwrites the
// members even if OnOK then refuses the password, so they count only after IDOK.
bool CUserProperties::DoDataExchange(bool bSaveAndValidate)
{
    if (bSaveAndValidate)
    {
        m_strUserPassword = m_pPassword->GetSecureText();
        m_bAdministrator = m_pAdministrator->isChecked() ? TRUE : FALSE;
    }
    else
    {
        m_pPassword->SetSecureText(m_strUserPassword);
        m_pAdministrator->setChecked(m_bAdministrator != FALSE);
    }
    return true;
}

void CUserProperties::OnOK()
{
    PV_TRACE("CUserProperties::OnOK");
    UpdateData(TRUE);
    // Comes before the character check, so that a missing password for a new user gets its own
    // message.
    if (m_bNewUser && m_strUserPassword.IsEmpty())
    {
        MessageBox(this, "A new console user needs a password.", DlgLoadString(IDS_ADMIN_CAPTION), MB_OK);
        ReturnToPassword();
        return;
    }
    if (IsAlphaNumSpaceUnderscore(m_strUserPassword))
    {
        EndDialog(IDOK);
        return;
    }
    MessageBox(this, DlgLoadString(IDS_INVALID_PASSWORD), DlgLoadString(IDS_ADMIN_CAPTION), MB_OK);
    // Writes the refused text, just read from the field, back into it.
    UpdateData(FALSE);
    ReturnToPassword();
}

void CUserProperties::ReturnToPassword()
{
    // The box was about the password: typing goes on there, not on the OK button that was
    // clicked. The field is the window's focus when the window is active again.
    m_pPassword->setFocus(Qt::OtherFocusReason);
    // With everything selected, the next key typed replaces the refused password.
    m_pPassword->selectAll();
}
