// What the console server tests share: a runtime root for the process, a server whose request
// dispatcher and admission sequence record what reaches them, a fixture that runs that server on
// a free loopback port with the user registry, and TCP connection pairs on loopback.
#pragma once

#include "BuiltInAdminLogin.h"
#include "NetServer.h"
#include "NetServerSocket.h"
#include "NetUserManager.h"
#include "RawTestConsole.h"
#include "TestConsole.h"
#include "TestRoot.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The root of this test process (created on first use, the installation recorded in it).
TestRoot& ProcessRoot();
// Everything the process logged so far.
std::string ReadProcessLog();

class CRecordingNetServer : public CNetServer
{
public:
    struct CRequest
    {
        long lUserId;
        CNetMessage message;
    };
    struct CAdmission
    {
        long lUserId;
        EAdmissionVariant eVariant;
        std::string strExt;
    };

    using CNetServer::CNetServer;
    ~CRecordingNetServer() override { Stop(); }

    void OnConsoleRequest(CNetServerSocket& connection, CNetMessage& message) override;
    void RunAdmissionSequence(CNetServerSocket& connection, EAdmissionVariant eVariant,
                              const CString& strExt) override;

    // Serves a socket as if it had been accepted from the address (on the server's loop).
    void AcceptConnectionFrom(int fd, const std::string& strAddress)
    {
        GetEventLoop()->Post([this, fd, strAddress] { AcceptConnection(fd, strAddress); });
    }

    std::vector<CRequest> Requests();
    std::vector<CAdmission> Admissions();
    // Waits for a request with the id from the user (any user with -1).
    bool WaitForRequest(long lMessageId, long lUserId = -1, CNetMessage* pMessage = nullptr,
                        int timeoutMs = 10000);
    bool WaitForAdmissions(size_t n, int timeoutMs = 10000);

private:
    std::mutex m_mutex;
    std::vector<CRequest> m_requests;
    std::vector<CAdmission> m_admissions;
};

// The built-in administrator login made for the process's root.
CBuiltInAdminLogin BuiltInLogin();

// The users of the tests: "201" (password "secret"), "202" (administrator, "pass202"), "12345"
// ("five").
std::vector<CUserPermission> TestPermissions();
// What the tests hand their servers: nothing.
CNetServerParts TestParts();
constexpr const char* kVersion = "7.31.1";

class NetServerFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A console that has logged in as the user; null (with a test failure) when it could not.
    std::unique_ptr<CTestConsole> LoggedIn(const std::string& ext, const std::string& pwd);
    // The registry handed to the server; it outlives the server, so that a test sees what the
    // server left in it.
    CNetUserManager& Users() { return *users; }

    // What the server is handed; a fixture may add to it before SetUp.
    CNetServerParts parts = TestParts();
    // A site state a test may hand the server; it outlives the server.
    CSiteState site;
    std::unique_ptr<CNetUserManager> users;
    std::unique_ptr<CRecordingNetServer> server;
    int port = 0;
};

// A listening socket on a free loopback port whose connections the test accepts itself.
class CLoopbackListener
{
public:
    CLoopbackListener();
    ~CLoopbackListener();
    int Port() const { return m_nPort; }
    // The next connection, -1 when none came within the time.
    int Accept(int timeoutMs = 10000);

private:
    int m_fd = -1;
    int m_nPort = 0;
};

// A connected pair of TCP sockets on 127.0.0.1: first the accepted end, second the connecting end.
std::pair<int, int> TcpPair();
// Reads what is waiting on the descriptor into messages, for up to timeoutMs; stops at the end of
// the stream. Returns the decoded messages.
std::vector<CQWDMessage> ReadMessages(int fd, size_t nWanted, int timeoutMs = 10000);
