// Every login outcome over the wire, as a table: each row is one request from a fresh console and
// the one reply it gets (or its admission without a reply), then the rows that need more than one
// console or more than one attempt: a second login of the same extension, a rejoin, and five
// failed logins. The password never reaches the log.
#include "NetServerTestSupport.h"

#include "BuiltInAdminLogin.h"
#include "ConsoleProtocol.h"
#include "Logger.h"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>

using namespace ConsoleProtocol;

namespace
{
CQWDMessage Join(long id, const std::string& version, const std::string& ext, const std::string& pwd)
{
    SUserJoin join;
    join.version = version;
    join.extension = ext;
    join.password = pwd;
    CQWDMessage message(id);
    Write(message, join);
    return message;
}

CQWDMessage PromptResponse(const std::string& ext, const std::string& pwd)
{
    SInitialExtensionLoadPromptResponse response;
    response.extension = ext;
    response.password = pwd;
    CQWDMessage message(response.kId);
    Write(message, response);
    return message;
}

class LoginTest : public NetServerFixture
{
};

} // namespace

TEST_F(LoginTest, EveryOutcome)
{
    // The masked login line is a detailed one: no password may reach the log even there.
    Logger::Instance().SetDetailed(true);
    struct CDetailOff
    {
        ~CDetailOff() { Logger::Instance().SetDetailed(false); }
    } detailOff;
    const CBuiltInAdminLogin admin = BuiltInLogin();
    const std::string kAdminUser = admin.m_szUserName.str();
    const std::string kAdminPassword = admin.m_szPassword.str();
    struct Case
    {
        const char* name;
        CQWDMessage request;
        long lReply;      // the one reply, -1 for none
        bool bAdmitted;   // the admission sequence runs
        bool bRegistered; // the login is recorded
        std::function<void(CNetServer&)> before = nullptr;
        std::function<void(const CQWDMessage&)> checkReply = nullptr;
    };
    const std::vector<Case> cases = {
        {"right", Join(UserJoin, kVersion, "201", "secret"), UserAuthenticated, true, true},
        {"right after a prompt", PromptResponse("201", "secret"), UserAuthenticated, true, true},
        {"a supported older version", Join(UserJoin, "7.30.12", "201", "secret"), UserAuthenticated, true,
         true},
        {"wrong password", Join(UserJoin, kVersion, "201", "wrong"), RepeatInitialExtensionLoadPromptPassword,
         false, false},
        {"password of another case", Join(UserJoin, kVersion, "201", "Secret"),
         RepeatInitialExtensionLoadPromptPassword, false, false},
        {"wrong password after a prompt", PromptResponse("201", "wrong"),
         RepeatInitialExtensionLoadPromptPassword, false, false},
        {"unknown extension", Join(UserJoin, kVersion, "555", "secret"), InitialExtensionLoadPrompt, false,
         false},
        {"unknown extension after a prompt", PromptResponse("555", "secret"),
         RepeatInitialExtensionLoadPromptExtension, false, false},
        {"user name starting with 0", Join(UserJoin, kVersion, "0123", "secret"), InvalidUserName, false,
         false},
        {"user name of six digits", Join(UserJoin, kVersion, "123456", "x"), InvalidUserName, false, false},
        {"user name with a letter, after a prompt", PromptResponse("12a", "x"), InvalidUserName, false,
         false},
        {"no extension", Join(UserJoin, kVersion, "", ""), InitialExtensionLoadPrompt, false, false},
        {"version not supported", Join(UserJoin, "7.29.3", "201", "secret"), IncompatibleClientVersion, false,
         false, nullptr,
         [](const CQWDMessage& reply)
         {
             SIncompatibleClientVersion incompatible;
             Read(reply, incompatible);
             EXPECT_EQ(incompatible.updateVersion, "7.31.1");
         }},
        {"version not supported, built-in administrator", Join(UserJoin, "1.0.0", kAdminUser, kAdminPassword),
         IncompatibleClientVersion, false, false},
        {"disconnect warning in progress", Join(UserJoin, kVersion, "201", "secret"),
         JoinDeniedTimedDisconnectInProgress, false, false,
         [](CNetServer& s)
         {
             s.SetDisconnectWarningInProgress(true);
             s.SetDisconnectWarningTimeout(90);
         },
         [](const CQWDMessage& reply)
         {
             SJoinDeniedTimedDisconnectInProgress denied;
             Read(reply, denied);
             EXPECT_EQ(denied.timeoutSeconds, 90);
             EXPECT_FALSE(denied.reason.has_value()) << "a timed disconnection, as every console reads it";
         }},
        {"disconnect warning, built-in administrator", Join(UserJoin, kVersion, kAdminUser, kAdminPassword),
         JoinDeniedTimedDisconnectInProgress, false, false,
         [](CNetServer& s) { s.SetDisconnectWarningInProgress(true); }},
        {"built-in administrator", Join(UserJoin, kVersion, kAdminUser, kAdminPassword), UserAuthenticated,
         true, true},
        {"built-in administrator with a wrong password", Join(UserJoin, kVersion, kAdminUser, "guess"),
         InvalidUserName, false, false},
        {"the built-in administrator values of older versions",
         Join(UserJoin, kVersion, kFormerBuiltInAdminUserName, kFormerBuiltInAdminPassword), InvalidUserName,
         false, false},
        {"the built-in administrator's name with the password of older versions",
         Join(UserJoin, kVersion, kAdminUser, kFormerBuiltInAdminPassword), InvalidUserName, false, false},
        {"rejoin of nobody logged in", Join(UserReJoin, kVersion, "201", "secret"),
         RepeatInitialExtensionLoadPromptExtension, false, false},
        {"LA join", Join(LAUserJoin, kVersion, "201", "secret"), -1, true, false},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server->SetDisconnectWarningInProgress(false);
        server->SetDisconnectWarningTimeout(-1);
        if (c.before)
            c.before(*server);
        size_t nAdmissions = server->Admissions().size();

        CTestConsole console;
        ASSERT_TRUE(console.Connect(port));
        ASSERT_TRUE(console.Send(c.request));
        if (c.lReply != -1)
        {
            CQWDMessage reply;
            ASSERT_TRUE(console.WaitForMessage(c.lReply, &reply));
            if (c.checkReply)
                c.checkReply(reply);
        }
        if (c.bAdmitted)
            ASSERT_TRUE(server->WaitForAdmissions(nAdmissions + 1));
        else
            // A refused console gets nothing more, keeps its connection and can try again.
            EXPECT_TRUE(console.NoMessage(UserAuthenticated, 100));
        EXPECT_EQ(console.Messages().size(), c.lReply == -1 ? 0u : 1u);
        EXPECT_EQ(server->Admissions().size(), nAdmissions + (c.bAdmitted ? 1 : 0));
        long id = Users().GetUserIds().back();
        EXPECT_EQ(Users().GetUserType(id), c.bRegistered ? RegularUser : UnknownUser);
        EXPECT_TRUE(console.IsConnected());
        console.Close();
        ASSERT_TRUE(WaitFor([&] { return Users().GetUsersCount() == 0; }));
    }

    std::string log = ReadProcessLog();
    for (const std::string& password : {std::string("secret"), std::string("Secret"), kAdminPassword})
        EXPECT_EQ(log.find(password), std::string::npos) << "a password in the log";
    EXPECT_NE(log.find(", strPwd: ******"), std::string::npos);
}

