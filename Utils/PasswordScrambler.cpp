// The cipher is the published PC1 stream cipher with a 128-bit key (16-bit key-schedule words,
// multipliers 346 and 20021). Its state is set up afresh for every call, so each password is
// processed as if by a fresh run of the cipher and calls do not affect each other.
#include "PasswordScrambler.h"

#include "MachineSecrets.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <sodium.h>

const char* const kFormerScramblerKey = "hx7c-q4m2v-8rpk3z";

namespace
{
struct ScramblerState
{
    uint16_t si = 0;
    uint16_t x1a2 = 0;
    uint16_t x1a0[8] = {};
    uint16_t step = 0;    // index of the key-schedule word the next code step works on
    uint16_t keyWord = 0; // XOR of the eight step results of the last key assembly
    uint8_t key[18] = {}; // 16 key bytes, a 17th byte of 0, and the text's terminating NUL
};

// Zeroes the whole state and loads the key: up to 17 characters of the key text into an 18-byte
// buffer of which the first 16 bytes are the cipher key.
void InitScrambler(ScramblerState& state, const std::string& keyText)
{
    state = ScramblerState();
    std::memcpy(state.key, keyText.data(), keyText.size() < 17 ? keyText.size() : 17);
    state.key[16] = 0;
}

// The published code step: one round on key-schedule word state.step, returning its result.
uint16_t ScramblerStep(ScramblerState& s)
{
    uint16_t dx = static_cast<uint16_t>(s.x1a2 + s.step);
    uint16_t ax = s.x1a0[s.step];
    uint16_t cx = 0x015a; // 346
    uint16_t bx = 0x4e35; // 20021
    uint16_t tmp;

    tmp = ax;
    ax = s.si;
    s.si = tmp;

    tmp = ax;
    ax = dx;
    dx = tmp;

    if (ax != 0)
        ax = static_cast<uint16_t>(ax * bx);

    tmp = ax;
    ax = cx;
    cx = tmp;

    if (ax != 0)
    {
        ax = static_cast<uint16_t>(ax * s.si);
        cx = static_cast<uint16_t>(ax + cx);
    }

    tmp = ax;
    ax = s.si;
    s.si = tmp;
    ax = static_cast<uint16_t>(ax * bx);
    dx = static_cast<uint16_t>(cx + dx);

    ax = static_cast<uint16_t>(ax + 1);

    s.x1a2 = dx;
    s.x1a0[s.step] = ax;

    s.step = static_cast<uint16_t>(s.step + 1);
    return static_cast<uint16_t>(ax ^ dx);
}

// The published key assembly: builds the eight key-schedule words from the 16 key bytes, runs the
// code step on each and yields the XOR of the results as the next keystream word.
uint16_t ScramblerNextKeyWord(ScramblerState& s)
{
    s.x1a0[0] = static_cast<uint16_t>(s.key[0] * 256 + s.key[1]);
    uint16_t word = ScramblerStep(s);
    for (int k = 1; k < 8; ++k)
    {
        s.x1a0[k] = static_cast<uint16_t>(s.x1a0[k - 1] ^ (s.key[2 * k] * 256 + s.key[2 * k + 1]));
        word = static_cast<uint16_t>(word ^ ScramblerStep(s));
    }
    s.step = 0;
    s.keyWord = word;
    return word;
}

void MixKey(ScramblerState& s, uint8_t value)
{
    for (int k = 0; k < 16; ++k)
        s.key[k] ^= value;
}

std::string ScramblerEncode(ScramblerState& s, const std::string& plain)
{
    std::string out;
    out.reserve(plain.size() * 2);
    for (char ch : plain)
    {
        // The byte as a signed 8-bit value widened to 16 bits: 0x80-0xFF become 0xFF80-0xFFFF.
        uint16_t b = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(ch)));
        uint16_t w = ScramblerNextKeyWord(s);
        uint16_t hi = static_cast<uint16_t>(w >> 8);
        uint16_t lo = static_cast<uint16_t>(w & 0xFF);
        MixKey(s, static_cast<uint8_t>(b & 0xFF));
        uint16_t c = static_cast<uint16_t>(b ^ lo ^ hi);
        out += static_cast<char>(static_cast<uint8_t>(((c >> 4) & 0xFF) + 0x61));
        out += static_cast<char>(static_cast<uint8_t>((c & 15) + 0x61));
    }
    return out;
}

