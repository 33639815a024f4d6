/*
 * Shows the user's logged calls in a list that can be filtered by date, type and status, and lets
 * the user save, print, dial or add a call to the phone book. A filter change runs FillList, which
 * turns the controls into a CallLogFilter, reads the store and rebuilds the rows. Save, print,
 * dial and phone book then work from the texts in the list, not from the store. m_bFilling holds
 * FillList back while several controls are set at once. Closing hides the window, and showing it
 * again reads the log afresh.
 */
#include "CCallLogsDialog.h"

#include "AddressBookRules.h"
#include "CMessageBoxDialog.h"
#include "CPhoneBookEntryDialog.h"
#include "CSortableListCtrl.h"
#include "ConsoleHost.h"
#include "ConsoleLook.h"
#include "DialFlow.h"
#include "DialogKit.h"
#include "DialogStrings.h"
#include "Logger.h"
#include "QwdDateText.h"
#include "ShellUtil.h"
#include "SiteDirectory.h"
#include "TextUtil.h"
#include "UiText.h"
#include "UserDataAccessManager.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace
{
// The status bits of the filter buttons 1473-1477.
const int kFilterIds[5] = {1473, 1474, 1475, 1476, 1477};
// The order is shared by kFilterIds, m_filters and m_pFilterButtons: index 1 is button 1474,
// Missed, in all of them.
const char* const kFilterNames[5] = {"Connected", "Missed", "Vmail", "Queued", "Intercom"};

std::function<int(const std::string&)>& PrintHandler()
{
    static std::function<int(const std::string&)> handler;
    return handler;
}

// Print and Save faces of a colour scheme: up, pressed, focus, disabled.
void SchemeBitmaps(int scheme, int print[4], int save[4])
{
    const int table[4][8] = {{1062, 1071, 1068, 1065, 1074, 1083, 1080, 1077},
                             {1052, 1055, 1054, 1053, 1056, 1059, 1058, 1057},
                             {1060, 1069, 1066, 1063, 1072, 1081, 1078, 1075},
                             {1061, 1070, 1067, 1064, 1073, 1082, 1079, 1076}};
    // The first four ids of a table row are Print and the last four Save. Scheme 2 gives print
    // 1060, 1069, 1066, 1063 and save 1072, 1081, 1078, 1075; a number outside 0 to 3 falls back
    // to row 1, so the table is not read out of bounds.
    int row = scheme >= 0 && scheme <= 3 ? scheme : 1;
    for (int i = 0; i < 4; ++i)
    {
        print[i] = table[row][i];
        save[i] = table[row][4 + i];
    }
}

QIcon FaceIcon(const int ids[4])
{
    QIcon icon;
    icon.addPixmap(ConsoleLook::Bitmap(ids[0]), QIcon::Normal, QIcon::Off);
    icon.addPixmap(ConsoleLook::Bitmap(ids[1]), QIcon::Active, QIcon::On);
    icon.addPixmap(ConsoleLook::Bitmap(ids[2]), QIcon::Selected, QIcon::Off);
    icon.addPixmap(ConsoleLook::Bitmap(ids[3]), QIcon::Disabled, QIcon::Off);
    return icon;
}
} // namespace

void CCallLogsDialog::SetPrintHandler(std::function<int(const std::string& path)> handler)
{
    PrintHandler() = std::move(handler);
}

std::string CCallLogsDialog::PrintFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Qt returns an empty path when it cannot determine the location, and then the folder is built
    // from HOME. The file name is fixed, so a new print replaces the file of the last one.
    if (folder.isEmpty())
        folder = QString::fromLocal8Bit(qgetenv("HOME")) + "/.cache/halvendrix";
    return folder.toStdString() + "/selected_calls.txt";
}