// The built-in login is taken only from this machine: the server decides by the address the
// connection was accepted from (loopback is all of 127/8). Addresses outside loopback cannot be
// used on the test machine's wire, so the accepted socket is handed over under them.
TEST_F(LoginTest, TheBuiltInLoginComesOnlyFromALoopbackAddress)
{
    struct Case
    {
        const char* address;
        long lReply;
    };
    const CBuiltInAdminLogin admin = BuiltInLogin();
    for (const Case& c : {Case{"127.0.0.1", UserAuthenticated}, Case{"127.4.5.6", UserAuthenticated},
                          Case{"192.0.2.7", InvalidUserName}, Case{"10.0.0.1", InvalidUserName},
                          Case{"128.0.0.1", InvalidUserName}})
    {
        SCOPED_TRACE(c.address);
        CLoopbackListener side;
        CTestConsole console;
        ASSERT_TRUE(console.Connect(side.Port()));
        int accepted = side.Accept();
        ASSERT_GE(accepted, 0);
        server->AcceptConnectionFrom(accepted, c.address);
        ASSERT_TRUE(console.Join(kVersion, admin.m_szUserName.str(), admin.m_szPassword.str()));
        CQWDMessage reply;
        ASSERT_TRUE(console.WaitForMessage(c.lReply, &reply));
        console.Close();
        ASSERT_TRUE(WaitFor([&] { return Users().GetUsersCount() == 0; }));
    }
}

