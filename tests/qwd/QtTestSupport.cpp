/*
 * Helpers behind the window tests: a message recorder, the screenshot folder and a colour count
 * for pictures.
 */
#include "QtTestSupport.h"

#include <filesystem>
#include <set>

CMessageRecorder::CMessageRecorder()
{
    // The lambda keeps this, so the recorder must stay at one address while it is registered.
    m_hWnd = RegisterGuiWindow([this](UINT message, WPARAM wParam, LPARAM lParam) {
        m_messages.push_back({message, wParam, lParam});
        return LRESULT(0);
    });
}

CMessageRecorder::~CMessageRecorder()
{
    Destroy();
}

// Runs again from the destructor after an early call by a test.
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
    // One fixed format makes equal colours compare equal whatever the source format.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 1000; ++y)
        for (int x = 0; x < image.width() && colours.size() < 1000; ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}
