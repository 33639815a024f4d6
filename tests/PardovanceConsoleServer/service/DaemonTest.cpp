// The Communications Manager program itself, run in a temporary root.
#include "ServerServiceApp.h"
#include "ServiceControl.h"
#include "ServiceTestSupport.h"
#include "TrayChannel.h"
#include "TrayEvents.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Runs the daemon as a child process and judges it from outside, by its log, tray event states,
// pid file, instance lock, configuration file, console port and exit code. The fixture gives a
// test its own root folder and free port and writes the configuration before a daemon starts.
// StartListening goes through Start and then waits for the log line that names the port, so a test
// that connects or signals afterwards meets a daemon that is up. Tests usually end it with SIGTERM
// and wait for its exit before checking what it left behind.
class DaemonTest : public ::testing::Test
{
protected:
    // The members are declared further down but are initialised before this body runs, so root and
    // port are ready here. The daemon reads its port from this file, which therefore has to exist
    // before Start.
    DaemonTest() { WriteServerConfig(root, port); }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args = {},
                                        std::map<std::string, std::string> environment = {},
                                        const std::string& workingDir = "")
    {
        // emplace leaves a key that is already there alone, so an entry passed by the caller wins
        // over these defaults. The systemd test relies on this to put its socket path in place of
        // the empty NOTIFY_SOCKET. The map is taken by value, so the caller's own copy stays as it
        // was.
        environment.emplace("HALVENDRIX_ROOT", root.Path());
        environment.emplace("XDG_CONFIG_HOME", root / "home/.config");
        environment.emplace("NOTIFY_SOCKET", "");
        // No DNS-SD here: the program neither waits for a PBX advertisement nor advertises itself
        // beside the tests that look for it.
        environment.emplace("HALVENDRIX_PBX_SEARCH_MS", "0");
        environment.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root / "no-bus");
        auto daemon = std::make_unique<ChildProcess>(DaemonPath(), args, environment, workingDir);
        EXPECT_TRUE(daemon->Started());
        return daemon;
    }

    // Starts the daemon and waits until it listens for consoles.
    std::unique_ptr<ChildProcess> StartListening(const std::vector<std::string>& args = {},
                                                 std::map<std::string, std::string> environment = {})
    {
        auto daemon = Start(args, std::move(environment));
        // An EXPECT, since gtest's ASSERT macros need a function that returns void. After a
        // failure here the test goes on with a daemon that may not be listening, and the log
        // printed with it is the place to look first.
        EXPECT_TRUE(LogContains(root, "Listening for consoles on port " + std::to_string(port)))
            << TestRoot::ReadFile(DaemonLogPath(root));
        return daemon;
    }

    // Picks one character out of the state string: '1' is set, '0' is reset, and '-' appears where
    // no daemon has published a state. at() throws if the string is too short for the event.
    char Event(ETrayEvent event) { return TrayEventStatesSeenOutside(runtimeDir).at(event); }

    // Tries to take the lock itself, without blocking. flock belongs to the open file description,
    // so this fresh open competes with the daemon's. A refusal means the lock is held; if the
    // attempt succeeds, close gives the lock up again at once. A file that cannot be opened counts
    // as not held.
    bool InstanceLockHeld()
    {
        std::string path = runtimeDir + "/PardovanceConsoleServer_EABE67EA_0B77_4c5a_82E3_BD15D757A0AC.lock";
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return held;
    }

    std::string Log() { return TestRoot::ReadFile(DaemonLogPath(root)); }

    std::string ConfigPath() { return root / "opt/halvendrix/Communication Manager/ACServerConfig.xml"; }
    // Lets a test notice that the file was replaced by another one, even by one with the same
    // text. 0 stands for a file that cannot be examined.
    ino_t ConfigInode()
    {
        struct stat st;
        return stat(ConfigPath().c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // The order matters: runtimeDir is built from root, so root has to be declared first.
    TestRoot root;
    int port = FreePort();
    std::string runtimeDir = root / "run/halvendrix";
};

// Returns 0 when the server accepted the connection and then closed it in an orderly way, and 1 if
// it sent a byte instead. -1 means that the connection was refused, or that recv failed, for
// instance because nothing came within the time limit.
int ConnectAndReadEof(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    // Without a limit, a server that kept the connection open would block recv, and the whole test
    // run, for good. After 5 seconds recv returns -1, which the callers expecting 0 report as a
    // failure.
    struct timeval timeout = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Bytes that are no console message (no trailer): the console server ends the connection.
    static const char notAMessage[] = {0x2B, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'};
    (void)!send(fd, notAMessage, sizeof notAMessage, MSG_NOSIGNAL);
    char byte;
    int n = static_cast<int>(recv(fd, &byte, 1, 0));
    close(fd);
    return n;
}

// Positions of the texts in the log must rise in the order given.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const std::string& text : texts)
    {
        size_t found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing or out of order in:\n" << log;
        // The search goes on behind the match, so a text listed twice has to occur twice.
        // "Version: 7.31.001" given two times in a row is not satisfied by a single log entry.
        at = found + text.size();
    }
}
} // namespace

