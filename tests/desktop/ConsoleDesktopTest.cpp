// The console used as a person uses it: pointer and keys through the X server, under a window
// manager, against the PBX simulator and the Communications Manager. Each test asserts what the PBX
// (or the other console) received and what the windows show.
#include "CSimCallerId.h"
#include "ConsoleOnDesktop.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace ConsoleProtocol;


class ConsoleDesktop : public ConsoleOnDesktop
{
public:
    // Opens the Transfer dialog for the selected call, checks that it stands over the main window
    // (a window of its own thread: a transient of the program's whole group, owned by none of its
    // windows) and has the focus, and returns it.
    MapWindow OpenTransferDialog()
    {
        // The operator selects the call once: its later reports leave the selection alone.
        SelectCall();
        ClickControl(MainWindow(), "1043");
        std::optional<MapWindow> dialog = WaitForWindow("Transfer", 20000);
        EXPECT_TRUE(dialog) << ConsoleLog();
        if (!dialog)
            return {};
        const MapWindow main = MainWindow();
        EXPECT_NE(desktop.TransientFor(dialog->id), 0u);
        EXPECT_NE(desktop.TransientFor(dialog->id), main.id);
        EXPECT_TRUE(desktop.IsAbove(dialog->id, main.id));
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return map.Window("Transfer") && map.Window("Transfer")->active; }));
        return *dialog;
    }
    // Opens Phonebook Entry from the address book's empty space (Add), as the operator does.
    MapWindow OpenPhonebookEntry()
    {
        ClickControl(MainWindow(), "1474");
        std::optional<MapEntry> list;
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return (list = map.Control(MainWindow().id, "1029")).has_value(); }))
            << "the address book did not come into view";
        if (!list)
            return {};
        std::optional<MapEntry> add;
        EXPECT_TRUE(WaitForMap(
            [&](const WindowMap& map)
            {
                add = map.Action("Add");
                if (add && add->enabled && add->owner != "MenuBar")
                    return true;
                desktop.Click(list->rect.x + list->rect.w - 12, list->rect.y + list->rect.h - 12, 3);
                return false;
            }))
            << ConsoleLog();
        if (!add)
            return {};
        desktop.Click(add->rect.CenterX(), add->rect.CenterY());
        std::optional<MapWindow> entry = WaitForWindow("Phonebook Entry");
        EXPECT_TRUE(entry) << ConsoleLog();
        return entry ? *entry : MapWindow{};
    }
    // Opens a chat with Support (203, online) from its tile's menu, as the operator does.
    std::optional<MapWindow> OpenChatWithSupport()
    {
        std::optional<MapEntry> chat;
        EXPECT_TRUE(WaitForMap(
            [&](const WindowMap& map)
            {
                // The tile's menu item, not the menu bar's menu of the same name.
                for (const MapEntry& item : map.actions)
                    if (item.text == "Chat" && item.enabled && item.owner != "MenuBar")
                    {
                        chat = item;
                        return true;
                    }
                if (!map.Action("Call"))
                {
                    std::optional<MapEntry> tile = map.Item(MainWindow().id, "1446", "Support");
                    if (tile)
                        desktop.Click(tile->rect.CenterX(), tile->rect.CenterY(), 3);
                }
                else
                    desktop.Key("Escape");
                return false;
            }))
            << ConsoleLog();
        if (!chat)
            return std::nullopt;
        desktop.Click(chat->rect.CenterX(), chat->rect.CenterY());
        return WaitForWindow("Talking to (203) Support");
    }
    // Pages Support (203) over the intercom from the Page dialog, as the operator does (the page
    // window first goes to the check, when one is given), and returns After Page.
    std::optional<MapWindow> PageSupport(const std::function<void(const MapWindow& page)>& checkPage = {})
    {
        ClickControl(MainWindow(), "1048");
        std::optional<MapWindow> page = WaitForWindow("Page");
        EXPECT_TRUE(page) << ConsoleLog();
        if (!page)
            return std::nullopt;
        if (checkPage)
            checkPage(*page);
        ClickControl(*page, "1063");
        TypeAndSee(*page, "1039", "203");
        ClickControl(*page, "1");
        std::optional<MapWindow> after = WaitForWindow("After Page");
        EXPECT_TRUE(after) << ConsoleLog();
        return after;
    }
    // Support (203) signs in on a second console, available for chat (null when it could not).
    std::unique_ptr<CScriptedConsole> SupportAvailableForChat()
    {
        std::unique_ptr<CScriptedConsole> partner = site->LogIn("203");
        EXPECT_TRUE(partner) << "Support could not sign in";
        if (!partner)
            return nullptr;
        SOnlineStatusNotification online;
        online.url = "11003";
        online.online = 1;
        if (!partner->SendRecord(online))
        {
            ADD_FAILURE() << "Support could not say it is available for chat";
            return nullptr;
        }
        return partner;
    }
    // Support (203) on the partner's console writes to the operator: the conversation it opens,
    // once it shows the line (none when it did not).
    std::optional<MapWindow> SupportWrites(CScriptedConsole& partner, const std::string& text)
    {
        SPrivateMessage message;
        message.sender = 11003;
        message.receiver = 11002;
        message.text = text;
        EXPECT_TRUE(partner.SendRecord(message));
        std::optional<MapWindow> chat = WaitForWindow("Talking to (203) Support");
        EXPECT_TRUE(chat) << "the message opened no conversation\n" << ConsoleLog();
        if (!chat)
            return std::nullopt;
        EXPECT_TRUE(WaitForMap(
            [&](const WindowMap& map)
            {
                std::optional<MapEntry> history = map.Control(chat->id, "1018");
                return history && history->text.find(text) != std::string::npos;
            }))
            << "the conversation does not show the line";
        return chat;
    }
    // Opens Call Logs from the Logs menu.
    std::optional<MapWindow> OpenCallLogs()
    {
        std::optional<MapEntry> logs = Map().Action("Logs");
        EXPECT_TRUE(logs);
        if (!logs)
            return std::nullopt;
        desktop.Click(logs->rect.CenterX(), logs->rect.CenterY());
        std::optional<MapEntry> view;
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return (view = map.Action("View Call Logs")).has_value(); }));
        if (!view)
            return std::nullopt;
        desktop.Click(view->rect.CenterX(), view->rect.CenterY());
        return WaitForWindow("Call Logs");
    }
    // Call Logs' row naming the caller, once it shows.
    std::optional<MapEntry> LoggedRow(const MapWindow& callLogs, const std::string& caller)
    {
        std::optional<MapEntry> logged;
        WindowMap last;
        EXPECT_TRUE(WaitForMap(
            [&](const WindowMap& map)
            {
                for (const MapEntry& row : map.items)
                    if (row.window == callLogs.id && row.owner == "1472" && row.text.find(caller) != std::string::npos)
                        return (logged = row).has_value();
                return false;
            },
            &last))
            << DescribeMap(last);
        return logged;
    }
    // Moves the main window by its caption, up and left (all of it stays on the screen, as a window
    // manager may insist), off the screen's centre; false when it did not follow.
    bool MoveMainWindowOffCentre()
    {
        const MapWindow main = MainWindow();
        const int grabX = main.rect.CenterX(), grabY = main.rect.y - 10; // the caption, above the client
        desktop.Drag(grabX, grabY, grabX - 120, grabY - 60);
        return WaitForMap(
            [&](const WindowMap& map)
            {
                std::optional<MapWindow> moved = map.Window(MainTitle());
                return moved && moved->rect.x < main.rect.x - 60 && moved->rect.y < main.rect.y - 30;
            });
    }
    // The window's frame is centred on the main window's, as the X server has them.
    void ExpectOverMainWindow(const std::optional<MapWindow>& window, const std::string& what)
    {
        ASSERT_TRUE(window && window->id != 0) << what << " did not open\n" << ConsoleLog();
        const XRect main = desktop.FrameGeometry(MainWindow().id);
        const XRect shown = desktop.FrameGeometry(window->id);
        EXPECT_NEAR(shown.CenterX(), main.CenterX(), 3) << what;
        EXPECT_NEAR(shown.CenterY(), main.CenterY(), 3)
            << what << " at " << shown.x << "," << shown.y << " " << shown.w << "x" << shown.h << ", the console at "
            << main.x << "," << main.y << " " << main.w << "x" << main.h;
    }
    // Waits until the window is the active one and the keyboard focus is in it.
    bool WaitForKeyboard(const MapWindow& window)
    {
        return WaitForMap(
            [&](const WindowMap& map)
            {
                for (const MapWindow& shown : map.windows)
                    if (shown.id == window.id)
                        return shown.active && map.focusWindow == window.id;
                return false;
            });
    }
    void TypeAndSee(const MapWindow& window, const std::string& control, const std::string& text)
    {
        TypeInto(window, control, text);
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map)
                               {
                                   std::optional<MapEntry> edit = map.Control(window.id, control);
                                   return edit && edit->text == text;
                               }))
            << "the field does not show what was typed: " << ControlText(window, control);
    }
};

namespace
{
struct TransferCase
{
    const char* name;
    std::function<void(ConsoleDesktop&, const MapWindow& dialog)> act;
    std::vector<std::string> commands;
};
} // namespace