TEST_F(LoginTest, ARefusedConsoleCanAnswerThePrompt)
{
    CTestConsole console;
    ASSERT_TRUE(console.Connect(port));
    console.Send(Join(UserJoin, kVersion, "555", "secret"));
    ASSERT_TRUE(console.WaitForMessage(InitialExtensionLoadPrompt));
    console.Send(PromptResponse("202", "pass202"));
    ASSERT_TRUE(console.WaitForMessage(UserAuthenticated));
    ASSERT_TRUE(server->WaitForAdmissions(1));
    EXPECT_EQ(server->Admissions()[0].strExt, "202");
    EXPECT_EQ(server->Admissions()[0].eVariant, AdmissionLogin);
}

TEST_F(LoginTest, ASecondLoginOfTheSameExtension)
{
    auto first = LoggedIn("202", "pass202");
    ASSERT_TRUE(first);
    auto second = LoggedIn("202", "pass202");
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->WaitForMessage(LogoutAfterRepeatAuthentication));
    EXPECT_EQ(Users().GetUserType(Users().GetUserIds().front()), UnknownUser);
    EXPECT_EQ(Users().GetUserType(Users().GetUserIds().back()), RegularUser);
}

TEST_F(LoginTest, ARejoinNeedsExactlyOneLoginOfItsExtension)
{
    auto member = LoggedIn("201", "secret");
    ASSERT_TRUE(member);
    CTestConsole rejoining;
    ASSERT_TRUE(rejoining.Connect(port));
    rejoining.Send(Join(UserReJoin, kVersion, "201", "secret"));
    ASSERT_TRUE(server->WaitForAdmissions(2));
    EXPECT_TRUE(rejoining.NoMessage(UserAuthenticated, 100))
        << "a rejoin is admitted without UserAuthenticated";
    EXPECT_EQ(Users().CountUsersWithDialNumber("201"), 1) << "and is not registered";
    EXPECT_EQ(Users().GetUserType(Users().GetUserIds().back()), UnknownUser);
}

TEST_F(LoginTest, FiveFailedLoginsCloseTheConnection)
{
    CTestConsole stubborn;
    ASSERT_TRUE(stubborn.Connect(port));
    for (int i = 1; i <= 5; ++i)
    {
        stubborn.Send(Join(UserJoin, kVersion, i % 2 ? "201" : "0999", "guess"));
        ASSERT_TRUE(stubborn.WaitForCount(static_cast<size_t>(i))) << "attempt " << i;
    }
    EXPECT_TRUE(stubborn.WaitForDisconnect());
    EXPECT_EQ(stubborn.ReceivedIds(),
              (std::vector<long>{RepeatInitialExtensionLoadPromptPassword, InvalidUserName,
                                 RepeatInitialExtensionLoadPromptPassword, InvalidUserName,
                                 RepeatInitialExtensionLoadPromptPassword}));
    EXPECT_TRUE(WaitFor([&] { return Users().GetUsersCount() == 0; }));

    // Four failures and then the right password: admitted, and the count starts again.
    CTestConsole patient;
    ASSERT_TRUE(patient.Connect(port));
    for (int i = 1; i <= 4; ++i)
    {
        patient.Send(Join(UserJoin, kVersion, "201", "guess"));
        ASSERT_TRUE(patient.WaitForCount(static_cast<size_t>(i)));
    }
    patient.Send(Join(UserJoin, kVersion, "201", "secret"));
    EXPECT_TRUE(patient.WaitForMessage(UserAuthenticated));
    EXPECT_TRUE(patient.IsConnected());
}

