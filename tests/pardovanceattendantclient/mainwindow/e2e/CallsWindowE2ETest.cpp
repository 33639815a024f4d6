// The operator's road through the real main window: HalvendrixConsole's window offscreen, logged
// in as 202 to the real Communications Manager, which runs against the PBX simulator's small
// office. The tests click the call buttons, right-click and choose from the menus, double-click,
// fill the call dialogs and drag calls, and read what the PBX receives, command by command.
#include "CAfterPageDialog.h"
#include "CBitmapButton.h"
#include "CCallActionsView.h"
#include "CPageDialog.h"
#include "CParkNotification.h"
#include "CTransferConfirm.h"
#include "CTransferDlg.h"
#include "CVoicemailTransfer.h"
#include "ClientSettings.h"
#include "ConsoleListModels.h"
#include "ConsoleStrings.h"
#include "ConsoleTestSupport.h"
#include "E2ESupport.h"
#include "Logger.h"
#include "MyCallsList.h"
#include "PardovanceAttendantClientDlg.h"
#include "QtTestSupport.h"
#include "SiteWindow.h"
#include "UserDataAccessManager.h"
#include "ViewLogic.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

namespace
{
constexpr int kOwn = 11002; // the operator: 202, Sales

class CNoTray : public ITrayIcon
{
public:
    bool IsAvailable() const override { return true; }
    bool Add(const QIcon&, const QString&) override { return true; }
    bool Delete() override { return true; }
    void SetToolTip(const QString&) override {}
    void PopupMenu(QMenu*, const QPoint&) override {}
};

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A double click as the window system delivers it (press, release, double click, release).
void DoubleClick(QWidget* widget, const QPoint& point)
{
    SendMouse(widget, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    SendMouse(widget, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    PumpEvents(10);
}

class CallsWindowE2E : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_site.Start()) << m_site.Log();
        SetMessageBoxHook(
            [this](const MessageBoxRequest& request)
            {
                m_boxes.push_back(request.text.str());
                return (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
            });
        // A parked call's note is closed as soon as it shows (the cases page from it elsewhere).
        m_noteCloser.setInterval(10);
        QObject::connect(&m_noteCloser, &QTimer::timeout,
                         []
                         {
                             if (CParkNotification* note = FindShownWindow<CParkNotification>())
                                 note->EndDialog(IDCANCEL);
                         });
        m_noteCloser.start();
        m_window = std::make_unique<CSiteWindow>("202", m_site.serverPort, std::make_unique<CNoTray>());
        // The waits between commands are the PBX's; here they cost nothing.
        Model().GetMyCalls().GetCommands().SetPause([](UINT) {});
        ASSERT_TRUE(m_window->Create());
        ASSERT_TRUE(PumpUntil([this] { return Model().IsInitialLoadFinished() && Model().IsServerConnected(); }, 20000))
            << m_site.Log();
        ASSERT_EQ(Model().GetMyExtension(), kOwn);
    }
    void TearDown() override
    {
        if (m_window)
            Model().GetLink().CallOnExit(true, false);
        m_window.reset();
        SetMessageBoxHook(nullptr);
    }
    CConsoleModel& Model() { return m_window->GetModel(); }
    std::shared_ptr<UserDataAccessManager> UserData() { return Model().GetUserDataStore().Get(); }
    // The end of what this process (the console) logged, for a failure's report.
    static std::string ConsoleLogTail(size_t lines = 60)
    {
        Logger::Instance().Flush();
        const std::string text = TestRoot::ReadFile(Logger::Instance().CurrentPath());
        size_t at = text.size();
        for (size_t n = 0; n <= lines && at > 0; ++n)
            at = text.rfind('\n', at - 1);
        return at == std::string::npos ? text : text.substr(at);
    }

    // ---- What the PBX received.
    std::vector<std::string> CallCommands()
    {
        std::vector<std::string> commands;
        for (const std::string& command : m_site.sim.ReceivedCommands())
            if (command.compare(0, 6, "AT|!C=") == 0)
                commands.push_back(command.substr(0, command.size() - 1)); // without the \r
        return commands;
    }
    std::vector<std::string> CommandsSince(size_t from)
    {
        std::vector<std::string> all = CallCommands();
        return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(from, all.size())), all.end());
    }
    bool WaitForCommands(size_t from, size_t count)
    {
        return PumpUntil([&] { return CommandsSince(from).size() >= count; }, 10000);
    }

    // The caller's calls in the call log, in the order they were written.
    std::vector<CallLogEntry> LoggedCalls(const std::string& caller)
    {
        std::vector<CallLogEntry> entries;
        CallLogFilter all;
        all.from = boost::posix_time::ptime(boost::gregorian::date(2000, 1, 1));
        all.to = boost::posix_time::ptime(boost::gregorian::date(2100, 1, 1));
        if (std::shared_ptr<UserDataAccessManager> log = UserData())
            for (const CallLogEntry& entry : log->getFilteredCallLogEntries(all))
                if (entry.getName() == caller)
                    entries.push_back(entry);
        return entries;
    }

    // ---- The site.
    int Status(int url) { return Model().GetSiteModel().GetExtensionMapData(0, url).m_status; }
    int CallRow(int party) { return Model().GetMyCalls().GetMyCallsList().FindItemByData(party); }
    std::string CallStatus(int party)
    {
        const int row = CallRow(party);
        return row < 0 ? std::string() : Model().GetMyCalls().GetMyCallsList().GetItemText(row, 4).str();
    }
    bool WaitForCall(int party, const std::string& status)
    {
        return PumpUntil([&] { return CallStatus(party).rfind(status, 0) == 0; }, 10000);
    }
    // Every call ends; the window shows no call.
    void Quiet()
    {
        m_site.sim.EndAllCalls();
        ASSERT_TRUE(PumpUntil(
            [&]
            {
                return Status(kOwn) == ExtensionOnHook &&
                       m_window->GetCallActions().GetMyCallsList()->GetItemCount() == 0;
            },
            10000))
            << m_site.Log();
        m_boxes.clear();
    }
    // The operator talks to an outside caller on line 11.
    void ConnectedWithLine()
    {
        ASSERT_TRUE(m_site.sim.IncomingCall(11, "202", "6135551234", "Alice"));
        ASSERT_TRUE(WaitForCall(11, "Ringing")) << m_site.Log();
        ASSERT_TRUE(m_site.sim.Answer(kOwn));
        ASSERT_TRUE(WaitForCall(11, "Connected")) << m_site.Log();
        ASSERT_TRUE(WaitForLine(11, LineConnected));
    }
    // The line's own status follows its call's (the states and the queues come in two reports).
    bool WaitForLine(int line, int status)
    {
        return PumpUntil([&] { return Model().GetSiteModel().GetLineMapData(line).m_status == status; },
                         10000);
    }
    void HeldLine()
    {
        ConnectedWithLine();
        ASSERT_TRUE(m_site.sim.Hold(kOwn));
        ASSERT_TRUE(WaitForCall(11, "Holding")) << m_site.Log();
        ASSERT_TRUE(WaitForLine(11, LineHolding));
    }
    void ParkedLine()
    {
        ConnectedWithLine();
        ASSERT_TRUE(m_site.sim.Park(kOwn));
        ASSERT_TRUE(WaitForCall(11, "Parked at 500")) << m_site.Log();
        ASSERT_TRUE(WaitForLine(11, LineParked));
    }

    // ---- The window.
    CBitmapButton* Button(int id) { return m_window->GetButton(id); }
    void Click(int id)
    {
        CBitmapButton* button = Button(id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->accessibleName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QAbstractItemView* ExtensionList() { return m_window->GetList(ListOfView(m_window->GetCurrentView())); }
    QModelIndex Tile(QAbstractItemView* list, int url)
    {
        QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(CExtensionListModel::UrlRole).toInt() == url)
                return model->index(row, 0);
        return QModelIndex();
    }
    QPoint TileCenter(int url)
    {
        QAbstractItemView* list = ExtensionList();
        const QModelIndex index = Tile(list, url);
        EXPECT_TRUE(index.isValid()) << url;
        list->scrollTo(index);
        return list->visualRect(index).center();
    }
    QPoint CallCenter(int party)
    {
        MyCallsList* calls = m_window->GetCallActions().GetMyCallsList();
        return calls->visualItemRect(calls->topLevelItem(CallRow(party))).center();
    }
    // The transfer dialog's buttons.
    static constexpr int kTransferScreened = 1041;
    static constexpr int kTransferBlind = 1042;
    // Opens the transfer dialog on the own call with the party, types the number and presses the
    // button; before sees the dialog as it opened.
    void TransferThroughDialog(int party, const char* number, int button,
                               const std::function<void(CTransferDlg&)>& before = {})
    {
        SelectCall(party);
        Click(CTRL_BUTTON_TRANSFER);
        ASSERT_TRUE(PumpUntil([] { return FindShownWindow<CTransferDlg>() != nullptr; }));
        CTransferDlg* dialog = FindShownWindow<CTransferDlg>();
        if (before)
            before(*dialog);
        QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->GetDlgItem(1039)), number);
        QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog->GetDlgItem(button)), Qt::LeftButton);
    }
    void SelectCall(int party)
    {
        MyCallsList* calls = m_window->GetCallActions().GetMyCallsList();
        QTest::mouseClick(calls->viewport(), Qt::LeftButton, {}, CallCenter(party));
        ASSERT_EQ(Model().GetMyCalls().GetMyCallsList().GetSelectedRow(), CallRow(party));
    }
    // Right-clicks the point of the list's viewport and picks the item from the menu it opens.
    void ChooseFromMenu(QAbstractItemView* list, const QPoint& point, const QString& item)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, point);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list->viewport(), &menuEvent);
        ASSERT_TRUE(PumpUntil([&] { return m_window->GetCallActions().GetOpenContextMenu() != nullptr; }));
        QMenu* menu = m_window->GetCallActions().GetOpenContextMenu();
        QAction* action = nullptr;
        for (QAction* candidate : menu->actions())
            if (candidate->text() == item)
                action = candidate;
        ASSERT_NE(action, nullptr) << item.toStdString();
        ASSERT_TRUE(action->isEnabled()) << item.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    // Drags from a point of one list's viewport to a point of another's, as the mouse does.
    void Drag(QAbstractItemView* from, const QPoint& start, QAbstractItemView* to, const QPoint& end)
    {
        QWidget* source = from->viewport();
        SendMouse(source, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        SendMouse(source, QEvent::MouseMove, start + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
        const QPoint target = source->mapFromGlobal(to->viewport()->mapToGlobal(end));
        SendMouse(source, QEvent::MouseMove, (start + target) / 2, Qt::NoButton, Qt::LeftButton);
        SendMouse(source, QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
        SendMouse(source, QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
        PumpEvents(20);
    }

    CSiteUnderTest m_site;
    QTimer m_noteCloser;
    std::unique_ptr<CSiteWindow> m_window;
    std::vector<std::string> m_boxes;
};

struct RoadCase
{
    const char* name;
    std::function<void(CallsWindowE2E&)> arrange; // puts the site in the case's state
    std::function<void(CallsWindowE2E&)> act;     // what the operator does in the window
    std::vector<std::string> commands;            // what the PBX receives, in order
};
} // namespace

TEST_F(CallsWindowE2E, TheOperatorsRoadReachesThePbxAsItsCommands)
{
    using T = CallsWindowE2E;
    const std::vector<RoadCase> cases = {
        {"dial an extension from its menu", [](T&) {},
         [](T& t) { t.ChooseFromMenu(t.ExtensionList(), t.TileCenter(11003), "Call"); }, {"AT|!C=11002,D,203"}},
        {"dial an extension by a double click", [](T&) {},
         [](T& t)
         {
             DoubleClick(t.ExtensionList()->viewport(), t.TileCenter(11005));
         },
         {"AT|!C=11002,D,205"}},
        {"answer a line ringing elsewhere by a double click",
         [](T& t)
         {
             ASSERT_TRUE(t.m_site.sim.IncomingCall(11, "201", "6135551234", "Alice"));
             ASSERT_TRUE(PumpUntil(
                 [&] { return t.Model().GetSiteModel().GetLineMapData(11).m_status == LineRinging; }));
         },
         [](T& t)
         {
             QAbstractItemView* lines = t.m_window->GetLinesView();
             const QRect line = lines->visualRect(lines->model()->index(0, 0));
             DoubleClick(lines->viewport(), line.center());
         },
         {"AT|!C=11,RE,11002"}},
        {"hang up", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             t.SelectCall(11);
             t.Click(CTRL_BUTTON_HANGUP);
         },
         {"AT|!C=11002,H"}},
        {"hold and take back", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             t.SelectCall(11);
             t.Click(CTRL_BUTTON_HOLD);
             ASSERT_TRUE(t.WaitForCall(11, "Holding")) << t.m_site.Log();
             EXPECT_EQ(t.Button(CTRL_BUTTON_HOLD)->accessibleName(), "Retrieve");
             t.Click(CTRL_BUTTON_HOLD);
             ASSERT_TRUE(t.WaitForCall(11, "Connected")) << t.m_site.Log();
         },
         {"AT|!C=11002,F", "AT|!C=11002,P,11"}},
        {"park, then take back by a double click", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             t.SelectCall(11);
             t.Click(CTRL_BUTTON_PARK);
             ASSERT_TRUE(t.WaitForCall(11, "Parked at 500")) << t.m_site.Log();
             DoubleClick(t.m_window->GetCallActions().GetMyCallsList()->viewport(), t.CallCenter(11));
             ASSERT_TRUE(t.WaitForCall(11, "Connected")) << t.m_site.Log();
         },
         {"AT|!C=11002,PA", "AT|!C=11002,P,11"}},
        {"blind transfer through the transfer dialog", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             ASSERT_NO_FATAL_FAILURE(t.TransferThroughDialog(11, "204", T::kTransferBlind));
             ASSERT_TRUE(PumpUntil([&] { return !t.Model().GetMyCalls().IsTransferDialogShown(); }));
         },
         {"AT|!C=11002,T,204"}},
        {"transfer of a parked call to an extension", [](T& t) { t.ParkedLine(); },
         [](T& t)
         {
             // No screened transfer of a parked call.
             ASSERT_NO_FATAL_FAILURE(t.TransferThroughDialog(
                 11, "204", T::kTransferBlind,
                 [](CTransferDlg& dialog) { EXPECT_FALSE(dialog.GetDlgItem(T::kTransferScreened)->isEnabled()); }));
         },
         {"AT|!C=11004,TRP,500"}},
        {"forward of a held call through the transfer dialog", [](T& t) { t.HeldLine(); },
         [](T& t)
         {
             ASSERT_NO_FATAL_FAILURE(t.TransferThroughDialog(11, "204", T::kTransferBlind));
         },
         {"AT|!C=11,FRW,11004"}},
        {"redirect of a ringing extension's caller from its menu",
         [](T& t)
         {
             ASSERT_TRUE(t.m_site.sim.IncomingCall(12, "203", "6135550000", "Bob"));
             ASSERT_TRUE(PumpUntil([&] { return t.Status(11003) == ExtensionRinging; }));
         },
         [](T& t) { t.ChooseFromMenu(t.ExtensionList(), t.TileCenter(11003), "Redirect"); },
         {"AT|!C=12,RE,11002"}},
        {"voicemail to the own mailbox", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             t.SelectCall(11);
             WhenShown<CVoicemailTransfer>([](CVoicemailTransfer& dialog) { dialog.OnBnClickedMyMailbox(); });
             t.Click(CTRL_BUTTON_VOICEMAIL);
         },
         {"AT|!C=11002,T,*202"}},
        {"an intercom page, answered, and back to the held caller", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             WhenShown<CPageDialog>(
                 [](CPageDialog& dialog)
                 {
                     QTest::mouseClick(qobject_cast<QRadioButton*>(dialog.GetDlgItem(1063)), Qt::LeftButton);
                     QTest::keyClicks(qobject_cast<QLineEdit*>(dialog.GetDlgItem(1039)), "203");
                     QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog.GetDlgItem(1)), Qt::LeftButton);
                 });
             t.Click(CTRL_BUTTON_PAGE);
             // 203's speaker answers: the after-page window offers Return (a call waits).
             ASSERT_TRUE(PumpUntil([] { return FindShownWindow<CAfterPageDialog>() != nullptr; }, 10000))
                 << t.m_site.Log();
             CAfterPageDialog* after = FindShownWindow<CAfterPageDialog>();
             ASSERT_TRUE(after->GetReturnButton()->isVisible());
             QTest::mouseClick(after->GetReturnButton(), Qt::LeftButton);
             ASSERT_TRUE(t.WaitForCall(11, "Connected")) << t.m_site.Log();
         },
         {"AT|!C=11002,F", "AT|!C=11002,D,*84203", "AT|!C=11002,F5"}},
        {"a screened transfer completed from its question", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             ASSERT_NO_FATAL_FAILURE(t.TransferThroughDialog(11, "203", T::kTransferScreened));
             ASSERT_TRUE(PumpUntil([&] { return t.Status(11003) == ExtensionRinging; })) << t.m_site.Log();
             EXPECT_TRUE(t.Button(CTRL_BUTTON_CANCEL)->isEnabled());
             // 203 answers: the question comes up, and Transfer completes it.
             ASSERT_TRUE(t.m_site.sim.Answer(11003));
             ASSERT_TRUE(PumpUntil([] { return FindShownWindow<CTransferConfirm>() != nullptr; })) << t.m_site.Log();
             CTransferConfirm* question = FindShownWindow<CTransferConfirm>();
             QTest::mouseClick(qobject_cast<QAbstractButton*>(question->GetDlgItem(1043)), Qt::LeftButton);
         },
         {"AT|!C=11002,F", "AT|!C=11002,D,203", "AT|!C=11002,F4"}},
        {"a held call dropped on an extension", [](T& t) { t.HeldLine(); },
         [](T& t)
         {
             t.SelectCall(11);
             t.Drag(t.m_window->GetCallActions().GetMyCallsList(), t.CallCenter(11), t.ExtensionList(),
                    t.TileCenter(11004));
         },
         {"AT|!C=11,FRW,11004"}},
        {"a connected call carried over the Address Book tab and dropped on an entry",
         [](T& t)
         {
             std::shared_ptr<UserDataAccessManager> book = t.UserData();
             ASSERT_NE(book, nullptr);
             if (book->findAddressBookEntryByNumber("96135550199").getNumber().empty())
             {
                 ASSERT_TRUE(book->addAddressBookEntry(AddressBookEntry("Acme Supplies", "96135550199")));
             }
             t.m_window->PopulatePhonebook();
             t.ConnectedWithLine();
         },
         [](T& t)
         {
             t.SelectCall(11);
             MyCallsList* calls = t.m_window->GetCallActions().GetMyCallsList();
             QWidget* source = calls->viewport();
             const QPoint start = t.CallCenter(11);
             SendMouse(source, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
             SendMouse(source, QEvent::MouseMove, start + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
             // Resting on the Address Book tab brings its list into view; passing over it does not.
             QWidget* tab = t.m_window->GetControl(CTRL_TAB_ADDRESS_BOOK);
             const QPoint overTab = source->mapFromGlobal(tab->mapToGlobal(tab->rect().center()));
             // The pointer itself rests there too: the switch asks for it when its time is up.
             QCursor::setPos(tab->mapToGlobal(tab->rect().center()));
             SendMouse(source, QEvent::MouseMove, overTab, Qt::NoButton, Qt::LeftButton);
             EXPECT_NE(t.m_window->GetCurrentView(), VIEW_ADDRESS_BOOK);
             ASSERT_TRUE(PumpUntil([&] { return t.m_window->GetCurrentView() == VIEW_ADDRESS_BOOK; }));
             QAbstractItemView* book = t.m_window->GetList(CTRL_ADDRESS_BOOK);
             ASSERT_GT(book->model()->rowCount(), 0);
             const QPoint entry = source->mapFromGlobal(
                 book->viewport()->mapToGlobal(book->visualRect(book->model()->index(0, 0)).center()));
             SendMouse(source, QEvent::MouseMove, entry, Qt::NoButton, Qt::LeftButton);
             SendMouse(source, QEvent::MouseButtonRelease, entry, Qt::LeftButton, Qt::NoButton);
             PumpEvents(20);
             t.m_window->SelectTab(TAB_LOCAL);
         },
         // An outside number: the Communications Manager sends it as an outside transfer.
         {"AT|!C=11002,TE,96135550199"}},
    };
    for (const RoadCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Quiet();
        test.arrange(*this);
        const size_t before = CallCommands().size();
        test.act(*this);
        ASSERT_TRUE(WaitForCommands(before, test.commands.size())) << ConsoleLogTail();
        PumpEvents(50);
        EXPECT_EQ(CommandsSince(before), test.commands);
        EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
        if (HasFatalFailure())
            return;
    }
}

