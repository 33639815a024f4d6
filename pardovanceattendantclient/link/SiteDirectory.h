// The console's one table of the site: the directory of PBX resources that the Communications
// Manager streams in the initial loads (local extensions, lines, ring groups, hunt groups, general
// mailboxes, remote extensions) with the live status of extensions and lines, the logged-in
// user's own extension, and the translations between dial numbers and resource URL ids.
//
// The main window's model owns it. The link reads each load and status message once, into its
// record, and hands the record here; the model, its dialogs and the tests read the table.
#pragma once

#include "CString.h"
#include "ConsoleProtocol.h"
#include "TablePositions.h"

#include <vector>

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

    // What a status update changed: the party (extension URL id or line number) and its status
    // before and after.
    struct StatusChange
    {
        int party = 0;
        int previous = 0;
        int status = 0;
        bool operator==(const StatusChange&) const = default;
    };

    struct ResourceEntry
    {
        int nNumber = 0; // dial number
        CString szName;
        CString szURL; // URL id as decimal text
    };

    // Each load replaces its table; the extension load finds the own extension again.
    void Load(const ConsoleProtocol::SInitialExtensionLoad& load);
    void Load(const ConsoleProtocol::SInitialLineLoad& load);
    void Load(const ConsoleProtocol::SInitialRingGroupLoad& load);
    void Load(const ConsoleProtocol::SInitialHuntGroupLoad& load);
    void Load(const ConsoleProtocol::SInitialGeneralMailboxLoad& load);
    void Load(const ConsoleProtocol::SInitialRemoteExtensionLoad& load);
    // Status of the entries the table has; other ids change nothing. Each returns what changed,
    // in the message's order: the entries whose status is another one now (a status reported
    // again, or one of an id the table does not have, is no change).
    std::vector<StatusChange> Apply(const ConsoleProtocol::SExtensionStatusChanged& changed);
    std::vector<StatusChange> Apply(const ConsoleProtocol::SLineStatusChanged& changed);

    // The entries of an id, found in constant time; null when the table has none.
    const ExtensionEntry* FindExtension(int url) const;
    const LineEntry* FindLine(int line) const;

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