CCallLogsDialog::CCallLogsDialog(IConsoleModelHost* host, ICallsHost* calls, CWnd* pParent)
    : CDialog(1041, pParent), m_pHost(host), m_pCalls(calls)
{
    setWindowTitle("Call Logs");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    ConsoleLook::PrepareDialog(this);

    auto* intro =
        DialogKit::Label("The information displayed below represents calls made or received while the "
                         "Halvendrix Console is running. Closing the application will halt the logging "
                         "of calls to this display.");
    intro->setWordWrap(true);

    m_pFrom = RegisterControl(1462, new QDateEdit(QDate::currentDate()));
    m_pTo = RegisterControl(1463, new QDateEdit(QDate::currentDate()));
    for (QDateEdit* date : {m_pFrom, m_pTo})
    {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QwdDateText::DateFormat());
        // Connected after the date is already set, so no refill runs here while m_pList does not
        // exist yet.
        QObject::connect(date, &QDateEdit::dateChanged, this, [this] { FillList(); });
    }
    m_pType = RegisterControl(1464, new QComboBox);
    QObject::connect(m_pType, &QComboBox::currentIndexChanged, this, [this] { FillList(); });

    auto* filters = new QHBoxLayout;
    filters->setSpacing(4);
    filters->addWidget(DialogKit::Label("Include:"));
    for (int i = 0; i < 5; ++i)
    {
        auto* button = RegisterControl(kFilterIds[i], new QToolButton);
        button->setText(kFilterNames[i]);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setIconSize(QSize(18, 18));
        // The buttons are not checkable: the state lives in m_filters, and a click asks for the
        // opposite of what is stored there. i is captured by value because the loop variable is
        // gone by then.
        QObject::connect(button, &QToolButton::clicked, this,
                         [this, i] { SetStatusFilter(i, !m_filters[i]); });
        m_pFilterButtons[i] = button;
        filters->addWidget(button);
    }
    filters->addStretch(1);

    m_pList = RegisterControl(1472, new FlatHeaderListCtrl);
    m_pPrint = RegisterControl(1470, new QToolButton);
    m_pSave = RegisterControl(1471, new QToolButton);
    for (QToolButton* button : {m_pPrint, m_pSave})
    {
        button->setAutoRaise(true);
        button->setIconSize(QSize(84, 28));
    }
    m_pPrint->setToolTip("Print");
    m_pSave->setToolTip("Save");
    // Picture-only buttons: the name is what a screen reader announces.
    m_pPrint->setAccessibleName("Print");
    m_pSave->setAccessibleName("Save");
    QObject::connect(m_pPrint, &QToolButton::clicked, this, [this] { OnBnClickedPrint(); });
    QObject::connect(m_pSave, &QToolButton::clicked, this, [this] { OnBnClickedSave(); });

    m_pMenu = new QMenu(this);
    QObject::connect(m_pMenu->addAction("Dial"), &QAction::triggered, this, [this] { OnCallLogsDial(); });
    QObject::connect(m_pMenu->addAction("Edit && Dial"), &QAction::triggered, this,
                     [this] { OnCallLogsEditAndDial(); });
    QObject::connect(m_pMenu->addAction("Add to Phonebook"), &QAction::triggered, this,
                     [this] { OnCallLogsAddToPhoneBook(); });
    m_pList->SetRightClickHandler(
        [this](int, QPoint where)
        {
            // popup returns at once; the chosen action runs later and reads the selection then.
            if (m_pList->GetSelectedCount() > 0)
                m_pMenu->popup(where);
        });
    m_pList->SetDoubleClickHandler(
        [this](int row)
        {
            if (row < 0)
                return;
            if (m_pHost && m_pHost->GetC2CDblClickAction() == 0)
                OnCallLogsDial();
            else
                OnCallLogsEditAndDial();
        });

    auto* range = new QHBoxLayout;
    range->setSpacing(8);
    range->addWidget(DialogKit::Label("Date Range:"));
    range->addWidget(m_pFrom);
    range->addWidget(DialogKit::Label("To:"));
    range->addWidget(m_pTo);
    range->addSpacing(16);
    range->addWidget(DialogKit::Label("Type:"));
    range->addWidget(m_pType);
    range->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_pPrint);
    bottom->addWidget(m_pSave);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(intro);
    layout->addLayout(range);
    layout->addLayout(filters);
    layout->addWidget(m_pList, 1);
    layout->addLayout(bottom);
    resize(760, 480);
}

