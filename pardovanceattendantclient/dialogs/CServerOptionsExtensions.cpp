/*
 * Shows the site directory's extensions as checkable rows and keeps them in step with the user
 * list in the host's CServerOptions. PopulateList builds the rows from both sources. After that a
 * tick, an untick, Check All, Uncheck All or the Properties dialog changes the options at once and
 * marks the page modified. The list reports changes made by code as well as by the user, so
 * m_bListReady is false while a method rewrites rows, and OnUserCheckChanged does nothing then.
 * The page attaches itself to the host in OnInitDialog, and the host's notifications refill the
 * list or switch the Refresh button.
 */
#include "CServerOptionsExtensions.h"

#include "CListCtrl.h"
#include "CUserProperties.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "DialogStrings.h"
#include "Logger.h"
#include "ServerOptions.h"
#include "ServerOptionsPagesHost.h"
#include "SiteDirectory.h"
#include "UiText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

CServerOptions* CServerOptionsExtensions::Options() const
{
    // GetOptions returns a reference, so the result is null only when there is no host. Callers
    // test it before each use.
    return m_pHost ? &m_pHost->GetOptions() : nullptr;
}

// The handlers are connected here, but m_bListReady is still false, so no list event can reach the
// options before OnInitDialog has run.
CServerOptionsExtensions::CServerOptionsExtensions(IServerOptionsPagesHost* host)
    : CPropertyPage(977, "User Permissions"), m_pHost(host)
{
    m_pList = RegisterControl(1125, new CListCtrl);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->header()->setStretchLastSection(true);
    m_pRefresh = RegisterControl(1129, static_cast<QPushButton*>(DialogKit::ConsoleButton("Refresh")));
    m_pProperties = RegisterControl(1128, static_cast<QPushButton*>(DialogKit::ConsoleButton("Properties")));
    auto* checkAll = RegisterControl(1130, static_cast<QPushButton*>(DialogKit::ConsoleButton("Check All")));
    auto* uncheckAll =
        RegisterControl(1131, static_cast<QPushButton*>(DialogKit::ConsoleButton("Uncheck All")));
    QObject::connect(m_pRefresh, &QPushButton::clicked, this, [this] { OnBnClickedRefresh(); });
    QObject::connect(m_pProperties, &QPushButton::clicked, this, [this] { OnBnClickedProperties(); });
    QObject::connect(checkAll, &QPushButton::clicked, this, [this] { OnBnClickedCheckAll(); });
    QObject::connect(uncheckAll, &QPushButton::clicked, this, [this] { OnBnClickedUncheckAll(); });
    m_pList->SetItemChangedHandler([this] { OnItemChangedUserList(); });
    m_pList->SetDoubleClickHandler([this](int) { OnBnClickedProperties(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(checkAll);
    buttons->addWidget(uncheckAll);
    buttons->addStretch(1);
    buttons->addWidget(m_pProperties);
    buttons->addWidget(m_pRefresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(10);
    layout->addWidget(DialogKit::Label("Check the extensions that may log in to the Halvendrix Console:"));
    layout->addWidget(m_pList, 1);
    layout->addLayout(buttons);
}

// OnDestroy detaches too, and this also runs for a page whose OnInitDialog was never called.
// DetachPage therefore has to accept a page that is not attached. The host is held as a plain
// pointer and must outlive the page.
CServerOptionsExtensions::~CServerOptionsExtensions()
{
    if (m_pHost)
        m_pHost->DetachPage(this);
}

CString CServerOptionsExtensions::GetUserKindText(int nKind)
{
    switch (nKind)
    {
    case ConsoleUserStandard:
        return DlgLoadString(IDS_STANDARD_USER);
    case ConsoleUserAdmin:
        return DlgLoadString(IDS_ADMIN_USER);
    // ConsoleUserNone ends here. The empty text matters: OnUserCheckChanged takes a checked row
    // with no kind text as one the user has just ticked.
    default:
        return CString();
    }
}

CString CServerOptionsExtensions::RowUserName(const CString& rowText)
{
    // For "204 Front Desk" the blank is at index 3, so Left(3) gives "204", the key under which
    // the options hold the user. Text without a blank is returned whole.
    int blank = rowText.Find(' ');
    return blank < 0 ? rowText : rowText.Left(blank);
}

void CServerOptionsExtensions::UpdateRefresh()
{
    // The host test has to come first, because the later calls go through the pointer.
    m_pRefresh->setEnabled(m_pHost && m_pHost->IsInitialLoadFinished() && Options() &&
                           Options()->IsServerConnected());
}

BOOL CServerOptionsExtensions::OnInitDialog()
{
    PV_TRACE("CServerOptionsExtensions::OnInitDialog");
    CPropertyPage::OnInitDialog();
    m_pProperties->setEnabled(false);
    UpdateRefresh();
    if (m_pHost)
        m_pHost->AttachPage(this);
    // PopulateList refuses to run while this is false, so it must be set before the first fill.
    m_bListReady = true;
    PopulateList();
    return TRUE;
}

void CServerOptionsExtensions::showEvent(QShowEvent* event)
{
    CPropertyPage::showEvent(event);
    // Worked out again at each showing, so that a load or connection change which reached no
    // handler here still shows on the button.
    UpdateRefresh();
}

void CServerOptionsExtensions::PopulateList()
{
    PV_TRACE("CServerOptionsExtensions::PopulateList");
    // The flag is also false while OnUserCheckChanged has its dialog open. A refresh that arrives
    // then is dropped, and the row index held there stays valid.
    if (!m_bListReady)
    {
        PV_LOG_ERR << "dialog not yet initialized!";
        return;
    }
    m_bListReady = false;
    m_pList->DeleteAllItems();
    m_pList->SetExtendedStyle(m_pList->GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // The columns survive DeleteAllItems, so they are inserted at the first fill only.
    if (m_pList->GetColumnCount() == 0)
    {
        m_pList->InsertColumn(0, DlgLoadString(IDS_USER_NAME), LVCFMT_LEFT, 220);
        m_pList->InsertColumn(1, DlgLoadString(IDS_CONSOLE_TYPE), LVCFMT_LEFT, 145);
    }
    const CSiteDirectory* directory = m_pHost ? m_pHost->GetSiteDirectory() : nullptr;
    CServerOptions* options = Options();
    if (directory && options)
    {
        const std::vector<CSiteDirectory::ExtensionEntry> extensions = directory->Extensions();
        for (const auto& extension : extensions)
        {
            const CUser* user = options->FindUser(extension.displayNumber);
            // An extension unknown to the options becomes ConsoleUserNone, an unchecked row
            // without kind text. A known one is checked and shown as admin or standard.
            int kind = !user ? ConsoleUserNone : user->IsAdmin() ? ConsoleUserAdmin : ConsoleUserStandard;
            AddUserRow(extension.displayNumber + " " + extension.userName, kind,
                       user ? user->GetPassword() : CString());
        }
    }
    m_bListReady = true;
}

// Expects m_bListReady to be false, as PopulateList leaves it, because both SetItemText and
// SetCheck change the row. A row with a kind is also handed to the options, with the password it
// already had.
void CServerOptionsExtensions::AddUserRow(const CString& text, int nKind, const CString& password)
{
    int row = m_pList->InsertItem(m_pList->GetItemCount(), text);
    m_pList->SetItemText(row, 1, GetUserKindText(nKind));
    m_pList->SetCheck(row, nKind != ConsoleUserNone);
    UpdateRowLook(row);
    if (nKind != ConsoleUserNone && Options())
        Options()->AddUser(CUser(RowUserName(text), password, nKind == ConsoleUserAdmin));
}

// Rows without the right to log in are greyed. Code that calls SetCheck with the flag down has to
// call this itself, since OnUserCheckChanged skips such changes.
void CServerOptionsExtensions::UpdateRowLook(int nRow)
{
    if (m_pList->GetCheck(nRow))
        m_pList->ResetRowColors(nRow);
    else
        m_pList->SetRowColors(nRow, RGB(100, 100, 100), RGB(245, 245, 245));
}

void CServerOptionsExtensions::SetRowUser(int nRow, const CString& userName, const CString& password,
                                          int nKind)
{
    m_pList->SetItemText(nRow, 1, GetUserKindText(nKind));
    CServerOptions* options = Options();
    if (!options)
        return;
    CUser user(userName, password, nKind == ConsoleUserAdmin);
    // Properties arrives here with a user who exists and so edits; a fresh tick arrives with none
    // and so adds.
    if (options->FindUser(userName))
        options->EditUser(user);
    else
        options->AddUser(user);
    SetModified();
}

void CServerOptionsExtensions::OnBnClickedCheckAll()
{
    PV_TRACE("CServerOptionsExtensions::OnBnClickedCheckAll");
    // Without this the first SetCheck would run OnUserCheckChanged, which could open a properties
    // dialog for the row.
    m_bListReady = false;
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        if (!m_pList->GetCheck(row))
        {
            m_pList->SetCheck(row, TRUE);
            m_pList->SetItemText(row, 1, GetUserKindText(ConsoleUserStandard));
            UpdateRowLook(row);
            // Users added in bulk are standard users with an empty password; no dialog asks for
            // one. Rows already checked keep their kind and password.
            if (Options())
                Options()->AddUser(CUser(RowUserName(m_pList->GetItemText(row, 0)), CString(), false));
            SetModified();
        }
    m_bListReady = true;
}

void CServerOptionsExtensions::OnBnClickedUncheckAll()
{
    PV_TRACE("CServerOptionsExtensions::OnBnClickedUncheckAll");
    m_bListReady = false;
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        if (m_pList->GetCheck(row))
        {
            m_pList->SetCheck(row, FALSE);
            m_pList->SetItemText(row, 1, CString());
            UpdateRowLook(row);
            CString name = RowUserName(m_pList->GetItemText(row, 0));
            // The CUser passed here carries just the name; the password and the admin flag are
            // fillers.
            if (Options() && Options()->FindUser(name))
                Options()->RemoveUser(CUser(name, CString(), false));
            SetModified();
        }
    m_bListReady = true;
}

void CServerOptionsExtensions::OnBnClickedProperties()
{
    PV_TRACE("CServerOptionsExtensions::OnBnClickedProperties");
    int row = m_pList->GetFirstSelectedItem();
    if (row < 0 || !Options())
        return;
    CString name = RowUserName(m_pList->GetItemText(row, 0));
    const CUser* user = Options()->FindUser(name);
    if (!user)
        return;
    // Copied before the dialog runs, so that nothing read afterwards depends on the user pointer,
    // which a change to the options could leave stale.
    const CString current = user->GetPassword();
    CUserProperties dialog(this);
    dialog.m_strUserName = name;
    // The password is never shown: an empty field keeps it.
    dialog.m_bAdministrator = user->IsAdmin() ? TRUE : FALSE;
    // A user added since the options came has no stored password to keep.
    dialog.m_bNewUser = current.IsEmpty() && !Options()->GetConfiguredUsers().FindUser(name);
    if (dialog.DoModal() != IDOK)
        return;
    SetRowUser(row, name, dialog.m_strUserPassword.IsEmpty() ? current : dialog.m_strUserPassword,
               dialog.m_bAdministrator ? ConsoleUserAdmin : ConsoleUserStandard);
}

void CServerOptionsExtensions::OnItemChangedUserList()
{
    m_pProperties->setEnabled(m_pList->GetItemCount() > 0 && m_pList->GetSelectedCount() == 1);
    // The list has one handler for selection and check changes alike, so each call also looks for
    // a changed check.
    OnUserCheckChanged();
}

// The handler is not told which row changed, so this compares each row with the options and deals
// with the first mismatch, then returns. If "204 Front Desk" is ticked while the options have no
// user "204" and the kind text is empty, the properties dialog opens. If it is unticked while
// "204" exists, that user is removed.
void CServerOptionsExtensions::OnUserCheckChanged()
{
    if (!m_bListReady || !Options())
        return;
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
    {
        CString name = RowUserName(m_pList->GetItemText(row, 0));
        bool checked = m_pList->GetCheck(row) != FALSE;
        const CUser* user = Options()->FindUser(name);
        if (checked && !user && m_pList->GetItemText(row, 1).IsEmpty())
        {
            // The dialog runs its own event loop, and the row is rewritten after it. Either could
            // bring control back here for the same row.
            m_bListReady = false;
            CUserProperties dialog(this);
            dialog.m_strUserName = name;
            dialog.m_bNewUser = true;
            if (dialog.DoModal() == IDOK)
            {
                m_pList->SetItemText(row, 1, GetUserKindText(ConsoleUserStandard));
                SetRowUser(row, name, dialog.m_strUserPassword,
                           dialog.m_bAdministrator ? ConsoleUserAdmin : ConsoleUserStandard);
            }
            else
            {
                // Cancel gives no one the right to log in.
                m_pList->SetCheck(row, FALSE);
            }
            UpdateRowLook(row);
            m_bListReady = true;
            return;
        }
        if (!checked && user)
        {
            m_bListReady = false;
            // The copy keeps RemoveUser's argument independent of the entry that FindUser pointed
            // to.
            CUser removed = *user;
            Options()->RemoveUser(removed);
            SetModified();
            m_pList->SetItemText(row, 1, CString());
            UpdateRowLook(row);
            m_bListReady = true;
            return;
        }
    }
}

void CServerOptionsExtensions::OnConnectionFailed()
{
    // Switched off directly instead of through UpdateRefresh, so the result does not depend on
    // what the options report about the link at this moment.
    m_pRefresh->setEnabled(false);
}

void CServerOptionsExtensions::OnDestroy()
{
    if (m_pHost)
        m_pHost->DetachPage(this);
}
