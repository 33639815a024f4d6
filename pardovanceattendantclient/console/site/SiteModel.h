// The site as the console's lists show it: the one table of the site's extensions, lines and groups
// with their status, the call part of every extension and line, the rows of the extension tabs and
// of the lines list, and the lookups between a party and its row.
//
// What a tile shows and who changes it is answered here: the others read the directory and the rows
// through const views, and every change (a load, a status, a blink, the online overlay, the lines'
// labels) is one of the methods below, called when its owner decides.
//
// Owned by the console's model and used on the window's thread only. The console settings it is
// given decide which extension list is the one in view (the three-tab layout).
#pragma once

#include "ConsoleProtocol.h"
#include "ExtensionData.h"
#include "InferredCalls.h"
#include "LineData.h"
#include "RowIndex.h"
#include "RowList.h"
#include "SiteDirectory.h"
#include "StatusVocabularies.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class CClientOptions;

// The part of the status messages that concerns the operator's own calls (my calls): told of every
// status the site table took (SPartyStatusChange) once the site's rows and call links follow it.
class ICallStatusPart
{
public:
    virtual ~ICallStatusPart() = default;
    virtual void OnPartyStatusChanged(const SPartyStatusChange& change) = 0;
    // The told call of each of these parties changed (its role, other party, call or slot; a count
    // of seconds alone is no change), once the records of one PartyCallStatus were taken.
    virtual void OnPartyCallsChanged(const std::vector<int>& parties) { (void)parties; }
};

// The number of extension tab types with lists of their own (0 all, 1 local, 2 remote, 3 ring
// groups); tab type 4 is the address book.
constexpr int EXTENSION_TAB_COUNT = 4;

class CSiteModel
{
public:
    // A call link as the console infers it (see CInferredCalls), and a party that waits in a park
    // slot since when.
    using CallLinkRecord = CInferredCalls::CallLinkRecord;
    using ParkedCallInfo = CInferredCalls::ParkedCallInfo;
    struct CallerIdEntry
    {
        CString name;
        CString number;
    };
    // The call a party is in, as the Communications Manager tells it (SPartyCallStatus): its role
    // in the call, the other party the role names (0: none or not known), the call's identity, the
    // park slot it waits in (0: none), and since when (seconds since 1970, on the console's clock)
    // it has been in that role of that call.
    struct PartyCall
    {
        EPartyCallRole role = PartyCallNone;
        int other = 0;
        CString callId;
        int slot = 0;
        int64_t since = 0;
    };

    explicit CSiteModel(const CClientOptions& options);

    // The one table of the site's extensions, lines and groups, read only: the methods below, the
    // load and the status messages are its only writers.
    const CSiteDirectory& GetSiteDirectory() const { return m_siteDirectory; }

    // ---- The directory's writers. The link hands it each load message's record as it reads the
    // site (the table of the load is replaced).
    void LoadDirectory(const SiteDirectoryLoad& load);
    // A status before the initial load is taken over: the table alone takes it, and the rows are
    // made from the table when the load is taken over.
    void UpdateDirectoryStatus(const ConsoleProtocol::SExtensionStatusChanged& changed);
    void UpdateDirectoryStatus(const ConsoleProtocol::SLineStatusChanged& changed);
    // The connection is gone: the own extension is learnt again from the next load.
    void ForgetOwnExtension();
    // The link is wrapped up: the own extension is forgotten and the directory emptied (the line
    // numbers ever loaded are kept).
    void ClearDirectory();
    // A new link loads the site anew: the directory starts empty, its line numbers too.
    void ResetDirectory();

    // The initial load has filled the lists; status changes are shown only from then on.
    bool IsInitialLoadFinished() const { return m_bInitialLoadFinished; }
    void SetInitialLoadFinished(bool finished) { m_bInitialLoadFinished = finished; }

    // The extension tab in view, and the tab whose list it shows (its own in the three-tab layout,
    // else the combined one).
    int GetCurrentView() const { return m_nCurrentView; }
    void SetCurrentView(int tabType) { m_nCurrentView = tabType; }
    int ViewTab() const;

