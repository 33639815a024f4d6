// One WAVE file, read or written in blocks.
//
// Opened without a format it is read: its format comes from the "fmt " chunk (PCM only) and the
// reading starts at the "data" chunk and stops at its end. Opened with a format it is created:
// the RIFF "WAVE" chunk, an 18-byte "fmt " chunk and an open "data" chunk, whose sizes are written
// when the file is closed. Constructing never throws: IsOK tells whether the file is open, and
// GetErrorText why a readable file was refused.
#pragma once

#include "CSoundBase.h"
#include "CString.h"
#include "Mmio.h"

class CSoundBuffer;

class CSoundFile : public CSoundBase
{
public:
    enum EMode
    {
        ModeClosed = 0,
        ModeReading = 1,
        ModeWriting = 2,
    };

    explicit CSoundFile(const CString& fileName, const WAVEFORMATEX* pFormat = nullptr);
    ~CSoundFile() override;
    CSoundFile(const CSoundFile&) = delete;
    CSoundFile& operator=(const CSoundFile&) = delete;

    // Reading: fills the buffer with up to its size from the data chunk; the size becomes the
    // bytes read. True when that is above 0.
    bool Read(CSoundBuffer* pBuffer);
    // Writing: appends the buffer's bytes to the data chunk; true when all were written.
    bool Write(CSoundBuffer* pBuffer);
    // Ends the file: a written one gets its chunk sizes. Returns false when they could not be
    // written.
    bool Close();

    bool IsOK() const { return m_nMode != ModeClosed; }
    int GetMode() const { return m_nMode; }
    CString GetErrorText() const { return m_strErrorText; }

private:
    void OpenForReading();
    void OpenForWriting();

    HMMIO m_hFile = nullptr;
    CString m_strFileName;
    CString m_strErrorText;
    int m_nMode = ModeClosed;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckData;
    DWORD m_nDataLeft = 0;
};
