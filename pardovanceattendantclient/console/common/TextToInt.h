// atoi as the console uses it on texts from the wire (leading blanks and a sign, digits up to the
// first other character, 0 when there are none), without its overflow behaviour: a value that
// does not fit an int gives 0.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>

inline int TextToInt(const std::string& text)
{
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}
