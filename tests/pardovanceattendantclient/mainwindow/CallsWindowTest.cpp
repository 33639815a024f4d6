// The call actions of the real window offscreen over a recording link: which widget runs which
// action, the buttons' faces and enables as the calls change, and the accessible names of the
// buttons and the call menus.
#include "CAfterPageDialog.h"
#include "CAuthentication.h"
#include "CBitmapButton.h"
#include "CCallLogsDialog.h"
#include "CCallActionsView.h"
#include "CMessageBoxDialog.h"
#include "CReconnectingServerToPBX.h"
#include "CTransferConfirm.h"
#include "CTransferDlg.h"
#include "CUnparkDialog.h"
#include "CallTestSupport.h"
#include "ConsoleListModels.h"
#include "ConsoleStrings.h"
#include "MainMenuRules.h"
#include "MainWindowFixture.h"
#include "MyCallsList.h"
#include "TestRoot.h"
#include "UiText.h"
#include "ViewLogic.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <functional>
#include <regex>

using namespace ConsoleProtocol;

namespace
{
// A double click as the window system delivers it (press, release, double click, release).
void DoubleClick(QWidget* widget, const QPoint& point)
{
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    PumpEvents(10);
}

class CallsWindow : public MainWindowFixture
{
protected:
    QAbstractItemView* ExtensionList() { return m_window->GetList(ListOfView(m_window->GetCurrentView())); }
    QPoint TileCenter(int url)
    {
        QAbstractItemView* list = ExtensionList();
        QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data(CExtensionListModel::UrlRole).toInt() == url)
            {
                list->scrollTo(model->index(row, 0));
                return list->visualRect(model->index(row, 0)).center();
            }
        ADD_FAILURE() << "no tile for " << url;
        return QPoint();
    }
    std::vector<std::string> Commands()
    {
        std::vector<std::string> texts;
        for (const CQWDMessage& message : m_links.sent)
            if (message.GetId() == Command)
                texts.push_back(SentEvent(message));
        return texts;
    }
    // The operator talks to a caller on line 11: the one own call.
    void ConnectTheOperatorToLine11()
    {
        Feed(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionConnected}}}));
        Feed(MessageOf(SCallInfoSystem{.status = RelationshipConnected,
                                       .party = 11001,
                                       .otherParty = 11,
                                       .callType = CallTypeInbound,
                                       .duration = 5,
                                       .callerName = "ACME Corp",
                                       .callerNumber = "6135551234",
                                       .partyAgain = 11001}));
        PumpEvents(10);
    }
};
} // namespace

TEST_F(CallsWindow, ADoubleClickOnATileCallsIt)
{
    LogInAndLoad();
    m_links.sent.clear();
    DoubleClick(ExtensionList()->viewport(), TileCenter(11003));
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{Event(SCommandDial{.extension = 11001, .number = "203"})}));
}

namespace
{
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
} // namespace

TEST_F(CallsWindow, AnExtensionDraggedOntoTheCurrentCallsIsCalledOrItsRingingCallTaken)
{
    LogInAndLoad();
    MyCallsList* calls = m_window->GetCallActions().GetMyCallsList();
    auto dragTileToCalls = [&](int url)
    {
        QWidget* source = ExtensionList()->viewport();
        const QPoint start = TileCenter(url);
        const QPoint target = source->mapFromGlobal(calls->viewport()->mapToGlobal(calls->viewport()->rect().center()));
        SendMouse(source, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        SendMouse(source, QEvent::MouseMove, start + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
        EXPECT_TRUE(m_window->GetCallActions().IsDragging());
        SendMouse(source, QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
        SendMouse(source, QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(m_window->GetCallActions().IsDragging());
        PumpEvents(10);
    };
    // An idle extension is called.
    m_links.sent.clear();
    dragTileToCalls(11003);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{Event(SCommandDial{.extension = 11001, .number = "203"})}));

    // A ringing one: its caller comes to the operator (redirected while on hook, picked up off hook).
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11005, ExtensionRinging}}}));
    Feed(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineRinging, .inbound = 1}));
    Feed(MessageOf(SCallInfoSystem{.status = RelationshipRinging,
                                   .party = 11005,
                                   .otherParty = 12,
                                   .callType = CallTypeInbound,
                                   .partyAgain = 11005}));
    PumpEvents(10);
    m_links.sent.clear();
    dragTileToCalls(11005);
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11001, ExtensionOffHook}}}));
    dragTileToCalls(11005);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{Event(SCommandRedirect{.extension = 12, .target = "11001"}),
                                        Event(SCommandPickup{.first = 11001, .second = 12})}));
}