    // ---- The initial load: the directory becomes the records of every party and the rows of those
    // the view shows (isShown), the lines named as the settings ask (linesAsPhones). What rings or
    // is held is returned for the blinking.
    struct LoadedStates
    {
        std::vector<int> ringingExtensions;
        std::vector<std::pair<int, int>> ringingLines; // line, status
        std::vector<std::pair<int, int>> heldLines;    // line, status
    };
    LoadedStates LoadRows(const std::function<bool(int party)>& isShown, bool linesAsPhones, int myExtension);

    // ---- Rows, read only: the lists the window's views show. The load, the status messages and
    // the methods below are their only writers.
    const CRowList& GetExtensionListOfTab(int tabType) const;
    // The list of the current tab.
    const CRowList& GetExtensionList() const;
    const CRowList& GetLinesList() const { return m_linesList; }
    // The image keys (group base + URL id) of the local extensions.
    const std::set<int>& GetExtensionImageKeys() const { return m_extensionImageKeys; }
    // The view that follows every change of a list (null: none).
    void SetExtensionListObserver(int tabType, IRowListObserver* observer);
    void SetLinesListObserver(IRowListObserver* observer);

    // ---- The blinking of ringing and held parties. The console's timer decides when; each changes
    // the image of one row.
    // The extension's row in the tab shows one phase of its ringing: lit (the ringing image) or not
    // (the inactive one), none where the extension has no such image. False when the tab has no row
    // of the extension.
    bool ShowExtensionRingingPhase(int tabType, int url, bool lit);
    // The line's row shows the other phase of its ringing. False when the line has no row.
    bool ToggleLineRingingPhase(int line);
    // The held line's row shows the hold flash (the busy image); row is the row that shows it.
    // False when the line has no row.
    bool ShowLineHoldFlash(int line, int& row);
    // The row of a held line shows its held image again once the hold flash is over.
    void EndLineHoldFlash(int row);

    // ---- The online overlay: an extension whose console user is online shows overlay 1.
    enum class OnlineShown
    {
        NoRow,   // the tab has no row of the extension
        Shown,   // the record and the row follow the status
        Refused, // the load is not taken over, or the row shows no extension: nothing changed
    };
    // The extension's record is marked online (status 1) or not, and its row in the tab shows the
    // overlay for any status but 0 (offline).
    OnlineShown ShowExtensionOnline(int tabType, int url, int onlineStatus);

    // ---- The lines' labels: every line's row is labelled anew, in full, by the line's phone number
    // (asPhones) or by its number.
    void ShowLineLabels(bool asPhones);

    // ---- Records: the call part of each party, one record per party; a row holds the party's id
    // and reads the record here. A record handed out carries the status the site table keeps and,
    // for a line, the caller id the caller-id map keeps; a record stored keeps neither.
    bool FindExtIndexFor(int tabType, int url, int& index) const;
    bool FindExtForIndex(int tabType, int index, int& url) const;
    CExtensionData GetExtensionMapData(int tabType, int url) const;
    // The record of the party the tab's row shows (empty when the row and the index disagree).
    CExtensionData GetExtensionData(int tabType, int index) const;
    // The party's record becomes data; every row that shows the party is told when it changed.
    void SetExtensionRecord(const CExtensionData& data);
    // The rows forget the local extensions, and the records go (the link has gone).
    void ReleaseExtensionData();
    bool FindLineIndexFor(int line, int& index) const;
    bool FindLineForIndex(int index, int& line) const;
    CLineData GetLineMapData(int line) const;
    CLineData GetLineData(int index) const;
    void SetLineRecord(const CLineData& data);
    void ReleaseLineData();
    // The line of an inbound call (the party, else the other party) is marked inbound.
    void MarkLineInbound(int party, int otherParty);
    // The records as stored, without a status or a line's caller id (GetExtensionMapData and
    // GetLineMapData hand one out with them).
    const std::unordered_map<int, CExtensionData>& GetExtensionMap() const { return m_extensionMap; }
    const std::unordered_map<int, CLineData>& GetLineMap() const { return m_lineMap; }
    // Every row and index emptied (a reload).
    void ClearRows();
    // Every row, record, index and call record emptied, the directory too (the site is gone).
    void Clear();

