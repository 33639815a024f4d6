/*
 * Plays sound by having a data callback fill blocks that circle between the wave-out device and
 * the sound thread. Start opens the device and queues the first blocks; each finished one returns
 * to OnWaveOutDone, which refills and queues it or ends the playback. The device closes in
 * CloseIfDrained when playback is off and m_nBlocks is 0, and the notify window is told of the
 * begin and the end. m_mutex guards the state, while m_feedMutex keeps the filling in order; where
 * both are needed, m_feedMutex is taken first.
 */
#include "CSoundOut.h"

#include "CSoundBuffer.h"
#include "Logger.h"
#include "QwdNotifyMessages.h"

#include <algorithm>

namespace
{
CString ErrorText(MMRESULT result)
{
    char text[MAXERRORLENGTH] = {};
    waveOutGetErrorText(result, text, sizeof text);
    return CString(text);
}
} // namespace

CSoundOut::CSoundOut(HWND hNotifyWindow) : m_hNotifyWindow(hNotifyWindow)
{
    StartThread();
}

CSoundOut::~CSoundOut()
{
    // The thread is ended last because it must still handle the returning blocks, the last of
    // which leads to the close.
    Stop();
    WaitUntilClosed(kCloseTimeoutMs);
    EndThread();
}

void CSoundOut::SetData(DataCallback pCallback, void* pUserData)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pDataCallback = pCallback;
    m_pUserData = pUserData;
}

void CSoundOut::SetNotifyWindow(HWND hWnd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hNotifyWindow = hWnd;
}

HWND CSoundOut::GetNotifyWindow() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hNotifyWindow;
}

void CSoundOut::SetErrorHandler(std::function<void(const CString&)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorHandler = std::move(handler);
}

bool CSoundOut::IsPlaying() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPlaying;
}

// Stays true after playback has stopped, until the blocks are back and the close has finished;
// IsPlaying turns false earlier.
bool CSoundOut::IsDeviceOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hWaveOut != nullptr;
}

int CSoundOut::GetQueuedBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBlocks;
}

// Returns true at once when no device is open, and false when the time runs out first.
bool CSoundOut::WaitUntilClosed(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvClosed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_hWaveOut == nullptr; });
}

void CSoundOut::Notify(UINT message, WPARAM wParam)
{
    HWND hWnd = GetNotifyWindow();
    if (hWnd)
        ::PostMessage(hWnd, message, wParam, 0);
}

bool CSoundOut::Start(const WAVEFORMATEX* pFormat)
{
    PV_TRACE("CSoundOut::Start");
    // The device of the playback before must have given back its blocks and closed.
    if (!IsOnThread() && !WaitUntilClosed(kCloseTimeoutMs))
    {
        PV_LOG_ERR << "the sound device of the last playback did not close within " << kCloseTimeoutMs
                   << " ms";
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // On the sound thread the wait above is skipped, so a device that is still open is refused
        // here.
        if (m_bPlaying || m_hWaveOut || !m_pDataCallback || !m_pUserData)
            return false;
        if (pFormat)
            m_Format = *pFormat;
        m_nBlockBytes = GetBufferBytes();
        if (m_nBlockBytes == 0 || m_nBlockBytes > 16u * 1024 * 1024)
        {
            PV_LOG_ERR << "no playback in a format of " << m_nBlockBytes << " bytes per block";
            return false;
        }
        HWAVEOUT hWaveOut = nullptr;
        MMRESULT result = waveOutOpen(&hWaveOut, WAVE_MAPPER, &m_Format, GetThreadId(), 0, CALLBACK_THREAD);
        if (result != MMSYSERR_NOERROR)
        {
            PV_LOG_ERR << "waveOutOpen failed: " << ErrorText(result);
            return false;
        }
        m_hWaveOut = hWaveOut;
        m_bPlaying = true;
        m_bFailed = false;
    }
    // Posted outside the lock, because GetNotifyWindow takes m_mutex, and before the first block
    // is queued.
    Notify(WM_APP_SOUND_PLAYING_BEGIN);

    {
        // A block that finishes during this loop waits in OnWaveOutDone until the first blocks are
        // queued. Otherwise two threads could ask the callback for data at once and mix up the
        // order of the sound.
        std::lock_guard<std::mutex> feed(m_feedMutex);
        for (int i = 0; i < kBlocksInFlight; ++i)
        {
            char* pData = new char[m_nBlockBytes];
            const DWORD nBytes = Fill(pData);
            if (!WriteBuffer(pData, nBytes))
            {
                // A failed WriteBuffer leaves the data with its caller, so it is freed here.
                delete[] pData;
                break;
            }
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_nBlocks == 0)
    {
        // Nothing reached the device: nothing will come back to end the playback.
        m_bPlaying = false;
        // Start still returns true in this case; a notify window learns of the end from the
        // message that CloseIfDrained posts.
        CloseIfDrained(lock);
    }
    return true;
}

// Asks the callback for one block and returns the bytes to play. The callback runs without
// m_mutex, so it can use methods such as IsPlaying without a deadlock.
DWORD CSoundOut::Fill(char* pData)
{
    DataCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callback = m_pDataCallback;
        user = m_pUserData;
    }
    CSoundBuffer buffer(pData, static_cast<int>(m_nBlockBytes));
    if (callback)
        callback(&buffer, user);
    else
        buffer.m_nByteLen = 0;
    if (buffer.m_nByteLen < 0)
        return 0;
    // The callback's count is limited to the block: with 2000 bytes of room, 2500 becomes 2000,
    // 500 stays 500, and a negative count has already become 0.
    return std::min<DWORD>(static_cast<DWORD>(buffer.m_nByteLen), m_nBlockBytes);
}

