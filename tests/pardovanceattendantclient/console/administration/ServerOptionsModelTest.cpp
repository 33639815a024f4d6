// The server-options model without an options text: values, users, connected-user lists.
#include "LogCapture.h"
#include "ServerOptions.h"
#include "ServerOptionsHost.h"

#include <gtest/gtest.h>

namespace
{
// Its answers are public fields, so a test sets what the model will read and counts the saves it
// asks for. No test here fills m_text, so the model never has an options text to parse.
class RecordingHost : public IServerOptionsHost
{
public:
    CString GetServerOptionsString() override { return m_text; }
    bool IsServerConnected() override { return m_bConnected; }
    // Counts only and builds nothing, so a count of 0 shows that the model never asked for a send.
    void SendServerSettings() override { ++m_nSends; }

    CString m_text;
    bool m_bConnected = false;
    int m_nSends = 0;
};

class ServerOptionsFixture : public ::testing::Test
{
protected:
    RecordingHost m_host;
    // The model is given the host's address, so m_host has to stay declared above it: members are
    // built in this order and destroyed in reverse, and the host outlives the model.
    CServerOptions m_model{&m_host};
    CServerOptions* m_options = &m_model;
};

// Puts each name in brackets so that empty names stay visible: one empty name gives "[]", while an
// empty list gives "".
std::string Join(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names)
        out += "[" + n + "]";
    return out;
}
} // namespace

TEST(CUsersArray, AddReplacesInPlaceRemoveAndCopy)
{
    CUsersArray users;
    users.AddUser(CUser("201", "", false));
    users.AddUser(CUser("202", "", true));
    users.AddUser(CUser("201", "new", true)); // same name: replaced where it stands
    ASSERT_EQ(users.GetSize(), 2);
    EXPECT_EQ(users.GetAt(0).GetName(), "201");
    EXPECT_EQ(users.GetAt(0).GetPassword(), "new");
    EXPECT_TRUE(users.GetAt(0).IsAdmin());
    // Compares addresses: the user found is the stored element itself, not a copy of it.
    EXPECT_EQ(users.FindUser("202"), &users.GetAt(1));
    // "20" is the start of both stored names, so only a match of the whole name passes.
    EXPECT_EQ(users.FindUser("20"), nullptr);

    users.RemoveUser(CUser("201", "other", false)); // only the name counts
    ASSERT_EQ(users.GetSize(), 1);
    users.RemoveUser(CUser("999", "", false));
    EXPECT_EQ(users.GetSize(), 1);

    CUsersArray copy;
    // The target holds a user of its own first; the size of 1 after Copy shows that the old
    // contents are replaced, not added to.
    copy.AddUser(CUser("300", "", false));
    copy.Copy(users);
    ASSERT_EQ(copy.GetSize(), 1);
    EXPECT_EQ(copy.GetAt(0).GetName(), "202");
}

TEST(CServerOptionsValues, FreshValuesAndCopy)
{
    CServerOptionsValues values;
    // -1 means that no port was set; the time-out below starts at 0 instead.
    EXPECT_EQ(values.GetPort(), -1);
    EXPECT_EQ(values.GetServerPort(), -1); // initialised, never garbage
    EXPECT_TRUE(values.GetPBXIP().IsEmpty());
    EXPECT_TRUE(values.GetServerIPs().empty());
    EXPECT_FALSE(values.GetDisconnectWarningEnabled());
    EXPECT_EQ(values.GetDisconnectWarningTimeout(), 0);
    EXPECT_EQ(values.GetConfiguredUsers().GetSize(), 0);

    values.SetPort(6063);
    values.SetPBXIP("10.0.0.5");
    values.SetServerPort(6062);
    values.SetServerIPs({"10.0.0.2", "127.0.0.1"});
    values.SetDisconnectWarningEnabled(true);
    values.SetDisconnectWarningTimeout(30);
    values.AddUser(CUser("201", "", true));
    CServerOptionsValues copy;
    // Assigns to an object that already exists, so this runs the assignment operator and not the
    // copy constructor.
    copy = values;
    values.GetConfiguredUsers().RemoveAll(); // the copy owns its own list
    EXPECT_EQ(copy.GetPort(), 6063);
    EXPECT_EQ(copy.GetPBXIP(), "10.0.0.5");
    EXPECT_EQ(copy.GetServerPort(), 6062);
    EXPECT_EQ(copy.GetServerIPs().size(), 2u);
    EXPECT_TRUE(copy.GetDisconnectWarningEnabled());
    EXPECT_EQ(copy.GetDisconnectWarningTimeout(), 30);
    ASSERT_EQ(copy.GetConfiguredUsers().GetSize(), 1);
    EXPECT_TRUE(copy.GetConfiguredUsers().GetAt(0).IsAdmin());
}

TEST_F(ServerOptionsFixture, InitialState)
{
    EXPECT_EQ(m_options->GetServerState(), -1);
    EXPECT_EQ(m_options->GetServerAutoReconnectState(), -1);
    EXPECT_FALSE(m_options->IsServerConnected());
    // No options text was read yet, and SaveChanges depends on that.
    EXPECT_FALSE(m_options->HasValidSettings());
    EXPECT_TRUE(m_options->GetConnectedRegularsList().empty());
    m_options->SetServerState(3);
    m_options->SetServerAutoReconnectState(2);
    // The model keeps its own flag: the host's m_bConnected is still false, yet the model answers
    // true below.
    m_options->SetServerConnected(true);
    EXPECT_EQ(m_options->GetServerState(), 3);
    EXPECT_EQ(m_options->GetServerAutoReconnectState(), 2);
    EXPECT_TRUE(m_options->IsServerConnected());
}