    // ---- Names and states read from the directory and the records.
    CString GetExtensionName(int url) const;
    bool GetLineName(int line, CString& name) const;
    int GetLineType(int line) const;
    // The party's status carries the party of a call.
    bool HasCallInfoState(int party) const;
    // The party's status carries a call it does not talk in: it rings, holds, waits or is in a
    // mailbox, so a call it talked in before is over.
    bool InCallWithoutTalking(int party) const;
    // The status an extension's tooltip shows: its own, or for one not active that of its partner.
    CString GetExtensionStatusTextForTooltip(const CExtensionData& data) const;

    // ---- Calls between the site's parties, as the status messages report them: who is linked to
    // whom since when (inferred, while no call records are told: see RecordsTold), the caller id of
    // each party, and the parked calls by slot.
    // Read-only views; the methods below are the only writers.
    const std::map<int, CallLinkRecord>& GetCallTimeRecords() const { return m_inferred.Links(); }
    const std::unordered_map<int, CallerIdEntry>& GetCallerIdMap() const { return m_callerIdMap; }
    const std::map<int, ParkedCallInfo>& GetParkMap() const { return m_parkMap; }
    // The party's caller id, or null when none is known.
    const CallerIdEntry* FindCallerId(int party) const;
    // The party's caller id becomes name and number. True for a line that has a row (its record
    // shows the caller id; the own calls' rows may take it).
    bool SetCallerId(int party, const CString& name, const CString& number);
    // The empty parts of the party's known caller id take name and number. False, and nothing
    // changed, when no caller id is known.
    bool FillCallerId(int party, const CString& name, const CString& number);
    // The party's caller id is forgotten.
    void RemoveCallerId(int party);
    // The party now waits in the park slot (since: seconds since 1970). False when the slot held
    // that party already (nothing changed); else previous is the party the slot held (0: none).
    // While no call records are told, the wait is guessed from the park reports (see
    // CInferredCalls::ParkedSince; bToldSince: the Communications Manager told since).
    bool SetParkedCall(int slot, int party, int64_t since, int& previous, bool bToldSince = false);
    static constexpr int64_t kParkWaitSlackSeconds = CInferredCalls::kParkWaitSlackSeconds;
    // The party parked in the slot; false (0) when the slot is empty.
    bool GetParkedParty(int slot, int& party) const;
    // The party's call link and its partner (see GetCallTimeRecords).
    bool GetCallTimeRecordsParty(int party, int& partner) const { return m_inferred.PartnerOf(party, partner); }
    // While no call records are told (see CInferredCalls): links two parties (add) or unlinks the first
    // (caller2 -1: and its partner when that one points back); a link whose partner has no record of
    // its own is stale. A party keeps the link it has, unless the two talk (talking) and its link is to
    // a party it does not talk with: the call a party talks in is the one its tooltip tells, whichever
    // was reported first. A link the party talked in is over once the party's own status says it talks
    // no more (a call taken back from hold and handed on, or sent to a mailbox, ends without a report
    // of its own to every console): it gives way to any other call reported for the party. A ring that
    // is answered gives way to the talk, so a call counts from its answer on every console. An
    // extension only rung by its partner is rung by one call at a time: a call that rings it (ringing)
    // ends that ring, even before the reports of the call that rang it say so. A link is one call's:
    // told the same parties in a call of another identity (callId: a new call between them, or the call
    // the Communications Manager found again after a return, named anew), it counts from that call's
    // start. A new link counts from the call's start, the seconds given before now. A party still in a
    // call, whose link to the one that left it went, is linked to a party whose record still names it
    // (the member of a ring group that still rings the line the other one turned away).
    void UpdateCallTimeRecords(bool bAdd, int caller1, int caller2, bool talking = true, int duration = 0,
                               bool ringing = false, const CString& callId = CString());
    // While no call records are told: links again the parties still in a call whose partner
    // dropped out (after a transfer).
    void ParseLinkCallRecords();
    // Writes a party's partner into its record (-1: none, kept while its status carries a call).
    void SetItemDetails(int party, int connectedTo);
    // The time of the call links (seconds since 1970).
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    bool GetCallerLineName(int line, CString& name, CString& number) const;
    bool GetParkSlot(int party, int& slot) const;
    bool IsParked(int party) const;
    // The extension that parked the party (0: not known): as its told call reads, else as the
    // Communications Manager reports the parked call (SetParker, kept while no call records are
    // told), forgotten when the party leaves its park or the site is cleared.
    void SetParker(int party, int parker);
    int GetParker(int party) const;
    // The mailbox a line is in (0: not known): as its told call reads, else an extension's (as the
    // Communications Manager reports the call in it) or a general mailbox (as it reports the line
    // tied to it), kept while no call records are told and forgotten when the line leaves the
    // mailbox or the site is cleared.
    void SetMailboxOf(int party, int mailbox);
    int GetMailboxOf(int party) const;

