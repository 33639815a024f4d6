/*
 * Stands in for the sound hardware: opening makes a Device, and every block queued on it comes
 * back through the BlockDone it was opened with. Playback bytes are copied per device before the
 * block goes back, at once or when the test releases it; recording blocks are filled with a
 * counting pattern first. The backend's one mutex guards the devices' state as well as its own. It
 * is not recursive, so BlockDone and DeviceFailed are called after it is released, which lets a
 * handler call Queue again. Devices keep a plain pointer to the backend, which must outlive them.
 */
#include "FakeWaveBackend.h"

#include <algorithm>

struct CFakeWaveBackend::Device : CWaveDevice
{
    Device(CFakeWaveBackend* owner, bool input, size_t index, BlockDone done, DeviceFailed failed)
        : m_owner(owner), m_bInput(input), m_nIndex(index), m_done(std::move(done)), m_failed(std::move(failed))
    {
    }
    ~Device() override { Close(); }

    bool Queue(WAVEHDR* block) override
    {
        std::unique_lock<std::mutex> lock(m_owner->m_mutex);
        if (m_bFailed || m_bClosed)
            return false;
        // A recording block waits until Start. Once started, each Queue call fills one waiting
        // block, the oldest first.
        if (m_bInput)
        {
            m_inputQueue.push_back(block);
            const bool started = m_bStarted;
            lock.unlock();
            if (started)
                Produce();
            return true;
        }
        // The bytes are copied while the block is still owned here; after m_done its owner may
        // refill it.
        auto& played = m_owner->m_played[m_nIndex];
        played.insert(played.end(), block->lpData, block->lpData + block->dwBufferLength);
        if (m_owner->m_bAutoRelease)
        {
            lock.unlock();
            m_done(block);
            return true;
        }
        // The device is kept beside the block so that ReleaseOne knows whose m_done to call and
        // Reset can pick out its own blocks.
        m_owner->m_held.emplace_back(this, block);
        return true;
    }

    bool Start() override
    {
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            m_bStarted = true;
        }
        Produce();
        return true;
    }

    // Recording: fills the queued blocks, one block per call to keep the sound thread busy.
    void Produce()
    {
        WAVEHDR* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            // The limit ends the chain when a handler queues its block again from inside m_done.
            // It is checked before filling: with 8000-byte blocks, 25 make exactly 200000, a 26th
            // is still filled, and production stops at 208000.
            if (m_inputQueue.empty() || m_owner->m_nRecorded > 200000)
                return;
            block = m_inputQueue.front();
            m_inputQueue.pop_front();
            // The pattern runs on across blocks: a first block of 300 bytes ends with 299 & 0xFF =
            // 43 and the next one starts with 44.
            for (DWORD i = 0; i < block->dwBufferLength; ++i)
                block->lpData[i] = static_cast<char>((m_owner->m_nRecorded + i) & 0xFF);
            block->dwBytesRecorded = block->dwBufferLength;
            m_owner->m_nRecorded += block->dwBufferLength;
        }
        m_done(block);
    }

    // Gives back the blocks this device still has, held or waiting to be recorded, and stops
    // recording. They are collected under the lock and handed back after it, so a handler may
    // queue again.
    void Reset() override
    {
        std::vector<WAVEHDR*> back;
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            for (auto it = m_owner->m_held.begin(); it != m_owner->m_held.end();)
            {
                if (it->first == this)
                {
                    back.push_back(it->second);
                    it = m_owner->m_held.erase(it);
                }
                else
                    ++it;
            }
            back.insert(back.end(), m_inputQueue.begin(), m_inputQueue.end());
            m_inputQueue.clear();
            m_bStarted = false;
        }
        for (WAVEHDR* block : back)
            m_done(block);
    }

    // May be called twice, as the destructor calls it too. It gives no blocks back; Reset does
    // that.
    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_mutex);
        if (m_bClosed)
            return;
        m_bClosed = true;
        auto& open = m_owner->m_open;
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
    }

    void Fail()
    {
        m_failed();
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            // Set before Reset, so a handler that tries to queue its returned block again gets
            // false.
            m_bFailed = true;
        }
        Reset();
    }

    CFakeWaveBackend* m_owner;
    bool m_bInput;
    // An index rather than a pointer, because m_played may move its entries when another device
    // opens.
    size_t m_nIndex;
    BlockDone m_done;
    DeviceFailed m_failed;
    std::deque<WAVEHDR*> m_inputQueue;
    bool m_bStarted = false;
    bool m_bFailed = false;
    bool m_bClosed = false;
};

