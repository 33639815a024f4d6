#include "WindowMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <future>
#include <mutex>
#include <unordered_map>

namespace
{

const QEvent::Type kWindowMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct WindowMessageEvent : QEvent
{
    WindowMessageEvent(uintptr_t id, UINT msg, WPARAM w, LPARAM l, std::promise<LRESULT>* reply)
        : QEvent(kWindowMessageEvent), m_id(id), m_msg(msg), m_w(w), m_l(l), m_pReply(reply)
    {
    }
    ~WindowMessageEvent() override
    {
        // A message sent from another thread is always answered, even when it is dropped unrun.
        if (m_pReply)
            m_pReply->set_value(0);
    }
    uintptr_t m_id;
    UINT m_msg;
    WPARAM m_w;
    LPARAM m_l;
    std::promise<LRESULT>* m_pReply; // set for a message sent from another thread
};

class CWindowRegistry;

// Lives on the GUI thread and runs the window procedures of the messages posted to it.
class CMessagePump : public QObject
{
public:
    explicit CMessagePump(CWindowRegistry* registry) : m_pRegistry(registry) {}
    bool event(QEvent* e) override;

private:
    CWindowRegistry* m_pRegistry;
};

class CWindowRegistry
{
public:
    static CWindowRegistry& Instance()
    {
        static CWindowRegistry registry;
        return registry;
    }

    HWND Register(WindowProcedure procedure)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EnsurePump();
        uintptr_t id = m_nextId++;
        m_windows.emplace(id, std::make_shared<WindowProcedure>(std::move(procedure)));
        return reinterpret_cast<HWND>(id);
    }

    void Unregister(HWND hWnd)
    {
        std::shared_ptr<WindowProcedure> dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(reinterpret_cast<uintptr_t>(hWnd));
        if (it != m_windows.end())
        {
            dropped = std::move(it->second);
            m_windows.erase(it);
        }
    }

    std::shared_ptr<WindowProcedure> Find(uintptr_t id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(id);
        return it == m_windows.end() ? nullptr : it->second;
    }

    QObject* Pump()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pPump;
    }

private:
    void EnsurePump()
    {
        if (!m_pPump && QCoreApplication::instance())
        {
            m_pPump = new CMessagePump(this);
            m_pPump->moveToThread(QCoreApplication::instance()->thread());
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pPump = nullptr;
            });
            m_pPump->setParent(QCoreApplication::instance());
        }
    }

    std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<WindowProcedure>> m_windows;
    uintptr_t m_nextId = 0x10000;
    QObject* m_pPump = nullptr;
};

bool CMessagePump::event(QEvent* e)
{
    if (e->type() != kWindowMessageEvent)
        return QObject::event(e);
    auto* message = static_cast<WindowMessageEvent*>(e);
    LRESULT result = 0;
    if (auto procedure = m_pRegistry->Find(message->m_id))
        result = (*procedure)(message->m_msg, message->m_w, message->m_l);
    if (message->m_pReply)
    {
        message->m_pReply->set_value(result);
        message->m_pReply = nullptr;
    }
    return true;
}

std::mutex g_quitMutex;
std::function<void(int)> g_quitHandler;

} // namespace

HWND RegisterGuiWindow(WindowProcedure procedure)
{
    return CWindowRegistry::Instance().Register(std::move(procedure));
}

void UnregisterGuiWindow(HWND hWnd)
{
    if (hWnd)
        CWindowRegistry::Instance().Unregister(hWnd);
}

BOOL IsWindow(HWND hWnd)
{
    return hWnd && CWindowRegistry::Instance().Find(reinterpret_cast<uintptr_t>(hWnd)) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& registry = CWindowRegistry::Instance();
    QObject* pump = registry.Pump();
    if (!hWnd || !pump || !registry.Find(reinterpret_cast<uintptr_t>(hWnd)))
        return FALSE;
    QCoreApplication::postEvent(
        pump, new WindowMessageEvent(reinterpret_cast<uintptr_t>(hWnd), message, wParam, lParam, nullptr));
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& registry = CWindowRegistry::Instance();
    auto procedure = hWnd ? registry.Find(reinterpret_cast<uintptr_t>(hWnd)) : nullptr;
    if (!procedure)
        return 0;
    if (IsGuiThread())
        return (*procedure)(message, wParam, lParam);
    QObject* pump = registry.Pump();
    if (!pump)
        return 0;
    std::promise<LRESULT> reply;
    std::future<LRESULT> result = reply.get_future();
    QCoreApplication::postEvent(
        pump, new WindowMessageEvent(reinterpret_cast<uintptr_t>(hWnd), message, wParam, lParam, &reply));
    return result.get();
}

void PostQuitMessage(int exitCode)
{
    std::function<void(int)> handler;
    {
        std::lock_guard<std::mutex> lock(g_quitMutex);
        handler = g_quitHandler;
    }
    if (handler)
    {
        handler(exitCode);
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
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
