// The administrator build run by an account outside the administrators' group: it says that the
// configuration needs that group, and does nothing else (no settings read or written, no window, no
// Communications Manager started or reached).
#include "PardovanceAttendantClientApp.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
// Every file and folder under the root but the logs, which a run may write.
std::set<std::string> FilesOf(const std::string& root)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    {
        const std::string path = entry.path().string();
        if (path.find("/opt/halvendrix/Logs") == std::string::npos)
            files.insert(path);
    }
    return files;
}
} // namespace

TEST(AdminBuildRefusal, AnAccountOutsideTheAdministratorsGroupIsToldAndNothingIsDone)
{
    TestRoot root;
    const std::set<std::string> before = FilesOf(root.Path());
    CPardovanceAttendantClientApp app;
    bool asked = false;
    std::vector<std::string> notices;
    app.SetAdministratorCheck(
        [&]
        {
            asked = true;
            return false;
        });
    app.SetNotice([&](const CString& text) { notices.push_back(text.str()); });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(asked);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("\"halvendrix-admin\""), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("sudo adduser NAME halvendrix-admin"), std::string::npos) << notices[0];
    EXPECT_EQ(FilesOf(root.Path()), before) << "the refused run changed the root";
    EXPECT_FALSE(std::filesystem::exists(RuntimeRoot::AllUsersProfileDir() + "/clientSettings.xml"));
    EXPECT_FALSE(app.m_bRunInstaller);
}
