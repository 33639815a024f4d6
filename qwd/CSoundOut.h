// Playback: a sound thread that keeps three blocks in flight at the default wave-out device. A
// data callback fills each block, at the start and again each time the device gives it back; an
// empty block ends the playback. The notify window learns the start (WM_APP_SOUND_PLAYING_BEGIN)
// and, once the last block is back and the device has closed, the end
// (WM_APP_SOUND_PLAYING_END).
//
// Stop gives every queued block back at once; from any thread but the sound thread it also waits
// until the device has closed, and Start waits for the device of the playback before it, so two
// playbacks never share the device.
#pragma once

#include "CSoundBase.h"
#include "CSoundThread.h"
#include "WaveAudio.h"

#include "CString.h"

#include <condition_variable>
#include <functional>
#include <mutex>

class CSoundBuffer;

class CSoundOut : public CSoundThread, public CSoundBase
{
public:
    typedef void (*DataCallback)(CSoundBuffer* pBuffer, void* pUserData);

    explicit CSoundOut(HWND hNotifyWindow = nullptr);
    ~CSoundOut() override;

    void SetData(DataCallback pCallback, void* pUserData);
    void SetNotifyWindow(HWND hWnd);
    HWND GetNotifyWindow() const;

    virtual void Stop();
    // False when already playing, without a data callback, or when the device cannot be opened in
    // the format (the given one, else the held one).
    virtual bool Start(const WAVEFORMATEX* pFormat);

    bool IsPlaying() const;
    // True from Start until the device has closed after the playback.
    bool IsDeviceOpen() const;
    // Waits until the device of the last playback has closed; false when it did not within the time.
    bool WaitUntilClosed(DWORD timeoutMs);
    // Blocks queued at the device now.
    int GetQueuedBlocks() const;

    // Called on the sound thread when the device failed during a playback (the playback then
    // ends as after a stop), with the device's error text.
    void SetErrorHandler(std::function<void(const CString&)> handler);

    static constexpr int kBlocksInFlight = 3;

protected:
    void OnThreadMessage(const MSG& msg) override;
    void OnWaveOutDone(HWAVEOUT hWaveOut, WAVEHDR* pHeader);
    // Queues the first nBytes of a block of the device (data allocated with new char[]); false
    // when the device refused it.
    bool WriteBuffer(char* pData, DWORD nBytes);

private:
    // How long a stop from another thread, or the destructor, waits for the device to close.
    static constexpr DWORD kCloseTimeoutMs = 5000;

    // Fills a block through the data callback; returns the bytes put there.
    DWORD Fill(char* pData);
    // With the lock held: closes the device when the playback is over and every block is back.
    void CloseIfDrained(std::unique_lock<std::mutex>& lock);
    void Notify(UINT message, WPARAM wParam = 0);

    mutable std::mutex m_mutex;
    std::condition_variable m_cvClosed;
    // Held while a block is filled and queued, so blocks reach the device in the order they are
    // filled.
    std::mutex m_feedMutex;
    DataCallback m_pDataCallback = nullptr;
    void* m_pUserData = nullptr;
    bool m_bPlaying = false;
    bool m_bFailed = false;
    bool m_bClosing = false;
    HWAVEOUT m_hWaveOut = nullptr;
    int m_nBlocks = 0;
    DWORD m_nBlockBytes = 0;
    HWND m_hNotifyWindow;
    std::function<void(const CString&)> m_errorHandler;
};
