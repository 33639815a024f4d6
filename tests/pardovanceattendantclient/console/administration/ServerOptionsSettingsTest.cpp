// The server-options model against real options texts (Xerces): reading replies, failures, and
// what a save sends back.
#include "LogCapture.h"
#include "PVConfiguration.h"
#include "ServerOptions.h"
#include "ServerOptionsHost.h"

#include <gtest/gtest.h>

namespace
{
// The administration's part: holds the last reply's text and, on a save, builds and keeps the text
// it would send in ServerOptionsToSave.
class OptionsWindow : public IServerOptionsHost
{
public:
    CString GetServerOptionsString() override { return m_reply; }
    bool IsServerConnected() override { return m_bConnected; }
    // Runs inside SaveChanges and calls back into the model, so m_sent shows the model's state at
    // the moment of sending, not after the save has finished.
    void SendServerSettings() override
    {
        CPVConfiguration configuration;
        m_pOptions->BuildServerSettings(configuration);
        // The second argument false selects the plain form, in which SaveRoundTrip finds no
        // "fileVersion".
        configuration.SaveToString(m_sent, false);
        ++m_nSends;
    }

    // Null until SetUp fills it in. SendServerSettings uses it without a check, so it must be set
    // before a save.
    CServerOptions* m_pOptions = nullptr;
    CString m_reply;
    bool m_bConnected = true;
    CString m_sent;
    int m_nSends = 0;
};

// One user for OptionsText, short enough to write in braces; an empty password stands for none.
struct UserSpec
{
    const char* name;
    const char* password;
    bool admin;
};

// An options text as the Communications Manager sends it (plain form).
CString OptionsText(const std::vector<UserSpec>& users, const char* pbx = "10.1.1.20", int port = 6063)
{
    // The values differ from those of a fresh model (ports -1, warning off, time-out 0), so a
    // field that was not read shows up in the comparisons.
    CPVConfiguration configuration;
    configuration.m_szHostIP = pbx;
    configuration.m_nPort = port;
    configuration.m_nServerPort = 6070;
    configuration.m_serverIPs = {"10.1.1.2", "127.0.0.1"};
    configuration.m_bDisconnectWarningEnabled = 1;
    configuration.m_nDisconnectWarningTimeout = 45;
    // The model has no place for the restart fields and the version. They are set so that
    // SaveRoundTrip can check that they survive a save.
    configuration.m_bRestartEnabled = 0;
    configuration.m_szRestartWhen = "04:30:00";
    configuration.m_nRestartRetryCount = 9;
    configuration.m_nMajorVersion = 7;
    for (const UserSpec& u : users)
        configuration.AddUser(u.name, u.password, u.admin);
    CString text;
    configuration.SaveToString(text, false);
    return text;
}

// Reads a text back with the class that wrote it, so the tests compare fields and do not depend on
// the layout of the XML.
CPVConfiguration Parse(const CString& text)
{
    CPVConfiguration configuration;
    configuration.PopulateFromString(text);
    return configuration;
}

// Writes a user as "[201 admin]" and adds " pw=..." only when a password is held. A comparison
// with "[201 admin][202]" thus checks order, rights and the absence of passwords at once.
std::string Users(const CUsersArray& users)
{
    std::string out;
    for (const CUser& u : users)
        out += "[" + u.GetName().str() + (u.IsAdmin() ? " admin" : "") +
               (u.GetPassword().IsEmpty() ? "" : " pw=" + u.GetPassword().str()) + "]";
    return out;
}

// Gives parsed permissions the same form as the model's users, so both can be held against the
// same expected text.
std::string Users(const std::vector<CUserPermission>& users)
{
    std::string out;
    for (const CUserPermission& u : users)
        out += "[" + u.m_szExtension.str() + (u.m_bAdminRights ? " admin" : "") +
               (u.m_szPassword.IsEmpty() ? "" : " pw=" + u.m_szPassword.str()) + "]";
    return out;
}

class ServerOptionsSettings : public ::testing::Test
{
protected:
    // Window and model refer to each other. The model gets the window's address when it is built;
    // the way back can only be set once both exist.
    void SetUp() override { m_window.m_pOptions = m_options; }

