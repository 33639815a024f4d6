// The packages' maintainer scripts, run as root for a machine in a temporary root (DPKG_ROOT), in a
// mount namespace of their own where the product's accounts exist (copies of the account files
// mounted over the machine's) and the service manager's and account tools' commands do nothing.
// Links that another account could have put in the service's folders, the log folders and the
// run-time folder must never lead root to change or move what they point at.
#include "ProcessRunner.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
struct Snapshot
{
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string content;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::string& path)
{
    Snapshot s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return s;
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    if (S_ISREG(st.st_mode))
        s.content = TestRoot::ReadFile(path);
    else
        for (const auto& entry : fs::directory_iterator(path))
            s.content += entry.path().filename().string() + "\n";
    return s;
}

class MaintainerScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the maintainer scripts change owners: root only";
        int code = -1;
        if (!CProcessRunner::Run({"unshare", "-m", "true"}, code) || code != 0)
            GTEST_SKIP() << "no mount namespace here";
        // Below folders of root's alone: the scripts run a program of the root only then.
        const std::string base = TestRoot::BinDir() + "/../tests/maintainer-scripts";
        fs::create_directories(base);
        fs::permissions(base, fs::perms(0755));
        std::string pattern = base + "/run-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_base = pattern;
        fs::permissions(m_base, fs::perms(0755));
        m_root = m_base + "/root";
        m_targets = m_base + "/targets";
        m_tools = m_base + "/tools";
        for (const std::string& dir : {m_root + "/opt/halvendrix/Communication Manager", m_root + "/opt/halvendrix/Console",
                                       m_root + "/usr/share/halvendrix", m_targets + "/folder", m_tools})
            fs::create_directories(dir);
        for (const std::string& dir : {m_root, m_root + "/opt", m_root + "/opt/halvendrix",
                                       m_root + "/opt/halvendrix/Communication Manager", m_root + "/opt/halvendrix/Console"})
            fs::permissions(dir, fs::perms(0755));
        TestRoot::WriteFile(m_root + "/usr/share/halvendrix/ACServerConfig.xml", "<ACSConfig/>\n");
        // siteconfig of each package only says that it ran.
        for (const char* folder : {"Communication Manager", "Console"})
        {
            const std::string program = m_root + "/opt/halvendrix/" + folder + "/siteconfig";
            TestRoot::WriteFile(program, "#!/bin/sh\nexit 0\n");
            fs::permissions(program, fs::perms(0755));
        }
        for (const char* tool : {"systemctl", "deb-systemd-helper", "deb-systemd-invoke", "systemd-tmpfiles", "groupadd",
                                 "useradd", "usermod"})
        {
            TestRoot::WriteFile(m_tools + "/" + tool, "#!/bin/sh\nexit 0\n");
            fs::permissions(m_tools + "/" + tool, fs::perms(0755));
        }
        // The accounts: the machine's, the service's user and the two groups with free ids.
        uid_t uid = 64990;
        while (getpwuid(uid) || getgrgid(uid) || getgrgid(uid + 1))
            --uid;
        m_serviceUid = uid;
        TestRoot::WriteFile(m_base + "/passwd", TestRoot::ReadFile("/etc/passwd") + "halvendrix:x:" +
                                                    std::to_string(uid) + ":" + std::to_string(uid) +
                                                    "::/nonexistent:/usr/sbin/nologin\n");
        TestRoot::WriteFile(m_base + "/group", TestRoot::ReadFile("/etc/group") + "halvendrix:x:" + std::to_string(uid) +
                                                   ":\nhalvendrix-admin:x:" + std::to_string(uid + 1) +
                                                   ":halvendrix\n");
        // What links point at: a file and a folder only root may change.
        TestRoot::WriteFile(m_targets + "/secret", "root's own\n");
        fs::permissions(m_targets + "/secret", fs::perms(0600));
        fs::permissions(m_targets + "/folder", fs::perms(0700));
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!m_base.empty())
            fs::remove_all(m_base, ec);
    }

    // Runs a package's maintainer script ("manager/postinst") with its arguments; its output on failure.
    bool Run(const std::string& script, const std::vector<std::string>& args, std::string& output)
    {
        const std::string path = TestRoot::BinDir() + "/../packaging/debian/" + script;
        std::vector<std::string> argv = {
            "env", "DPKG_ROOT=" + m_root, "PATH=" + m_tools + ":/usr/sbin:/usr/bin:/sbin:/bin", "unshare", "-m", "sh",
            "-c",
            "mount --make-rprivate / && mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group && "
            "shift 2 && exec \"$@\"",
            "sh", m_base + "/passwd", m_base + "/group", path};
        argv.insert(argv.end(), args.begin(), args.end());
        int code = -1;
        return CProcessRunner::Run(argv, code, &output) && code == 0;
    }

    void Plant(const std::string& link, const std::string& target)
    {
        std::error_code ec;
        fs::remove_all(link, ec);
        fs::create_symlink(target, link);
    }

    std::string Logs() const { return m_root + "/opt/halvendrix/Logs"; }
    std::string Data() const { return m_root + "/opt/halvendrix/Communication Manager/Data"; }

    std::string m_base, m_root, m_targets, m_tools;
    uid_t m_serviceUid = 0;
};
} // namespace