    // ---- The status messages of the site's parties: the site table takes each status, and what
    // it did updates the records, rows and call links and is then told to the part that keeps the
    // own calls (none: the site alone). isShown tells whether the view shows a party; myExtension is
    // the operator's own extension.
    void SetCallStatusPart(ICallStatusPart* calls) { m_pCalls = calls; }
    using IsShown = std::function<bool(int party)>;
    void OnExtensionStatusChanged(const ConsoleProtocol::SExtensionStatusChanged& changed, const IsShown& isShown,
                                  int myExtension);
    void OnLineStatusChanged(const ConsoleProtocol::SLineStatusChanged& changed, const IsShown& isShown);
    void OnRelationshipStatus(const ConsoleProtocol::SRelationshipStatus& relations);

    // ---- The call each party is in, as the Communications Manager tells it (PartyCallStatus):
    // one record per extension and line of the directory; role None ends a party's record. A
    // record for a party the directory does not know, or with a role not known, is left out and
    // logged.
    void OnPartyCallStatus(const ConsoleProtocol::SPartyCallStatus& status);
    // The one switch between the told calls and the inferred ones: true once this link told the
    // calls of the parties. The tooltips, the tiles' and rows' clocks and Park Orbits then read
    // the records; a Communications Manager that tells none leaves them to CInferredCalls (the call
    // links, parkers, mailboxes, park-age guesses and hold queues), which is fed and asked only
    // then. The first records told drop what it inferred.
    bool RecordsTold() const { return m_bRecordsTold; }
    // The party's call as told (null: in no call).
    const PartyCall* PartyCallOf(int party) const;
    // Since when the parked party waits in its slot (seconds since 1970): as told, or as the park
    // reports had it.
    int64_t ParkedSince(const ParkedCallInfo& parked) const;
    // How long the party has been in its told call, " (mm:ss)" (empty: no call, or none yet).
    CString PartyCallClock(int party) const;
    // The party the tile names as the one the party's call is with: a told talking or ringing
    // call's other party, else the call link's partner (0: none).
    int CallPartnerOf(int party) const;

    // ---- Tooltips. Each ends with the duration of the party's call: its told call's clock, else
    // the one its owner tells (the console times its own calls itself), who also tells who holds a
    // held party as the hold queues report it (see CInferredCalls::CallDurations).
    using CallDurations = CInferredCalls::CallDurations;
    void SetCallDurations(CallDurations durations) { m_inferred.SetCallDurations(std::move(durations)); }
    CString InfoTipExt(int row) const;
    CString ShowExtensionToolTips(int row) const;
    // The tooltip of the extension's tile, wherever it is shown (empty for another party).
    CString ExtensionToolTipOf(int url) const;
    CString ShowLineToolTips(int row) const;
    CString FormatLineStatusInfo(const CLineData& data) const;

private:
    // The inference reads the parts of the tooltips below.
    friend class CInferredCalls;