TEST_F(CallsWindow, TheCallButtonsAnswerTheKeyboard)
{
    LogInAndLoad();
    ConnectTheOperatorToLine11();
    CBitmapButton* hangUp = m_window->GetButton(CTRL_BUTTON_HANGUP);
    ASSERT_TRUE(hangUp->isEnabled());
    m_links.sent.clear();
    hangUp->setFocus();
    QTest::keyClick(hangUp, Qt::Key_Space);
    EXPECT_EQ(Commands(), (std::vector<std::string>{Event(SCommandHangup{.extension = 11001})}));
}

TEST_F(CallsWindow, TheRightButtonOnAListOpensTheMenuOfWhatItPointsAt)
{
    LogInAndLoad();
    QAbstractItemView* list = ExtensionList();
    auto menuAt = [&](const QPoint& point) -> QMenu*
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, point, list->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list->viewport(), &event);
        PumpEvents(10);
        return m_window->GetCallActions().GetOpenContextMenu();
    };
    auto items = [](QMenu* menu)
    {
        std::vector<std::string> texts;
        for (QAction* action : menu->actions())
            texts.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)") +
                            (menu->defaultAction() == action ? " (default)" : ""));
        return texts;
    };

    // Another local extension: Call (the default), Chat only when its user is online, no Redirect
    // while it does not ring.
    QMenu* menu = menuAt(TileCenter(11003));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(items(menu), (std::vector<std::string>{"Call (default)", "Chat (off)", "Redirect (off)"}));
    menu->close();
    // The own extension: the chat availability only.
    menu = menuAt(TileCenter(11001));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->objectName(), "32801");
    const QString before = menu->actions()[0]->text();
    EXPECT_EQ(before, ToQString(m_window->GetModel().GetChat().GetChatMenuCaption()));
    menu->close();
    // Its caption follows the availability, like the menu bar's.
    m_window->OnMenuCommand(CPardovanceAttendantClientDlg::ID_CHAT_AVAILABLE);
    menu = menuAt(TileCenter(11001));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0]->text(),
              before == "Available for chat" ? "Unavailable for chat" : "Available for chat");
    menu->close();
    // No item selected: the sort menu.
    list->clearSelection();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), list->viewport()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(list->viewport(), &event);
    PumpEvents(10);
    EXPECT_EQ(m_window->GetCallActions().GetOpenContextMenu(),
              m_window->GetContextMenu(CPardovanceAttendantClientDlg::MENU_SORT));
    m_window->GetCallActions().GetOpenContextMenu()->close();

    // Calling from the menu dials the extension.
    m_links.sent.clear();
    menu = menuAt(TileCenter(11003));
    QAction* call = menu->actions()[0];
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(call).center());
    PumpEvents(10);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{Event(SCommandDial{.extension = 11001, .number = "203"})}));
}

TEST_F(CallsWindow, TheCallActionsKeepTheHoldAndParkFacesAndTheParkButtonDoesWhatItsFaceSays)
{
    LogInAndLoad();
    CCallActionsView& actions = m_window->GetCallActions();
    CBitmapButton* park = m_window->GetButton(CTRL_BUTTON_PARK);
    CBitmapButton* hold = m_window->GetButton(CTRL_BUTTON_HOLD);
    // No call: Unpark, off while nothing is parked; with a call parked the button opens the unpark
    // dialog (nothing is sent).
    EXPECT_FALSE(actions.IsParkFace());
    EXPECT_EQ(park->accessibleName(), "Unpark");
    EXPECT_FALSE(park->isEnabled());
    Feed(MessageOf(SParkQueueStatusInfo{.party = 11002, .slot = 501}));
    PumpEvents(10);
    EXPECT_TRUE(park->isEnabled());
    m_links.sent.clear();
    bool unparkShown = false;
    QTimer::singleShot(30,
                       [&]
                       {
                           auto* dialog = FindShownWindow<CUnparkDialog>();
                           unparkShown = dialog != nullptr;
                           if (dialog)
                               QTest::keyClick(dialog, Qt::Key_Escape);
                       });
    QTest::mouseClick(park, Qt::LeftButton);
    EXPECT_TRUE(unparkShown);
    EXPECT_TRUE(Commands().empty());

    // A connected call selected: Park and Hold, and the faces outlive a change of the look.
    ConnectTheOperatorToLine11();
    m_window->GetModel().GetMyCalls().GetMyCallsList().SetSelectedRow(0);
    m_window->GetModel().GetMyCalls().GetActions().OnCallSelectionChanged();
    EXPECT_TRUE(actions.IsParkFace());
    EXPECT_TRUE(actions.IsHoldFace());
    m_window->SetDisplayOption(2);
    m_window->UpdateLook();
    EXPECT_EQ(park->accessibleName(), "Park");
    EXPECT_EQ(hold->accessibleName(), "Hold");
}

