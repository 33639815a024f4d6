// Wave devices: playing and recording blocks of samples in the manner of the multimedia wave
// interface (waveOut..., waveIn...).
//
// A device is opened in a format with CALLBACK_THREAD and a thread id of the platform's message
// routing; each block written to it (or added to it, for recording) comes back to that thread as
// MM_WOM_DONE (MM_WIM_DATA) once the device is done with it: played, or filled. Reset gives every
// queued block back at once. Closing fails while blocks are still queued; a playback device that
// closes after its last block plays out what it still holds before it goes.
//
// The devices come from a back-end: by default the desktop's sound system through Qt Multimedia;
// tests may put their own in place.
#pragma once

#include "MmSystem.h"

#include <functional>
#include <memory>

typedef struct CWaveOutHandle* HWAVEOUT;
typedef struct CWaveInHandle* HWAVEIN;

// One opened device of a back-end.
class CWaveDevice
{
public:
    // Called, on any thread, with each block the device is done with.
    using BlockDone = std::function<void(WAVEHDR* block)>;
    // Called, on any thread, when the device has failed and will take no more blocks.
    using DeviceFailed = std::function<void()>;

    virtual ~CWaveDevice() = default;
    // Playback: queues the block to play. Recording: queues the block to fill (dwBytesRecorded
    // counts what was filled). False when the device cannot take it.
    virtual bool Queue(WAVEHDR* block) = 0;
    // Recording: starts filling the queued blocks. Playback starts with its first block.
    virtual bool Start() = 0;
    // Gives every queued block back now, through BlockDone, and discards what is not yet played.
    virtual void Reset() = 0;
    // Ends the device; no block is queued any more. Playback first plays out what the device
    // still holds, unless it was reset since its last block.
    virtual void Close() = 0;
};

class CWaveAudioBackend
{
public:
    virtual ~CWaveAudioBackend() = default;
    // Opens the default device in the format. MMSYSERR_NODRIVER when there is none,
    // WAVERR_BADFORMAT when it cannot take the format.
    virtual MMRESULT OpenOutput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done,
                                CWaveDevice::DeviceFailed failed, std::unique_ptr<CWaveDevice>& device) = 0;
    virtual MMRESULT OpenInput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done,
                               CWaveDevice::DeviceFailed failed, std::unique_ptr<CWaveDevice>& device) = 0;
};

// Puts a back-end in place for the devices opened from now on; null restores the default.
void SetWaveAudioBackend(std::shared_ptr<CWaveAudioBackend> backend);
std::shared_ptr<CWaveAudioBackend> GetWaveAudioBackend();

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);

// True while the handle names an open device.
bool IsWaveOutOpen(HWAVEOUT hwo);
bool IsWaveInOpen(HWAVEIN hwi);
