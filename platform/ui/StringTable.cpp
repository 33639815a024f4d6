#include "StringTable.h"

CStringTable::CStringTable(std::initializer_list<std::pair<UINT, const char*>> entries)
{
    for (const auto& [id, text] : entries)
        m_strings.emplace(id, CString(text));
}

CString CStringTable::Load(UINT id) const
{
    auto it = m_strings.find(id);
    return it == m_strings.end() ? CString() : it->second;
}

bool CStringTable::Contains(UINT id) const
{
    return m_strings.count(id) != 0;
}
