// The Communications Manager option pages over the real options model: what they show for each
// link state, what they send, what they write into the working copy, and the users they grant.
#include "CDialogThread.h"
#include "CDisconnectWarning.h"
#include "CLinkStateIndicator.h"
#include "CListCtrl.h"
#include "CMessageBoxDialog.h"
#include "CSecureEdit.h"
#include "CServerOptionsCommAndState.h"
#include "CServerOptionsConnectedClients.h"
#include "CServerOptionsExtensions.h"
#include "CSortableListCtrl.h"
#include "CTreePropSheet.h"
#include "CUserProperties.h"
#include "ConsoleWindowTestSupport.h"
#include "DialogKit.h"
#include "FakeConsoleHost.h"
#include "PVConfiguration.h"
#include "ServerOptions.h"
#include "ServerOptionsHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Source of the settings text that the options model reads. Receive fills the text before it calls
// GetSettings; sending settings back does nothing, so tests look at the model's working copy
// instead.
class COptionsText : public IServerOptionsHost
{
public:
    CString GetServerOptionsString() override { return text; }
    bool IsServerConnected() override { return true; }
    void SendServerSettings() override {}
    CString text;
};

// Looks a control up by its dialog id. The result is null when the id is missing or belongs to
// another widget type, and most callers dereference it directly, so a changed id shows up as a
// crash rather than a failed check.
template <class W> W* Control(CDialog* dialog, int id)
{
    return dynamic_cast<W*>(dialog->GetDlgItem(id));
}

// Joins the real options model, the fake host and a property sheet. A test calls Receive first,
// then builds its page on the host and opens it in the sheet. m_text stands before m_options
// because the model is constructed with its address, and SetUp gives the host the same model that
// Options returns.
class ServerPagesTest : public ::testing::Test
{
protected:
    void SetUp() override { host.options = &m_options; }
    void TearDown() override
    {
        if (m_sheet.IsWindowCreated())
            m_sheet.DestroyWindow();
    }
    // Received options: PBX host and port, console port, server addresses, users.
    void Receive(const char* pbxHost, int state, std::vector<CString> serverIPs = {"192.168.1.30"},
                 std::vector<std::pair<const char*, bool>> users = {})
    {
        // The values take the route of real settings: they are written to text and parsed back by
        // the model, not set in it one by one. The warning is on with 30 seconds, which is where
        // "warning 30" in the disconnect test comes from.
        CPVConfiguration configuration;
        configuration.m_szHostIP = pbxHost;
        configuration.m_nPort = 6063;
        configuration.m_nServerPort = 6062;
        configuration.m_serverIPs = serverIPs;
        configuration.m_bDisconnectWarningEnabled = 1;
        configuration.m_nDisconnectWarningTimeout = 30;
        for (const auto& [name, admin] : users)
            configuration.AddUser(name, "", admin);
        configuration.SaveToString(m_text.text, false);
        // Has to follow SaveToString, which writes the text parsed here. A failure leaves Receive
        // but not the calling test.
        ASSERT_TRUE(m_options.GetSettings());
        m_options.SetServerState(state);
        // State 0 alone counts as connected; a link that is still connecting, state 2, starts out
        // as not connected.
        m_options.SetServerConnected(state == 0);
    }
    CServerOptions& Options() { return m_options; }
    // Adds the page before the sheet is created, so that the page's controls are there when a test
    // asks for them.
    void Open(CPropertyPage& page)
    {
        m_sheet.AddPage(&page);
        m_sheet.Create();
    }

    COptionsText m_text;
    CServerOptions m_options{&m_text};
    CFakeConsoleHost host;
    MessageBoxRecorder boxes;
    CTreePropSheet m_sheet{"Halvendrix Console Communications Manager Administration"};
};
} // namespace

