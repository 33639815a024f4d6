/*
 * Looks up user-visible texts by number across several tables. Each table is a map filled at
 * construction, and a process-wide list of table pointers, guarded by one mutex, is searched in
 * registration order. The list does not own its tables.
 */
#include "StringTable.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
std::mutex g_chainMutex;
std::vector<const CStringTable*>& Chain()
{
    // Built on first use, so a table registered during static initialization finds the list ready.
    static std::vector<const CStringTable*> chain;
    return chain;
}
} // namespace

CStringTable::CStringTable(std::initializer_list<std::pair<UINT, const char*>> entries)
{
    // With a repeated id the first text stays, because emplace does not overwrite.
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

void CStringTable::AddToChain(const CStringTable* table)
{
    std::lock_guard<std::mutex> lock(g_chainMutex);
    auto& chain = Chain();
    if (table && std::find(chain.begin(), chain.end(), table) == chain.end())
        chain.push_back(table);
}

void CStringTable::RemoveFromChain(const CStringTable* table)
{
    std::lock_guard<std::mutex> lock(g_chainMutex);
    auto& chain = Chain();
    chain.erase(std::remove(chain.begin(), chain.end(), table), chain.end());
}

CString AfxLoadString(UINT id)
{
    std::lock_guard<std::mutex> lock(g_chainMutex);
    for (const CStringTable* table : Chain())
        if (table->Contains(id))
            return table->Load(id);
    return CString();
}
