// Playback and recording through CPipe on a test wave back-end: the blocks that reach the device,
// the begin and end notices, stopping, restarting, device failures and recording errors.
#include "CPipe.h"
#include "CSoundIn.h"
#include "CSoundOut.h"
#include "FakeWaveBackend.h"
#include "QtTestSupport.h"
#include "QwdNotifyMessages.h"
#include "TestRoot.h"
#include "WaveTestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
class SoundPipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_backend = std::make_shared<CFakeWaveBackend>();
        SetWaveAudioBackend(m_backend);
    }
    void TearDown() override { SetWaveAudioBackend(nullptr); }

    std::string MakeFile(const std::string& name, size_t bytes, WORD channels = 1, WORD bits = 16)
    {
        Bytes chunks;
        PutChunk(chunks, "fmt ", PcmFormat(channels, 22050, bits, true));
        PutChunk(chunks, "data", Pattern(bytes));
        const std::string path = m_root / name;
        WriteBytes(path, RiffWave(chunks));
        return path;
    }

    std::vector<UINT> Notices(const CMessageRecorder& recorder) const
    {
        std::vector<UINT> out;
        for (const PostedMessage& m : recorder.Messages())
            out.push_back(m.message);
        return out;
    }

    TestRoot m_root;
    std::shared_ptr<CFakeWaveBackend> m_backend;
};

const UINT kBegin = WM_APP_SOUND_PLAYING_BEGIN;
const UINT kEnd = WM_APP_SOUND_PLAYING_END;
} // namespace

// Files longer and shorter than the three primed blocks play to their end byte for byte, in the
// file's format, between one begin and one end notice.
TEST_F(SoundPipe, PlaysFilesToTheEnd)
{
    for (size_t bytes : {size_t(50000), size_t(2500), size_t(0)})
    {
        SCOPED_TRACE(bytes);
        m_backend = std::make_shared<CFakeWaveBackend>();
        SetWaveAudioBackend(m_backend);
        CMessageRecorder recorder;
        CPipe pipe(recorder.Hwnd());
        pipe.StartPlayingFromFile(MakeFile("a.wav", bytes, 2, 8).c_str());
        ASSERT_TRUE(PumpUntil([&] { return Notices(recorder).size() == 2; }));
        EXPECT_EQ(Notices(recorder), (std::vector<UINT>{kBegin, kEnd}));
        EXPECT_EQ(m_backend->Played(), Pattern(bytes));
        EXPECT_EQ(m_backend->LastFormat().nChannels, 2);
        EXPECT_EQ(m_backend->LastFormat().wBitsPerSample, 8);
        EXPECT_EQ(m_backend->OpenDevices(), 0);
        EXPECT_FALSE(pipe.IsPlaying());
    }
}

// A stop while the device holds blocks gives them back; the end notice comes after the device has
// closed, and the stop has waited for that.
TEST_F(SoundPipe, StopWhilePlayingEndsAfterTheDrain)
{
    m_backend->SetAutoRelease(false);
    CMessageRecorder recorder;
    CPipe pipe(recorder.Hwnd());
    pipe.StartPlayingFromFile(MakeFile("a.wav", 100000).c_str());
    EXPECT_TRUE(pipe.IsPlaying());
    EXPECT_EQ(m_backend->HeldBlocks(), CSoundOut::kBlocksInFlight);
    ASSERT_TRUE(m_backend->ReleaseOne()); // one block played and refilled
    ASSERT_TRUE(WaitFor([&] { return m_backend->HeldBlocks() == CSoundOut::kBlocksInFlight; }));

    pipe.StopPlayingFromFile();
    EXPECT_FALSE(pipe.IsPlaying());
    EXPECT_EQ(m_backend->OpenDevices(), 0);
    EXPECT_EQ(pipe.GetSoundOut().GetQueuedBlocks(), 0);
    ASSERT_TRUE(PumpUntil([&] { return Notices(recorder).size() == 2; }));
    EXPECT_EQ(Notices(recorder), (std::vector<UINT>{kBegin, kEnd}));
    EXPECT_EQ(m_backend->Played(), Pattern(4 * 2000));

    // Stopping when idle does nothing.
    pipe.StopPlayingFromFile();
    PumpEvents(20);
    EXPECT_EQ(Notices(recorder).size(), 2u);
}

// The console stops and starts at once for every sound: the second playback opens its device
// only after the first has closed, and plays only its own file.
TEST_F(SoundPipe, RestartNeverSharesTheDevice)
{
    m_backend->SetAutoRelease(false);
    CMessageRecorder recorder;
    CPipe pipe(recorder.Hwnd());
    const std::string first = MakeFile("first.wav", 30000);
    Bytes chunks;
    PutChunk(chunks, "fmt ", PcmFormat(1, 22050, 16, true));
    Bytes other(9000, 0x5A);
    PutChunk(chunks, "data", other);
    WriteBytes(m_root / "second.wav", RiffWave(chunks));

    pipe.StartPlayingFromFile(first.c_str());
    pipe.StopPlayingFromFile();
    m_backend->SetAutoRelease(true);
    pipe.StartPlayingFromFile((m_root / "second.wav").c_str());
    ASSERT_TRUE(PumpUntil([&] { return Notices(recorder).size() == 4; }));
    EXPECT_EQ(Notices(recorder), (std::vector<UINT>{kBegin, kEnd, kBegin, kEnd}));
    EXPECT_EQ(m_backend->MostOpenAtOnce(), 1);
    const auto perDevice = m_backend->PlayedPerDevice();
    ASSERT_EQ(perDevice.size(), 2u);
    EXPECT_EQ(perDevice[1], other);

    // A start without a stop stops the running playback first.
    m_backend->SetAutoRelease(false);
    pipe.StartPlayingFromFile(first.c_str());
    pipe.StartPlayingFromFile((m_root / "second.wav").c_str());
    m_backend->SetAutoRelease(true);
    m_backend->ReleaseAll();
    ASSERT_TRUE(PumpUntil([&] { return Notices(recorder).size() == 8; }));
    EXPECT_EQ(m_backend->MostOpenAtOnce(), 1);
    EXPECT_EQ(m_backend->PlayedPerDevice().back(), other);
}