// The call log keeps what became of a call the operator handed on: sent to voicemail, or
// transferred after screening it while the caller waited on hold.
TEST_F(CallsWindowE2E, TheCallLogKeepsWhatBecameOfAHandedOnCall)
{
    using T = CallsWindowE2E;
    struct LogCase
    {
        const char* name;
        const char* caller; // each case's own caller: one call is not taken for another
        const char* number;
        std::function<void(T&)> act;
        int status;
    };
    const LogCase cases[] = {
        {"voicemail", "Alice", "6135551234",
         [](T& t)
         {
             t.SelectCall(11);
             WhenShown<CVoicemailTransfer>([](CVoicemailTransfer& dialog) { dialog.OnBnClickedMyMailbox(); });
             t.Click(CTRL_BUTTON_VOICEMAIL);
         },
         CallLogStatusVoicemail},
        {"screened transfer", "Bruno", "6135554321",
         [](T& t)
         {
             ASSERT_NO_FATAL_FAILURE(t.TransferThroughDialog(11, "203", T::kTransferScreened));
             ASSERT_TRUE(t.WaitForCall(11, "Holding")) << t.m_site.Log();
             ASSERT_TRUE(PumpUntil([&] { return t.Status(11003) == ExtensionRinging; })) << t.m_site.Log();
             ASSERT_TRUE(t.m_site.sim.Answer(11003));
             ASSERT_TRUE(PumpUntil([] { return FindShownWindow<CTransferConfirm>() != nullptr; }))
                 << t.m_site.Log();
             CTransferConfirm* question = FindShownWindow<CTransferConfirm>();
             QTest::mouseClick(qobject_cast<QAbstractButton*>(question->GetDlgItem(1043)), Qt::LeftButton);
         },
         CallLogStatusConnected},
        {"held, taken back, parked and sent from the slot to 203", "Dora", "6135556789",
         [](T& t)
         {
             t.SelectCall(11);
             t.Click(CTRL_BUTTON_HOLD);
             ASSERT_TRUE(t.WaitForCall(11, "Holding")) << t.m_site.Log();
             t.Click(CTRL_BUTTON_HOLD);
             ASSERT_TRUE(t.WaitForCall(11, "Connected")) << t.m_site.Log();
             t.Click(CTRL_BUTTON_PARK);
             ASSERT_TRUE(t.WaitForCall(11, "Parked at 500")) << t.m_site.Log();
             ASSERT_EQ(t.m_site.sim.ExecuteCommand("retrieve 11003 500"), "OK");
         },
         CallLogStatusConnected},
    };
    // The statuses of the caller's logged calls, in the order they were written.
    const char* caller = nullptr;
    auto logged = [&]
    {
        std::vector<int> statuses;
        for (const CallLogEntry& entry : LoggedCalls(caller))
            statuses.push_back(entry.getStatus());
        return statuses;
    };
    for (const LogCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Quiet();
        caller = test.caller;
        ASSERT_TRUE(m_site.sim.IncomingCall(11, "202", test.number, test.caller));
        ASSERT_TRUE(WaitForCall(11, "Ringing")) << m_site.Log();
        ASSERT_TRUE(m_site.sim.Answer(kOwn));
        ASSERT_TRUE(WaitForCall(11, "Connected")) << m_site.Log();
        const size_t before = logged().size();
        test.act(*this);
        if (HasFatalFailure())
            return;
        // The call leaves the operator's list and is logged with what became of it; a call put
        // through to a mailbox shows no more, and stays one call of the log.
        ASSERT_TRUE(PumpUntil([&] { return logged().size() > before; }, 10000)) << m_site.Log();
        EXPECT_EQ(logged().back(), test.status);
        Quiet();
        const std::vector<int> statuses = logged();
        EXPECT_EQ(statuses.size(), before + 1);
        EXPECT_EQ(statuses.back(), test.status);
    }
}

