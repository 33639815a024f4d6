/*
 * Reports where a program's visible windows, controls, list rows and menu items are on the screen,
 * as tab-separated lines for a test driver. A reader thread collects commands from standard input;
 * "windows" is queued to the channel's own thread, where the widget tree is walked and the map
 * written out, and other commands go straight to the handler. Output from any thread passes
 * through one mutex. An application-wide event filter counts mouse releases for the map's pointer
 * line. Destruction wakes the reader through a pipe and joins it before the descriptors are
 * closed.
 */
#include "WindowMapProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
// A text for one field of a map line: no tabs or line ends, bounded.
std::string Field(const QString& text)
{
    // Cut before converting, so the limit counts QString characters, not UTF-8 bytes. Each
    // separator becomes one space, which keeps the columns of a line countable.
    QString flat = text.left(4000);
    flat.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return flat.toStdString();
}

// The rectangle is in the widget's own coordinates; only its corner needs mapping to the screen,
// the size stays as it is.
std::string Rect(const QWidget* widget, const QRect& local)
{
    const QPoint origin = widget->mapToGlobal(local.topLeft());
    return std::to_string(origin.x()) + "\t" + std::to_string(origin.y()) + "\t" + std::to_string(local.width()) +
           "\t" + std::to_string(local.height());
}

QString TextOf(const QWidget* widget)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().isEmpty() ? button->accessibleName() : button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    // Of a long text the end is kept, so a growing log shows its latest lines.
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return plain->toPlainText().right(2000);
    if (auto* rich = qobject_cast<const QTextEdit*>(widget))
        return rich->toPlainText().right(2000);
    return widget->accessibleName();
}

// The items of a menu bar or a menu, where they are on the screen.
template <class Menu> std::string ActionLines(const std::string& id, const QString& title, const Menu* menu)
{
    std::string lines;
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i)
    {
        const QRect rect = menu->actionGeometry(actions[i]);
        // Skipped entries still use up their index: a menu of Open, a separator and Quit gives the
        // numbers 0 and 2.
        if (!actions[i]->isVisible() || actions[i]->isSeparator() || rect.isEmpty())
            continue;
        lines += "action\t" + id + "\t" + Field(title) + "\t" + std::to_string(i) + "\t" + Rect(menu, rect) + "\t" +
                 (actions[i]->isEnabled() ? "1" : "0") + "\t" + Field(actions[i]->text().remove('&')) + "\n";
    }
    return lines;
}
} // namespace

namespace
{
// Mouse button releases the program has handled, counted once each (on the window they reached),
// so that a test knows a click of its own was taken before it goes on.
unsigned g_nReleasesHandled = 0;

class CReleaseCounter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the same release again for each widget it is delivered to. Counting only
        // at the QWindow, where it arrives first, gives one count per release.
        if (event->type() == QEvent::MouseButtonRelease && watched->isWindowType())
            ++g_nReleasesHandled;
        // False lets the event travel on, so counting does not change how the program behaves.
        return false;
    }
};
} // namespace