TEST_F(ConsoleDesktop, TheTransferDialogTakesTheOperatorsNumberAndButtons)
{
    const std::vector<TransferCase> cases = {
        {"blind to a typed extension",
         [](ConsoleDesktop& t, const MapWindow& dialog)
         {
             t.TypeAndSee(dialog, "1039", "204");
             t.ClickControl(dialog, "1042");
         },
         {"AT|!C=11002,T,204"}},
        {"screened to a typed extension, completed from the question",
         [](ConsoleDesktop& t, const MapWindow& dialog)
         {
             t.TypeAndSee(dialog, "1039", "203");
             t.ClickControl(dialog, "1041");
             ASSERT_TRUE(t.WaitForWindowGone("Transfer"));
             ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return t.site->sim.StateOf(11003).raw != SIM_IDLE; }, 30000));
             ASSERT_TRUE(t.site->sim.Answer(11003));
             std::optional<MapWindow> question = t.WaitForWindow("Confirm transfer");
             ASSERT_TRUE(question) << t.ConsoleLog();
             EXPECT_TRUE(t.desktop.IsAbove(question->id, t.MainWindow().id));
             t.ClickControl(*question, "1043");
             EXPECT_TRUE(t.WaitForWindowGone("Confirm transfer"));
         },
         {"AT|!C=11002,F", "AT|!C=11002,D,203", "AT|!C=11002,F4"}},
        {"blind to a typed outside number through the site's only hunt group, chosen for her",
         [](ConsoleDesktop& t, const MapWindow& dialog)
         {
             t.ClickControl(dialog, "1453");
             ASSERT_TRUE(t.WaitForMap(
                 [&](const WindowMap& map)
                 {
                     std::optional<MapEntry> combo = map.Control(dialog.id, "1456");
                     return combo && combo->enabled && combo->text == "81" && map.focus == "1453";
                 }))
                 << "the hunt group box shows: " << t.ControlText(dialog, "1456");
             // The box is in reach of the keyboard, and Down keeps the only choice.
             t.desktop.Key("Tab");
             ASSERT_TRUE(t.WaitForMap([&](const WindowMap& map) { return map.focus == "1456"; }))
                 << "the focus: " << t.Map().focus;
             t.desktop.Key("Down");
             t.TypeAndSee(dialog, "1119", "6135550199");
             EXPECT_EQ(t.ControlText(dialog, "1456"), "81");
             t.ClickControl(dialog, "1042");
         },
         {"AT|!C=11002,TE,816135550199"}},
        {"closed by the window manager's close box: nothing is transferred",
         [](ConsoleDesktop& t, const MapWindow& dialog)
         {
             t.desktop.RequestClose(dialog.id);
             ASSERT_TRUE(t.WaitForWindowGone("Transfer"));
             // The call stays, and the transfer can be asked again.
             std::optional<MapWindow> again;
             t.ClickControl(t.MainWindow(), "1043");
             again = t.WaitForWindow("Transfer");
             ASSERT_TRUE(again);
             t.ClickControl(*again, "1044"); // Cancel
         },
         {}},
    };
    for (const TransferCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Quiet();
        ConnectedWithLine();
        const size_t before = CallCommands().size();
        const MapWindow dialog = OpenTransferDialog();
        ASSERT_NE(dialog.id, 0u);
        test.act(*this, dialog);
        ASSERT_TRUE(WaitForWindowGone("Transfer")) << ConsoleLog();
        if (!test.commands.empty())
            ASSERT_TRUE(WaitForCommands(before, test.commands.size())) << ConsoleLog();
        else
            EXPECT_TRUE(Map().Item(MainWindow().id, "1037", "Inbound")) << "the call went";
        EXPECT_EQ(CommandsSince(before), test.commands);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ConsoleDesktop, TheSelectedCallStaysSelectedWhileReportsArriveAndTransferOpensWithOneClick)
{
    Quiet();
    ConnectedWithLine();
    SelectCall();
    const int own = SiteUser(user).url;
    auto selectedAndTransferable = [&](const WindowMap& map, const char* state)
    {
        std::optional<MapWindow> main = map.Window(MainTitle());
        std::optional<MapEntry> call = main ? map.Item(main->id, "1037", "Inbound") : std::nullopt;
        std::optional<MapEntry> transfer = main ? map.Control(main->id, "1043") : std::nullopt;
        return call && call->enabled && call->text.find(state) != std::string::npos && transfer &&
               transfer->enabled;
    };

    // Reports for other parties: a second outside call rings another extension and is answered.
    ASSERT_TRUE(site->sim.IncomingCall(12, "203", "6135550100", "Bob"));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(11003).raw != SIM_IDLE; }, 30000));
    ASSERT_TRUE(site->sim.Answer(11003));
    // Reports for the selected call: the operator's phone holds it and takes it back.
    ASSERT_TRUE(site->sim.Hold(own));
    EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return selectedAndTransferable(map, "Holding"); }))
        << "the held call is no longer selected, or Transfer went grey\n"
        << ConsoleLog();
    ASSERT_TRUE(site->sim.Hold(own));
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return selectedAndTransferable(map, "Connected"); }))
        << "the call taken back is no longer selected, or Transfer went grey\n"
        << ConsoleLog();

    // One click on Transfer opens the dialog for the call.
    ClickControl(MainWindow(), "1043");
    std::optional<MapWindow> dialog = WaitForWindow("Transfer", 20000);
    ASSERT_TRUE(dialog) << ConsoleLog();
    ClickControl(*dialog, "1044"); // Cancel
    EXPECT_TRUE(WaitForWindowGone("Transfer"));
}

TEST_F(ConsoleDesktop, AChatIsTypedAndSentToAnotherConsoleAndTheCallLogIsUsedAndBothClose)
{
    // A second console at the site: Support (203), available for chat.
    std::unique_ptr<CScriptedConsole> partner = SupportAvailableForChat();
    ASSERT_TRUE(partner);

    // The operator opens a chat from Support's tile (its menu offers Chat once 203 is online).
    std::optional<MapWindow> window = OpenChatWithSupport();
    ASSERT_TRUE(window) << ConsoleLog();
    EXPECT_TRUE(desktop.IsAbove(window->id, MainWindow().id));

    TypeInto(*window, "1001", "Lunch at noon?");
    ClickControl(*window, "1031");
    SPrivateMessageRelay received;
    ASSERT_TRUE(partner->WaitForRecord(received, 30000));
    EXPECT_EQ(received.sender, 11002);
    EXPECT_EQ(received.text, "Lunch at noon?");
    // The window shows the line once the server has relayed it, and the input is empty again.
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapEntry> history = map.Control(window->id, "1018");
            std::optional<MapEntry> input = map.Control(window->id, "1001");
            return history && history->text.find("Lunch at noon?") != std::string::npos && input &&
                   input->text.empty();
        }));
    desktop.RequestClose(window->id);
    EXPECT_TRUE(WaitForWindowGone("Talking to (203) Support"));

    // A call, then the call log: it lists the call, its Connected filter hides and shows it.
    ConnectedWithLine();
    Quiet();
    std::optional<MapWindow> callLogs = OpenCallLogs();
    ASSERT_TRUE(callLogs) << ConsoleLog();
    EXPECT_TRUE(desktop.IsAbove(callLogs->id, MainWindow().id));
    auto listsAlice = [&](const WindowMap& map)
    {
        for (const MapEntry& row : map.items)
            if (row.window == callLogs->id && row.owner == "1472" && row.text.find("Alice") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitForMap(listsAlice));
    ClickControl(*callLogs, "1473");
    EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return !listsAlice(map); }));
    ClickControl(*callLogs, "1473");
    EXPECT_TRUE(WaitForMap(listsAlice));
    desktop.RequestClose(callLogs->id);
    EXPECT_TRUE(WaitForWindowGone("Call Logs"));
}

// A call comes while the operator types in a chat: the console announces it without taking the
// keyboard from her, and what she goes on typing stays in the chat.
TEST_F(ConsoleDesktop, ANewCallLeavesTheKeyboardInTheChatTheOperatorTypesIn)
{
    std::unique_ptr<CScriptedConsole> partner = SupportAvailableForChat();
    ASSERT_TRUE(partner);
    std::optional<MapWindow> window = OpenChatWithSupport();
    ASSERT_TRUE(window) << ConsoleLog();
    TypeAndSee(*window, "1001", "Lunch");
    ASSERT_TRUE(WaitForKeyboard(*window));

    ASSERT_TRUE(site->sim.IncomingCall(11, user, "6135551234", "Alice"));
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapWindow> main = map.Window(MainTitle());
            std::optional<MapEntry> call = main ? map.Item(main->id, "1037", "Inbound") : std::nullopt;
            return call && call->text.find("Ringing") != std::string::npos;
        }))
        << ConsoleLog();
    // The window manager has had the console's requests by the time the map after the call is read.
    Map();
    desktop.Type(" at noon");
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapEntry> input = map.Control(window->id, "1001");
            return input && input->text == "Lunch at noon";
        }))
        << "the chat's input reads \"" << ControlText(*window, "1001") << "\"";
    EXPECT_TRUE(WaitForKeyboard(*window));
    EXPECT_TRUE(desktop.IsAbove(window->id, MainWindow().id));
}

// A partner writes while the operator works a call: the conversation opens clear of Current Calls
// and the call buttons and leaves the keyboard where she works; a key she types goes to the
// console, not into the conversation.
TEST_F(ConsoleDesktop, AChatThatArrivesLeavesTheKeyboardWithTheCallsAndStandsClearOfThem)
{
    std::unique_ptr<CScriptedConsole> partner = SupportAvailableForChat();
    ASSERT_TRUE(partner);
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return map.Item(MainWindow().id, "1446", "Support").has_value(); }));
    Quiet();
    ConnectedWithLine();
    SelectCall();
    const MapWindow main = MainWindow();
    ASSERT_TRUE(WaitForKeyboard(main)) << "the console does not have the keyboard after the call was clicked";

    std::optional<MapWindow> chat = SupportWrites(*partner, "Can you take Quin on 51?");
    ASSERT_TRUE(chat);

    // The keyboard stays with the console: what the operator types goes there.
    Map();
    EXPECT_TRUE(WaitForKeyboard(main)) << "the conversation took the keyboard\n" << DescribeMap(Map());
    EXPECT_NE(desktop.ActiveWindow(), chat->id);
    desktop.Type("q");
    EXPECT_TRUE(WaitForKeyboard(main));
    EXPECT_EQ(ControlText(*chat, "1001"), "") << "a key the operator typed went into the conversation";

    // Clear of Current Calls and the call buttons, as the X server has them, and on the screen.
    const XRect frame = desktop.FrameGeometry(chat->id);
    const WindowMap map = Map();
    for (const char* control : {"1037", "1038", "1042", "1043", "1044", "1045", "1046", "1047", "1048"})
    {
        std::optional<MapEntry> shown = map.Control(main.id, control);
        if (!shown)
            continue;
        const MapRect& r = shown->rect;
        const bool apart = frame.x + frame.w <= r.x || r.x + r.w <= frame.x || frame.y + frame.h <= r.y ||
                           r.y + r.h <= frame.y;
        EXPECT_TRUE(apart) << "the conversation at " << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h
                           << " covers " << control << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    EXPECT_GE(frame.x, 0);
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.x + frame.w, 1600);
    EXPECT_LE(frame.y + frame.h, 1000);

    // The operator goes to it when she chooses: a click there gives it the keyboard.
    TypeInto(*chat, "1001", "Yes");
    EXPECT_TRUE(WaitForKeyboard(*chat));
}

