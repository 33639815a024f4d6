/*
 * Exercises the console login at two levels: the model's rules on their own, then the dialog
 * driven through its controls. The dialog tests share a fixture that replaces the server search,
 * the message boxes and the quit message with recording fakes, and undoes this after each test. A
 * test configures a dialog, shows it modally and acts on it from a timer callback inside the modal
 * loop, then reads the outcome from the getters once the loop has ended. A successful Connect
 * leaves a wait window open after the dialog closes, so the tests that connect finish by removing
 * it.
 */
#include "CAuthentication.h"
#include "CAuthenticationModel.h"
#include "CAutoDiscoverySearching.h"
#include "CColorButton.h"
#include "CGeneralWarning.h"
#include "CMessageBoxDialog.h"
#include "CSecureEdit.h"
#include "FakeServerBrowser.h"
#include "QtTestSupport.h"
#include "UiText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// The accepted names here have three to five digits and no leading zero, and nothing is trimmed,
// so " 123" fails. The rule is not a plain numeric range: 900 is refused although 250 and 8999
// pass.
TEST(CAuthenticationModel, UserNameRule)
{
    struct Case
    {
        const char* extension;
        bool valid;
    };
    const Case cases[] = {{"100", true},   {"11001", true},  {"8999", true},  {"250", true}, {"99", false},
                          {"900", false},  {"123456", false}, {"012", false}, {"", false},   {"12a", false},
                          {" 123", false}, {"1234 ", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CAuthenticationModel::IsValidUserName(c.extension), c.valid) << '"' << c.extension << '"';
}

// One model goes through three showings, and each call to BeginShowing depends on the state the
// previous one left, so the blocks cannot be reordered.
TEST(CAuthenticationModel, ShowingsAndIgnoreOnce)
{
    // A complete address and port are given on purpose: the third showing still asks for a search,
    // so a configured server alone does not prevent one.
    CAuthenticationModel model("201", "initial", "10.0.0.1", 6062, AuthTypeConsole);
    model.SetPassword("secret");
    model.SetSavePassword(true);
    model.SetSignInAuto(true);
    model.SetIgnoreSignInAuto(true);

    // BeginShowing both reports the decisions and uses up the ignore-once flag. The flag affects
    // only what happens by itself; the check boxes still show the stored settings.
    auto first = model.BeginShowing();
    EXPECT_FALSE(first.bSearchForServer) << "ignore-once suppresses the search";
    EXPECT_FALSE(first.bSignInAutomatically) << "and the automatic sign-in";
    EXPECT_EQ(model.GetIgnoreSignInAuto(), 0) << "for exactly one showing";
    EXPECT_EQ(first.passwordShown, "secret");
    EXPECT_TRUE(first.bSavePasswordChecked);
    EXPECT_TRUE(first.bSignInAutoEnabled);
    EXPECT_TRUE(first.bSignInAutoChecked);

    // With ignore-once used up, the stored automatic sign-in takes effect. It also rules out the
    // search, so the two are never both true in these showings.
    auto second = model.BeginShowing();
    EXPECT_FALSE(second.bSearchForServer);
    EXPECT_TRUE(second.bSignInAutomatically);

    // Without automatic sign-in the search comes back. Without save-password the password is
    // withheld from the display, yet the model still holds "secret".
    model.SetSignInAuto(false);
    model.SetSavePassword(false);
    auto third = model.BeginShowing();
    EXPECT_TRUE(third.bSearchForServer);
    EXPECT_FALSE(third.bSignInAutomatically);
    EXPECT_EQ(third.passwordShown, "") << "a password is shown only when it is saved";
    EXPECT_FALSE(third.bSignInAutoEnabled);
    EXPECT_EQ(model.GetPassword(), "secret") << "the initial password is never used";
}

TEST(CAuthenticationModel, CheckBoxRules)
{
    CAuthenticationModel model("201", "", "", -1, AuthTypeLineAppearance);
    model.SetSavePassword(true);
    model.SetSignInAuto(true);
    // The return value is the new state of the automatic sign-in box. Unchecking save-password
    // also resets the stored automatic sign-in, so the model and the box stay in step.
    auto box = model.SavePasswordClicked(false);
    EXPECT_FALSE(box.bEnabled);
    EXPECT_FALSE(box.bChecked);
    EXPECT_EQ(model.GetSignInAuto(), 0);
    EXPECT_EQ(model.GetSavePassword(), 0);
    // Checking save-password again only makes the other box available. The earlier automatic
    // sign-in is not restored and needs a click of its own, as SignInAutoClicked shows.
    box = model.SavePasswordClicked(true);
    EXPECT_TRUE(box.bEnabled);
    EXPECT_FALSE(box.bChecked) << "checking save-password does not sign in automatically";
    model.SignInAutoClicked(true);
    EXPECT_EQ(model.GetSignInAuto(), 1);
    EXPECT_EQ(model.GetAuthType(), AuthTypeLineAppearance);
}

// All cases run on one model, so a refused port must leave the value of the case before it. The
// address is stored even when the port is refused.
TEST(CAuthenticationModel, PortMustBeAWholeNumber)
{
    CAuthenticationModel model("201", "", "10.0.0.1", 6062, AuthTypeConsole);
    struct Case
    {
        const char* text;
        bool ok;
        int port;
    };
    // The order carries the expectations: "6070" is stored and survives "" and "12x", then " 6071
    // " is accepted despite its blanks and survives 99999999999, which does not fit a 32-bit int.
    // Zero counts as a whole number and is stored.
    const Case cases[] = {{"6070", true, 6070}, {"", false, 6070},          {"12x", false, 6070},
                          {" 6071 ", true, 6071}, {"99999999999", false, 6071}, {"0", true, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(model.ExchangeConnectionFields("10.0.0.2", c.text), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(model.GetServerPort(), c.port) << '"' << c.text << '"';
        EXPECT_EQ(model.GetServerIP(), "10.0.0.2");
    }
}

namespace
{
// Every login dialog test runs against a fake server search and records message boxes.
class LoginDialogTest : public ::testing::Test
{
protected:
    // The fakes are installed as defaults because the dialog starts its search itself and a test
    // has no search object to configure. This has to happen before a dialog is shown.
    void SetUp() override
    {
        m_browser = std::make_shared<CFakeServerBrowser>(std::vector<CFoundServer>{{"cm.local", "192.168.7.7", 6070}});
        // The count goes up when a browser is requested, so m_searches stays 0 when a showing
        // skips the search. Every request gets the same fake.
        CAutoDiscoverySearching::SetDefaultBrowserFactory([this] {
            ++m_searches;
            return m_browser;
        });
        CAutoDiscoverySearching::SetDefaultTimings(5, 5000);
        // Answering IDOK at once keeps a message box from blocking the test in the middle of an
        // interaction.
        SetMessageBoxHook([this](const MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return IDOK;
        });
        SetQuitMessageHandler([this](int code) { m_quits.push_back(code); });
    }
    void TearDown() override
    {
        // Cancelled showings posted quit messages: let them reach the recording handler.
        PumpEvents(30);
        // The factory and both handlers capture the fixture, so they must be gone before it is
        // destroyed; otherwise a later test would call into a dead object.
        CAutoDiscoverySearching::SetDefaultBrowserFactory(nullptr);
        CAutoDiscoverySearching::SetDefaultTimings(1000, 30000);
        SetMessageBoxHook(nullptr);
        SetQuitMessageHandler(nullptr);
    }

    // Configures the dialog as the console does.
    static void Configure(CAuthentication& dlg, bool savePassword, bool signInAuto, bool ignoreOnce)
    {
        // The empty address makes this configuration incomplete, so a search that finds a manager
        // supplies both address and port. Tests that want no search pass ignoreOnce as true.
        dlg.setUserName("201");
        dlg.setPassword("pw201");
        dlg.setServerIP("");
        dlg.setServerPort(6062);
        dlg.setRememberMe(true);
        dlg.setSavePassword(savePassword);
        dlg.setSignInAuto(signInAuto);
        dlg.setIgnoreSignInAuto(ignoreOnce);
    }

    // Shows the dialog; once it is up (after the server search), runs the interaction.
    static INT_PTR Show(CAuthentication& dlg, std::function<void()> interact = nullptr)
    {
        // DoModal returns only when the dialog closes, so the interaction has to run from a timer
        // inside its event loop. An interaction must therefore end the dialog itself, by Connect,
        // Cancel or Escape. Without one, the dialog has to close by itself.
        QTimer poll;
        if (interact)
        {
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (dlg.isVisible() && poll.isActive())
                {
                    // The timer stops before the interaction starts, because an interaction that
                    // pumps events would otherwise be entered a second time.
                    poll.stop();
                    interact();
                }
            });
            poll.start(5);
        }
        return dlg.DoModal();
    }

    // The cast is unchecked, so T must be the control's real class or a base of it. Control 1070,
    // for example, is used both as CSecureEdit and as QLineEdit.
    template <class T> static T* Item(CAuthentication& dlg, int id) { return static_cast<T*>(dlg.GetDlgItem(id)); }
    static void ClickConnect(CAuthentication& dlg) { Item<QPushButton>(dlg, IDOK)->click(); }

    std::shared_ptr<CFakeServerBrowser> m_browser;
    int m_searches = 0;
    std::vector<MessageBoxRequest> m_boxes;
    std::vector<int> m_quits;
};
} // namespace

// The configured port 6062 gives way to the found 6070 because the address was empty. The
// displayed values are copied inside the interaction, before typing changes them, and compared
// after the dialog has closed.
TEST_F(LoginDialogTest, SearchFillsTheFieldsAndConnectReturnsThem)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, false);
    CString shownAddress, shownPort, shownPassword;
    INT_PTR result = Show(dlg, [&] {
        shownAddress = FromQString(Item<QLineEdit>(dlg, 1141)->text());
        shownPort = FromQString(Item<QLineEdit>(dlg, 1119)->text());
        shownPassword = Item<CSecureEdit>(dlg, 1070)->GetSecureText();
        // The field starts out empty because the password is not saved, so the typed text is the
        // whole password and replaces "pw201".
        QTest::keyClicks(Item<QLineEdit>(dlg, 1070), "typed");
        ClickConnect(dlg);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_searches, 1);
    EXPECT_EQ(shownAddress, "192.168.7.7") << "no address configured: the found manager";
    EXPECT_EQ(shownPort, "6070");
    EXPECT_EQ(shownPassword, "") << "the password is shown only when it is saved";
    EXPECT_EQ(dlg.getServerIP(), "192.168.7.7");
    EXPECT_EQ(dlg.getServerPort(), 6070);
    EXPECT_EQ(dlg.getUserName(), "201");
    EXPECT_EQ(dlg.getPassword(), "typed");
    EXPECT_EQ(dlg.GetPassword(), "typed");
    EXPECT_TRUE(dlg.getRememberMe()) << "remember-me goes through unchanged";
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(dlg.IsWarningShown());
    // The wait window is a separate top-level window that is still open after DoModal has
    // returned, until RemoveWarning closes it.
    auto* warning = FindShownWindow<CGeneralWarning>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->GetMsgID(), 5013u);
    dlg.RemoveWarning();
    EXPECT_FALSE(dlg.IsWarningShown());
    EXPECT_EQ(FindShownWindow<CGeneralWarning>(), nullptr);
}

