/*
 * Turns the PBX's resource list reply into ResourceEntry records. MatchReply checks the shape of
 * the whole reply and cuts it into a declared count and an entry text per list. Each list is then
 * split at its line ends, compared with its count and matched entry by entry against a stricter
 * expression. Parse runs these steps in the order the registry needs, and the lists share no state
 * but the output vector they append to.
 */
#include "ResourceListParser.h"

#include "Logger.h"
#include "PbxText.h"
#include "StringUtil.h"

#include <boost/regex.hpp>

namespace
{
// Each section takes three capture groups: the count, the whole run of entries, and the last
// single entry of that run. The counts are therefore groups 1, 4, 7, 10, 13 and 16, with each run
// one higher. Adding or removing a parenthesis shifts the numbers used in MatchReply. The ".*" at
// both ends admits other text around the list.
const char kReplyPattern[] =
    ".*EXT:([0-9]{1,3})((\\r\\n{1}1[0-9]{4}:[0-9]{3,5}:[^\\r\\n:]{0,}:[^\\r\\n:]{0,}:[0-9A-Z]{4}){0,})"
    "\\r\\nLINE:([0-9]{1,2})((\\r\\n{1}[0-9]{2,4}:[^\\r\\n:]{0,}){0,})"
    "\\r\\nRINGGROUPS:([0-9]{1,2})((\\r\\n{1}3[0-9]{4}:[0-9]{3,5}:[^\\r\\n:]{0,}){0,})"
    "\\r\\nREMOTE\\sEXT:([0-9]{1,3})((\\r\\n{1}2[0-9]{4}:[0-9]{3,5}:[^\\r\\n:]{0,}){0,})"
    "\\r\\nHUNT\\sGROUPS:([0-9]{1})((\\r\\n{1}[0-9]{1,2}:[^\\r\\n:]{0,}){0,})"
    "\\r\\nGENERAL\\sMB:([0-9]{1,2})((\\r\\n{1}4[0-9]{4}:[0-9]{3,5}:[^\\r\\n:]{0,}){0,})"
    "\\r\\n\\r\\nOK.*";

// Describes a list whose entries fit one expression, so that ProcessList can serve several lists.
// The group numbers refer to the parentheses in pattern and must change with them.
struct ListKind
{
    const char* logWord;
    const char* pattern;
    ResourceType type;
    // Which groups give name, url and displayName.
    int nameGroup;
    int urlGroup;
    int displayGroup;
};

// The entry expressions are narrower than the reply expression: an extension 15001 passes the
// reply check, but fails here because the second digit must be 1 to 4. For
// "11005:205:Desk:Sip:8A00" the name is Desk, the url 11005 and the displayName 205.
const ListKind kLocalExtensions = {
    "exts", "(1[1-4][0-9]{3}):([0-9]{3,5}):([^:]{0,}):(Analog|Sip):([0|8][0-9A-Z]{3})", RT_LEXT, 3, 1, 2};
const ListKind kRemoteExtensions = {"rexts", "(2[1-4][0-9]{3}):([0-9]{3,5}):([^:]{0,})", RT_REXT, 3, 1, 2};
// These entries have no separate number to show, so group 1 serves as both url and displayName:
// "81:Sales" gives 81 for both.
const ListKind kHuntGroups = {"hgs", "(8[1-8]|9):([^:]{0,})", RT_HG, 2, 1, 1};
const ListKind kRingGroups = {"rgs", "(3000[0-9]):([0-9]{3,5}):([^:]{0,})", RT_RG, 3, 1, 2};
const ListKind kGeneralMailboxes = {"gvms", "(4[1-4][0-9]{3}):([0-9]{3,5}):([^:]{0,})", RT_GVM, 3, 1, 2};
const char kLinePattern[] = "([1-8][1-8]):([^:]{0,})";
// Cannot overlap with the line expression above: a two-digit number matches here only when it
// starts with 9, and there only when it starts with 1 to 8.
const char kPriLinePattern[] = "(9|10|11|12)([0-3]{0,1}[0-9]{1}):([^:]{0,})";

// The entries of a list, one piece per CRLF-separated entry (an empty text is one empty piece),
// when the declared count matches them.
bool SplitEntries(const std::string& count, const std::string& entries, std::vector<std::string>& pieces)
{
    pieces = SplitString(entries, "\r\n");
    // A declared count of 0 also ends in the mismatch below, since an empty text counts as one
    // piece; such a list adds nothing. A count of 1 without entries passes here and fails at the
    // entry expression instead.
    if (PbxText::ToInt(count) == static_cast<int>(pieces.size()))
        return true;
    PV_LOG_ERR << "count declared does not match entries specified " << count << " " << pieces.size();
    return false;
}

bool ProcessList(const ListKind& kind, const std::string& count, const std::string& entries,
                 std::vector<ResourceEntry>& out)
{
    std::vector<std::string> pieces;
    if (!SplitEntries(count, entries, pieces))
        return false;
    const boost::regex expression(kind.pattern);
    for (const auto& piece : pieces)
    {
        boost::smatch groups;
        // The expression must cover the whole piece, so trailing characters make an entry bad.
        // Entries already appended to out stay there.
        if (!boost::regex_match(piece, groups, expression))
        {
            PV_LOG_ERR << "found entry for " << kind.logWord << " data that does not match " << piece;
            return false;
        }
        out.emplace_back(CString(groups[kind.nameGroup].str()), CString(groups[kind.urlGroup].str()),
                         CString(groups[kind.displayGroup].str()), kind.type);
    }
    return true;
}

// Every entry in the reply starts with a line end, so the captured run does too. Left in place, it
// would yield an empty first piece and put the count off by one.
std::string Entries(const boost::smatch& groups, int index)
{
    std::string text = groups[index].str();
    if (text.compare(0, 2, "\r\n") == 0)
        text.erase(0, 2);
    return text;
}
} // namespace