TEST_F(ConsoleDesktop, EveryWindowOpensOverTheConsoleMovedOffTheScreensCentre)
{
    // The operator has moved the console aside (as a second console beside it makes one do). Each
    // window opens centred over it, whether the main window runs it or it has a thread of its own.
    ASSERT_TRUE(MoveMainWindowOffCentre()) << "the window did not follow its caption";

    // Phonebook Entry (modal over the main window).
    const MapWindow entry = OpenPhonebookEntry();
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(entry, "Phonebook Entry"));
    desktop.Key("Escape");
    EXPECT_TRUE(WaitForWindowGone("Phonebook Entry"));
    ClickControl(MainWindow(), "1441"); // back to the local extensions' tiles

    // Page (the main window's) and After Page (a thread's).
    ConnectedWithLine();
    size_t before = CallCommands().size();
    ClickControl(MainWindow(), "1048");
    std::optional<MapWindow> page = WaitForWindow("Page");
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(page, "Page"));
    ClickControl(*page, "1063");
    TypeAndSee(*page, "1039", "203");
    ClickControl(*page, "1");
    std::optional<MapWindow> after = WaitForWindow("After Page");
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(after, "After Page"));
    ClickControl(*after, "2");
    EXPECT_TRUE(WaitForWindowGone("After Page"));
    ASSERT_TRUE(WaitForCommands(before, 3)) << ConsoleLog();
    Quiet();

    // Transfer and Confirm transfer (threads' windows).
    ConnectedWithLine();
    const MapWindow transfer = OpenTransferDialog();
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(transfer, "Transfer"));
    TypeAndSee(transfer, "1039", "203");
    ClickControl(transfer, "1041");
    ASSERT_TRUE(WaitForWindowGone("Transfer"));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(11003).raw != SIM_IDLE; }, 30000));
    ASSERT_TRUE(site->sim.Answer(11003));
    std::optional<MapWindow> question = WaitForWindow("Confirm transfer");
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(question, "Confirm transfer"));
    ClickControl(*question, "1043");
    EXPECT_TRUE(WaitForWindowGone("Confirm transfer"));
    Quiet();

    // A chat window and Call Logs.
    std::unique_ptr<CScriptedConsole> partner = SupportAvailableForChat();
    ASSERT_TRUE(partner);
    std::optional<MapWindow> chat = OpenChatWithSupport();
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(chat, "the chat window"));
    desktop.RequestClose(chat->id);
    EXPECT_TRUE(WaitForWindowGone("Talking to (203) Support"));
    std::optional<MapWindow> callLogs = OpenCallLogs();
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(callLogs, "Call Logs"));
    desktop.RequestClose(callLogs->id);
    EXPECT_TRUE(WaitForWindowGone("Call Logs"));

    // The PBX goes away: "Reconnecting..." while the Communications Manager tries again.
    site->sim.SetRefuseConnections(true);
    site->sim.DropConnections();
    std::optional<MapWindow> reconnecting = WaitForWindow("Halvendrix Console Reconnecting", 60000);
    ASSERT_NO_FATAL_FAILURE(ExpectOverMainWindow(reconnecting, "Reconnecting..."));
}

TEST_F(ConsoleDesktop, AfterAPageTheOperatorHangsUpAndACallDraggedStraightToAnExtensionIsTransferred)
{
    // An intercom page from the Page dialog, which blocks only the main window while it is up.
    ConnectedWithLine();
    size_t before = CallCommands().size();
    std::optional<MapWindow> after =
        PageSupport([&](const MapWindow& page) { EXPECT_EQ(desktop.TransientFor(page.id), MainWindow().id); });
    ASSERT_TRUE(after);
    EXPECT_TRUE(desktop.IsAbove(after->id, MainWindow().id));
    ClickControl(*after, "2");
    EXPECT_TRUE(WaitForWindowGone("After Page"));
    ASSERT_TRUE(WaitForCommands(before, 3)) << ConsoleLog();
    EXPECT_EQ(CommandsSince(before),
              (std::vector<std::string>{"AT|!C=11002,F", "AT|!C=11002,D,*84203", "AT|!C=11002,H"}));

    // A straight drag from the current calls down across the tab buttons to a tile of the second
    // row: the tabs stay as they are and the call goes to that extension.
    Quiet();
    ConnectedWithLine();
    before = CallCommands().size();
    const WindowMap map = Map();
    const MapWindow main = *map.Window(MainTitle());
    std::optional<MapEntry> call = map.Item(main.id, "1037", "Inbound");
    std::optional<MapEntry> zoo = map.Item(main.id, "1446", "Zoo");
    std::optional<MapEntry> first = map.Item(main.id, "1446", "Accounts");
    ASSERT_TRUE(call && zoo && first);
    ASSERT_GT(zoo->rect.y, first->rect.y) << "Zoo is not in a second row of tiles";
    desktop.Drag(call->rect.CenterX(), call->rect.CenterY(), zoo->rect.CenterX(), zoo->rect.CenterY());
    ASSERT_TRUE(WaitForCommands(before, 1)) << ConsoleLog();
    EXPECT_EQ(CommandsSince(before), (std::vector<std::string>{"AT|!C=11002,T,11010"}));
    EXPECT_TRUE(Map().Control(main.id, "1446")) << "the extension list in view changed during the drag";
}

TEST_F(ConsoleDesktop, TheTransferQuestionTakesTheOperatorsAnswerWhilePhonebookEntryIsOpen)
{
    // The question of a screened transfer comes while the operator has Phonebook Entry open, which
    // blocks the main window; the operator answers it with the pointer, then with the keyboard
    // (Space, then Enter, on its Transfer button, which has the focus), and Phonebook Entry stays
    // as it was.
    for (const std::string key : {"", "space", "Return"})
    {
        const bool byKeyboard = !key.empty();
        SCOPED_TRACE(byKeyboard ? "answered with the key " + key : std::string("answered with the pointer"));
        Quiet();
        ConnectedWithLine();
        const size_t before = CallCommands().size();
        const MapWindow dialog = OpenTransferDialog();
        ASSERT_NE(dialog.id, 0u);
        TypeAndSee(dialog, "1039", "203");
        ClickControl(dialog, "1041"); // Screened
        ASSERT_TRUE(WaitForWindowGone("Transfer"));
        ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(11003).raw != SIM_IDLE; }, 30000));

        const MapWindow entry = OpenPhonebookEntry();
        ASSERT_NE(entry.id, 0u);
        ASSERT_TRUE(site->sim.Answer(11003));
        std::optional<MapWindow> question = WaitForWindow("Confirm transfer");
        ASSERT_TRUE(question) << ConsoleLog();
        EXPECT_TRUE(desktop.IsAbove(question->id, entry.id));
        EXPECT_TRUE(desktop.IsAbove(question->id, MainWindow().id));
        if (byKeyboard)
        {
            ASSERT_TRUE(WaitForKeyboard(*question)) << "the question did not take the keyboard";
            ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return map.focus == "1043"; }))
                << "the focus: " << Map().focus;
            desktop.Key(key);
        }
        else
            ClickControl(*question, "1043");
        ASSERT_TRUE(WaitForWindowGone("Confirm transfer")) << "the question took no answer\n" << ConsoleLog();
        ASSERT_TRUE(WaitForCommands(before, 3)) << ConsoleLog();
        EXPECT_EQ(CommandsSince(before),
                  (std::vector<std::string>{"AT|!C=11002,F", "AT|!C=11002,D,203", "AT|!C=11002,F4"}));

        // Phonebook Entry is still there, takes the keys again, and Escape closes it.
        std::optional<MapWindow> still = WaitForWindow("Phonebook Entry");
        ASSERT_TRUE(still);
        EXPECT_EQ(still->id, entry.id);
        TypeInto(*still, "1119", "Al");
        desktop.Key("Escape");
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map)
                               { return !map.Window("Phonebook Entry") && desktop.WmState(still->id) != 1; }))
            << "Escape did not close Phonebook Entry";
        ClickControl(MainWindow(), "1441");
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ConsoleDesktop, EscapeClosesTheDialogsAndChangesNothing)
{
    struct DialogCase
    {
        const char* title;
        std::function<void(ConsoleDesktop&)> open;
    };
    const std::vector<DialogCase> cases = {
        {"Transfer", [](ConsoleDesktop& t) { t.OpenTransferDialog(); }},
        {"Page", [](ConsoleDesktop& t) { t.ClickControl(t.MainWindow(), "1048"); }},
        {"Phonebook Entry",
         [](ConsoleDesktop& t)
         {
             t.OpenPhonebookEntry();
         }},
        {"About Halvendrix Console",
         [](ConsoleDesktop& t)
         {
             std::optional<MapEntry> help, about;
             ASSERT_TRUE(t.WaitForMap([&](const WindowMap& map) { return (help = map.Action("Help")).has_value(); }));
             t.desktop.Click(help->rect.CenterX(), help->rect.CenterY());
             ASSERT_TRUE(t.WaitForMap([&](const WindowMap& map) { return (about = map.Action("About...")).has_value(); }));
             t.desktop.Click(about->rect.CenterX(), about->rect.CenterY());
         }},
    };
    ConnectedWithLine();
    for (const DialogCase& test : cases)
    {
        SCOPED_TRACE(test.title);
        const size_t before = CallCommands().size();
        test.open(*this);
        std::optional<MapWindow> dialog = WaitForWindow(test.title, 30000, true);
        ASSERT_TRUE(dialog) << ConsoleLog();
        ASSERT_TRUE(WaitForKeyboard(*dialog)) << test.title << " did not take the keyboard";
        desktop.Key("Escape");
        // Gone for the program and for the window manager, which takes the frame away after it.
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map)
                               { return !map.Window(test.title, true) && desktop.WmState(dialog->id) != 1; }))
            << "Escape did not close " << test.title;
        EXPECT_EQ(CommandsSince(before), std::vector<std::string>{});
        if (HasFatalFailure())
            return;
    }
}

// The sort menu comes from the tiles' background, away from any tile, also after the operator
// chose a tile (whose own menu a right click on it still brings), and from the current tab.
TEST_F(ConsoleDesktop, TheTilesBackgroundOffersTheSortMenuAfterATileWasChosen)
{
    std::optional<MapEntry> tile, list, tab;
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            tile = map.Item(MainWindow().id, "1446", "Support");
            list = map.Control(MainWindow().id, "1446");
            tab = map.Control(MainWindow().id, "1441");
            return tile && list && tab;
        }))
        << ConsoleLog();
    // The right click on the tile chooses it and brings its menu; then the background's.
    struct MenuCase
    {
        const char* where;
        int x, y;
        const char* item;   // an item of the menu that opens
        const char* absent; // an item of the other menu
    };
    const MenuCase cases[] = {
        {"the chosen tile", tile->rect.CenterX(), tile->rect.CenterY(), "Call", "Sort by Name"},
        {"the background", list->rect.x + list->rect.w - 12, list->rect.y + list->rect.h - 12, "Sort by Name",
         "Call"},
        {"the current tab", tab->rect.CenterX(), tab->rect.CenterY(), "Sort by Name", "Call"},
    };
    for (const MenuCase& c : cases)
    {
        SCOPED_TRACE(c.where);
        // The right click again until a menu opens (the first may reach the window before it
        // takes the pointer); the other menu must never be the one that opens.
        bool other = false;
        ASSERT_TRUE(WaitForMap(
            [&](const WindowMap& map)
            {
                if (std::optional<MapEntry> item = map.Action(c.item); item && item->owner != "MenuBar")
                    return true;
                if (std::optional<MapEntry> wrong = map.Action(c.absent); wrong && wrong->owner != "MenuBar")
                {
                    other = true;
                    return true;
                }
                desktop.Click(c.x, c.y, 3);
                return false;
            }))
            << ConsoleLog();
        EXPECT_FALSE(other) << "the menu of " << c.where << " offers " << c.absent;
        desktop.Key("Escape");
        ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return !map.Action(c.item).has_value(); }));
    }
}

