/*
 * Sets up the surroundings in which a console server test runs. The root comes first, because the
 * log, the registry entries and the machine secrets live in it; the fixture then builds a user
 * registry, hands it to a recording server and listens on a port the system picks. What consoles
 * send ends in the server's overrides, which store it under one mutex, and the tests poll those
 * records until a match or a time-out. Teardown goes the other way, server before registry. The
 * socket helpers at the end work without a server.
 */
#include "NetServerTestSupport.h"

#include "InstallPaths.h"
#include "Logger.h"
#include "MachineSecretsSupport.h"
#include "Registry.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The root is made first, because its creation also makes the machine secrets that belong to it.
CBuiltInAdminLogin BuiltInLogin()
{
    ProcessRoot();
    return TestBuiltInLogin();
}

namespace
{
// The process's root is never destroyed: the log and the registry use it until the process ends. Its
// folder goes at the exit all the same, once the log has ended (a later line would make it again).
std::string g_processRootPath;

// Runs at process exit. With HALVENDRIX_KEEP_TEST_ROOT set to anything, it returns before touching
// the log or the folder, so both can be looked at afterwards.
void RemoveProcessRoot()
{
    if (g_processRootPath.empty() || std::getenv("HALVENDRIX_KEEP_TEST_ROOT"))
        return;
    Logger::Instance().Shutdown();
    // With an error code, a file that cannot be removed does not throw; an exception leaving an
    // exit handler would terminate the process.
    std::error_code ec;
    std::filesystem::remove_all(g_processRootPath, ec);
}
} // namespace

// The lambda initialises a function-local static, so the root is built once, on the first call,
// even when threads race for it. Later calls only return it.
TestRoot& ProcessRoot()
{
    static TestRoot* root = []
    {
        auto* created = new TestRoot();
        // The exit handler works from this copy of the path. It is registered after the string was
        // constructed, so it runs before the string is destroyed.
        g_processRootPath = created->Path();
        std::atexit(RemoveProcessRoot);
        std::string product = GetProductRegistryKeyPath().str();
        CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console Communication Manager",
                                    "InstallDirectory", *created / "opt/halvendrix/Communication Manager");
        CRegistryStore::WriteString(HKEY_LOCAL_MACHINE, product + "Halvendrix Console", "InstallDirectory",
                                    *created / "opt/halvendrix/Console");
        // The machine's secrets, as an installation makes them.
        MakeTestMachineSecrets();
        // Consoles 7.30.x are supported besides the server's own version.
        TestRoot::WriteFile(*created / "opt/halvendrix/Communication Manager/ACSSoftwareSupport.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACSSoftwareSupport><ACClient>"
                            "<ACSwVersion><ACSwVersionNumber>7</ACSwVersionNumber>"
                            "<ACSwRevisionNumber>30</ACSwRevisionNumber><ACSwBuildNumber>-1</ACSwBuildNumber>"
                            "</ACSwVersion></ACClient><ACTSP/><ACLineAppearance/></ACSSoftwareSupport>\n");
        return created;
    }();
    return *root;
}

std::string ReadProcessLog()
{
    // Lines the logger still holds must reach the file before it is read, or a test would miss
    // what was just logged.
    Logger::Instance().Flush();
    return TestRoot::ReadFile(Logger::Instance().CurrentPath());
}

// Takes the place of the real dispatcher: the request is stored with its sender's id and nothing
// is answered.
void CRecordingNetServer::OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back({connection.GetOwnUserID(), message});
}

// Only notes that an admission was due; the base sequence is not called from here.
void CRecordingNetServer::RunAdmissionSequence(CNetServerSocket& connection, EAdmissionVariant eVariant,
                                               const CString& strExt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_admissions.push_back({connection.GetOwnUserID(), eVariant, strExt.str()});
}

// Returns a copy made under the lock, so a test can walk it while further requests arrive.
std::vector<CRecordingNetServer::CRequest> CRecordingNetServer::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<CRecordingNetServer::CAdmission> CRecordingNetServer::Admissions()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_admissions;
}

// Each poll searches from the oldest record, so a request that came before the call matches too,
// and the earliest match wins. *pMessage is written only on a match.
bool CRecordingNetServer::WaitForRequest(long lMessageId, long lUserId, CNetMessage* pMessage, int timeoutMs)
{
    return WaitFor(
        [&]
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const CRequest& request : m_requests)
                if (request.message.GetId() == lMessageId && (lUserId == -1 || request.lUserId == lUserId))
                {
                    if (pMessage)
                        *pMessage = request.message;
                    return true;
                }
            return false;
        },
        timeoutMs);
}

