// The wire bytes of a console's message (CQWDMessage), for tests.
#pragma once

#include "QWDMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// The message as a console writes it (with the trailer 07 07 07) or as the server writes it.
std::vector<uint8_t> EncodeConsoleMessage(const CQWDMessage& message, bool bTrailer = true);
// Reads one message from the start of the bytes (without a trailer); the number of bytes it took,
// 0 when the bytes do not hold a whole message, -1 when they cannot be a message.
long DecodeServerMessage(const uint8_t* pData, size_t nBytes, CQWDMessage& message);
