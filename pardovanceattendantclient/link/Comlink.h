// The console's end of the console protocol. It keeps the directory of PBX resources that the
// Communications Manager streams in the initial loads (local extensions, lines, ring groups, hunt
// groups, general mailboxes, remote extensions) with the live status of extensions and lines,
// learns the logged-in user's own extension, translates between dial numbers and resource URL
// ids, and hands every other message to the main window as WM_APP_SERVER_MESSAGE - holding back
// the few kinds that need the directory until the main window has taken over the initial load.
//
// Everything runs on the thread that owns the connection; the main window reads and empties the
// public tables directly on that thread.
#pragma once

#include "CString.h"
#include "QWDClient.h"
#include "TablePositions.h"
#include "QWDMessage.h"
#include "QWDMessageIDs.h"

#include <list>
#include <vector>

class IComlinkOwner;

class CComlink : public CQWDClient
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
    };

    explicit CComlink(IComlinkOwner* owner);
    ~CComlink() override;

    void OnMessage(CQWDMessage& message) override;
    void OnDisconnect(QWDClientDisconnection reason) override;

    static bool IsMessageAllowedBeforeInitialLoad(long id);

    bool GetExtData(int url, ExtensionEntry& entry) const;
    void UpdateExtData(const ExtensionEntry& entry);
    bool GetLineData(int line, LineEntry& entry) const;
    // The entries of an id, found in constant time; null when the table has none. The loads and
    // Clear keep the indexes; code that writes the tables itself calls InvalidateIndexes.
    const ExtensionEntry* FindExtension(int url) const;
    const LineEntry* FindLine(int line) const;
    void InvalidateIndexes();
    void UpdateLineData(const LineEntry& entry);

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
    // Forgets the own extension and empties the directory (not the line-number list).
    void Clear();

    std::vector<int> m_lineNumbers; // every line number ever loaded, in arrival order
    std::vector<LineEntry> m_lines;
    std::vector<ExtensionEntry> m_extensions;
    std::vector<ResourceEntry> m_remoteExtensions;
    std::vector<ResourceEntry> m_ringGroups;
    std::vector<ResourceEntry> m_huntGroups;
    std::vector<ResourceEntry> m_generalMailboxes;
    int m_myExtensionURL;
    int m_myExtensionDialNumber;
    bool m_bMyExtensionIsSIP;

private:
    void OnExtensionStatusChanged(const CQWDMessage& message);
    void OnLineStatusChanged(const CQWDMessage& message);
    void OnInitialExtensionLoad(const CQWDMessage& message);
    void OnInitialLineLoad(const CQWDMessage& message);
    void OnInitialRingGroupLoad(const CQWDMessage& message);
    void OnInitialHuntGroupLoad(const CQWDMessage& message);
    void OnInitialGeneralMailboxLoad(const CQWDMessage& message);
    void OnInitialRemoteExtensionLoad(const CQWDMessage& message);
    // Reads the groups of number, name and URL text of the four resource loads.
    std::vector<ResourceEntry> ReadResourceLoad(const CQWDMessage& message);
    // Hands the message to the owner's window, or drops it while the gate is closed.
    void Forward(CQWDMessage& message, const CString& name, bool throughGate);

    CTablePositions<ExtensionEntry, &ExtensionEntry::nExtensionURL> m_extensionPositions;
    CTablePositions<LineEntry, &LineEntry::nLine> m_linePositions;
    IComlinkOwner* m_pOwner;
};
