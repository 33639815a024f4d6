// Recording: a sound thread that keeps three blocks at the default wave-in device and hands each
// filled block to a data callback, then gives it to the device again.
//
// Stop gives the blocks back (what they hold still reaches the callback) and, from any thread but
// the sound thread, waits until every block is back and the device has closed.
#pragma once

#include "CSoundBase.h"
#include "CSoundThread.h"
#include "WaveAudio.h"

#include <condition_variable>
#include <mutex>

class CSoundBuffer;

class CSoundIn : public CSoundThread, public CSoundBase
{
public:
    typedef void (*DataCallback)(CSoundBuffer* pBuffer, void* pUserData);

    CSoundIn();
    ~CSoundIn() override;

    void SetData(DataCallback pCallback, void* pUserData);

    virtual void Stop();
    // False when already recording, without a data callback, or when the device cannot be opened
    // or started.
    virtual bool Start(const WAVEFORMATEX* pFormat);

    bool IsRecording() const;
    bool WaitUntilClosed(DWORD timeoutMs);

    static constexpr int kBlocksInFlight = 3;

protected:
    void OnThreadMessage(const MSG& msg) override;
    void OnWaveInData(HWAVEIN hWaveIn, WAVEHDR* pHeader);
    bool AddInputBuffer();

private:
    // How long a stop from another thread, or the destructor, waits for the recording device to close.
    static constexpr DWORD kCloseTimeoutMs = 5000;

    void CloseIfDrained(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_cvClosed;
    DataCallback m_pDataCallback = nullptr;
    void* m_pUserData = nullptr;
    bool m_bRecording = false;
    bool m_bClosing = false;
    HWAVEIN m_hWaveIn = nullptr;
    int m_nBlocks = 0;
    DWORD m_nBlockBytes = 0;
};
