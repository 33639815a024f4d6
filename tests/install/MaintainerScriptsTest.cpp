// The packages' maintainer scripts, run as root for a machine in a temporary root (DPKG_ROOT), in a
// mount namespace of their own where the product's accounts exist (copies of the account files
// mounted over the machine's) and the service manager's and account tools' commands do nothing.
// The temporary root lies below folders only root may write, wherever the build tree is: the
// scripts run the packages' programs only from there. Links that another account could have put in
// the service's folders, the log folders and the run-time folder must never lead root to change or
// move what they point at, and what an operator planted in the log folders of older versions is
// neither used nor kept.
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

// True when the folder and every folder above it are root's and only root may write them.
bool RootsAlone(const fs::path& folder)
{
    for (fs::path path = folder;; path = path.parent_path())
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0)
            return false;
        if (path == path.root_path())
            return true;
    }
}

// The first of the folders only root may write (the run-time folder on a machine with systemd,
// else the state folder, else root's home) where the temporary roots go.
std::string RootOnlyBase()
{
    for (const char* folder : {"/run", "/var/lib", "/root"})
        if (RootsAlone(folder))
            return folder;
    return std::string();
}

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
        // Below folders of root's alone, not below the build tree (which may lie in a folder every
        // account writes): the scripts run a program of the root only then.
        const std::string base = RootOnlyBase();
        if (base.empty())
            GTEST_SKIP() << "no folder here is root's alone";
        std::string pattern = base + "/halvendrix-maintainer-scripts-XXXXXX";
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
        // siteconfig of each package is this build's, but for the machine's secrets, which are
        // not made here.
        for (const char* folder : {"Communication Manager", "Console"})
        {
            const std::string program = m_root + "/opt/halvendrix/" + folder + "/siteconfig";
            TestRoot::WriteFile(program, "#!/bin/sh\n[ \"$1\" != --machine-secrets ] || exit 0\nexec '" +
                                             TestRoot::BinDir() + "/siteconfig' \"$@\"\n");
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
        m_adminGid = uid + 1;
        // An operator: an account of no group of the product's, with an id no account has.
        m_operatorUid = uid - 1;
        while (getpwuid(m_operatorUid) || getgrgid(m_operatorUid))
            --m_operatorUid;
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

    // Makes the folders (with parents) and hands the last one to the operator.
    void OperatorsFolder(const std::string& folder)
    {
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), m_operatorUid, m_operatorUid), 0);
    }
    void OperatorsFile(const std::string& file, const std::string& content)
    {
        TestRoot::WriteFile(file, content);
        ASSERT_EQ(lchown(file.c_str(), m_operatorUid, m_operatorUid), 0);
    }

    std::string m_base, m_root, m_targets, m_tools;
    uid_t m_serviceUid = 0;
    gid_t m_adminGid = 0;
    uid_t m_operatorUid = 0;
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
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "nobody but root makes names in the installation's log folder";
    EXPECT_EQ(st.st_uid, 0u);
    ASSERT_EQ(lstat((Logs() + "/Communication Manager").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the operator's link was replaced by the service's folder";
    EXPECT_EQ(st.st_uid, m_serviceUid);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    // The options file was made by the package's siteconfig, the service's and the administrators'.
    ASSERT_EQ(lstat((Data() + "/ACServerConfig.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, m_serviceUid);
    EXPECT_EQ(st.st_gid, m_adminGid);
    EXPECT_EQ(TestRoot::ReadFile(Data() + "/ACServerConfig.xml"), "<ACSConfig/>\n");
    ASSERT_EQ(lstat((Data() + "/Updates").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 02755u);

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

// The service's account may put a second name of a file of root's (a hard link, where the system
// lets it make one) in place of its options: the upgrade then leaves that file's owner and mode as
// they are.
TEST_F(MaintainerScripts, AHardLinkAtTheOptionsNameLeavesTheFileItNamesAlone)
{
    std::string output;
    ASSERT_TRUE(Run("manager/postinst", {"configure"}, output)) << output;
    const Snapshot secret = Take(m_targets + "/secret");
    const std::string options = Data() + "/ACServerConfig.xml";
    ASSERT_EQ(unlink(options.c_str()), 0);
    ASSERT_EQ(link((m_targets + "/secret").c_str(), options.c_str()), 0);
    ASSERT_TRUE(Run("manager/postinst", {"configure", "7.31.0"}, output)) << output;
    EXPECT_TRUE(Take(m_targets + "/secret") == secret) << "the file the link names changed";
    EXPECT_NE(output.find("has another link; left alone"), std::string::npos) << output;
}

// An upgrade from a version whose log folder every operator could write: what an operator made
// there in the names of the service's folder and of other accounts' logs is neither used nor kept,
// and from then on only root makes names there. Purging then takes every folder of the service's
// and the operators' before removing what it holds.
TEST_F(MaintainerScripts, WhatAnOperatorPlantedInTheLogFoldersOfOlderVersionsIsNeitherUsedNorKept)
{
    const Snapshot secret = Take(m_targets + "/secret");
    const Snapshot folder = Take(m_targets + "/folder");
    // The older version's shared log folder, with the daemon's log in it and an operator's folder
    // (holding a link to root's file and a folder of its own) where the service's folder goes,
    // and empty files under the names of root's and the daemon's log sets.
    fs::create_directories(Logs());
    chmod(Logs().c_str(), 03775);
    TestRoot::WriteFile(Logs() + "/HalvendrixConsoleCommunicationManager.log", "the daemon's older lines\n");
    ASSERT_EQ(chown((Logs() + "/HalvendrixConsoleCommunicationManager.log").c_str(), m_serviceUid, m_serviceUid), 0);
    const std::string planted = Logs() + "/Communication Manager";
    OperatorsFolder(planted + "/deeper");
    OperatorsFolder(planted);
    fs::create_symlink(m_targets + "/secret", planted + "/deeper/HalvendrixConsoleCommunicationManager.log");
    OperatorsFile(Logs() + "/siteconfig.log", "");
    OperatorsFile(Logs() + "/HalvendrixConsoleCommunicationManager-2.log", "");
    std::string output;
    ASSERT_TRUE(Run("console/postinst", {"configure", "7.31.0"}, output)) << output;
    ASSERT_TRUE(Run("manager/postinst", {"configure", "7.31.0"}, output)) << output;
    EXPECT_TRUE(Take(m_targets + "/secret") == secret);
    EXPECT_TRUE(Take(m_targets + "/folder") == folder);

    struct stat st;
    ASSERT_EQ(lstat(Logs().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, m_serviceUid) << "the service's folder, not the operator's";
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted + "/deeper")));
    EXPECT_EQ(TestRoot::ReadFile(planted + "/HalvendrixConsoleCommunicationManager.log"), "the daemon's older lines\n")
        << "the daemon's log of the older version moved into its folder";

    // Purge: a folder of the service's own in its data folder, and a link of an operator's in the
    // folder the consoles share.
    fs::create_directories(Data() + "/Sub/Deeper");
    for (const std::string& dir : {Data() + "/Sub", Data() + "/Sub/Deeper"})
        ASSERT_EQ(chown(dir.c_str(), m_serviceUid, m_serviceUid), 0);
    fs::create_symlink(m_targets + "/folder", Data() + "/Sub/Deeper/link");
    const std::string shared = m_root + "/var/lib/halvendrix";
    fs::create_symlink(m_targets + "/secret", shared + "/clientSettings.xml");
    ASSERT_TRUE(Run("manager/prerm", {"remove"}, output)) << output;
    ASSERT_TRUE(Run("manager/postrm", {"purge"}, output)) << output;
    ASSERT_TRUE(Run("console/postrm", {"purge"}, output)) << output;
    EXPECT_TRUE(Take(m_targets + "/secret") == secret);
    EXPECT_TRUE(Take(m_targets + "/folder") == folder);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root + "/opt/halvendrix/Communication Manager")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Logs() + "/siteconfig.log")));
}

