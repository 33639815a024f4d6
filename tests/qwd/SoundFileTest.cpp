// WAVE files through CSoundFile and CPipe: written byte for byte, read back, and refused with the
// right reason when they are not playable PCM.
#include "CPipe.h"
#include "CSoundBuffer.h"
#include "CSoundFile.h"
#include "TestRoot.h"
#include "WaveTestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Checks CSoundFile against wave files built in memory with PutChunk and RiffWave, so that
// expected bytes do not come from the class under test. Opening with a format writes a file,
// opening without one reads it, and ReadAll collects the samples block by block. Refusals come in
// two kinds: this text when the RIFF structure is broken or a chunk is absent, the next one when
// the format record is complete but not usable PCM. CPipe has to pass the same reason on in its
// exception.
const char* const kFormatError =
    "Error opening the specified file. Please verify the format of the file you are trying to select.";
const char* const kPcmError = "Error opening the specified file: error reading PCM wave format record. Please "
                              "verify the format of the file you are trying to select.";

// Reads until Read returns false and keeps m_nByteLen bytes of each block, as the last may be
// short: 5003 bytes in blocks of 2000 come as 2000, 2000 and 1003.
Bytes ReadAll(CSoundFile& file, int blockSize)
{
    Bytes out;
    std::vector<char> block(static_cast<size_t>(blockSize));
    for (;;)
    {
        // Built anew for each block, so that the full block size is offered again after a Read
        // that set a smaller length.
        CSoundBuffer buffer(block.data(), blockSize);
        if (!file.Read(&buffer))
            break;
        out.insert(out.end(), block.begin(), block.begin() + buffer.m_nByteLen);
    }
    return out;
}

WAVEFORMATEX Format(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    // Bytes for one sample of all channels: 2 channels of 16 bits give 4, and at 44100 Hz that
    // makes 176400 bytes a second.
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}
} // namespace

// The defaults have to agree with each other: 1 channel of 16 bits is 2 bytes a sample, and 22050
// of those are 44100 bytes a second. A 2000-byte block thus holds 1000 samples, about 45 ms.
TEST(SoundBase, DefaultFormatAndBlock)
{
    CSoundBase base;
    const WAVEFORMATEX* f = base.GetFormat();
    EXPECT_EQ(f->wFormatTag, 1);
    EXPECT_EQ(f->nChannels, 1);
    EXPECT_EQ(f->nSamplesPerSec, 22050u);
    EXPECT_EQ(f->nAvgBytesPerSec, 44100u);
    EXPECT_EQ(f->nBlockAlign, 2);
    EXPECT_EQ(f->wBitsPerSample, 16);
    EXPECT_EQ(f->cbSize, 0);
    EXPECT_EQ(base.GetBufferBytes(), 2000u);
    base.SetNumberOfChannels(2);
    base.SetBitsPerSample(8);
    EXPECT_EQ(base.GetFormat()->nBlockAlign, 2);
    EXPECT_EQ(base.GetFormat()->nAvgBytesPerSec, 22050u);
}

