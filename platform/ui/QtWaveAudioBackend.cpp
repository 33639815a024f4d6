/*
 * Plays and records PCM blocks through Qt's audio sink and source, which live on one shared audio
 * thread. Opening converts the wave format, makes the device object and runs its Open on that
 * thread; callers reach the Qt objects by calls queued there, waited for or not. Blocks wait in a
 * queue under a mutex: output copies their bytes into the sink, input fills them from the source.
 * A block goes back through the done callback once it is used up, when Reset empties the queue, or
 * when the device fails. Output runs from Open on, input from Start.
 */
#include "QtWaveAudioBackend.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{

// The thread that owns every Qt audio object of the process. It ends with the application.
class CAudioThread
{
public:
    // Gives the object whose thread does the audio work, starting that thread on first use. The
    // result is null when there is no thread yet and no application whose end could stop it; Run
    // then returns false and Post drops its call.
    static QObject* Context()
    {
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        if (!s_pThread)
        {
            if (!QCoreApplication::instance())
                return nullptr;
            s_pThread = new QThread;
            s_pThread->setObjectName("wave audio");
            s_pContext = new QObject;
            // A queued call runs in the thread its context lives in, so the move comes before the
            // context is handed out. Calls queued before the event loop runs wait for it.
            s_pContext->moveToThread(s_pThread);
            s_pThread->start();
            qAddPostRoutine(&CAudioThread::End);
        }
        return s_pContext;
    }

    // Runs the call on the audio thread and waits for it.
    template <class F> static bool Run(F&& call)
    {
        QObject* context = Context();
        if (!context)
            return false;
        // On the audio thread itself, queueing and then waiting would deadlock: the event loop
        // could not reach the call while this one blocks it.
        if (QThread::currentThread() == context->thread())
        {
            call();
            return true;
        }
        // Waited for with a mutex of our own, so that what the call wrote is seen here.
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        QMetaObject::invokeMethod(
            context,
            [&] {
                call();
                // Notified with the lock held: the waiter cannot leave wait, and take cv off its
                // stack, before notify_one has returned.
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
                cv.notify_one();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex);
        // The condition also covers a call that finished before the wait began, whose notification
        // nobody heard.
        cv.wait(lock, [&] { return done; });
        return true;
    }
    // Returns without waiting, so the call must not refer to anything on the caller's stack.
    template <class F> static void Post(F&& call)
    {
        if (QObject* context = Context())
            QMetaObject::invokeMethod(context, std::forward<F>(call), Qt::QueuedConnection);
    }

private:
    static void End()
    {
        if (!s_pThread)
            return;
        // The context is deleted in its own thread, while the event loop still runs to do it.
        // Blocking keeps quit from ending the loop first.
        QMetaObject::invokeMethod(s_pContext, [] { delete s_pContext; }, Qt::BlockingQueuedConnection);
        s_pThread->quit();
        // A QThread must have finished before it is deleted.
        s_pThread->wait();
        delete s_pThread;
        s_pThread = nullptr;
        s_pContext = nullptr;
    }

    static inline QThread* s_pThread = nullptr;
    static inline QObject* s_pContext = nullptr;
};

// The Qt format of a PCM wave format, or an invalid one when Qt has none for it.
QAudioFormat ToQtFormat(const WAVEFORMATEX& format)
{
    QAudioFormat qt;
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nSamplesPerSec == 0)
        return QAudioFormat();
    switch (format.wBitsPerSample)
    {
    case 8:
        qt.setSampleFormat(QAudioFormat::UInt8);
        break;
    case 16:
        qt.setSampleFormat(QAudioFormat::Int16);
        break;
    case 32:
        qt.setSampleFormat(QAudioFormat::Int32);
        break;
    default:
        return QAudioFormat();
    }
    qt.setChannelCount(format.nChannels);
    qt.setSampleRate(static_cast<int>(format.nSamplesPerSec));
    // Qt's samples are packed, so the caller's frame size has to agree: 16-bit stereo is 2 * 2 = 4
    // bytes, and a block align other than 4 gives the invalid format.
    if (qt.bytesPerFrame() != format.nBlockAlign)
        return QAudioFormat();
    return qt;
}

// Playback. The queue, the front offset and the failed and reset flags are shared under m_mutex.
// Blocks are borrowed from the caller and must stay valid until m_done gets them.
class CQtWaveOut : public CWaveDevice
{
public:
    CQtWaveOut(CWaveDevice::BlockDone done, CWaveDevice::DeviceFailed failed)
        : m_done(std::move(done)), m_failed(std::move(failed))
    {
    }
    // Deletes the sink before the members go, and with it the timer and the connections that call
    // into this object.
    ~CQtWaveOut() override { Close(); }

