/*
 * Reads the description of a simulated phone site from line-based text and answers lookups on the
 * result. A line starts with a keyword that picks either a setting, such as units, firmware or
 * park slots, or a numbered resource with its dial number and label. LoadFromFile and Default both
 * hand their text to LoadFromText, which checks it line by line. The lookups by id, dial number
 * and kind return pointers into the resource map, so a caller must fetch them again after a
 * successful load.
 */
#include "CSimSite.h"

#include <fstream>
#include <sstream>

namespace
{
// Tests equal ranges spaced step apart, both ends included. With 11000, 1000, 4, 1, 128 they are
// 11001-11128, 12001-12128, 13001-13128 and 14001-14128, so 11129 and 12000 fall in gaps and are
// refused.
bool InBlocks(int n, int firstBase, int step, int blocks, int low, int high)
{
    for (int b = 0; b < blocks; ++b)
    {
        int base = firstBase + b * step;
        if (n >= base + low && n <= base + high)
            return true;
    }
    return false;
}

// The blocks come to 11-18 up to 41-48, 51-58 up to 81-88, and 901-932, 1001-1032, 1101-1132 and
// 1201-1232.
bool IsLine(int n)
{
    return InBlocks(n, 10, 10, 4, 1, 8) || InBlocks(n, 50, 10, 4, 1, 8) || InBlocks(n, 900, 100, 4, 1, 32);
}

bool ParseInt(const std::string& text, int& value)
{
    try
    {
        size_t used = 0;
        value = std::stoi(text, &used);
        // stoi stops quietly at the first character it cannot use: "12x" gives 12 with used at 2,
        // and the size of 3 refuses it. The value is already written by then, so callers must not
        // use it after false.
        return used == text.size();
    }
    catch (const std::exception&)
    {
        // Text that starts with no number, or one too large for an int, ends up here with value
        // unchanged.
        return false;
    }
}

std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    size_t first = rest.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    // The carriage return is trimmed too, as getline leaves it after the label in text with CRLF
    // line ends.
    size_t last = rest.find_last_not_of(" \t\r");
    return rest.substr(first, last - first + 1);
}

bool IsDialNumber(const std::string& dial)
{
    if (dial.size() < 3 || dial.size() > 5)
        return false;
    // Checking characters also refuses a sign, which stoi would accept.
    for (char c : dial)
        if (c < '0' || c > '9')
            return false;
    return true;
}
} // namespace

CSimSite CSimSite::Default()
{
    CSimSite site;
    std::string error;
    // The result is not checked, so this text must stay valid: a refused line would return the
    // site as constructed, without these items.
    site.LoadFromText("unit 1\n"
                      "extension 11001 201 Analog 0A01 Reception\n"
                      "extension 11002 202 Sip 8B02 Sales\n"
                      "extension 11003 203 Sip 8B03 Support\n"
                      "remote 21001 401 Home Office\n"
                      "line 11 Trunk 1\n"
                      "line 12 Trunk 2\n"
                      "line 51 SIP Trunk\n"
                      "ringgroup 30000 300 Everybody\n"
                      "members 30000 11002 11003\n"
                      "huntgroup 81 Support Desk\n"
                      "mailbox 41000 600 Main\n"
                      "park 500 509\n",
                      error);
    return site;
}

bool CSimSite::LoadFromFile(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadFromText(text.str(), error);
}

