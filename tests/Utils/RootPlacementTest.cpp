// What root puts into a folder another account may write: created exclusively, never through a
// link, owner and mode set on what was made even when the name is swapped in between, and a file
// moved in never replacing what is there, as a new file, and only when it is of an account trusted
// and has no other link. The "other account" here is the test swapping names at the moment the
// placement has created its file or folder, holding a link or a descriptor, or a spare id.
#include "RootPlacement.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
struct Placed
{
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

Placed Lstat(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

class RootPlacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = m_root / "folder";
        fs::create_directories(m_folder);
        // What a planted link points at: the file only its owner may read, and a folder.
        m_canary = m_root / "canary";
        TestRoot::WriteFile(m_canary, "root's own\n");
        chmod(m_canary.c_str(), 0600);
        m_source = m_root / "source.xml";
        TestRoot::WriteFile(m_source, "<ACSConfig/>\n");
        // Root gives what it places to another account; any other account can give only its own.
        m_owner.uid = geteuid() == 0 ? 65534 : geteuid();
        m_owner.gid = getegid();
        m_owner.mode = 0640;
        m_rules.owners = {geteuid()};
    }

    TestRoot m_root;
    std::string m_folder, m_canary, m_source;
    RootPlacement::Owner m_owner;
    // What a file to move in must be: here, this account's.
    RootPlacement::MoveInRules m_rules;
    std::string m_why;
};
} // namespace

TEST_F(RootPlacementTest, NewFileHasTheContentOwnerAndMode)
{
    ASSERT_EQ(RootPlacement::MakeFile(m_folder, "ACServerConfig.xml", m_source, m_owner, m_why),
              RootPlacement::Result::Done)
        << m_why;
    EXPECT_EQ(TestRoot::ReadFile(m_folder + "/ACServerConfig.xml"), "<ACSConfig/>\n");
    const Placed placed = Lstat(m_folder + "/ACServerConfig.xml");
    EXPECT_EQ(placed.mode, 0640u);
    EXPECT_EQ(placed.uid, m_owner.uid);
}

TEST_F(RootPlacementTest, ANameAlreadyThereIsLeftAloneLinkOrNot)
{
    // What may be in the name's place: another account's file, a link to root's file, a link to
    // a name that does not exist yet, a folder.
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> plant;
    };
    const std::string nowhere = m_root / "nowhere";
    const std::vector<Case> cases = {
        {"a file", [](const std::string& path) { TestRoot::WriteFile(path, "theirs"); }},
        {"a link to root's file", [&](const std::string& path) { fs::create_symlink(m_canary, path); }},
        {"a link to nothing yet", [&](const std::string& path) { fs::create_symlink(nowhere, path); }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = m_folder + "/file", folder = m_folder + "/folder";
        fs::remove_all(file);
        fs::remove_all(folder);
        c.plant(file);
        c.plant(folder);
        EXPECT_EQ(RootPlacement::MakeFile(m_folder, "file", m_source, m_owner, m_why), RootPlacement::Result::Exists);
        EXPECT_EQ(RootPlacement::MakeFolder(m_folder, "folder", m_owner, m_why), RootPlacement::Result::Exists);
        EXPECT_EQ(RootPlacement::MoveIn(m_source, m_folder, "file", m_owner, m_rules, m_why),
                  RootPlacement::Result::Exists);
        EXPECT_TRUE(fs::exists(m_source)) << "the file to move stays where it was";
        EXPECT_FALSE(fs::exists(m_root / ".source.xml.moving")) << "the copy that could not arrive goes";
        EXPECT_EQ(TestRoot::ReadFile(m_canary), "root's own\n");
        EXPECT_EQ(Lstat(m_canary).mode, 0600u);
        EXPECT_FALSE(fs::exists(nowhere)) << "nothing was created through the link";
    }
}

TEST_F(RootPlacementTest, AFolderThatIsALinkTakesNothing)
{
    const std::string link = m_root / "linked";
    fs::create_symlink(m_folder, link);
    EXPECT_EQ(RootPlacement::MakeFile(link, "file", m_source, m_owner, m_why), RootPlacement::Result::Failed);
    EXPECT_EQ(RootPlacement::MakeFolder(link, "folder", m_owner, m_why), RootPlacement::Result::Failed);
    EXPECT_EQ(RootPlacement::MoveIn(m_source, link, "file", m_owner, m_rules, m_why),
              RootPlacement::Result::Failed);
    EXPECT_TRUE(fs::is_empty(m_folder));
    EXPECT_TRUE(fs::exists(m_source));
    for (const char* name : {"", ".", "..", "a/b"})
        EXPECT_EQ(RootPlacement::MakeFile(m_folder, name, m_source, m_owner, m_why), RootPlacement::Result::Failed)
            << name;
}