TEST(CommPageDisplay, StatesAndTheirDisplays)
{
    using P = CServerOptionsCommAndState;
    EXPECT_EQ(P::DisplayForState(0), P::DisplayConnected);
    EXPECT_EQ(P::DisplayForState(1), P::DisplayDisconnected);
    EXPECT_EQ(P::DisplayForState(2), P::DisplayConnecting);
    EXPECT_EQ(P::DisplayForState(3), P::DisplayDisconnecting);
    EXPECT_EQ(P::DisplayForState(4), P::DisplayOther);
    // A value outside the known states falls back to the same display as state 4.
    EXPECT_EQ(P::DisplayForState(-1), P::DisplayOther);
}

TEST_F(ServerPagesTest, ConnectingStateWaitsUntilTheTransitionEnds)
{
    // State 2 opens the page in the middle of a transition: the button is locked and the sheet
    // shows the wait cursor until the page is told that it ended.
    Receive("192.168.1.10", 2);
    CServerOptionsCommAndState page(&host);
    Open(page);
    EXPECT_EQ(page.GetStateText(), "Connecting");
    EXPECT_EQ(page.GetAnimationId(), IDR_AVI_LINK_TRANSITION);
    EXPECT_FALSE(Control<QPushButton>(&page, 1114)->isEnabled());
    EXPECT_TRUE(m_sheet.IsShowingWaitCursor());
    // Opening the page attached it to the host, which is how the host knows whom to notify.
    EXPECT_EQ(host.pages, std::vector<IServerOptionsPage*>{&page});
    EXPECT_FALSE(Control<QLineEdit>(&page, 1002)->isVisible());
    SaveScreenshot(&m_sheet, "sheet-communication-connecting");

    // The flag has to be set before the call. OnConnectionTransitionEnded carries no result, so
    // the page takes the new state from the options model.
    Options().SetServerConnected(true);
    page.OnConnectionTransitionEnded();
    EXPECT_FALSE(page.IsWaiting());
    EXPECT_EQ(page.GetStateText(), "Connected");
    EXPECT_EQ(page.GetAnimationId(), IDR_AVI_LINK_CONNECTED);
    EXPECT_TRUE(Control<QPushButton>(&page, 1114)->isEnabled());
    EXPECT_FALSE(m_sheet.IsShowingWaitCursor());
}

TEST_F(ServerPagesTest, ConnectCarriesTheHiddenPortAndFailureGoesBack)
{
    // Without any server address the combo is empty and stays enabled, unlike the case of a single
    // address, where it is locked.
    Receive("pbx.example.com", 1, {});
    CServerOptionsCommAndState page(&host);
    Open(page);
    EXPECT_EQ(page.GetStateText(), "Disconnected");
    EXPECT_EQ(page.GetButtonText(), "Connect");
    EXPECT_TRUE(Control<QComboBox>(&page, 1170)->isEnabled());
    EXPECT_EQ(Control<QComboBox>(&page, 1170)->count(), 0);
    SaveScreenshot(&m_sheet, "sheet-communication");
    // The host field alone is edited. The port was never typed, so the 6063 checked below is the
    // received one, carried along from its hidden field.
    Control<QLineEdit>(&page, 1156)->setText("10.1.1.2");
    Control<QPushButton>(&page, 1114)->click();
    EXPECT_EQ(host.requests, std::vector<std::string>{"connect"});
    EXPECT_EQ(Options().GetCurrentPBXIP(), "10.1.1.2");
    EXPECT_EQ(Options().GetCurrentPort(), 6063);
    // The model counts as connected from the click on, before any answer has come; a failure has
    // to take that back, as checked below.
    EXPECT_TRUE(Options().IsServerConnected());
    EXPECT_EQ(page.GetStateText(), "Connecting");

    // Failure restores all of it: the waiting ends, the state text and the model's flag go back,
    // and the host field can be edited again.
    page.OnConnectionFailed();
    EXPECT_FALSE(page.IsWaiting());
    EXPECT_EQ(page.GetStateText(), "Disconnected");
    EXPECT_FALSE(Options().IsServerConnected());
    EXPECT_TRUE(Control<QLineEdit>(&page, 1156)->isEnabled());
}

