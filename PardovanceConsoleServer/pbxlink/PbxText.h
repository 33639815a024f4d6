// Number reading for texts that come from the PBX. Every conversion saturates instead of
// overflowing, so a run of digits of any length gives a defined value.
#pragma once

#include <string_view>

namespace PbxText
{
// The C run-time's decimal reading: leading blanks skipped, one optional sign, digits up to the
// first other character, 0 when there are none. *hadDigits (when given) tells whether any digit
// was read.
int ToInt(std::string_view text, bool* hadDigits = nullptr);

// Digits only, from the first character on (no blanks, no sign); 0 when the text does not start
// with a digit.
int DigitsToInt(std::string_view text, bool* hadDigits = nullptr);
} // namespace PbxText
