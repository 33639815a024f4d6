// The PBX's resource list, the answer to "AT|T":
//   EXT:<n> {CRLF entry} CRLF LINE:<n> {...} CRLF RINGGROUPS:<n> {...} CRLF REMOTE EXT:<n> {...}
//   CRLF HUNT GROUPS:<n> {...} CRLF GENERAL MB:<n> {...} CRLF CRLF OK
// The whole reply is checked with one Perl-syntax expression in which "." also matches line ends
// (Boost.Regex's default), then every list with its own entry expression. A list whose declared
// count differs from its entries adds nothing; a list stops at its first bad entry.
#pragma once

#include "CString.h"
#include "ResourceEntry.h"

#include <string>
#include <vector>

class CResourceListParser
{
public:
    // The count and the entries (without their leading CRLF) of every list of a reply.
    struct ReplyLists
    {
        std::string lextCount, lexts;
        std::string lineCount, lines;
        std::string rgCount, rgs;
        std::string rextCount, rexts;
        std::string hgCount, hgs;
        std::string gvmCount, gvms;
    };

    // False (logged) when the reply does not match the reply expression, or when the expression
    // engine gives up on it.
    static bool MatchReply(const CString& reply, ReplyLists& lists);

    // One list each: the entries to add, in order. False when the count differs (nothing added)
    // or an entry does not match (the entries before it are added).
    static bool ProcessLEXTs(const std::string& count, const std::string& entries,
                             std::vector<ResourceEntry>& out);
    static bool ProcessREXTs(const std::string& count, const std::string& entries,
                             std::vector<ResourceEntry>& out);
    static bool ProcessHGs(const std::string& count, const std::string& entries,
                           std::vector<ResourceEntry>& out);
    static bool ProcessRGs(const std::string& count, const std::string& entries,
                           std::vector<ResourceEntry>& out);
    static bool ProcessGVMs(const std::string& count, const std::string& entries,
                            std::vector<ResourceEntry>& out);
    static bool ProcessLines(const std::string& count, const std::string& entries,
                             std::vector<ResourceEntry>& out);

    // The whole reply: false when it does not match; otherwise every resource in the order the
    // registry receives them (local extensions, remote extensions, hunt groups, ring groups,
    // general mailboxes, lines).
    static bool Parse(const CString& reply, std::vector<ResourceEntry>& resources);
};