// Logins are paced: per user a few at once, and only logins with the right password count, so
// that nobody can spend another user's logins by naming it; per address a burst of its own, whoever
// the logins name. A login over either pace is answered with the time to wait and is not tried,
// and the refusals write one line a minute however many there are.
TEST_F(LoginTest, LoginsArePacedPerUserAndPerAddress)
{
    CNetServerSettings settings = server->GetSettings();
    settings.nLoginUserBurst = 2;
    settings.nLoginUserIntervalMs = 3600 * 1000;
    settings.nLoginAddressBurst = 9;
    settings.nLoginAddressIntervalMs = 3600 * 1000;
    server->SetSettings(settings);
    struct Case
    {
        const char* ext;
        const char* pwd;
        long lReply;
    };
    const Case cases[] = {
        {"201", "guess", RepeatInitialExtensionLoadPromptPassword},
        {"201", "guess", RepeatInitialExtensionLoadPromptPassword},
        {"201", "secret", UserAuthenticated},
        {"201", "secret", UserAuthenticated},
        {"201", "secret", JoinDeniedTimedDisconnectInProgress}, // over the user's pace
        {"201", "secret", JoinDeniedTimedDisconnectInProgress},
        {"202", "pass202", UserAuthenticated},
        {"12345", "five", UserAuthenticated},
        {"12345", "five", UserAuthenticated},
        {"202", "pass202", JoinDeniedTimedDisconnectInProgress}, // over the address's pace
    };
    std::vector<std::unique_ptr<CTestConsole>> consoles;
    for (const Case& c : cases)
    {
        consoles.push_back(std::make_unique<CTestConsole>());
        CTestConsole& console = *consoles.back();
        ASSERT_TRUE(console.Connect(port));
        ASSERT_TRUE(console.Join(kVersion, c.ext, c.pwd));
        ASSERT_TRUE(console.WaitForCount(1)) << c.ext << " attempt " << consoles.size();
        const CQWDMessage reply = console.Messages().front();
        EXPECT_EQ(reply.GetId(), c.lReply) << c.ext << " attempt " << consoles.size();
        if (reply.GetId() == JoinDeniedTimedDisconnectInProgress)
        {
            SJoinDeniedTimedDisconnectInProgress denied;
            Read(reply, denied);
            EXPECT_GT(denied.timeoutSeconds, 3500) << "the console is told when to come back";
            EXPECT_LE(denied.timeoutSeconds, 3600);
            EXPECT_EQ(denied.reason, static_cast<int32_t>(EJoinDeniedReason::LoginsPaced)) << "and why";
            EXPECT_TRUE(console.IsConnected());
        }
    }
    EXPECT_TRUE(server->WaitForAdmissions(5));
    EXPECT_TRUE(consoles[4]->NoMessage(UserAuthenticated, 100));
    EXPECT_EQ(server->Admissions().size(), 5u) << "a login over its pace is not admitted";
    const std::string log = ReadProcessLog();
    auto count = [&](const std::string& text)
    {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Logins of user 201 come faster than their pace"), 1);
    EXPECT_EQ(count("Logins from 127.0.0.1 come faster than their pace"), 1);
}

// A console that gives up a slow login (closes its connection) and at once tries again is held
// behind no attempt of its own that nobody waits for. The loop is kept busy while the new attempt
// and the close arrive, the new attempt first in its wait, so that the close is not yet seen when
// the new attempt is judged: the next attempt of the same address and user finds the close itself.
// The right password is then tried in its turn, never answered as a wrong one untried. (It was
// answered RepeatInitialExtensionLoadPromptPassword at once, as another attempt was still held.)
TEST_F(LoginTest, AnAbandonedAttemptGivesItsTurnToTheRightPasswordThatFollows)
{
    for (int i = 0; i < 10; ++i)
    {
        CTestConsole guesser;
        ASSERT_TRUE(guesser.Connect(port));
        ASSERT_TRUE(guesser.Join(kVersion, "202", "wrong"));
        ASSERT_TRUE(guesser.WaitForMessage(RepeatInitialExtensionLoadPromptPassword)) << "guess " << i;
    }
    CTestConsole again; // connected first, so that the loop serves it before the abandoned one
    ASSERT_TRUE(again.Connect(port));
    CTestConsole impatient;
    ASSERT_TRUE(impatient.Connect(port));
    ASSERT_TRUE(impatient.Join(kVersion, "202", "wrong"));
    ASSERT_TRUE(WaitFor([&] { return server->GetHeldLoginCount() == 1; })) << "the slow attempt is held";

    std::promise<void> busy;
    std::promise<void> go;
    std::shared_future<void> goFuture = go.get_future().share();
    ASSERT_TRUE(server->GetEventLoop()->Post(
        [&busy, goFuture]
        {
            busy.set_value();
            goFuture.wait_for(std::chrono::seconds(10));
        }));
    busy.get_future().wait();
    ASSERT_TRUE(again.Join(kVersion, "202", "pass202"));
    impatient.Close(true);
    go.set_value();

    ASSERT_TRUE(again.WaitForCount(1));
    EXPECT_EQ(again.Messages().front().GetId(), UserAuthenticated);
    EXPECT_TRUE(again.IsConnected());
}

// A few attempts of one address and user wait their turns at once; one more is not tried and is
// told when to come back, which is neither a wrong password nor a failure.
TEST_F(LoginTest, MoreAttemptsOfOneAddressAndUserThanMayWaitAreToldToComeBack)
{
    // Long delays: none of the waiting attempts is answered before the last one comes.
    CNetServerSettings settings = server->GetSettings();
    settings.nThrottleFirstDelayMs = 20000;
    settings.nThrottleMaxDelayMs = 60000;
    server->SetSettings(settings);
    for (int i = 0; i < 10; ++i)
    {
        CTestConsole guesser;
        ASSERT_TRUE(guesser.Connect(port));
        ASSERT_TRUE(guesser.Join(kVersion, "202", "wrong"));
        ASSERT_TRUE(guesser.WaitForMessage(RepeatInitialExtensionLoadPromptPassword)) << "guess " << i;
    }
    std::vector<std::unique_ptr<CTestConsole>> waiting;
    for (int i = 0; i < 3; ++i)
    {
        waiting.push_back(std::make_unique<CTestConsole>());
        ASSERT_TRUE(waiting.back()->Connect(port));
        ASSERT_TRUE(waiting.back()->Join(kVersion, "202", i == 2 ? "pass202" : "wrong"));
    }
    CTestConsole late;
    ASSERT_TRUE(late.Connect(port));
    ASSERT_TRUE(late.Join(kVersion, "202", "pass202"));
    ASSERT_TRUE(late.WaitForCount(1));
    const CQWDMessage reply = late.Messages().front();
    ASSERT_EQ(reply.GetId(), JoinDeniedTimedDisconnectInProgress);
    SJoinDeniedTimedDisconnectInProgress denied;
    Read(reply, denied);
    EXPECT_GE(denied.timeoutSeconds, 1) << "the console is told when to come back";
    EXPECT_EQ(denied.reason, static_cast<int32_t>(EJoinDeniedReason::OthersWaiting)) << "and why";
    EXPECT_TRUE(late.IsConnected());
    for (auto& console : waiting)
        EXPECT_TRUE(console->NoMessage(RepeatInitialExtensionLoadPromptPassword, 0)) << "they wait their turns";
    EXPECT_NE(ReadProcessLog().find("login attempts from 127.0.0.1 for user 202 wait their turns already"),
              std::string::npos);
}
