// The DNS-SD advertisement: its records, and, with the DNS-SD daemon that scripts/test starts on
// loopback, the registration a console's search finds with the client port in its TXT record.
#include "DnsSdBrowser.h"
#include "DnsSdTestSupport.h"
#include "Logger.h"
#include "PVServiceRegistrar.h"
#include "ServiceTestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// How long a step may take before the test calls it hung: far beyond what it takes even on a
// loaded machine, so that it never decides a result.
constexpr auto kHangGuard = std::chrono::seconds(60);

// The services of the Communications Manager's type found by one browse, as a console's search
// sees them (the port is the one of the TXT record).
std::vector<DnsSdService> Browse()
{
    DnsSdBrowser browser("_pv-cc._tcp", 1500);
    browser.start();
    WaitForSingleObject(browser.getDoneEvent(), 10000);
    return browser.getServices();
}

// Whether any Communications Manager of this machine holds the one "_ccserver" name.
bool NameTaken(std::string* holder = nullptr)
{
    for (const DnsSdService& service : Browse())
        if (service.serviceName.rfind("_ccserver", 0) == 0)
        {
            if (holder)
                *holder = service.serviceName + " port " + std::to_string(service.port);
            return true;
        }
    return false;
}

bool Advertised(int clientPort, DnsSdService* found = nullptr)
{
    for (const DnsSdService& service : Browse())
        if (service.port == clientPort)
        {
            if (found)
                *found = service;
            return true;
        }
    return false;
}

// Each step and the time it took go to the test's output, so a run that is slow on a loaded
// machine shows where the time went.
void Step(const char* what)
{
    static Clock::time_point last = Clock::now();
    auto now = Clock::now();
    std::printf(
        "step after %lld ms: %s\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()),
        what);
    std::fflush(stdout);
    last = now;
}

std::string LogText()
{
    Logger::Instance().Flush();
    return TestRoot::ReadFile(Logger::Instance().CurrentPath());
}
void RegistrarIsFoundUntilStopped()
{
    TestRoot root;
    const int clientPort = FreePort();
    CPVServiceRegistrar registrar;
    std::future<bool> registered =
        std::async(std::launch::async, [&] { return registrar.Register(clientPort); });
    // A failed assertion leaves early: the registration is stopped before the future waits for it.
    struct StopOnExit
    {
        CPVServiceRegistrar& registrar;
        ~StopOnExit() { registrar.Stop(); }
    } stopOnExit{registrar};

    DnsSdService found;
    Step("registrar started");
    ASSERT_TRUE(WaitFor([&] { return Advertised(clientPort, &found); }, 20000));
    Step("registrar found");
    EXPECT_EQ(found.serviceName.rfind("_ccserver", 0), 0u) << found.serviceName;
    EXPECT_EQ(found.regType.rfind("_pv-cc._tcp", 0), 0u) << found.regType;
    EXPECT_EQ(found.address, "127.0.0.1");
    CString details = registrar.GetDetailsMessage();
    EXPECT_NE(details.Find("Got a reply for _ccserver"), -1) << details;
    EXPECT_NE(details.Find("._pv-cc._tcp"), -1) << details;
    EXPECT_NE(details.Find("Name now registered and active\n"), -1) << details;

    // The stop wakes the registration's wait; the bound only keeps a hang from holding the run
    // (taking the advertisement back talks to the DNS-SD daemon, which is slow on a loaded machine).
    registrar.Stop();
    ASSERT_EQ(registered.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(registered.get()) << "a reply was processed";
    Step("registrar stopped");
    EXPECT_TRUE(WaitFor([&] { return !Advertised(clientPort); }, 20000)) << "withdrawn";
    Step("registrar withdrawn");

    // After a stop a new registration is withdrawn without waiting for a stop of its own.
    std::future<bool> again = std::async(std::launch::async, [&] { return registrar.Register(clientPort); });
    ASSERT_EQ(again.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_FALSE(again.get());
    EXPECT_NE(LogText().find("szName: _ccserver, szType: _pv-cc._tcp"), std::string::npos);
}

void ProgramAdvertisesItsServerPort()
{
    TestRoot root;
    const int serverPort = FreePort();
    RecordInstallation(root);
    TestRoot::WriteFile(root / "opt/halvendrix/Communication Manager/ACServerConfig.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSConfig>\n"
                        "  <PardovanceHostIP>127.0.0.1</PardovanceHostIP>\n"
                        "  <PardovancePortNumber>" +
                            std::to_string(FreePort()) +
                            "</PardovancePortNumber>\n"
                            "  <ServerPortNumber>" +
                            std::to_string(serverPort) + "</ServerPortNumber>\n</ACSConfig>\n");
    ChildProcess daemon(DaemonPath(), {},
                        {{"HALVENDRIX_ROOT", root.Path()},
                         {"XDG_CONFIG_HOME", root / "home/.config"},
                         {"NOTIFY_SOCKET", ""},
                         {"HALVENDRIX_PBX_SEARCH_MS", "0"}});
    ASSERT_TRUE(daemon.Started());
    Step("program started");
    ASSERT_TRUE(WaitFor([&] { return Advertised(serverPort); }, 20000))
        << TestRoot::ReadFile(DaemonLogPath(root));
    Step("program found");

    daemon.Signal(SIGTERM);
    int code = -1;
    ASSERT_TRUE(daemon.WaitExit(code));
    EXPECT_EQ(code, 0);
    Step("program ended");
    EXPECT_TRUE(LogContains(root, "Registered service with Bonjour"));
    EXPECT_TRUE(WaitFor([&] { return !Advertised(serverPort); }, 20000))
        << "withdrawn when the service stops";
    Step("program withdrawn");
}
} // namespace

TEST(ServiceAdvertisement, RecordsCarryTheClientPortAndTheProcessId)
{
    EXPECT_EQ(CPVServiceRegistrar::MakeTxtRecord(6062), std::string("\x04"
                                                                    "6062",
                                                                    5));
    EXPECT_EQ(CPVServiceRegistrar::MakeTxtRecord(80), std::string("\x02"
                                                                  "80",
                                                                  3));
    EXPECT_EQ(CPVServiceRegistrar::SrvPortFromProcessId(4660), htons(4660));
    EXPECT_EQ(CPVServiceRegistrar::SrvPortFromProcessId(70000), htons(70000 - 65536)) << "the low 16 bits";
}

// One test holds the name: the DNS-SD daemon refuses a second registration of "_ccserver" on the
// same machine, so the registrar alone and the program take their turns here.
TEST(ServiceAdvertisement, IsFoundOnLoopbackWithTheClientPortWhileItRuns)
{
    REQUIRE_DNSSD_DAEMON();
    // A program left running (by a crashed test, or started by hand) keeps the name: then neither
    // registration here can succeed, which is told at once rather than after every wait.
    std::string holder;
    ASSERT_TRUE(WaitFor([&] { return !NameTaken(&holder); }, 20000))
        << "another Communications Manager on this machine holds the name: " << holder;
    {
        SCOPED_TRACE("the registrar");
        RegistrarIsFoundUntilStopped();
    }
    {
        SCOPED_TRACE("the program");
        ProgramAdvertisesItsServerPort();
    }
}