TEST_F(ConsoleDesktop, ASlowDragAcrossTheTabsOnABusyDesktopLandsOnTheTile)
{
    // The operator drags a call slowly down over the Remote tab button and on to a tile; the
    // pointer rests on the tab for less than the time that switches tabs, and the desktop is busy
    // (the X server held, as while a picture of the screen is taken) while the pointer goes on to
    // the tile and rests there. The tabs stay and the call goes to the tile's extension.
    ConnectedWithLine();
    const size_t before = CallCommands().size();
    const WindowMap map = Map();
    const MapWindow main = *map.Window(MainTitle());
    std::optional<MapEntry> call = map.Item(main.id, "1037", "Inbound");
    std::optional<MapEntry> zoo = map.Item(main.id, "1446", "Zoo");
    std::optional<MapEntry> remote = map.Control(main.id, "1442");
    ASSERT_TRUE(call && zoo && remote);
    const int x0 = call->rect.CenterX(), y0 = call->rect.CenterY();
    const int xt = remote->rect.CenterX(), yt = remote->rect.CenterY();
    const int x1 = zoo->rect.CenterX(), y1 = zoo->rect.CenterY();
    auto glide = [&](int ax, int ay, int bx, int by, int stepPixels, int stepMs)
    {
        const int steps = std::max(1, std::max(std::abs(bx - ax), std::abs(by - ay)) / stepPixels);
        for (int i = 1; i <= steps; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
            desktop.MoveTo(ax + (bx - ax) * i / steps, ay + (by - ay) * i / steps);
        }
    };
    desktop.MoveTo(x0, y0);
    desktop.Press(1);
    glide(x0, y0, xt, yt, 3, 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Busy: the console is not served while the pointer goes on and rests on the tile past the
    // tab switch's time.
    desktop.HoldServer(true);
    glide(xt, yt, x1, y1, 6, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    desktop.HoldServer(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    desktop.Release(1);
    ASSERT_TRUE(WaitForCommands(before, 1)) << ConsoleLog();
    EXPECT_EQ(CommandsSince(before), (std::vector<std::string>{"AT|!C=11002,T,11010"}));
    EXPECT_TRUE(Map().Control(main.id, "1446")) << "the tab in view changed during the drag";
}

// A button that has the focus answers Enter as it answers Space: Hang Up in After Page, where
// Return comes first, hangs up (Confirm transfer's Transfer: the transfer question's test above).
TEST_F(ConsoleDesktop, EnterPressesTheButtonThatHasTheFocus)
{
    // After Page: the operator moves the focus to Hang Up with Tab and presses Enter.
    ConnectedWithLine();
    const size_t before = CallCommands().size();
    std::optional<MapWindow> after = PageSupport();
    ASSERT_TRUE(after);
    ASSERT_TRUE(WaitForKeyboard(*after)) << "After Page did not take the keyboard";
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            if (map.focus == "2")
                return true;
            desktop.Key("Tab");
            return false;
        }))
        << "the focus never came to Hang Up: " << Map().focus;
    desktop.Key("Return");
    ASSERT_TRUE(WaitForWindowGone("After Page")) << "Enter did not press Hang Up\n" << ConsoleLog();
    ASSERT_TRUE(WaitForCommands(before, 3)) << ConsoleLog();
    EXPECT_EQ(CommandsSince(before),
              (std::vector<std::string>{"AT|!C=11002,F", "AT|!C=11002,D,*84203", "AT|!C=11002,H"}));
}

// Escape closes Call Logs as its close box does, with the focus in its list of calls (where the
// window puts it) and elsewhere in the window.
TEST_F(ConsoleDesktop, EscapeClosesCallLogsWhereverTheFocusIs)
{
    for (const bool inList : {true, false})
    {
        SCOPED_TRACE(inList ? "the focus in the list" : "the focus on another control");
        std::optional<MapWindow> callLogs = OpenCallLogs();
        ASSERT_TRUE(callLogs) << ConsoleLog();
        ASSERT_TRUE(WaitForKeyboard(*callLogs)) << "Call Logs did not take the keyboard";
        ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return map.focus == "1472"; })) << "the focus: " << Map().focus;
        if (!inList)
        {
            desktop.Key("Tab");
            ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return !map.focus.empty() && map.focus != "1472"; }))
                << "the focus: " << Map().focus;
        }
        desktop.Key("Escape");
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map)
                               { return !map.Window("Call Logs") && desktop.WmState(callLogs->id) != 1; }))
            << "Escape did not close Call Logs";
        if (HasFatalFailure())
            return;
    }
}

class ConsoleDesktopAdministrator : public ConsoleDesktop
{
public:
    // An administrator's console: it may call off the Communications Manager's reconnection.
    ConsoleDesktopAdministrator() { user = "203"; }
};

TEST_F(ConsoleDesktopAdministrator, TheMainWindowIsANormalWindowAndTheReconnectingWindowsTakeCancel)
{
    // A normal top-level window: minimized and restored by the window manager, then used.
    MapWindow main = MainWindow();
    EXPECT_EQ(desktop.TransientFor(main.id), 0u);
    EXPECT_TRUE(desktop.HasAtom(main.id, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"));
    EXPECT_FALSE(desktop.HasAtom(main.id, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(desktop.HasAtom(main.id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE"));
    EXPECT_TRUE(desktop.HasAtom(main.id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE"));
    desktop.RequestMinimize(main.id);
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        { return desktop.WmState(main.id) == 3 && map.Window(MainTitle()) && map.Window(MainTitle())->minimized; }));
    desktop.RequestActivate(main.id);
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapWindow> shown = map.Window(MainTitle());
            return desktop.WmState(main.id) == 1 && shown && !shown->minimized && shown->active;
        }));
    std::optional<MapWindow> restored = WaitForWindow(MainTitle());
    ASSERT_TRUE(restored);
    ClickControl(*restored, "1442");
    EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return !map.Control(main.id, "1446"); }))
        << "the Remote Extensions tab did not come into view";
    ClickControl(MainWindow(), "1441");

    // The PBX goes away: the Communications Manager reconnects, and the operator calls it off.
    std::unique_ptr<CScriptedConsole> observer = site->LogIn("201");
    ASSERT_TRUE(observer);
    site->sim.SetRefuseConnections(true);
    site->sim.DropConnections();
    std::optional<MapWindow> pbx = WaitForWindow("Halvendrix Console Reconnecting", 60000);
    ASSERT_TRUE(pbx) << ConsoleLog();
    EXPECT_TRUE(desktop.IsAbove(pbx->id, MainWindow().id));
    const size_t mark = observer->Count();
    ClickControl(*pbx, "1007");
    EXPECT_TRUE(WaitForWindowGone("Halvendrix Console Reconnecting"));
    // The Communications Manager heard it: every console is told that the reconnection is off.
    EXPECT_TRUE(observer->WaitForMessage(CancelAutoReconnectToPBXResponse, 30000, nullptr, mark)) << site->Log();

    // The Communications Manager goes away: the console's reconnecting window takes Cancel.
    observer.reset();
    site->Stop();
    // First the question whether to reconnect, then the window that stands while it tries.
    std::optional<MapWindow> question = WaitForWindow("Halvendrix Console", 30000, true);
    ASSERT_TRUE(question) << ConsoleLog();
    ClickControl(*question, "MessageBoxButton6"); // Yes
    std::optional<MapWindow> server = WaitForWindow("Halvendrix Console Reconnection");
    ASSERT_TRUE(server) << ConsoleLog();
    EXPECT_TRUE(desktop.IsAbove(server->id, MainWindow().id));
    ClickControl(*server, "2");
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapEntry> status = map.Control(server->id, "1000");
            std::optional<MapEntry> reconnect = map.Control(server->id, "1");
            std::optional<MapEntry> cancel = map.Control(server->id, "2");
            return status && status->text.rfind("Please select 'Reconnect'", 0) == 0 && reconnect &&
                   reconnect->enabled && cancel && !cancel->enabled;
        }))
        << ConsoleLog();
}

class ConsoleDesktopWithRefusedCallLog : public ConsoleDesktop
{
public:
    // Another operator planted the database's write-ahead log as a link to a file of this one's.
    ConsoleDesktopWithRefusedCallLog()
    {
        beforeConsole = [this]
        {
            m_victim = site->root / "home/victim";
            TestRoot::WriteFile(m_victim, "the operator's own file\n");
            chmod(m_victim.c_str(), 0600);
            std::filesystem::create_symlink(m_victim, site->root / ("var/lib/halvendrix/user" + user + ".sqlite-wal"));
        };
    }
    std::string m_victim;
};

// The operator is told once that her call log cannot be written, and why, in plain words and
// without the file's path, in a notice beside the console that neither covers it nor takes the
// keyboard from it; Close puts it away. The file the link points to stays as it was.
TEST_F(ConsoleDesktopWithRefusedCallLog, TheOperatorIsToldBesideTheConsoleAndKeepsTheKeyboard)
{
    std::optional<MapWindow> notice = WaitForWindow("Console notices");
    ASSERT_TRUE(notice) << ConsoleLog();
    const MapWindow main = MainWindow();
    const std::string text = ControlText(*notice, "noticeText");
    EXPECT_NE(text.find("Your call log cannot be written"), std::string::npos) << text;
    EXPECT_NE(text.find("\"user" + user + ".sqlite-wal\""), std::string::npos) << text;
    EXPECT_EQ(text.find(site->root.Path()), std::string::npos) << text;

    const XRect mainFrame = desktop.FrameGeometry(main.id);
    const XRect noticeFrame = desktop.FrameGeometry(notice->id);
    const bool apart = noticeFrame.x >= mainFrame.x + mainFrame.w || mainFrame.x >= noticeFrame.x + noticeFrame.w ||
                       noticeFrame.y >= mainFrame.y + mainFrame.h || mainFrame.y >= noticeFrame.y + noticeFrame.h;
    EXPECT_TRUE(apart) << "the notice at " << noticeFrame.x << "," << noticeFrame.y << " " << noticeFrame.w << "x"
                       << noticeFrame.h << ", the console at " << mainFrame.x << "," << mainFrame.y << " "
                       << mainFrame.w << "x" << mainFrame.h;
    EXPECT_TRUE(WaitForKeyboard(main)) << "the keyboard stays in the console";
    EXPECT_NE(desktop.ActiveWindow(), notice->id);

    ClickControl(*notice, "noticeClose");
    EXPECT_TRUE(WaitForWindowGone("Console notices"));
    EXPECT_TRUE(WaitForKeyboard(main));
    EXPECT_EQ(TestRoot::ReadFile(m_victim), "the operator's own file\n");
}

class ConsoleDesktopWithTray : public ConsoleDesktop
{
public:
    ConsoleDesktopWithTray() { withNotificationArea = true; }
};

