// A wave back-end for tests: playback devices keep the bytes of every block they are given and
// give the blocks back at once (or when the test says so); recording devices fill each block with
// a counting pattern. It counts how many devices are open at once, and can fail a device.
#pragma once

#include "WaveAudio.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class CFakeWaveBackend : public CWaveAudioBackend
{
public:
    struct Device;

    MMRESULT OpenOutput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done, CWaveDevice::DeviceFailed failed,
                        std::unique_ptr<CWaveDevice>& device) override;
    MMRESULT OpenInput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done, CWaveDevice::DeviceFailed failed,
                       std::unique_ptr<CWaveDevice>& device) override;

    // Blocks are held until ReleaseOne/ReleaseAll when false.
    void SetAutoRelease(bool autoRelease);
    bool ReleaseOne();
    void ReleaseAll();
    // The open device fails: every held block goes back and no more are taken.
    void FailDevice();
    // The next open fails with the result.
    void FailNextOpen(MMRESULT result);

    std::vector<uint8_t> Played() const;
    // One entry per playback device: the bytes it played.
    std::vector<std::vector<uint8_t>> PlayedPerDevice() const;
    int OpenDevices() const;
    int MostOpenAtOnce() const;
    int DevicesOpened() const;
    int HeldBlocks() const;
    WAVEFORMATEX LastFormat() const;
    // Recording: bytes produced so far.
    size_t Recorded() const;

private:
    friend struct Device;
    mutable std::mutex m_mutex;
    bool m_bAutoRelease = true;
    MMRESULT m_failNextOpen = MMSYSERR_NOERROR;
    std::vector<std::vector<uint8_t>> m_played;
    std::deque<std::pair<Device*, WAVEHDR*>> m_held;
    std::vector<Device*> m_open;
    int m_nMostOpen = 0;
    int m_nOpened = 0;
    size_t m_nRecorded = 0;
    WAVEFORMATEX m_lastFormat;
};