    // On the audio thread.
    MMRESULT Open(const QAudioFormat& format)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return MMSYSERR_NODRIVER;
        if (!device.isFormatSupported(format))
            return WAVERR_BADFORMAT;
        // The duration is in microseconds, so this is one second of sound: 176400 bytes for 44100
        // Hz, 16-bit stereo.
        m_nBytesPerSecond = format.bytesForDuration(1000000);
        m_pSink = new QAudioSink(device, format);
        m_pIo = m_pSink->start();
        if (!m_pIo || m_pSink->error() != QAudio::NoError)
        {
            delete m_pSink;
            m_pSink = nullptr;
            return MMSYSERR_NODRIVER;
        }
        // A sink that merely runs out of data goes idle, not stopped, so a gap between blocks is
        // no failure. The sink is also the connection's context, which ends the connection with
        // it.
        QObject::connect(m_pSink, &QAudioSink::stateChanged, m_pSink, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_pSink->error() != QAudio::NoError && !m_bClosing)
                Fail();
        });
        m_pTimer = new QTimer(m_pSink);
        // Each tick refills what playback has freed, 1764 bytes in 10 ms at 176400 bytes a second.
        m_pTimer->setInterval(10);
        QObject::connect(m_pTimer, &QTimer::timeout, m_pSink, [this] { Pump(); });
        m_pTimer->start();
        return MMSYSERR_NOERROR;
    }

    bool Queue(WAVEHDR* block) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bFailed)
                return false;
            m_queue.push_back(block);
            // There is sound to play out again, so a later Close waits for it.
            m_bResetSinceLastBlock = false;
        }
        // The posted call may run after Close has deleted the sink, even after this object has
        // gone. The pointer is null by then and Pump is not called.
        QPointer<QAudioSink> sink = m_pSink;
        CAudioThread::Post([this, sink] {
            if (sink)
                Pump();
        });
        return true;
    }

    bool Start() override { return true; }

    void Reset() override
    {
        // The blocks leave the queue before the sink is touched, so Pump can neither write from
        // them nor finish them a second time. The front offset belonged to the first of them and
        // goes back to 0.
        std::deque<WAVEHDR*> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken.swap(m_queue);
            m_nFrontOffset = 0;
            m_bResetSinceLastBlock = true;
        }
        CAudioThread::Run([this] {
            if (m_pSink && !m_bFailed)
            {
                // Discards what the sink still holds, and opens the stream again for later blocks.
                m_pSink->reset();
                m_pIo = m_pSink->start();
                // processedUSecs counts from the sink's start, so the bytes it is compared with
                // start again too.
                m_nWritten = 0;
            }
        });
        for (WAVEHDR* block : taken)
            m_done(block);
    }

    void Close() override
    {
        if (!m_pSink)
            return;
        bool drain;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // After a Reset with no later block, or after a failure, there is nothing worth
            // waiting for. Otherwise stopping at once would cut off what the sink still holds.
            drain = !m_bResetSinceLastBlock && !m_bFailed;
        }
        if (drain)
            WaitUntilPlayedOut();
        CAudioThread::Run([this] {
            // Set before stop, so that the state change it causes is not taken for a lost device.
            m_bClosing = true;
            if (m_pSink)
            {
                m_pSink->stop();
                delete m_pSink;
                m_pSink = nullptr;
                m_pIo = nullptr;
            }
        });
    }

