// The pace of each console's (each user's) commands to the PBX: a pace table (PaceTable.h) keyed
// by the user.
#pragma once

#include "PaceTable.h"

#include <cstdint>

using CCommandPace = CPaceTable<uint64_t>;