bool CSimSite::LoadFromText(const std::string& text, std::string& error)
{
    // Filling a local site keeps the current one untouched when a line is refused. It also means
    // that settings the text leaves out get their initial values, not those of the earlier load.
    CSimSite site;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        // Blank and comment lines count too, so the number in an error matches the text.
        ++number;
        std::istringstream in(line);
        std::string keyword;
        if (!(in >> keyword) || keyword[0] == '#')
            continue;
        auto fail = [&](const std::string& why)
        {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::string a, b, c, d;
        int id = 0;
        if (keyword == "unit")
        {
            int unit;
            if (!(in >> a) || !ParseInt(a, unit) || unit < 1 || unit > 4)
                return fail("unit must be 1 to 4");
            site.m_units.push_back(unit);
        }
        else if (keyword == "firmware")
        {
            if (!(in >> a >> b >> c) || !ParseInt(a, site.m_fwMajor) || !ParseInt(b, site.m_fwMinor) ||
                !ParseInt(c, site.m_fwBuild) || site.m_fwMajor < 0 || site.m_fwMajor > 9 ||
                site.m_fwMinor < 0 || site.m_fwMinor > 99 || site.m_fwBuild < 0 || site.m_fwBuild > 99)
                return fail("firmware needs major (0-9), minor (0-99) and build (0-99)");
        }
        else if (keyword == "protocol")
        {
            if (!(in >> a) || !ParseInt(a, site.m_protocolVersion))
                return fail("protocol needs a number");
        }
        else if (keyword == "callerid")
        {
            if (!(in >> a) || !CSimCallerId::ParseFormat(a, site.m_callerIdFormat))
                return fail("callerid needs none, sdmf, mdmf or cid");
        }
        else if (keyword == "park")
        {
            if (!(in >> a >> b) || !ParseInt(a, site.m_parkFirst) || !ParseInt(b, site.m_parkLast) ||
                site.m_parkFirst < 500 || site.m_parkLast > 509 || site.m_parkFirst > site.m_parkLast)
                return fail("park needs a first and last slot within 500-509");
        }
        else if (keyword == "members")
        {
            if (!(in >> a) || !ParseInt(a, id))
                return fail("members needs a group id");
            // Repeated lines for one group add to its list. The ids are not compared with the
            // resources, so this line may come before the items it names.
            std::vector<int>& members = site.m_members[id];
            while (in >> b)
            {
                int member;
                if (!ParseInt(b, member))
                    return fail("member is no number: " + b);
                members.push_back(member);
            }
        }
        else
        {
            CSimResource r;
            // The id is read before the keyword is known to be valid, so "foo bar" reports a
            // missing id and "foo 5" an unknown item.
            if (!(in >> a) || !ParseInt(a, id))
                return fail("resource needs an id");
            r.id = id;
            if (keyword == "extension")
            {
                r.kind = CSimResource::LocalExtension;
                if (!InBlocks(id, 11000, 1000, 4, 1, 128) || !(in >> r.dial >> r.extensionKind >> r.code) ||
                    !IsDialNumber(r.dial) || r.code.size() != 4)
                    return fail(
                        "extension needs id 11001-14128, a 3-5 digit dial number, kind and 4-character code");
            }
            else if (keyword == "remote")
            {
                r.kind = CSimResource::RemoteExtension;
                if (!InBlocks(id, 21000, 1000, 4, 1, 64) || !(in >> r.dial) || !IsDialNumber(r.dial))
                    return fail("remote needs id 21001-24064 and a 3-5 digit dial number");
            }
            else if (keyword == "line")
            {
                r.kind = CSimResource::Line;
                r.dial = a;
                if (!IsLine(id))
                    return fail("line id outside the line ranges");
            }
            else if (keyword == "ringgroup")
            {
                r.kind = CSimResource::RingGroup;
                if (id < 30000 || id > 30009 || !(in >> r.dial) || !IsDialNumber(r.dial))
                    return fail("ringgroup needs id 30000-30009 and a 3-5 digit dial number");
            }
            else if (keyword == "huntgroup")
            {
                r.kind = CSimResource::HuntGroup;
                r.dial = a;
                if (!(id == 9 || (id >= 81 && id <= 88)))
                    return fail("huntgroup id must be 81-88 or 9");
            }
            else if (keyword == "mailbox")
            {
                r.kind = CSimResource::Mailbox;
                if (!InBlocks(id, 41000, 1000, 4, 0, 9) || !(in >> r.dial) || !IsDialNumber(r.dial))
                    return fail("mailbox needs id 41000-44009 and a 3-5 digit dial number");
            }
            else
                return fail("unknown item " + keyword);
            r.label = Rest(in);
            if (r.label.find_first_of(":\r\n") != std::string::npos)
                return fail("labels cannot hold ':'");
            // A later line with the same id replaces the earlier resource.
            site.m_resources[id] = r;
        }
    }
    // Text without a unit line describes a site with unit 1.
    if (site.m_units.empty())
        site.m_units.push_back(1);
    *this = std::move(site);
    return true;
}

const CSimResource* CSimSite::Find(int id) const
{
    auto it = m_resources.find(id);
    return it == m_resources.end() ? nullptr : &it->second;
}

const CSimResource* CSimSite::FindByDial(const std::string& dial) const
{
    for (const auto& [id, r] : m_resources)
        if (r.kind != CSimResource::Line && r.dial == dial)
            return &r;
    return nullptr;
}

std::vector<const CSimResource*> CSimSite::OfKind(CSimResource::Kind kind) const
{
    std::vector<const CSimResource*> list;
    for (const auto& [id, r] : m_resources)
        if (r.kind == kind)
            list.push_back(&r);
    return list;
}

bool CSimSite::IsUnitPresent(int unit) const
{
    for (int u : m_units)
        if (u == unit)
            return true;
    return false;
}
