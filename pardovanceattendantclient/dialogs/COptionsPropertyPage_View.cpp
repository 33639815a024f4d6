/*
 * Lets the user tick which lines, extensions and ring groups are shown. OnInitDialog takes the
 * preferences from the host and builds one checkable row per party, each row carrying its party
 * id. A tick by the user rebuilds the page's map from the rows of both lists, and OnOK does so
 * once more before handing the map to the host to be saved. While the code itself changes rows,
 * m_bFilling holds back that rebuilding. Without a host the lists stay empty and nothing is saved.
 */
#include "COptionsPropertyPage_View.h"

#include "DialogKit.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "SiteDirectory.h"
#include "TextToInt.h"
#include "UiText.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <set>

namespace
{
constexpr int kPartyRole = Qt::UserRole + 1;

// The item joins the list in its constructor, so setting its check state and data afterwards makes
// the list emit itemChanged. Callers must set m_bFilling first.
void AddItem(QListWidget* list, const CString& text, int party, bool checked)
{
    auto* item = new QListWidgetItem(ToQString(text), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    item->setData(kPartyRole, party);
}
} // namespace

COptionsPropertyPage_View::COptionsPropertyPage_View(IViewOptionsHost* host)
    : CPropertyPage(1002, "View"), m_pHost(host)
{
    m_pLines = RegisterControl(1038, new QListWidget);
    m_pExtensions = RegisterControl(1035, new QListWidget);
    auto* selectLines =
        RegisterControl(1451, static_cast<QPushButton*>(DialogKit::ConsoleButton("Select All")));
    auto* deselectLines =
        RegisterControl(1452, static_cast<QPushButton*>(DialogKit::ConsoleButton("Deselect All")));
    auto* selectExtensions =
        RegisterControl(1457, static_cast<QPushButton*>(DialogKit::ConsoleButton("Select All")));
    auto* deselectExtensions =
        RegisterControl(1458, static_cast<QPushButton*>(DialogKit::ConsoleButton("Deselect All")));
    QObject::connect(selectLines, &QPushButton::clicked, this, [this] { SelectAll(true); });
    QObject::connect(deselectLines, &QPushButton::clicked, this, [this] { DeselectAll(true); });
    QObject::connect(selectExtensions, &QPushButton::clicked, this, [this] { SelectAll(false); });
    QObject::connect(deselectExtensions, &QPushButton::clicked, this, [this] { DeselectAll(false); });
    for (QListWidget* list : {m_pLines, m_pExtensions})
        QObject::connect(list, &QListWidget::itemChanged, this,
                         [this]
                         {
                             // Without this check, filling the lists would rebuild the map
                             // halfway, while OnInitDialog still reads it through IsViewEnabled,
                             // and parties whose rows are not added yet would lose their setting.
                             if (!m_bFilling)
                                 StoreViewPreferences();
                         });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    grid->addWidget(DialogKit::Label("Select lines to view:"), 0, 0, 1, 2);
    grid->addWidget(m_pLines, 1, 0, 1, 2);
    grid->addWidget(selectLines, 2, 0);
    grid->addWidget(deselectLines, 2, 1);
    grid->addWidget(DialogKit::Label("Select extensions and ring groups to view:"), 0, 2, 1, 2);
    grid->addWidget(m_pExtensions, 1, 2, 1, 2);
    grid->addWidget(selectExtensions, 2, 2);
    grid->addWidget(deselectExtensions, 2, 3);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(2, 3);
}

CString COptionsPropertyPage_View::LineText(const CLineData& line)
{
    char buffer[200];
    switch (line.m_lineType)
    {
    case 1:
        std::snprintf(buffer, sizeof buffer, "VoIP %d", line.GetDisplayNumber());
        break;
    case 2:
        std::snprintf(buffer, sizeof buffer, "PRI %d", line.GetDisplayNumber());
        break;
    case 0:
        if (!line.m_linePhoneNumber.IsEmpty())
            std::snprintf(buffer, sizeof buffer, "Line %d (%s)", line.GetDisplayNumber(),
                          line.m_linePhoneNumber.GetString());
        else
            std::snprintf(buffer, sizeof buffer, "Line %d", line.GetDisplayNumber());
        break;
    default:
        return CString();
    }
    return CString(buffer);
}

// The party id decides the wording, while the dial number is what is shown: the name Sales, dial
// number 210 and a local party id give Sales (Ext 210). An id of none of the three kinds is logged
// and gives an empty text.
CString COptionsPropertyPage_View::PartyText(int nParty, const CString& name, int nDialNumber)
{
    char buffer[300];
    if (IsValidLocalExtension(nParty))
        std::snprintf(buffer, sizeof buffer, "%s (Ext %d)", name.GetString(), nDialNumber);
    else if (IsValidRemoteExtension(nParty))
        std::snprintf(buffer, sizeof buffer, "%s (Remote Ext %d)", name.GetString(), nDialNumber);
    else if (IsValidRingGroup(nParty))
        std::snprintf(buffer, sizeof buffer, "%s (Ext Ring Group %d)", name.GetString(), nDialNumber);
    else
    {
        PV_LOG_ERR << "trying to add invalid number " << nDialNumber << " url " << nParty;
        return CString();
    }
    return CString(buffer);
}

// A party missing from the map counts as hidden; the lookup uses find so that asking does not
// insert an entry.
bool COptionsPropertyPage_View::IsViewEnabled(int nParty) const
{
    auto it = m_preferences.find(nParty);
    return it != m_preferences.end() && it->second;
}

BOOL COptionsPropertyPage_View::OnInitDialog()
{
    PV_TRACE("COptionsPropertyPage_View::OnInitDialog");
    CPropertyPage::OnInitDialog();
    if (!m_pHost)
        return TRUE;
    m_pHost->VerifyShowSettings();
    m_preferences = m_pHost->GetViewPreferences();
    m_bFilling = true;
    m_pLines->clear();
    m_pExtensions->clear();
    // Lines are kept by their party id, so two lines of the same text stay apart.
    for (const CLineData& line : m_pHost->GetLines())
        AddItem(m_pLines, LineText(line), line.m_lineNumber, IsViewEnabled(line.m_lineNumber));

    struct Record
    {
        int number;
        CString name;
        int party;
    };
    std::vector<Record> records;
    const CSiteDirectory* directory = m_pHost->GetSiteDirectory();
    for (const CExtensionData& extension : m_pHost->GetExtensions())
    {
        // With a directory the number is looked up by party id and parsed from text; without one
        // the extension's own dial number serves.
        int number = directory ? TextToInt(directory->GetDialNumberForURL(extension.m_url).GetString())
                               : extension.m_nDialNumber;
        records.push_back({number, extension.m_name, extension.m_url});
    }
    if (directory)
    {
        // The window's model already holds the remote extensions and ring groups it loaded: each
        // party is listed once, so that one check box decides it.
        std::set<int> listed;
        for (const Record& record : records)
            listed.insert(record.party);
        auto append = [&](int number, const CString& name, int party)
        {
            // insert reports true only for a party not seen before, so one already taken from the
            // host's extensions is skipped, as is a repeat within the directory.
            if (listed.insert(party).second)
                records.push_back({number, name, party});
        };
        for (const auto& remote : directory->RemoteExtensions())
            append(remote.nNumber, remote.szName, TextToInt(remote.szURL.GetString()));
        for (const auto& group : directory->RingGroups())
            append(group.nNumber, group.szName, TextToInt(group.szURL.GetString()));
    }
    // A stable sort keeps the order of adding for equal numbers: the host's extensions, then
    // remote extensions, then ring groups.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.number < b.number; });
    for (const Record& record : records)
        AddItem(m_pExtensions, PartyText(record.party, record.name, record.number), record.party,
                IsViewEnabled(record.party));
    m_bFilling = false;
    return TRUE;
}

// Rebuilds the map from the check boxes of both lists, so a party without a row drops out of it.
void COptionsPropertyPage_View::StoreViewPreferences()
{
    m_preferences.clear();
    for (int i = 0; i < m_pLines->count(); ++i)
    {
        QListWidgetItem* item = m_pLines->item(i);
        m_preferences[item->data(kPartyRole).toInt()] = item->checkState() == Qt::Checked;
    }
    for (int i = 0; i < m_pExtensions->count(); ++i)
    {
        QListWidgetItem* item = m_pExtensions->item(i);
        int party = item->data(kPartyRole).toInt();
        // Rows whose party is neither an extension nor a ring group are left out of the map.
        if (IsValidExtension(party) || IsValidRingGroup(party))
            m_preferences[party] = item->checkState() == Qt::Checked;
    }
    m_bViewChanged = true;
}

void COptionsPropertyPage_View::SelectAll(bool bLines)
{
    // Until the next change or OK, the map shows the extensions and lines of the model.
    m_preferences.clear();
    if (m_pHost)
    {
        for (const CExtensionData& extension : m_pHost->GetExtensions())
            if (IsValidExtension(extension.m_url))
                m_preferences[extension.m_url] = true;
        for (const CLineData& line : m_pHost->GetLines())
            if (IsValidLine(line.m_lineNumber))
                m_preferences[line.m_lineNumber] = true;
    }
    QListWidget* list = bLines ? m_pLines : m_pExtensions;
    // Keeps each tick set here from running StoreViewPreferences, which would replace the map just
    // built.
    m_bFilling = true;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
    m_bFilling = false;
}

// Clears the flag of every party in the map but unticks just one list. What OnOK saves comes from
// the check boxes, so ticks in the other list still count.
void COptionsPropertyPage_View::DeselectAll(bool bLines)
{
    for (auto& [party, shown] : m_preferences)
        shown = false;
    QListWidget* list = bLines ? m_pLines : m_pExtensions;
    m_bFilling = true;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    m_bFilling = false;
}

void COptionsPropertyPage_View::OnOK()
{
    PV_TRACE("COptionsPropertyPage_View::OnOK");
    // The boxes are read once more because SelectAll and DeselectAll change them without
    // rebuilding the map from them.
    StoreViewPreferences();
    if (!m_pHost)
        return;
    m_pHost->SetViewPreferences(m_preferences);
    m_pHost->SaveViewPreferences();
}

void COptionsPropertyPage_View::mousePressEvent(QMouseEvent* event)
{
    m_bViewChanged = true;
    CPropertyPage::mousePressEvent(event);
}
