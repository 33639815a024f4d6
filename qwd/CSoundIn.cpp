/*
 * Records with blocks that circle between the wave-in device and the sound thread. Start opens the
 * device and queues the blocks; each filled one is posted to the thread, where OnWaveInData passes
 * on the samples and queues the block again. Once m_bRecording is cleared, returning blocks are
 * freed instead, and CloseIfDrained closes the device when none is left. m_mutex guards the flags,
 * the handle and the block count, and is not held while the data callback runs.
 */
#include "CSoundIn.h"

#include "CSoundBuffer.h"
#include "CString.h"
#include "Logger.h"

namespace
{
CString ErrorText(MMRESULT result)
{
    char text[MAXERRORLENGTH] = {};
    waveInGetErrorText(result, text, sizeof text);
    return CString(text);
}
} // namespace

CSoundIn::CSoundIn()
{
    StartThread();
}

CSoundIn::~CSoundIn()
{
    // The thread must outlive the device: it handles the returning blocks, and the last of them
    // leads to the close. EndThread therefore comes last.
    Stop();
    WaitUntilClosed(kCloseTimeoutMs);
    EndThread();
}

// Start refuses while either pointer is null, so user data is needed even when the callback
// ignores it.
void CSoundIn::SetData(DataCallback pCallback, void* pUserData)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pDataCallback = pCallback;
    m_pUserData = pUserData;
}

bool CSoundIn::IsRecording() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRecording;
}

// Returns true at once when no device is open, and false when the time runs out first.
bool CSoundIn::WaitUntilClosed(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvClosed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_hWaveIn == nullptr; });
}

bool CSoundIn::Start(const WAVEFORMATEX* pFormat)
{
    PV_TRACE("CSoundIn::Start");
    // The sound thread must not wait here, because the close it would wait for depends on messages
    // it handles itself.
    if (!IsOnThread() && !WaitUntilClosed(kCloseTimeoutMs))
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bRecording || m_hWaveIn || !m_pDataCallback || !m_pUserData)
        return false;
    if (pFormat)
        m_Format = *pFormat;
    // The size is fixed once per recording. The default format gives 2 * 1000 = 2000 bytes; zero
    // or more than 16 MB is refused.
    m_nBlockBytes = GetBufferBytes();
    if (m_nBlockBytes == 0 || m_nBlockBytes > 16u * 1024 * 1024)
        return false;
    HWAVEIN hWaveIn = nullptr;
    MMRESULT result = waveInOpen(&hWaveIn, WAVE_MAPPER, &m_Format, GetThreadId(), 0, CALLBACK_THREAD);
    if (result != MMSYSERR_NOERROR)
    {
        PV_LOG_ERR << "waveInOpen failed: " << ErrorText(result);
        return false;
    }
    m_hWaveIn = hWaveIn;
    // AddInputBuffer takes m_mutex itself, and the mutex is not recursive.
    lock.unlock();
    bool ok = true;
    for (int i = 0; i < kBlocksInFlight && ok; ++i)
        ok = AddInputBuffer();
    if (ok)
    {
        // Recording before the device starts: its first block may come back at once.
        lock.lock();
        m_bRecording = true;
        lock.unlock();
        result = waveInStart(hWaveIn);
        ok = result == MMSYSERR_NOERROR;
        if (!ok)
            PV_LOG_ERR << "waveInStart failed: " << ErrorText(result);
    }
    lock.lock();
    if (!ok)
    {
        m_bRecording = false;
        lock.unlock();
        // The reset sends back the blocks already queued; with m_bRecording false, the sound
        // thread frees them and closes the device with the last. If none was queued,
        // CloseIfDrained closes it here.
        waveInReset(hWaveIn);
        lock.lock();
        CloseIfDrained(lock);
        return false;
    }
    return true;
}

bool CSoundIn::AddInputBuffer()
{
    HWAVEIN hWaveIn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hWaveIn = m_hWaveIn;
        if (!hWaveIn)
            return false;
        // Counted before the device gets the block, so that its return finds it in the count; a
        // failure below takes it back.
        ++m_nBlocks;
    }
    auto* pHeader = new WAVEHDR;
    pHeader->lpData = new char[m_nBlockBytes]();
    pHeader->dwBufferLength = m_nBlockBytes;
    MMRESULT result = waveInPrepareHeader(hWaveIn, pHeader, sizeof(WAVEHDR));
    if (result == MMSYSERR_NOERROR)
        result = waveInAddBuffer(hWaveIn, pHeader, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR)
    {
        PV_LOG_ERR << "a recording block could not be queued: " << ErrorText(result);
        delete[] pHeader->lpData;
        delete pHeader;
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nBlocks;
        return false;
    }
    return true;
}

