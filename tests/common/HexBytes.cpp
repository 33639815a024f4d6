/*
 * Converts between hexadecimal text and bytes for comparisons in tests.
 */
#include "HexBytes.h"

#include <cstdio>

std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : text)
    {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        // Skipping keeps a digit already read, so "2 B" still gives 0x2B. A single digit left at
        // the end is dropped.
        if (d < 0)
            continue;
        value = value * 16 + static_cast<unsigned>(d);
        if (++digits == 2)
        {
            bytes.push_back(static_cast<uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // The longest piece, a space and two digits, fills buf with its terminator.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        text += buf;
    }
    return text;
}