TEST_F(LoginDialogTest, AutomaticSignInSkipsTheSearchAndIgnoreOnceLastsOneShowing)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, true, true, false);
    // No interaction is passed, so only the automatic sign-in can close the dialog; if it failed
    // to start, this call would not return.
    EXPECT_EQ(Show(dlg), IDOK) << "confirms by itself";
    EXPECT_EQ(m_searches, 0);
    EXPECT_EQ(dlg.getPassword(), "pw201") << "the saved password was shown and used";
    dlg.RemoveWarning();

    // The flag applies to the next showing only, so it must be set after the first showing and
    // before the second. That second showing clears it again, which lets the third sign in by
    // itself.
    dlg.IngoreSignInAutomaticallyForOneTurn();
    EXPECT_TRUE(dlg.getIgnoreSignInAuto());
    bool waited = false;
    EXPECT_EQ(Show(dlg, [&] {
                  // The pause gives an automatic sign-in time to close the dialog, so finding it
                  // still visible afterwards shows that it is waiting for the user.
                  PumpEvents(50);
                  waited = dlg.isVisible();
                  ClickConnect(dlg);
              }),
              IDOK);
    EXPECT_TRUE(waited) << "with ignore-once it waits for the user";
    EXPECT_EQ(m_searches, 0) << "and does not search";
    EXPECT_FALSE(dlg.getIgnoreSignInAuto());
    dlg.RemoveWarning();

    EXPECT_EQ(Show(dlg), IDOK) << "the next showing signs in automatically again";
    dlg.RemoveWarning();
}

