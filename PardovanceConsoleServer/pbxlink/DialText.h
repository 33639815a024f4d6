// A dial or target text that a PBX command may carry: at most 32 characters, each one of 0-9, "*"
// and "#" (an empty text is one). Any other character could end the command text and start another
// one, so a text from outside becomes a CDialText once, where it enters the Communications Manager,
// and the commands take only this type.
#pragma once

#include "CString.h"

#include <optional>

class CDialText
{
public:
    static constexpr int MAX_LENGTH = 32;

    // The text as a dial text; none when it is not one.
    static std::optional<CDialText> From(const CString& text);

    const CString& GetText() const { return m_text; }
    const char* GetString() const { return m_text.GetString(); }

private:
    explicit CDialText(const CString& text) : m_text(text) {}

    CString m_text;
};