// On success the data and its header stay with the device until MM_WOM_DONE brings them back. On
// failure the header is deleted and the data remains the caller's.
bool CSoundOut::WriteBuffer(char* pData, DWORD nBytes)
{
    HWAVEOUT hWaveOut;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hWaveOut = m_hWaveOut;
        if (!hWaveOut)
            return false;
        // Counted before the write, since the block may come back on the sound thread before
        // waveOutWrite has returned here.
        ++m_nBlocks;
    }
    auto* pHeader = new WAVEHDR;
    pHeader->lpData = pData;
    pHeader->dwBufferLength = nBytes;
    MMRESULT result = waveOutPrepareHeader(hWaveOut, pHeader, sizeof(WAVEHDR));
    if (result == MMSYSERR_NOERROR)
        result = waveOutWrite(hWaveOut, pHeader, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR)
    {
        PV_LOG_ERR << "a sound block could not be queued: " << ErrorText(result);
        waveOutUnprepareHeader(hWaveOut, pHeader, sizeof(WAVEHDR));
        delete pHeader;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nBlocks;
        return false;
    }
    return true;
}

void CSoundOut::OnThreadMessage(const MSG& msg)
{
    if (msg.message == MM_WOM_DONE)
        OnWaveOutDone(reinterpret_cast<HWAVEOUT>(msg.wParam), reinterpret_cast<WAVEHDR*>(msg.lParam));
}

void CSoundOut::OnWaveOutDone(HWAVEOUT hWaveOut, WAVEHDR* pHeader)
{
    if (!pHeader)
        return;
    MMRESULT result = waveOutUnprepareHeader(hWaveOut, pHeader, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR)
        PV_LOG_ERR << "waveOutUnprepareHeader failed: " << ErrorText(result);
    // Only the header is deleted; the sample memory is kept for refilling, and WriteBuffer gives
    // it a new header.
    char* pData = pHeader->lpData;
    delete pHeader;

    bool bRequeued = false;
    bool bDeviceFailed = false;
    {
        std::lock_guard<std::mutex> feed(m_feedMutex);
        bool bPlaying;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_nBlocks;
            // The handle is compared so that a block is refilled only for the device that is still
            // the current one.
            bPlaying = m_bPlaying && m_hWaveOut == hWaveOut;
        }
        if (bPlaying)
        {
            const DWORD nBytes = Fill(pData);
            if (nBytes > 0)
            {
                bRequeued = WriteBuffer(pData, nBytes);
                bDeviceFailed = !bRequeued;
            }
            // Reached when the callback gave no bytes or the write failed. m_mutex is free here,
            // as Stop needs it, and on the sound thread Stop does not wait for the close.
            if (!bRequeued)
                Stop();
        }
    }
    if (!bRequeued)
        delete[] pData;
    if (bDeviceFailed)
    {
        std::function<void(const CString&)> handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bFailed = true;
            handler = m_errorHandler;
        }
        // The handler runs on the sound thread with neither mutex held, so it may call back into
        // this object.
        if (handler)
            handler(ErrorText(MMSYSERR_NODRIVER));
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // If Stop has already closed the device above, the handle is null and this does nothing.
    CloseIfDrained(lock);
}

void CSoundOut::CloseIfDrained(std::unique_lock<std::mutex>& lock)
{
    // m_bClosing stops a second caller from closing the same handle while the lock is released for
    // waveOutClose.
    if (m_bPlaying || m_nBlocks > 0 || !m_hWaveOut || m_bClosing)
        return;
    HWAVEOUT hWaveOut = m_hWaveOut;
    // Closing plays out what the device still holds: the lock is not held meanwhile, and the
    // handle stays set so that nobody opens another device before this one has gone.
    m_bClosing = true;
    lock.unlock();
    MMRESULT result = waveOutClose(hWaveOut);
    if (result != MMSYSERR_NOERROR)
        PV_LOG_ERR << "waveOutClose failed: " << ErrorText(result);
    lock.lock();
    // The end is posted before anyone can start the next playback.
    if (m_hNotifyWindow)
        ::PostMessage(m_hNotifyWindow, WM_APP_SOUND_PLAYING_END, 0, 0);
    // Clearing the handle is what WaitUntilClosed waits for, so it comes after the close and is
    // followed by the wake-up.
    m_hWaveOut = nullptr;
    m_bClosing = false;
    m_cvClosed.notify_all();
}

void CSoundOut::Stop()
{
    PV_TRACE("CSoundOut::Stop");
    HWAVEOUT hWaveOut;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        hWaveOut = m_hWaveOut;
        const bool bWasPlaying = m_bPlaying;
        // Cleared before the reset, so that OnWaveOutDone frees the returned blocks instead of
        // refilling them.
        m_bPlaying = false;
        if (bWasPlaying && hWaveOut)
        {
            lock.unlock();
            // Every queued block comes back to the sound thread, which closes the device with
            // the last one.
            waveOutReset(hWaveOut);
            lock.lock();
        }
        // With no block outstanding, no message would come to close the device, so it is closed
        // here.
        CloseIfDrained(lock);
    }
    // The sound thread skips the wait, because it must return to its messages for the blocks to be
    // handled.
    if (hWaveOut && !IsOnThread() && !WaitUntilClosed(kCloseTimeoutMs))
        PV_LOG_ERR << "the sound device did not close within " << kCloseTimeoutMs << " ms";
}