TEST_F(ServerPagesTest, AnInvalidHostBlocksOkApplyAndConnect)
{
    // The underscore makes this host name invalid, so the sheet reports an error as soon as the
    // page is open, before anything is typed.
    Receive("pbx_1", 1, {"192.168.1.30"});
    CServerOptionsCommAndState page(&host);
    Open(page);
    EXPECT_TRUE(m_sheet.HasOptionsValidationError());
    EXPECT_EQ(m_sheet.GetOptionsValidationError(), 2);
    // With one address the combo shows it and is locked.
    EXPECT_FALSE(Control<QComboBox>(&page, 1170)->isEnabled());
    EXPECT_EQ(Control<QComboBox>(&page, 1170)->currentText(), "192.168.1.30");
    Control<QPushButton>(&page, 1114)->click();
    EXPECT_TRUE(host.requests.empty());
    // The click has already returned while the notice is still on screen, so it is looked up among
    // the shown windows and closed by hand.
    auto* notice = FindShownWindow<CMessageBoxDialog>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->GetText(),
              "The phone system hostname can only contain alphanumeric characters, dots or hyphens.");
    notice->OnCommand(IDOK);

    // Two backspaces turn "pbx_1" into "pbx_" and then "pbx", which is valid, so the error clears
    // while typing. Adding "-2" gives "pbx-2", and the hyphen is allowed.
    QTest::keyClick(Control<QLineEdit>(&page, 1156), Qt::Key_Backspace);
    QTest::keyClick(Control<QLineEdit>(&page, 1156), Qt::Key_Backspace);
    EXPECT_FALSE(m_sheet.HasOptionsValidationError());
    QTest::keyClicks(Control<QLineEdit>(&page, 1156), "-2");
    EXPECT_FALSE(m_sheet.HasOptionsValidationError());
}

// A PBX address that the Communications Manager would refuse as one that cannot be valid is not
// sent: the administrator is told in plain words what to correct.
TEST_F(ServerPagesTest, AnAddressThatCannotBeValidIsNotSent)
{
    Receive("192.168.1.10", 1, {});
    CServerOptionsCommAndState page(&host);
    Open(page);
    struct SCase
    {
        // Owns its characters, because one case builds its 254 of them at run time and a pointer
        // into that temporary would dangle.
        std::string host;
        const char* port;
        const char* text;
    };
    // Values just outside the limits: an empty host and one of 254 characters, then ports 0 and
    // 65536. Each case has one bad field, so the text tells which check refused it.
    const std::vector<SCase> cases = {
        {"", "6063", "Please enter the phone system's address: its IP address or a hostname of at most 253 characters."},
        {std::string(254, 'a'), "6063",
         "Please enter the phone system's address: its IP address or a hostname of at most 253 characters."},
        {"10.1.1.2", "0", "The phone system port must be a number from 1 to 65535."},
        {"10.1.1.2", "65536", "The phone system port must be a number from 1 to 65535."},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.host + ":" + c.port);
        // Both fields are set every time, since the page stays open and would keep the bad value
        // of the case before.
        Control<QLineEdit>(&page, 1156)->setText(QString::fromStdString(c.host));
        Control<QLineEdit>(&page, 1002)->setText(c.port);
        Control<QPushButton>(&page, 1114)->click();
        EXPECT_TRUE(host.requests.empty());
        auto* notice = FindShownWindow<CMessageBoxDialog>();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->GetText(), c.text);
        // Closed before the next case, so that the next lookup cannot find this notice again.
        notice->OnCommand(IDOK);
    }
    // The largest values still accepted, 253 characters and port 65535. The request list then
    // holds a single "connect", so none of the refused cases got through.
    Control<QLineEdit>(&page, 1156)->setText(QString::fromStdString(std::string(253, 'a')));
    Control<QLineEdit>(&page, 1002)->setText("65535");
    Control<QPushButton>(&page, 1114)->click();
    EXPECT_EQ(host.requests, std::vector<std::string>{"connect"});
    EXPECT_EQ(Options().GetCurrentPort(), 65535);
}