TEST_F(RootPlacementTest, ALinkSwappedInAfterTheFileIsMadeGetsNothing)
{
    // The other account renames a link to root's file over the new name as soon as it exists:
    // owner and mode go to the file that was made, never to what the link points at.
    const std::string name = m_folder + "/ACServerConfig.xml";
    const auto swap = [&]
    {
        ASSERT_EQ(std::rename(name.c_str(), (name + ".made").c_str()), 0);
        fs::create_symlink(m_canary, name + ".link");
        ASSERT_EQ(std::rename((name + ".link").c_str(), name.c_str()), 0);
    };
    ASSERT_EQ(RootPlacement::MakeFile(m_folder, "ACServerConfig.xml", m_source, m_owner, m_why, swap),
              RootPlacement::Result::Done)
        << m_why;
    const Placed canary = Lstat(m_canary);
    EXPECT_EQ(canary.mode, 0600u);
    EXPECT_EQ(canary.uid, geteuid());
    EXPECT_EQ(TestRoot::ReadFile(m_canary), "root's own\n");
    const Placed made = Lstat(name + ".made");
    EXPECT_EQ(made.mode, 0640u);
    EXPECT_EQ(made.uid, m_owner.uid);
    EXPECT_EQ(TestRoot::ReadFile(name + ".made"), "<ACSConfig/>\n");
}

TEST_F(RootPlacementTest, AFolderSwappedInAfterTheFolderIsMadeIsLeftAlone)
{
    // The other account puts a folder of its own in place of the new one (here the test's own
    // account, which can only make it with another mode than the new folder's): it is not taken
    // for the one made, and its owner and mode stay.
    const std::string name = m_folder + "/Updates";
    const auto swap = [&]
    {
        ASSERT_EQ(std::rename(name.c_str(), (name + ".made").c_str()), 0);
        fs::create_directory(name);
        chmod(name.c_str(), 0755);
    };
    EXPECT_EQ(RootPlacement::MakeFolder(m_folder, "Updates", m_owner, m_why, swap), RootPlacement::Result::Failed);
    EXPECT_EQ(Lstat(name).mode, 0755u);
    EXPECT_EQ(Lstat(name).uid, geteuid());

    // Undisturbed, the folder gets its owner and mode (the set-group-id bit kept after the owner),
    // also in a folder whose set-group-id bit new folders take.
    chmod(m_folder.c_str(), 02775);
    m_owner.mode = 02750;
    ASSERT_EQ(RootPlacement::MakeFolder(m_folder, "Data", m_owner, m_why), RootPlacement::Result::Done) << m_why;
    EXPECT_EQ(Lstat(m_folder + "/Data").mode, 02750u);
    EXPECT_EQ(Lstat(m_folder + "/Data").uid, m_owner.uid);
}

TEST_F(RootPlacementTest, AMovedFileHasItsOwnerAndModeBeforeItArrives)
{
    m_owner.mode = 0644;
    ASSERT_EQ(RootPlacement::MoveIn(m_source, m_folder, "setup.exe", m_owner, m_rules, m_why),
              RootPlacement::Result::Done)
        << m_why;
    EXPECT_FALSE(fs::exists(m_source));
    EXPECT_EQ(TestRoot::ReadFile(m_folder + "/setup.exe"), "<ACSConfig/>\n");
    EXPECT_EQ(Lstat(m_folder + "/setup.exe").mode, 0644u);
    EXPECT_EQ(Lstat(m_folder + "/setup.exe").uid, m_owner.uid);

    // "-" keeps the file's own mode; a link given as the file to move is not moved.
    TestRoot::WriteFile(m_source, "again");
    chmod(m_source.c_str(), 0604);
    RootPlacement::Owner kept;
    std::string why;
    ASSERT_TRUE(RootPlacement::ParseOwner("-:-", "-", kept, why)) << why;
    ASSERT_EQ(RootPlacement::MoveIn(m_source, m_folder, "kept", kept, m_rules, m_why),
              RootPlacement::Result::Done)
        << m_why;
    EXPECT_EQ(Lstat(m_folder + "/kept").mode, 0604u);
    fs::create_symlink(m_canary, m_source);
    EXPECT_EQ(RootPlacement::MoveIn(m_source, m_folder, "link", m_owner, m_rules, m_why),
              RootPlacement::Result::Failed);
    EXPECT_EQ(Lstat(m_canary).mode, 0600u);
}

