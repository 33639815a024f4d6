// Writes the console's two notification sounds as wave files (16-bit PCM, mono, 22050 Hz): the
// new-call ring "Ring_2.wav", two short bursts of a two-tone ring, and the new-message chime
// "Chime_high.wav", two rising notes that fade out.
//
//     SoundWriter <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// Wave files store numbers low byte first, so 0x1234 is written as 34 12 whatever the byte order
// of the machine.
void Put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

bool WriteWave(const std::string& path, const std::vector<double>& samples)
{
    std::string data;
    for (double sample : samples)
    {
        const double clipped = sample > 1.0 ? 1.0 : sample < -1.0 ? -1.0 : sample;
        // Full scale is 30000, a little under the 16-bit limit of 32767. The detour through
        // int16_t keeps the two's complement bits: -1.0 becomes -30000, which is 0x8AD0 and is
        // written as D0 8A.
        Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 30000.0))));
    }
    std::string file = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: the header takes 44, so 36 plus the samples
    // remain.
    Put32(file, static_cast<uint32_t>(36 + data.size()));
    file += "WAVEfmt ";
    Put32(file, 16);
    Put16(file, 1); // PCM
    Put16(file, 1); // mono
    Put32(file, kRate);
    // Bytes per second: 22050 samples of 2 bytes are 44100. The next field is the size of one
    // sample frame, 2 bytes.
    Put32(file, kRate * 2);
    Put16(file, 2);
    Put16(file, 16);
    file += "data";
    Put32(file, static_cast<uint32_t>(data.size()));
    file += data;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may fail to reach the disk only then.
    return std::fclose(out) == 0 && written;
}

// A tone of the frequencies for the time, its ends faded over 10 ms, with a decay (0: none).
void AddTone(std::vector<double>& samples, std::initializer_list<double> frequencies, double seconds,
             double decay, double volume)
{
    // A tone of 0.4 s has 8820 samples, and the fade at each end takes 220.
    const int count = static_cast<int>(seconds * kRate);
    const int fade = kRate / 100;
    for (int i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        double value = 0;
        for (double frequency : frequencies)
            value += std::sin(2 * kPi * frequency * t);
        // The mean of the sines stays within -1 to 1, so volume is the upper bound of the result
        // however many frequencies are mixed.
        value /= static_cast<double>(frequencies.size());
        // With decay 6 a tone of 0.18 s sinks to about 0.34 of its level; decay 0 gives a constant
        // 1.
        double envelope = std::exp(-decay * t);
        // Starting from zero and ending near it avoids the click of an abrupt edge.
        if (i < fade)
            envelope *= static_cast<double>(i) / fade;
        if (count - i < fade)
            envelope *= static_cast<double>(count - i) / fade;
        samples.push_back(volume * envelope * value);
    }
}

void AddSilence(std::vector<double>& samples, double seconds)
{
    samples.insert(samples.end(), static_cast<size_t>(seconds * kRate), 0.0);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: SoundWriter <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<double> ring;
    AddTone(ring, {440.0, 480.0}, 0.4, 0, 0.7);
    AddSilence(ring, 0.2);
    AddTone(ring, {440.0, 480.0}, 0.4, 0, 0.7);
    AddSilence(ring, 0.3);
    std::vector<double> chime;
    AddTone(chime, {1318.5}, 0.18, 6, 0.6);
    AddTone(chime, {1568.0}, 0.5, 5, 0.6);
    // The folder must exist, as fopen does not create it. If the ring fails, the chime is not
    // attempted.
    if (!WriteWave(folder + "/Ring_2.wav", ring) || !WriteWave(folder + "/Chime_high.wav", chime))
    {
        std::fprintf(stderr, "SoundWriter: the sounds could not be written to %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