MMRESULT CFakeWaveBackend::OpenOutput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done,
                                      CWaveDevice::DeviceFailed failed, std::unique_ptr<CWaveDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The failure set by FailNextOpen is used up by one open of either kind, and that open changes
    // no counter and leaves the device pointer alone.
    if (m_failNextOpen != MMSYSERR_NOERROR)
    {
        const MMRESULT result = m_failNextOpen;
        m_failNextOpen = MMSYSERR_NOERROR;
        return result;
    }
    m_lastFormat = format;
    m_played.emplace_back();
    auto* d = new Device(this, false, m_played.size() - 1, std::move(done), std::move(failed));
    m_open.push_back(d);
    ++m_nOpened;
    // A high-water mark that closing does not lower: open, close, open gives 1, while opening the
    // second before closing the first gives 2.
    m_nMostOpen = std::max(m_nMostOpen, static_cast<int>(m_open.size()));
    device.reset(d);
    return MMSYSERR_NOERROR;
}

MMRESULT CFakeWaveBackend::OpenInput(const WAVEFORMATEX& format, CWaveDevice::BlockDone done,
                                     CWaveDevice::DeviceFailed failed, std::unique_ptr<CWaveDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failNextOpen != MMSYSERR_NOERROR)
    {
        const MMRESULT result = m_failNextOpen;
        m_failNextOpen = MMSYSERR_NOERROR;
        return result;
    }
    m_lastFormat = format;
    // The index 0 is only a filler, since the recording path does not touch m_played.
    auto* d = new Device(this, true, 0, std::move(done), std::move(failed));
    m_open.push_back(d);
    ++m_nOpened;
    m_nMostOpen = std::max(m_nMostOpen, static_cast<int>(m_open.size()));
    device.reset(d);
    return MMSYSERR_NOERROR;
}

// Blocks already held stay held when this turns true; they still need ReleaseOne or ReleaseAll.
void CFakeWaveBackend::SetAutoRelease(bool autoRelease)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAutoRelease = autoRelease;
}

bool CFakeWaveBackend::ReleaseOne()
{
    std::pair<Device*, WAVEHDR*> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_held.empty())
            return false;
        held = m_held.front();
        m_held.pop_front();
    }
    held.first->m_done(held.second);
    return true;
}

void CFakeWaveBackend::ReleaseAll()
{
    // Blocks that a handler queues during the loop are released too while auto-release is off, so
    // the loop ends only when handlers stop adding more.
    while (ReleaseOne())
    {
    }
}

void CFakeWaveBackend::FailDevice()
{
    Device* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_open.empty())
            return;
        // The device opened last is the one that fails; with none open nothing happens.
        device = m_open.back();
    }
    device->Fail();
}

void CFakeWaveBackend::FailNextOpen(MMRESULT result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failNextOpen = result;
}

std::vector<uint8_t> CFakeWaveBackend::Played() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> all;
    // Bytes come in the order the devices were opened, including devices closed since.
    for (const auto& p : m_played)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::vector<uint8_t>> CFakeWaveBackend::PlayedPerDevice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_played;
}

int CFakeWaveBackend::OpenDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_open.size());
}

int CFakeWaveBackend::MostOpenAtOnce() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nMostOpen;
}

int CFakeWaveBackend::DevicesOpened() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nOpened;
}

int CFakeWaveBackend::HeldBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_held.size());
}

WAVEFORMATEX CFakeWaveBackend::LastFormat() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFormat;
}

size_t CFakeWaveBackend::Recorded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nRecorded;
}
