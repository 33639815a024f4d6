/*
 * Builds three pages of the preferences sheet and keeps their public members in step with the
 * controls. Each constructor creates the controls, registers them under numeric ids and connects
 * user actions to lambdas that write the members at once; OnInitDialog later copies the members
 * back into the controls. The members must therefore be set before a page initialises, and can
 * afterwards be read without asking the controls. The click-to-dial page also takes hunt groups
 * and the user data store from its host, and its import and export run as soon as their buttons
 * are pressed, however the sheet ends.
 */
#include "COptionsPropertyPages.h"

#include "CMessageBoxDialog.h"
#include "CallTargetRules.h"
#include "ConsoleHost.h"
#include "ConsoleLook.h"
#include "DialogKit.h"
#include "Logger.h"
#include "PhoneBookCsv.h"
#include "UiText.h"
#include "UserDataAccessManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
// The cast is unchecked, so the id must be one that this page registered for a radio button. Ids
// have a meaning only within their page: 1104 is a radio button on the extension page but a check
// box on the general page.
QRadioButton* Radio(CPropertyPage* page, int id)
{
    return static_cast<QRadioButton*>(page->GetDlgItem(id));
}

// The QButtonGroup makes the radios exclusive among themselves and belongs to owner. The box has
// no parent until the caller adds it to a layout, so a caller that drops the result would leak it.
QGroupBox* RadioGroup(QObject* owner, const char* title, std::initializer_list<QRadioButton*> radios)
{
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* radio : radios)
    {
        group->addButton(radio);
        layout->addWidget(radio);
    }
    return box;
}
} // namespace

COptionsPropertyPage_Extensions::COptionsPropertyPage_Extensions()
    : CPropertyPage(969, "Extension Preferences")
{
    auto* call = RegisterControl(1102, new QRadioButton("Call"));
    auto* chat = RegisterControl(1103, new QRadioButton("Chat"));
    auto* one = RegisterControl(1104, new QRadioButton("One window for all extensions and ring groups"));
    auto* tabs =
        RegisterControl(1105, new QRadioButton("Separate tabs for local, remote and ring group extensions"));
    auto* byNumber = RegisterControl(1108, new QRadioButton("By numbers"));
    auto* byName = RegisterControl(1109, new QRadioButton("By name"));
    // Qt raises clicked for a user's click but not for setChecked, so OnInitDialog can set these
    // buttons without the handlers writing to the members.
    QObject::connect(call, &QRadioButton::clicked, this, [this] { m_bDoubleClickCalls = true; });
    QObject::connect(chat, &QRadioButton::clicked, this, [this] { m_bDoubleClickCalls = false; });
    QObject::connect(one, &QRadioButton::clicked, this, [this] { m_bSeparateTabs = false; });
    QObject::connect(tabs, &QRadioButton::clicked, this, [this] { m_bSeparateTabs = true; });
    // This pair also sets both buttons itself. The chosen one is checked first because an
    // exclusive QButtonGroup ignores an attempt to uncheck the button that is currently checked.
    QObject::connect(byNumber, &QRadioButton::clicked, this,
                     [this, byNumber, byName]
                     {
                         m_bSortByNumber = true;
                         byNumber->setChecked(true);
                         byName->setChecked(false);
                     });
    QObject::connect(byName, &QRadioButton::clicked, this,
                     [this, byNumber, byName]
                     {
                         m_bSortByNumber = false;
                         byName->setChecked(true);
                         byNumber->setChecked(false);
                     });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    layout->addWidget(RadioGroup(this, "Double-click on an extension", {call, chat}));
    layout->addWidget(RadioGroup(this, "Extension display", {one, tabs}));
    layout->addWidget(RadioGroup(this, "Sort extensions", {byNumber, byName}));
    layout->addStretch(1);
}