TEST_F(ConsoleDesktopWithTray, AWindowRestoredFromTheNotificationAreaComesBackWhereItWas)
{
    // The operator moves the window by its caption (up and left: all of it stays on the screen, as
    // a window manager may insist), closes it into the notification area and brings it back with
    // a double click on the icon: it stands where the operator left it.
    MapWindow main = MainWindow();
    ASSERT_NE(main.id, 0u);
    const int grabX = main.rect.CenterX(), grabY = main.rect.y - 10; // the caption, above the client
    desktop.Drag(grabX, grabY, grabX - 120, grabY - 60);
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map)
                           {
                               std::optional<MapWindow> moved = map.Window(MainTitle());
                               return moved && moved->rect.x < main.rect.x - 60 && moved->rect.y < main.rect.y - 30;
                           }))
        << "the window did not follow its caption";
    main = MainWindow();
    desktop.RequestClose(main.id);
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return !map.Window(MainTitle()); })) << "not hidden";
    // The icon, once the notification area has taken it in and it stays where it was put.
    std::optional<MapWindow> icon, previous;
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            icon = map.Window("QSystemTrayIconSys");
            const bool settled = icon && previous && icon->rect.x == previous->rect.x &&
                                 icon->rect.y == previous->rect.y && icon->rect.x + icon->rect.y > 0;
            previous = icon;
            return settled;
        }))
        << "no icon in the notification area";
    desktop.Click(icon->rect.CenterX(), icon->rect.CenterY());
    desktop.Click(icon->rect.CenterX(), icon->rect.CenterY());
    std::optional<MapWindow> back = WaitForWindow(MainTitle());
    ASSERT_TRUE(back) << ConsoleLog();
    EXPECT_EQ(back->rect.x, main.rect.x) << "left at " << main.rect.x << "," << main.rect.y << ", back at "
                                         << back->rect.x << "," << back->rect.y;
    EXPECT_EQ(back->rect.y, main.rect.y) << "left at " << main.rect.x << "," << main.rect.y << ", back at "
                                         << back->rect.x << "," << back->rect.y;
}

// The console beside the tray monitor of its Communications Manager, in the same notification
// area: the operator takes the PBX link down and up again from the monitor's menu.
class ConsoleDesktopWithTrayMonitor : public ConsoleDesktopWithTray
{
public:
    void SetUp() override
    {
        ConsoleDesktopWithTray::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(tray.Start(TestRoot::BinDir() + "/HalvendrixConsoleCommunicationManagerTray", desktop.Display(),
                               {"HALVENDRIX_ROOT=" + site->root.Path(),
                                "XDG_CONFIG_HOME=" + site->root / "home/.config",
                                "HALVENDRIX_SERVICE_MANAGER=pidfile", "HALVENDRIX_TRAY_PROBE=1",
                                "HALVENDRIX_PBX_SEARCH_MS=0", "NOTIFY_SOCKET="},
                               site->root / "tray-stderr.txt"));
    }
    void TearDown() override
    {
        tray.Stop();
        ConsoleDesktopWithTray::TearDown();
    }

    CProbedProgram tray;
};

TEST_F(ConsoleDesktopWithTrayMonitor, ACallInProgressSurvivesThePbxLinksReturnAndIsHeldAndTransferred)
{
    Quiet();
    ConnectedWithLine();
    ASSERT_TRUE(site->WaitForConnectedToPbx()) << site->Log();

    const auto down = std::chrono::steady_clock::now();
    ChooseInTrayMenu(desktop, tray, "Disconnect from the phone system");
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->IsSettledDisconnected(); }, 30000)) << site->Log();
    // Down for longer than a line needs to clear and carry another answered caller (a second).
    ASSERT_TRUE(CPbxSimulator::WaitUntil(
        [&] { return std::chrono::steady_clock::now() - down >= std::chrono::milliseconds(1500); }, 5000));
    ChooseInTrayMenu(desktop, tray, "Connect to the phone system");
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->IsConnectedToPbx(); }, 30000)) << site->Log();

    // The PBX still has the call: the console shows it again and offers its actions. The PBX does
    // not name its caller again, and the same extension may have taken another call on the line
    // meanwhile: the call shows without a name.
    WindowMap last;
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapWindow> main = map.Window(MainTitle());
            std::optional<MapEntry> transfer = main ? map.Control(main->id, "1043") : std::nullopt;
            std::optional<MapEntry> hold = main ? map.Control(main->id, "1042") : std::nullopt;
            std::optional<MapEntry> call = main ? map.Item(main->id, "1037", "Inbound") : std::nullopt;
            return transfer && transfer->enabled && hold && hold->enabled && call &&
                   call->text.find("Connected") != std::string::npos && call->text.find("Alice") == std::string::npos;
        },
        &last))
        << "the call did not come back to the current calls: " << DescribeMap(last) << "\n"
        << ConsoleLog();

    // Hold, from the call's button.
    SelectCall();
    size_t before = CallCommands().size();
    ClickControl(MainWindow(), "1042");
    ASSERT_TRUE(WaitForCommands(before, 1)) << ConsoleLog();
    EXPECT_EQ(CommandsSince(before), std::vector<std::string>{"AT|!C=11002,F"});
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapWindow> main = map.Window(MainTitle());
            std::optional<MapEntry> call = main ? map.Item(main->id, "1037", "Inbound") : std::nullopt;
            return call && call->text.find("Holding") != std::string::npos;
        }))
        << ConsoleLog();

    // Taken back with the same button (its Un-Hold face).
    before = CallCommands().size();
    ClickControl(MainWindow(), "1042");
    ASSERT_TRUE(WaitForCommands(before, 1)) << ConsoleLog();
    EXPECT_EQ(CommandsSince(before), std::vector<std::string>{"AT|!C=11002,P,11"});
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapWindow> main = map.Window(MainTitle());
            std::optional<MapEntry> call = main ? map.Item(main->id, "1037", "Inbound") : std::nullopt;
            std::optional<MapEntry> transfer = main ? map.Control(main->id, "1043") : std::nullopt;
            return call && call->text.find("Connected") != std::string::npos && transfer && transfer->enabled;
        }))
        << ConsoleLog();

    // Transferred to an extension typed in the dialog: it rings there.
    before = CallCommands().size();
    ClickControl(MainWindow(), "1043");
    std::optional<MapWindow> dialog = WaitForWindow("Transfer", 20000);
    ASSERT_TRUE(dialog) << ConsoleLog();
    TypeAndSee(*dialog, "1039", "204");
    ClickControl(*dialog, "1042");
    ASSERT_TRUE(WaitForWindowGone("Transfer")) << ConsoleLog();
    ASSERT_TRUE(WaitForCommands(before, 1)) << ConsoleLog();
    EXPECT_EQ(CommandsSince(before), std::vector<std::string>{"AT|!C=11002,T,204"}) << ConsoleLog();
    EXPECT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(11004).raw != SIM_IDLE; }, 30000))
        << "the transferred call does not ring at 204";
}

namespace
{
// The row of the main window's current calls whose text holds every one of the texts.
std::optional<MapEntry> CallRowShowing(const WindowMap& map, const std::string& mainTitle,
                                       const std::vector<std::string>& texts)
{
    std::optional<MapWindow> main = map.Window(mainTitle);
    if (!main)
        return std::nullopt;
    for (const MapEntry& row : map.items)
    {
        if (row.window != main->id || row.owner != "1037")
            continue;
        bool all = true;
        for (const std::string& text : texts)
            all = all && row.text.find(text) != std::string::npos;
        if (all)
            return row;
    }
    return std::nullopt;
}

// The park slot that holds the party at the simulated PBX (0: none).
int SlotOf(CPbxSimulator& sim, int party)
{
    for (int slot = 500; slot <= 509; ++slot)
        if (sim.ParkedAt(slot) == party)
            return slot;
    return 0;
}
} // namespace