    // Declared before the model, which is built with its address and must not outlive it.
    OptionsWindow m_window;
    CServerOptions m_model{&m_window};
    CServerOptions* m_options = &m_model;
};
} // namespace

TEST_F(ServerOptionsSettings, ReplyFillsReceivedAndWorkingValues)
{
    m_window.m_reply = OptionsText({{"201", "", true}, {"202", "", false}});
    m_window.m_bConnected = true;
    // GetSettings fetches the text from the host, parses it, and on success fills the received
    // values and then the working copy from them.
    ASSERT_TRUE(m_options->GetSettings());
    EXPECT_TRUE(m_options->HasValidSettings());
    EXPECT_EQ(m_options->GetPBXIP(), "10.1.1.20");
    EXPECT_EQ(m_options->GetPort(), 6063);
    EXPECT_EQ(m_options->GetServerPort(), 6070);
    EXPECT_EQ(m_options->GetServerIPs(), (std::vector<CString>{"10.1.1.2", "127.0.0.1"}));
    EXPECT_TRUE(m_options->GetDisconnectWarningEnabled());
    EXPECT_EQ(m_options->GetDisconnectWarningTimeout(), 45);
    EXPECT_EQ(Users(m_options->GetConfiguredUsers()), "[201 admin][202]");
    EXPECT_TRUE(m_options->IsAdminUser("201"));
    EXPECT_FALSE(m_options->IsAdminUser("202"));
    // A user who is not in the list counts as no administrator.
    EXPECT_FALSE(m_options->IsAdminUser("203"));
    EXPECT_TRUE(m_options->IsServerConnected());
    // The working copy starts as the received values.
    EXPECT_EQ(m_options->GetCurrentPBXIP(), "10.1.1.20");
    EXPECT_EQ(m_options->GetCurrentPort(), 6063);
    EXPECT_TRUE(m_options->GetCurrentDisconnectWarningEnabled());
    ASSERT_NE(m_options->FindUser("202"), nullptr);
}

TEST_F(ServerOptionsSettings, LaterRepliesReplaceUsersAndDiscardEdits)
{
    m_window.m_reply = OptionsText({{"201", "", false}, {"202", "", false}, {"203", "", true}});
    ASSERT_TRUE(m_options->GetSettings());
    m_options->SetPBXIP("192.168.0.9"); // an unsaved edit
    // 201 changes its right, 202 was removed by another administrator, 204 is new.
    m_window.m_reply = OptionsText({{"201", "", true}, {"203", "", true}, {"204", "", false}});
    ASSERT_TRUE(m_options->GetSettings());
    // The list follows the second reply in content and order. A merge would have kept 202, and
    // adding only new names would have left 201 without its new right.
    EXPECT_EQ(Users(m_options->GetConfiguredUsers()), "[201 admin][203 admin][204]");
    EXPECT_EQ(m_options->FindUser("202"), nullptr);
    EXPECT_TRUE(m_options->FindUser("201")->IsAdmin());
    EXPECT_EQ(m_options->GetCurrentPBXIP(), "10.1.1.20");
}

TEST_F(ServerOptionsSettings, PasswordsInARepliedTextAreNotKept)
{
    // A Communications Manager that still sent passwords: the model holds none of them.
    m_window.m_reply = OptionsText({{"201", "secret1", true}, {"202", "secret2", false}});
    ASSERT_TRUE(m_options->GetSettings());
    EXPECT_EQ(Users(m_options->GetConfiguredUsers()), "[201 admin][202]");
    // FindUser reads the working list, so the password is gone from that copy as well as from the
    // received one.
    EXPECT_TRUE(m_options->FindUser("201")->GetPassword().IsEmpty());
    // Saved without an edit, so the text sent comes only from what the model kept of the reply.
    ASSERT_TRUE(m_options->SaveChanges());
    // Find gives -1 when the text is absent. Both passwords start with "secret", so one search
    // covers the two.
    EXPECT_EQ(m_window.m_sent.Find("secret"), -1);
    EXPECT_EQ(Users(Parse(m_window.m_sent).GetPermissions()), "[201 admin][202]");
}

