#include "GuiSocketWatcher.h"

#include "Socket.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unordered_map>

namespace
{

class CGuiSocketWatcher final : public ISocketWatcher
{
public:
    explicit CGuiSocketWatcher(QObject* pParent) : m_pParent(pParent), m_thread(std::this_thread::get_id()) {}

    bool Watch(uint64_t nId, int fd, short pollEvents, bool bListening, unsigned nReadPauseMs) override
    {
        if (!(pollEvents & POLLIN) || std::this_thread::get_id() != m_thread)
            return false;
        QSocketNotifier* pOld = nullptr;
        QSocketNotifier* pNotifier = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bStopped)
                return false;
            auto it = m_watches.find(nId);
            if (it != m_watches.end() && it->second.fd == fd)
            {
                CWatch& watch = it->second;
                watch.pollEvents = pollEvents;
                watch.bListening = bListening;
                watch.nReadPauseMs = nReadPauseMs;
                watch.bArmed = true;
                // A paused notifier is switched on when its pause ends.
                if (watch.bPaused)
                    return true;
                pNotifier = watch.pNotifier;
            }
            else if (it != m_watches.end())
            {
                pOld = it->second.pNotifier;
                m_watches.erase(it);
            }
        }
        if (pOld)
            Discard(pOld);
        if (pNotifier)
        {
            // Switched off after a readiness nobody watched again; on in the usual case.
            if (!pNotifier->isEnabled())
                pNotifier->setEnabled(true);
            return true;
        }
        pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, m_pParent);
        QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier,
                         [this, nId, pNotifier] { OnActivated(nId, pNotifier); });
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watches[nId] = CWatch{pNotifier, fd, pollEvents, bListening, nReadPauseMs, true, false};
        return true;
    }

    void Unwatch(uint64_t nId) override
    {
        QSocketNotifier* pNotifier = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_watches.find(nId);
            if (it == m_watches.end())
                return;
            pNotifier = it->second.pNotifier;
            m_watches.erase(it);
            if (std::this_thread::get_id() != m_thread)
            {
                // Another thread may not touch the notifier: the GUI thread deletes it. Until
                // then an activation finds no watch and reports nothing. Posted under the lock,
                // so that Stop cannot free the notifier meanwhile.
                QMetaObject::invokeMethod(pNotifier, &QObject::deleteLater, Qt::QueuedConnection);
                return;
            }
        }
        Discard(pNotifier);
    }

    // On the GUI thread: no more watches; the notifiers go with their parent.
    void Stop()
    {
        std::unordered_map<uint64_t, CWatch> watches;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStopped = true;
            watches.swap(m_watches);
        }
        for (auto& [id, watch] : watches)
            watch.pNotifier->setEnabled(false);
    }

private:
    struct CWatch
    {
        QSocketNotifier* pNotifier; // touched on the GUI thread only
        int fd;
        short pollEvents;
        bool bListening;
        unsigned nReadPauseMs;
        bool bArmed;  // watched since its last readiness
        bool bPaused; // switched off for the read pause that follows a read
    };

    // What the descriptor is ready for now (poll's revents), without waiting; 0 for nothing.
    static short PollNow(int fd, short pollEvents)
    {
        pollfd p{fd, pollEvents, 0};
        int ready;
        do
            ready = poll(&p, 1, 0);
        while (ready < 0 && errno == EINTR);
        return ready > 0 ? p.revents : 0;
    }

    // The notifier may be inside its own activation: switched off now, freed later.
    static void Discard(QSocketNotifier* pNotifier)
    {
        pNotifier->setEnabled(false);
        pNotifier->deleteLater();
    }

    // The watch of nId when pNotifier is still its notifier, under the lock.
    CWatch* FindLocked(uint64_t nId, const QSocketNotifier* pNotifier)
    {
        auto it = m_watches.find(nId);
        return it != m_watches.end() && it->second.pNotifier == pNotifier ? &it->second : nullptr;
    }

    void OnActivated(uint64_t nId, QSocketNotifier* pNotifier)
    {
        CWatch watch{};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const CWatch* pWatch = FindLocked(nId, pNotifier);
            if (pWatch && pWatch->bArmed)
                watch = *pWatch;
        }
        if (!watch.bArmed)
        {
            // Unwatched, or not watched again since its readiness: the notifier is level-
            // triggered and would fire for as long as the bytes wait.
            pNotifier->setEnabled(false);
            return;
        }
        const short revents = PollNow(watch.fd, watch.pollEvents);
        int nError = 0;
        const long lEvents = revents != 0 ? SocketReadinessEvents(watch.fd, watch.pollEvents, watch.bListening,
                                                                  static_cast<unsigned short>(revents), nError)
                                          : 0;
        // A spurious activation (the bytes were taken meanwhile) keeps the watch.
        if (lEvents == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CWatch* pWatch = FindLocked(nId, pNotifier);
            if (!pWatch)
                return;
            pWatch->bArmed = false;
        }
        RunSocketNotification(nId, lEvents, nError);
        bool bQuiet = false;
        unsigned nPauseMs = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CWatch* pWatch = FindLocked(nId, pNotifier);
            bQuiet = pWatch && !pWatch->bArmed;
            // Bytes were there to read: what follows them closely waits for the pause and is
            // then read together. Bytes the notification left (more than it reads at a time)
            // are read on at once.
            if (pWatch && pWatch->bArmed && !pWatch->bListening && (lEvents & FD_READ) && pWatch->nReadPauseMs > 0 &&
                !(PollNow(pWatch->fd, POLLIN) & POLLIN))
            {
                pWatch->bPaused = true;
                nPauseMs = pWatch->nReadPauseMs;
            }
        }
        // Not watched again by its notification: quiet until the next watch.
        if (bQuiet || nPauseMs > 0)
            pNotifier->setEnabled(false);
        if (nPauseMs > 0)
            QTimer::singleShot(static_cast<int>(nPauseMs), Qt::CoarseTimer, pNotifier,
                               [this, nId, pNotifier] { EndPause(nId, pNotifier); });
    }

    // The read pause of nId is over: its notifier is on again if the socket is still watched.
    void EndPause(uint64_t nId, QSocketNotifier* pNotifier)
    {
        bool bArmed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CWatch* pWatch = FindLocked(nId, pNotifier);
            if (!pWatch)
                return;
            pWatch->bPaused = false;
            bArmed = pWatch->bArmed;
        }
        if (bArmed)
            pNotifier->setEnabled(true);
    }

    QObject* const m_pParent;
    const std::thread::id m_thread;
    // Guards the watches against Unwatch from another thread.
    std::mutex m_mutex;
    std::unordered_map<uint64_t, CWatch> m_watches;
    bool m_bStopped = false;
};

} // namespace

std::shared_ptr<ISocketWatcher> InstallGuiSocketWatcher(QObject* pParent)
{
    auto pWatcher = std::make_shared<CGuiSocketWatcher>(pParent);
    SetThreadSocketWatcher(pWatcher);
    return pWatcher;
}

void RemoveGuiSocketWatcher(const std::shared_ptr<ISocketWatcher>& pWatcher)
{
    if (GetThreadSocketWatcher() == pWatcher)
        SetThreadSocketWatcher(nullptr);
    if (auto* pGuiWatcher = dynamic_cast<CGuiSocketWatcher*>(pWatcher.get()))
        pGuiWatcher->Stop();
}