std::string ScramblerDecode(ScramblerState& s, const std::string& scrambled)
{
    std::string out;
    size_t pairs = scrambled.size() / 2;
    out.reserve(pairs);
    for (size_t k = 0; k < pairs; ++k)
    {
        int p = static_cast<int8_t>(scrambled[2 * k]);
        int q = static_cast<int8_t>(scrambled[2 * k + 1]);
        uint16_t v = static_cast<uint16_t>(p * 16 + q - 1649);
        uint16_t w = ScramblerNextKeyWord(s);
        v = static_cast<uint16_t>(v ^ (w & 0xFF) ^ (w >> 8));
        MixKey(s, static_cast<uint8_t>(v & 0xFF));
        char plain = static_cast<char>(static_cast<uint8_t>(v & 0xFF));
        if (plain == '\0')
            break; // the plain text ends at its first NUL
        out += plain;
    }
    return out;
}
} // namespace

void ScramblePassword(std::string& text, const std::string& key)
{
    ScramblerState state;
    InitScrambler(state, key);
    text = ScramblerEncode(state, text);
}

void UnscramblePassword(std::string& text, const std::string& key)
{
    ScramblerState state;
    InitScrambler(state, key);
    text = ScramblerDecode(state, text);
}

bool ReadMachineScramblerKey(std::string& key, std::string& error, EScramblerKey which)
{
    key.clear();
    const std::string path = GetScramblerKeyPath(which);
    std::map<std::string, std::string> values;
    if (!ReadSecretSettings(path, values, error))
        return false;
    key = values["Key"];
    if (key.empty())
    {
        error = path + ": the key is missing";
        errno = 0;
        return false;
    }
    return true;
}

std::string ScramblerKeyCheck(const std::string& key)
{
    // A hash of the key behind a fixed text: 8 bytes in hexadecimal.
    static const bool bReady = sodium_init() >= 0;
    (void)bReady;
    const std::string text = "scrambler key check:" + key;
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       nullptr, 0);
    static const char kHex[] = "0123456789abcdef";
    std::string check;
    for (unsigned char byte : hash)
    {
        check += kHex[byte >> 4];
        check += kHex[byte & 15];
    }
    return check;
}

bool GetScramblerKeyForReading(const std::string& fileKeyCheck, std::string& key, std::string& error,
                               EScramblerKey which)
{
    if (fileKeyCheck.empty())
    {
        key = kFormerScramblerKey;
        return true;
    }
    if (!ReadMachineScramblerKey(key, error, which))
    {
        error = "the passwords cannot be read without this machine's scrambler key (" + error + ")";
        return false;
    }
    if (ScramblerKeyCheck(key) == fileKeyCheck)
        return true;
    key.clear();
    // A console's file of the versions before the console had a key of its own: the daemon's key.
    std::string daemonKey, daemonError;
    if (which == EScramblerKey::Console && ReadMachineScramblerKey(daemonKey, daemonError, EScramblerKey::Daemon) &&
        ScramblerKeyCheck(daemonKey) == fileKeyCheck)
    {
        key = daemonKey;
        return true;
    }
    error = "the passwords were scrambled with another key than this machine's (" + GetScramblerKeyPath(which) + ")";
    if (which == EScramblerKey::Console)
        error += ", or with the Communications Manager's, which only its administrators may read";
    return false;
}

bool GetScramblerKeyForWriting(std::string& key, std::string& keyCheck, std::string& error, EScramblerKey which)
{
    keyCheck.clear();
    if (!ReadMachineScramblerKey(key, error, which))
    {
        error = "passwords cannot be stored without this machine's scrambler key (" + error + "; \"" +
                kMakeMachineSecretsCommand + "\", as root, makes it)";
        return false;
    }
    keyCheck = ScramblerKeyCheck(key);
    return true;
}
