/*
 * Implements the waveOut and waveIn calls on top of replaceable back-end devices. Both families
 * share the same helpers: opening ties a handle to a device and enters it in a set of open
 * handles, and the later calls that take a handle check that set first. A queued block is marked
 * and counted, and the device's callback unmarks it, counts it out and posts it to the thread
 * named at opening. Closing is refused until that count is back to zero, so a caller resets the
 * device or waits for its blocks first.
 */
#include "WaveAudio.h"

#include "MessageRouting.h"
#include "QtWaveAudioBackend.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

// State behind both kinds of handle. The two derived types add nothing but keep playback and
// recording handles from being mixed up at compile time.
struct CWaveHandle
{
    std::unique_ptr<CWaveDevice> device;
    DWORD threadId = 0;
    bool bInput = false;
    // Blocks handed to the device and not yet given back. Atomic because the device may give
    // blocks back on any thread.
    std::atomic<int> nQueued{0};
    std::atomic<bool> bFailed{false};
};
struct CWaveOutHandle : CWaveHandle
{
};
struct CWaveInHandle : CWaveHandle
{
};

namespace
{
std::mutex g_mutex;
std::shared_ptr<CWaveAudioBackend> g_backend;
std::unordered_set<CWaveHandle*> g_handles;

// Compares only the pointer value and never looks inside the handle, so null or an already closed
// handle gets a plain false.
bool IsOpen(CWaveHandle* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return handle && g_handles.count(handle) != 0;
}

MMRESULT Open(CWaveHandle* handle, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD fdwOpen)
{
    if (!pwfx)
        return MMSYSERR_INVALPARAM;
    // Back-ends open just the default device, so the mapper and device 0 both lead to it and other
    // numbers are refused.
    if (uDeviceID != WAVE_MAPPER && uDeviceID != 0)
        return MMSYSERR_BADDEVICEID;
    // Only the bits that select the kind of callback are examined; other bits in fdwOpen are
    // ignored.
    const DWORD callbackType = fdwOpen & 0x00070000;
    if (callbackType != CALLBACK_THREAD && callbackType != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    // Thread id 0 means that no message is posted. Blocks are then seen to be finished only
    // through their WHDR_DONE flag.
    handle->threadId = callbackType == CALLBACK_THREAD ? static_cast<DWORD>(dwCallback) : 0;

    const UINT doneMessage = handle->bInput ? MM_WIM_DATA : MM_WOM_DONE;
    CWaveDevice::BlockDone done = [handle, doneMessage](WAVEHDR* block) {
        const DWORD threadId = handle->threadId;
        // WHDR_PREPARED is left alone: a block that was prepared and in the queue becomes prepared
        // and done, and can be queued again without another prepare.
        block->dwFlags = (block->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
        // Counted out before the message goes: the thread that gets it may close the device at
        // once. Nothing of the handle is touched after the post.
        handle->nQueued.fetch_sub(1);
        if (threadId)
            PostThreadMessage(threadId, doneMessage, reinterpret_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(block));
    };
    // The failure is only recorded here. Queue and waveInStart look at the flag and answer
    // MMSYSERR_NODRIVER from then on.
    CWaveDevice::DeviceFailed failed = [handle] { handle->bFailed = true; };

    // The local shared pointer keeps the back-end alive through the opening even if another one is
    // put in place meanwhile. The getter takes and releases g_mutex itself, so it must not be
    // called with that mutex held.
    std::shared_ptr<CWaveAudioBackend> backend = GetWaveAudioBackend();
    MMRESULT result = handle->bInput ? backend->OpenInput(*pwfx, done, failed, handle->device)
                                     : backend->OpenOutput(*pwfx, done, failed, handle->device);
    // A back-end that reports success without supplying a device counts as failed, since the other
    // helpers use handle->device without a null check.
    if (result == MMSYSERR_NOERROR && !handle->device)
        result = MMSYSERR_ERROR;
    if (result != MMSYSERR_NOERROR)
        return result;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handles.insert(handle);
    return MMSYSERR_NOERROR;
}

MMRESULT Prepare(CWaveHandle* handle, WAVEHDR* pwh, UINT cbwh)
{
    if (!IsOpen(handle))
        return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh < sizeof(WAVEHDR) || !pwh->lpData)
        return MMSYSERR_INVALPARAM;
    pwh->dwFlags = (pwh->dwFlags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(CWaveHandle* handle, WAVEHDR* pwh, UINT cbwh)
{
    if (!IsOpen(handle))
        return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    // The device still works on a block in its queue, so it must come back before it can be
    // unprepared.
    if (pwh->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    pwh->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Queue(CWaveHandle* handle, WAVEHDR* pwh, UINT cbwh)
{
    if (!IsOpen(handle))
        return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    if (!(pwh->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (pwh->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (handle->bFailed)
        return MMSYSERR_NODRIVER;
    // The flags and the byte count are set before the device sees the block, because its callback
    // may run before device->Queue returns.
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    if (handle->bInput)
        pwh->dwBytesRecorded = 0;
    // Counted in beforehand for the same reason: a block finished at once would otherwise take the
    // count from 0 to -1.
    handle->nQueued.fetch_add(1);
    if (!handle->device->Queue(pwh))
    {
        // A refused block is taken back out of the books, and stays prepared so that the caller
        // can try it again.
        pwh->dwFlags &= ~WHDR_INQUEUE;
        handle->nQueued.fetch_sub(1);
        return MMSYSERR_NODRIVER;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT Reset(CWaveHandle* handle)
{
    if (!IsOpen(handle))
        return MMSYSERR_INVALHANDLE;
    // The blocks come back through the done callback, which lowers nQueued for each one; that is
    // what lets a following Close succeed.
    handle->device->Reset();
    return MMSYSERR_NOERROR;
}

MMRESULT Close(CWaveHandle* handle)
{
    if (!IsOpen(handle))
        return MMSYSERR_INVALHANDLE;
    if (handle->nQueued.load() > 0)
        return WAVERR_STILLPLAYING;
    {
        // The handle leaves the set first, so that calls made from now on are refused. The lock
        // ends before the device closes, as playing out the remaining sound may take a while and
        // other devices need the mutex.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_handles.erase(handle);
    }
    handle->device->Close();
    handle->device.reset();
    return MMSYSERR_NOERROR;
}

MMRESULT ErrorText(MMRESULT error, char* pszText, UINT cchText)
{
    if (!pszText || cchText == 0)
        return MMSYSERR_INVALPARAM;
    const char* text;
    switch (error)
    {
    case MMSYSERR_NOERROR:
        text = "The command completed successfully.";
        break;
    case MMSYSERR_BADDEVICEID:
        text = "The device identifier is out of range.";
        break;
    case MMSYSERR_INVALHANDLE:
        text = "The device handle is not valid.";
        break;
    case MMSYSERR_NODRIVER:
        text = "No sound device is available.";
        break;
    case MMSYSERR_NOMEM:
        text = "There is not enough memory.";
        break;
    case MMSYSERR_INVALFLAG:
    case MMSYSERR_INVALPARAM:
        text = "A parameter is not valid.";
        break;
    case WAVERR_BADFORMAT:
        text = "The sound device cannot play or record in this format.";
        break;
    case WAVERR_STILLPLAYING:
        text = "Blocks are still queued at the device.";
        break;
    case WAVERR_UNPREPARED:
        text = "The block is not prepared.";
        break;
    default:
        text = "The sound device reported an error.";
        break;
    }
    // Cuts the text to fit and always ends it with a null: with cchText 5, "No sound device is
    // available." becomes "No s".
    std::snprintf(pszText, cchText, "%s", text);
    return MMSYSERR_NOERROR;
}
} // namespace

void SetWaveAudioBackend(std::shared_ptr<CWaveAudioBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_backend = std::move(backend);
}

std::shared_ptr<CWaveAudioBackend> GetWaveAudioBackend()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The default back-end is created at the first request, and again after a null was set.
    if (!g_backend)
        g_backend = std::make_shared<CQtWaveAudioBackend>();
    return g_backend;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD_PTR,
                     DWORD fdwOpen)
{
    if (!phwo)
        return MMSYSERR_INVALPARAM;
    *phwo = nullptr;
    // The handle must exist before the device is opened, because the callbacks given to the device
    // capture its address.
    auto* handle = new CWaveOutHandle;
    MMRESULT result = Open(handle, uDeviceID, pwfx, dwCallback, fdwOpen);
    if (result != MMSYSERR_NOERROR)
    {
        delete handle;
        return result;
    }
    *phwo = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return Prepare(hwo, pwh, cbwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return Unprepare(hwo, pwh, cbwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return Queue(hwo, pwh, cbwh);
}

MMRESULT waveOutReset(HWAVEOUT hwo)
{
    return Reset(hwo);
}

MMRESULT waveOutClose(HWAVEOUT hwo)
{
    MMRESULT result = Close(hwo);
    // Deleted here and not in Close, which sees only the base type, and that has no virtual
    // destructor. After a refused close the handle remains valid.
    if (result == MMSYSERR_NOERROR)
        delete hwo;
    return result;
}

MMRESULT waveOutGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText)
{
    return ErrorText(mmrError, pszText, cchText);
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD_PTR,
                    DWORD fdwOpen)
{
    if (!phwi)
        return MMSYSERR_INVALPARAM;
    *phwi = nullptr;
    auto* handle = new CWaveInHandle;
    // Must be set before Open, which chooses the direction and the completion message by it.
    handle->bInput = true;
    MMRESULT result = Open(handle, uDeviceID, pwfx, dwCallback, fdwOpen);
    if (result != MMSYSERR_NOERROR)
    {
        delete handle;
        return result;
    }
    *phwi = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return Prepare(hwi, pwh, cbwh);
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return Unprepare(hwi, pwh, cbwh);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return Queue(hwi, pwh, cbwh);
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    if (!IsOpen(hwi))
        return MMSYSERR_INVALHANDLE;
    if (hwi->bFailed || !hwi->device->Start())
        return MMSYSERR_NODRIVER;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi)
{
    return Reset(hwi);
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    MMRESULT result = Close(hwi);
    if (result == MMSYSERR_NOERROR)
        delete hwi;
    return result;
}

MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText)
{
    return ErrorText(mmrError, pszText, cchText);
}

bool IsWaveOutOpen(HWAVEOUT hwo)
{
    return IsOpen(hwo);
}

bool IsWaveInOpen(HWAVEIN hwi)
{
    return IsOpen(hwi);
}
