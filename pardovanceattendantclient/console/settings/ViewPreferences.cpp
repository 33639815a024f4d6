/*
 * Converts the choice of shown resources between a map and its text form, and brings it into line
 * with the parties known now. Read parses the text, or marks the whole numbering plan when there
 * is none, and Write produces text that Read accepts. Merge builds on Read, which clears the map,
 * so it first notes what must survive.
 */
#include "ViewPreferences.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "StringUtil.h"

#include <cstdlib>

namespace
{
bool IsKnownKind(int id)
{
    return IsValidLine(id) || IsValidExtension(id) || IsValidRingGroup(id);
}

// The decimal number at the start of the piece (leading blanks and a sign allowed), 0 without
// digits; values outside int give 0.
int LeadingNumber(const std::string& piece)
{
    const char* text = piece.c_str();
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // strtoll returns its own limits on overflow, so the range test catches those values too.
    if (end == text || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int>(value);
}
} // namespace

bool CViewPreferences::IsViewEnabled(int party) const
{
    auto it = m_map.find(party);
    return it != m_map.end() && it->second;
}

void CViewPreferences::SetAllElementsVisible()
{
    PV_TRACE("CViewPreferences::SetAllElementsVisible");
    m_map.clear();
    // The loops span whole number ranges; the validity checks leave out the gaps inside them.
    for (int id = 11001; id <= 14128; ++id)
        if (IsValidExtension(id))
            m_map[id] = true;
    for (int id = 11; id <= 1234; ++id)
        if (IsValidLine(id))
            m_map[id] = true;
    for (int id = 30000; id <= 30009; ++id)
        if (IsValidRingGroup(id))
            m_map[id] = true;
    for (int id = 21001; id <= 24064; ++id)
        if (IsValidRemoteExtension(id))
            m_map[id] = true;
}

void CViewPreferences::Read(const CString& text)
{
    PV_TRACE("CViewPreferences::Read");
    m_map.clear();
    if (text.IsEmpty())
    {
        PV_LOG << "Did not get value for view preferences, showing all elements";
        SetAllElementsVisible();
        return;
    }
    for (const std::string& piece : SplitString(text.str(), ";"))
    {
        std::vector<std::string> fields = SplitString(piece, ",");
        int id = LeadingNumber(fields.empty() ? std::string() : fields[0]);
        if (!IsKnownKind(id))
        {
            PV_LOG << "nId: " << id;
            continue;
        }
        // "11001" alone means shown and "11001,T" too; "11001,F", or a piece with more than two
        // fields, means hidden.
        bool shown = false;
        if (fields.size() == 1)
            shown = true;
        else if (fields.size() == 2)
            shown = fields[1] == "T" || fields[1] == "t";
        m_map[id] = shown;
    }
}

CString CViewPreferences::Write() const
{
    // An empty map gives ";" and not an empty text, so reading it back does not take the show-all
    // branch.
    std::string text = ";";
    for (const auto& [id, shown] : m_map)
        text += std::to_string(id) + "," + (shown ? "T" : "F") + ";";
    return text;
}

void CViewPreferences::Merge(const CString& storedText, const std::vector<int>& knownParties)
{
    PV_TRACE("CViewPreferences::Merge");
    // Filled before Read wipes m_map, then laid over the stored choices. With 11001 hidden in the
    // map, 11002 absent and both known, the result hides 11001 and shows 11002.
    std::map<int, bool> merged;
    for (int party : knownParties)
    {
        auto it = m_map.find(party);
        if (it == m_map.end())
            merged[party] = true;
        else if (!it->second)
            merged[party] = false;
    }
    Read(storedText);
    for (const auto& [id, shown] : merged)
        m_map[id] = shown;
}