TEST_F(LoginDialogTest, BadUserNamesAreRefusedWithTheMessage)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, true);
    std::vector<bool> openAfter;
    INT_PTR result = Show(dlg, [&] {
        auto* extension = Item<QLineEdit>(dlg, 1069);
        // One name is too short, one has three digits but is still refused, and one is empty. Each
        // attempt must produce one message box and leave the dialog open for the next.
        for (const char* bad : {"99", "900", ""})
        {
            extension->setText(bad);
            ClickConnect(dlg);
            openAfter.push_back(dlg.isVisible());
        }
        // A refused name must stop the sign-in before the wait window opens.
        EXPECT_FALSE(dlg.IsWarningShown());
        extension->setText("11001");
        ClickConnect(dlg);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true, true}));
    ASSERT_EQ(m_boxes.size(), 3u);
    for (const MessageBoxRequest& box : m_boxes)
    {
        EXPECT_EQ(box.text, "The user name has to be three digits long.");
        EXPECT_EQ(box.caption, "Halvendrix Console");
        EXPECT_EQ(box.type, MB_OK);
    }
    EXPECT_EQ(dlg.getUserName(), "11001");
    dlg.RemoveWarning();
}

// Both fields filter keystrokes as they arrive. "1a2b3456" loses its letters to become 123456, and
// the sixth digit no longer fits, leaving 12345; "6x0-7 1" keeps only 6071.
TEST_F(LoginDialogTest, OnlyDigitsCanBeTypedAndAtMostFiveForTheExtension)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, true);
    CString extension, port;
    Show(dlg, [&] {
        auto* ext = Item<QLineEdit>(dlg, 1069);
        ext->clear();
        QTest::keyClicks(ext, "1a2b3456");
        extension = FromQString(ext->text());
        auto* portEdit = Item<QLineEdit>(dlg, 1119);
        portEdit->clear();
        QTest::keyClicks(portEdit, "6x0-7 1");
        port = FromQString(portEdit->text());
        // Escape leaves without Connect, so the typed values need not pass its checks. The quit
        // message this posts is handled in TearDown.
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_EQ(extension, "12345");
    EXPECT_EQ(port, "6071");
}

// Editing the extension discards the saved password that was filled in, so Connect hands back an
// empty password with the new name.
TEST_F(LoginDialogTest, TypingInTheExtensionEmptiesASavedPassword)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, true, false, true);
    CString before, after;
    Show(dlg, [&] {
        before = Item<CSecureEdit>(dlg, 1070)->GetSecureText();
        EXPECT_EQ(Item<CSecureEdit>(dlg, 1070)->echoMode(), QLineEdit::Password) << "shown masked";
        // The cursor moves to the end first so that "2" is appended to 201, giving the 2012
        // expected below.
        QTest::keyClick(Item<QLineEdit>(dlg, 1069), Qt::Key_End);
        QTest::keyClicks(Item<QLineEdit>(dlg, 1069), "2");
        after = Item<CSecureEdit>(dlg, 1070)->GetSecureText();
        ClickConnect(dlg);
    });
    EXPECT_EQ(before, "pw201");
    EXPECT_EQ(after, "");
    EXPECT_EQ(dlg.getUserName(), "2012");
    EXPECT_EQ(dlg.getPassword(), "");
    dlg.RemoveWarning();
}

