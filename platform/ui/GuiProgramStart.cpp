#include "GuiProgramStart.h"

#include <QApplication>
#include <QByteArray>
#include <QPixmapCache>
#include <QThreadPool>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace GuiProgramStart
{
namespace
{
// What the message handler needs while the Qt application is being made.
std::string g_program;
std::string g_reason;
QtMessageHandler g_previous = nullptr;

void WriteLine(const std::string& line)
{
    std::string text = line + "\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

std::string FirstLine(const char* text)
{
    std::string line = text ? text : "";
    size_t end = line.find('\n');
    if (end != std::string::npos)
        line.resize(end);
    return line;
}

// While the application is made: the window system's complaints are kept, and the first one
// becomes the one line said when Qt gives up (Qt would print several lines and abort).
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool windowSystem = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg)
    {
        std::string reason = g_reason.empty() ? FirstLine(message.toLocal8Bit().constData()) : g_reason;
        WriteLine(g_program + ": cannot open a window: " + reason);
        _exit(kBadSetUp);
    }
    if (windowSystem)
    {
        if (g_reason.empty())
            g_reason = FirstLine(message.toLocal8Bit().constData());
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}
} // namespace

int Usage(const std::string& usage)
{
    WriteLine("usage: " + usage);
    return kBadCommandLine;
}

int SetUpError(const std::string& program, const std::string& text)
{
    WriteLine(program + ": " + text);
    return kBadSetUp;
}

std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv, const std::string& program)
{
    // Without a platform chosen Qt opens the desktop's display: with none there is nothing to try.
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
    {
        SetUpError(program, "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                            "start it in a desktop session");
        return nullptr;
    }
    // The server search goes through Avahi's compatibility library on purpose: its warning about
    // that would only hide the program's own lines on standard error.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    g_program = program;
    g_reason.clear();
    g_previous = qInstallMessageHandler(StartupMessageHandler);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    // An idle program sleeps. Qt paints large areas with the threads of the global pool, which by
    // default wake half a minute after the last paint only to end (and the next paint starts them
    // again): parked for good, they never wake. Qt's shared pixmap cache, once it holds anything,
    // wakes the program every ten to thirty seconds to shrink it, for minutes after the last paint;
    // the lists keep their own pictures of what they show, so it is left empty.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    QPixmapCache::setCacheLimit(0);
    return application;
}
} // namespace GuiProgramStart
