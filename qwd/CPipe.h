// Joins a WAVE file to the sound threads: plays a file through CSoundOut, records to
// "sound1.wav" (in the current folder) through CSoundIn.
//
// The owner gives its window (SetHwnd) to learn the start and end of each playback
// (WM_APP_SOUND_PLAYING_BEGIN, WM_APP_SOUND_PLAYING_END) and failures on the sound threads
// (WM_APP_SOUND_ERROR, with GetLastErrorMessage). It stops a playback before it starts the next;
// a start also stops the playback before it and waits until its device has closed.
#pragma once

#include "CPipeException.h"
#include "CString.h"
#include "MessageRouting.h"

#include <memory>
#include <mutex>

class CSoundBuffer;
class CSoundFile;
class CSoundIn;
class CSoundOut;

class CPipe
{
public:
    explicit CPipe(HWND hWnd = nullptr);
    virtual ~CPipe();
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    void SetHwnd(HWND hWnd);

    // Throws CPipeException with "Unable to open file %s.\n\nReason: %s" when the file cannot be
    // played.
    void StartPlayingFromFile(const CString& fileName);
    void StopPlayingFromFile();
    void StartRecordingToFile();
    void StopRecordingToFile();

    static void DataFromSoundIn(CSoundBuffer* pBuffer, void* pOwner);
    static void GetDataToSoundOut(CSoundBuffer* pBuffer, void* pOwner);
    // Recording: writes the block to the file; a short write stops the recording and throws
    // CPipeException("Unable to write to the specified file.").
    void WriteSoundDataToFile(CSoundBuffer* pBuffer);
    // Playback: reads the next block from the file; at the end of the data the block is empty.
    void ReadSoundDataFromFile(CSoundBuffer* pBuffer);
    virtual void OnEndOfPlayingFile();

    // The text of the last failure on a sound thread (empty when none).
    CString GetLastErrorMessage() const;
    bool IsPlaying() const;
    bool IsRecording() const;
    // The playback and recording objects (tests and owners that wait for a device).
    CSoundOut& GetSoundOut() { return *m_pSoundOut; }
    CSoundIn& GetSoundIn() { return *m_pSoundIn; }

    static const char* const kRecordingFileName; // "sound1.wav"

private:
    void ReportError(const CString& message, WPARAM which);

    mutable std::recursive_mutex m_fileMutex;
    std::unique_ptr<CSoundFile> m_pFile;
    mutable std::mutex m_errorMutex;
    CString m_strLastError;
    std::unique_ptr<CSoundOut> m_pSoundOut;
    std::unique_ptr<CSoundIn> m_pSoundIn;
};
