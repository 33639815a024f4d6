/*
 * Tests texts against ASCII character classes and makes small string edits. The public checks pass
 * a per-character test to one shared loop, while the telephone functions form a chain: digits are
 * picked out, a leading country code is dropped, and the results are compared. Nothing is kept
 * between calls.
 */
#include "TextUtil.h"

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c)
{
    // Plain range tests do not depend on the locale, and a byte of a multi-byte character fails
    // them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <class Predicate> bool AllOf(const CString& text, Predicate predicate)
{
    for (char c : text.str())
        if (!predicate(c))
            return false;
    return true;
}
} // namespace

bool IsPointInsideRect(const RECT& rect, const POINT& point)
{
    return rect.left < point.x && point.x < rect.right && rect.top < point.y && point.y < rect.bottom;
}

bool IsAlphaNumSpaceUnderscore(const CString& text)
{
    return AllOf(text, [](char c) { return IsAsciiLetter(c) || IsDigit(c) || c == ' ' || c == '_'; });
}

bool IsAlphaNumDotDash(const CString& text)
{
    return AllOf(text, [](char c) { return IsAsciiLetter(c) || IsDigit(c) || c == '.' || c == '-'; });
}

bool IsAlphaNumeric(const CString& text)
{
    return AllOf(text, [](char c) { return IsAsciiLetter(c) || IsDigit(c); });
}

bool IsAllDigits(const CString& text)
{
    return AllOf(text, IsDigit);
}

void TrimSpaces(CString& text)
{
    text.Trim(" ");
}

std::string ExtractDigits(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (IsDigit(c))
            digits += c;
    return digits;
}

std::string PhoneNumberDigits(const std::string& text)
{
    std::string digits = ExtractDigits(text);
    // Eleven digits with a leading 1 are shortened: "1-613-555-0000" gives 16135550000 and then
    // 6135550000, while "1555" keeps its 1.
    if (digits.size() == 11 && digits[0] == '1')
        digits.erase(0, 1);
    return digits;
}

bool IsAnotherPhoneNumber(const std::string& a, const std::string& b)
{
    const std::string first = PhoneNumberDigits(a);
    const std::string second = PhoneNumberDigits(b);
    return !first.empty() && !second.empty() && first != second;
}

std::string EscapeSqlQuotes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        // The character goes out first and a quote is then doubled, so O'Neil becomes O''Neil.
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}