namespace
{
struct EnableCase
{
    const char* name;
    std::function<void(CallsWindowE2E&)> arrange; // the site's state, with the call selected
    // Voicemail, Hold, Transfer, Hang Up, Page, Cancel enabled; the Park and Hold faces.
    bool voicemail, hold, transfer, hangUp, page, cancel;
    const char* parkFace;
    const char* holdFace;
    // The calls menu (none: no row selected): its items' enables and the Hold and Park texts.
    bool menu;
    bool mHold, mTransfer, mVoicemail, mPark, mCancel, mHangUp;
    const char* mHoldText;
    const char* mParkText;
};
} // namespace

TEST_F(CallsWindowE2E, TheButtonsAndTheCallsMenuFollowTheSelectedCall)
{
    using T = CallsWindowE2E;
    const std::vector<EnableCase> cases = {
        {"no call", [](T&) {}, false, false, false, false, true, false, "Unpark", "Hold", false},
        {"a call rings the operator",
         [](T& t)
         {
             ASSERT_TRUE(t.m_site.sim.IncomingCall(11, "202", "6135551234", "Alice"));
             ASSERT_TRUE(t.WaitForCall(11, "Ringing"));
             t.SelectCall(11);
         },
         true, false, true, false, false, false, "Unpark", "Hold", true, false, true, true, false, false, false,
         "Hold", "Park"},
        {"a call the operator made rings",
         [](T& t)
         {
             ASSERT_TRUE(t.m_site.sim.Dial(kOwn, "203"));
             ASSERT_TRUE(t.WaitForCall(11003, "Ringing")) << t.ConsoleLogTail();
             t.SelectCall(11003);
         },
         false, false, false, true, true, false, "Unpark", "Hold", true, false, false, false, false, false, true,
         "Hold", "Park"},
        {"connected",
         [](T& t)
         {
             t.ConnectedWithLine();
             t.SelectCall(11);
         },
         true, true, true, true, true, false, "Park", "Hold", true, true, true, true, true, false, true, "Hold",
         "Park"},
        {"holding",
         [](T& t)
         {
             t.HeldLine();
             t.SelectCall(11);
         },
         // The menu offers Transfer and Hang Up as the buttons do.
         false, true, true, true, true, false, "Unpark", "Retrieve", true, true, true, false, false, false, true,
         "Un-Hold", "Park"},
        {"parked",
         [](T& t)
         {
             t.ParkedLine();
             t.SelectCall(11);
         },
         false, false, true, false, true, false, "Unpark", "Hold", true, false, false, false, true, false, false,
         "Hold", "Un-Park"},
    };
    for (const EnableCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Quiet();
        test.arrange(*this);
        const std::pair<int, bool> enables[] = {
            {CTRL_BUTTON_VOICEMAIL, test.voicemail}, {CTRL_BUTTON_HOLD, test.hold},   {CTRL_BUTTON_TRANSFER, test.transfer},
            {CTRL_BUTTON_HANGUP, test.hangUp},       {CTRL_BUTTON_PAGE, test.page},   {CTRL_BUTTON_CANCEL, test.cancel},
            // Park has a call to park; Unpark only a call parked.
            {CTRL_BUTTON_PARK, std::string(test.parkFace) == "Park" || (test.mParkText && std::string(test.mParkText) == "Un-Park")}};
        // The reports of one change come one after another: the buttons settle on the last.
        PumpUntil(
            [&]
            {
                for (const auto& [id, enabled] : enables)
                    if (Button(id)->isEnabled() != enabled)
                        return false;
                return Button(CTRL_BUTTON_PARK)->accessibleName() == test.parkFace &&
                       Button(CTRL_BUTTON_HOLD)->accessibleName() == test.holdFace;
            },
            5000);
        for (const auto& [id, enabled] : enables)
            EXPECT_EQ(Button(id)->isEnabled(), enabled) << Button(id)->accessibleName().toStdString();
        EXPECT_EQ(Button(CTRL_BUTTON_PARK)->accessibleName().toStdString(), test.parkFace);
        EXPECT_EQ(Button(CTRL_BUTTON_HOLD)->accessibleName().toStdString(), test.holdFace);

        MyCallsList* calls = m_window->GetCallActions().GetMyCallsList();
        const QPoint at = calls->GetItemCount() ? CallCenter(calls->GetRows().GetItemData(0)) : QPoint(5, 5);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, calls->viewport()->mapToGlobal(at));
        QApplication::sendEvent(calls->viewport(), &menuEvent);
        PumpEvents(20);
        QMenu* menu = m_window->GetCallActions().GetOpenContextMenu();
        ASSERT_EQ(menu != nullptr, test.menu);
        if (!menu)
            continue;
        std::map<std::string, bool> items;
        std::vector<std::string> texts;
        for (QAction* action : menu->actions())
        {
            items[action->objectName().toStdString()] = action->isEnabled();
            texts.push_back(action->text().toStdString());
            EXPECT_FALSE(action->text().isEmpty());
        }
        EXPECT_EQ(items, (std::map<std::string, bool>{{"32776", test.mHold},
                                                      {"32777", test.mTransfer},
                                                      {"32778", test.mVoicemail},
                                                      {"32780", test.mPark},
                                                      {"32782", test.mCancel},
                                                      {"32783", test.mHangUp}}));
        EXPECT_EQ(texts, (std::vector<std::string>{test.mHoldText, "Transfer", "Voicemail", test.mParkText, "Cancel",
                                                   "Hang Up"}));
        menu->close();
        PumpEvents(10);
    }
}

