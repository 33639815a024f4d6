#pragma once

#include <string>
#include <vector>

class StringUtil
{
public:
    // The non-empty pieces of text between separators; an empty separator gives the whole text.
    static std::vector<std::string> split(const std::string& text, const std::string& separator);
};

// Every piece between separators, empty ones included; the last piece is always appended.
// An empty separator gives the whole text as the only piece.
std::vector<std::string> SplitString(std::string text, const std::string& separator);