TEST_F(MaintainerScripts, LinksInTheServicesFoldersTheLogsAndTheRunTimeFolderLeadRootNowhere)
{
    const Snapshot secret = Take(m_targets + "/secret");
    const Snapshot folder = Take(m_targets + "/folder");
    auto untouched = [&](const char* step)
    {
        EXPECT_TRUE(Take(m_targets + "/secret") == secret) << step << ": the file a link pointed at changed";
        EXPECT_TRUE(Take(m_targets + "/folder") == folder) << step << ": the folder a link pointed at changed";
    };

    // Before the first installation an operator put links where the service's log folder and the
    // daemon's log of older versions go.
    fs::create_directories(Logs());
    Plant(Logs() + "/Communication Manager", m_targets + "/folder");
    Plant(Logs() + "/HalvendrixConsoleCommunicationManager.log", m_targets + "/secret");
    std::string output;
    ASSERT_TRUE(Run("console/postinst", {"configure"}, output)) << output;
    ASSERT_TRUE(Run("manager/postinst", {"configure"}, output)) << output;
    untouched("installation");
    struct stat st;
    ASSERT_EQ(lstat(Logs().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 03775u) << "nobody removes another account's log";
    ASSERT_EQ(lstat((Logs() + "/Communication Manager").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the operator's link was replaced by the service's folder";
    EXPECT_EQ(st.st_uid, m_serviceUid);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    ASSERT_EQ(lstat((Data() + "/ACServerConfig.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The service's account (or whoever became it) put links in its own folders, and an older
    // version's hand-out file waits to be moved into the service's folder.
    Plant(Data() + "/ACServerConfig.xml", m_targets + "/secret");
    Plant(Data() + "/Updates", m_targets + "/folder");
    fs::create_directories(m_root + "/opt/halvendrix/Communication Manager/Updates");
    TestRoot::WriteFile(m_root + "/opt/halvendrix/Communication Manager/Updates/setup.exe", "installer");
    const std::string waiting = m_root + "/opt/halvendrix/Communication Manager/Updates/setup.exe";
    fs::create_directories(m_root + "/run/halvendrix");
    Plant(m_root + "/run/halvendrix/events", m_targets + "/folder");
    Plant(Logs() + "/HalvendrixConsole.log", m_targets + "/secret");
    ASSERT_TRUE(Run("manager/postinst", {"configure", "7.31.0"}, output)) << output;
    ASSERT_TRUE(Run("console/postinst", {"configure", "7.31.0"}, output)) << output;
    untouched("upgrade");
    EXPECT_EQ(TestRoot::ReadFile(waiting), "installer") << "a file that cannot be moved safely stays";

    ASSERT_TRUE(Run("manager/prerm", {"remove"}, output)) << output;
    ASSERT_TRUE(Run("manager/postrm", {"purge"}, output)) << output;
    ASSERT_TRUE(Run("console/postrm", {"purge"}, output)) << output;
    untouched("purge");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Logs() + "/HalvendrixConsole.log"))) << "the link itself goes";
}
