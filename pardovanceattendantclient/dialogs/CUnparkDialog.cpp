/*
 * Shows the parked calls in a list and sends the unpark command for the selected one. OnInitDialog
 * fills the list through Refresh and starts a timer that calls Refresh again and again. The orbit
 * text in column 2 is the key of a row: Refresh, OnSelectionChanged and OnBnClickedUnpark all read
 * the slot back from it. m_bRefreshing tells changes made by Refresh from the operator's own, so
 * the remembered slot and party outlast a row that goes and comes back.
 */
#include "CUnparkDialog.h"

#include "CDDListCtrl.h"
#include "CallTargetRules.h"
#include "ConsoleHost.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "SiteDirectory.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// One clock shared by all instances of the dialog, built on first use; the reference lets SetClock
// replace it in place.
std::function<std::time_t()>& Clock()
{
    static std::function<std::time_t()> clock;
    return clock;
}
std::time_t Now()
{
    // An empty function means no clock was set, and the system time is used.
    return Clock() ? Clock()() : std::time(nullptr);
}
} // namespace

void CUnparkDialog::SetClock(std::function<std::time_t()> clock)
{
    Clock() = std::move(clock);
}

CUnparkDialog::CUnparkDialog(IConsoleModelHost* host, ICallsHost* calls, CWnd* pParent)
    : CDialog(1012, pParent), m_pHost(host), m_pCalls(calls)
{
    setWindowTitle("Park Orbits");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ConsoleLook::PrepareDialog(this);
    m_background = ConsoleLook::Background(host ? host->GetDisplayOption() : 0);
    m_pList = RegisterControl(1181, new CDDListCtrl);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pUnpark = RegisterControl(IDOK, static_cast<QPushButton*>(DialogKit::ConsoleButton("Unpark")));
    auto* close = RegisterControl(IDCANCEL, static_cast<QPushButton*>(DialogKit::ConsoleButton("Close")));
    QObject::connect(m_pUnpark, &QPushButton::clicked, this, [this] { OnBnClickedUnpark(); });
    QObject::connect(close, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_pList->SetDoubleClickHandler(
        [this](int row)
        {
            if (row >= 0 && m_pList->GetSelectedCount() > 0)
                OnBnClickedUnpark();
        });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 16, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(m_pList, 1);
    layout->addLayout(DialogKit::ButtonRow({m_pUnpark, close}));
    resize(470, 300);
}

BOOL CUnparkDialog::OnInitDialog()
{
    PV_TRACE("CUnparkDialog::OnInitDialog");
    CDialog::OnInitDialog();
    m_pList->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_pList->SetBkColor(ConsoleLook::kListBackground);
    m_pList->SetTextColor(ConsoleLook::kListText);
    // Columns go in only while there are none, so initialising the same list again does not double
    // them.
    if (m_pList->GetColumnCount() == 0)
    {
        m_pList->InsertColumn(0, "Caller name", LVCFMT_LEFT, 195);
        m_pList->InsertColumn(1, "Caller number", LVCFMT_LEFT, 110);
        m_pList->InsertColumn(2, "Orbit", LVCFMT_LEFT, 47);
        m_pList->InsertColumn(3, "Duration", LVCFMT_LEFT, 85);
    }
    // Attached before the rows and the first selection are made, so that the choice made below can
    // reach OnSelectionChanged.
    m_pList->SetItemChangedHandler([this] { OnSelectionChanged(); });
    Refresh();
    m_pUnpark->setEnabled(false);
    // The call the operator came for is chosen already, so Unpark (or Enter) takes it at once: the
    // one selected in my calls, else the only parked call.
    const int selectedRow = m_nSelectedSlot > 0 ? FindRowOfSlot(m_nSelectedSlot) : -1;
    // A selected slot that has no row falls through to the second test, just like no slot at all.
    // With two or more rows and no match, nothing is chosen.
    if (selectedRow >= 0)
        m_pList->SetItemSelected(selectedRow, true);
    else if (m_pList->GetItemCount() == 1)
        m_pList->SetItemSelected(0, true);
    SetTimer(1, 100);
    return TRUE;
}

void CUnparkDialog::OnSelectionChanged()
{
    m_pUnpark->setEnabled(m_pList->GetSelectedCount() > 0);
    // The button follows the selection in either case, but the remembered call must not change
    // during Refresh: deleting the selected row would set the slot to 0 and leave nothing to
    // choose again.
    if (m_bRefreshing || !m_pCalls)
        return;
    const int row = m_pList->GetFirstSelectedItem();
    m_nChosenSlot = row >= 0 ? CallTargetRules::LeadingNumber(m_pList->GetItemText(row, 2)) : 0;
    m_nChosenParty = 0;
    if (IsValidParkSlot(m_nChosenSlot))
    {
        // The party is kept beside the slot because a slot can be reused: only both together
        // identify the call when its row returns.
        const std::map<int, ParkedCallInfo> parked = m_pCalls->GetParkedCalls();
        if (auto it = parked.find(m_nChosenSlot); it != parked.end())
            m_nChosenParty = it->second.nParty;
    }
}

void CUnparkDialog::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == 1)
        Refresh();
}

