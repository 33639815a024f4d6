// Which PBX resources the console shows: a map from resource id to a shown flag, kept as one text
// in the client settings (";11001,T;11002,F;30000,T;"). Resources the text does not name are shown
// once the window has merged the map with what the server reported.
#pragma once

#include "CString.h"

#include <map>
#include <vector>

class CViewPreferences
{
public:
    // True when the id is in the map and marked shown.
    bool IsViewEnabled(int party) const;
    void SetViewEnabled(int party, bool shown) { m_map[party] = shown; }
    void Clear() { m_map.clear(); }

    // Rebuilds the map from the text; an empty text shows every resource of the numbering plan.
    void Read(const CString& text);
    // The text form: ";" and one "id,T;" or "id,F;" per entry in ascending id order.
    CString Write() const;
    // Every id of the numbering plan's extension, line, ring-group and remote-extension ranges,
    // shown.
    void SetAllElementsVisible();
    // Keeps every stored choice (read again from the text) and shows every known party that the
    // map does not name yet.
    void Merge(const CString& storedText, const std::vector<int>& knownParties);

    const std::map<int, bool>& GetMap() const { return m_map; }

private:
    std::map<int, bool> m_map;
};