void CSoundIn::OnThreadMessage(const MSG& msg)
{
    if (msg.message == MM_WIM_DATA)
        OnWaveInData(reinterpret_cast<HWAVEIN>(msg.wParam), reinterpret_cast<WAVEHDR*>(msg.lParam));
}

void CSoundIn::OnWaveInData(HWAVEIN hWaveIn, WAVEHDR* pHeader)
{
    if (!pHeader)
        return;
    // The device must release the header before its memory is freed or prepared again.
    waveInUnprepareHeader(hWaveIn, pHeader, sizeof(WAVEHDR));
    DataCallback callback;
    void* user;
    bool bRecording;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callback = m_pDataCallback;
        user = m_pUserData;
        bRecording = m_bRecording;
    }
    // What the block holds goes to the callback, also when it came back because of a stop.
    if (callback && pHeader->dwBytesRecorded > 0)
    {
        CSoundBuffer buffer(pHeader->lpData, static_cast<int>(pHeader->dwBytesRecorded));
        try
        {
            callback(&buffer, user);
        }
        catch (...)
        {
            // The callback reports its own errors; none may end the sound thread.
            PV_LOG_ERR << "the recording callback failed";
        }
        // Read again because the callback may have called Stop, and then the block is to be freed.
        std::lock_guard<std::mutex> lock(m_mutex);
        bRecording = m_bRecording;
    }
    if (bRecording)
    {
        // The same header and memory go round again, so the marks of the last pass are cleared
        // before it is prepared.
        pHeader->dwBytesRecorded = 0;
        pHeader->dwFlags = 0;
        MMRESULT result = waveInPrepareHeader(hWaveIn, pHeader, sizeof(WAVEHDR));
        if (result == MMSYSERR_NOERROR)
            result = waveInAddBuffer(hWaveIn, pHeader, sizeof(WAVEHDR));
        if (result == MMSYSERR_NOERROR)
            return;
        PV_LOG_ERR << "a recording block could not be queued again: " << ErrorText(result);
    }
    delete[] pHeader->lpData;
    delete pHeader;
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_nBlocks;
    if (bRecording && m_nBlocks == 0)
    {
        // The device takes no more blocks: the recording has ended.
        m_bRecording = false;
    }
    CloseIfDrained(lock);
}

void CSoundIn::CloseIfDrained(std::unique_lock<std::mutex>& lock)
{
    // Closing needs a stopped recording, no block outstanding and an open device. m_bClosing keeps
    // a second thread from closing the same handle while the lock is released below.
    if (m_bRecording || m_nBlocks > 0 || !m_hWaveIn || m_bClosing)
        return;
    HWAVEIN hWaveIn = m_hWaveIn;
    m_bClosing = true;
    lock.unlock();
    MMRESULT result = waveInClose(hWaveIn);
    if (result != MMSYSERR_NOERROR)
        PV_LOG_ERR << "waveInClose failed: " << ErrorText(result);
    lock.lock();
    // Cleared only after the close, so WaitUntilClosed and Start see the device as open until it
    // has gone.
    m_hWaveIn = nullptr;
    m_bClosing = false;
    m_cvClosed.notify_all();
}

void CSoundIn::Stop()
{
    PV_TRACE("CSoundIn::Stop");
    HWAVEIN hWaveIn;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        hWaveIn = m_hWaveIn;
        const bool bWasRecording = m_bRecording;
        // Cleared first, so that the blocks the reset gives back are not queued again.
        m_bRecording = false;
        if (bWasRecording && hWaveIn)
        {
            lock.unlock();
            waveInReset(hWaveIn);
            lock.lock();
        }
        // Closes the device here if no block is outstanding; otherwise the sound thread does it
        // with the last block.
        CloseIfDrained(lock);
    }
    // The blocks come back on the sound thread; elsewhere the stop waits for them and the close.
    if (hWaveIn && !IsOnThread() && !WaitUntilClosed(kCloseTimeoutMs))
        PV_LOG_ERR << "the recording device did not close within " << kCloseTimeoutMs << " ms";
}
