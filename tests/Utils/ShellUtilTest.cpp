#include "ShellUtil.h"
#include "TestRoot.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A root with fake desktop tools on PATH: each records its arguments, one per line.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        m_bin = m_root / "bin";
        // Each script writes its arguments to a .tmp file and then renames it, so a record that
        // exists is already complete and the polling reader cannot see half of it.
        for (const char* tool : {"xdg-open", "lp"})
            MakeScript(m_bin + "/" + tool, std::string("for a in \"$@\"; do echo \"$a\"; done > '") +
                                               m_root.Path() + "/" + tool + ".args.tmp'; mv '" +
                                               m_root.Path() + "/" + tool + ".args.tmp' '" + m_root.Path() +
                                               "/" + tool + ".args'\n");
        // The system folders stay on PATH because the scripts themselves call mv, touch and sleep.
        setenv("PATH", (m_bin + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", m_oldPath.c_str(), 1); }

    static void MakeScript(const std::string& path, const std::string& body)
    {
        TestRoot::WriteFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }
    // Polls until the tool's record appears. If it never does, the returned text matches no
    // expected argument, so the comparison fails with a readable message.
    std::string Recorded(const std::string& tool)
    {
        std::string file = m_root / (tool + ".args");
        if (!WaitFor([&] { return std::filesystem::exists(file); }))
            return "<nothing>";
        return TestRoot::ReadFile(file);
    }

    TestRoot m_root;
    std::string m_bin;
    std::string m_oldPath;
};
} // namespace

TEST_F(ShellTest, OpenAndPrintHandTheFileAsOneArgument)
{
    // A name full of shell syntax reaches the tool unchanged and runs nothing.
    std::string file = m_root / "call log; touch pwned $(id).txt";
    TestRoot::WriteFile(file, "calls");
    EXPECT_GT(ShellOpen(file.c_str()), 32);
    EXPECT_EQ(Recorded("xdg-open"), file + "\n");
    EXPECT_GT(ShellPrint(file), 32);
    EXPECT_EQ(Recorded("lp"), file + "\n");
    EXPECT_FALSE(std::filesystem::exists(m_root / "pwned"));
}

TEST_F(ShellTest, DocumentsAndUrls)
{
    std::string guide = m_root / "User Guide.pdf";
    TestRoot::WriteFile(guide, "%PDF");
    EXPECT_GT(ShellOpenDocument(CString(guide)), 32);
    EXPECT_EQ(Recorded("xdg-open"), guide + "\n");
    // Without this removal the next Recorded would find the guide's record at once and return the
    // old path.
    std::filesystem::remove(m_root / "xdg-open.args");
    EXPECT_GT(ShellOpen("https://example.invalid/help"), 32);
    EXPECT_EQ(Recorded("xdg-open"), "https://example.invalid/help\n");
}

TEST_F(ShellTest, ANameLikeAnOptionIsNotTakenForOne)
{
    // The name must be relative to begin with a dash, hence the change of folder; the expected ./
    // prefix keeps the tool from reading it as an option.
    std::string old = std::filesystem::current_path();
    ASSERT_EQ(chdir(m_root.Path().c_str()), 0);
    TestRoot::WriteFile(m_root / "--help", "x");
    EXPECT_GT(ShellOpen("--help"), 32);
    EXPECT_EQ(Recorded("xdg-open"), "./--help\n");
    ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST_F(ShellTest, Failures)
{
    EXPECT_EQ(ShellOpen((m_root / "missing.pdf").c_str()), SHELL_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(ShellOpen(nullptr), SHELL_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(ShellPrint(""), SHELL_ERR_FILE_NOT_FOUND);
    std::string file = m_root / "file.txt";
    TestRoot::WriteFile(file, "x");
    // The file exists here, so the failure can only come from finding no tool.
    setenv("PATH", (m_root / "empty").c_str(), 1); // no desktop tools
    EXPECT_EQ(ShellOpen(file.c_str()), SHELL_ERR_NO_ASSOCIATION);
    EXPECT_EQ(ShellPrint(file), SHELL_ERR_NO_ASSOCIATION);
}

TEST_F(ShellTest, RunProgramStartsWithoutWaiting)
{
    std::string marker = m_root / "started";
    std::string release = m_root / "release";
    std::string ended = m_root / "ended";
    std::string program = m_root / "opt/halvendrix/Console/Program";
    // The program waits until the test releases it, so RunProgram must not wait for it.
    MakeScript(program, "touch '" + marker + "'\nwhile [ ! -e '" + release +
                            "' ]; do sleep 0.01; done\ntouch '" + ended + "'\n");
    EXPECT_TRUE(RunProgram(program.c_str()));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }));
    // The program cannot have ended, since the release file is not written yet; a RunProgram that
    // waited would never get this far.
    EXPECT_FALSE(std::filesystem::exists(ended));
    TestRoot::WriteFile(release, "");
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(ended); }));
    EXPECT_FALSE(RunProgram((m_root / "missing").c_str()));
    EXPECT_FALSE(RunProgram(""));
    EXPECT_FALSE(RunProgram(nullptr));
}

TEST(ShellUtil, ExecutablePath)
{
    std::string path = GetExecutablePath();
    EXPECT_EQ(path.substr(path.find_last_of('/') + 1), "utils_shell_tests");
    EXPECT_TRUE(std::filesystem::exists(path));
}
