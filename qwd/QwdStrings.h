// The shared library's string table.
#pragma once

#include "CString.h"
#include "StringTable.h"

const CStringTable& QwdStringTable();
// The library's string with that id, else the string of the process's string-table chain; empty
// when none has it.
CString QwdLoadString(UINT id);
