// A temporary runtime root for one test: creates the folder layout of a machine under a fresh
// temporary folder, points HALVENDRIX_ROOT (and XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_STATE_HOME)
// at it, and removes it afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class TestRoot
{
public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    static std::string ReadFile(const std::string& path);
    static void WriteFile(const std::string& path, const std::string& content);
    // Where the build put the programs (build/bin).
    static std::string BinDir();
    static std::string SourceDir();

private:
    // Sets a variable of the environment for the test's life.
    void SetForTest(const char* name, const std::string& value);

    std::string m_path;
    // The variables set for the test, each with the value it had (none when it was unset).
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
};

// The children of this process that have ended and were not reaped (zombies); with endedOnly
// false, every child, running or not.
int UnreapedChildren(bool endedOnly = true);

// Waits until the condition holds, polling it; false when it did not hold within the time-out.
template <class Condition> bool WaitFor(Condition condition, int timeoutMs = 10000)
{
    extern void TestSleepMs(int);
    for (int waited = 0; waited < timeoutMs; waited += 5)
    {
        if (condition())
            return true;
        TestSleepMs(5);
    }
    return condition();
}