// Written files, byte for byte: the 46-byte header of an 18-byte "fmt " chunk, then the samples,
// with the RIFF and data sizes written at close and a pad byte after odd data.
TEST(SoundFile, WritesByteExactFiles)
{
    TestRoot root;
    struct Case
    {
        WORD channels;
        DWORD rate;
        WORD bits;
        size_t bytes;
    };
    // 1001 bytes force the pad byte, and 0 bytes must still give a complete header with an empty
    // data chunk.
    for (const Case& c : {Case{1, 22050, 16, 6000}, Case{2, 44100, 16, 4000}, Case{1, 8000, 8, 1001},
                          Case{2, 11025, 8, 300}, Case{1, 22050, 16, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.bits << "bit " << c.bytes);
        const std::string path = root / "out.wav";
        const WAVEFORMATEX format = Format(c.channels, c.rate, c.bits);
        const Bytes samples = Pattern(c.bytes);
        {
            CSoundFile file(path.c_str(), &format);
            ASSERT_TRUE(file.IsOK());
            // Written in uneven pieces, as blocks arrive.
            size_t at = 0;
            // The last piece is larger than any case, so it takes the rest: 6000 bytes go out as
            // 1, 999, 2000 and 3000. Short cases end in pieces of 0 bytes, and Write must accept
            // those too.
            for (size_t piece : {size_t(1), size_t(999), size_t(2000), size_t(100000)})
            {
                const size_t n = std::min(piece, samples.size() - at);
                Bytes part(samples.begin() + at, samples.begin() + at + n);
                CSoundBuffer buffer(part.data(), static_cast<int>(n));
                ASSERT_TRUE(file.Write(&buffer));
                at += n;
            }
            ASSERT_TRUE(file.Close());
        }
        Bytes chunks;
        PutChunk(chunks, "fmt ", PcmFormat(c.channels, c.rate, c.bits, true));
        PutChunk(chunks, "data", samples);
        EXPECT_EQ(ReadBytes(path), RiffWave(chunks));

        CSoundFile back(path.c_str());
        ASSERT_TRUE(back.IsOK());
        EXPECT_EQ(back.GetFormat()->nChannels, c.channels);
        EXPECT_EQ(back.GetFormat()->wBitsPerSample, c.bits);
        EXPECT_EQ(back.GetFormat()->nSamplesPerSec, c.rate);
        // 777 is no multiple of the 2- or 4-byte sample frames, so reads may split a frame. For
        // the 1001-byte case the pad byte must not come back as a sample.
        EXPECT_EQ(ReadAll(back, 777), samples);
    }
}

// Files other programs write: 16-byte format records, an extensible PCM record of 40 bytes, other
// chunks before and after the data. Reading takes the samples of the data chunk and nothing else.
TEST(SoundFile, ReadsTheDataChunkOfCommonLayouts)
{
    TestRoot root;
    // An odd length puts a pad byte before the LIST chunk that follows the data in one case;
    // neither may be read as sound.
    const Bytes samples = Pattern(5003);
    Bytes list;
    PutTag(list, "INFO");
    PutChunk(list, "ISFT", Bytes{'t', 'o', 'o', 'l', 0});
    struct Case
    {
        const char* name;
        Bytes chunks;
        WORD channels;
        WORD bits;
    };
    std::vector<Case> cases;
    {
        Bytes c;
        PutChunk(c, "fmt ", PcmFormat(2, 44100, 16, false));
        PutChunk(c, "data", samples);
        cases.push_back({"16-byte fmt", c, 2, 16});
    }
    {
        Bytes c;
        PutChunk(c, "fmt ", ExtensibleFormat(1, 22050, 16, true));
        PutChunk(c, "data", samples);
        cases.push_back({"extensible PCM", c, 1, 16});
    }
    {
        Bytes c;
        PutChunk(c, "LIST", list);
        PutChunk(c, "fmt ", PcmFormat(1, 8000, 8, true));
        PutChunk(c, "fact", Bytes{1, 0, 0, 0});
        PutChunk(c, "data", samples);
        PutChunk(c, "LIST", list);
        cases.push_back({"LIST around, odd data", c, 1, 8});
    }
    {
        // A "fmt " chunk longer than any record: only the record is taken.
        Bytes fmt = PcmFormat(1, 22050, 16, true);
        // The record takes 18 bytes and 46 filler bytes follow. The reader must skip by the
        // chunk's size, not the record's, to find the data chunk.
        fmt.resize(64, 0xEE);
        Bytes c;
        PutChunk(c, "fmt ", fmt);
        PutChunk(c, "data", samples);
        cases.push_back({"long fmt", c, 1, 16});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteBytes(root / "in.wav", RiffWave(c.chunks));
        CSoundFile file((root / "in.wav").c_str());
        ASSERT_TRUE(file.IsOK()) << file.GetErrorText();
        // The extensible record, too, must be reported as plain PCM with no extra bytes.
        EXPECT_EQ(file.GetFormat()->wFormatTag, 1);
        EXPECT_EQ(file.GetFormat()->cbSize, 0);
        EXPECT_EQ(file.GetFormat()->nChannels, c.channels);
        EXPECT_EQ(file.GetFormat()->wBitsPerSample, c.bits);
        EXPECT_EQ(ReadAll(file, 2000), samples);
    }
}

// Files that cannot be played, each with its reason; never a crash, never more than the file holds.
TEST(SoundFile, RefusesBrokenAndForeignFiles)
{
    TestRoot root;
    const Bytes samples = Pattern(400);
    Bytes good;
    PutChunk(good, "fmt ", PcmFormat(1, 22050, 16, true));
    PutChunk(good, "data", samples);
    const Bytes goodFile = RiffWave(good);

    struct Case
    {
        std::string name;
        Bytes file;
        const char* reason;
    };
    std::vector<Case> cases;
    // The cuts fall in an empty file, after the RIFF tag, one byte short of the 12-byte file
    // header, right after it, after the "fmt " chunk's header (12 + 8), 10 bytes into its record,
    // and one byte before the record ends at 38.
    for (size_t cut : {size_t(0), size_t(4), size_t(11), size_t(12), size_t(20), size_t(30), size_t(37)})
        cases.push_back({"cut at " + std::to_string(cut), Bytes(goodFile.begin(), goodFile.begin() + cut),
                         kFormatError});
    {
        Bytes f = goodFile;
        std::copy_n("RIFX", 4, f.begin());
        cases.push_back({"not RIFF", f, kFormatError});
    }
    {
        Bytes f = goodFile;
        // The form type follows the 4-byte tag and the 4-byte size, hence offset 8.
        std::copy_n("AVI ", 4, f.begin() + 8);
        cases.push_back({"not WAVE", f, kFormatError});
    }
    {
        Bytes c;
        PutChunk(c, "fmt ", PcmFormat(1, 22050, 16, true));
        cases.push_back({"no data chunk", RiffWave(c), kFormatError});
    }
    {
        Bytes c;
        PutChunk(c, "data", samples);
        cases.push_back({"no fmt chunk", RiffWave(c), kFormatError});
    }
    {
        Bytes fmt = PcmFormat(1, 22050, 16, true);
        fmt[0] = 2; // ADPCM
        Bytes c;
        PutChunk(c, "fmt ", fmt);
        PutChunk(c, "data", samples);
        cases.push_back({"ADPCM", RiffWave(c), kPcmError});
    }
    {
        Bytes c;
        // Here the tag alone cannot tell PCM from float; the reader has to look at the subformat
        // in the extension.
        PutChunk(c, "fmt ", ExtensibleFormat(2, 48000, 32, false));
        PutChunk(c, "data", samples);
        cases.push_back({"extensible float", RiffWave(c), kPcmError});
    }
    {
        Bytes fmt = PcmFormat(2, 22050, 16, true);
        // Bytes 12 and 13 hold the block align; 2 channels of 16 bits need 4, not 0xFFFF.
        fmt[12] = 0xFF; // block align that does not fit the channels and bits
        fmt[13] = 0xFF;
        Bytes c;
        PutChunk(c, "fmt ", fmt);
        PutChunk(c, "data", samples);
        cases.push_back({"bad block align", RiffWave(c), kPcmError});
    }
    {
        Bytes c;
        PutChunk(c, "fmt ", PcmFormat(0, 22050, 16, true));
        PutChunk(c, "data", samples);
        cases.push_back({"no channels", RiffWave(c), kPcmError});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = root / "bad.wav";
        WriteBytes(path, c.file);
        CSoundFile file(path.c_str());
        EXPECT_FALSE(file.IsOK());
        EXPECT_EQ(file.GetErrorText(), c.reason);

        // The same file through CPipe, whose exception must carry the path and CSoundFile's own
        // reason.
        CPipe pipe;
        try
        {
            pipe.StartPlayingFromFile(path.c_str());
            ADD_FAILURE() << "no exception";
        }
        catch (const CPipeException& e)
        {
            EXPECT_EQ(e.GetMessage(), "Unable to open file " + path + ".\n\nReason: " + c.reason);
        }
    }
}

// A file whose data chunk claims more than the file holds plays what is there.
TEST(SoundFile, TruncatedDataGivesWhatIsThere)
{
    TestRoot root;
    Bytes c;
    PutChunk(c, "fmt ", PcmFormat(1, 22050, 16, true));
    PutChunk(c, "data", Pattern(3000));
    Bytes f = RiffWave(c);
    // The headers stay whole and still claim 3000 bytes, but 3000 - 1234 = 1766 remain. The reader
    // must deliver those and then end.
    f.resize(f.size() - 1234);
    WriteBytes(root / "short.wav", f);
    CSoundFile file((root / "short.wav").c_str());
    ASSERT_TRUE(file.IsOK());
    const Bytes whole = Pattern(3000);
    EXPECT_EQ(ReadAll(file, 2000), Bytes(whole.begin(), whole.begin() + (3000 - 1234)));
}

TEST(SoundFile, MissingFileAndModes)
{
    TestRoot root;
    CSoundFile missing((root / "none.wav").c_str());
    EXPECT_FALSE(missing.IsOK());
    // A file that cannot be opened leaves no text, unlike one with bad contents; CPipe fills the
    // gap with "Unknown" below.
    EXPECT_TRUE(missing.GetErrorText().IsEmpty());
    char data[4] = {};
    CSoundBuffer buffer(data, 4);
    EXPECT_FALSE(missing.Read(&buffer));
    EXPECT_FALSE(missing.Write(&buffer));

    CPipe pipe;
    try
    {
        pipe.StartPlayingFromFile((root / "none.wav").c_str());
        ADD_FAILURE() << "no exception";
    }
    catch (const CPipeException& e)
    {
        EXPECT_EQ(e.GetMessage(), "Unable to open file " + (root / "none.wav") + ".\n\nReason: Unknown");
    }

    // A folder is no sound file, and a file being written cannot be read.
    CSoundFile folder(root.Path().c_str());
    // POSIX lets a folder be opened for reading, so a successful open alone must not count as a
    // sound file.
    EXPECT_FALSE(folder.IsOK());
    const WAVEFORMATEX format = Format(1, 22050, 16);
    CSoundFile written((root / "w.wav").c_str(), &format);
    ASSERT_TRUE(written.IsOK());
    EXPECT_FALSE(written.Read(&buffer));
    // The parent folders do not exist and are not created, so opening for writing fails.
    CSoundFile unwritable((root / "no/such/folder.wav").c_str(), &format);
    EXPECT_FALSE(unwritable.IsOK());
}