// Two calls in Current Calls: one parked and the one the operator talks on. Each is dragged by
// its own row onto a tile, whichever row it is in, and it is that call which rings there.
TEST_F(ConsoleDesktop, EveryRowOfTheCurrentCallsDragsItsCallToATile)
{
    const int own = SiteUser(user).url;
    auto rowShowing = [&](const std::vector<std::string>& texts)
    {
        std::optional<MapEntry> row;
        WindowMap last;
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return (row = CallRowShowing(map, MainTitle(), texts)).has_value(); },
                               &last))
            << DescribeMap(last) << ConsoleLog();
        return row;
    };
    // Pat First, parked.
    ASSERT_TRUE(site->sim.IncomingCall(11, user, "6135550101", "Pat First"));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(own).raw != SIM_IDLE; }, 30000));
    ASSERT_TRUE(site->sim.Answer(own));
    ASSERT_TRUE(rowShowing({"Connected", "Pat First"}));
    SelectCallShowing("Pat First");
    ClickControl(MainWindow(), "1047"); // Park
    int slot = 0;
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return (slot = SlotOf(site->sim, 11)) != 0; }, 30000))
        << "the PBX did not park the call";
    ASSERT_TRUE(rowShowing({"Parked at " + std::to_string(slot), "Pat First"}));
    // Pete Second, talking with the operator.
    ASSERT_TRUE(site->sim.IncomingCall(12, user, "6135550102", "Pete Second"));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(own).raw == SIM_RINGING; }, 30000));
    ASSERT_TRUE(site->sim.Answer(own));
    ASSERT_TRUE(rowShowing({"Connected", "Pete Second"}));

    // The lower of the two rows goes to Accounts (205), the other to Support (203).
    const std::optional<MapEntry> pat = rowShowing({"Pat First"});
    const std::optional<MapEntry> pete = rowShowing({"Pete Second"});
    ASSERT_TRUE(pat && pete);
    ASSERT_NE(pat->rect.y, pete->rect.y);
    const bool bPeteBelow = pete->rect.y > pat->rect.y;
    struct Drop
    {
        std::string caller;
        int line;
        std::string tile;
        int extension;
    };
    const Drop second = bPeteBelow ? Drop{"Pete Second", 12, "Accounts", 11005} : Drop{"Pat First", 11, "Accounts", 11005};
    const Drop first = bPeteBelow ? Drop{"Pat First", 11, "Support", 11003} : Drop{"Pete Second", 12, "Support", 11003};
    for (const Drop& drop : {second, first})
    {
        SCOPED_TRACE(drop.caller + " onto " + drop.tile);
        const WindowMap map = Map();
        const MapWindow main = *map.Window(MainTitle());
        const std::optional<MapEntry> call = CallRowShowing(map, MainTitle(), {drop.caller});
        const std::optional<MapEntry> tile = map.Item(main.id, "1446", drop.tile);
        ASSERT_TRUE(call && tile) << DescribeMap(map);
        desktop.Drag(call->rect.CenterX(), call->rect.CenterY(), tile->rect.CenterX(), tile->rect.CenterY());
        EXPECT_TRUE(CPbxSimulator::WaitUntil(
            [&]
            {
                const CSimEntityState state = site->sim.StateOf(drop.extension);
                return state.raw == SIM_RINGING && state.partner == drop.line;
            },
            30000))
            << drop.tile << " does not ring with the dragged call of line " << drop.line << ": state "
            << site->sim.StateOf(drop.extension).raw << " with " << site->sim.StateOf(drop.extension).partner << "\n"
            << ConsoleLog();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ConsoleDesktopWithTrayMonitor, AParkedCallComesBackAfterThePbxLinksReturnWithItsOrbit)
{
    Quiet();
    ConnectedWithLine();
    ASSERT_TRUE(site->WaitForConnectedToPbx()) << site->Log();

    // The operator parks the call from its button.
    auto park = [&](const std::string& caller)
    {
        SelectCallShowing(caller);
        ClickControl(MainWindow(), "1047");
    };
    park("Alice");
    int slot = 0;
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return (slot = SlotOf(site->sim, 11)) != 0; }, 30000))
        << "the PBX did not park the call";
    const std::string orbit = "Parked at " + std::to_string(slot);
    WindowMap last;
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), {orbit, "Alice"}).has_value(); },
                           &last))
        << DescribeMap(last) << ConsoleLog();

    // The PBX link goes: a standard console is told it is not connected, in a box that stays above
    // the console when the operator clicks the console.
    ChooseInTrayMenu(desktop, tray, "Disconnect from the phone system");
    std::optional<MapWindow> box = WaitForWindow("Halvendrix Console", 30000, true);
    ASSERT_TRUE(box) << ConsoleLog();
    EXPECT_NE(ControlText(*box, "MessageBoxText").find("not connected to the phone system"), std::string::npos);
    const MapWindow main = MainWindow();
    desktop.Click(main.rect.x + main.rect.w / 2, main.rect.y + main.rect.h - 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // what a window manager does with a click
    EXPECT_TRUE(desktop.IsAbove(box->id, main.id)) << "the box went behind its console";
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->IsSettledDisconnected(); }, 30000)) << site->Log();
    ChooseInTrayMenu(desktop, tray, "Connect to the phone system");
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->IsConnectedToPbx(); }, 30000)) << site->Log();
    EXPECT_TRUE(WaitForMap([](const WindowMap& map) { return !map.Window("Halvendrix Console", true); }))
        << "the box stayed after the link's return";

    // The PBX still holds the call in its slot: it is back in Current Calls with its orbit, and
    // Park Orbits lists it. The slot may hold another caller's call by then, and the PBX does not
    // name the caller again: no name shows.
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), {orbit}).has_value(); },
                           &last))
        << "the parked call did not come back: " << DescribeMap(last) << ConsoleLog();
    EXPECT_FALSE(CallRowShowing(Map(), MainTitle(), {"Alice"})) << "the name of the call before the outage";
    SelectCallShowing(orbit);
    ClickControl(MainWindow(), "1047");
    std::optional<MapWindow> orbits = WaitForWindow("Park Orbits");
    ASSERT_TRUE(orbits) << ConsoleLog();
    std::optional<MapEntry> listed;
    EXPECT_TRUE(WaitForMap([&](const WindowMap& map)
                           {
                               for (const MapEntry& row : map.items)
                                   if (row.window == orbits->id && row.owner == "1181" &&
                                       row.text.find(std::to_string(slot)) != std::string::npos)
                                       return (listed = row).has_value();
                               return false;
                           },
                           &last))
        << DescribeMap(last);
    ClickControl(*orbits, "2"); // Close
    ASSERT_TRUE(WaitForWindowGone("Park Orbits"));

    // A second call is parked on another line; the first keeps its orbit.
    ASSERT_TRUE(site->sim.IncomingCall(12, user, "6135550177", "Bob"));
    const int own = SiteUser(user).url;
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(own).raw != SIM_IDLE; }, 30000));
    ASSERT_TRUE(site->sim.Answer(own));
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), {"Connected", "Bob"}).has_value(); },
                           &last))
        << DescribeMap(last) << ConsoleLog();
    park("Bob");
    int second = 0;
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return (second = SlotOf(site->sim, 12)) != 0; }, 30000));
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            return CallRowShowing(map, MainTitle(), {"Parked at " + std::to_string(second), "Bob"}).has_value() &&
                   CallRowShowing(map, MainTitle(), {orbit}).has_value();
        },
        &last))
        << DescribeMap(last) << ConsoleLog();

    // The first is taken back from Park Orbits: the PBX takes the command and connects it.
    SelectCallShowing(orbit);
    ClickControl(MainWindow(), "1047");
    orbits = WaitForWindow("Park Orbits");
    ASSERT_TRUE(orbits) << ConsoleLog();
    const size_t before = CallCommands().size();
    ClickControl(*orbits, "1"); // Unpark, the orbit chosen
    ASSERT_TRUE(WaitForCommands(before, 1)) << ConsoleLog();
    EXPECT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.ParkedAt(slot) == 0; }, 30000))
        << "the PBX did not take the call out of its slot: " << testing::PrintToString(CommandsSince(before));
    EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), {"Connected"}).has_value(); },
                           &last))
        << DescribeMap(last) << ConsoleLog();
}

// A call the operator answered, held, took back and parked, then sent from its orbit to another extension by
// someone else: it leaves Current Calls as soon as it rings there, before anybody answers, and
// the call log keeps it as a call the operator answered.
TEST_F(ConsoleDesktop, AParkedCallTakenFromItsOrbitByAnotherExtensionLeavesTheCurrentCalls)
{
    ConnectedWithLine();
    auto showing = [&](const std::vector<std::string>& texts)
    {
        WindowMap last;
        const bool shown = WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), texts).has_value(); },
                                      &last);
        EXPECT_TRUE(shown) << DescribeMap(last) << ConsoleLog();
        return shown;
    };
    SelectCall();
    ClickControl(MainWindow(), "1042"); // Hold
    ASSERT_TRUE(showing({"Holding", "Alice"}));
    ClickControl(MainWindow(), "1042"); // taken back
    ASSERT_TRUE(showing({"Connected", "Alice"}));
    ClickControl(MainWindow(), "1047"); // Park
    int slot = 0;
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return (slot = SlotOf(site->sim, 11)) != 0; }, 30000))
        << "the PBX did not park the call";
    ASSERT_TRUE(showing({"Parked at " + std::to_string(slot), "Alice"}));

    // Support (203) has the call sent from the orbit to its phone, which rings.
    ASSERT_EQ(site->sim.ExecuteCommand("retrieve 11003 " + std::to_string(slot)), "OK");
    WindowMap last;
    EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return !CallRowShowing(map, MainTitle(), {"Alice"}); }, &last))
        << "the call stayed in Current Calls: " << DescribeMap(last) << ConsoleLog();
    EXPECT_EQ(site->sim.StateOf(11003).raw, SIM_RINGING) << "203 no longer rings: the call left only when answered";

    std::optional<MapWindow> callLogs = OpenCallLogs();
    ASSERT_TRUE(callLogs) << ConsoleLog();
    const std::optional<MapEntry> logged = LoggedRow(*callLogs, "Alice");
    ASSERT_TRUE(logged);
    EXPECT_NE(logged->text.find("Connected"), std::string::npos) << logged->text;
    EXPECT_EQ(logged->text.find("Missed"), std::string::npos) << logged->text;
    desktop.RequestClose(callLogs->id);
    EXPECT_TRUE(WaitForWindowGone("Call Logs"));
}

// The operator talks on one line while the next call waits queued for her; the first caller hangs
// up and the waiting call rings her phone at once. The call she answered is in the call log as the
// inbound call it was, not as an outbound one.
TEST_F(ConsoleDesktop, ACallEndedByItsCallerAsTheQueuedOneRingsIsLoggedInbound)
{
    ConnectedWithLine();
    WindowMap last;
    ASSERT_TRUE(site->sim.IncomingCall(51, user, "6135555678", "Wes Wait"));
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), {"Queued", "Wes Wait"}).has_value(); },
                           &last))
        << DescribeMap(last) << ConsoleLog();
    ASSERT_EQ(site->sim.ExecuteCommand("hangup 11"), "OK");
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return !CallRowShowing(map, MainTitle(), {"Alice"}); }, &last))
        << DescribeMap(last) << ConsoleLog();

    std::optional<MapWindow> callLogs = OpenCallLogs();
    ASSERT_TRUE(callLogs) << ConsoleLog();
    const std::optional<MapEntry> logged = LoggedRow(*callLogs, "Alice");
    ASSERT_TRUE(logged);
    EXPECT_NE(logged->text.find("Inbound"), std::string::npos) << logged->text;
    EXPECT_EQ(logged->text.find("Outbound"), std::string::npos) << logged->text;
    EXPECT_NE(logged->text.find("Connected"), std::string::npos) << logged->text;
    desktop.RequestClose(callLogs->id);
    EXPECT_TRUE(WaitForWindowGone("Call Logs"));
}

// A standard operator's console whose Communications Manager loses the PBX again and again.
class ConsoleDesktopThroughOutages : public ConsoleDesktop
{
public:
    ConsoleDesktopThroughOutages() { daemonEnvironment["HALVENDRIX_PBX_RETRY_MS"] = "200,1000"; }

    // The PBX goes away: the console shows that the Communications Manager reconnects, above it,
    // and no notice that ends the console.
    void PbxGoes()
    {
        site->sim.SetRefuseConnections(true);
        site->sim.DropConnections();
        std::optional<MapWindow> reconnecting = WaitForWindow("Halvendrix Console Reconnecting...", 60000, true);
        ASSERT_TRUE(reconnecting) << ConsoleLog();
        EXPECT_TRUE(desktop.IsAbove(reconnecting->id, MainWindow().id));
        EXPECT_FALSE(Map().Window("Halvendrix Console", true)) << "a notice came with the reconnecting window";
    }
    void PbxComesBack()
    {
        site->sim.SetRefuseConnections(false);
        ASSERT_TRUE(site->WaitForConnectedToPbx(30000)) << site->Log();
        ASSERT_TRUE(WaitForWindowGone("Halvendrix Console Reconnecting...")) << ConsoleLog();
    }
};

TEST_F(ConsoleDesktopThroughOutages, AStandardConsoleMeetsEveryPbxOutageWithTheReconnectingWindow)
{
    for (int outage = 1; outage <= 2; ++outage)
    {
        SCOPED_TRACE("outage " + std::to_string(outage));
        PbxGoes();
        if (HasFatalFailure())
            return;
        PbxComesBack();
        if (HasFatalFailure())
            return;
        // The console stays, shows its site again and takes calls.
        EXPECT_FALSE(Map().Window("Halvendrix Console", true)) << "a notice that ends the console";
        ConnectedWithLine();
        Quiet();
    }
}

TEST_F(ConsoleDesktopThroughOutages, ChatGoesOnWhileThePbxIsAway)
{
    // Support (203) on a second console, available for chat.
    std::unique_ptr<CScriptedConsole> partner = SupportAvailableForChat();
    ASSERT_TRUE(partner);
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return map.Item(MainWindow().id, "1446", "Support").has_value(); }));

    PbxGoes();
    if (HasFatalFailure())
        return;
    // Support writes first: the operator's console opens the chat and shows the line.
    std::optional<MapWindow> window = SupportWrites(*partner, "Is the PBX down for you too?");
    ASSERT_TRUE(window);
    // The operator answers with the keyboard, as a person does: Enter sends.
    TypeInto(*window, "1001", "Yes, chat still works");
    std::optional<MapEntry> send = Map().Control(window->id, "1031");
    ASSERT_TRUE(send);
    EXPECT_TRUE(send->enabled) << "Send is grey while the PBX is away";
    const size_t mark = partner->Count();
    desktop.Key("Return");
    SPrivateMessageRelay received;
    ASSERT_TRUE(partner->WaitForRecord<SPrivateMessageRelay>(
        received, 30000, [](const SPrivateMessageRelay& r) { return r.sender == 11002; }, mark))
        << ConsoleLog();
    EXPECT_EQ(received.text, "Yes, chat still works");
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapEntry> history = map.Control(window->id, "1018");
            std::optional<MapEntry> input = map.Control(window->id, "1001");
            return history && history->text.find("Yes, chat still works") != std::string::npos && input &&
                   input->text.empty();
        }))
        << "the sender's history does not show the line";
    PbxComesBack();
}

