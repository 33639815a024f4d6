// 8-bit text with the members the code base calls, over std::string (UTF-8 bytes).
#pragma once

#include <compare>
#include <cstdarg>
#include <ostream>
#include <string>
#include <string_view>

// A value type that owns its text and converts implicitly to and from const char*, so it fits
// where plain C strings are passed. The length is kept separately from the terminator, so the text
// may hold zero bytes, though members that go through a C string stop at the first one.
class CString
{
public:
    CString() = default;
    CString(const char* text) : m_str(text ? text : "") {}
    // Copies exactly length bytes, zero bytes included, so text must have that many readable. A
    // negative length gives an empty string.
    CString(const char* text, int length) : m_str(text ? std::string(text, length < 0 ? 0 : length) : "") {}
    CString(const std::string& text) : m_str(text) {}
    CString(std::string&& text) : m_str(std::move(text)) {}
    CString(std::string_view text) : m_str(text) {}
    // A repeat of zero or less gives an empty string, as a negative count would turn into a huge
    // size.
    CString(char ch, int repeat = 1) : m_str(repeat > 0 ? repeat : 0, ch) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const char* GetString() const { return m_str.c_str(); }
    // The pointer holds only until the string is changed or destroyed. Variadic calls do not apply
    // this conversion, so pass GetString() there.
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }
    std::string& str() { return m_str; }

    // at() throws std::out_of_range for a bad index, including the length itself; a negative index
    // becomes a huge size_t and throws too.
    char GetAt(int index) const { return m_str.at(static_cast<size_t>(index)); }
    void SetAt(int index, char ch) { m_str.at(static_cast<size_t>(index)) = ch; }
    char operator[](int index) const { return GetAt(index); }

    CString& operator=(const char* text)
    {
        m_str = text ? text : "";
        return *this;
    }
    CString& operator=(const std::string& text)
    {
        m_str = text;
        return *this;
    }
    CString& operator+=(const CString& text)
    {
        m_str += text.m_str;
        return *this;
    }
    CString& operator+=(const char* text)
    {
        // Appending null leaves the text as it is, since std::string does not accept a null
        // pointer.
        if (text)
            m_str += text;
        return *this;
    }
    CString& operator+=(char ch)
    {
        m_str += ch;
        return *this;
    }

    // printf-style formatting; replaces the content.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The attribute counts the hidden this as argument 1, which makes format 2 and the values
    // start at 3.
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Uses up args; the caller still has to call va_end and must not read from the list again.
    void FormatV(const char* format, va_list args);

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // Position of the first match at or after start, or -1.
    int Find(const char* sub, int start = 0) const;
    int Find(char ch, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* chars) const;

    // Number of replacements made.
    int Replace(const char* oldText, const char* newText);
    int Replace(char oldCh, char newCh);
    int Remove(char ch);
    // Insert and Delete return the new length, not the number of characters changed.
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    // These change the string itself and return it, so calls can be chained.
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(const char* chars);
    CString& TrimLeft(const char* chars);
    CString& TrimRight(const char* chars);

    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;

    // Next token delimited by any of the given characters, starting at pos; pos becomes -1 at the end.
    CString Tokenize(const char* delimiters, int& pos) const;

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
    // Orders by unsigned byte value over the full length; the compiler derives <, <=, > and >=
    // from it.
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_str <=> b.m_str; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.m_str + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_str); }
    // An exact match for char, so that s + 'x' does not compete with pointer arithmetic through
    // the const char* conversion.
    friend CString operator+(const CString& a, char b) { return CString(a.m_str + b); }
    friend std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.m_str; }

private:
    std::string m_str;
};

// Lets CString be a key in unordered containers. It hashes the same full text that operator==
// compares, so equal strings get equal hashes.
template <> struct std::hash<CString>
{
    size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