// Here n is the total since the server was built, not the number of new ones. Admissions() takes
// the mutex itself, so the lambda must not hold it.
bool CRecordingNetServer::WaitForAdmissions(size_t n, int timeoutMs)
{
    return WaitFor([&] { return Admissions().size() >= n; }, timeoutMs);
}

std::vector<CUserPermission> TestPermissions()
{
    std::vector<CUserPermission> users(3);
    users[0].m_szExtension = "201";
    users[0].m_szPassword = "secret";
    users[1].m_szExtension = "202";
    users[1].m_szPassword = "pass202";
    users[1].m_bAdminRights = true;
    users[2].m_szExtension = "12345";
    users[2].m_szPassword = "five";
    return users;
}

CNetServerParts TestParts()
{
    return CNetServerParts();
}

void NetServerFixture::SetUp()
{
    ProcessRoot();
    // These settings are static, shared by the connections of the whole process, so each test
    // starts from the defaults whatever ran before.
    CNetServerSocket::SetSettings(CNetConnectionSettings());
    users = std::make_unique<CNetUserManager>();
    // The server gets a plain pointer; the fixture keeps the ownership. It must be set before the
    // server is constructed from parts.
    parts.pUsers = users.get();
    server = std::make_unique<CRecordingNetServer>(TestPermissions(), parts);
    ASSERT_TRUE(server->StartListening(0));
    port = server->GetListeningPort();
    ASSERT_GT(port, 0);
}

void NetServerFixture::TearDown()
{
    // The server stops while the registry it points to still exists; the other order would leave
    // it a dangling pointer.
    server.reset();
    users.reset();
    CNetServerSocket::SetSettings(CNetConnectionSettings());
}

std::unique_ptr<CTestConsole> NetServerFixture::LoggedIn(const std::string& ext, const std::string& pwd)
{
    auto console = std::make_unique<CTestConsole>();
    EXPECT_TRUE(console->Connect(port));
    EXPECT_TRUE(console->Join(kVersion, ext, pwd));
    if (!console->WaitForMessage(UserAuthenticated))
    {
        ADD_FAILURE() << "the login of " << ext << " was not accepted";
        return nullptr;
    }
    return console;
}

CLoopbackListener::CLoopbackListener()
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is zero, so the system picks a free one and getsockname tells which.
    // If a step fails, m_nPort stays 0.
    if (bind(m_fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 8) == 0 &&
        getsockname(m_fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0)
        m_nPort = ntohs(address.sin_port);
}

CLoopbackListener::~CLoopbackListener()
{
    if (m_fd >= 0)
        close(m_fd);
}

int CLoopbackListener::Accept(int timeoutMs)
{
    struct pollfd pfd = {m_fd, POLLIN, 0};
    // A result of 0 is the time-out and -1 an error; both are reported as -1. Without the poll,
    // accept4 would block for good.
    if (poll(&pfd, 1, timeoutMs) != 1)
        return -1;
    return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

std::pair<int, int> TcpPair()
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<struct sockaddr*>(&address), &length);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can connect before it accepts, because the kernel completes the handshake into
    // the listener's backlog.
    connect(client, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    return {accepted, client};
}

// Gathers bytes until nWanted messages are decoded. One read may hold several messages, so more
// than nWanted can come back: asked for 1 with two waiting, it may return both.
std::vector<CQWDMessage> ReadMessages(int fd, size_t nWanted, int timeoutMs)
{
    std::vector<CQWDMessage> messages;
    std::vector<uint8_t> buffer;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (messages.size() < nWanted && std::chrono::steady_clock::now() < end)
    {
        struct pollfd pfd = {fd, POLLIN, 0};
        // Waits in slices of 20 ms, so that the deadline is checked again even when nothing
        // arrives.
        if (poll(&pfd, 1, 20) <= 0)
            continue;
        uint8_t chunk[65536];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buffer.insert(buffer.end(), chunk, chunk + n);
        // TCP keeps no message borders, so this takes out every whole message the buffer holds and
        // leaves an unfinished one for the next read to complete.
        for (;;)
        {
            CQWDMessage message;
            long used = DecodeServerMessage(buffer.data(), buffer.size(), message);
            if (used <= 0)
                break;
            messages.push_back(message);
            buffer.erase(buffer.begin(), buffer.begin() + used);
        }
    }
    return messages;
}