TEST_F(DaemonTest, StartsInTheForegroundAndStopsInOrderOnSigterm)
{
    auto daemon = StartListening();
    std::string log = Log();
    ExpectInOrder(log, {"**************** New Instance *************************", "Version: 7.31.001",
                        "Version: 7.31.001", "System info (Version): ", "System info (SP Info): ",
                        "Run mode set to: 'Hidden Application'", "ServerConnectionStateSTATE_DISCONNECTED",
                        "m_RunAsService: 0", "Starting server"});
    // Command line options are logged with this prefix, as the install test shows; this daemon was
    // started with none.
    EXPECT_EQ(log.find("Option: "), std::string::npos);

    // Ten events, all reset: nothing has connected to a PBX and no exit has been announced. Ten
    // dashes would mean that no state was published at all.
    EXPECT_EQ(TrayEventStatesSeenOutside(runtimeDir), "0000000000");
    EXPECT_TRUE(InstanceLockHeld());
    // Its pid file names it, and says it serves once it does.
    EXPECT_TRUE(WaitFor([&] {
        // The second line of the pid file may come later than the log entry StartListening waited
        // for, so the content is polled for and not read once.
        return TestRoot::ReadFile(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid") ==
               std::to_string(daemon->Pid()) + "\nrunning\n";
    }));
    EXPECT_EQ(ConnectAndReadEof(port), 0) << "listens, and closes a connection that sends no message";

    // The configuration was rewritten with this host's addresses as the server addresses.
    std::string config = TestRoot::ReadFile(ConfigPath());
    EXPECT_NE(config.find("<fileVersion>1</fileVersion>"), std::string::npos) << config;
    EXPECT_NE(config.find("<ServerPortNumber>" + std::to_string(port) + "</ServerPortNumber>"),
              std::string::npos);
    std::vector<CString> addresses;
    CServerServiceApp::GetHostIPs(addresses);
    for (const CString& address : addresses)
        EXPECT_NE(config.find("<ServerIP>" + address.str() + "</ServerIP>"), std::string::npos) << config;
    EXPECT_EQ(config.find("<ServerIP>127."), std::string::npos);

    daemon->Signal(SIGTERM);
    int code = -1;
    ASSERT_TRUE(daemon->WaitExit(code));
    EXPECT_EQ(code, 0);
    // The log is searched from its beginning again, and STATE_DISCONNECTED is already there from
    // the start-up. Because STATE_DISCONNECTING comes before it in this list, only an entry
    // written during the shutdown can match.
    ExpectInOrder(Log(), {"Stop signal 15 received", "ServerConnectionStateSTATE_DISCONNECTING",
                          "ServerConnectionStateSTATE_DISCONNECTED", "ServerShuttingDown 0",
                          "Console server stopped", "nExit: 0"});
    EXPECT_EQ(Event(TRAY_GRACIOUS_EXIT), '1');
    EXPECT_FALSE(InstanceLockHeld());
    EXPECT_FALSE(std::filesystem::exists(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid"));
    EXPECT_EQ(ConnectAndReadEof(port), -1) << "no longer listens";
}

TEST_F(DaemonTest, SecondInstanceEndsWithoutTouchingTheFirstOnesEvents)
{
    auto first = StartListening();
    // The tray monitor has asked for a planned restart.
    SetTrayEventOutside(runtimeDir, TRAY_AUTO_RESTART);
    // Taken only once the first instance listens, because that instance rewrites the configuration
    // while starting and an earlier number could be out of date.
    ino_t config = ConfigInode();

    auto second = Start();
    int code = -1;
    ASSERT_TRUE(second->WaitExit(code));
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(LogContains(root, "Another Instance already running"));
    // It wrote its own file beside the running one's, which it did not touch.
    EXPECT_NE(TestRoot::ReadFile(root / "opt/halvendrix/Logs/Communication Manager/HalvendrixConsoleCommunicationManager-2.log")
                  .find("Another Instance already running"),
              std::string::npos);
    EXPECT_EQ(TestRoot::ReadFile(DaemonLogPath(root)).find("Another Instance already running"), std::string::npos);
    std::string states = TrayEventStatesSeenOutside(runtimeDir);
    EXPECT_EQ(states[TRAY_AUTO_RESTART], '1') << "the pending restart request survives";
    EXPECT_EQ(states[TRAY_GRACIOUS_EXIT], '0') << "the running service did not exit";
    EXPECT_EQ(ConfigInode(), config) << "the second instance rewrote the configuration";
    EXPECT_TRUE(first->Running());
    EXPECT_EQ(TestRoot::ReadFile(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid"),
              std::to_string(first->Pid()) + "\nrunning\n");
    EXPECT_EQ(ConnectAndReadEof(port), 0);

    first->Signal(SIGTERM);
    ASSERT_TRUE(first->WaitExit(code));
    EXPECT_EQ(code, 0);
    // The pending TRAY_AUTO_RESTART makes the difference: the same SIGTERM without it logs
    // "ServerShuttingDown 0". The request is used up by this, so the event is reset afterwards.
    EXPECT_TRUE(LogContains(root, "ServerShuttingDown 1")) << "consoles hear of the planned restart";
    EXPECT_EQ(Event(TRAY_AUTO_RESTART), '0');
    EXPECT_EQ(Event(TRAY_GRACIOUS_EXIT), '1');
}

TEST_F(DaemonTest, TrayRequestsFromAnotherProcessAreTakenAndReset)
{
    auto daemon = StartListening();

    // The event names run against their effect: as the log lines show,
    // TRAY_SERVER_DISCONNECT_REQUEST asks for a connection to the PBX and
    // TRAY_SERVER_CONNECT_REQUEST for a disconnection. Swapping them to fit the names would break
    // the tests here. The daemon resets the event to show that it took the request.
    SetTrayEventOutside(runtimeDir, TRAY_SERVER_DISCONNECT_REQUEST);
    EXPECT_TRUE(WaitFor([&] { return Event(TRAY_SERVER_DISCONNECT_REQUEST) == '0'; }));
    EXPECT_TRUE(LogContains(root, "The tray monitor asks for a connection to the PBX"));
    EXPECT_TRUE(LogContains(root, "announce: 1"));

    SetTrayEventOutside(runtimeDir, TRAY_SERVER_CONNECT_REQUEST);
    EXPECT_TRUE(WaitFor([&] { return Event(TRAY_SERVER_CONNECT_REQUEST) == '0'; }));
    EXPECT_TRUE(LogContains(root, "The tray monitor asks for a disconnection from the PBX"));

    // The answer is the service's own: the tray may clear it, never set it.
    EXPECT_NE(SendTrayRequestOutside(runtimeDir, true, TRAY_ACTIVITY_PRESENT), "1");
    SetTrayEventOutside(runtimeDir, TRAY_REQUEST_ACTIVITY_STATE);
    // TRAY_ACTIVITY_PRESENT means something only after this event is set. A '0' read earlier could
    // just as well mean that the daemon had not answered yet.
    EXPECT_TRUE(WaitFor([&] { return Event(TRAY_ACTIVITY_STATE_DETERMINED) == '1'; }));
    std::string states = TrayEventStatesSeenOutside(runtimeDir);
    EXPECT_EQ(states[TRAY_REQUEST_ACTIVITY_STATE], '0');
    EXPECT_EQ(states[TRAY_ACTIVITY_PRESENT], '0') << "no PBX link, no activity";

    daemon->Signal(SIGTERM);
    int code = -1;
    ASSERT_TRUE(daemon->WaitExit(code));
    EXPECT_EQ(code, 0);
}

TEST_F(DaemonTest, WhatAnAdministratorDoesToTheTrayChannelLeavesItServing)
{
    auto daemon = StartListening();
    // Its published state truncated, garbled and replaced; the request socket sent garbage, a
    // flood, and connections that hang up or hold still.
    const std::string state = runtimeDir + "/" + TrayChannel::kStateFileName;
    TestRoot::WriteFile(state, "");
    TestRoot::WriteFile(state, std::string(4096, '\x55'));
    std::filesystem::remove(state);
    TestRoot::WriteFile(state, "HVTS");
    struct sockaddr_un address;
    socklen_t length = 0;
    int dirFd = -1;
    // dirFd may come back as an open descriptor that goes with the address. It is kept until the
    // last connectToIt call and closed only then; -1 means there is none to close.
    ASSERT_TRUE(TrayChannel::SocketAddressFor(runtimeDir, address, length, dirFd));
    auto connectToIt = [&]
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<struct sockaddr*>(&address), length), 0);
        return fd;
    };
    int garbage = connectToIt();
    ASSERT_EQ(send(garbage, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL), 18);
    // Sends nothing and stays open during the flood, so the daemon has to deal with the other
    // connections while this one is idle.
    int holding = connectToIt();
    std::string flood;
    for (int i = 0; i < 1000; ++i)
    {
        // These are well-formed requests, unlike the garbage above. 1000 of them go out on each of
        // 20 connections, up to 20,000 in all, and MSG_DONTWAIT keeps the test from hanging when
        // the daemon does not read fast enough; what does not fit is dropped.
        auto bytes = TrayChannel::EncodeRequest({TrayChannel::Op::Set, TRAY_SERVER_DISCONNECT_REQUEST});
        flood.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    for (int i = 0; i < 20; ++i)
    {
        int fd = connectToIt();
        (void)!send(fd, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
    }
    EXPECT_TRUE(WaitFor([&] { return LogContains(root, "A malformed tray request from uid"); }));

    // The tray's own requests are taken all the same, and the daemon runs on.
    close(holding);
    close(garbage);
    if (dirFd >= 0)
        close(dirFd);
    // The flood used the other request, so the log line awaited next can only come from this one
    // and proves that a request sent after the flood got through.
    SetTrayEventOutside(runtimeDir, TRAY_SERVER_CONNECT_REQUEST);
    EXPECT_TRUE(WaitFor([&] { return LogContains(root, "The tray monitor asks for a disconnection from the PBX"); }));
    EXPECT_EQ(Event(TRAY_GRACIOUS_EXIT), '0') << "the daemon published its state again, whole";
    EXPECT_EQ(ConnectAndReadEof(port), 0) << "still serves consoles";
    daemon->Signal(SIGTERM);
    int code = -1;
    ASSERT_TRUE(daemon->WaitExit(code));
    EXPECT_EQ(code, 0);
}

TEST_F(DaemonTest, UnderSystemdItSpeaksTheNotifyProtocol)
{
    std::string path = root / "notify.sock";
    int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The socket has to be bound before the daemon starts, or its first notification would have
    // nowhere to go. The zeroed address and the copy of one byte less than the field keep the path
    // terminated.
    ASSERT_EQ(bind(notify, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    struct timeval timeout = {10, 0};
    setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Datagrams without the wanted text are read and thrown away, so calls must follow the order
    // in which the daemon sends: READY=1 first, STOPPING=1 later. It gives up with false when 10
    // seconds pass without a datagram.
    auto receiveUntil = [&](const std::string& wanted)
    {
        char buffer[512];
        for (;;)
        {
            ssize_t n = recv(notify, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            if (std::string(buffer, static_cast<size_t>(n)).find(wanted) != std::string::npos)
                return true;
        }
    };

    auto daemon = Start({}, {{"NOTIFY_SOCKET", path}});
    EXPECT_TRUE(receiveUntil("READY=1"));
    EXPECT_TRUE(LogContains(root, "Run mode set to: 'Service'"));
    // No wait for the log here: READY=1 has arrived, and by then the port must already accept
    // consoles.
    EXPECT_EQ(ConnectAndReadEof(port), 0);

    daemon->Signal(SIGTERM);
    EXPECT_TRUE(receiveUntil("STOPPING=1"));
    int code = -1;
    ASSERT_TRUE(daemon->WaitExit(code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(LogContains(root, "dwCtrlCode: 1"));
    EXPECT_EQ(Event(TRAY_GRACIOUS_EXIT), '1');
    close(notify);
}

TEST_F(DaemonTest, ABusyServerPortEndsTheProgramWithAFailure)
{
    int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Holds the daemon's configured port before it starts, so that its own bind has to fail.
    ASSERT_EQ(bind(taken, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);

    // Its supervisor sees a failure and starts it again later.
    auto daemon = Start();
    int code = -1;
    ASSERT_TRUE(daemon->WaitExit(code));
    EXPECT_EQ(code, 1);
    // The error number is logged in hexadecimal: 0x62 is 98, which is EADDRINUSE on Linux.
    EXPECT_TRUE(LogContains(root, "Failed to bind socket: 0x62"));
    EXPECT_TRUE(LogContains(root, "cannot listen for consoles on port " + std::to_string(port)));
    // A failed start must clean up as well. A lock or pid file left behind would make it look as
    // if an instance were still running.
    EXPECT_FALSE(InstanceLockHeld());
    EXPECT_FALSE(std::filesystem::exists(runtimeDir + "/HalvendrixConsoleCommunicationManager.pid"));
    close(taken);
}

// Started as root where another account could write the folders it uses (the machine's own root,
// or a root folder another account may write), the program takes the service's account before it
// opens anything, and refuses to start where that account does not exist: it then makes, writes
// and changes nothing there.
TEST_F(DaemonTest, StartedAsRootWithoutTheServicesAccountItRefusesAndTouchesNothing)
{
    // Only root can switch to another account, and the refusal needs that account to be absent, so
    // both conditions are checked before anything is changed.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (getpwnam("halvendrix"))
        GTEST_SKIP() << "this machine has the service's account: the program would run as it";
    struct Case
    {
        const char* name;
        std::string root;
        mode_t mode; // of the test root
    } cases[] = {
        {"the test root writable by every account", root.Path(), 0777},
        {"the test root writable by a group", root.Path(), 0770},
        {"the machine's root by another name", root.Path() + "/../../", 0700},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(root.Path().c_str(), c.mode), 0);
        // Lies beside the test root and not in it, so that capturing the output creates nothing in
        // the folder under test. For a root of /tmp/abc the path comes to /tmp/abc.err.
        const std::string errors = root / "../" + std::filesystem::path(root.Path()).filename().string() + ".err";
        std::map<std::string, std::string> environment = {{"HALVENDRIX_ROOT", c.root}};
        auto before = std::filesystem::directory_iterator(runtimeDir);
        // A default-constructed directory_iterator is the end position, so an iterator equal to it
        // right after opening means an empty folder. The same comparison after the run shows
        // whether an empty folder has gained an entry.
        const bool wasEmpty = before == std::filesystem::directory_iterator();
        // Built directly because Start has no parameter for the file that takes the error output,
        // and the refusal is read from there since no log may be written.
        ChildProcess daemon(DaemonPath(), {},
                            {{"HALVENDRIX_ROOT", c.root}, {"NOTIFY_SOCKET", ""}, {"HALVENDRIX_PBX_SEARCH_MS", "0"}},
                            "", errors);
        int code = -1;
        ASSERT_TRUE(daemon.WaitExit(code));
        EXPECT_EQ(code, 1);
        const std::string said = TestRoot::ReadFile(errors);
        std::filesystem::remove(errors);
        EXPECT_NE(said.find("started as root, and there is no account halvendrix to run as"), std::string::npos)
            << said;
        EXPECT_FALSE(std::filesystem::exists(DaemonLogPath(root))) << "a log was written";
        EXPECT_EQ(wasEmpty, std::filesystem::directory_iterator(runtimeDir) == std::filesystem::directory_iterator())
            << "something was made in the run-time folder";
        // symlink_status looks at the entry itself, so even a link that points nowhere would be
        // noticed. This is the machine's real folder, which the third case could reach because its
        // root climbs two levels up from the test root.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("/run/halvendrix")));
    }
    // The cases left the root with whatever mode came last. Unless it is back to root-only access,
    // the start below could be refused like the ones above.
    ASSERT_EQ(chmod(root.Path().c_str(), 0700), 0);
    // Under a root folder that root alone may write (as every other test here), it runs as root.
    auto daemon = StartListening();
    daemon->Signal(SIGTERM);
    int code = -1;
    EXPECT_TRUE(daemon->WaitExit(code));
    EXPECT_EQ(code, 0);
}

TEST_F(DaemonTest, InstallAndUninstallWriteAndRemoveAUnitForThisVeryProgram)
{
    std::string units = root / "units";
    std::filesystem::create_directories(units);
    std::string calls = root / "calls.log";
    std::string systemctl = root / "systemctl";
    std::string useradd = root / "useradd";
    // Stands in for systemctl, so the machine's own units stay untouched. It records its
    // arguments, lets FAKE_ENABLE_RC decide the result of enable, and answers show with a loaded,
    // inactive unit; any other command succeeds.
    TestRoot::WriteFile(systemctl,
                        "#!/bin/sh\necho \"systemctl $*\" >> '" + calls +
                            "'\n[ \"$1\" = enable ] && exit \"${FAKE_ENABLE_RC:-0}\"\n"
                            "[ \"$1\" = show ] && printf 'LoadState=loaded\\nActiveState=inactive\\n'\n"
                            "exit 0\n");
    TestRoot::WriteFile(useradd, "#!/bin/sh\necho \"useradd $*\" >> '" + calls + "'\n");
    chmod(systemctl.c_str(), 0755);
    chmod(useradd.c_str(), 0755);
    std::map<std::string, std::string> environment{{"HALVENDRIX_SYSTEMD_UNIT_DIR", units},
                                                   {"HALVENDRIX_SYSTEMCTL", systemctl},
                                                   {"HALVENDRIX_USERADD", useradd}};

    // Started from another folder: the unit names the program's own path, not the folder.
    auto install = Start({"-install"}, environment, root / "home");
    int code = -1;
    ASSERT_TRUE(install->WaitExit(code));
    EXPECT_EQ(code, 0);
    std::string unit = TestRoot::ReadFile(units + "/HalvendrixConsoleCommunicationManager.service");
    // The unit is expected to hold the path with its links resolved, so the same is done to the
    // path used for starting.
    std::string program = std::filesystem::canonical(DaemonPath()).string();
    EXPECT_NE(unit.find("ExecStart=\"" + program + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(unit.find("User=halvendrix\n"), std::string::npos);
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << "a failed start is tried again";
    EXPECT_EQ(install->Output(), "installed " + units +
                                     "/HalvendrixConsoleCommunicationManager.service; start it with: systemctl start "
                                     "HalvendrixConsoleCommunicationManager\n");
    // The root comes from the environment of the installing process. systemd would not pass that
    // on, so the unit has to carry it for the service to find the same folders.
    EXPECT_NE(unit.find("Environment=\"HALVENDRIX_ROOT=" + root.Path() + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(
        TestRoot::ReadFile(calls).find("systemctl enable HalvendrixConsoleCommunicationManager.service"),
        std::string::npos);
    EXPECT_TRUE(LogContains(root, "Option: \"-install\""));
    EXPECT_EQ(TrayEventStatesSeenOutside(runtimeDir), "----------") << "installing touches no tray event";
    EXPECT_FALSE(InstanceLockHeld());

    auto uninstall = Start({"-uninstall"}, environment);
    ASSERT_TRUE(uninstall->WaitExit(code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(std::filesystem::exists(units + "/HalvendrixConsoleCommunicationManager.service"));
    EXPECT_NE(
        TestRoot::ReadFile(calls).find("systemctl disable HalvendrixConsoleCommunicationManager.service"),
        std::string::npos);

    auto again = Start({"-uninstall"}, environment);
    ASSERT_TRUE(again->WaitExit(code));
    EXPECT_EQ(code, 1) << "nothing left to remove";

    // Makes the fake enable exit with 1. The installation must then fail as a whole and take back
    // the unit file, leaving nothing half installed.
    environment["FAKE_ENABLE_RC"] = "1";
    auto failing = Start({"-install"}, environment);
    ASSERT_TRUE(failing->WaitExit(code));
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(units + "/HalvendrixConsoleCommunicationManager.service"));
}

TEST_F(DaemonTest, PidFileSupervisorStartsFindsAndStopsIt)
{
    // This daemon is not started through Start but inherits the test's own environment. A
    // NOTIFY_SOCKET left there by whatever runs the tests would switch it to service mode.
    unsetenv("NOTIFY_SOCKET");
    CServiceControlSettings settings;
    settings.programDir = BuildDir() + "/bin";
    settings.runtimeDir = runtimeDir;
    CPidFileServiceControl control(settings);
    const std::string name = "HalvendrixConsoleCommunicationManager";
    // Whatever happens below, no detached daemon outlives the test.
    struct Reaper
    {
        CPidFileServiceControl& control;
        const std::string& name;
        ~Reaper()
        {
            // RunningPid gives 0 when nothing runs, and the check is vital: kill with pid 0 would
            // hit the test's own process group. The reaper is declared after control and name, so
            // it is destroyed before the objects it refers to.
            if (int pid = control.RunningPid(name))
                kill(pid, SIGKILL);
        }
    } reaper{control, name};

    DWORD state = 0;
    ASSERT_TRUE(control.Query(name, state));
    EXPECT_EQ(state, SERVICE_STOPPED);
    ASSERT_TRUE(control.Start(name)); // the started program inherits this root (TestRoot set it)
    // Start returns before the daemon serves, so the state is queried again and again until it is
    // running.
    EXPECT_TRUE(WaitFor([&] { return control.Query(name, state) && state == SERVICE_RUNNING; }));
    EXPECT_TRUE(LogContains(root, "Listening for consoles on port " + std::to_string(port)));
    EXPECT_FALSE(control.Start(name)) << "already running";

    EXPECT_TRUE(control.Stop(name, 15000));
    ASSERT_TRUE(control.Query(name, state));
    EXPECT_EQ(state, SERVICE_STOPPED);
    EXPECT_TRUE(LogContains(root, "nExit: 0"));
    EXPECT_EQ(Event(TRAY_GRACIOUS_EXIT), '1');
}

TEST_F(DaemonTest, ACrashLeavesADumpAndNoGracefulExit)
{
    std::string data = root / "data";
    auto daemon = StartListening({}, {{"XDG_DATA_HOME", data}});
    daemon->Signal(SIGSEGV);
    int code = -1;
    ASSERT_TRUE(daemon->WaitExit(code));
    EXPECT_NE(code, 0);
    std::string folder = data + "/Halvendrix Console/Diagnostics";
    bool dumped = false;
    // With an error code the iterator does not throw when the folder is missing. The loop then
    // runs zero times, and the test fails with the message about the missing dump.
    std::error_code ec;
    // Only the beginning of the name is compared, up to the pid of this daemon, so a dump of
    // another process does not count and whatever follows the pid is left open.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        dumped = dumped || entry.path().filename().string().rfind(
                               "DUMP_7.31.001.04-" + std::to_string(daemon->Pid()), 0) == 0;
    EXPECT_TRUE(dumped) << "no crash dump in " << folder;
    // The tray monitor tells a crash from a stop by this event.
    EXPECT_EQ(Event(TRAY_GRACIOUS_EXIT), '0');
}
