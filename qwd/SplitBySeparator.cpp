/*
 * Searches for the separator from start onwards, copies the part before each match and moves start
 * past it.
 */
#include "SplitBySeparator.h"

std::vector<CString> SplitBySeparator(const CString& separator, const CString& text)
{
    std::vector<CString> pieces;
    if (text.IsEmpty())
        return pieces;
    if (separator.IsEmpty())
    {
        pieces.push_back(text);
        return pieces;
    }
    const std::string& s = text.str();
    const std::string& sep = separator.str();
    size_t start = 0;
    for (size_t at = s.find(sep); at != std::string::npos; at = s.find(sep, start))
    {
        pieces.emplace_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    // For "a;;b;" start ends at the text's size, so the pieces are "a", "" and "b".
    if (start < s.size())
        pieces.emplace_back(s.substr(start));
    return pieces;
}