std::string DescribeShownWindows()
{
    constexpr int kMaxRows = 500;
    std::string map;
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        // internalWinId only reads the native id, whereas winId would create a native window as a
        // side effect of looking.
        if (!window->isVisible() || !window->internalWinId())
            continue;
        const std::string id = std::to_string(window->internalWinId());
        map += "window\t" + id + "\t" + Rect(window, window->rect()) + "\t" + (window->isActiveWindow() ? "1" : "0") +
               "\t" + (window->isMinimized() ? "1" : "0") + "\t" + std::to_string(int(window->windowModality())) +
               "\t" + window->metaObject()->className() + "\t" + Field(window->windowTitle()) + "\n";
        // An open menu is a top-level window of its own, so its items are listed under its own id.
        if (auto* menu = qobject_cast<QMenu*>(window))
            map += ActionLines(id, menu->title(), menu);
        // A tooltip is a label that is a window of its own.
        if (auto* tip = qobject_cast<QLabel*>(window))
            map += "control\t" + id + "\ttooltip\t" + window->metaObject()->className() + "\t" +
                   Rect(window, window->rect()) + "\t1\t" + Field(tip->text()) + "\n";
        for (QWidget* child : window->findChildren<QWidget*>())
        {
            // Handled before the name check below, so that a menu bar without a name still has its
            // items listed.
            if (auto* bar = qobject_cast<QMenuBar*>(child); bar && bar->isVisible())
                map += ActionLines(id, "MenuBar", bar);
            // findChildren also returns dialogs and menus parented to this window, with their
            // contents. Those belong to another top-level window and are described in its own
            // pass.
            if (!child->isVisible() || child->window() != window)
                continue;
            const QString name = child->objectName().isEmpty() ? child->accessibleName() : child->objectName();
            // Unnamed widgets cannot be addressed by a test, and the "qt_" prefix marks Qt's
            // internal parts, such as scroll area viewports.
            if (name.isEmpty() || name.startsWith("qt_"))
                continue;
            map += "control\t" + id + "\t" + Field(name) + "\t" + child->metaObject()->className() + "\t" +
                   Rect(child, child->rect()) + "\t" + (child->isEnabled() ? "1" : "0") + "\t" +
                   Field(TextOf(child)) + "\n";
            auto* view = qobject_cast<QAbstractItemView*>(child);
            if (!view || !view->model())
                continue;
            QWidget* port = view->viewport();
            // Only the first 500 top-level rows are examined, which bounds the work on a large
            // model; rows below a tree's branches are not visited.
            const int rows = std::min(view->model()->rowCount(view->rootIndex()), kMaxRows);
            for (int row = 0; row < rows; ++row)
            {
                const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                // visualRect is relative to the viewport, hence Rect(port, ...) below. Clipping
                // leaves the part that can be clicked: in a viewport 50 high with rows of 20, row
                // 2 is reported 10 high and row 3 is left out.
                const QRect rect = view->visualRect(index).intersected(port->rect());
                if (rect.isEmpty())
                    continue;
                QStringList columns;
                for (int column = 0; column < view->model()->columnCount(view->rootIndex()); ++column)
                    columns << view->model()->index(row, column, view->rootIndex()).data(Qt::DisplayRole).toString();
                const bool selected = view->selectionModel() && view->selectionModel()->isSelected(index);
                map += "item\t" + id + "\t" + Field(name) + "\t" + std::to_string(row) + "\t" + Rect(port, rect) +
                       "\t" + (selected ? "1" : "0") + "\t" + Field(columns.join(" | ")) + "\n";
            }
        }
    }
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window()->internalWinId())
        map += "focus\t" + std::to_string(focus->window()->internalWinId()) + "\t" +
               Field(focus->objectName().isEmpty() ? focus->accessibleName() : focus->objectName()) + "\n";
    map += "pointer\t" + std::to_string(int(QGuiApplication::mouseButtons())) + "\t" +
           std::to_string(g_nReleasesHandled) + "\n";
    return map + "end";
}

CProbeChannel::CProbeChannel(std::function<void(const std::string& command)> handler) : m_handler(std::move(handler))
{
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
    // The counter is a child of the channel, so it is destroyed with it and Qt then drops the
    // filter.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new CReleaseCounter(this));
    // Started last, when the handler and the pipe that the thread uses are in place.
    m_reader = std::thread([this] { ReaderLoop(); });
}

CProbeChannel::~CProbeChannel()
{
    if (m_stopPipe[1] >= 0)
    {
        // The value of the byte does not matter; its arrival ends the reader's unlimited wait in
        // poll.
        char byte = 0;
        (void)!write(m_stopPipe[1], &byte, 1);
    }
    // The descriptors may be closed only after the reader has ended, since it polls one of them.
    m_reader.join();
    for (int fd : m_stopPipe)
        if (fd >= 0)
            close(fd);
}

void CProbeChannel::WriteLine(const std::string& line)
{
    // Held across the whole loop: a line may need several writes, and another thread's line must
    // not land between them.
    std::lock_guard<std::mutex> lock(m_outputMutex);
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size())
    {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void CProbeChannel::ReaderLoop()
{
    std::string input;
    char buffer[256];
    for (;;)
    {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // Without a pipe only standard input is polled; the second entry's revents then stays 0
        // and the stop test below is false.
        int ready = poll(fds, m_stopPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // The stop signal is tested before any reading, so input still waiting is left unread.
        if (ready <= 0 || (fds[1].revents & POLLIN))
            return;
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the driver went away
        input.append(buffer, static_cast<size_t>(n));
        size_t end;
        // A read may end in mid-line or bring several lines. "win" followed by "dows\nx\n" yields
        // "windows" and then "x"; an unfinished rest waits in input.
        while ((end = input.find('\n')) != std::string::npos)
        {
            std::string command = input.substr(0, end);
            input.erase(0, end + 1);
            if (command == "windows")
                // Widgets are read on the GUI thread; a modal run there still serves the call.
                QMetaObject::invokeMethod(this, [this] { WriteLine(DescribeShownWindows()); }, Qt::QueuedConnection);
            else if (m_handler)
                m_handler(command);
        }
        // Only an unfinished line is left here; dropping it beyond 4096 bytes keeps input without
        // line ends from growing the buffer forever.
        if (input.size() > 4096)
            input.clear();
    }
}
