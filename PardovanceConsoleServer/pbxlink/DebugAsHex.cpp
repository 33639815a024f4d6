/*
 * Formats a byte block as one log line. The count is printed as given; with a null pointer or a
 * count below 1 no byte text follows it.
 */
#include "DebugAsHex.h"

std::string DebugAsHex(int count, const BYTE* bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "DebugAsHex: Len is: " + std::to_string(count) + " Data is: ";
    if (bytes)
    {
        text.reserve(text.size() + static_cast<size_t>(count > 0 ? count : 0) * 3 + 2);
        for (int i = 0; i < count; ++i)
        {
            BYTE b = bytes[i];
            if (b >= 0x10)
                text += digits[b >> 4];
            text += digits[b & 0x0F];
            text += ' ';
        }
    }
    text += "\r\n";
    return text;
}
