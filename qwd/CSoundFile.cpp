/*
 * Reads or writes a PCM WAVE file through the mmio functions, and the mode decides which calls
 * work. For reading, the constructor leaves the file at the first sample, and Read counts down the
 * bytes left in the data chunk. For writing, it leaves the data chunk open, Write appends to it,
 * and Close completes the chunk sizes. A failure while opening ends in the closed mode without a
 * handle, where Read and Write return false.
 */
#include "CSoundFile.h"

#include "CPipeException.h"
#include "CSoundBuffer.h"
#include "Logger.h"
#include "QwdResource.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// The sub-format of an extensible "fmt " chunk that means integer PCM.
constexpr BYTE kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// What an extensible chunk holds: the 18-byte record, valid bits, channel mask, sub-format.
constexpr DWORD kExtensibleSize = 40;

// A format that can be played block by block: a whole number of bytes per frame that agrees with
// the channels and the sample size.
bool IsPlayablePcm(const WAVEFORMATEX& f)
{
    if (f.nChannels < 1 || f.nChannels > 8)
        return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 && f.wBitsPerSample != 32)
        return false;
    if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 384000)
        return false;
    // Example: 16-bit stereo needs 2 * (16 / 8) = 4 bytes per frame, so a file that states 2 is
    // refused.
    return f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8);
}
} // namespace

CSoundFile::CSoundFile(const CString& fileName, const WAVEFORMATEX* pFormat) : m_strFileName(fileName)
{
    PV_TRACE("CSoundFile::CSoundFile");
    try
    {
        if (!pFormat)
        {
            m_nMode = ModeReading;
            OpenForReading();
        }
        else
        {
            m_nMode = ModeWriting;
            SetFormat(*pFormat);
            OpenForWriting();
        }
    }
    catch (const CPipeException& e)
    {
        m_nMode = ModeClosed;
        m_strErrorText = e.GetMessage();
    }
    catch (...)
    {
        m_nMode = ModeClosed;
    }
    // OpenForWriting reports a failed header through the mode alone and leaves the handle open, so
    // it is closed here. A refusal in OpenForReading has already closed and cleared it.
    if (m_nMode == ModeClosed && m_hFile)
    {
        mmioClose(m_hFile);
        m_hFile = nullptr;
    }
}

CSoundFile::~CSoundFile()
{
    Close();
}