namespace
{
struct RefusalCase
{
    const char* name;
    std::function<void(CallsWindowE2E&)> arrange;
    std::function<void(CallsWindowE2E&)> act;
    UINT message; // 0: refused by the Communications Manager, without a box
};
} // namespace

TEST_F(CallsWindowE2E, RefusedNumbersNeverReachThePbx)
{
    using T = CallsWindowE2E;
    const std::vector<RefusalCase> cases = {
        {"a call to the own extension", [](T&) {},
         [](T& t) { DoubleClick(t.ExtensionList()->viewport(), t.TileCenter(kOwn)); },
         IDS_NO_ACTION_OWN_EXTENSION},
        {"a call dropped on the own extension", [](T& t) { t.ConnectedWithLine(); },
         [](T& t)
         {
             t.SelectCall(11);
             t.Drag(t.m_window->GetCallActions().GetMyCallsList(), t.CallCenter(11), t.ExtensionList(),
                    t.TileCenter(kOwn));
         },
         IDS_DROP_ON_OWN_EXTENSION},
        {"a call dropped on an extension that is not registered",
         [](T& t)
         {
             ASSERT_EQ(t.m_site.sim.ExecuteCommand("register 11006 off"), "OK");
             ASSERT_TRUE(PumpUntil([&] { return t.Status(11006) == ExtensionNotRegistered; }));
             t.ConnectedWithLine();
         },
         [](T& t)
         {
             t.SelectCall(11);
             t.Drag(t.m_window->GetCallActions().GetMyCallsList(), t.CallCenter(11), t.ExtensionList(),
                    t.TileCenter(11006));
         },
         IDS_TARGET_NOT_AVAILABLE},
        {"a call ringing elsewhere pulled while the operator talks",
         [](T& t)
         {
             t.ConnectedWithLine();
             ASSERT_TRUE(t.m_site.sim.IncomingCall(12, "203", "6135559876", "Bob"));
             ASSERT_TRUE(PumpUntil([&] { return t.Status(11003) == ExtensionRinging; }));
         },
         [](T& t)
         {
             t.Drag(t.ExtensionList(), t.TileCenter(11003), t.m_window->GetCallActions().GetMyCallsList(),
                    t.CallCenter(11));
         },
         IDS_OWN_PHONE_CANNOT_TAKE_CALL},
        {"a held call sent to a number that is no extension", [](T& t) { t.HeldLine(); },
         [](T& t)
         {
             ASSERT_NO_FATAL_FAILURE(t.TransferThroughDialog(11, "*301", T::kTransferBlind));
         },
         IDS_TARGET_NOT_AVAILABLE},
        {"a ringing call the operator made, dropped on an extension",
         [](T& t)
         {
             ASSERT_TRUE(t.m_site.sim.Dial(kOwn, "203"));
             ASSERT_TRUE(t.WaitForCall(11003, "Ringing"));
         },
         [](T& t)
         {
             t.SelectCall(11003);
             t.Drag(t.m_window->GetCallActions().GetMyCallsList(), t.CallCenter(11003), t.ExtensionList(),
                    t.TileCenter(11004));
         },
         IDS_CANNOT_TRANSFER_OWN_CALL},
        {"a page while the operator's phone rings",
         [](T& t)
         {
             ASSERT_TRUE(t.m_site.sim.IncomingCall(11, "202", "6135551234", "Alice"));
             ASSERT_TRUE(t.WaitForCall(11, "Ringing"));
             // The Page button is off while ringing; the park notification's page takes the same road.
             EXPECT_FALSE(t.Button(CTRL_BUTTON_PAGE)->isEnabled());
         },
         [](T& t) { t.Model().GetMyCalls().GetActions().ButtonPage(false); }, IDS_PAGE_STATE},
        {"a dialled text with letters", [](T&) {},
         [](T& t) { t.Model().GetMyCalls().DialNumber(false, std::string(), std::string("55a5")); }, 0},
        {"a dialled text too long", [](T&) {},
         [](T& t)
         { t.Model().GetMyCalls().DialNumber(true, std::string(), std::string("123456789012345678901234567890123")); },
         0},
    };
    for (const RefusalCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Quiet();
        test.arrange(*this);
        const size_t before = CallCommands().size();
        test.act(*this);
        PumpEvents(50);
        if (test.message)
        {
            // A dialog's result arrives as a posted message.
            PumpUntil([&] { return !m_boxes.empty(); }, 5000);
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0], ConsoleLoadString(test.message).str());
        }
        else
            EXPECT_TRUE(m_boxes.empty());
        // A hang-up after it shows that everything before it was handled: nothing else arrived.
        Model().GetMyCalls().OnButtonHungup();
        ASSERT_TRUE(WaitForCommands(before, 1)) << m_site.Log();
        EXPECT_EQ(CommandsSince(before), (std::vector<std::string>{"AT|!C=11002,H"}));
        if (HasFatalFailure())
            return;
    }
}

