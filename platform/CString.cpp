/*
 * Implements the longer CString members over the std::string in m_str. Positions and counts are
 * int for callers and size_t inside, so the members check or clamp negative values before casting,
 * and turn npos into -1. Null text arguments are mostly read as empty text, but a format must not
 * be null. Members that edit work in place, while Left, Right, Mid and Tokenize return new
 * strings.
 */
#include "CString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

void CString::FormatV(const char* format, va_list args)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
    // real pass.
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0)
    {
        m_str.clear();
        return;
    }
    // One extra byte holds the terminator, which assign then leaves out. Formatting into a
    // separate buffer lets an argument point into this string's own text.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    vsnprintf(buffer.data(), buffer.size(), format, args);
    m_str.assign(buffer.data(), static_cast<size_t>(needed));
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    // The tail is built apart, so arguments that point into this string stay valid until it is
    // complete.
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    m_str += tail.m_str;
}

CString CString::Left(int count) const
{
    if (count <= 0)
        return CString();
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count <= 0)
        return CString();
    // Clamped so the subtraction cannot wrap: "abcde" with count 2 starts at 5 - 2 = 3 and gives
    // "de".
    size_t n = std::min(m_str.size(), static_cast<size_t>(count));
    return CString(m_str.substr(m_str.size() - n));
}

CString CString::Mid(int first) const
{
    if (first < 0)
        first = 0;
    if (static_cast<size_t>(first) >= m_str.size())
        return CString();
    return CString(m_str.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const
{
    // A negative start becomes 0 without shortening count: Mid(-2, 3) of "abcde" is "abc".
    if (first < 0)
        first = 0;
    if (count <= 0 || static_cast<size_t>(first) >= m_str.size())
        return CString();
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

int CString::Find(const char* sub, int start) const
{
    // A start equal to the length is allowed; an empty sub is found there, and other text gives
    // -1.
    if (!sub || start < 0 || static_cast<size_t>(start) > m_str.size())
        return -1;
    size_t pos = m_str.find(sub, static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || static_cast<size_t>(start) > m_str.size())
        return -1;
    size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const
{
    size_t pos = m_str.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char* chars) const
{
    if (!chars)
        return -1;
    size_t pos = m_str.find_first_of(chars);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Replace(const char* oldText, const char* newText)
{
    // Empty search text would match at every position without advancing, so it is refused.
    if (!oldText || !*oldText)
        return 0;
    // Copies, so the arguments may point into the string being changed. A null newText deletes the
    // matches.
    std::string from(oldText), to(newText ? newText : "");
    int count = 0;
    size_t pos = 0;
    while ((pos = m_str.find(from, pos)) != std::string::npos)
    {
        m_str.replace(pos, from.size(), to);
        // Skips the inserted text so it is not searched again: "a" to "aa" turns "aba" into
        // "aabaa" with a count of 2, and ends.
        pos += to.size();
        ++count;
    }
    return count;
}

int CString::Replace(char oldCh, char newCh)
{
    int count = 0;
    for (char& c : m_str)
        if (c == oldCh)
        {
            c = newCh;
            ++count;
        }
    return count;
}

int CString::Remove(char ch)
{
    size_t before = m_str.size();
    // std::remove only moves the kept characters forward; erase cuts off the rest. Removing 'a'
    // from "banana" leaves "bnn" and returns 3.
    m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
    return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, const char* text)
{
    if (index < 0)
        index = 0;
    // An index past the end appends.
    size_t at = std::min(static_cast<size_t>(index), m_str.size());
    m_str.insert(at, text ? text : "");
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // An index outside the text changes nothing, and a count past the end is cut: Delete(3, 10) on
    // "abcde" leaves "abc".
    if (index >= 0 && count > 0 && static_cast<size_t>(index) < m_str.size())
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

CString& CString::MakeUpper()
{
    // Works byte by byte under the C locale; the cast is needed because toupper is undefined for
    // negative char values.
    for (char& c : m_str)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : m_str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < m_str.size() && IsBlank(m_str[i]))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = m_str.size();
    while (n > 0 && IsBlank(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::Trim()
{
    // Cutting the end first leaves less text for TrimLeft to move.
    TrimRight();
    return TrimLeft();
}

CString& CString::TrimLeft(const char* chars)
{
    // npos means every character is in the set, so the whole text goes. A null or empty set
    // removes nothing.
    size_t i = m_str.find_first_not_of(chars ? chars : "");
    m_str.erase(0, i == std::string::npos ? m_str.size() : i);
    return *this;
}

CString& CString::TrimRight(const char* chars)
{
    size_t i = m_str.find_last_not_of(chars ? chars : "");
    m_str.resize(i == std::string::npos ? 0 : i + 1);
    return *this;
}

CString& CString::Trim(const char* chars)
{
    TrimRight(chars);
    return TrimLeft(chars);
}

int CString::Compare(const char* text) const
{
    // strcmp stops at the first zero byte, whereas operator== compares the full length. The result
    // is reduced to -1, 0 or 1.
    int r = std::strcmp(m_str.c_str(), text ? text : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* text) const
{
    int r = strcasecmp(m_str.c_str(), text ? text : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

CString CString::Tokenize(const char* delimiters, int& pos) const
{
    // Start with pos at 0. The last token leaves pos at the length; only the call after it sets
    // -1, so test pos after each call.
    if (pos < 0 || static_cast<size_t>(pos) >= m_str.size())
    {
        pos = -1;
        return CString();
    }
    std::string delims(delimiters ? delimiters : "");
    // Runs of delimiters are skipped, so no empty tokens come back: "a,,b" gives "a" with pos 2,
    // then "b" with pos 4, then the end.
    size_t start = m_str.find_first_not_of(delims, static_cast<size_t>(pos));
    if (start == std::string::npos)
    {
        pos = -1;
        return CString();
    }
    size_t end = m_str.find_first_of(delims, start);
    if (end == std::string::npos)
        end = m_str.size();
    pos = static_cast<int>(end + (end < m_str.size() ? 1 : 0));
    return CString(m_str.substr(start, end - start));
}
