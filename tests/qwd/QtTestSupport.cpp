#include "QtTestSupport.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace
{
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qwd_window_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        QApplication::setApplicationDisplayName("Halvendrix Console");
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void PumpEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

CMessageRecorder::CMessageRecorder()
{
    m_hWnd = RegisterGuiWindow([this](UINT message, WPARAM wParam, LPARAM lParam) {
        m_messages.push_back({message, wParam, lParam});
        return LRESULT(0);
    });
}

CMessageRecorder::~CMessageRecorder()
{
    Destroy();
}

void CMessageRecorder::Destroy()
{
    UnregisterGuiWindow(m_hWnd);
}

std::string ScreenshotFolder()
{
    std::string folder = QWD_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    return folder;
}

int ColoursIn(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 1000; ++y)
        for (int x = 0; x < image.width() && colours.size() < 1000; ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}