namespace
{
struct WaitingStep
{
    const char* name;
    std::function<bool(CPbxSimulator&)> act; // at the phones
    std::string seen;                        // what the window shows after it (CallsWindowE2E::Picture)
};
} // namespace

// The box tells a held or parked call's queue or slot and its parties' new states in two reports,
// in an order of its own: whichever comes first, the window ends up showing the same.
TEST_F(CallsWindowE2E, HeldAndParkedCallsShowTheSameWhicheverReportComesFirst)
{
    // Once the console has seen an unrelated extension go into do-not-disturb and out again,
    // every report about the step before has been handled.
    auto settle = [this]
    {
        for (const auto& [command, status] : {std::pair<const char*, int>{"dnd 11004 on", ExtensionDND},
                                              std::pair<const char*, int>{"dnd 11004 off", ExtensionOnHook}})
        {
            ASSERT_EQ(m_site.sim.ExecuteCommand(command), "OK");
            ASSERT_TRUE(PumpUntil([&] { return Status(11004) == status; })) << m_site.Log();
        }
    };
    // The operator's calls as the window shows them: the rows of the own-calls list (party and
    // status), the statuses of lines 11 and 12 and of the own extension, the own hold queue and
    // park slot 500.
    auto picture = [this]
    {
        std::string rows;
        MyCallsList* list = m_window->GetCallActions().GetMyCallsList();
        for (int row = 0; row < list->topLevelItemCount(); ++row)
        {
            const int party = Model().GetMyCalls().GetMyCallsList().GetItemData(row);
            rows += (rows.empty() ? "" : ", ") + std::to_string(party) + " " + CallStatus(party);
        }
        std::string queue;
        auto own = Model().GetMyCalls().GetHoldQueueMap().find(kOwn);
        if (own != Model().GetMyCalls().GetHoldQueueMap().end())
            for (const HoldQueueEntry& entry : own->second)
                queue += (queue.empty() ? "" : ",") + std::to_string(entry.number) + (entry.queued ? "Q" : "H");
        auto slot = Model().GetSiteModel().GetParkMap().find(500);
        return "rows [" + rows + "], lines " +
               std::to_string(Model().GetSiteModel().GetLineMapData(11).m_status) + " " +
               std::to_string(Model().GetSiteModel().GetLineMapData(12).m_status) + ", own " +
               std::to_string(Status(kOwn)) + ", queue [" + queue + "], slot 500 " +
               (slot == Model().GetSiteModel().GetParkMap().end() ? std::string("?")
                                                                 : std::to_string(slot->second.party));
    };
    const std::vector<WaitingStep> steps = {
        {"held", [](CPbxSimulator& sim) { return sim.Hold(kOwn); },
         "rows [11 Holding], lines 9 2, own 3, queue [11H], slot 500 -1"},
        {"taken back", [](CPbxSimulator& sim) { return sim.Hold(kOwn); },
         "rows [11 Connected], lines 7 2, own 7, queue [], slot 500 -1"},
        {"a second caller waits in the queue",
         [](CPbxSimulator& sim) { return sim.IncomingCall(12, "202", "6135559876", "Bob"); },
         "rows [11 Connected, 12 Queued], lines 7 9, own 7, queue [12Q], slot 500 -1"},
        {"the first caller hangs up: the second rings", [](CPbxSimulator& sim) { return sim.Hangup(11); },
         "rows [12 Ringing], lines 2 4, own 4, queue [], slot 500 -1"},
        {"answered", [](CPbxSimulator& sim) { return sim.Answer(kOwn); },
         "rows [12 Connected], lines 2 7, own 7, queue [], slot 500 -1"},
        {"parked", [](CPbxSimulator& sim) { return sim.Park(kOwn); },
         "rows [12 Parked at 500], lines 2 10, own 2, queue [], slot 500 12"},
        {"unparked by the operator", [](CPbxSimulator& sim) { return sim.Unpark(kOwn, 500); },
         "rows [12 Connected], lines 2 7, own 7, queue [], slot 500 -1"},
        {"parked again", [](CPbxSimulator& sim) { return sim.Park(kOwn); },
         "rows [12 Parked at 500], lines 2 10, own 2, queue [], slot 500 12"},
        {"taken from the slot by 203", [](CPbxSimulator& sim) { return sim.Unpark(11003, 500); },
         "rows [], lines 2 7, own 2, queue [], slot 500 -1"},
        {"another caller answered and parked",
         [](CPbxSimulator& sim)
         { return sim.IncomingCall(11, "202", "6135550000", "Carol") && sim.Answer(kOwn) && sim.Park(kOwn); },
         "rows [11 Parked at 500], lines 10 7, own 2, queue [], slot 500 11"},
        {"sent from the slot to 205, which rings",
         [](CPbxSimulator& sim) { return sim.ExecuteCommand("retrieve 11005 500") == "OK"; },
         "rows [], lines 4 7, own 2, queue [], slot 500 -1"},
    };
    const std::vector<std::pair<const char*, ESimHoldReportOrder>> orders = {
        {"waiting first", SIM_HOLD_WAITING_FIRST},
        {"states first", SIM_HOLD_STATES_FIRST},
        {"hold status first", SIM_HOLD_REPORT_FIRST},
    };
    for (const auto& [orderName, order] : orders)
    {
        SCOPED_TRACE(orderName);
        Quiet();
        m_site.sim.SetHoldReportOrder(order);
        ConnectedWithLine();
        for (const WaitingStep& step : steps)
        {
            SCOPED_TRACE(step.name);
            ASSERT_TRUE(step.act(m_site.sim));
            settle();
            EXPECT_EQ(picture(), step.seen) << ConsoleLogTail();
        }
        if (HasFatalFailure())
            return;
    }
}

