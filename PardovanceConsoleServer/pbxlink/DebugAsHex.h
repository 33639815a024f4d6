// The dump line of the PBX traffic log: "DebugAsHex: Len is: 2 Data is: a ff \r\n" (each byte in
// lower-case hexadecimal without leading zeros, followed by one blank).
#pragma once

#include "WinTypes.h"

#include <string>

std::string DebugAsHex(int count, const BYTE* bytes);