private:
    // On the audio thread: moves queued bytes into the sink while it has room.
    void Pump()
    {
        if (!m_pSink || !m_pIo)
            return;
        for (;;)
        {
            WAVEHDR* finished = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty() || m_bFailed)
                    return;
                WAVEHDR* front = m_queue.front();
                const qsizetype room = m_pSink->bytesFree();
                const qsizetype left = static_cast<qsizetype>(front->dwBufferLength) - m_nFrontOffset;
                // An empty block skips the write and is finished at once. Otherwise a block may
                // take several rounds: with 4000 bytes and room for 1500, the offset becomes 1500
                // and a later tick goes on with the other 2500.
                if (left > 0)
                {
                    if (room <= 0)
                        return;
                    const qint64 written = m_pIo->write(front->lpData + m_nFrontOffset, std::min(room, left));
                    if (written <= 0)
                        return;
                    m_nFrontOffset += written;
                    m_nWritten += written;
                }
                if (m_nFrontOffset >= static_cast<qsizetype>(front->dwBufferLength))
                {
                    m_queue.pop_front();
                    m_nFrontOffset = 0;
                    finished = front;
                }
            }
            // Called after the lock is released, since a callback that queues the next block takes
            // the same mutex. The block is done when its last byte is in the sink, which is before
            // it has been heard.
            if (finished)
                m_done(finished);
        }
    }

    // Waits until the sink has played what it was given (bounded by its length plus a margin).
    void WaitUntilPlayedOut()
    {
        using namespace std::chrono;
        qint64 writtenUs = 0;
        // Read on the audio thread, where Pump changes the count. For example, 88200 bytes at
        // 176400 a second are 500000 microseconds, which puts the deadline 1.5 seconds ahead.
        CAudioThread::Run([&] { writtenUs = m_nBytesPerSecond > 0 ? m_nWritten * 1000000 / m_nBytesPerSecond : 0; });
        const auto deadline = steady_clock::now() + microseconds(writtenUs) + milliseconds(1000);
        for (;;)
        {
            bool done = true;
            CAudioThread::Run([&] {
                // Leaving the active state also ends the wait: an idle sink has run dry and a
                // stopped one plays nothing more.
                done = !m_pSink || m_pSink->state() != QAudio::ActiveState ||
                       m_pSink->processedUSecs() >= writtenUs;
            });
            if (done || steady_clock::now() >= deadline)
                return;
            // The pause is spent on the calling thread; when that is not the audio thread, Pump
            // can run between two checks.
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    // The device has gone: every queued block goes back, and no more are taken.
    void Fail()
    {
        std::deque<WAVEHDR*> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bFailed)
                return;
            // Flag and swap share one lock, so a block queued at the same moment is either taken
            // here or refused by Queue. The flag also limits m_failed to one call.
            m_bFailed = true;
            taken.swap(m_queue);
        }
        m_failed();
        for (WAVEHDR* block : taken)
            m_done(block);
    }

    CWaveDevice::BlockDone m_done;
    CWaveDevice::DeviceFailed m_failed;
    std::mutex m_mutex;
    std::deque<WAVEHDR*> m_queue;
    // Bytes of the front block already given to the sink.
    qsizetype m_nFrontOffset = 0;
    bool m_bFailed = false;
    bool m_bResetSinceLastBlock = false;
    // Audio thread only.
    QAudioSink* m_pSink = nullptr;
    QIODevice* m_pIo = nullptr;
    QTimer* m_pTimer = nullptr;
    // Bytes written since the sink was last started.
    qint64 m_nWritten = 0;
    qint64 m_nBytesPerSecond = 0;
    bool m_bClosing = false;
};

// Recording. It shares its queue as playback does, but keeps its progress in each block's
// dwBytesRecorded, so a block handed back early tells how much of it is filled.
class CQtWaveIn : public CWaveDevice
{
public:
    CQtWaveIn(CWaveDevice::BlockDone done, CWaveDevice::DeviceFailed failed)
        : m_done(std::move(done)), m_failed(std::move(failed))
    {
    }
    ~CQtWaveIn() override { Close(); }

    MMRESULT Open(const QAudioFormat& format)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return MMSYSERR_NODRIVER;
        if (!device.isFormatSupported(format))
            return WAVERR_BADFORMAT;
        m_pSource = new QAudioSource(device, format);
        QObject::connect(m_pSource, &QAudioSource::stateChanged, m_pSource, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_pSource->error() != QAudio::NoError && !m_bClosing)
                Fail();
        });
        return MMSYSERR_NOERROR;
    }

    // Nothing is posted here: the next readyRead or timer tick fills the block. After a failure
    // the block is refused and stays with the caller.
    bool Queue(WAVEHDR* block) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bFailed)
            return false;
        m_queue.push_back(block);
        return true;
    }

    bool Start() override
    {
        bool ok = false;
        CAudioThread::Run([&] {
            if (!m_pSource)
                return;
            // Starting a running source again succeeds and leaves the recording alone.
            if (m_pIo)
            {
                ok = true;
                return;
            }
            m_pIo = m_pSource->start();
            if (!m_pIo || m_pSource->error() != QAudio::NoError)
            {
                m_pIo = nullptr;
                return;
            }
            // New data calls Pull directly. The timer below serves blocks queued later, when the
            // data for them already waits and no new signal need come.
            QObject::connect(m_pIo, &QIODevice::readyRead, m_pSource, [this] { Pull(); });
            auto* timer = new QTimer(m_pSource);
            timer->setInterval(20);
            QObject::connect(timer, &QTimer::timeout, m_pSource, [this] { Pull(); });
            timer->start();
            ok = true;
        });
        return ok;
    }

    void Reset() override
    {
        CAudioThread::Run([this] {
            if (m_pSource && m_pIo)
            {
                // Moves what is already recorded into the queued blocks, before stopping the
                // source ends access to it.
                Pull();
                m_pSource->stop();
                m_pIo = nullptr;
            }
        });
        // Taken after the stop, so the last Pull could still fill them. The front block may come
        // back partly filled, the others empty.
        std::deque<WAVEHDR*> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken.swap(m_queue);
        }
        for (WAVEHDR* block : taken)
            m_done(block);
    }

    // Stops and deletes the source only; queued blocks go back through Reset or Fail. A second
    // call finds no source and changes nothing.
    void Close() override
    {
        CAudioThread::Run([this] {
            m_bClosing = true;
            if (m_pSource)
            {
                m_pSource->stop();
                delete m_pSource;
                m_pSource = nullptr;
                m_pIo = nullptr;
            }
        });
    }

