// What the lists show of calls: the caller ids of the lines and of the own calls, how an own call
// shows a number (a resource's dial number, grouped), and the durations of the call links and holds
// that the lists' tooltips show.
//
// Used on the window's thread only. The site model keeps the caller ids; this writes the own calls'
// rows it is given.
#pragma once

#include "ExtensionData.h"
#include "HoldQueueParser.h"
#include "LineData.h"
#include "MyCallsRows.h"
#include "SiteModel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CCallTexts
{
public:
    struct SOwn
    {
        // Seconds since 1970.
        std::function<int64_t()> clock;
        // The operator's own extension (its URL id).
        std::function<int()> ownExtension;
        // Whether a link to the Communications Manager exists (the dial numbers are known).
        std::function<bool()> isLinked;
        // The hold queues of every extension, each party with since when this console saw it held.
        std::function<const HoldQueueMap&()> holdQueues;
    };

    CCallTexts(CSiteModel& site, CMyCallsRows& rows, SOwn own);

    // ---- Durations of the call links (the site model keeps the links).
    CString GetDurationStringForExtension(const CExtensionData& data) const;
    CString GetDurationStringForLine(const CLineData& data) const;
    // The duration the own call with the party shows ("00:00" when there is none).
    CString GetDurationForMyCall(int party) const;

    // ---- Caller id.
    // The operator dials the number (the dial string, with any hunt group's access code) to call
    // the named party: a call the PBX then reports placed to that number shows the name. The last
    // kMaxDialledParties dials are kept.
    void NoteDialledParty(const CString& dialString, const CString& name);
    static constexpr size_t kMaxDialledParties = 16;
    // A caller id as the console keeps it: a call placed through a hunt group shows the number
    // dialled, without the group's access code, and the party the operator dialled it for.
    CMyCallsRows::CallerId AsReceived(const CString& name, const CString& number) const;
    // The party the operator last dialled the number for (with or without a hunt group's access
    // code); empty when none.
    CString DialledPartyName(const CString& number) const;
    void AddCallId(int party, const CString& name, const CString& number);
    // AddCallId with these values would change nothing: the map, the line's row and the own calls
    // hold them already.
    bool IsCallIdApplied(int party, const CString& name, const CString& number) const;
    void UpdateCallId(int party, const CString& name, const CString& number);
    void RemoveCallIdFor(int party);
    // The parts of a caller id that are known (not empty) replace those of the own call's; a known
    // number that is another than the call's brings its name, also an empty one.
    void TakeCallerId(int row, const CMyCallsRows::CallerId& known);
    // Who the party is as far as the site knows: a line's caller id, an extension's name and dial
    // number; false when nothing of it is known.
    bool CallerOf(int party, CString& name, CString& number) const;
    // How the own calls show a number: a resource's dial number, grouped.
    CString CallerNumberText(const CString& number) const;
    // The extension that holds the party, as the hold queues report it; 0 when none does (a party
    // only queued at a busy extension is held by no one).
    int HolderOf(int party) const;
    // The party the extension holds that it put on hold last, as the hold queues report it; 0 when
    // it holds none (parties only queued at it are not held by it).
    int HeldBy(int holder) const;

private:
    int64_t Now() const { return m_own.clock(); }
    int MyExtension() const { return m_own.ownExtension(); }
    CString GetDurationStringCommon(int caller1, int caller2) const;
    // How long the party has been held in a hold queue: false when it is in none.
    bool GetHoldDuration(int party, CString& text) const;
    // How long the party has waited in its park slot, from when the Communications Manager first
    // found it there (as Park Orbits counts it): false when it is in none.
    bool GetParkDuration(int party, CString& text) const;
    void UpdateMyCallsWithCallIDInfo();
    // The caller id the site knows of the party of an own call (carriage returns made blanks);
    // false when it has none.
    bool CallerIdForMyCall(int row, CMyCallsRows::CallerId& caller) const;

    void KeepCallId(int party, const CMyCallsRows::CallerId& caller);
    // The digits without the longest access code of a hunt group that leaves digits to dial.
    std::string WithoutAccessCode(const std::string& digits) const;

    CSiteModel& m_site;
    CMyCallsRows& m_listCurrentCalls;
    SOwn m_own;
    // The digits of the last numbers dialled for a named party, oldest first.
    std::vector<std::pair<std::string, CString>> m_dialledParties;
};