TEST_F(SoundPipe, PlaysWithoutNotifyWindowAndTakesOneLater)
{
    {
        CPipe pipe;
        pipe.StartPlayingFromFile(MakeFile("a.wav", 7000).c_str());
        ASSERT_TRUE(pipe.GetSoundOut().WaitUntilClosed(5000));
        EXPECT_EQ(m_backend->Played(), Pattern(7000));
    }
    CMessageRecorder recorder;
    CPipe pipe;
    pipe.SetHwnd(recorder.Hwnd());
    pipe.StartPlayingFromFile(MakeFile("b.wav", 7000).c_str());
    ASSERT_TRUE(PumpUntil([&] { return Notices(recorder).size() == 2; }));
}

// A device that cannot be opened plays nothing and tells nothing; one that fails while playing
// ends the playback with the end notice and an error notice.
TEST_F(SoundPipe, DeviceErrors)
{
    CMessageRecorder recorder;
    CPipe pipe(recorder.Hwnd());
    m_backend->FailNextOpen(MMSYSERR_NODRIVER);
    pipe.StartPlayingFromFile(MakeFile("a.wav", 7000).c_str()); // no exception: the file was fine
    PumpEvents(30);
    EXPECT_TRUE(recorder.Messages().empty());
    EXPECT_FALSE(pipe.IsPlaying());

    m_backend->SetAutoRelease(false);
    pipe.StartPlayingFromFile(MakeFile("b.wav", 70000).c_str());
    m_backend->FailDevice();
    ASSERT_TRUE(PumpUntil([&] { return Notices(recorder).size() == 3; }));
    EXPECT_EQ(Notices(recorder), (std::vector<UINT>{kBegin, WM_APP_SOUND_ERROR, kEnd}));
    EXPECT_EQ(recorder.Messages()[1].wParam, 0u);
    EXPECT_FALSE(pipe.GetLastErrorMessage().IsEmpty());
    EXPECT_EQ(m_backend->OpenDevices(), 0);
}

// Recording writes "sound1.wav" in the current folder, in the default format, with correct sizes.
TEST_F(SoundPipe, RecordsToSound1Wav)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root.Path());
    {
        CPipe pipe;
        pipe.StartRecordingToFile();
        EXPECT_TRUE(pipe.IsRecording());
        ASSERT_TRUE(WaitFor([&] { return m_backend->Recorded() > 200000; }));
        pipe.StopRecordingToFile();
        EXPECT_FALSE(pipe.IsRecording());
        EXPECT_EQ(m_backend->OpenDevices(), 0);
    }
    const Bytes file = ReadBytes(m_root / "sound1.wav");
    const size_t recorded = m_backend->Recorded();
    ASSERT_EQ(file.size(), 46 + recorded);
    Bytes samples(recorded);
    for (size_t i = 0; i < recorded; ++i)
        samples[i] = static_cast<uint8_t>(i & 0xFF);
    Bytes chunks;
    PutChunk(chunks, "fmt ", PcmFormat(1, 22050, 16, true));
    PutChunk(chunks, "data", samples);
    EXPECT_EQ(file, RiffWave(chunks));
    std::filesystem::current_path(previous);
}

// A recording that cannot be written stops, keeps what was written, and the owner hears of it.
TEST_F(SoundPipe, RecordingWriteFailureReachesTheOwner)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root.Path());
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 46 + 5000; // the header and two and a half blocks
    setrlimit(RLIMIT_FSIZE, &small);
    {
        CMessageRecorder recorder;
        CPipe pipe(recorder.Hwnd());
        pipe.StartRecordingToFile();
        ASSERT_TRUE(PumpUntil([&] { return !recorder.Messages().empty(); }));
        EXPECT_EQ(recorder.Messages()[0].message, WM_APP_SOUND_ERROR);
        EXPECT_EQ(recorder.Messages()[0].wParam, 1u);
        EXPECT_EQ(pipe.GetLastErrorMessage(), "Unable to write to the specified file.");
        EXPECT_TRUE(pipe.GetSoundIn().WaitUntilClosed(5000));
        EXPECT_FALSE(pipe.IsRecording());
        pipe.StopRecordingToFile();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    const Bytes file = ReadBytes(m_root / "sound1.wav");
    ASSERT_EQ(file.size(), 46u + 4000);
    EXPECT_EQ(file[42] | (file[43] << 8), 4000); // the data size covers what was written
    std::filesystem::current_path(previous);
}