private:
    // On the audio thread: fills the queued blocks with what the source has recorded.
    void Pull()
    {
        if (!m_pIo)
            return;
        for (;;)
        {
            WAVEHDR* finished = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty())
                    return; // what is recorded meanwhile waits in the source
                WAVEHDR* front = m_queue.front();
                // Filling goes on from the block's own count: with 4000 of 4096 bytes recorded, at
                // most 96 more are read. The cast makes the difference signed, so a count beyond
                // the length gives a negative room, not a huge one.
                const qint64 room = static_cast<qint64>(front->dwBufferLength) - front->dwBytesRecorded;
                if (room > 0)
                {
                    const qint64 n = m_pIo->read(front->lpData + front->dwBytesRecorded, room);
                    if (n <= 0)
                        return;
                    front->dwBytesRecorded += static_cast<DWORD>(n);
                }
                if (front->dwBytesRecorded >= front->dwBufferLength)
                {
                    m_queue.pop_front();
                    finished = front;
                }
            }
            if (finished)
                m_done(finished);
        }
    }

    void Fail()
    {
        std::deque<WAVEHDR*> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bFailed)
                return;
            m_bFailed = true;
            // Partly filled blocks keep their count, and m_failed runs before they go back, so
            // their owner can already know why.
            taken.swap(m_queue);
        }
        m_failed();
        for (WAVEHDR* block : taken)
            m_done(block);
    }

    CWaveDevice::BlockDone m_done;
    CWaveDevice::DeviceFailed m_failed;
    std::mutex m_mutex;
    std::deque<WAVEHDR*> m_queue;
    bool m_bFailed = false;
    QAudioSource* m_pSource = nullptr;
    QIODevice* m_pIo = nullptr;
    bool m_bClosing = false;
};

} // namespace

// The caller's device is set only on success. On an error it stays as it was, and the new object
// is destroyed here together with the callbacks moved into it.
MMRESULT CQtWaveAudioBackend::OpenOutput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done,
                                         CWaveDevice::DeviceFailed failed, std::unique_ptr<CWaveDevice>& device)
{
    const QAudioFormat qtFormat = ToQtFormat(format);
    if (!qtFormat.isValid())
        return WAVERR_BADFORMAT;
    auto out = std::make_unique<CQtWaveOut>(std::move(done), std::move(failed));
    MMRESULT result = MMSYSERR_NODRIVER;
    if (!CAudioThread::Run([&] { result = out->Open(qtFormat); }))
        return MMSYSERR_NODRIVER;
    if (result == MMSYSERR_NOERROR)
        device = std::move(out);
    return result;
}

MMRESULT CQtWaveAudioBackend::OpenInput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done,
                                        CWaveDevice::DeviceFailed failed, std::unique_ptr<CWaveDevice>& device)
{
    const QAudioFormat qtFormat = ToQtFormat(format);
    if (!qtFormat.isValid())
        return WAVERR_BADFORMAT;
    auto in = std::make_unique<CQtWaveIn>(std::move(done), std::move(failed));
    MMRESULT result = MMSYSERR_NODRIVER;
    // Waiting for the call is what allows it to use the local variables by reference. False means
    // there was no audio thread to run it, so Open was never tried.
    if (!CAudioThread::Run([&] { result = in->Open(qtFormat); }))
        return MMSYSERR_NODRIVER;
    if (result == MMSYSERR_NOERROR)
        device = std::move(in);
    return result;
}