// A text with n bars gives n + 1 names, empty ones included: "201|202|" has two bars and gives
// "201", "202" and "". An empty text therefore gives one empty name, not an empty list.
TEST_F(ServerOptionsFixture, ConnectedListsSplitAtBars)
{
    struct Case
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"201|202", "[201][202]"}, {"201|202|", "[201][202][]"}, {"", "[]"}, {"201", "[201]"},
        {"||", "[][][]"},
    };
    // The cases share one model and nothing is cleared between them, so each setter has to replace
    // its list; appending would fail from the second case on.
    for (const Case& c : cases)
    {
        m_options->SetConnectedRegularList(c.text);
        m_options->SetConnectedLAList(c.text);
        m_options->SetConnectedTSPList(c.text);
        EXPECT_EQ(Join(m_options->GetConnectedRegularsList()), c.expected) << c.text;
        EXPECT_EQ(Join(m_options->GetConnectedLAList()), c.expected) << c.text;
        EXPECT_EQ(Join(m_options->GetConnectedTSPList()), c.expected) << c.text;
    }
}

TEST_F(ServerOptionsFixture, ConnectedUsersByKind)
{
    m_options->SetConnectedRegularList("201|202");
    // Leaves one empty name in the list. The same call for the TSP list is why that one reads
    // "[][204]" further down.
    m_options->SetConnectedLAList("");
    m_options->SetConnectedTSPList("");
    m_options->AddConnectedUser("201", CServerOptions::RegularUser); // already there
    EXPECT_EQ(Join(m_options->GetConnectedRegularsList()), "[201][202]");
    m_options->AddConnectedUser("201", CServerOptions::LAUser); // same name, other kind
    EXPECT_TRUE(m_options->IsUserConnected("201", CServerOptions::LAUser));
    EXPECT_TRUE(m_options->IsUserConnected("201", CServerOptions::RegularUser));
    EXPECT_FALSE(m_options->IsUserConnected("201", CServerOptions::TspUser));

    m_options->AddConnectedUser("203", 3); // unknown kind: ignored everywhere
    EXPECT_FALSE(m_options->IsUserConnected("203", 3));
    m_options->UserStatusChanged(true, "203", 3);
    // Takes the kind first and the name second, the reverse of AddConnectedUser. With kind 3 the
    // regular user "201" stays.
    m_options->RemoveConnectedUser(3, "201");
    EXPECT_EQ(Join(m_options->GetConnectedRegularsList()), "[201][202]");

    m_options->UserStatusChanged(true, "204", CServerOptions::TspUser);
    EXPECT_EQ(Join(m_options->GetConnectedTSPList()), "[][204]");
    m_options->UserStatusChanged(false, "201", CServerOptions::RegularUser);
    // Removing a name that is not in the list changes nothing.
    m_options->UserStatusChanged(false, "999", CServerOptions::RegularUser);
    EXPECT_EQ(Join(m_options->GetConnectedRegularsList()), "[202]");
    // The removal touched the list of the given kind only, so the LA entry of the same name is
    // still there.
    EXPECT_TRUE(m_options->IsUserConnected("201", CServerOptions::LAUser));
}

// The setters, AddUser, EditUser, FindUser and the GetCurrent methods work on the working values;
// the plain getters and IsAdminUser read the received ones.
TEST_F(ServerOptionsFixture, WorkingValuesAreSeparateUntilReset)
{
    m_options->SetPBXIP("192.168.1.50");
    m_options->SetPort(7000);
    m_options->SetDisconnectWarningEnabled(true);
    m_options->AddUser(CUser("201", "secret", true));
    EXPECT_EQ(m_options->GetCurrentPBXIP(), "192.168.1.50");
    EXPECT_EQ(m_options->GetCurrentPort(), 7000);
    EXPECT_TRUE(m_options->GetCurrentDisconnectWarningEnabled());
    EXPECT_TRUE(m_options->GetPBXIP().IsEmpty());
    EXPECT_EQ(m_options->GetPort(), -1);
    // 201 was added as an administrator, but only to the working list, so FindUser finds it while
    // IsAdminUser still says no.
    EXPECT_FALSE(m_options->IsAdminUser("201"));
    ASSERT_NE(m_options->FindUser("201"), nullptr);

    m_options->EditUser(CUser("202", "x", false)); // not there: not added
    EXPECT_EQ(m_options->FindUser("202"), nullptr);
    m_options->EditUser(CUser("201", "other", false));
    EXPECT_FALSE(m_options->FindUser("201")->IsAdmin());

    // Copies the received values over the working ones. Nothing was received here, so the address
    // is empty again, the port is -1 and user 201 is gone.
    m_options->ResetTempValues();
    EXPECT_TRUE(m_options->GetCurrentPBXIP().IsEmpty());
    EXPECT_EQ(m_options->GetCurrentPort(), -1);
    EXPECT_EQ(m_options->FindUser("201"), nullptr);
}

TEST_F(ServerOptionsFixture, SaveRefusedWithoutReceivedOptions)
{
    // Has to exist before SaveChanges runs, as it captures what that call logs.
    LogCapture log;
    m_options->SetPBXIP("192.168.1.50");
    // Without a successful GetSettings the save is turned down before the host is called and
    // before the working values are committed, so the received address stays empty.
    EXPECT_FALSE(m_options->SaveChanges());
    EXPECT_EQ(m_host.m_nSends, 0);
    EXPECT_TRUE(m_options->GetPBXIP().IsEmpty());
    EXPECT_TRUE(log.Contains("SaveChanges refused"));
}
