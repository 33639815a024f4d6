/*
 * Keeps a wave format whose derived fields follow from the basic ones through Update.
 */
#include "CSoundBase.h"

CSoundBase::CSoundBase() : m_nFramesPerBuffer(1000)
{
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.cbSize = 0;
    // Each setter runs Update, so the derived fields are settled only after the last of these
    // three calls.
    SetBitsPerSample(16);
    SetSamplesPerSecond(22050);
    SetNumberOfChannels(1);
}

CSoundBase::~CSoundBase() = default;

void CSoundBase::SetBitsPerSample(int nBits)
{
    m_Format.wBitsPerSample = static_cast<WORD>(nBits);
    Update();
}

void CSoundBase::SetSamplesPerSecond(int nSamplesPerSecond)
{
    m_Format.nSamplesPerSec = static_cast<DWORD>(nSamplesPerSecond);
    Update();
}

void CSoundBase::SetNumberOfChannels(int nChannels)
{
    m_Format.nChannels = static_cast<WORD>(nChannels);
    Update();
}

void CSoundBase::Update()
{
    const DWORD bytesPerSample = m_Format.wBitsPerSample / 8;
    m_Format.nAvgBytesPerSec = bytesPerSample * m_Format.nSamplesPerSec;
    // Example: 16 bits and one channel give 2 * 1 = 2 bytes per frame.
    m_Format.nBlockAlign = static_cast<WORD>(bytesPerSample * m_Format.nChannels);
}