bool CResourceListParser::MatchReply(const CString& reply, ReplyLists& lists)
{
    PV_TRACE("CResourceListParser::MatchReply");
    try
    {
        // Built on the first call and reused afterwards. It stands inside the try block so that an
        // error while building it is also reported as no match.
        static const boost::regex expression(kReplyPattern);
        boost::smatch groups;
        if (!boost::regex_match(reply.str(), groups, expression))
        {
            PV_LOG_ERR << "response did not match regular expression!!!!";
            return false;
        }
        // The groups follow the order of the reply, in which lines and ring groups come before
        // remote extensions; Parse later uses a different order.
        lists.lextCount = groups[1].str();
        lists.lexts = Entries(groups, 2);
        lists.lineCount = groups[4].str();
        lists.lines = Entries(groups, 5);
        lists.rgCount = groups[7].str();
        lists.rgs = Entries(groups, 8);
        lists.rextCount = groups[10].str();
        lists.rexts = Entries(groups, 11);
        lists.hgCount = groups[13].str();
        lists.hgs = Entries(groups, 14);
        lists.gvmCount = groups[16].str();
        lists.gvms = Entries(groups, 17);
        return true;
    }
    catch (const std::exception& error)
    {
        // The engine refuses matches whose cost grows too large: treated as a reply that does
        // not match, never as a reason to end the link.
        PV_LOG_ERR << "response did not match regular expression!!!! (" << error.what() << ")";
        return false;
    }
}

// This function and the four after it differ only in the ListKind they pass; the checks and the
// appending are in ProcessList.
bool CResourceListParser::ProcessLEXTs(const std::string& count, const std::string& entries,
                                       std::vector<ResourceEntry>& out)
{
    PV_TRACE("CBoxConnector::ProcessLEXTs");
    return ProcessList(kLocalExtensions, count, entries, out);
}

bool CResourceListParser::ProcessREXTs(const std::string& count, const std::string& entries,
                                       std::vector<ResourceEntry>& out)
{
    PV_TRACE("CBoxConnector::ProcessREXTs");
    return ProcessList(kRemoteExtensions, count, entries, out);
}

bool CResourceListParser::ProcessHGs(const std::string& count, const std::string& entries,
                                     std::vector<ResourceEntry>& out)
{
    PV_TRACE("CBoxConnector::ProcessHGs");
    return ProcessList(kHuntGroups, count, entries, out);
}

bool CResourceListParser::ProcessRGs(const std::string& count, const std::string& entries,
                                     std::vector<ResourceEntry>& out)
{
    PV_TRACE("CBoxConnector::ProcessRGs");
    return ProcessList(kRingGroups, count, entries, out);
}

bool CResourceListParser::ProcessGVMs(const std::string& count, const std::string& entries,
                                      std::vector<ResourceEntry>& out)
{
    PV_TRACE("CBoxConnector::ProcessGVMs");
    return ProcessList(kGeneralMailboxes, count, entries, out);
}

// Lines need their own loop because one list mixes two kinds of entry, each with its own
// expression and resource type. The count covers both kinds together.
bool CResourceListParser::ProcessLines(const std::string& count, const std::string& entries,
                                       std::vector<ResourceEntry>& out)
{
    PV_TRACE("CBoxConnector::ProcessLines");
    std::vector<std::string> pieces;
    if (!SplitEntries(count, entries, pieces))
        return false;
    static const boost::regex line(kLinePattern);
    static const boost::regex priLine(kPriLinePattern);
    for (const auto& piece : pieces)
    {
        boost::smatch groups;
        if (boost::regex_match(piece, groups, line))
        {
            CString url(groups[1].str());
            out.emplace_back(CString(groups[2].str()), url, url, RT_LINE);
        }
        else if (boost::regex_match(piece, groups, priLine))
        {
            // The expression splits the number in two, and joining the parts restores it: "912" is
            // read as "9" and "12" and gives the url 912.
            CString url(groups[1].str() + groups[2].str());
            out.emplace_back(CString(groups[3].str()), url, url, RT_PRI_LINE);
        }
        else
        {
            PV_LOG_ERR << "found entry for lines data that does not match " << piece;
            return false;
        }
    }
    return true;
}

bool CResourceListParser::Parse(const CString& reply, std::vector<ResourceEntry>& resources)
{
    resources.clear();
    ReplyLists lists;
    if (!MatchReply(reply, lists))
        return false;
    // The results are left unread on purpose of the order below: a list that fails has logged it
    // and does not keep the later lists from being added. True therefore means that the reply
    // matched, not that every list is complete.
    ProcessLEXTs(lists.lextCount, lists.lexts, resources);
    ProcessREXTs(lists.rextCount, lists.rexts, resources);
    ProcessHGs(lists.hgCount, lists.hgs, resources);
    ProcessRGs(lists.rgCount, lists.rgs, resources);
    ProcessGVMs(lists.gvmCount, lists.gvms, resources);
    ProcessLines(lists.lineCount, lists.lines, resources);
    return true;
}