BOOL CCallLogsDialog::OnInitDialog()
{
    PV_TRACE("CCallLogsDialog::OnInitDialog");
    CDialog::OnInitDialog();
    m_background = ConsoleLook::Background(m_pHost ? m_pHost->GetDisplayOption() : 0);
    // clear, addItem and setCurrentIndex can change the index, and each such change would start
    // FillList. The flag holds that back, and the FillList call near the end of this method does
    // the work once.
    m_bFilling = true;
    m_pType->clear();
    // The position in the box is passed to CallLogFormat::TypeMask, so the order is fixed: 0
    // inbound, 1 outbound, 2 intercom, 3 all, which is the start value.
    for (UINT id : {IDS_TYPE_INBOUND, IDS_TYPE_OUTBOUND, IDS_TYPE_INTERCOM, IDS_TYPE_ALL})
        m_pType->addItem(ToQString(DlgLoadString(id)));
    m_pType->setCurrentIndex(3);
    m_bFilling = false;
    // Guards against a second set of columns if the dialog is initialised again. CurrentRows,
    // SelectedCall and FillList rely on this order by number, with name at 3, number at 4 and
    // status at 5.
    if (m_pList->GetColumnCount() == 0)
    {
        const std::pair<UINT, int> columns[] = {{IDS_COLUMN_DATE, 88},    {IDS_COLUMN_TIME, 72},
                                                {IDS_COLUMN_TYPE, 72},    {IDS_COLUMN_NAME, 210},
                                                {IDS_COLUMN_NUMBER, 105}, {IDS_COLUMN_STATUS, 82},
                                                {IDS_COLUMN_DURATION, 76}};
        for (const auto& [id, width] : columns)
            m_pList->InsertColumn(m_pList->GetColumnCount(), DlgLoadString(id), LVCFMT_LEFT, width);
    }
    m_pList->SetExtendedStyle(m_pList->GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_pList->SetBkColor(ConsoleLook::kListBackground);
    m_pList->SetTextColor(ConsoleLook::kListText);
    LoadButtonBitmaps();
    FillList();
    m_pList->setFocus();
    return FALSE;
}

void CCallLogsDialog::LoadButtonBitmaps()
{
    for (int i = 0; i < 5; ++i)
    {
        QIcon icon;
        icon.addPixmap(ConsoleLook::Bitmap(m_filters[i] ? 1042 : 1043), QIcon::Normal);
        icon.addPixmap(ConsoleLook::Bitmap(m_filters[i] ? 1085 : 1084), QIcon::Active);
        m_pFilterButtons[i]->setIcon(icon);
    }
    int print[4], save[4];
    SchemeBitmaps(m_pHost ? m_pHost->GetDisplayOption() : 1, print, save);
    m_pPrint->setIcon(FaceIcon(print));
    m_pSave->setIcon(FaceIcon(save));
}

void CCallLogsDialog::SetStatusFilter(int nIndex, bool bOn)
{
    if (nIndex < 0 || nIndex >= 5)
        return;
    m_filters[nIndex] = bOn;
    LoadButtonBitmaps();
    FillList();
}

void CCallLogsDialog::SetDateRange(const QDate& from, const QDate& to)
{
    // Without the flag the first setDate would refill the list with one new and one old date. The
    // explicit FillList afterwards also runs when neither date changed.
    m_bFilling = true;
    m_pFrom->setDate(from);
    m_pTo->setDate(to);
    m_bFilling = false;
    FillList();
}

void CCallLogsDialog::SetTypeSelection(int nIndex)
{
    // The refill comes from the currentIndexChanged signal, so choosing the index that is already
    // set does nothing.
    m_pType->setCurrentIndex(nIndex);
}

void CCallLogsDialog::FillList()
{
    if (m_bFilling)
        return;
    PV_TRACE("CCallLogsDialog::FillList");
    // Emptied before the store is checked, so that no old rows stay when there is no user data.
    m_pList->DeleteAllItems();
    std::shared_ptr<UserDataAccessManager> store = m_pHost ? m_pHost->GetUserData() : nullptr;
    if (!store)
        return;
    CallLogFilter filter;
    CallLogFormat::DateRange(m_pFrom->date(), m_pTo->date(), filter.from, filter.to);
    filter.typeMask = CallLogFormat::TypeMask(m_pType->currentIndex());
    filter.statusMask =
        CallLogFormat::StatusMask(m_filters[0], m_filters[1], m_filters[2], m_filters[3], m_filters[4]);
    std::vector<CallLogEntry> entries = store->getFilteredCallLogEntries(filter);
    CallLogFormat::SortByStart(entries);
    for (const CallLogEntry& entry : entries)
    {
        CallLogFormat::Row row = CallLogFormat::MakeRow(entry);
        int index = m_pList->InsertItem(m_pList->GetItemCount(), row.date);
        const CString* cells[] = {&row.time, &row.type, &row.name, &row.number, &row.status, &row.duration};
        for (int column = 1; column <= 6; ++column)
            m_pList->SetItemText(index, column, *cells[column - 1]);
    }
    if (m_pList->GetItemCount() > 0)
        m_pList->EnsureVisible(m_pList->GetItemCount() - 1);
}

std::vector<CallLogFormat::Row> CCallLogsDialog::CurrentRows() const
{
    // Reads back the displayed texts, so the export has the filters and order the user sees. It
    // covers all rows, whatever is selected.
    std::vector<CallLogFormat::Row> rows;
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        rows.push_back({m_pList->GetItemText(i, 0), m_pList->GetItemText(i, 1), m_pList->GetItemText(i, 2),
                        m_pList->GetItemText(i, 3), m_pList->GetItemText(i, 4), m_pList->GetItemText(i, 5),
                        m_pList->GetItemText(i, 6)});
    return rows;
}

bool CCallLogsDialog::SaveToFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        PV_LOG_ERR << "cannot create " << path;
        return false;
    }
    out << CallLogFormat::ExportText(CurrentRows());
    // Closing first writes out the buffered data, so a full disk shows up in the stream state that
    // is returned.
    out.close();
    return static_cast<bool>(out);
}

