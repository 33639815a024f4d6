// The console's one table of the site: the directory of PBX resources that the Communications
// Manager streams in the initial loads (local extensions, lines, ring groups, hunt groups, general
// mailboxes, remote extensions) with the live status of extensions and lines, the logged-in
// user's own extension, and the translations between dial numbers and resource URL ids. The status
// of a party is kept here and nowhere else.
//
// The main window's model owns it. The link reads each load message once, into its record, and
// hands the record here; the site model hands each status message here and passes on what it
// changed; the model, its dialogs and the tests read the table.
#pragma once

#include "CString.h"
#include "ConsoleProtocol.h"
#include "TablePositions.h"

#include <variant>
#include <vector>

// The record of one load message, as the protocol layer reads it and hands it to the site's owner.
using SiteDirectoryLoad =
    std::variant<ConsoleProtocol::SInitialExtensionLoad, ConsoleProtocol::SInitialLineLoad,
                 ConsoleProtocol::SInitialRingGroupLoad, ConsoleProtocol::SInitialHuntGroupLoad,
                 ConsoleProtocol::SInitialGeneralMailboxLoad, ConsoleProtocol::SInitialRemoteExtensionLoad>;

// What one reported status did to the site table: the party (extension URL id or line number), the
// status reported, the status the table kept before and keeps now (an extension reported Unknown
// or Invalid after a known status is kept as off hook; a status reported again keeps the one it
// had), and whether the table has the party at all. bShown is the site model's: whether its lists
// show the party.
struct SPartyStatusChange
{
    bool bLine = false;
    int party = 0;
    int reported = 0;
    int previous = 0;
    int status = 0;
    bool bRecorded = false;
    bool bShown = false;
    // The party's status is another one now.
    bool IsChange() const { return bRecorded && previous != status; }
    bool operator==(const SPartyStatusChange&) const = default;
};

class CSiteDirectory
{
public:
    struct ExtensionEntry
    {
        int nExtensionURL = 0;
        bool bSIP = false; // the name as received carried ":Sip"
        CString userName;  // trimmed, cut before ":Sip" or ":Analog"
        CString displayNumber;
        int nStatus = 0;
    };

    struct LineEntry
    {
        int nLine = 0;
        CString lineName;
        int nStatus = 0;
        bool bInbound = false;
        int lineType = 0; // 0 CO line, 1 VoIP line, 2 PRI channel
    };

    struct ResourceEntry
    {
        int nNumber = 0; // dial number
        CString szName;
        CString szURL; // URL id as decimal text
        int nStatus = 0; // remote extensions and ring groups: the last status reported
    };

    // Each load replaces its table; the extension load finds the own extension again.
    void Load(const ConsoleProtocol::SInitialExtensionLoad& load);
    void Load(const ConsoleProtocol::SInitialLineLoad& load);
    void Load(const ConsoleProtocol::SInitialRingGroupLoad& load);
    void Load(const ConsoleProtocol::SInitialHuntGroupLoad& load);
    void Load(const ConsoleProtocol::SInitialGeneralMailboxLoad& load);
    void Load(const ConsoleProtocol::SInitialRemoteExtensionLoad& load);
    // The load whichever table it is of.
    void Load(const SiteDirectoryLoad& load);
    // Status of the entries the table has (local and remote extensions, ring groups, lines); other
    // ids change nothing. Each returns what every reported status did, in the message's order, so
    // that the console acts on each report once (IsChange tells the ones that changed the table).
    std::vector<SPartyStatusChange> Apply(const ConsoleProtocol::SExtensionStatusChanged& changed);
    std::vector<SPartyStatusChange> Apply(const ConsoleProtocol::SLineStatusChanged& changed);

    // The entries of an id, found in constant time; null when the table has none.
    const ExtensionEntry* FindExtension(int url) const;
    const LineEntry* FindLine(int line) const;
    // The status the table keeps of an extension, remote extension or ring group, or of a line; 0
    // (unknown) for an id it does not have.
    int ExtensionStatus(int url) const;
    int LineStatus(int line) const;

    bool GetLEXTURLForDialNumber(const CString& dialNumber, int* url) const;
    bool GetREXTURLForDialNumber(const CString& dialNumber, int* url) const;
    bool GetGVMURLForDialNumber(const CString& dialNumber, int* url) const;
    bool GetRGURLForDialNumber(const CString& dialNumber, int* url) const;
    // Local extensions, then remote extensions, general mailboxes and ring groups; 0 when none.
    int GetURLForDialNumber(const CString& dialNumber) const;

    CString GetLEXTDialNumber(int url) const;
    CString GetREXTDialNumber(int url) const;
    CString GetGVMDialNumber(int url) const;
    CString GetRGDialNumber(int url) const;
    // By the kind of the URL id; empty text when unknown.
    CString GetDialNumberForURL(int url) const;

    // Stable sort of the local extensions, remote extensions and ring groups, by number or by name.
    void SortExtensions(bool byNumber);

    int GetMyExtensionURL() const { return m_myExtensionURL; }
    int GetMyExtensionDialNumber() const { return m_myExtensionDialNumber; }
    bool IsMyExtensionSIP() const { return m_bMyExtensionIsSIP; }
    // The connection is gone: the own extension is learnt again from the next load.
    void ForgetOwnExtension();
    // Forgets the own extension and empties the directory (not the line-number list).
    void Clear();

    const std::vector<ExtensionEntry>& Extensions() const { return m_extensions; }
    const std::vector<LineEntry>& Lines() const { return m_lines; }
    // Every line number ever loaded, in arrival order.
    const std::vector<int>& LineNumbers() const { return m_lineNumbers; }
    const std::vector<ResourceEntry>& RemoteExtensions() const { return m_remoteExtensions; }
    const std::vector<ResourceEntry>& RingGroups() const { return m_ringGroups; }
    const std::vector<ResourceEntry>& HuntGroups() const { return m_huntGroups; }
    const std::vector<ResourceEntry>& GeneralMailboxes() const { return m_generalMailboxes; }

private:
    // The status of an extension-like id, wherever the table keeps it; null when it has none.
    const int* ExtensionStatusOf(int url) const;
    int* ExtensionStatusOf(int url);

    std::vector<int> m_lineNumbers;
    std::vector<LineEntry> m_lines;
    std::vector<ExtensionEntry> m_extensions;
    std::vector<ResourceEntry> m_remoteExtensions;
    std::vector<ResourceEntry> m_ringGroups;
    std::vector<ResourceEntry> m_huntGroups;
    std::vector<ResourceEntry> m_generalMailboxes;
    int m_myExtensionURL = 0;
    int m_myExtensionDialNumber = 0;
    bool m_bMyExtensionIsSIP = false;
    CTablePositions<ExtensionEntry, &ExtensionEntry::nExtensionURL> m_extensionPositions;
    CTablePositions<LineEntry, &LineEntry::nLine> m_linePositions;
};