// An upgrade from the first layout, whose programs' folder the operators' group could write: an
// operator replaced the options there by a crafted file of its own, kept a link of its own to a
// hand-out installer and made a "Data" folder of its own (too deep to remove whole). configure
// succeeds; nothing of the operator's is moved in or read; what moves in is a new file with the
// package's owner and mode; what was set aside lies where only root reaches it.
TEST_F(MaintainerScripts, AnUpgradeFromTheFirstLayoutAdoptsNothingOfAnOperators)
{
    const std::string manager = m_root + "/opt/halvendrix/Communication Manager";
    ASSERT_EQ(chown(manager.c_str(), 0, m_serviceUid), 0);
    fs::permissions(manager, fs::perms(02775));
    OperatorsFile(manager + "/ACServerConfig.xml", "<ACSConfig crafted=\"1\"/>\n");
    TestRoot::WriteFile(manager + "/ACSSoftwareSupport.xml", "<ACSSoftwareSupport/>\n");
    ASSERT_EQ(chown((manager + "/ACSSoftwareSupport.xml").c_str(), m_serviceUid, m_serviceUid), 0);
    fs::create_directories(manager + "/Updates");
    fs::permissions(manager + "/Updates", fs::perms(02775));
    TestRoot::WriteFile(manager + "/Updates/HalvendrixConsole7.31.001.deb", "the vendor's installer");
    TestRoot::WriteFile(manager + "/Updates/HalvendrixConsole_Only_7.31.001.deb", "an installer the operator linked");
    fs::permissions(manager + "/Updates/HalvendrixConsole_Only_7.31.001.deb", fs::perms(0664));
    fs::create_hard_link(manager + "/Updates/HalvendrixConsole_Only_7.31.001.deb", m_base + "/operators-link");
    std::string deep = manager + "/Data";
    OperatorsFolder(deep);
    OperatorsFile(deep + "/ACServerConfig.xml", "<ACSConfig crafted=\"2\"/>\n");
    for (int level = 0; level < 70; ++level)
        deep += "/d";
    fs::create_directories(deep);

    std::string output;
    ASSERT_TRUE(Run("manager/postinst", {"configure", "7.31.0"}, output)) << output;
    EXPECT_NE(output.find("set aside"), std::string::npos) << output;
    struct Expected
    {
        std::string path;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        std::string content;
    };
    const std::vector<Expected> adopted = {
        {Data() + "/ACServerConfig.xml", 0640, m_serviceUid, m_adminGid, "<ACSConfig/>\n"},
        {Data() + "/ACSSoftwareSupport.xml", 0644, 0, m_adminGid, "<ACSSoftwareSupport/>\n"},
        {Data() + "/Updates/HalvendrixConsole7.31.001.deb", 0644, 0, m_adminGid, "the vendor's installer"},
    };
    for (const Expected& e : adopted)
    {
        SCOPED_TRACE(e.path);
        struct stat st;
        ASSERT_EQ(lstat(e.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, e.mode);
        EXPECT_EQ(st.st_uid, e.uid);
        EXPECT_EQ(st.st_gid, e.gid);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(TestRoot::ReadFile(e.path), e.content);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(Data() + "/Updates/HalvendrixConsole_Only_7.31.001.deb")))
        << "the installer the operator holds a link to stays out";
    struct stat st;
    ASSERT_EQ(lstat(Data().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, m_serviceUid) << "the service's folder in place of the operator's";
    EXPECT_EQ(st.st_mode & 07777, 02750u);

    // The programs' folder is root's alone again, and so is everything in it but the service's
    // folder: what was set aside lies in folders only root may enter, the operator's options among it.
    ASSERT_EQ(lstat(manager.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_gid, 0u);
    int crafted = 0;
    for (const auto& entry : fs::directory_iterator(manager))
    {
        const std::string path = entry.path();
        if (path == Data())
            continue;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << path;
        if (S_ISDIR(st.st_mode))
        {
            EXPECT_EQ(st.st_mode & 07777, 0700u) << path;
            crafted += fs::exists(path + "/ACServerConfig.xml") &&
                       TestRoot::ReadFile(path + "/ACServerConfig.xml") == "<ACSConfig crafted=\"1\"/>\n";
        }
    }
    EXPECT_EQ(crafted, 1) << "the operator's options are kept aside for root to see";

    // configure again changes nothing of that.
    ASSERT_TRUE(Run("manager/postinst", {"configure", "7.31.1"}, output)) << output;
    EXPECT_EQ(TestRoot::ReadFile(Data() + "/ACServerConfig.xml"), "<ACSConfig/>\n");
}

// An upgrade from the first layout, whose programs' folder the operators' group could write: the
// options beside the programs are adopted only when no operator could have written them (neither
// the operators' group nor every account could write the file), they read as options and are no
// larger than an options file can be; anything else is set aside and the package's default takes
// their place, also for a root's file that an operator could only rename into place.
TEST_F(MaintainerScripts, AnUpgradeFromTheFirstLayoutAdoptsOnlyOptionsNoOperatorCouldWrite)
{
    const std::string manager = m_root + "/opt/halvendrix/Communication Manager";
    const std::string options = "<ACSConfig><PardovanceHostIP>10.1.2.3</PardovanceHostIP></ACSConfig>\n";
    const gid_t operators = m_serviceUid; // the group "halvendrix", the service's own group too
    struct Case
    {
        const char* what;
        std::string content;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        off_t sparseSize; // made that large with nothing more written, when not 0
        bool adopted;
    };
    const std::vector<Case> cases = {
        {"the service's own options", options, m_serviceUid, operators, 0640, 0, true},
        {"root's options the administrators could write", options, 0, m_adminGid, 0660, 0, true},
        {"crafted options in a root's file the operators could write", options, 0, operators, 0664, 0, false},
        {"root's options every account could write", options, 0, 0, 0646, 0, false},
        {"a root's file of another kind renamed into place", "<ACClientSettings/>\n", 0, 0, 0644, 0, false},
        {"the service's options grown sparse to 2 GiB", options, m_serviceUid, operators, 0640,
         off_t{2} << 30, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(Data(), ec);
        ASSERT_EQ(chown(manager.c_str(), 0, operators), 0);
        fs::permissions(manager, fs::perms(02775));
        const std::string file = manager + "/ACServerConfig.xml";
        TestRoot::WriteFile(file, c.content);
        ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (c.sparseSize != 0)
        {
            ASSERT_EQ(truncate(file.c_str(), c.sparseSize), 0);
        }

        std::string output;
        ASSERT_TRUE(Run("manager/postinst", {"configure", "7.31.0"}, output)) << output;
        EXPECT_EQ(output.find("set aside") == std::string::npos, c.adopted) << output;
        struct stat st;
        ASSERT_EQ(lstat((Data() + "/ACServerConfig.xml").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, m_serviceUid);
        EXPECT_EQ(st.st_gid, m_adminGid);
        EXPECT_EQ(TestRoot::ReadFile(Data() + "/ACServerConfig.xml"),
                  c.adopted ? c.content : "<ACSConfig/>\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "nothing is left under the options' name";
    }
}
