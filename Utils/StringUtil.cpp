/*
 * Cuts text at a separator in two ways that differ on empty pieces: for "a,,b" split gives "a" and
 * "b", while SplitString gives "a", "" and "b".
 */
#include "StringUtil.h"

#include "Logger.h"

std::vector<std::string> StringUtil::split(const std::string& text, const std::string& separator)
{
    PV_TRACE("StringUtil::split");
    std::vector<std::string> pieces;
    if (separator.empty())
    {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (;;)
    {
        size_t at = text.find(separator, start);
        if (at == std::string::npos)
            break;
        // Adjacent separators leave at equal to start, and the empty piece is skipped.
        if (at > start)
            pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

// Takes the text by value because it erases each piece from the front. Empty text still yields one
// empty piece.
std::vector<std::string> SplitString(std::string text, const std::string& separator)
{
    std::vector<std::string> pieces;
    if (separator.empty())
    {
        // No separator to cut at: the whole text is the only piece (instead of looping forever).
        pieces.push_back(text);
        return pieces;
    }
    size_t at;
    while ((at = text.find(separator)) != std::string::npos)
    {
        pieces.push_back(text.substr(0, at));
        text.erase(0, at + separator.size());
    }
    pieces.push_back(text);
    return pieces;
}