    // The extension's tooltip: as its told call reads, else as CInferredCalls infers it.
    CString ExtensionToolTip(const CExtensionData& record) const;
    // The status an extension's tooltip names: its own, or for one not active that of the other
    // party of its told call.
    CString TooltipStatusText(const CExtensionData& record, int other) const;
    // " at orbit N" for a park slot (empty for none).
    static CString OrbitText(int slot);
    // "Connected to: held party\nStatus: its status" and its clock: the call an extension holds.
    CString HeldPartyText(int held, const CString& clock) const;
    // The records go with the link.
    void ForgetPartyCalls();
    // "Connected to: caller\nLine used: line\nStatus: status" and the line's duration (or the clock
    // given).
    CString LinePartnerText(int line, const CString& status) const;
    CString LinePartnerText(int line, const CString& status, const CString& clock) const;
    // Who holds a held party and where a parked one waits: from the told call when calls are told
    // (see RecordsTold), else as the hold queues and the park reports tell it (0: no one known).
    int HolderOf(int party) const;
    int ParkSlotOf(int party) const;
    // The tooltip of a line in no call: available (a VoIP line its number alone), an inbound or
    // outbound call, or inactive.
    static CString LineWithoutCallText(const CLineData& record);
    // "Caller: name - number\n" of a line's tooltip: its own caller, else for a line connected to
    // another line the caller id of that line.
    CString LineCallerText(const CLineData& data) const;
    // A line as a line's tooltip names a line it talks with: "number - line name".
    CString LinePartyName(int line) const;
    // An extension as a line's tooltip names it: "name - dial number".
    CString ExtensionTooltipName(int url) const;
    // An extension's as above; a general mailbox's its label and dial number.
    CString MailboxTooltipName(int url) const;
    void ShowExtensionStatus(SPartyStatusChange& change, const IsShown& isShown, int myExtension);
    // The extension's rows in the combined and the local tab show the image of its status (the
    // plain one where the extension has no image of that status group).
    void ShowExtensionImage(int party, int status);
    // The extension's record takes its status: the operator's own extension that starts to ring
    // is marked as called, and one on hook forgets its call. False when the party has no
    // extension record (nothing kept).
    bool KeepExtensionRecordOfStatus(int party, int status, int myExtension);
    void ShowLineStatus(SPartyStatusChange& change, bool inbound, const IsShown& isShown);
    // The record of the line the row shows is marked inbound.
    void MarkLineRowInbound(int row);
    // The line's row shows the image of its status: idle, not registered or busy.
    void ShowLineImage(int row, int status);
    // The line's record takes its status: a line on hook forgets its caller, and one whose status
    // carries no call its partner. A record of another line (none was found) is left alone and
    // logged.
    void KeepLineRecordOfStatus(int line, int status, CLineData record);
    // The caller an extension's record names for a relationship of the call type with the other
    // party: the other extension's name and number for an intercom call, else the line in use and
    // its caller id where one is known. An unknown call type is logged and changes nothing.
    void TakeRelationshipCaller(CExtensionData& record, int callType, int other) const;
    // A record as handed out (see the records above).
    CExtensionData HandedOut(const CExtensionData& stored) const;
    CLineData HandedOut(const CLineData& stored) const;
    // The rows of the tab (the list of tab 0 for a tab not known), for the writers above.
    CRowList& ExtensionListOfTab(int tabType);
    // The tab's row shows the party (the load).
    void ShowExtensionInRow(int tabType, int row, int url);
    void ShowLineInRow(int row, int line);
    // The line's row, when it has one, shows its record anew.
    void LineRecordChanged(int line);
    // The duration a line's tooltip ends with: its told call's clock, else the one its owner tells.
    CString LineCallDuration(const CLineData& data) const;

    const CClientOptions& m_options;
    ICallStatusPart* m_pCalls = nullptr;
    std::function<int64_t()> m_clock;
    CSiteDirectory m_siteDirectory;
    bool m_bInitialLoadFinished = false;
    int m_nCurrentView = 0;
    std::unordered_map<int, CExtensionData> m_extensionMap;
    std::array<CRowIndex, EXTENSION_TAB_COUNT> m_extensionIndexMaps;
    std::unordered_map<int, CLineData> m_lineMap;
    CRowIndex m_lineIndexMap;
    std::set<int> m_extensionImageKeys;
    std::array<CRowList, EXTENSION_TAB_COUNT> m_extensionLists;
    CRowList m_linesList;
    std::unordered_map<int, CallerIdEntry> m_callerIdMap;
    std::map<int, ParkedCallInfo> m_parkMap;
    // The calls as inferred from the statuses and reports, fed and asked only while no call records
    // are told (after m_clock, which it reads).
    CInferredCalls m_inferred{*this, m_clock};
    // The told calls, one per party of the directory at most.
    std::unordered_map<int, PartyCall> m_partyCalls;
    bool m_bRecordsTold = false;
};