// What the operator sees and the call log keeps of calls handled while another call waits: the
// call handed on leaves the list at once and is logged as answered; a call left in a mailbox
// gives the selection to the waiting call, whose buttons offer what it needs.
TEST_F(CallsWindowE2E, CallsHandledWhileAnotherWaitsLeaveTheOperatorFree)
{
    // The logged calls of a caller: their statuses in the order written.
    auto logged = [this](const std::string& caller)
    {
        std::vector<int> statuses;
        for (const CallLogEntry& entry : LoggedCalls(caller))
            statuses.push_back(entry.getStatus());
        return statuses;
    };
    auto waitingCall = [this]
    {
        ASSERT_NO_FATAL_FAILURE(ConnectedWithLine());
        ASSERT_TRUE(m_site.sim.IncomingCall(12, "202", "6135559876", "Bob"));
        ASSERT_TRUE(WaitForCall(12, "Queued")) << m_site.Log();
    };

    {
        SCOPED_TRACE("handed on by drag");
        Quiet();
        ASSERT_NO_FATAL_FAILURE(waitingCall());
        SelectCall(11);
        Drag(m_window->GetCallActions().GetMyCallsList(), CallCenter(11), ExtensionList(), TileCenter(11003));
        // 203 rings and has not answered: the caller is no longer the operator's call.
        ASSERT_TRUE(PumpUntil([&] { return Status(11003) == ExtensionRinging; })) << m_site.Log();
        EXPECT_TRUE(PumpUntil([&] { return CallRow(11) < 0; })) << CallStatus(11) << "\n" << ConsoleLogTail();
        EXPECT_TRUE(WaitForCall(12, "Ringing"));
        EXPECT_EQ(logged("Alice"), std::vector<int>{CallLogStatusConnected});
        // The waiting call is the one the buttons now serve.
        EXPECT_EQ(Model().GetMyCalls().GetMyCallsList().GetSelectedRow(), CallRow(12));
        EXPECT_TRUE(Button(CTRL_BUTTON_TRANSFER)->isEnabled());
    }
    {
        SCOPED_TRACE("sent to voicemail");
        Quiet();
        ASSERT_NO_FATAL_FAILURE(waitingCall());
        SelectCall(11);
        WhenShown<CVoicemailTransfer>([](CVoicemailTransfer& dialog) { dialog.OnBnClickedMyMailbox(); });
        Click(CTRL_BUTTON_VOICEMAIL);
        ASSERT_TRUE(WaitForCall(12, "Ringing")) << m_site.Log();
        ASSERT_TRUE(PumpUntil([&] { return CallRow(11) < 0 || CallStatus(11) == "VoiceMail"; })) << CallStatus(11);
        EXPECT_TRUE(PumpUntil([&] { return Model().GetMyCalls().GetMyCallsList().GetSelectedRow() == CallRow(12); }))
            << "the call in the mailbox kept the selection";
        EXPECT_TRUE(PumpUntil([&] { return Button(CTRL_BUTTON_TRANSFER)->isEnabled(); }));
        EXPECT_TRUE(Button(CTRL_BUTTON_VOICEMAIL)->isEnabled());
    }
}