TEST_F(ServerOptionsSettings, UnreadableTextsAreNeitherEditedNorSaved)
{
    m_window.m_reply = OptionsText({{"201", "", true}});
    // A readable reply comes first, so there are received values that the failures below could
    // damage.
    ASSERT_TRUE(m_options->GetSettings());

    // The first three are not well-formed XML. The last two are, but their root is not ACSConfig:
    // one differs in letter case only, the other in name.
    const char* bad[] = {
        "",
        "not xml at all",
        "<ACSConfig><PardovanceHostIP>1.2.3.4</PardovanceHostIP>", // truncated
        "<?xml version=\"1.0\"?><acsconfig><PardovanceHostIP>1.2.3.4</PardovanceHostIP></acsconfig>",
        "<?xml version=\"1.0\"?><Other/>",
    };
    for (const char* text : bad)
    {
        // A new capture for each text, so that a message logged for an earlier one cannot satisfy
        // the check.
        LogCapture log;
        m_window.m_reply = text;
        // An edit made before the failed read; the working address further down is the received
        // one again, so the failure discards it.
        m_options->SetPBXIP("172.16.0.1");
        EXPECT_FALSE(m_options->GetSettings()) << text;
        // A failed read also withdraws the validity gained from the earlier good reply, and this
        // is what blocks the save below.
        EXPECT_FALSE(m_options->HasValidSettings());
        EXPECT_TRUE(log.Contains("GetSettings PopulateFromString failed with error: ")) << text;
        // The received values are what the last readable reply held.
        EXPECT_EQ(m_options->GetPBXIP(), "10.1.1.20");
        EXPECT_EQ(Users(m_options->GetConfiguredUsers()), "[201 admin]");
        EXPECT_EQ(m_options->GetCurrentPBXIP(), "10.1.1.20");
        // A second edit, made after the failure: the refused save must not commit it to the
        // received values.
        m_options->SetPBXIP("172.16.0.1");
        EXPECT_FALSE(m_options->SaveChanges());
        // The counter is not reset between the texts, so it covers every refused save so far.
        EXPECT_EQ(m_window.m_nSends, 0);
        EXPECT_EQ(m_options->GetPBXIP(), "10.1.1.20");
    }
    // A readable reply makes the options editable again.
    m_window.m_reply = OptionsText({{"201", "", true}});
    EXPECT_TRUE(m_options->GetSettings());
    EXPECT_TRUE(m_options->SaveChanges());
    EXPECT_EQ(m_window.m_nSends, 1);
}

TEST_F(ServerOptionsSettings, FirstReplyUnreadableLeavesNothingToSave)
{
    m_window.m_reply = "garbage";
    EXPECT_FALSE(m_options->GetSettings());
    // With no earlier reply to fall back on, the model keeps its fresh values.
    EXPECT_EQ(m_options->GetServerPort(), -1);
    EXPECT_EQ(m_options->GetConfiguredUsers().GetSize(), 0);
    EXPECT_FALSE(m_options->SaveChanges());
    EXPECT_EQ(m_window.m_nSends, 0);
}

