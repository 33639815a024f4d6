// WAVE files made byte by byte for the sound tests, and the bytes of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes& out, uint32_t v);
void PutLe32(Bytes& out, uint32_t v);
void PutTag(Bytes& out, const char* tag);
// A chunk: tag, size and data, with a pad byte when the size is odd.
void PutChunk(Bytes& out, const char* tag, const Bytes& data);

// The 16-byte PCM format record (what most tools write), or the 18-byte one with cbSize.
Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits, bool withCbSize);
// A 40-byte extensible record whose sub-format is PCM (or IEEE float when pcm is false).
Bytes ExtensibleFormat(uint16_t channels, uint32_t rate, uint16_t bits, bool pcm);
// A RIFF "WAVE" file of the chunks.
Bytes RiffWave(const Bytes& chunks);
// Samples that tell their position: byte i is (i * 7 + 3) & 0xFF.
Bytes Pattern(size_t size);

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
