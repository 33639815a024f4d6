// The converter's log file rules, on this test program's own logger: roll-over at the converter's
// size, and the switch to a time-stamped file when the file cannot be renamed.
#include "PorterLogRules.h"
#include "Logger.h"
#include "Process.h"
#include "TestRoot.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace
{
void LogLines(int count)
{
    PV_TRACE("PorterLogRulesTest::LogLines");
    for (int i = 0; i < count; ++i)
        PV_LOG << "line " << i << " of a batch that makes the log file grow";
    Logger::Instance().Flush();
}
} // namespace

TEST(PorterLogRules, DefaultsAreTheConvertersOwn)
{
    TestRoot root;
    CPorterLogRules rules;
    EXPECT_EQ(rules.RollOverSize(), 10000000u);
    std::string current, rolled;
    rules.FileNames("SettingsPorter", current, rolled);
    EXPECT_EQ(current, root / "opt/halvendrix/Logs/SettingsPorter.log");
    EXPECT_EQ(rolled, root / "opt/halvendrix/Logs/SettingsPorter(1).log");
}

TEST(PorterLogRules, RollsOverAndSwitchesToATimedNameWhenTheRenameFails)
{
    TestRoot root;
    auto rules = std::make_shared<CPorterLogRules>();
    rules->SetRollOverSize(2000);
    Logger::Instance().SetFileRules(rules);
    const std::string stem = root / ("opt/halvendrix/Logs/" + Process::ExecutableName());

    LogLines(40);
    EXPECT_TRUE(std::filesystem::exists(stem + "(1).log"));
    EXPECT_EQ(rules->GetNameSuffix(), "");

    // The roll-over name is taken by a folder that can be neither removed nor replaced.
    std::filesystem::remove(stem + "(1).log");
    std::filesystem::create_directories(stem + "(1).log/keep");
    auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    LogLines(40);
    std::string suffix = rules->GetNameSuffix();
    ASSERT_FALSE(suffix.empty());
    EXPECT_GE(std::stoll(suffix), before);

    LogLines(1);
    std::string timed = TestRoot::ReadFile(stem + suffix + ".log");
    EXPECT_NE(timed.find("Problem with rename: -1, errno: "), std::string::npos) << timed;
    EXPECT_NE(timed.find("Problem with remove function: "), std::string::npos) << timed;

    Logger::Instance().SetFileRules(nullptr);
}
