#include "WindowMessages.h"

#include "GuiSocketWatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{

const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::mutex g_quitMutex;
std::function<void(int)> g_quitHandler;

void RunQuit(int exitCode)
{
    std::function<void(int)> handler;
    {
        std::lock_guard<std::mutex> lock(g_quitMutex);
        handler = g_quitHandler;
    }
    if (handler)
        handler(exitCode);
    else
        QCoreApplication::exit(exitCode);
}

// Lives on the GUI thread: runs the routing's messages for the GUI thread whenever the routing
// wakes it. Wake-ups are coalesced: one pump event is pending at most. The sockets of the GUI
// thread are watched by the Qt event loop too, while the pump is there.
class CGuiMessagePump : public QObject
{
public:
    CGuiMessagePump()
    {
        SetMessageWakeHook([this] {
            if (!m_bPending.exchange(true))
                QCoreApplication::postEvent(this, new QEvent(kPumpEvent));
        });
        m_pSocketWatcher = InstallGuiSocketWatcher(this);
    }
    ~CGuiMessagePump() override
    {
        RemoveGuiSocketWatcher(m_pSocketWatcher);
        SetMessageWakeHook(nullptr);
    }

    bool event(QEvent* e) override
    {
        if (e->type() != kPumpEvent)
            return QObject::event(e);
        m_bPending = false;
        PumpMessages(0);
        // A quit message of the thread ends the Qt event loop; a WM_QUIT posted to a window (a UI
        // thread's end) goes to that window.
        MSG msg;
        while (PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        {
            if (msg.hwnd)
                DispatchMessage(&msg);
            else
            {
                RunQuit(static_cast<int>(msg.wParam));
                break;
            }
        }
        return true;
    }

private:
    std::atomic<bool> m_bPending{false};
    std::shared_ptr<ISocketWatcher> m_pSocketWatcher;
};

// A window of the GUI thread: a message target that runs a procedure.
class CGuiWindow : public CMessageTarget
{
public:
    explicit CGuiWindow(WindowProcedure procedure) : m_procedure(std::move(procedure)) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The procedure may unregister its own window: keep it alive for this call.
        WindowProcedure procedure = m_procedure;
        return procedure(message, wParam, lParam);
    }

private:
    WindowProcedure m_procedure;
};

// The GUI thread's windows, by handle. Touched on the GUI thread only.
std::unordered_map<HWND, std::unique_ptr<CGuiWindow>>& GuiWindows()
{
    static std::unordered_map<HWND, std::unique_ptr<CGuiWindow>> windows;
    return windows;
}

void EnsurePump()
{
    static CGuiMessagePump* pump = nullptr;
    if (!pump && QCoreApplication::instance())
    {
        pump = new CGuiMessagePump;
        pump->setParent(QCoreApplication::instance());
        QObject::connect(pump, &QObject::destroyed, [] { pump = nullptr; });
    }
}

} // namespace

HWND RegisterGuiWindow(WindowProcedure procedure)
{
    if (!IsGuiThread())
        return nullptr;
    EnsurePump();
    auto window = std::make_unique<CGuiWindow>(std::move(procedure));
    HWND hWnd = window->CreateTarget();
    GuiWindows().emplace(hWnd, std::move(window));
    return hWnd;
}

void UnregisterGuiWindow(HWND hWnd)
{
    if (!hWnd)
        return;
    auto& windows = GuiWindows();
    auto it = windows.find(hWnd);
    if (it == windows.end())
        return;
    std::unique_ptr<CGuiWindow> window = std::move(it->second);
    windows.erase(it);
    window->DestroyTarget();
    // Freed after the window procedure that may be running for it has returned (or with the
    // queued call, if the application ends first).
    if (QCoreApplication* app = QCoreApplication::instance())
    {
        std::shared_ptr<CGuiWindow> later(window.release());
        QMetaObject::invokeMethod(app, [later] {}, Qt::QueuedConnection);
    }
}

void SetQuitMessageHandler(std::function<void(int exitCode)> handler)
{
    std::lock_guard<std::mutex> lock(g_quitMutex);
    g_quitHandler = std::move(handler);
}

bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
