// What the end-to-end tests share: a site under test - a temporary runtime root, the PBX simulator
// with the small office of tools/pbxsim/sites, and the real Communications Manager program against
// it on loopback - and scripted consoles that log in to it.
//
// The site's users: 201 (administrator), 202, 203 (administrator) and 204, each with its own
// password; their extensions are 11001 to 11004 of the simulated site.
#pragma once

#include "CPbxSimulator.h"
#include "CScriptedConsole.h"
#include "ServiceTestSupport.h"
#include "TestRoot.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

struct CSiteUser
{
    std::string extension;
    std::string password;
    bool bAdmin = false;
    int url = 0;
};

// The configured users and the simulated site's extension of each.
std::vector<CSiteUser> SiteUsers();
const CSiteUser& SiteUser(const std::string& extension);

class CSiteUnderTest
{
public:
    CSiteUnderTest();
    // The same with a site of the caller's (the small office of tools/pbxsim/sites by default).
    explicit CSiteUnderTest(CSimSite site);
    ~CSiteUnderTest();
    CSiteUnderTest(const CSiteUnderTest&) = delete;
    CSiteUnderTest& operator=(const CSiteUnderTest&) = delete;

    // The configuration file as the site starts with it: the site's users and extraUsers.
    std::string ConfigurationText() const;
    // Writes it again (after extraUsers changed).
    void WriteConfiguration();
    std::string ConfigurationPath() const;
    // Starts the Communications Manager and waits until it holds the PBX link (the tray's
    // "connected" event set); false when it did not within the time.
    bool Start(int timeoutMs = 20000);
    // Starts it without waiting for anything.
    bool Launch();
    void Stop();
    bool IsConnectedToPbx();
    // Not connected and not between two states, as the tray sees it.
    bool IsSettledDisconnected();
    bool WaitForConnectedToPbx(int timeoutMs = 20000);

    // A console connected to the Communications Manager (retried while it starts).
    std::unique_ptr<CScriptedConsole> Connect();
    // A console logged in as the user, holding the site (its loads through InitialLoadFinished);
    // null with a test failure when it could not.
    std::unique_ptr<CScriptedConsole> LogIn(const std::string& extension);

    std::string Log();
    int CountInLog(const std::string& text);
    // The text of every file of the daemon's log set, the older ones first (the current one last),
    // and how often a text stands in it.
    std::string AllLogs();
    int CountInAllLogs(const std::string& text);
    // Waits until what was logged so far has reached the files: the line of a PBX event's broadcast
    // made after it has (a do-not-disturb change of extension 11005; the files may roll over).
    bool LogFlushed();

    TestRoot root;
    CPbxSimulator sim;
    int serverPort = 0;
    std::unique_ptr<ChildProcess> daemon;
    // Extra environment for the program.
    std::map<std::string, std::string> environment;
    // Where the program's standard error goes (nowhere when empty).
    std::string errorFile;
    // Users configured besides the site's own (set before Start, then WriteConfiguration).
    std::vector<CSiteUser> extraUsers;

    static CSimSite SmallOffice();

private:
    bool m_bDnd = false;
};

// Polls the condition every intervalMs; false when it did not hold within the time.
bool PollUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 20);

// A record read from a message.
template <class Record> Record ReadRecord(const CNetMessage& message)
{
    Record record;
    ConsoleProtocol::Read(message, record);
    return record;
}

class E2ETest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(site.Start()) << site.Log(); }
    CSiteUnderTest site;
};
