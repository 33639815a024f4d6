#include "ConsoleProbe.h"

#include "PardovanceAttendantClientCore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace
{
// At 100 samples a second: ten minutes of measuring.
constexpr size_t kMaxSamples = 60000;
constexpr int kSamplePeriodMs = 10;

int64_t Percentile(std::vector<int64_t> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}
} // namespace

std::unique_ptr<CConsoleProbe> CConsoleProbe::CreateFromEnvironment(CPardovanceAttendantClientCore& core)
{
    const char* value = std::getenv("HALVENDRIX_CONSOLE_PROBE");
    if (!value || std::string(value) != "1")
        return nullptr;
    return std::make_unique<CConsoleProbe>(core);
}

CConsoleProbe::CConsoleProbe(CPardovanceAttendantClientCore& core) : m_core(core)
{
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
    m_core.GetSession().SetUserJoinObserver([this] { WriteLine("login " + std::to_string(MonotonicNs())); });
    qApp->installEventFilter(this);
    m_reader = std::thread([this] { ReaderLoop(); });
    m_sampler = std::thread([this] { SamplerLoop(); });
}

CConsoleProbe::~CConsoleProbe()
{
    m_core.GetSession().SetUserJoinObserver({});
    if (!m_bShown)
        qApp->removeEventFilter(this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_bSampling = false;
    }
    m_wake.notify_all();
    if (m_stopPipe[1] >= 0)
    {
        char byte = 0;
        (void)!write(m_stopPipe[1], &byte, 1);
    }
    m_reader.join();
    m_sampler.join();
    for (int fd : m_stopPipe)
        if (fd >= 0)
            close(fd);
}

int64_t CConsoleProbe::MonotonicNs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool CConsoleProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || m_bShown || !m_core.IsInitialLoadFinished())
        return false;
    // The viewport of a list that holds rows of the loaded site: the load fills every list at once.
    auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
    if (!view || view->viewport() != watched || !view->model())
        return false;
    const int rows = view->model()->rowCount();
    if (rows == 0)
        return false;
    m_bShown = true;
    WriteLine("shown " + std::to_string(MonotonicNs()) + " rows=" + std::to_string(rows));
    // Nothing more to watch: every later event goes past without the filter.
    QTimer::singleShot(0, this, [this] { qApp->removeEventFilter(this); });
    return false;
}

void CConsoleProbe::WriteLine(const std::string& line)
{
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

std::string CConsoleProbe::Report()
{
    std::vector<int64_t> samples;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        samples.swap(m_samples);
    }
    int64_t max = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
    return "lateness n=" + std::to_string(samples.size()) + " p50=" +
           std::to_string(Percentile(samples, 0.50) / 1000) + " p99=" +
           std::to_string(Percentile(samples, 0.99) / 1000) + " max=" + std::to_string(max / 1000);
}

namespace
{
// A text for one field of a map line: no tabs or line ends, bounded.
std::string Field(const QString& text)
{
    QString flat = text.left(4000);
    flat.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return flat.toStdString();
}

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
        if (!actions[i]->isVisible() || actions[i]->isSeparator() || rect.isEmpty())
            continue;
        lines += "action\t" + id + "\t" + Field(title) + "\t" + std::to_string(i) + "\t" + Rect(menu, rect) + "\t" +
                 (actions[i]->isEnabled() ? "1" : "0") + "\t" + Field(actions[i]->text().remove('&')) + "\n";
    }
    return lines;
}
} // namespace

std::string CConsoleProbe::WindowMap()
{
    constexpr int kMaxRows = 500;
    std::string map;
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        if (!window->isVisible() || !window->internalWinId())
            continue;
        const std::string id = std::to_string(window->internalWinId());
        map += "window\t" + id + "\t" + Rect(window, window->rect()) + "\t" + (window->isActiveWindow() ? "1" : "0") +
               "\t" + (window->isMinimized() ? "1" : "0") + "\t" + std::to_string(int(window->windowModality())) +
               "\t" + window->metaObject()->className() + "\t" + Field(window->windowTitle()) + "\n";
        if (auto* menu = qobject_cast<QMenu*>(window))
            map += ActionLines(id, menu->title(), menu);
        for (QWidget* child : window->findChildren<QWidget*>())
        {
            if (auto* bar = qobject_cast<QMenuBar*>(child); bar && bar->isVisible())
                map += ActionLines(id, "MenuBar", bar);
            if (!child->isVisible() || child->window() != window)
                continue;
            const QString name = child->objectName().isEmpty() ? child->accessibleName() : child->objectName();
            if (name.isEmpty() || name.startsWith("qt_"))
                continue;
            map += "control\t" + id + "\t" + Field(name) + "\t" + child->metaObject()->className() + "\t" +
                   Rect(child, child->rect()) + "\t" + (child->isEnabled() ? "1" : "0") + "\t" +
                   Field(TextOf(child)) + "\n";
            auto* view = qobject_cast<QAbstractItemView*>(child);
            if (!view || !view->model())
                continue;
            QWidget* port = view->viewport();
            const int rows = std::min(view->model()->rowCount(view->rootIndex()), kMaxRows);
            for (int row = 0; row < rows; ++row)
            {
                const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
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
    return map + "end";
}

void CConsoleProbe::ReaderLoop()
{
    std::string input;
    char buffer[256];
    while (!m_bStop)
    {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        int ready = poll(fds, m_stopPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fds[1].revents & POLLIN))
            return;
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the driver went away
        input.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = input.find('\n')) != std::string::npos)
        {
            std::string command = input.substr(0, end);
            input.erase(0, end + 1);
            if (command == "sample")
            {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_samples.clear();
                    m_bSampling = true;
                }
                m_wake.notify_all();
            }
            else if (command == "report")
            {
                m_bSampling = false;
                WriteLine(Report());
            }
            else if (command == "windows")
            {
                // Widgets are read on the GUI thread; a modal run there still serves the call.
                QMetaObject::invokeMethod(this, [this] { WriteLine(WindowMap()); }, Qt::QueuedConnection);
            }
        }
        if (input.size() > 4096)
            input.clear();
    }
}

void CConsoleProbe::SamplerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop)
    {
        if (!m_bSampling)
        {
            m_wake.wait(lock, [this] { return m_bStop || m_bSampling; });
            continue;
        }
        const int64_t stamp = MonotonicNs();
        QTimer::singleShot(0, this,
                           [this, stamp]
                           {
                               const int64_t late = MonotonicNs() - stamp;
                               std::lock_guard<std::mutex> sampleLock(m_mutex);
                               if (m_samples.size() < kMaxSamples)
                                   m_samples.push_back(late);
                           });
        m_wake.wait_for(lock, std::chrono::milliseconds(kSamplePeriodMs), [this] { return m_bStop.load(); });
    }
}
