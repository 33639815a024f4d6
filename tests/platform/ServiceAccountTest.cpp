// What the service's programs do when root starts them: each case runs in a child process, as the
// switch of account cannot be undone.
#include "ServiceAccount.h"
#include "TestRoot.h"

#include <cstdlib>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Runs the call in a child as this process is, with HALVENDRIX_ROOT set as given (unset when
// empty); its exit status is what the call returned, 100 + the result, or another status for a
// check of the child that failed.
int InChild(const std::string& root, const char* user, const std::function<int(ServiceAccount::ERootStart)>& check)
{
    pid_t child = fork();
    if (child == 0)
    {
        if (root.empty())
            unsetenv("HALVENDRIX_ROOT");
        else
            setenv("HALVENDRIX_ROOT", root.c_str(), 1);
        // From here on only the child is changed: its environment and its account are copies, so
        // the next case again starts from a parent that is root.
        std::string message;
        const ServiceAccount::ERootStart result = ServiceAccount::TakeServiceAccountIfRoot(message, user);
        // The check runs in the child, where the new ids can be seen; only its return value
        // reaches the parent. _exit keeps the child from going on with the test after it.
        _exit(check(result));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status; -1 matches no expected code, so the case
    // fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Code(ServiceAccount::ERootStart result)
{
    // An exit status holds 0 to 255. Starting at 100 keeps the results apart from the checks that
    // return 1 to 4.
    return 100 + static_cast<int>(result);
}
} // namespace

TEST(ServiceAccountTest, RootKeepsRootOnlyUnderARootFolderOfItsOwnAndElseTakesTheAccountOrRefuses)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    using ServiceAccount::ERootStart;
    TestRoot root;
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t nobodyUid = nobody->pw_uid;
    const gid_t nobodyGid = nobody->pw_gid;
    struct Case
    {
        const char* name;
        // Value of HALVENDRIX_ROOT in the child, where empty means unset. The row ending in
        // /..//.. climbs out of the test root, so its text differs from "/" and only resolving the
        // path shows where it leads.
        std::string root;
        mode_t mode; // of the test root
        // Account to switch to. The OwnRoot rows name one that does not exist, which shows that
        // root is kept there without needing the account; without a root folder of its own the
        // same name leads to Refused.
        const char* user;
        ERootStart expected;
    } cases[] = {
        {"a root folder root alone writes", root.Path(), 0700, "halvendrix-no-such-account", ERootStart::OwnRoot},
        {"the same, readable by all", root.Path(), 0755, "halvendrix-no-such-account", ERootStart::OwnRoot},
        {"a root folder others may write", root.Path(), 0777, "nobody", ERootStart::TookServiceAccount},
        {"a root folder a group may write", root.Path(), 0770, "nobody", ERootStart::TookServiceAccount},
        {"the machine's root", "", 0700, "nobody", ERootStart::TookServiceAccount},
        {"the machine's root named /", "/", 0700, "nobody", ERootStart::TookServiceAccount},
        {"the machine's root by another name", root.Path() + "/..//..", 0700, "nobody", ERootStart::TookServiceAccount},
        {"the machine's root without the account", "", 0700, "halvendrix-no-such-account", ERootStart::Refused},
        {"a root folder others may write, without the account", root.Path(), 0777, "halvendrix-no-such-account",
         ERootStart::Refused},
        {"the account is root's", "", 0700, "root", ERootStart::Refused},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // chmod is not filtered by the umask as a mode given at creation is, so the write bits for
        // group and others are exactly those of the case.
        ASSERT_EQ(chmod(root.Path().c_str(), c.mode), 0);
        const int status = InChild(c.root, c.user,
                                   [&](ERootStart result)
                                   {
                                       // Only a process that took the account has new ids to
                                       // examine; the other results go straight back.
                                       if (result != ERootStart::TookServiceAccount)
                                           return Code(result);
                                       // For good: all its ids, its groups, no way back.
                                       uid_t r, e, saved;
                                       gid_t gr, ge, gsaved;
                                       // The saved ids matter as much as the other two: a saved
                                       // user id of 0 would let the process become root again.
                                       getresuid(&r, &e, &saved);
                                       getresgid(&gr, &ge, &gsaved);
                                       if (r != nobodyUid || e != nobodyUid || saved != nobodyUid || gr != nobodyGid ||
                                           ge != nobodyGid || gsaved != nobodyGid)
                                           return 1;
                                       std::vector<gid_t> groups(64);
                                       const int count = getgroups(static_cast<int>(groups.size()), groups.data());
                                       // Changing the user id leaves the supplementary groups
                                       // alone, so group 0 inherited from root would keep opening
                                       // that group's files.
                                       for (int i = 0; i < count; ++i)
                                           if (groups[static_cast<size_t>(i)] == 0)
                                               return 2;
                                       // Both have to fail; if either succeeds, the switch was not
                                       // for good.
                                       if (setuid(0) == 0 || seteuid(0) == 0)
                                           return 3;
                                       // HOME has to follow the account too, or files kept under
                                       // it would still be looked for in root's home folder.
                                       const char* home = getenv("HOME");
                                       if (!home || std::string(home) != nobody->pw_dir)
                                           return 4;
                                       return Code(result);
                                   });
        // On a mismatch the status tells which check failed: 1 the ids, 2 the groups, 3 the way
        // back to root, 4 HOME.
        EXPECT_EQ(status, Code(c.expected));
    }
    ASSERT_EQ(chmod(root.Path().c_str(), 0700), 0);
}