// On a ringing line, a caller id that carries only another number is another caller: the call's row
// shows that number and the link's text for a missing name, never the previous caller's name.
TEST_F(ConsoleDesktop, ACallerIdWithOnlyAnotherNumberShowsNoneOfThePreviousCallersName)
{
    Quiet();
    ASSERT_TRUE(site->sim.IncomingCall(11, user, "6135557777", "Wanda Wu"));
    WindowMap last;
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        { return CallRowShowing(map, MainTitle(), {"Wanda Wu", "(613) 555-7777", "Ringing"}).has_value(); },
        &last))
        << DescribeMap(last) << ConsoleLog();

    site->sim.SendEvent(
        CSimCallerId::IncomingEvent(11, SIM_CID_SDMF, "6135550000", "", CSimCallerId::DateTimeNow()));
    std::optional<MapEntry> row;
    ASSERT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        { return (row = CallRowShowing(map, MainTitle(), {"(613) 555-0000", "Ringing"})).has_value(); },
        &last))
        << DescribeMap(last) << ConsoleLog();
    EXPECT_EQ(row->text.find("Wanda Wu"), std::string::npos) << row->text;
    EXPECT_EQ(row->text.rfind("Inbound |  | (613) 555-0000 | ", 0), 0u) << row->text;
}

// While the PBX is away the caller on line 11 hangs up and another caller, who sends no caller id,
// comes in on the same line and is answered at the operator's phone. Back, the PBX reports the line
// answered by the same extension and nothing of who calls: the console shows the call without the
// earlier caller's name or number, and logs it apart from the call that was cut.
TEST_F(ConsoleDesktopThroughOutages, ANewCallOnTheLineOfANamedCallAfterAnOutageShowsNoNameAndIsLoggedApart)
{
    ConnectedWithLine();
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), {"Alice"}).has_value(); }))
        << ConsoleLog();
    const auto down = std::chrono::steady_clock::now();
    PbxGoes();
    if (HasFatalFailure())
        return;
    const int own = SiteUser(user).url;
    ASSERT_TRUE(site->sim.Hangup(11));
    ASSERT_TRUE(site->sim.IncomingCall(11, user));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(own).raw != SIM_IDLE; }, 30000));
    ASSERT_TRUE(site->sim.Answer(own));
    // A line cannot clear, ring another caller and be answered again within a second, the longest
    // return after which the Communications Manager still takes a line's call for the one it had:
    // the simulated outage lasts as long as those steps would.
    ASSERT_TRUE(CPbxSimulator::WaitUntil(
        [&] { return std::chrono::steady_clock::now() - down >= std::chrono::milliseconds(1500); }, 5000));
    PbxComesBack();
    if (HasFatalFailure())
        return;

    WindowMap last;
    std::optional<MapEntry> call;
    ASSERT_TRUE(WaitForMap([&](const WindowMap& map)
                           { return (call = CallRowShowing(map, MainTitle(), {"Inbound", "Connected"})).has_value(); },
                           &last))
        << DescribeMap(last) << ConsoleLog();
    EXPECT_EQ(call->text.find("Alice"), std::string::npos) << call->text;
    EXPECT_EQ(call->text.find("555"), std::string::npos) << call->text;

    Quiet();
    std::optional<MapWindow> callLogs = OpenCallLogs();
    ASSERT_TRUE(callLogs) << ConsoleLog();
    auto logRows = [&](const WindowMap& map)
    {
        std::vector<std::string> rows;
        for (const MapEntry& row : map.items)
            if (row.window == callLogs->id && row.owner == "1472")
                rows.push_back(row.text);
        return rows;
    };
    std::vector<std::string> rows;
    EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return (rows = logRows(map)).size() >= 2; }, &last))
        << DescribeMap(last);
    ASSERT_EQ(rows.size(), 2u) << testing::PrintToString(rows);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& row) { return row.find("Alice") != std::string::npos; }),
              1)
        << testing::PrintToString(rows);
    desktop.RequestClose(callLogs->id);
    EXPECT_TRUE(WaitForWindowGone("Call Logs"));
}

// A standard operator's console through outages longer than the Communications Manager's bound for
// taking a call it finds again for the one it had: every call comes back as a call of its own.
class ConsoleDesktopCallsThroughOutages : public ConsoleDesktopThroughOutages
{
public:
    ConsoleDesktopCallsThroughOutages() { daemonEnvironment["HALVENDRIX_SAME_CALL_MS"] = "1"; }

    // Points at the row of the list as a person does (away first, so that its tooltip shows anew)
    // and waits for the tooltip; its text with its lines joined by blanks.
    std::string TooltipOf(const std::function<std::optional<MapEntry>(const WindowMap&)>& find)
    {
        // The empty corner of the tiles' list: no tooltip there.
        std::optional<MapEntry> tiles = Map().Control(MainWindow().id, "1446");
        EXPECT_TRUE(tiles);
        if (!tiles)
            return std::string();
        desktop.MoveTo(tiles->rect.x + tiles->rect.w - 20, tiles->rect.y + tiles->rect.h - 20);
        EXPECT_TRUE(WaitForMap([](const WindowMap& map) { return !map.Window("QTipLabel"); }));
        std::optional<MapEntry> row;
        WindowMap last;
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return (row = find(map)).has_value(); }, &last))
            << DescribeMap(last);
        if (!row)
            return std::string();
        // Onto the row, where the hand rests; it moves a little within the row now and then, as a
        // hand does, until the tooltip shows.
        auto rest = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        int step = 0;
        std::string tip;
        EXPECT_TRUE(WaitForMap(
            [&](const WindowMap& map)
            {
                std::optional<MapWindow> window = map.Window("QTipLabel");
                std::optional<MapEntry> shown = window ? map.Control(window->id, "tooltip") : std::nullopt;
                if (shown)
                    tip = shown->text;
                else if (std::chrono::steady_clock::now() - rest > std::chrono::seconds(2))
                {
                    desktop.MoveTo(row->rect.CenterX() + (step++ % 2 ? 2 : -2), row->rect.CenterY());
                    rest = std::chrono::steady_clock::now();
                }
                return shown.has_value();
            },
            &last))
            << "no tooltip over " << row->owner << " row " << row->name << " '" << row->text << "' at " << row->rect.x
            << "," << row->rect.y << " " << row->rect.w << "x" << row->rect.h << ": " << DescribeMap(last);
        return tip;
    }
    std::string TileTooltip(const std::string& name)
    {
        return TooltipOf([&](const WindowMap& map) { return map.Item(MainWindow().id, "1446", name); });
    }
    // The tooltip of the tile of the site's first line (line 11, "Trunk 1"), with the lines shown.
    std::string FirstLineTooltip()
    {
        const uint32_t main = MainWindow().id;
        if (!Map().Control(main, "1035"))
        {
            ClickControl(MainWindow(), "1095"); // the lines panel opened
            EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return map.Control(main, "1035").has_value(); }));
        }
        return TooltipOf(
            [&](const WindowMap& map) -> std::optional<MapEntry>
            {
                for (const MapEntry& item : map.items)
                    if (item.window == main && item.owner == "1035" && item.name == "0")
                        return item;
                return std::nullopt;
            });
    }
    bool Showing(const std::vector<std::string>& texts, int timeoutMs = 30000)
    {
        WindowMap last;
        const bool shown = WaitForMap([&](const WindowMap& map) { return CallRowShowing(map, MainTitle(), texts).has_value(); },
                                      &last, timeoutMs);
        EXPECT_TRUE(shown) << testing::PrintToString(texts) << "\n" << DescribeMap(last) << ConsoleLog();
        return shown;
    }
    bool Gone(const std::string& text)
    {
        WindowMap last;
        const bool gone = WaitForMap([&](const WindowMap& map) { return !CallRowShowing(map, MainTitle(), {text}); }, &last);
        EXPECT_TRUE(gone) << text << " stayed: " << DescribeMap(last) << ConsoleLog();
        return gone;
    }
    // A caller on the line is answered at the operator's phone.
    void Answered(int line, const std::string& number, const std::string& name)
    {
        const int own = SiteUser(user).url;
        ASSERT_TRUE(site->sim.IncomingCall(line, user, number, name));
        ASSERT_TRUE(Showing({name, "Ringing"}));
        ASSERT_TRUE(site->sim.Answer(own));
        ASSERT_TRUE(Showing({name, "Connected"}));
    }
};

// The operator has a parked, a held, a queued and an intercom call when the PBX goes. Back, the
// calls show again, and the callers hang up one after the other: the call log keeps each call that
// was cut under its caller's name, and each call after the return in an entry of its own.
TEST_F(ConsoleDesktopCallsThroughOutages, CallsThatComeBackTogetherEndWithAnEntryEach)
{
    const int own = SiteUser(user).url;
    ASSERT_NO_FATAL_FAILURE(Answered(12, "6135559876", "Bob"));
    SelectCallShowing("Bob");
    ClickControl(MainWindow(), "1047"); // Park
    int slot = 0;
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return (slot = SlotOf(site->sim, 12)) != 0; }, 30000));
    const std::string orbit = "Parked at " + std::to_string(slot);
    ASSERT_TRUE(Showing({orbit, "Bob"}));
    ASSERT_NO_FATAL_FAILURE(Answered(11, "6135551234", "Alice"));
    SelectCallShowing("Alice");
    ClickControl(MainWindow(), "1042"); // Hold
    ASSERT_TRUE(Showing({"Holding", "Alice"}));
    ASSERT_TRUE(site->sim.Dial(own, "203"));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(11003).raw == SIM_RINGING; }, 30000));
    ASSERT_TRUE(site->sim.Answer(11003));
    ASSERT_TRUE(Showing({"Intercom", "Support", "Connected"}));
    ASSERT_TRUE(site->sim.IncomingCall(901, user, "6135550000", "Carl"));
    ASSERT_TRUE(Showing({"Carl", "Queued"}));

    PbxGoes();
    if (HasFatalFailure())
        return;
    PbxComesBack();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Showing({orbit}));
    ASSERT_TRUE(Showing({"Holding"}));
    ASSERT_TRUE(Showing({"Queued"}));
    ASSERT_TRUE(Showing({"Support", "Connected"}));
    for (int line : {12, 11, 901})
    {
        SCOPED_TRACE(line);
        ASSERT_TRUE(site->sim.Hangup(line));
        ASSERT_TRUE(Gone(line == 12 ? orbit : line == 11 ? "Holding" : "Queued"));
    }
    Quiet();

    std::optional<MapWindow> callLogs = OpenCallLogs();
    ASSERT_TRUE(callLogs) << ConsoleLog();
    std::vector<std::string> rows;
    WindowMap last;
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            rows.clear();
            for (const MapEntry& row : map.items)
                if (row.window == callLogs->id && row.owner == "1472")
                    rows.push_back(row.text);
            return rows.size() >= 8;
        },
        &last))
        << DescribeMap(last);
    auto count = [&](const std::function<bool(const std::string&)>& holds)
    { return std::count_if(rows.begin(), rows.end(), holds); };
    auto has = [](const std::string& row, const char* text) { return row.find(text) != std::string::npos; };
    for (const char* caller : {"Bob", "Alice", "Carl"})
        EXPECT_EQ(count([&](const std::string& row) { return has(row, caller); }), 1)
            << caller << ": " << testing::PrintToString(rows);
    EXPECT_EQ(count([&](const std::string& row)
                    { return has(row, "Inbound") && !has(row, "Bob") && !has(row, "Alice") && !has(row, "Carl"); }),
              3)
        << "one entry for each call after the return: " << testing::PrintToString(rows);
    EXPECT_EQ(count([&](const std::string& row) { return has(row, "Support"); }), 2) << testing::PrintToString(rows);
    desktop.RequestClose(callLogs->id);
    EXPECT_TRUE(WaitForWindowGone("Call Logs"));
}

