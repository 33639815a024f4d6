// Who may read what on one machine: the daemon's secrets and options belong to the administrators'
// group, the console's key to the operators', and the built-in login that older versions left
// readable for the operators is replaced. The groups are real: each test runs in a child process
// that sees an /etc/group of its own (a private mount namespace; root only, skipped elsewhere).
#include "BuiltInAdminLogin.h"
#include "MachineSecrets.h"
#include "PVConfiguration.h"
#include "PasswordScrambler.h"
#include "ServiceAccount.h"
#include "TestRoot.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Group ids no account of this machine uses.
gid_t FreeGroupId(gid_t from)
{
    while (getgrgid(from))
        ++from;
    return from;
}

struct CGroups
{
    gid_t operators;
    gid_t administrators;
};

// Runs body in a child process that sees the groups "halvendrix" and "halvendrix-admin"; body
// returns what failed ("" for nothing). True when it ran; false when this process may not make
// the namespace (not root).
bool RunWithGroups(const std::function<std::string(const CGroups&)>& body, std::string& failures)
{
    if (geteuid() != 0)
        return false;
    CGroups groups;
    groups.operators = FreeGroupId(61000);
    groups.administrators = FreeGroupId(groups.operators + 1);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    pid_t child = fork();
    if (child == 0)
    {
        close(pipeFds[0]);
        std::string result;
        char folder[] = "/tmp/halvendrix-groups-XXXXXX";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mkdtemp(folder))
            _exit(77);
        const std::string file = std::string(folder) + "/group";
        {
            std::ifstream in("/etc/group");
            std::ofstream out(file);
            out << in.rdbuf() << "halvendrix:x:" << groups.operators << ":\n"
                << "halvendrix-admin:x:" << groups.administrators << ":\n";
        }
        if (mount(file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        result = body(groups);
        umount("/etc/group");
        unlink(file.c_str());
        rmdir(folder);
        (void)!write(pipeFds[1], result.data(), result.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "the child process failed\n";
    failures = text;
    return true;
}

// "" when the file has the mode and group, else what it has.
std::string ModeAndGroup(const std::string& path, mode_t mode, gid_t group)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return path + ": missing\n";
    if ((info.st_mode & 07777) != mode || info.st_gid != group)
    {
        std::ostringstream out;
        out << path << ": mode " << std::oct << (info.st_mode & 07777) << std::dec << " group " << info.st_gid
            << ", not mode " << std::oct << mode << std::dec << " group " << group << "\n";
        return out.str();
    }
    return "";
}
} // namespace

TEST(MachineSecretsGroups, TheDaemonsSecretsAreTheAdministratorsTheConsolesKeyTheOperators)
{
    std::string failures;
    bool ran = RunWithGroups(
        [](const CGroups& groups)
        {
            TestRoot root;
            std::string out, error;
            CMachineSecretsReport report;
            if (!MakeMachineSecrets(report, error))
                return "MakeMachineSecrets: " + error + "\n";
            out += ModeAndGroup(GetBuiltInAdminLoginPath(), 0640, groups.administrators);
            out += ModeAndGroup(GetScramblerKeyPath(EScramblerKey::Daemon), 0640, groups.administrators);
            out += ModeAndGroup(GetScramblerKeyPath(EScramblerKey::Console), 0640, groups.operators);

            // The options the service writes hold the users' passwords.
            CPVConfiguration options;
            options.AddUser("201", "Secret_201", true);
            // Without a registry the options are the bare name: the root's folder is the current one.
            const std::string folder = root / "opt/halvendrix/Communication Manager";
            const std::string config = folder + "/ACServerConfig.xml";
            try
            {
                if (chdir(folder.c_str()) != 0)
                    return folder + ": cannot go there\n";
                options.SaveToFile("ACServerConfig.xml");
            }
            catch (const CPVConfigException& e)
            {
                return "the options cannot be written: " + e.GetMessage().str() + "\n";
            }
            out += ModeAndGroup(config, 0640, groups.administrators);
            return out;
        },
        failures);
    if (!ran)
        GTEST_SKIP() << "needs root for a mount namespace of its own";
    EXPECT_EQ(failures, "");
}

// A machine of older versions kept its secrets in the operators' group: an installation gives each
// file its group, keeps the keys (stored passwords depend on them), and replaces the built-in login,
// which any operator may have read.
TEST(MachineSecretsGroups, SecretsOfOlderVersionsAreClosedAndTheirLoginReplaced)
{
    std::string failures;
    bool ran = RunWithGroups(
        [](const CGroups& groups)
        {
            TestRoot root;
            std::string out, error;
            const std::string login = GetBuiltInAdminLoginPath();
            const std::string key = GetScramblerKeyPath(EScramblerKey::Daemon);
            const std::string oldLogin = "UserName=" + MakeRandomGuidText() + "\nPassword=" + MakeRandomGuidText() + "\n";
            TestRoot::WriteFile(login, oldLogin);
            TestRoot::WriteFile(key, "Key=old-key-01234567\n");
            for (const std::string& path : {login, key})
                if (chown(path.c_str(), 0, groups.operators) != 0 || chmod(path.c_str(), 0644) != 0)
                    return path + ": cannot be set up\n";
            CMachineSecretsReport report;
            if (!MakeMachineSecrets(report, error))
                return "MakeMachineSecrets: " + error + "\n";
            if (!report.bAdminLoginMade || !report.bOpenAdminLoginReplaced)
                out += "the login the operators could read was kept\n";
            if (TestRoot::ReadFile(login) == oldLogin)
                out += "the login is the old one\n";
            if (report.bScramblerKeyMade || TestRoot::ReadFile(key) != "Key=old-key-01234567\n")
                out += "the key was replaced: the stored passwords would be lost\n";
            out += ModeAndGroup(login, 0640, groups.administrators);
            out += ModeAndGroup(key, 0640, groups.administrators);

            // Made again, a closed login stays.
            const std::string closedLogin = TestRoot::ReadFile(login);
            if (!MakeMachineSecrets(report, error) || report.bAdminLoginMade || TestRoot::ReadFile(login) != closedLogin)
                out += "a login only the administrators read was replaced\n";
            return out;
        },
        failures);
    if (!ran)
        GTEST_SKIP() << "needs root for a mount namespace of its own";
    EXPECT_EQ(failures, "");
}

// An account is an administrator by the administrators' group (or as root), never by the
// operators' group.
TEST(MachineSecretsGroups, OnlyTheAdministratorsGroupMakesAnAdministrator)
{
    std::string failures;
    bool ran = RunWithGroups(
        [](const CGroups& groups)
        {
            std::string out;
            if (!ServiceAccount::IsAdministrator())
                out += "root is not taken for an administrator\n";
            struct Case
            {
                const char* what;
                std::vector<gid_t> groups;
                bool administrator;
            };
            const Case cases[] = {
                {"an operator", {groups.operators}, false},
                {"an account of neither group", {}, false},
                {"an administrator", {groups.administrators}, true},
                {"an administrator who is an operator too", {groups.operators, groups.administrators}, true},
            };
            for (const Case& c : cases)
            {
                if (setgroups(c.groups.size(), c.groups.data()) != 0 || setegid(65534) != 0 || seteuid(65534) != 0)
                    return std::string("cannot become ") + c.what + "\n";
                if (ServiceAccount::IsAdministrator() != c.administrator)
                    out += std::string(c.what) + (c.administrator ? " is not" : " is") + " taken for an administrator\n";
                if (seteuid(0) != 0 || setegid(0) != 0)
                    return out + "cannot become root again\n";
            }
            return out;
        },
        failures);
    if (!ran)
        GTEST_SKIP() << "needs root for a mount namespace of its own";
    EXPECT_EQ(failures, "");
}

// A secret that has become a link (the folder is root's, but root runs this as well on roots of
// others) is never given a group and mode through the link: what it points at stays as it is.
TEST(MachineSecrets, ASecretThatIsALinkLeavesWhatItPointsAtAlone)
{
    TestRoot root;
    std::string error;
    CMachineSecretsReport report;
    ASSERT_TRUE(MakeMachineSecrets(report, error)) << error;
    const std::string key = GetScramblerKeyPath(EScramblerKey::Console);
    const std::string target = root / "elsewhere.conf";
    std::rename(key.c_str(), target.c_str());
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(symlink(target.c_str(), key.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    MakeMachineSecrets(report, error);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_gid, before.st_gid);
}