TEST_F(LoginDialogTest, UncheckingSavePasswordClearsAndDisablesAutomaticSignIn)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, true, true, true);
    // The starting values are the opposite of what is expected, so the checks fail if the
    // interaction never runs.
    bool enabledBefore = false, checkedBefore = false, enabledAfter = true, checkedAfter = true;
    Show(dlg, [&] {
        auto* save = Item<QCheckBox>(dlg, 1071);
        auto* autoSignIn = Item<QCheckBox>(dlg, 1017);
        EXPECT_TRUE(save->isChecked());
        enabledBefore = autoSignIn->isEnabled();
        checkedBefore = autoSignIn->isChecked();
        // Each click toggles the box: this one unchecks save-password, and the next one checks it
        // again.
        save->click();
        enabledAfter = autoSignIn->isEnabled();
        checkedAfter = autoSignIn->isChecked();
        save->click();
        EXPECT_TRUE(autoSignIn->isEnabled());
        // Checking save-password again left this box enabled but unchecked, so this click turns
        // automatic sign-in on, and Connect stores both settings.
        autoSignIn->click();
        ClickConnect(dlg);
    });
    EXPECT_TRUE(enabledBefore);
    EXPECT_TRUE(checkedBefore);
    EXPECT_FALSE(enabledAfter);
    EXPECT_FALSE(checkedAfter);
    EXPECT_TRUE(dlg.getSavePassword());
    EXPECT_TRUE(dlg.getSignInAuto());
    dlg.RemoveWarning();
}