// Calls that the PBX link's loss cuts from view: the one that ended meanwhile is logged, the one
// the PBX still has shows again and stays one call of the log from its first start.
TEST_F(CallsWindowE2E, CallsCutByThePbxLinksLossAreLoggedOnce)
{
    Quiet();
    ASSERT_NO_FATAL_FAILURE(ConnectedWithLine()); // Alice on line 11
    ASSERT_TRUE(m_site.sim.IncomingCall(12, "202", "6135559876", "Bob"));
    ASSERT_TRUE(WaitForCall(12, "Queued")) << m_site.Log();
    const boost::posix_time::ptime beforeLoss = boost::posix_time::second_clock::local_time();

    // The link goes; Bob hangs up meanwhile.
    m_site.sim.SetRefuseConnections(true);
    m_site.sim.DropConnections();
    ASSERT_TRUE(PumpUntil([&] { return CallRow(11) < 0 && CallRow(12) < 0; }, 20000)) << ConsoleLogTail();
    ASSERT_TRUE(m_site.sim.Hangup(12));
    m_site.sim.SetRefuseConnections(false);
    ASSERT_TRUE(PumpUntil([&] { return Model().IsInitialLoadFinished() && CallStatus(11) == "Connected"; }, 30000))
        << m_site.Log() << ConsoleLogTail();
    ASSERT_EQ(LoggedCalls("Bob").size(), 1u) << "the call that ended while the link was away";
    EXPECT_EQ(LoggedCalls("Bob")[0].getStatus(), CallLogStatusQueued);

    Quiet();
    const std::vector<CallLogEntry> alice = LoggedCalls("Alice");
    ASSERT_EQ(alice.size(), 1u) << "the call across the link's return is one call";
    EXPECT_EQ(alice[0].getStatus(), CallLogStatusConnected);
    EXPECT_LE(alice[0].getWhen(), beforeLoss) << "it starts where it started, not at the link's return";
}