void CCallLogsDialog::OnBnClickedSave()
{
    PV_TRACE("CCallLogsDialog::OnBnClickedSave");
    QString path = DialogKit::ChooseFile(this, DialogKit::FileKind::Save, "Save", "calls.csv",
                                         "Comma Separated (*.csv)", "csv");
    if (path.isEmpty())
        return;
    if (!SaveToFile(path.toStdString()))
        DialogKit::ShowMessage(this, DlgLoadString(IDS_FILE_NOT_WRITTEN));
}

void CCallLogsDialog::OnBnClickedPrint()
{
    PV_TRACE("CCallLogsDialog::OnBnClickedPrint");
    std::string path = PrintFilePath();
    std::error_code ec;
    // Errors from the folder calls go to ec instead of being thrown; if the folder cannot be used,
    // SaveToFile fails and the user is told.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::filesystem::permissions(std::filesystem::path(path).parent_path(), std::filesystem::perms::owner_all,
                                 ec);
    // The call log is personal: the file is the user's alone.
    mode_t old = ::umask(077);
    // Mask 077 turns the usual 0666 of a new file into 0600. It applies to the whole process, so
    // the old mask is restored straight after the write.
    bool saved = SaveToFile(path);
    ::umask(old);
    // The mask has no effect on a file left by an earlier print, so its rights are set explicitly
    // as well.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    if (!saved)
    {
        DialogKit::ShowMessage(this, DlgLoadString(IDS_FILE_NOT_WRITTEN));
        return;
    }
    int result = PrintHandler() ? PrintHandler()(path) : ShellPrint(path);
    // Results up to 32 mean failure, as with ShellExecute; this is logged but not shown to the
    // user.
    if (result <= 32)
        PV_LOG_ERR << "printing " << path << " failed: " << result;
}