TEST_F(RootPlacementTest, AFileOfAnotherAccountOrWithAnotherLinkIsSetAsideUnread)
{
    // What another account may have done to the file of an older layout: kept a link of its own
    // to it, or made it its own (a spare id, as root only can give a file away).
    struct Case
    {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
    };
    const std::string link = m_root / "their-link";
    const std::vector<Case> cases = {
        {"a second link", false, [&] { fs::create_hard_link(m_source, link); }},
        {"another account's file", true, [&] { ASSERT_EQ(chown(m_source.c_str(), 65533, 65533), 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0)
            continue;
        fs::remove(link);
        TestRoot::WriteFile(m_source, "<ACSConfig crafted=\"1\"/>\n");
        c.plant();
        const Placed before = Lstat(m_source);
        EXPECT_EQ(RootPlacement::MoveIn(m_source, m_folder, "ACServerConfig.xml", m_owner, m_rules, m_why),
                  RootPlacement::Result::SetAside);
        EXPECT_NE(m_why.find("set aside"), std::string::npos) << m_why;
        EXPECT_TRUE(fs::is_empty(m_folder));
        const Placed after = Lstat(m_source);
        EXPECT_EQ(after.uid, before.uid) << "left as it was";
        EXPECT_EQ(after.mode, before.mode);
        ASSERT_EQ(chown(m_source.c_str(), geteuid(), getegid()), 0);
    }

    // A file of an account trusted besides this one (the service's) moves in with the owner given.
    if (geteuid() == 0)
    {
        ASSERT_EQ(chown(m_source.c_str(), 65533, 65533), 0);
        m_rules.owners.push_back(65533);
        ASSERT_EQ(RootPlacement::MoveIn(m_source, m_folder, "ACServerConfig.xml", m_owner, m_rules, m_why),
                  RootPlacement::Result::Done)
            << m_why;
        EXPECT_EQ(Lstat(m_folder + "/ACServerConfig.xml").uid, m_owner.uid);
    }
}

// The older layout let the operators' group write where the file lay: a file that group (any group
// not trusted to write), or every account, or an account its access list names could write may
// hold what an operator wrote, and is set aside as it is, like one larger than the rules' bound
// (never read: a sparse file of gigabytes costs nothing) or one whose content they do not accept.
TEST_F(RootPlacementTest, OnlyWhatNoOtherAccountCouldWriteMovesInWithinItsBoundAndContent)
{
    m_rules.writers = {getegid()};
    m_rules.nMaxBytes = 64;
    m_rules.accepts = [](const std::string& content, std::string& why)
    {
        why = "is no options file";
        return content.rfind("<ACSConfig", 0) == 0;
    };
    // An access list that lets a spare account write the file, in the form the kernel keeps it.
    const auto writableForAnother = [](const std::string& path)
    {
        const uint32_t entries[][2] = {{0x0001 | (6u << 16), ~0u},
                                       {0x0002 | (6u << 16), 65533},
                                       {0x0004 | (4u << 16), ~0u},
                                       {0x0010 | (6u << 16), ~0u},
                                       {0x0020 | (4u << 16), ~0u}};
        std::string acl(4, '\0');
        acl[0] = 2; // the layout's version
        for (const auto& entry : entries)
            acl.append(reinterpret_cast<const char*>(entry), sizeof entry);
        return setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    };
    struct Case
    {
        const char* what;
        std::string content;
        mode_t mode;
        gid_t gid;        // -1: this process's
        off_t sparseSize; // made that large with nothing written, when not 0
        bool acl;
        RootPlacement::Result result;
    };
    const gid_t own = static_cast<gid_t>(-1);
    const std::string options = "<ACSConfig/>\n";
    const std::vector<Case> cases = {
        {"written by its owner alone", options, 0640, own, 0, false, RootPlacement::Result::Done},
        {"writable for a group trusted to write", options, 0660, own, 0, false, RootPlacement::Result::Done},
        {"as large as the bound", "<ACSConfig>" + std::string(64 - 24, ' ') + "</ACSConfig>\n", 0640, own, 0,
         false, RootPlacement::Result::Done},
        {"writable for every account", options, 0646, own, 0, false, RootPlacement::Result::SetAside},
        {"writable for another group", options, 0664, 65533, 0, false, RootPlacement::Result::SetAside},
        {"writable for an account its access list names", options, 0640, own, 0, true,
         RootPlacement::Result::SetAside},
        {"larger than the bound", options + std::string(64, ' '), 0640, own, 0, false,
         RootPlacement::Result::SetAside},
        {"sparse and of gigabytes", options, 0640, own, off_t{2} << 30, false,
         RootPlacement::Result::SetAside},
        {"of a content not accepted", "<ACClientSettings/>\n", 0640, own, 0, false,
         RootPlacement::Result::SetAside},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.gid != own && geteuid() != 0)
            continue; // only root gives a file to another group
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        TestRoot::WriteFile(m_source, c.content);
        ASSERT_EQ(chmod(m_source.c_str(), c.mode), 0);
        if (c.gid != own)
        {
            ASSERT_EQ(chown(m_source.c_str(), static_cast<uid_t>(-1), c.gid), 0);
        }
        if (c.sparseSize != 0)
        {
            ASSERT_EQ(truncate(m_source.c_str(), c.sparseSize), 0);
        }
        if (c.acl && !writableForAnother(m_source))
        {
            std::printf("no access lists on this file system: \"%s\" is not tried\n", c.what);
            continue;
        }
        const Placed before = Lstat(m_source);
        EXPECT_EQ(RootPlacement::MoveIn(m_source, m_folder, "ACServerConfig.xml", m_owner, m_rules, m_why),
                  c.result)
            << m_why;
        if (c.result == RootPlacement::Result::Done)
        {
            EXPECT_EQ(TestRoot::ReadFile(m_folder + "/ACServerConfig.xml"), c.content);
            EXPECT_FALSE(fs::exists(m_source));
            continue;
        }
        EXPECT_NE(m_why.find("set aside"), std::string::npos) << m_why;
        EXPECT_TRUE(fs::is_empty(m_folder));
        EXPECT_FALSE(fs::exists(m_root / ".source.xml.moving"));
        const Placed after = Lstat(m_source);
        EXPECT_EQ(after.mode, before.mode) << "left as it was";
        EXPECT_EQ(after.gid, before.gid);
        EXPECT_EQ(fs::file_size(m_source),
                  c.sparseSize != 0 ? static_cast<uintmax_t>(c.sparseSize) : c.content.size());
    }
}

TEST_F(RootPlacementTest, WhatArrivesIsANewFileThatNoDescriptorOrLinkOfTheOldOneReaches)
{
    // The other account holds the old file open for writing (as it could while older versions let
    // it) and writes on after the move.
    const int held = open(m_source.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct stat old{};
    ASSERT_EQ(fstat(held, &old), 0);
    ASSERT_EQ(RootPlacement::MoveIn(m_source, m_folder, "setup.deb", m_owner, m_rules, m_why),
              RootPlacement::Result::Done)
        << m_why;
    ASSERT_EQ(pwrite(held, "theirs", 6, 0), 6);
    close(held);
    const std::string arrived = m_folder + "/setup.deb";
    EXPECT_EQ(TestRoot::ReadFile(arrived), "<ACSConfig/>\n");
    struct stat st{};
    ASSERT_EQ(lstat(arrived.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, old.st_ino);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_FALSE(fs::exists(m_source));
    EXPECT_FALSE(fs::exists(m_root / ".source.xml.moving"));
}

TEST_F(RootPlacementTest, NothingMovesOutOfAFolderAnotherAccountMayWrite)
{
    // There the file checked need not be the file that moves.
    fs::permissions(m_root.Path(), fs::perms(0775));
    EXPECT_EQ(RootPlacement::MoveIn(m_source, m_folder, "file", m_owner, m_rules, m_why),
              RootPlacement::Result::Failed);
    EXPECT_TRUE(fs::exists(m_source));
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST(RootPlacementOwner, ParsesAccountsAndModes)
{
    struct Case
    {
        const char* account;
        const char* mode;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"root:root", "0640", true}, {"-:root", "2750", true}, {"root:-", "-", true},
        {"root", "0640", false},     {"no-such-account-here:root", "0640", false},
        {"root:no-such-group-here", "0640", false}, {"root:root", "9", false}, {"root:root", "17777", false},
        {"root:root", "", false},    {"root:root", "06x0", false},
    };
    for (const Case& c : cases)
    {
        RootPlacement::Owner owner;
        std::string why;
        EXPECT_EQ(RootPlacement::ParseOwner(c.account, c.mode, owner, why), c.ok) << c.account << " " << c.mode;
    }
    RootPlacement::Owner owner;
    std::string why;
    ASSERT_TRUE(RootPlacement::ParseOwner("-:root", "2750", owner, why));
    EXPECT_EQ(owner.uid, static_cast<uid_t>(-1));
    EXPECT_EQ(owner.gid, 0u);
    EXPECT_EQ(owner.mode, 02750u);
}