// Checking one button of a pair is enough, since the exclusive group clears its partner.
BOOL COptionsPropertyPage_Extensions::OnInitDialog()
{
    PV_TRACE("COptionsPropertyPage_Extensions::OnInitDialog");
    CPropertyPage::OnInitDialog();
    Radio(this, m_bDoubleClickCalls ? 1102 : 1103)->setChecked(true);
    Radio(this, m_bSeparateTabs ? 1105 : 1104)->setChecked(true);
    Radio(this, m_bSortByNumber ? 1108 : 1109)->setChecked(true);
    return TRUE;
}

// The accepted range matches the six entries that OnInitDialog puts in the combo, where index n
// stands for (n + 1) * 5 seconds: 0 is 5 seconds, 5 is 30 and the fallback 1 is 10. Adding or
// removing an entry means changing this limit too.
COptionsPropertyPage_General::COptionsPropertyPage_General(int nPopUpTimeout)
    : CPropertyPage(970, "General"),
      m_nPopUpTimeout(nPopUpTimeout >= 0 && nPopUpTimeout <= 5 ? nPopUpTimeout : 1)
{
    auto* autoStart = RegisterControl(
        1104, new QCheckBox("Automatically start the Halvendrix Console when I log on to this computer"));
    auto* taskBar = RegisterControl(1105, new QRadioButton("Minimize to the task bar"));
    auto* tray = RegisterControl(1106, new QRadioButton("Minimize to the system tray"));
    m_pColors = RegisterControl(1439, new QListWidget);
    m_pColors->setViewMode(QListView::IconMode);
    m_pColors->setIconSize(QSize(32, 32));
    m_pColors->setMovement(QListView::Static);
    m_pColors->setFlow(QListView::LeftToRight);
    m_pColors->setWrapping(false);
    m_pColors->setSpacing(10);
    m_pColors->setFixedHeight(86);
    m_pTimeout = RegisterControl(1447, new QComboBox);
    QObject::connect(autoStart, &QCheckBox::clicked, this,
                     [this, autoStart] { m_bAutoStart = autoStart->isChecked(); });
    QObject::connect(taskBar, &QRadioButton::clicked, this, [this] { m_bMinimizeToSystemTray = false; });
    QObject::connect(tray, &QRadioButton::clicked, this, [this] { m_bMinimizeToSystemTray = true; });
    // Index -1 means that the combo has no selection, as after clearing it; the stored time-out is
    // then kept.
    QObject::connect(m_pTimeout, &QComboBox::currentIndexChanged, this,
                     [this](int index)
                     {
                         if (index >= 0)
                             m_nPopUpTimeout = index;
                     });
    // Losing the selection raises this signal too, and the early return then keeps the last chosen
    // option.
    QObject::connect(m_pColors, &QListWidget::itemSelectionChanged, this,
                     [this]
                     {
                         QList<QListWidgetItem*> selected = m_pColors->selectedItems();
                         if (selected.isEmpty())
                             return;
                         m_nColorOption = ColorOptionForItem(m_pColors->row(selected.first()));
                     });

    auto* colors = new QGroupBox("Color scheme");
    auto* colorsLayout = new QVBoxLayout(colors);
    colorsLayout->addWidget(m_pColors);
    auto* popup = new QFormLayout;
    popup->addRow("Close pop-up after:", m_pTimeout);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    layout->addWidget(autoStart);
    layout->addWidget(RadioGroup(this, "Minimize", {taskBar, tray}));
    layout->addWidget(colors);
    layout->addLayout(popup);
    layout->addStretch(1);
}

// Options and rows are numbered differently, and an unknown option falls on the same row as option
// 0. A stored 7, for example, highlights row 2 while m_nColorOption stays 7 until the user selects
// another row.
int COptionsPropertyPage_General::ItemForColorOption(int nOption)
{
    switch (nOption)
    {
    case 1:
        return 1;
    case 2:
        return 0;
    case 3:
        return 3;
    default:
        return 2;
    }
}

