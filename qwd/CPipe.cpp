/*
 * Moves sound blocks between one WAVE file and the playback and recording objects. Those call the
 * static callbacks with the pipe as owner, which fill a block from m_pFile or write one to it.
 * Both directions share that one file pointer, so m_fileMutex guards it and the file's mode tells
 * a playback from a recording. Failures are kept as text and announced to the window by a posted
 * message.
 */
#include "CPipe.h"

#include "CSoundBuffer.h"
#include "CSoundFile.h"
#include "CSoundIn.h"
#include "CSoundOut.h"
#include "Logger.h"
#include "QwdNotifyMessages.h"
#include "QwdResource.h"
#include "QwdStrings.h"

const char* const CPipe::kRecordingFileName = "sound1.wav";

CPipe::CPipe(HWND hWnd)
{
    m_pSoundOut = std::make_unique<CSoundOut>(hWnd);
    m_pSoundIn = std::make_unique<CSoundIn>();
    m_pSoundOut->SetData(&CPipe::GetDataToSoundOut, this);
    m_pSoundIn->SetData(&CPipe::DataFromSoundIn, this);
    m_pSoundOut->SetErrorHandler([this](const CString& text) { ReportError(text, 0); });
}

CPipe::~CPipe()
{
    // The sound threads end (and let go of the file) before the file goes.
    m_pSoundIn.reset();
    m_pSoundOut.reset();
    std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
    m_pFile.reset();
}

void CPipe::SetHwnd(HWND hWnd)
{
    m_pSoundOut->SetNotifyWindow(hWnd);
}

void CPipe::StartPlayingFromFile(const CString& fileName)
{
    PV_TRACE("CPipe::StartPlayingFromFile");
    // A playback still running (or still giving back its blocks) ends first.
    StopPlayingFromFile();
    auto file = std::make_unique<CSoundFile>(fileName);
    if (!file->IsOK())
    {
        const CString reason = file->GetErrorText().IsEmpty() ? CString("Unknown") : file->GetErrorText();
        CString message;
        message.Format(QwdLoadString(IDS_SOUND_UNABLE_TO_OPEN), fileName.GetString(), reason.GetString());
        PV_LOG_ERR << "cannot play " << fileName << ": " << reason;
        throw CPipeException(message);
    }
    // Copied so that Start does not depend on m_pFile, which a refill may already reset at the end
    // of a short file.
    WAVEFORMATEX format = *file->GetFormat();
    {
        // Released before Start, so that a refill on another thread can take the mutex.
        std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
        m_pFile = std::move(file);
    }
    if (!m_pSoundOut->Start(&format))
    {
        PV_LOG_ERR << "the playback of " << fileName << " could not start";
        std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
        m_pFile.reset();
    }
}

void CPipe::StopPlayingFromFile()
{
    PV_TRACE("CPipe::StopPlayingFromFile");
    // Waits until the device has given back its blocks, so no refill reads the file any more.
    m_pSoundOut->Stop();
    // Locked only after Stop has returned: a refill waiting for this mutex while Stop waits for
    // its block would block both.
    std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
    // A file in writing mode belongs to a recording and is left for StopRecordingToFile to
    // complete.
    if (m_pFile && m_pFile->GetMode() != CSoundFile::ModeWriting)
        m_pFile.reset();
}

void CPipe::StartRecordingToFile()
{
    PV_TRACE("CPipe::StartRecordingToFile");
    WAVEFORMATEX format = *m_pSoundIn->GetFormat();
    {
        std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
        m_pFile = std::make_unique<CSoundFile>(CString(kRecordingFileName), &format);
        if (!m_pFile->IsOK())
        {
            PV_LOG_ERR << "cannot create " << kRecordingFileName;
            m_pFile.reset();
            return;
        }
    }
    // Started only once the file is in place, since WriteSoundDataToFile drops blocks that find no
    // file.
    if (!m_pSoundIn->Start(nullptr))
        PV_LOG_ERR << "the recording could not start";
}

void CPipe::StopRecordingToFile()
{
    PV_TRACE("CPipe::StopRecordingToFile");
    m_pSoundIn->Stop();
    std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
    if (m_pFile)
    {
        // Closed explicitly because reset alone would give no result to log.
        if (!m_pFile->Close())
            PV_LOG_ERR << "the recording file could not be completed";
        m_pFile.reset();
    }
}

void CPipe::DataFromSoundIn(CSoundBuffer* pBuffer, void* pOwner)
{
    auto* pipe = static_cast<CPipe*>(pOwner);
    try
    {
        pipe->WriteSoundDataToFile(pBuffer);
    }
    catch (const CPipeException& e)
    {
        // Raised on the recording thread, where nobody can catch it: the owner hears of it.
        pipe->ReportError(e.GetMessage(), 1);
    }
}

void CPipe::GetDataToSoundOut(CSoundBuffer* pBuffer, void* pOwner)
{
    static_cast<CPipe*>(pOwner)->ReadSoundDataFromFile(pBuffer);
}

void CPipe::WriteSoundDataToFile(CSoundBuffer* pBuffer)
{
    std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
    if (!m_pFile)
        return;
    if (!m_pFile->Write(pBuffer))
    {
        m_pSoundIn->Stop();
        // DataFromSoundIn catches this and reports it; the file is not closed here but in
        // StopRecordingToFile.
        throw CPipeException(IDS_SOUND_UNABLE_TO_WRITE);
    }
}

void CPipe::ReadSoundDataFromFile(CSoundBuffer* pBuffer)
{
    std::lock_guard<std::recursive_mutex> lock(m_fileMutex);
    // The mode check keeps a refill from reading a file that is being recorded.
    if (m_pFile && m_pFile->GetMode() == CSoundFile::ModeReading)
    {
        if (m_pFile->Read(pBuffer))
            return;
        OnEndOfPlayingFile();
        // The file goes at the end of its data, so this block and any later refill fall through to
        // the zero length below.
        m_pFile.reset();
    }
    pBuffer->m_nByteLen = 0;
}

// An override runs inside the refill, with m_fileMutex held and the file not yet released.
void CPipe::OnEndOfPlayingFile()
{
}

// Which is 0 for playback and 1 for recording, and travels as the message's WPARAM. The text is
// stored before the message is posted, so the window finds it through GetLastErrorMessage; without
// a window it is only stored and logged.
void CPipe::ReportError(const CString& message, WPARAM which)
{
    PV_LOG_ERR << (which ? "recording failed: " : "playing failed: ") << message;
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_strLastError = message;
    }
    if (HWND hWnd = m_pSoundOut ? m_pSoundOut->GetNotifyWindow() : nullptr)
        ::PostMessage(hWnd, WM_APP_SOUND_ERROR, which, 0);
}

CString CPipe::GetLastErrorMessage() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_strLastError;
}

bool CPipe::IsPlaying() const
{
    return m_pSoundOut->IsPlaying();
}

bool CPipe::IsRecording() const
{
    return m_pSoundIn->IsRecording();
}
