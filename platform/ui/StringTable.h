// A module's string table: texts looked up by their numeric id.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <initializer_list>
#include <unordered_map>
#include <utility>

class CStringTable
{
public:
    CStringTable(std::initializer_list<std::pair<UINT, const char*>> entries);

    // The text with that id; empty when the table has none.
    CString Load(UINT id) const;
    bool Contains(UINT id) const;

private:
    std::unordered_map<UINT, CString> m_strings;
};