// The operator parks a call and talks to Support; after the outage the operator's tile and
// Support's tell the call between them again, not the parked one.
TEST_F(ConsoleDesktopCallsThroughOutages, TheTilesTellTheCallTheirExtensionsAreInAfterAnOutage)
{
    const int own = SiteUser(user).url;
    ASSERT_NO_FATAL_FAILURE(Answered(12, "6135559876", "Bob"));
    SelectCallShowing("Bob");
    ClickControl(MainWindow(), "1047"); // Park
    ASSERT_TRUE(Showing({"Parked at", "Bob"}));
    ASSERT_TRUE(site->sim.Dial(own, "203"));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(11003).raw == SIM_RINGING; }, 30000));
    ASSERT_TRUE(site->sim.Answer(11003));
    ASSERT_TRUE(Showing({"Intercom", "Support", "Connected"}));
    const std::string ownTile = TileTooltip("Sales");
    const std::string supportTile = TileTooltip("Support");
    EXPECT_EQ(ownTile.rfind("Connected to: Support - 203 Status: Connected", 0), 0u) << ownTile;
    EXPECT_EQ(supportTile.rfind("Connected to: Sales - 202 Status: Connected", 0), 0u) << supportTile;

    PbxGoes();
    if (HasFatalFailure())
        return;
    PbxComesBack();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Showing({"Support", "Connected"}));
    ASSERT_TRUE(Showing({"Parked at"}));
    const std::string ownAfter = TileTooltip("Sales");
    EXPECT_EQ(ownAfter.rfind("Connected to: Support - 203 Status: Connected", 0), 0u) << ownAfter;
    EXPECT_EQ(ownAfter.find("Line used"), std::string::npos) << ownAfter;
    const std::string supportAfter = TileTooltip("Support");
    EXPECT_EQ(supportAfter.rfind("Connected to: Sales - 202 Status: Connected", 0), 0u) << supportAfter;
}

// What a caller id tells of the caller reads in plain words, the same on the call's row, on the
// tile of the operator's extension and on the line: the number alone, "Private number" for a caller
// who withheld it, "Unknown caller" when the PBX sends no caller id at all.
TEST_F(ConsoleDesktopCallsThroughOutages, CallersReadInPlainWordsOnTheRowTheTileAndTheLine)
{
    struct Case
    {
        const char* what;
        ESimCallerIdFormat format;
        const char* number;
        const char* row;  // the row's start
        const char* line; // the line's tooltip's start
        const char* tile; // the own tile's tooltip's start
    } cases[] = {
        {"a number only", SIM_CID_MDMF, "6135551701", "Inbound |  | (613) 555-1701 | ", "Caller: (613) 555-1701 ",
         "Connected to: (613) 555-1701 "},
        {"a private number", SIM_CID_SDMF, "P", "Inbound | Private number |  | ", "Caller: Private number ",
         "Connected to: Private number "},
        {"no caller id at all", SIM_CID_NONE, "6135551701", "Inbound | Unknown caller |  | ",
         "Caller: Unknown caller ", "Connected to: Unknown caller "},
    };
    const int own = SiteUser(user).url;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Quiet();
        site->sim.SetCallerIdFormat(c.format);
        ASSERT_TRUE(site->sim.IncomingCall(11, user, c.number, ""));
        ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(own).raw != SIM_IDLE; }, 30000));
        ASSERT_TRUE(site->sim.Answer(own));
        std::optional<MapEntry> row;
        WindowMap last;
        ASSERT_TRUE(WaitForMap(
            [&](const WindowMap& map)
            {
                row = CallRowShowing(map, MainTitle(), {"Connected"});
                return row && row->text.rfind(c.row, 0) == 0;
            },
            &last))
            << (row ? row->text : DescribeMap(last));
        const std::string line = FirstLineTooltip();
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        const std::string tile = TileTooltip("Sales");
        EXPECT_EQ(tile.rfind(c.tile, 0), 0u) << tile;
        if (HasFatalFailure())
            return;
    }
}

// A held line's tooltip counts the hold: pointed at again later, it shows a longer one.
TEST_F(ConsoleDesktopCallsThroughOutages, AHeldLinesTooltipCountsItsHold)
{
    ConnectedWithLine();
    SelectCall();
    ClickControl(MainWindow(), "1042"); // Hold
    ASSERT_TRUE(Showing({"Holding", "Alice"}));
    // "On Hold (mm:ss)": the seconds it shows.
    auto held = [](const std::string& tip)
    {
        const size_t at = tip.find("On Hold (");
        if (at == std::string::npos || tip.size() < at + 14)
            return -1;
        return std::stoi(tip.substr(at + 9, 2)) * 60 + std::stoi(tip.substr(at + 12, 2));
    };
    std::string first;
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return held(first = FirstLineTooltip()) >= 1; }, 30000)) << first;
    std::string later;
    EXPECT_TRUE(CPbxSimulator::WaitUntil([&] { return held(later = FirstLineTooltip()) > held(first); }, 30000))
        << first << " / " << later;
}

// While the PBX is away an administrator calls the reconnection off: the operator's console says
// that it is not connected to the phone system, in its title and in the notice it shows to a
// console that signs in meanwhile.
TEST_F(ConsoleDesktopCallsThroughOutages, WhenTheReconnectionIsCalledOffTheConsoleSaysWhyItsSiteIsEmpty)
{
    std::unique_ptr<CScriptedConsole> administrator = site->LogIn("203");
    ASSERT_TRUE(administrator);
    PbxGoes();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(administrator->SendRecord(SCancelAutoReconnectToPBX()));
    EXPECT_TRUE(WaitForWindowGone("Halvendrix Console Reconnecting...")) << ConsoleLog();
    std::optional<MapWindow> notice = WaitForWindow("Halvendrix Console", 30000, true);
    ASSERT_TRUE(notice) << ConsoleLog();
    EXPECT_NE(ControlText(*notice, "MessageBoxText").find("not connected to the phone system"), std::string::npos);
    WindowMap last;
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            std::optional<MapWindow> main = map.Window(MainTitle());
            return main && main->title.find("(Not connected to the phone system)") != std::string::npos;
        },
        &last))
        << DescribeMap(last);
    site->sim.SetRefuseConnections(false);
}

// A console whose Communications Manager makes a drop of the PBX link good at once: the calls it
// finds again are the calls it had.
class ConsoleDesktopThroughShortDrops : public ConsoleDesktopCallsThroughOutages
{
public:
    ConsoleDesktopThroughShortDrops() { daemonEnvironment["HALVENDRIX_SAME_CALL_MS"] = "20000"; }
};

// The operator has a parked, a held, a queued and an intercom call when the PBX link drops and comes
// back at once: each comes back with its caller, and each is one entry of the call log from its
// first start when the callers then hang up one after the other.
TEST_F(ConsoleDesktopThroughShortDrops, CallsThatGoOnAcrossADropKeepOneEntryEach)
{
    const int own = SiteUser(user).url;
    ASSERT_NO_FATAL_FAILURE(Answered(12, "6135559876", "Bob"));
    SelectCallShowing("Bob");
    ClickControl(MainWindow(), "1047"); // Park
    ASSERT_TRUE(Showing({"Parked at", "Bob"}));
    ASSERT_NO_FATAL_FAILURE(Answered(11, "6135551234", "Alice"));
    SelectCallShowing("Alice");
    ClickControl(MainWindow(), "1042"); // Hold
    ASSERT_TRUE(Showing({"Holding", "Alice"}));
    ASSERT_TRUE(site->sim.Dial(own, "203"));
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.StateOf(11003).raw == SIM_RINGING; }, 30000));
    ASSERT_TRUE(site->sim.Answer(11003));
    ASSERT_TRUE(Showing({"Intercom", "Support", "Connected"}));
    ASSERT_TRUE(site->sim.IncomingCall(901, user, "6135550000", "Carl"));
    ASSERT_TRUE(Showing({"Carl", "Queued"}));

    const int connections = site->sim.ConnectionCount();
    site->sim.DropConnections();
    ASSERT_TRUE(CPbxSimulator::WaitUntil([&] { return site->sim.ConnectionCount() > connections; }, 30000));
    ASSERT_TRUE(site->WaitForConnectedToPbx(30000)) << site->Log();
    ASSERT_TRUE(Showing({"Parked at", "Bob"}));
    ASSERT_TRUE(Showing({"Holding", "Alice"}));
    ASSERT_TRUE(Showing({"Queued", "Carl"}));
    ASSERT_TRUE(Showing({"Support", "Connected"}));
    for (const auto& [line, caller] : std::vector<std::pair<int, std::string>>{{12, "Bob"}, {11, "Alice"}, {901, "Carl"}})
    {
        SCOPED_TRACE(caller);
        ASSERT_TRUE(site->sim.Hangup(line));
        ASSERT_TRUE(Gone(caller));
    }
    Quiet();

    std::optional<MapWindow> callLogs = OpenCallLogs();
    ASSERT_TRUE(callLogs) << ConsoleLog();
    std::vector<std::string> rows;
    WindowMap last;
    EXPECT_TRUE(WaitForMap(
        [&](const WindowMap& map)
        {
            rows.clear();
            for (const MapEntry& row : map.items)
                if (row.window == callLogs->id && row.owner == "1472")
                    rows.push_back(row.text);
            return rows.size() >= 4;
        },
        &last))
        << DescribeMap(last);
    EXPECT_EQ(rows.size(), 4u) << "one entry per call: " << testing::PrintToString(rows);
    for (const char* caller : {"Bob", "Alice", "Carl", "Support"})
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const std::string& row) { return row.find(caller) != std::string::npos; }),
                  1)
            << caller << ": " << testing::PrintToString(rows);
    desktop.RequestClose(callLogs->id);
    EXPECT_TRUE(WaitForWindowGone("Call Logs"));
}