TEST_F(ServerOptionsSettings, SaveRoundTrip)
{
    m_window.m_reply = OptionsText({{"201", "", true}, {"202", "", false}, {"203", "", false}});
    ASSERT_TRUE(m_options->GetSettings());

    m_options->SetPBXIP("10.1.1.99");
    m_options->SetPort(7000);
    m_options->SetServerPort(6080);
    m_options->SetServerIPs({"10.1.1.3"});
    m_options->SetDisconnectWarningEnabled(false);
    m_options->SetDisconnectWarningTimeout(90);
    m_options->AddUser(CUser("205", "typed-new", false)); // a new user with a typed password
    m_options->EditUser(CUser("202", "", true));          // right changed, password untouched
    // Found by name alone; the password and right given here play no part.
    m_options->RemoveUser(CUser("203", "", false));
    // Until saved, the received values stand.
    EXPECT_EQ(m_options->GetPBXIP(), "10.1.1.20");
    EXPECT_FALSE(m_options->IsAdminUser("202"));

    // Commits the working values and has the host send them once, all before it returns.
    ASSERT_TRUE(m_options->SaveChanges());
    ASSERT_EQ(m_window.m_nSends, 1);
    EXPECT_EQ(m_options->GetPBXIP(), "10.1.1.99");
    EXPECT_TRUE(m_options->IsAdminUser("202"));

    CPVConfiguration sent = Parse(m_window.m_sent);
    EXPECT_EQ(sent.m_szHostIP, "10.1.1.99");
    EXPECT_EQ(sent.m_nPort, 7000);
    EXPECT_EQ(sent.m_nServerPort, 6080);
    EXPECT_EQ(sent.m_serverIPs, (std::vector<CString>{"10.1.1.3"}));
    EXPECT_EQ(sent.m_bDisconnectWarningEnabled, 0);
    // BuildServerSettings takes the time-out from the received values, so 90 can only appear here
    // if SaveChanges commits the edits before it asks the host to send.
    EXPECT_EQ(sent.m_nDisconnectWarningTimeout, 90);
    // The typed password has to last until the text is built and may be wiped only after that.
    // User 202 goes out without one, which leaves its password as it is.
    EXPECT_EQ(Users(sent.GetPermissions()), "[201 admin][202 admin][205 pw=typed-new]");
    // What the model does not hold goes back as it came.
    EXPECT_EQ(sent.m_bRestartEnabled, 0);
    EXPECT_EQ(sent.m_szRestartWhen, "04:30:00");
    EXPECT_EQ(sent.m_nRestartRetryCount, 9);
    EXPECT_EQ(sent.m_nMajorVersion, 7);
    EXPECT_EQ(m_window.m_sent.Find("fileVersion"), -1); // the plain form

    // The typed password is not kept: a second save sends it back empty (unchanged).
    EXPECT_TRUE(m_options->FindUser("205")->GetPassword().IsEmpty());
    // Nothing was edited since the last save, yet the save succeeds and sends again.
    ASSERT_TRUE(m_options->SaveChanges());
    EXPECT_EQ(Users(Parse(m_window.m_sent).GetPermissions()), "[201 admin][202 admin][205]");

    // The server's reply to the save reads back as the saved values.
    m_window.m_reply = m_window.m_sent;
    ASSERT_TRUE(m_options->GetSettings());
    EXPECT_EQ(m_options->GetPBXIP(), "10.1.1.99");
    EXPECT_EQ(m_options->GetServerPort(), 6080);
    EXPECT_EQ(Users(m_options->GetConfiguredUsers()), "[201 admin][202 admin][205]");
}

TEST_F(ServerOptionsSettings, WarningFlagComesFromTheWorkingValues)
{
    m_window.m_reply = OptionsText({{"201", "", true}});
    ASSERT_TRUE(m_options->GetSettings());
    ASSERT_TRUE(m_options->GetDisconnectWarningEnabled());
    m_options->SetDisconnectWarningEnabled(false);
    // Built before SaveChanges commits: the flag is the edited one, the time-out the received one.
    CPVConfiguration built;
    m_options->SetDisconnectWarningTimeout(10);
    // Called directly, without SaveChanges, so received and working values still differ: on and 45
    // against off and 10. Taking either field from the other set would break one of the two checks
    // below.
    m_options->BuildServerSettings(built);
    EXPECT_EQ(built.m_bDisconnectWarningEnabled, 0);
    EXPECT_EQ(built.m_nDisconnectWarningTimeout, 45);
}
