/*
 * Builds WAVE data in memory from small parts. The Put functions append little-endian numbers,
 * tags and chunks to a buffer, the format functions make the records that go into a chunk, and
 * RiffWave wraps finished chunks in the file header. WriteBytes and ReadBytes move whole buffers
 * to and from disk.
 */
#include "WaveTestFiles.h"

#include <cstring>
#include <fstream>
#include <iterator>

void PutLe16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The tag needs at least four characters; exactly four are copied, without a terminator.
void PutTag(Bytes& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

void PutChunk(Bytes& out, const char* tag, const Bytes& data)
{
    PutTag(out, tag);
    // The size leaves out the pad byte: 3 data bytes are announced as 3 but occupy 4.
    PutLe32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
}

Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits, bool withCbSize)
{
    Bytes f;
    // Bytes per sample frame: 2 channels of 16 bits give 4.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    PutLe16(f, 1);
    PutLe16(f, channels);
    PutLe32(f, rate);
    PutLe32(f, rate * align);
    PutLe16(f, align);
    PutLe16(f, bits);
    if (withCbSize)
        PutLe16(f, 0);
    return f;
}

Bytes ExtensibleFormat(uint16_t channels, uint32_t rate, uint16_t bits, bool pcm)
{
    Bytes f;
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    PutLe16(f, 0xFFFE);
    PutLe16(f, channels);
    PutLe32(f, rate);
    PutLe32(f, rate * align);
    PutLe16(f, align);
    PutLe16(f, bits);
    // Counts the bytes that follow: 2 + 4 + 16 = 22.
    PutLe16(f, 22);
    PutLe16(f, bits);                      // valid bits
    PutLe32(f, channels == 1 ? 0x4 : 0x3); // channel mask
    const uint8_t guid[16] = {pcm ? uint8_t(0x01) : uint8_t(0x03), 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), guid, guid + 16);
    return f;
}

Bytes RiffWave(const Bytes& chunks)
{
    Bytes out;
    PutTag(out, "RIFF");
    // The 4 is the "WAVE" tag; the 8 bytes before it are not counted.
    PutLe32(out, static_cast<uint32_t>(4 + chunks.size()));
    PutTag(out, "WAVE");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

Bytes Pattern(size_t size)
{
    // 7 is odd, so the values repeat only after 256 bytes.
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    return out;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
