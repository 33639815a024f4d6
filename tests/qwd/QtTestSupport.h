// Shared pieces of the window tests: finding shown windows, a window that records the messages
// posted to it, pictures of windows (the Qt application and the waits: QtTestApplication.h).
#pragma once

#include "QtTestApplication.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

// The desktop's locale for the life of the object: British English (dates "13/12/2026", times
// "14:05"); the locale before comes back after.
class BritishLocale
{
public:
    BritishLocale() : m_before(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    ~BritishLocale() { QLocale::setDefault(m_before); }
    BritishLocale(const BritishLocale&) = delete;
    BritishLocale& operator=(const BritishLocale&) = delete;

private:
    QLocale m_before;
};

// How many different colours the picture holds (counting stops at 1000): a picture of a window
// that drew nothing has one or two.
int ColoursIn(const QImage& picture);

// The first visible top-level window of the type, or null.
template <class T> T* FindShownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}
// Runs the action once a window of the type shows: the next step opens it, often modally (the
// dialog's own loop runs the timer).
template <class T> void WhenShown(std::function<void(T&)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, action]
                     {
                         if (T* window = FindShownWindow<T>())
                         {
                             timer->stop();
                             timer->deleteLater();
                             action(*window);
                         }
                     });
    timer->start();
}
template <class T> int CountShownWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible())
            ++n;
    return n;
}

struct PostedMessage
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A destination window for posted answers.
class CMessageRecorder
{
public:
    CMessageRecorder();
    ~CMessageRecorder();
    HWND Hwnd() const { return m_hWnd; }
    const std::vector<PostedMessage>& Messages() const { return m_messages; }
    void Destroy();

private:
    HWND m_hWnd;
    std::vector<PostedMessage> m_messages;
};

// Where the tests write pictures of the windows (build/screenshots).
std::string ScreenshotFolder();
