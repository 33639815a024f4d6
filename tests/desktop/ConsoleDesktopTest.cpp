// The console used as a person uses it: pointer and keys through the X server, under a window
// manager, against the PBX simulator and the Communications Manager. Each test asserts what the PBX
// (or the other console) received and what the windows show.
#include "ConsoleOnDesktop.h"

using namespace ConsoleProtocol;


class ConsoleDesktop : public ConsoleOnDesktop
{
public:
    // Opens the Transfer dialog for the selected call, checks that it stands over the main window
    // and has the focus, and returns it.
    MapWindow OpenTransferDialog()
    {
        SelectCall();
        ClickControl(MainWindow(), "1043");
        std::optional<MapWindow> dialog = WaitForWindow("Transfer");
        EXPECT_TRUE(dialog) << ConsoleLog();
        if (!dialog)
            return {};
        const MapWindow main = MainWindow();
        EXPECT_EQ(desktop.TransientFor(dialog->id), main.id);
        EXPECT_TRUE(desktop.IsAbove(dialog->id, main.id));
        EXPECT_TRUE(WaitForMap([&](const WindowMap& map) { return map.Window("Transfer") && map.Window("Transfer")->active; }));
        return *dialog;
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
        {"blind to a typed outside number through a hunt group",
         [](ConsoleDesktop& t, const MapWindow& dialog)
         {
             t.ClickControl(dialog, "1453");
             // The hunt group by the keyboard (the site has one): Tab to the list, Down to choose.
             ASSERT_TRUE(t.WaitForMap(
                 [&](const WindowMap& map)
                 {
                     std::optional<MapEntry> combo = map.Control(dialog.id, "1456");
                     return combo && combo->enabled && map.focus == "1453";
                 }));
             t.desktop.Key("Tab");
             ASSERT_TRUE(t.WaitForMap([&](const WindowMap& map) { return map.focus == "1456"; }))
                 << "the focus: " << t.Map().focus;
             t.desktop.Key("Down");
             ASSERT_TRUE(t.WaitForMap(
                 [&](const WindowMap& map)
                 {
                     std::optional<MapEntry> combo = map.Control(dialog.id, "1456");
                     return combo && !combo->text.empty();
                 }));
             t.TypeAndSee(dialog, "1119", "6135550199");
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