// The first showing records the normal geometry, and the second, in error mode, is compared with
// it on the same dialog object.
TEST_F(LoginDialogTest, AuthenticationErrorModeShowsOnlyTheLogin)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, true);
    int normalHeight = 0, connectY = 0, cancelY = 0;
    Show(dlg, [&] {
        normalHeight = dlg.height();
        connectY = dlg.GetDlgItem(IDOK)->y();
        cancelY = dlg.GetDlgItem(IDCANCEL)->y();
        for (int id : {1141, 1119, 1142, 1143, 1440, 1145, 1069, 1070, 1071, 1017})
            EXPECT_TRUE(dlg.GetDlgItem(id)->isVisible()) << id;
        EXPECT_FALSE(dlg.GetDlgItem(1072)->isVisible()) << "remember me is never shown";
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });

    dlg.SetAuthErrorMode();
    // The first showing used up the flag, so it is set again to keep the second one from searching
    // for a server.
    dlg.IngoreSignInAutomaticallyForOneTurn();
    Show(dlg, [&] {
        // The dialog shrinks by 80 and both buttons move up by the same amount, so they keep their
        // distance from the bottom edge.
        EXPECT_EQ(dlg.height(), normalHeight - 80);
        EXPECT_EQ(dlg.GetDlgItem(IDOK)->y(), connectY - 80);
        EXPECT_EQ(dlg.GetDlgItem(IDCANCEL)->y(), cancelY - 80);
        // These controls must be disabled as well as hidden.
        for (int id : {1141, 1119, 1142, 1143})
        {
            EXPECT_FALSE(dlg.GetDlgItem(id)->isVisible()) << id;
            EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
        }
        EXPECT_FALSE(dlg.GetDlgItem(1440)->isVisible());
        for (int id : {1145, 1069, 1070, 1071, 1017, IDOK, IDCANCEL})
            EXPECT_TRUE(dlg.GetDlgItem(id)->isVisible()) << id;
        EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
}

// The wait window from the first Connect is still open when the second one happens, so the count
// shows that a repeated Connect does not add another.
TEST_F(LoginDialogTest, ConnectTwiceStartsOnePleaseWaitWindow)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, true);
    Show(dlg, [&] { ClickConnect(dlg); });
    EXPECT_EQ(CountShownWindows<CGeneralWarning>(), 1);
    // A failed connection: the console shows the dialog again, without removing the warning first.
    dlg.IngoreSignInAutomaticallyForOneTurn();
    Show(dlg, [&] { ClickConnect(dlg); });
    EXPECT_EQ(CountShownWindows<CGeneralWarning>(), 1);
    dlg.RemoveWarning();
    EXPECT_EQ(CountShownWindows<CGeneralWarning>(), 0);
    dlg.RemoveWarning(); // nothing to remove
}

