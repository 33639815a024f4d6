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

    // The process's chain of string tables (each program and library adds its own), searched in
    // the order they were added.
    static void AddToChain(const CStringTable* table);
    static void RemoveFromChain(const CStringTable* table);

private:
    std::unordered_map<UINT, CString> m_strings;
};

// The string with that id from the first table of the chain that has it; empty when none has.
CString AfxLoadString(UINT id);
