/*
 * Reads decimal numbers from text without ever overflowing. ToInt handles blanks and a sign,
 * DigitsToInt neither, and both leave the digits to ReadDigits.
 */
#include "PbxText.h"

#include <climits>

namespace
{
int ReadDigits(std::string_view text, size_t pos, bool negative, bool* hadDigits)
{
    long long value = 0;
    bool any = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    {
        any = true;
        // Once the value exceeds INT_MAX further digits are consumed but not added. The largest
        // value reached is below 22 thousand million, which long long holds, and the limits below
        // then clamp it.
        if (value <= INT_MAX)
            value = value * 10 + (text[pos] - '0');
    }
    if (hadDigits)
        *hadDigits = any;
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
} // namespace

int PbxText::ToInt(std::string_view text, bool* hadDigits)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
    {
        negative = text[pos] == '-';
        ++pos;
    }
    return ReadDigits(text, pos, negative, hadDigits);
}

int PbxText::DigitsToInt(std::string_view text, bool* hadDigits)
{
    return ReadDigits(text, 0, false, hadDigits);
}