// A bad port is reported but does not stop the sign-in: the dialog still closes with IDOK, keeps
// 6062 and takes the new address and extension from their fields.
TEST_F(LoginDialogTest, APortThatIsNoNumberKeepsThePreviousPort)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, true);
    dlg.setServerIP("10.0.0.1");
    dlg.setServerPort(6062);
    INT_PTR result = Show(dlg, [&] {
        Item<QLineEdit>(dlg, 1141)->setText("10.0.0.2");
        Item<QLineEdit>(dlg, 1119)->clear();
        Item<QLineEdit>(dlg, 1069)->setText("333");
        ClickConnect(dlg);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Please enter an integer.");
    EXPECT_EQ(dlg.getServerPort(), 6062);
    EXPECT_EQ(dlg.getServerIP(), "10.0.0.2");
    EXPECT_EQ(dlg.getUserName(), "333") << "the extension is read from its control";
    dlg.RemoveWarning();
}

// Cancel ends the dialog at once, while the quit message arrives later through the event loop, so
// the test waits for it before checking the exit code 0.
TEST_F(LoginDialogTest, CancelQuitsTheConsole)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, true);
    EXPECT_EQ(Show(dlg, [&] { Item<QPushButton>(dlg, IDCANCEL)->click(); }), IDCANCEL);
    // The quit message is posted: the event loop ends when it gets to it.
    EXPECT_TRUE(PumpUntil([&] { return !m_quits.empty(); }));
    EXPECT_EQ(m_quits, std::vector<int>{0});
    EXPECT_FALSE(dlg.IsWarningShown());
}

TEST_F(LoginDialogTest, ButtonsHaveTheConsoleColours)
{
    CAuthentication dlg("", "", "", -1);
    Configure(dlg, false, false, true);
    // The checks run while the dialog is up, when its controls can be looked up by id; Escape then
    // closes it.
    Show(dlg, [&] {
        for (int id : {IDOK, IDCANCEL})
        {
            auto* button = Item<CColorButton>(dlg, id);
            EXPECT_EQ(button->GetTextColor(), RGB(0, 0, 0));
            EXPECT_EQ(button->GetFaceColor1(), RGB(190, 205, 215));
            EXPECT_EQ(button->GetFaceColor2(), RGB(176, 190, 200));
        }
        EXPECT_EQ(dlg.GetDlgItemText(IDOK), "Connect");
        EXPECT_EQ(dlg.GetDlgItemText(IDCANCEL), "Cancel");
        EXPECT_EQ(dlg.GetWindowText(), "Halvendrix Console Login");
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
}
