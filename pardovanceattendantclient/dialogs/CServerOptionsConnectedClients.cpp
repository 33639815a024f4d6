/*
 * Lists the consoles logged in to the Communications Manager, with a name and a type for each.
 * Opening the page attaches it to the host and asks for the connected users; FillList then
 * rebuilds the rows from the three lists held in the options. It runs again each time the created
 * page is shown, so the rows reflect what the options hold at that moment.
 */
#include "CServerOptionsConnectedClients.h"

#include "CSortableListCtrl.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "DialogStrings.h"
#include "Logger.h"
#include "ServerOptions.h"
#include "SiteDirectory.h"
#include "TextToInt.h"
#include "TextUtil.h"

#include <QHeaderView>
#include <QVBoxLayout>

CServerOptions* CServerOptionsConnectedClients::Options() const
{
    return m_pHost ? &m_pHost->GetOptions() : nullptr;
}

CServerOptionsConnectedClients::CServerOptionsConnectedClients(IServerOptionsPagesHost* host)
    : CPropertyPage(983, "Connected Consoles"), m_pHost(host)
{
    m_pList = RegisterControl(1135, new CSortListControl);
    m_pList->header()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(10);
    layout->addWidget(DialogKit::Label("Consoles logged in to the Communications Manager:"));
    layout->addWidget(m_pList, 1);
}

CServerOptionsConnectedClients::~CServerOptionsConnectedClients()
{
    if (m_pHost)
        m_pHost->DetachPage(this);
}

BOOL CServerOptionsConnectedClients::OnInitDialog()
{
    PV_TRACE("CServerOptionsConnectedClients::OnInitDialog");
    CPropertyPage::OnInitDialog();
    // The columns are added once, so a repeated initialisation does not double them.
    if (m_pList->GetColumnCount() == 0)
    {
        m_pList->InsertColumn(0, DlgLoadString(IDS_USER_NAME), LVCFMT_LEFT, 220);
        m_pList->InsertColumn(1, DlgLoadString(IDS_CONSOLE_TYPE), LVCFMT_LEFT, 145);
    }
    m_pList->SetExtendedStyle(LVS_EX_FULLROWSELECT);
    if (m_pHost)
    {
        // Attached before the request goes out, so the host already knows the page when an answer
        // arrives.
        m_pHost->AttachPage(this);
        m_pHost->SendConnectedUsersListRequest();
    }
    FillList();
    return TRUE;
}

void CServerOptionsConnectedClients::showEvent(QShowEvent* event)
{
    CPropertyPage::showEvent(event);
    // A show event can come before OnInitDialog has added the columns; that call then does the
    // first fill.
    if (IsPageCreated())
        FillList();
}

void CServerOptionsConnectedClients::FillList()
{
    PV_TRACE("CServerOptionsConnectedClients::FillList");
    // Cleared before the options are looked up, so without a host the list ends up empty rather
    // than stale.
    m_pList->DeleteAllItems();
    CServerOptions* options = Options();
    if (!options)
        return;
    auto add = [this](const CString& name, const char* kind)
    {
        int row = m_pList->InsertItem(m_pList->GetItemCount(), name);
        // Uses the row InsertItem returned, which keeps the type beside its name.
        m_pList->SetItemText(row, 1, kind);
    };
    const CSiteDirectory* directory = m_pHost ? m_pHost->GetSiteDirectory() : nullptr;
    for (const std::string& entry : options->GetConnectedRegularsList())
    {
        if (entry.empty())
            continue;
        // A party id in decimal, or the built-in administrator login's name.
        if (!IsAllDigits(CString(entry)))
        {
            add("Admin", "Admin User");
            continue;
        }
        // An entry "1042" is looked up as party 1042, and its dial number then finds the user.
        // Without a directory the dial number is empty, but the row is still added; an unknown
        // user counts as "Standard User".
        CString dialNumber = directory ? directory->GetDialNumberForURL(TextToInt(entry)) : CString();
        const CUser* user = options->FindUser(dialNumber);
        add(dialNumber, user && user->IsAdmin() ? "Admin User" : "Standard User");
    }
    for (const std::string& entry : options->GetConnectedTSPList())
        if (!entry.empty())
            add(CString(entry), "TSP User");
    for (const std::string& entry : options->GetConnectedLAList())
        if (!entry.empty())
            add(CString(entry), "LA User");
    // Sorted once, after the rows from the three lists are in.
    m_pList->InitialSort();
}

void CServerOptionsConnectedClients::OnDestroy()
{
    if (m_pHost)
        m_pHost->DetachPage(this);
}
