/*
 * Checks length and characters before the private constructor wraps a text as a dial text.
 */
#include "DialText.h"

std::optional<CDialText> CDialText::From(const CString& text)
{
    if (text.GetLength() > MAX_LENGTH)
        return std::nullopt;
    for (char c : text.str())
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#'))
            return std::nullopt;
    return CDialText(text);
}