TEST_F(ServerPagesTest, ApplyWritesTheWorkingCopyAndWarnsOfAPortChange)
{
    Receive("192.168.1.10", 0);
    CServerOptionsCommAndState page(&host);
    Open(page);
    // This is the console port, received as 6062; it is separate from the phone system port, which
    // is why 6063 is still expected below.
    Control<QLineEdit>(&page, 1119)->setText("6070");
    Control<QSpinBox>(&page, 1141)->setValue(45);
    page.ApplyValues();
    // The second Apply changes nothing further but shows the message again: two calls, two
    // identical boxes.
    page.ApplyValues();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>(2, "Please note that the Halvendrix Console Communications "
                                          "Manager Port change will become effective after restarting "
                                          "the Halvendrix Communications Manager."));
    EXPECT_EQ(boxes.Boxes()[0].caption, "Halvendrix Console Communications Manager Administration");
    EXPECT_EQ(Options().GetCurrentPort(), 6063);
    EXPECT_TRUE(Options().GetCurrentDisconnectWarningEnabled());
}

TEST_F(ServerPagesTest, DisconnectWithWarningAndAbort)
{
    Receive("192.168.1.10", 0);
    CServerOptionsCommAndState page(&host);
    Open(page);
    EXPECT_EQ(page.GetButtonText(), "Disconnect");
    ASSERT_TRUE(Control<QCheckBox>(&page, 1131)->isChecked());
    Control<QPushButton>(&page, 1114)->click();
    // With the warning enabled the page asks for the countdown and does not send a disconnect
    // itself.
    EXPECT_EQ(host.requests, std::vector<std::string>{"warning 30"});
    EXPECT_EQ(page.GetStateText(), "Disconnecting");
    // As with connecting, the model takes the new state at the click, so an abort has to set it
    // back.
    EXPECT_FALSE(Options().IsServerConnected());
    ASSERT_NE(page.GetWarningThread(), nullptr);
    EXPECT_TRUE(page.GetWarningThread()->GetDialog().IsInInitiatorMode());
    // The warning's Abort goes to the administration, which tells the page.
    static_cast<QPushButton*>(page.GetWarningThread()->GetDialog().GetDlgItem(1154))->click();
    EXPECT_EQ(host.warningHost->calls, std::vector<std::string>{"abort"});
    // The fake host merely records the abort and does not pass it on, so the test makes the call
    // that would follow. True stands for an aborted warning: the page drops its warning thread and
    // returns to Connected.
    page.OnDisconnectWarningClosed(true);
    EXPECT_EQ(page.GetWarningThread(), nullptr);
    EXPECT_EQ(page.GetStateText(), "Connected");
    EXPECT_TRUE(Options().IsServerConnected());
    EXPECT_EQ(page.GetButtonText(), "Disconnect");
    EXPECT_FALSE(page.IsWaiting());

    Control<QCheckBox>(&page, 1131)->click(); // off
    Control<QPushButton>(&page, 1114)->click();
    // Looks at the last request because "warning 30" from the first click is still in the list.
    // With the box off, the disconnect goes out directly.
    EXPECT_EQ(host.requests.back(), "disconnect");
}

