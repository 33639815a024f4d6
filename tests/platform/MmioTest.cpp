// RIFF chunk access: finding chunks inside their parent, skipping pad bytes, leaving created chunks
// with their sizes written, and staying inside files whose sizes lie.
#include "Mmio.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace
{
std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
std::string Chunk(const std::string& tag, const std::string& data)
{
    std::string s = tag + Le32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() & 1)
        s += '\0';
    return s;
}
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
} // namespace

TEST(Mmio, FindsChunksInsideTheirParentAndSkipsPadBytes)
{
    TestRoot root;
    const std::string inner = "WAVE" + Chunk("odd ", "abc") + Chunk("fmt ", "0123456789") + Chunk("data", "xyz!");
    const std::string file = Chunk("RIFF", inner) + Chunk("tail", "after the riff chunk");
    TestRoot::WriteFile(root / "f.riff", file);

    HMMIO h = mmioOpen((root / "f.riff").c_str(), MMIO_READ);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff;
    riff.fccType = kWave;
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.cksize, inner.size());
    EXPECT_EQ(riff.dwDataOffset, 8u);

    MMCKINFO data;
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    char buffer[16] = {};
    EXPECT_EQ(mmioRead(h, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "xyz!");

    // The chunk after the RIFF chunk is outside the parent.
    ASSERT_EQ(mmioSeek(h, 12, MMIO_SEEK_SET), 12);
    MMCKINFO tail;
    tail.ckid = mmioFOURCC('t', 'a', 'i', 'l');
    EXPECT_EQ(mmioDescend(h, &tail, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // Leaving a chunk moves past it and its pad byte.
    ASSERT_EQ(mmioSeek(h, 12, MMIO_SEEK_SET), 12);
    MMCKINFO odd;
    ASSERT_EQ(mmioDescend(h, &odd, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(odd.cksize, 3u);
    ASSERT_EQ(mmioAscend(h, &odd, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 12 + 8 + 4);
    EXPECT_EQ(mmioClose(h), MMSYSERR_NOERROR);
}

// Sizes larger than the file: the search ends at the end of the file, reads stop there.
TEST(Mmio, LyingSizesStayInsideTheFile)
{
    TestRoot root;
    std::string file = "RIFF" + Le32(0xFFFFFFF0u) + "WAVE" + "junk" + Le32(0x7FFFFFFFu) + "zz";
    TestRoot::WriteFile(root / "lie.riff", file);
    HMMIO h = mmioOpen((root / "lie.riff").c_str(), MMIO_READ);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff;
    riff.fccType = kWave;
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    MMCKINFO data;
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    MMCKINFO junk;
    ASSERT_EQ(mmioDescend(h, &junk, &riff, 0), MMSYSERR_NOERROR);
    char buffer[64];
    EXPECT_EQ(mmioRead(h, buffer, sizeof buffer), 2);
    mmioClose(h);

    EXPECT_EQ(mmioOpen((root / "missing").c_str(), MMIO_READ), nullptr);
    MMRESULT error = 0;
    EXPECT_EQ(mmioOpen(root.Path().c_str(), MMIO_READ, &error), nullptr);
    EXPECT_EQ(error, MMIOERR_CANNOTOPEN);
}

// A file written anew at a name someone else could have planted: a link or a second name of
// another file is refused and that file stays as it was; the program's own file is emptied.
TEST(Mmio, AFileWrittenAnewIsNeverReachedThroughALinkOrASecondName)
{
    TestRoot root;
    const std::string victim = root / "victim";
    TestRoot::WriteFile(victim, "keep me");
    ASSERT_EQ(symlink(victim.c_str(), (root / "planted-link.wav").c_str()), 0);
    ASSERT_EQ(link(victim.c_str(), (root / "planted-name.wav").c_str()), 0);
    for (const char* name : {"planted-link.wav", "planted-name.wav"})
    {
        MMRESULT error = MMSYSERR_NOERROR;
        EXPECT_EQ(mmioOpen((root / name).c_str(), MMIO_CREATE | MMIO_WRITE, &error), nullptr) << name;
        EXPECT_EQ(error, MMIOERR_CANNOTOPEN) << name;
        EXPECT_EQ(TestRoot::ReadFile(victim), "keep me") << name;
    }

    TestRoot::WriteFile(root / "own.wav", "an older recording");
    HMMIO h = mmioOpen((root / "own.wav").c_str(), MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(mmioWrite(h, "new", 3), 3);
    ASSERT_EQ(mmioClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(TestRoot::ReadFile(root / "own.wav"), "new");
}

TEST(Mmio, CreatedChunksGetTheirSizesAndPadding)
{
    TestRoot root;
    HMMIO h = mmioOpen((root / "new.riff").c_str(), MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff;
    riff.fccType = kWave;
    ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
    MMCKINFO a;
    a.ckid = mmioFOURCC('a', 'a', 'a', 'a');
    ASSERT_EQ(mmioCreateChunk(h, &a, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioWrite(h, "12345", 5), 5);
    ASSERT_EQ(mmioAscend(h, &a, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(a.cksize, 5u);
    ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(TestRoot::ReadFile(root / "new.riff"),
              "RIFF" + Le32(4 + 8 + 6) + "WAVE" + "aaaa" + Le32(5) + std::string("12345\0", 6));

    // The 18-byte wave format record, and the shorter 16-byte one read with cbSize 0.
    WAVEFORMATEX f;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.nAvgBytesPerSec = 176400;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 16;
    f.cbSize = 0x1234;
    BYTE bytes[kWaveFormatExFileSize];
    WaveFormatToBytes(f, bytes);
    const BYTE expected[] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
    const WAVEFORMATEX back = WaveFormatFromBytes(bytes, 16);
    EXPECT_EQ(back.nSamplesPerSec, 44100u);
    EXPECT_EQ(back.wBitsPerSample, 16);
    EXPECT_EQ(back.cbSize, 0);
}
