/*
 * Gives the window tests one runtime root for the whole binary, and helpers that set something up
 * in their constructor and undo it in their destructor. UserDatabase keeps its file under that
 * root, so it can be used only while the environment is set up.
 */
#include "ConsoleWindowTestSupport.h"

#include "Logger.h"
#include "QtTestSupport.h"
#include "RuntimeRoot.h"
#include "TestRoot.h"

#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
class ConsoleTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_root = std::make_unique<TestRoot>(); }
    void TearDown() override
    {
        // Window threads that ended release themselves from the event loop: let them go while the
        // application still exists.
        PumpEvents(50);
        Logger::Instance().Flush();
        m_root.reset();
    }

private:
    std::unique_ptr<TestRoot> m_root;
};

// GoogleTest owns and deletes the environment. The variable exists so that registration happens
// during static initialization, before the tests run.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ConsoleTestEnvironment);
} // namespace

UserDatabase::UserDatabase()
{
    // A file left by an earlier test would bring its data along; removing a missing file is no
    // error. The "201" below has to match the file name in Path.
    std::filesystem::remove(Path());
    m_db = std::make_shared<UserDataAccessManager>("201");
    EXPECT_TRUE(m_db->HasDatabase());
}

UserDatabase::~UserDatabase()
{
    // The manager is released before its file is removed, so a test should drop its copies from
    // Shared first.
    m_db.reset();
    std::filesystem::remove(Path());
}

std::string UserDatabase::Path() const
{
    return RuntimeRoot::AllUsersProfileDir() + "/user201.sqlite";
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : m_answer(answer)
{
    // The hook reads m_answer at each box, so SetAnswer applies from the next one. Use one
    // recorder at a time, since the destructor clears the hook and does not restore an earlier
    // one.
    SetMessageBoxHook(
        [this](const MessageBoxRequest& request)
        {
            m_boxes.push_back(request);
            return m_answer;
        });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    SetMessageBoxHook(nullptr);
}

std::vector<std::string> MessageBoxRecorder::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& box : m_boxes)
        texts.emplace_back(box.text.GetString());
    return texts;
}

void SaveScreenshot(QWidget* window, const std::string& name)
{
    ASSERT_NE(window, nullptr) << name;
    PumpEvents(30);
    const std::string path = ScreenshotFolder() + "/" + name + ".png";
    QPixmap picture = window->grab();
    ASSERT_FALSE(picture.isNull()) << name;
    // The window's own size, and more than a flat face.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), window->size()) << name;
    EXPECT_GT(ColoursIn(picture.toImage()), 8) << name << ": a flat picture";
    ASSERT_TRUE(picture.save(QString::fromStdString(path))) << path;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "halvendrix-files-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    // On failure the path stays empty and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    m_path = made ? made : "";
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}