TEST_F(ServerPagesTest, WizardModeExplainsADownLinkExceptReasonNine)
{
    // The order matters. The recorder keeps its boxes over both passes, so reason 9 must run first
    // to see none; reason 2 then adds the one.
    for (int reason : {9, 2})
    {
        Receive("192.168.1.10", 1);
        host.wizardMode = true;
        host.boxDisconnectReason = reason;
        CServerOptionsCommAndState page(&host);
        // Each pass has a page of its own and so a sheet of its own, destroyed at the end of the
        // pass while the page still exists.
        CTreePropSheet sheet("Options");
        sheet.AddPage(&page);
        sheet.Create();
        // Lets queued events run before the boxes are counted; without it, finding none for reason
        // 9 would prove little.
        PumpEvents(20);
        EXPECT_EQ(boxes.Boxes().size(), reason == 9 ? 0u : 1u);
        EXPECT_TRUE(Control<QLabel>(&page, 1457)->isVisible());
        sheet.DestroyWindow();
    }
}

TEST_F(ServerPagesTest, UserPermissionsGrantAndRevoke)
{
    // Extension 201 is an administrator, and 999 matches no extension in the directory. The list
    // has one row for each of the four local extensions, so 999 gets none.
    Receive("192.168.1.10", 0, {"192.168.1.30"}, {{"201", true}, {"999", false}});
    CServerOptionsExtensions page(&host);
    Open(page);
    CListCtrl* list = page.GetList();
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->GetItemText(0, 0), "201 Anna Lindqvist");
    EXPECT_EQ(list->GetItemText(0, 1), "Admin User");
    EXPECT_TRUE(list->GetCheck(0));
    EXPECT_FALSE(list->GetCheck(1));
    SaveScreenshot(&m_sheet, "sheet-user-permissions");

    // A new check asks for the properties; Cancel leaves the extension without the right.
    QTimer::singleShot(0, [] { FindShownWindow<CUserProperties>()->OnCommand(IDCANCEL); });
    // SetCheck opens the properties dialog and comes back after it is closed. The answer therefore
    // has to be queued beforehand, and the timer fires inside the dialog's own event loop.
    list->SetCheck(1, TRUE);
    EXPECT_FALSE(list->GetCheck(1));
    EXPECT_EQ(Options().FindUser("202"), nullptr);

    QTimer::singleShot(0,
                       []
                       {
                           auto* dialog = FindShownWindow<CUserProperties>();
                           EXPECT_EQ(dialog->windowTitle(), "202 Properties");
                           // A space and an underscore are accepted in a password, while "bad-pw!"
                           // is refused in the next test.
                           static_cast<CSecureEdit*>(dialog->GetDlgItem(1133))->SetSecureText("new pw_1");
                           dialog->OnCommand(IDOK);
                       });
    list->SetCheck(1, TRUE);
    ASSERT_NE(Options().FindUser("202"), nullptr);
    EXPECT_EQ(Options().FindUser("202")->GetPassword(), "new pw_1");
    // The user was added without the administrator box ticked, so the row says Standard User.
    EXPECT_EQ(list->GetItemText(1, 1), "Standard User");

    // Unchecking the administrator removes the user.
    list->SetCheck(0, FALSE);
    EXPECT_EQ(Options().FindUser("201"), nullptr);
    EXPECT_EQ(list->GetItemText(0, 1), "");

    page.OnBnClickedCheckAll();
    // 201 comes back as a standard user: its administrator right went when it was unchecked. 202
    // is not in this loop, since it already has a user with a password of its own.
    for (const char* name : {"201", "203", "204"})
    {
        ASSERT_NE(Options().FindUser(name), nullptr) << name;
        EXPECT_FALSE(Options().FindUser(name)->IsAdmin());
        EXPECT_EQ(Options().FindUser(name)->GetPassword(), "");
    }
    page.OnBnClickedUncheckAll();
    for (const char* name : {"201", "202", "203", "204"})
        EXPECT_EQ(Options().FindUser(name), nullptr) << name;
    // A user of no local extension stays in the working copy, unlisted.
    EXPECT_NE(Options().FindUser("999"), nullptr);
}