int CUnparkDialog::FindRowOfSlot(int nSlot) const
{
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        if (CallTargetRules::LeadingNumber(m_pList->GetItemText(row, 2)) == nSlot)
            return row;
    return -1;
}

void CUnparkDialog::Refresh()
{
    if (!m_pHost || !m_pCalls)
        return;
    const std::map<int, ParkedCallInfo> parked = m_pCalls->GetParkedCalls();
    m_bRefreshing = true;
    auto isListed = [](int party) { return IsValidExtension(party) || IsValidLine(party); };
    // Runs from the last row up, since deleting a row moves up the rows below it and a forward
    // loop would skip one.
    for (int row = m_pList->GetItemCount() - 1; row >= 0; --row)
    {
        int slot = CallTargetRules::LeadingNumber(m_pList->GetItemText(row, 2));
        if (!IsValidParkSlot(slot))
            continue;
        auto it = parked.find(slot);
        if (it == parked.end() || !isListed(it->second.nParty))
            m_pList->DeleteItem(row);
    }
    const std::time_t now = Now();
    for (const auto& [slot, info] : parked)
    {
        if (!isListed(info.nParty))
            continue;
        int row = FindRowOfSlot(slot);
        if (row < 0)
        {
            row = m_pList->InsertItem(0, "");
            // The orbit is written at once because FindRowOfSlot knows a row only by this text;
            // without it the next pass would insert the same call again.
            m_pList->SetItemText(row, 2, CString(std::to_string(slot)));
        }
        m_pList->SetItemText(
            row, 3, CallTargetRules::FormatParkedDuration(static_cast<long long>(now - info.tParked)));
        // The caller as the console knows it now: a name it learns shows, one it no longer has (a
        // long return of the PBX link forgets it) goes.
        CString name, number;
        // An extension takes its name from the calls and its number from the site directory, and
        // the number stays empty without a directory. For a line both come from one lookup, and
        // both are cleared when it fails.
        if (IsValidExtension(info.nParty))
        {
            name = m_pCalls->GetExtensionName(info.nParty);
            if (const CSiteDirectory* directory = m_pHost->GetSiteDirectory())
                number = directory->GetDialNumberForURL(info.nParty);
        }
        else if (!m_pCalls->GetParkedLineName(info.nParty, name, number))
            name = number = CString();
        // Name and number are written only when they differ, which spares the list needless
        // updates at ten passes a second; the duration above is written on each pass.
        if (m_pList->GetItemText(row, 0) != name)
            m_pList->SetItemText(row, 0, name);
        if (m_pList->GetItemText(row, 1) != number)
            m_pList->SetItemText(row, 1, number);
    }
    // The chosen call's row, gone with the park map for a while and back with the same call, is
    // chosen again.
    if (m_pList->GetSelectedCount() == 0 && IsValidParkSlot(m_nChosenSlot))
    {
        auto it = parked.find(m_nChosenSlot);
        const int row = FindRowOfSlot(m_nChosenSlot);
        // The party must match too: if another caller now sits in the remembered slot, the row
        // stays unselected, and Unpark cannot take the wrong call.
        if (it != parked.end() && it->second.nParty == m_nChosenParty && row >= 0)
            m_pList->SetItemSelected(row, true);
    }
    // Cleared only after the row is chosen again, so that this selection does not count as the
    // operator's.
    m_bRefreshing = false;
    m_pUnpark->setEnabled(m_pList->GetSelectedCount() > 0);
}

void CUnparkDialog::OnBnClickedUnpark()
{
    PV_TRACE("CUnparkDialog::OnBnClickedUnpark");
    int row = m_pList->GetFirstSelectedItem();
    if (row < 0 || !m_pCalls)
        return;
    int slot = CallTargetRules::LeadingNumber(m_pList->GetItemText(row, 2));
    if (!IsValidParkSlot(slot))
        return;
    m_pCalls->SendUnparkMessage(slot);
    // The command has been sent by now, so IDCANCEL here does not mean that nothing was done.
    EndDialog(IDCANCEL);
}

void CUnparkDialog::paintEvent(QPaintEvent*)
{
    if (m_background.isNull())
        return;
    QPainter painter(this);
    // The picture is stretched to 1.2 times the width: at 470 pixels it is drawn 564 wide, and the
    // right sixth falls outside the window.
    painter.drawPixmap(QRect(0, 0, static_cast<int>(width() * 1.2), height()), m_background);
}