void CSoundFile::OpenForReading()
{
    m_hFile = mmioOpen(m_strFileName, MMIO_READ | MMIO_ALLOCBUF);
    if (!m_hFile)
    {
        m_nMode = ModeClosed;
        return;
    }
    // The handle is cleared before the throw so that the constructor does not close it a second
    // time. The exception carries the text that GetErrorText returns.
    auto refuse = [this](UINT id) {
        mmioClose(m_hFile);
        m_hFile = nullptr;
        m_nMode = ModeClosed;
        throw CPipeException(id);
    };

    m_ckRiff = MMCKINFO();
    m_ckRiff.fccType = kWave;
    if (mmioDescend(m_hFile, &m_ckRiff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        refuse(IDS_SOUND_FILE_FORMAT_ERROR);
    MMCKINFO ckFmt;
    ckFmt.ckid = kFmt;
    if (mmioDescend(m_hFile, &ckFmt, &m_ckRiff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        refuse(IDS_SOUND_FILE_FORMAT_ERROR);
    // Only the record is read (with the sub-format of an extensible one); the rest of a longer
    // chunk is skipped when the chunk is left.
    BYTE record[kExtensibleSize] = {};
    // A 16-byte chunk gives 16 and a 60-byte chunk gives 40, so the read cannot overrun the
    // record.
    const LONG wanted = static_cast<LONG>(std::min<DWORD>(ckFmt.cksize, kExtensibleSize));
    if (mmioRead(m_hFile, reinterpret_cast<char*>(record), wanted) != wanted)
        refuse(IDS_SOUND_FILE_FORMAT_ERROR);
    WAVEFORMATEX format = WaveFormatFromBytes(record, static_cast<size_t>(wanted));
    // The sub-format starts at 18 + 2 + 4 = 24 and ends at 40; the 22 extra bytes are 2 + 4 + 16.
    // A match is relabelled as plain PCM so that the check below accepts it.
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wanted == static_cast<LONG>(kExtensibleSize) &&
        format.cbSize >= 22 && std::memcmp(record + 24, kPcmSubFormat, sizeof kPcmSubFormat) == 0)
        format.wFormatTag = WAVE_FORMAT_PCM;
    format.cbSize = 0;
    if (format.wFormatTag != WAVE_FORMAT_PCM || !IsPlayablePcm(format))
        refuse(IDS_SOUND_FILE_PCM_ERROR);
    SetFormat(format);
    // Leaving the chunk moves to its end, from where the search for the data chunk goes forward
    // and passes over other chunks.
    if (mmioAscend(m_hFile, &ckFmt, 0) != MMSYSERR_NOERROR)
        refuse(IDS_SOUND_FILE_FORMAT_ERROR);
    m_ckData = MMCKINFO();
    m_ckData.ckid = kData;
    if (mmioDescend(m_hFile, &m_ckData, &m_ckRiff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        refuse(IDS_SOUND_FILE_FORMAT_ERROR);
    // Read stops by this count, so chunks that follow the samples are not played as sound.
    m_nDataLeft = m_ckData.cksize;
}

void CSoundFile::OpenForWriting()
{
    m_hFile = mmioOpen(m_strFileName, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!m_hFile)
    {
        m_nMode = ModeClosed;
        return;
    }
    // PCM has no extra format bytes: the chunk is the 18-byte record with cbSize 0.
    m_Format.cbSize = 0;
    BYTE record[kWaveFormatExFileSize];
    WaveFormatToBytes(m_Format, record);

    m_ckRiff = MMCKINFO();
    m_ckRiff.fccType = kWave;
    MMCKINFO ckFmt;
    ckFmt.ckid = kFmt;
    ckFmt.cksize = kWaveFormatExFileSize;
    m_ckData = MMCKINFO();
    m_ckData.ckid = kData;
    // The steps follow the layout of the file and stop at the first failure. The RIFF and data
    // chunks stay open because their sizes are not known until Close.
    const bool ok = mmioCreateChunk(m_hFile, &m_ckRiff, MMIO_CREATERIFF) == MMSYSERR_NOERROR &&
                    mmioCreateChunk(m_hFile, &ckFmt, 0) == MMSYSERR_NOERROR &&
                    mmioWrite(m_hFile, reinterpret_cast<const char*>(record), sizeof record) ==
                        static_cast<LONG>(sizeof record) &&
                    mmioAscend(m_hFile, &ckFmt, 0) == MMSYSERR_NOERROR &&
                    mmioCreateChunk(m_hFile, &m_ckData, 0) == MMSYSERR_NOERROR;
    if (!ok)
    {
        PV_LOG_ERR << "cannot write the header of " << m_strFileName;
        m_nMode = ModeClosed;
    }
}

bool CSoundFile::Read(CSoundBuffer* pBuffer)
{
    if (m_nMode != ModeReading || !pBuffer || !m_hFile)
        return false;
    // Example: with room for 2000 bytes and 500 left, 500 are read. A negative size counts as 0.
    const LONG wanted = static_cast<LONG>(std::min<DWORD>(static_cast<DWORD>(std::max(pBuffer->m_nByteLen, 0)),
                                                          m_nDataLeft));
    LONG read = wanted > 0 ? mmioRead(m_hFile, pBuffer->m_pData, wanted) : 0;
    // mmioRead returns -1 on an error, which is treated like the end of the data.
    if (read < 0)
        read = 0;
    m_nDataLeft -= static_cast<DWORD>(read);
    pBuffer->m_nByteLen = read;
    return read > 0;
}

bool CSoundFile::Write(CSoundBuffer* pBuffer)
{
    if (m_nMode != ModeWriting || !pBuffer || !m_hFile)
        return false;
    // An empty block is a success with nothing to write, not an error.
    if (pBuffer->m_nByteLen <= 0)
        return true;
    return mmioWrite(m_hFile, pBuffer->m_pData, pBuffer->m_nByteLen) == pBuffer->m_nByteLen;
}

bool CSoundFile::Close()
{
    if (!m_hFile)
    {
        m_nMode = ModeClosed;
        return true;
    }
    bool ok = true;
    if (m_nMode == ModeWriting)
    {
        // The data chunk is ended before the RIFF chunk that encloses it, as the outer size
        // includes the inner chunk.
        ok = mmioAscend(m_hFile, &m_ckData, 0) == MMSYSERR_NOERROR;
        // The call stands before "&& ok" so that it runs even when the first one failed; the same
        // holds for mmioClose below.
        ok = mmioAscend(m_hFile, &m_ckRiff, 0) == MMSYSERR_NOERROR && ok;
        if (!ok)
            PV_LOG_ERR << "cannot write the chunk sizes of " << m_strFileName;
    }
    ok = mmioClose(m_hFile) == MMSYSERR_NOERROR && ok;
    m_hFile = nullptr;
    m_nMode = ModeClosed;
    return ok;
}