TEST_F(ServerPagesTest, PropertiesNeverShowThePasswordAndCheckItsCharacters)
{
    Receive("192.168.1.10", 0, {"192.168.1.30"}, {{"202", false}});
    // Puts a password into the working copy, so the test can tell an empty field that hides it
    // from one that has nothing to show.
    Options().EditUser(CUser("202", "typed_earlier", false));
    CServerOptionsExtensions page(&host);
    Open(page);
    // Row 1 is extension 202; the Properties button works on the selected row.
    page.GetList()->SetItemSelected(1, true);
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dialog = FindShownWindow<CUserProperties>();
                           // A failed ASSERT leaves just this lambda; the test itself goes on
                           // after the dialog.
                           ASSERT_NE(dialog, nullptr);
                           auto* edit = static_cast<CSecureEdit*>(dialog->GetDlgItem(1133));
                           EXPECT_TRUE(edit->text().isEmpty());
                           SaveScreenshot(dialog, "dialog-user-properties");
                           // The first OK is refused because of the characters, and the dialog
                           // stays open. The second, with the field cleared and the administrator
                           // box ticked, goes through.
                           edit->SetSecureText("bad-pw!");
                           dialog->OnCommand(IDOK);
                           EXPECT_TRUE(dialog->isVisible());
                           edit->clear();
                           static_cast<QCheckBox*>(dialog->GetDlgItem(1134))->setChecked(true);
                           dialog->OnCommand(IDOK);
                       });
    page.OnBnClickedProperties();
    // One box for the refused password and none for the empty one.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Halvendrix Console Communications Manager Administration");
    // An empty field keeps the password.
    EXPECT_EQ(Options().FindUser("202")->GetPassword(), "typed_earlier");
    EXPECT_TRUE(Options().FindUser("202")->IsAdmin());
    EXPECT_EQ(page.GetList()->GetItemText(1, 1), "Admin User");
}

TEST_F(ServerPagesTest, ConnectedConsolesByKind)
{
    Receive("192.168.1.10", 0, {"192.168.1.30"}, {{"202", true}});
    // The sort state is shared between lists, so an order left by another test would otherwise
    // change the rows expected below.
    CSortListControl::ResetSharedSortState();
    // Items are separated by bars, and the empty one between two bars gives no row. URLs 11001 and
    // 11002 are shown as extensions 201 and 202.
    Options().SetConnectedRegularList("11001|5D1C3A77_9E02_4B8C_A6F1_0C4E2B9D7A31||11002");
    Options().SetConnectedTSPList("tsp-host");
    // The leading bar makes an empty first item, which is skipped as well.
    Options().SetConnectedLAList("|la-desk");
    CServerOptionsConnectedClients page(&host);
    Open(page);
    // Opening the page requests the user list once.
    EXPECT_EQ(host.requests, std::vector<std::string>{"users"});
    CSortListControl* list = page.GetList();
    std::vector<std::string> rows;
    for (int i = 0; i < list->GetItemCount(); ++i)
        rows.push_back(std::string(list->GetItemText(i, 0).GetString()) + "/" +
                       list->GetItemText(i, 1).GetString());
    // Rows of all kinds are sorted together by name. 201 counts as a standard user though the
    // options hold no such user, while 202 has the administrator right given in Receive.
    EXPECT_EQ(rows, (std::vector<std::string>{"201/Standard User", "202/Admin User", "Admin/Admin User",
                                              "la-desk/LA User", "tsp-host/TSP User"}));
    // The item data matches the row number after sorting, 0 to 4.
    for (int i = 0; i < list->GetItemCount(); ++i)
        EXPECT_EQ(list->GetItemData(i), static_cast<DWORD_PTR>(i));
    SaveScreenshot(&m_sheet, "sheet-connected-consoles");
    Options().SetConnectedLAList("");
    // The page rereads the lists when it is told of the change; "la-desk" goes and four of the
    // five rows remain.
    page.OnConnectedUsersChanged();
    EXPECT_EQ(list->GetItemCount(), 4);
}
