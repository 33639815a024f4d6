// Bytes written as hexadecimal text ("2B 00 07") and back, for tests that compare wire bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every pair of hexadecimal digits is one byte; anything else between them is skipped.
std::vector<uint8_t> Hex(const std::string& text);
// Two upper-case digits per byte, separated by spaces.
std::string ToHex(const std::vector<uint8_t>& bytes);