// Every control the User Guide names (in italics) is one the console shows: a menu item, a button,
// a tab, an item of a context menu or of the notification-area menu, a control of the sign-in
// window, each also in the other face it takes (Retrieve, Unpark, the other chat availability, the
// single "All Extensions" tab). A button that shows a picture is known by the name its picture
// and tooltip give, not by the text it would draw without one (the lines panel's chevrons are no
// "-" and "+"). The lines the guide quotes are labels the lines panel shows.
TEST_F(CallsWindow, TheUserGuideNamesOnlyControlsTheConsoleShows)
{
    LogInAndLoad();
    QSet<QString> shown;
    // A name as a person reads it: no mnemonic, no trailing dots or colon.
    auto plain = [](QString text)
    {
        text.remove('&');
        text = text.trimmed();
        while (text.endsWith('.') || text.endsWith(':'))
            text.chop(1);
        return text.trimmed();
    };
    auto add = [&](const QString& text)
    {
        if (const QString name = plain(text); !name.isEmpty())
            shown.insert(name);
    };
    std::function<void(QMenu*)> addMenu = [&](QMenu* menu)
    {
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
        {
            add(action->text());
            if (action->menu())
                addMenu(action->menu());
        }
    };
    // What a person sees of a window: its title, its shown buttons and labels (a hidden control is
    // none).
    auto addWindow = [&](QWidget* window)
    {
        add(window->windowTitle());
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (!button->isHidden())
            {
                auto* pictured = dynamic_cast<CBitmapButton*>(button);
                if (!pictured || !pictured->HasBitmaps())
                    add(button->text());
                add(button->accessibleName());
            }
        for (QLabel* label : window->findChildren<QLabel*>())
            if (!label->isHidden())
                add(label->text());
    };
    auto addMenuBar = [&]
    {
        for (QAction* menu : m_window->GetMenuBar()->actions())
        {
            add(menu->text());
            emit menu->menu()->aboutToShow(); // the items take their texts as the menu opens
            addMenu(menu->menu());
        }
    };
    addMenuBar();
    addMenu(m_window->GetContextMenu(CPardovanceAttendantClientDlg::MENU_LINE_LABELS));
    addMenu(m_window->GetContextMenu(CPardovanceAttendantClientDlg::MENU_SORT));
    addMenu(m_window->GetTrayMenu());
    addWindow(m_window.get());
    // The other faces.
    for (int id : {CTRL_LINES_MIN, CTRL_LINES_MAX})
        if (CBitmapButton* fold = m_window->GetButton(id); fold && !fold->isHidden())
        {
            fold->click();
            break;
        }
    addMenuBar();
    for (bool first : {true, false})
    {
        m_window->GetCallActions().SetHoldButton(first ? CCallActionsView::HOLD_FACE_HOLD
                                                       : CCallActionsView::HOLD_FACE_UNHOLD);
        m_window->GetCallActions().SetParkButton(first ? CCallActionsView::PARK_FACE_PARK
                                                       : CCallActionsView::PARK_FACE_UNPARK);
        addWindow(m_window.get());
    }
    m_window->OnMenuCommand(CPardovanceAttendantClientDlg::ID_CHAT_AVAILABLE);
    addMenuBar();
    CConsoleSettings& settings = Model().GetSettings();
    const bool threeTabs = settings.IsThreeTabLayout();
    settings.SetThreeTabLayout(!threeTabs);
    m_window->GetLayout().ShowTabButtons();
    addWindow(m_window.get());
    settings.SetThreeTabLayout(threeTabs);
    m_window->GetLayout().ShowTabButtons();
    // The menu of a tile.
    QAbstractItemView* list = ExtensionList();
    const QPoint tile = TileCenter(11003);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, tile);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, tile, list->viewport()->mapToGlobal(tile));
    QApplication::sendEvent(list->viewport(), &event);
    PumpEvents(10);
    QMenu* tileMenu = m_window->GetCallActions().GetOpenContextMenu();
    ASSERT_NE(tileMenu, nullptr);
    addMenu(tileMenu);
    tileMenu->close();
    // The tiles' background, away from any tile, offers the sort menu, also right after a tile
    // was chosen.
    const QPoint background(list->viewport()->width() - 6, list->viewport()->height() - 6);
    ASSERT_FALSE(list->indexAt(background).isValid());
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, background);
    QContextMenuEvent onBackground(QContextMenuEvent::Mouse, background, list->viewport()->mapToGlobal(background));
    QApplication::sendEvent(list->viewport(), &onBackground);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, background);
    PumpEvents(10);
    QMenu* sortMenu = m_window->GetContextMenu(CPardovanceAttendantClientDlg::MENU_SORT);
    EXPECT_TRUE(sortMenu->isVisible());
    sortMenu->close();
    // The sign-in window.
    CAuthentication login("201", "", "127.0.0.1", 6062);
    addWindow(&login);
    // The windows of the parked calls and of the PBX link's outages: Park Orbits, the window shown
    // while the Communications Manager reconnects, and the notice that it is not connected.
    CUnparkDialog orbits(&Model(), &Model().GetMyCalls());
    addWindow(&orbits);
    CReconnectingServerToPBX reconnecting;
    addWindow(&reconnecting);
    CMessageBoxDialog notConnected(ConsoleLoadString(IDS_NOT_CONNECTED_TO_PHONE_SYSTEM), "Halvendrix Console", MB_OK);
    addWindow(&notConnected);
    // The windows of a call: Transfer, the question of a screened transfer, After Page, and Call
    // Logs.
    CTransferDlg transfer({}, 11, true, &Model());
    addWindow(&transfer);
    CTransferConfirm question(true, nullptr);
    addWindow(&question);
    CAfterPageDialog afterPage(true, nullptr);
    addWindow(&afterPage);
    CCallLogsDialog callLogs(&Model(), &Model().GetMyCalls());
    addWindow(&callLogs);
    // The lines' labels in both label modes.
    QSet<QString> lineLabels;
    for (int mode : {CPardovanceAttendantClientDlg::ID_VIEW_LINES_NUMBERS,
                     CPardovanceAttendantClientDlg::ID_VIEW_LINES_PHONES})
    {
        m_window->OnMenuCommand(mode);
        QAbstractItemModel* lines = m_window->GetLinesView()->model();
        for (int row = 0; row < lines->rowCount(); ++row)
            lineLabels.insert(lines->index(row, 0).data().toString());
    }

    const std::string guide =
        TestRoot::ReadFile(TestRoot::SourceDir() + "/pardovanceattendantclient/userguide/UserGuide.html");
    const std::regex named("<i>([^<]*)</i>");
    int names = 0;
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), named); it != std::sregex_iterator(); ++it, ++names)
    {
        const QString name = QString::fromStdString((*it)[1].str());
        EXPECT_TRUE(shown.contains(plain(name))) << "the guide names \"" << name.toStdString() << "\", which the console does not show";
    }
    EXPECT_GT(names, 30);
    // Controls it once named and the console does not have.
    for (const char* gone : {"Remember me", "Sign in automatically", "-", "+"})
        EXPECT_FALSE(shown.contains(gone)) << gone;
    // What it once said that the console does not do: show an extension that holds a call orange.
    EXPECT_EQ(guide.find("orange ringing or holding"), std::string::npos);

    // The lines it quotes by the console's labels are labels the lines panel shows; the PBX's own
    // name shows only for an analog line ("SIP Trunk" is "VoIP 1").
    const std::regex quotedLine("\"((Line|VoIP|PRI) [0-9]+)\"");
    int lines = 0;
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), quotedLine); it != std::sregex_iterator();
         ++it, ++lines)
        EXPECT_TRUE(lineLabels.contains(QString::fromStdString((*it)[1].str()))) << (*it)[1].str();
    EXPECT_GE(lines, 3);
    EXPECT_EQ(LineLabel(1, "SIP Trunk", 1, true, true), "VoIP 1");
    EXPECT_EQ(LineLabel(2, "PRI 1", 1, true, true), "PRI 1");
    EXPECT_EQ(LineLabel(0, "Trunk 1", 1, true, true), "Trunk 1");
    EXPECT_EQ(LineLabel(0, "Trunk 1", 1, false, true), "Line 1");
}