// Takes the first selected row even if several are selected; the outputs stay unchanged when it
// returns false.
bool CCallLogsDialog::SelectedCall(CString& status, CString& name, CString& number) const
{
    int row = m_pList->GetFirstSelectedItem();
    if (row < 0)
        return false;
    name = m_pList->GetItemText(row, 3);
    number = m_pList->GetItemText(row, 4);
    status = m_pList->GetItemText(row, 5);
    return true;
}

void CCallLogsDialog::OnCallLogsDial()
{
    PV_TRACE("CCallLogsDialog::OnCallLogsDial");
    DialSelectedCall(false);
}

void CCallLogsDialog::OnCallLogsEditAndDial()
{
    PV_TRACE("CCallLogsDialog::OnCallLogsEditAndDial");
    DialSelectedCall(true);
}

void CCallLogsDialog::DialSelectedCall(bool editFirst)
{
    if (!m_pHost || !m_pCalls)
        return;
    DialFlow::Run(
        *m_pHost, *m_pCalls, this, editFirst,
        [this]() -> std::optional<CDialRequest>
        {
            // The row is read when DialFlow asks for the request, not when the menu was opened; no
            // selection gives an empty request.
            CString status, name, number;
            if (!SelectedCall(status, name, number))
                return std::nullopt;
            return CDialRequest::FromCallLog(status.str(), number.str(), m_pHost->GetPreferredHG());
        },
        [this](const CString& text) { DialogKit::ShowMessage(this, text); });
}

void CCallLogsDialog::OnCallLogsAddToPhoneBook()
{
    PV_TRACE("CCallLogsDialog::OnCallLogsAddToPhoneBook");
    CString status, name, number;
    if (!SelectedCall(status, name, number))
        return;
    std::shared_ptr<UserDataAccessManager> store = m_pHost ? m_pHost->GetUserData() : nullptr;
    if (!store)
        return;
    if (AddressBookRules::IsFull(*store))
    {
        DialogKit::ShowMessage(this, DlgLoadString(AddressBookRules::Full));
        return;
    }
    CPhoneBookEntryDialog dialog(this);
    dialog.SetName(name);
    dialog.SetNumber(CString(ExtractDigits(number.GetString())));
    if (dialog.DoModal() != IDOK)
        return;
    // A refusal of zero means the entry was stored; any other value is also the id of the message
    // to show.
    if (AddressBookRules::ERefusal refusal =
            AddressBookRules::StoreEntry(*store, dialog.GetName().str(), dialog.GetNumber().str()))
        DialogKit::ShowMessage(this, DlgLoadString(refusal));
}

void CCallLogsDialog::ShowWindow()
{
    // show wakes a hidden window and so refills it through showEvent; raise and activateWindow
    // bring forward one that is already open.
    show();
    raise();
    activateWindow();
}

void CCallLogsDialog::UpdateLook()
{
    m_background = ConsoleLook::Background(m_pHost ? m_pHost->GetDisplayOption() : 0);
    LoadButtonBitmaps();
    update();
}

void CCallLogsDialog::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the dialog alive, so its dates, type and filters are still there
    // when it is shown again.
    event->ignore();
    hide();
}

void CCallLogsDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Before the window is created there is nothing to refresh, as OnInitDialog does the first
    // fill itself.
    if (IsWindowCreated())
        FillList();
}

void CCallLogsDialog::paintEvent(QPaintEvent*)
{
    if (m_background.isNull())
        return;
    QPainter painter(this);
    // Uses the left nine tenths of the picture, so 1000 pixels become 900, and stretches them over
    // the window without keeping the proportions.
    QRect source(0, 0, m_background.width() * 9 / 10, m_background.height());
    painter.drawPixmap(rect(), m_background, source);
}