// A call queued for the operator while she talks rings her telephone once she is free: its row's
// clock runs while it rings, and once answered counts from the answer as the Communications
// Manager tells it, not from the queueing.
TEST_F(CallsWindowE2E, AQueuedCallRungThroughCountsFromItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(ConnectedWithLine());
    ASSERT_TRUE(m_site.sim.IncomingCall(12, "202", "6135559876", "Bob"));
    ASSERT_TRUE(WaitForCall(12, "Queued")) << m_site.Log();
    auto duration = [&]
    {
        const int row = CallRow(12);
        return row < 0 ? std::string() : Model().GetMyCalls().GetMyCallsList().GetItemText(row, 3).str();
    };
    ASSERT_TRUE(PumpUntil([&] { return duration() == "00:02"; }, 10000)) << "queued: " << duration();
    ASSERT_TRUE(m_site.sim.Hangup(11));
    ASSERT_TRUE(WaitForCall(12, "Ringing")) << m_site.Log();
    EXPECT_TRUE(PumpUntil([&] { return duration() == "00:01"; }, 10000)) << "ringing: " << duration();
    ASSERT_TRUE(m_site.sim.Answer(kOwn));
    ASSERT_TRUE(WaitForCall(12, "Connected")) << m_site.Log();
    EXPECT_TRUE(PumpUntil([&] { return duration() == "00:01"; }, 10000)) << "answered: " << duration();
}

// After the PBX link's return every tile tells the call its extension is in, as it did before: 201
// (another console) parked a call and talks to 203; the operator holds a call and talks to 204. The
// held line counts its hold on.
TEST_F(CallsWindowE2E, EveryTileTellsItsCallAgainAfterThePbxLinksReturn)
{
    Quiet();
    std::unique_ptr<CScriptedConsole> reception = m_site.LogIn("201");
    ASSERT_TRUE(reception);
    CSiteModel& site = Model().GetSiteModel();
    site.SetCurrentView(0);
    // The tooltips without their running times.
    auto tooltips = [&]
    {
        std::map<int, std::string> tips;
        int row = -1;
        for (int url : {11001, 11002, 11003, 11004})
            if (site.FindExtIndexFor(site.ViewTab(), url, row))
                tips[url] = site.InfoTipExt(row).str();
        // The parked line; the held line's caller is the Communications Manager's to tell again.
        if (site.FindLineIndexFor(12, row))
            tips[12] = site.ShowLineToolTips(row).str();
        for (auto& [party, tip] : tips)
            tip = std::regex_replace(tip, std::regex(R"( \([0-9:]+\))"), "");
        return tips;
    };
    // The parked line's tooltip names its caller while the console knows it (not after a long
    // return) and its parker while the Communications Manager knows it (not after a return not
    // proven short: the slot may hold another caller's call by then, parked by another extension).
    // Compared without the caller and the parker.
    auto withoutCaller = [](std::map<int, std::string> tips)
    {
        tips[12] = std::regex_replace(tips[12], std::regex("^Caller: [^\n]*\n"), "");
        tips[12] = std::regex_replace(tips[12], std::regex("Parked by: [^\n]*\n"), "");
        return tips;
    };
    ASSERT_TRUE(m_site.sim.IncomingCall(12, "201", "6135559876", "Bob"));
    ASSERT_TRUE(PumpUntil([&] { return Status(11001) == ExtensionRinging; })) << m_site.Log();
    ASSERT_TRUE(m_site.sim.Answer(11001));
    ASSERT_TRUE(PumpUntil([&] { return Status(11001) == ExtensionConnected; })) << m_site.Log();
    ASSERT_TRUE(m_site.sim.Park(11001));
    ASSERT_TRUE(WaitForLine(12, LineParked)) << m_site.Log();
    ASSERT_TRUE(m_site.sim.Dial(11001, "203"));
    ASSERT_TRUE(PumpUntil([&] { return Status(11003) == ExtensionRinging; })) << m_site.Log();
    ASSERT_TRUE(m_site.sim.Answer(11003));
    ASSERT_NO_FATAL_FAILURE(HeldLine());
    ASSERT_TRUE(m_site.sim.Dial(kOwn, "204"));
    ASSERT_TRUE(WaitForCall(11004, "Ringing")) << m_site.Log();
    ASSERT_TRUE(m_site.sim.Answer(11004));
    ASSERT_TRUE(WaitForCall(11004, "Connected")) << m_site.Log();
    std::map<int, std::string> before;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            before = tooltips();
            return before[11001].find("Support - 203") != std::string::npos &&
                   before[11002].find("Warehouse - 204") != std::string::npos &&
                   before[12].find("Caller: Bob - ") == 0 &&
                   before[12].find("\nParked by: Reception - 201\n") != std::string::npos;
        }))
        << testing::PrintToString(before);

    m_site.sim.SetRefuseConnections(true);
    m_site.sim.DropConnections();
    ASSERT_TRUE(PumpUntil([&] { return !Model().IsInitialLoadFinished(); }, 20000)) << ConsoleLogTail();
    m_site.sim.SetRefuseConnections(false);
    std::map<int, std::string> after;
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            after = tooltips();
            return Model().IsInitialLoadFinished() && CallStatus(11004) == "Connected" &&
                   withoutCaller(after) == withoutCaller(before);
        },
        30000))
        << "before: " << testing::PrintToString(before) << "\nafter: " << testing::PrintToString(after)
        << ConsoleLogTail();
    // The hold counts on.
    int row = -1;
    ASSERT_TRUE(site.FindLineIndexFor(11, row));
    EXPECT_TRUE(PumpUntil([&] { return site.ShowLineToolTips(row).Find("On Hold (0") >= 0; }))
        << site.ShowLineToolTips(row);
}
