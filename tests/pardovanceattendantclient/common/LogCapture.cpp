/*
 * Reads the process log back so that a test can check what was written. A capture remembers the
 * size of the log file when it is made, and later returns what was appended after that offset.
 * Before each read it logs a marker line and waits until the marker shows in the file, since the
 * logger writes from a thread of its own. One runtime root serves the whole test run and goes
 * after a last flush.
 */
#include "LogCapture.h"

#include "Logger.h"
#include "TestRoot.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace
{
class LinkTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_root = std::make_unique<TestRoot>(); }
    void TearDown() override
    {
        Logger::Instance().Flush();
        m_root.reset();
    }

private:
    std::unique_ptr<TestRoot> m_root;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LinkTestEnvironment);

size_t FileSize(const std::string& path)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(size);
}
} // namespace

LogCapture::LogCapture() : m_offset(0)
{
    Logger::Instance().Flush();
    // A batch taken by the writer thread just before may still be on its way: wait for a marker.
    Text();
    m_offset = FileSize(Logger::Instance().CurrentPath());
}

std::string LogCapture::Text()
{
    static std::atomic<int> counter{0};
    // The counter makes each marker new, so a marker left by an earlier call cannot end the wait
    // too soon.
    std::string marker = "log capture marker " + std::to_string(++counter);
    PV_LOG << marker;
    std::string path = Logger::Instance().CurrentPath();
    std::string text;
    WaitFor(
        [&]
        {
            Logger::Instance().Flush();
            text = TestRoot::ReadFile(path);
            return text.find(marker) != std::string::npos;
        });
    // The result ends with the marker line itself unless other threads log after it.
    return m_offset < text.size() ? text.substr(m_offset) : std::string();
}

int LogCapture::Count(const std::string& needle)
{
    std::string text = Text();
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}
