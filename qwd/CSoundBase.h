// A sound format and the length of one block of it. The default is PCM, mono, 22050 Hz, 16 bits,
// 1000 sample frames per block (2000 bytes, about 45 ms).
#pragma once

#include "MmSystem.h"

class CSoundBase
{
public:
    CSoundBase();
    virtual ~CSoundBase();

    // Each setter recomputes the bytes per second and the bytes per frame from bits, rate and
    // channels.
    void SetBitsPerSample(int nBits);
    void SetSamplesPerSecond(int nSamplesPerSecond);
    void SetNumberOfChannels(int nChannels);

    void SetFormat(const WAVEFORMATEX& format) { m_Format = format; }
    WAVEFORMATEX* GetFormat() { return &m_Format; }
    const WAVEFORMATEX* GetFormat() const { return &m_Format; }

    // Bytes of one block: bytes per frame times frames per block.
    DWORD GetBufferBytes() const { return static_cast<DWORD>(m_Format.nBlockAlign) * m_nFramesPerBuffer; }

protected:
    void Update();

    WAVEFORMATEX m_Format;
    DWORD m_nFramesPerBuffer;
};
