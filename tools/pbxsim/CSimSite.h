// The configuration of a simulated site: which units are present, the firmware it reports, and its
// extensions, lines, groups, mailboxes and park slots. Read from a site file, one item a line:
//
//   unit 1                                  a present unit (1 to 4)
//   firmware 7 20 5                         major, minor, build of the banner
//   protocol 3                              the AC protocol version it reports (-1: no number)
//   extension 11001 201 Analog 0A01 Reception   id, dial number, kind, code, label
//   remote 21001 401 Home Office            id, dial number, label
//   line 11 Trunk 1                         id, label (analog 11-48, VoIP 51-88, PRI 901-1232)
//   ringgroup 30000 300 Everybody           id, dial number, label
//   huntgroup 81 Support                    id, label
//   mailbox 41000 500 Main                  id, dial number, label
//   members 30000 11001 11002               who rings for a group
//   park 500 509                            first and last park slot
//   callerid mdmf                           caller-ID form of incoming calls: none (the default),
//                                           sdmf, mdmf or cid (see CSimCallerId)
//
// Blank lines and lines starting with "#" are skipped.
#pragma once

#include "CSimCallerId.h"

#include <map>
#include <string>
#include <vector>

struct CSimResource
{
    enum Kind
    {
        LocalExtension,
        RemoteExtension,
        Line,
        RingGroup,
        HuntGroup,
        Mailbox,
    };
    Kind kind = LocalExtension;
    int id = 0;
    std::string dial; // the dial number; for lines and hunt groups the id
    std::string label;
    std::string extensionKind = "Analog"; // local extensions: "Analog" or "Sip"
    std::string code = "0A00";            // local extensions: four characters
};

class CSimSite
{
public:
    // A small default site: unit 1 with a few extensions, lines and groups.
    static CSimSite Default();

    bool LoadFromFile(const std::string& path, std::string& error);
    bool LoadFromText(const std::string& text, std::string& error);

    const CSimResource* Find(int id) const;
    // The resource with that dial number (extensions, groups, mailboxes); null when none.
    const CSimResource* FindByDial(const std::string& dial) const;
    std::vector<const CSimResource*> OfKind(CSimResource::Kind kind) const;
    bool IsUnitPresent(int unit) const;

    std::vector<int> m_units;
    int m_fwMajor = 7;
    int m_fwMinor = 20;
    int m_fwBuild = 5;
    int m_protocolVersion = 3;
    std::map<int, CSimResource> m_resources;   // by id
    std::map<int, std::vector<int>> m_members; // group id -> extensions
    int m_parkFirst = 500;
    int m_parkLast = 509;
    ESimCallerIdFormat m_callerIdFormat = SIM_CID_NONE;
};