// Reverses ItemForColorOption for the options 0 to 3: option 2 goes to row 0 and back to 2, option
// 0 to row 2 and back to 0. The two switches must change together, or a reopened page would
// highlight a colour other than the one chosen.
int COptionsPropertyPage_General::ColorOptionForItem(int nItem)
{
    switch (nItem)
    {
    case 0:
        return 2;
    case 1:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

BOOL COptionsPropertyPage_General::OnInitDialog()
{
    PV_TRACE("COptionsPropertyPage_General::OnInitDialog");
    CPropertyPage::OnInitDialog();
    static_cast<QCheckBox*>(GetDlgItem(1104))->setChecked(m_bAutoStart);
    Radio(this, m_bMinimizeToSystemTray ? 1106 : 1105)->setChecked(true);
    // The value is copied and the signals are blocked because Qt makes the first item added to an
    // empty combo current; the handler would then store 0 over the time-out that is to be shown.
    const int timeout = m_nPopUpTimeout;
    m_pTimeout->blockSignals(true);
    m_pTimeout->clear();
    for (const char* text :
         {" 5 seconds", "10 seconds", "15 seconds", "20 seconds", "25 seconds", "30 seconds"})
        m_pTimeout->addItem(text);
    m_pTimeout->setCurrentIndex(timeout);
    m_pTimeout->blockSignals(false);
    // The colour list needs the same care: setCurrentRow changes the selection, and the handler
    // would turn an unknown option such as 7 into row 2 and from there into option 0.
    const int option = m_nColorOption;
    m_pColors->blockSignals(true);
    m_pColors->clear();
    // The order of these entries is part of the option mapping: green in row 0 is option 2, gray
    // is 1, blue is 0 and silver is 3. Reordering them requires matching changes in both switches.
    const std::pair<const char*, int> items[] = {
        {"green", 1020}, {"gray", 1021}, {"blue", 1022}, {"silver", 1023}};
    for (const auto& [text, bitmap] : items)
        m_pColors->addItem(new QListWidgetItem(QIcon(ConsoleLook::Bitmap(bitmap)), text));
    int item = ItemForColorOption(option);
    m_pColors->setCurrentRow(item);
    m_pColors->scrollToItem(m_pColors->item(item));
    m_pColors->blockSignals(false);
    return TRUE;
}

// The host may be null. The combo then offers just "None", and the import and export buttons do
// nothing.
COptionsPropertyPageClickToDial::COptionsPropertyPageClickToDial(IConsoleModelHost* host)
    : CPropertyPage(1040, "Click-Dial"), m_pHost(host)
{
    auto* call = RegisterControl(1460, new QRadioButton("Call"));
    auto* edit = RegisterControl(1461, new QRadioButton("Edit"));
    QObject::connect(call, &QRadioButton::clicked, this, [this] { m_nDoubleClickAction = 0; });
    QObject::connect(edit, &QRadioButton::clicked, this, [this] { m_nDoubleClickAction = 1; });
    m_pHuntGroups = RegisterControl(1475, new QComboBox);
    // Unlike currentIndexChanged, activated is raised only by a user's choice, so refilling the
    // combo in OnInitDialog leaves m_strHuntGroup untouched. A text that fails the check is stored
    // as an empty string.
    QObject::connect(m_pHuntGroups, &QComboBox::activated, this,
                     [this]
                     {
                         CString text = FromQString(m_pHuntGroups->currentText());
                         m_strHuntGroup = CallTargetRules::IsValidHuntGroupText(text) ? text : CString();
                     });
    auto* exportButton = RegisterControl(1459, static_cast<QPushButton*>(DialogKit::ConsoleButton("Export")));
    auto* importButton = RegisterControl(1458, static_cast<QPushButton*>(DialogKit::ConsoleButton("Import")));
    QObject::connect(exportButton, &QPushButton::clicked, this, [this] { OnBnClickedButtonExport(); });
    QObject::connect(importButton, &QPushButton::clicked, this, [this] { OnBnClickedButtonImport(); });

    auto* access = new QGroupBox("Outbound Access Code");
    auto* accessLayout = new QHBoxLayout(access);
    accessLayout->addWidget(m_pHuntGroups);
    accessLayout->addStretch(1);
    auto* book = new QGroupBox("Phonebook Import / Export");
    auto* bookLayout = new QHBoxLayout(book);
    bookLayout->addWidget(importButton);
    bookLayout->addWidget(exportButton);
    bookLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    layout->addWidget(RadioGroup(this, "Click To Dial Double-click Action", {call, edit}));
    layout->addWidget(access);
    layout->addWidget(book);
    layout->addStretch(1);
}

BOOL COptionsPropertyPageClickToDial::OnInitDialog()
{
    PV_TRACE("COptionsPropertyPageClickToDial::OnInitDialog");
    CPropertyPage::OnInitDialog();
    Radio(this, m_nDoubleClickAction == 0 ? 1460 : 1461)->setChecked(true);
    // Clearing first keeps a repeated initialisation from doubling the entries. "None" has to stay
    // at index 0, which the search and the fallback below rely on.
    m_pHuntGroups->clear();
    m_pHuntGroups->addItem("None");
    if (m_pHost && m_pHost->GetSiteDirectory())
        for (const auto& group : m_pHost->GetSiteDirectory()->HuntGroups())
            m_pHuntGroups->addItem(QString::number(group.nNumber));
    if (CallTargetRules::IsValidHuntGroupText(m_strHuntGroup))
    {
        // A valid text that no item has leaves the combo without a selection.
        int found = -1;
        // The search starts at 1 to skip "None". With groups 81 and 82 and an accepted stored text
        // 82, the items are None, 81, 82; i = 2 matches, found becomes 2 and the loop ends.
        for (int i = 1; i < m_pHuntGroups->count() && found < 0; ++i)
            if (FromQString(m_pHuntGroups->itemText(i)) == m_strHuntGroup)
                found = i;
        // When nothing matches, m_strHuntGroup keeps its value, so a number that the directory
        // does not list survives unless the user picks another entry.
        m_pHuntGroups->setCurrentIndex(found);
    }
    else
        m_pHuntGroups->setCurrentIndex(0);
    return TRUE;
}

// The boxes appear one after the other, each waiting to be closed; an empty list shows nothing.
void COptionsPropertyPageClickToDial::ShowMessages(const std::vector<CString>& messages)
{
    for (const CString& message : messages)
        MessageBox(this, message, AfxGetAppName(), MB_OK);
}

void COptionsPropertyPageClickToDial::OnBnClickedButtonExport()
{
    PV_TRACE("COptionsPropertyPageClickToDial::OnBnClickedButtonExport");
    // Holding the shared_ptr for the whole method keeps the store alive while the file dialog is
    // open, even if the host lets go of its own reference meanwhile.
    std::shared_ptr<UserDataAccessManager> store = m_pHost ? m_pHost->GetUserData() : nullptr;
    if (!store)
        return;
    QString path = DialogKit::ChooseFile(this, DialogKit::FileKind::Save, "Export", "phonebook.csv",
                                         "Comma Separated (*.csv)", "csv");
    if (path.isEmpty())
        return;
    ShowMessages(PhoneBookCsv::Export(*store, path.toStdString()).messages);
}

void COptionsPropertyPageClickToDial::OnBnClickedButtonImport()
{
    PV_TRACE("COptionsPropertyPageClickToDial::OnBnClickedButtonImport");
    std::shared_ptr<UserDataAccessManager> store = m_pHost ? m_pHost->GetUserData() : nullptr;
    if (!store)
        return;
    CString message;
    // The check runs before the file dialog, so a refused user sees the reason without first
    // having to pick a file.
    if (!PhoneBookCsv::CanImport(*store, message))
    {
        ShowMessages({message});
        return;
    }
    QString path = DialogKit::ChooseFile(this, DialogKit::FileKind::Open, "Import", QString(),
                                         "Comma Separated (*.csv);;All Files (*)", "csv");
    // An empty path means that no file was chosen; the import ends without a message and the store
    // is not touched.
    if (path.isEmpty())
        return;
    ShowMessages(PhoneBookCsv::Import(*store, path.toStdString()).messages);
}
