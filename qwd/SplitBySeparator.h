// Splits a text at every occurrence of a separator: two adjacent separators give an empty piece, a
// rest after the last separator is a piece only when it is not empty, an empty text gives no
// pieces, and an empty separator gives the whole text.
#pragma once

#include "CString.h"

#include <vector>

std::vector<CString> SplitBySeparator(const CString& separator, const CString& text);
