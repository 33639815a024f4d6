// CSiteModel: the status messages of the site's parties. Each updates the records, rows and images
// of the extension and line lists; the part that concerns the operator's own calls goes to my calls.
#include "SiteModel.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

using namespace ConsoleProtocol;

// ---- ExtensionStatusChanged (5).

void CSiteModel::OnExtensionStatusChanged(const SExtensionStatusChanged& changed, const IsShown& isShown,
                                          int myExtension)
{
    // Entries are applied one after the other in the order received, so a party listed twice ends
    // with its last status.
    for (const auto& change : changed.entries)
        ApplyExtensionStatus(change.url, change.status, isShown, myExtension);
}

// Works in a fixed order: links are dropped first, then the status may be replaced, the images are
// set, the record is stored, and my calls hear of it last. From the replacement on, status is the
// value applied, while change.reported keeps the one received.
void CSiteModel::ApplyExtensionStatus(int party, int status, const IsShown& isShown, int myExtension)
{
    PV_TRACE("CSiteModel::ApplyExtensionStatus");
    SPartyStatusChange change;
    change.party = party;
    change.reported = status;
    // A party whose status carries no call is linked to no one any more.
    if (!ExtensionStatusIncludesCallInfo(status))
    {
        SetItemDetails(party, -1);
        UpdateCallTimeRecords(false, party, -1);
    }

    // An extension that shows a known status does not fall back to unknown or invalid: such a
    // report is applied as ExtensionOffHook. One that already shows unknown or invalid, or has no
    // row in tab 0, takes the report as it is.
    CRowList<CExtensionData>& combined = GetExtensionListOfTab(0);
    int combinedRow = -1;
    if (combined.HasRows() && FindExtIndexFor(0, party, combinedRow))
    {
        CExtensionData shown = GetExtensionData(0, combinedRow);
        if ((status == ExtensionUnknown || status == ExtensionInvalid) &&
            shown.m_status != ExtensionUnknown && shown.m_status != ExtensionInvalid)
            status = ExtensionOffHook;
    }

    // Both rows stay -1 when the party is not shown, and the record is still passed to
    // SetExtensionData further down with that -1.
    int rows[2] = {-1, -1};
    const bool shown = isShown(party);
    if (shown)
    {
        // The image key is the base of the status group plus the party number, so a base of 2000
        // and party 101 would give 2101. A key without an image falls back to image 0.
        int key = ExtensionStatusGroupBase(status) + party;
        int image = GetExtensionImageKeys().count(key) ? key : 0;
        for (int tab = 0; tab < 2; ++tab)
        {
            if (tab == 0 && !combined.HasRows())
            {
                PV_LOG << "trying to access an item from empty list";
                continue;
            }
            if (FindExtIndexFor(tab, party, rows[tab]))
                GetExtensionListOfTab(tab).SetImage(rows[tab], image);
        }
    }

    change.status = status;
    change.bShown = shown;
    CExtensionData record = GetExtensionMapData(0, party);
    // Without a valid record nothing is stored, but my calls are still told, with the status and
    // bShown filled in and bRecorded not set here.
    if (!IsValidExtension(record.m_url))
    {
        if (m_pCalls)
            m_pCalls->OnPartyStatusChanged(change);
        return;
    }
    // Only the operator's own extension gets the call flag, when it starts ringing. The record is
    // a copy, so these changes count only once SetExtensionData has stored them.
    if (!record.m_bCallFlag && party == myExtension && status == ExtensionRinging)
        record.m_bCallFlag = true;
    else if (status == ExtensionOnHook)
        record.ResetCallInfo();
    record.m_status = status;
    SetExtensionData(0, rows[0], record);
    SetExtensionData(1, rows[1], record);
    // This tests the status after the replacement above, whereas the unlinking at the top tested
    // the reported one. It receives no record, so the new one has to be stored before the call.
    if (!ExtensionStatusIncludesCallInfo(status))
        ParseLinkCallRecords();

    change.bRecorded = true;
    if (m_pCalls)
        m_pCalls->OnPartyStatusChanged(change);
}

// ---- LineStatusChanged (6).

void CSiteModel::OnLineStatusChanged(const SLineStatusChanged& changed, const IsShown& isShown)
{
    PV_TRACE("CSiteModel::OnLineStatusChanged");
    const int line = changed.lineNumber;
    const int status = changed.status;
    const int inbound = changed.inbound;
    SPartyStatusChange change;
    change.bLine = true;
    change.party = line;
    change.reported = status;
    // A line's status is never replaced, so reported and applied status are the same here.
    change.status = status;
    if (!LineStatusIncludesCallInfo(status))
    {
        SetItemDetails(line, -1);
        UpdateCallTimeRecords(false, line, -1);
    }

    int row = -1;
    const bool hasRow = FindLineIndexFor(line, row);
    // A zero leaves the stored inbound flag as it was. The flag is stored at once because the
    // record is fetched again further down, and that copy must already contain it.
    if (inbound != 0 && hasRow)
    {
        CLineData record = GetLineData(row);
        record.m_bInbound = 1;
        SetLineData(row, record);
    }

    // A line of type -1 keeps its image and stored status. The unlinking and the inbound flag
    // above have been applied by then, and my calls still get the status.
    if (GetLineType(line) == -1)
    {
        PV_LOG << "Line type for line " << line << " is -1";
        if (m_pCalls)
            m_pCalls->OnPartyStatusChanged(change);
        return;
    }
    const bool shown = isShown(line);
    change.bShown = shown;
    if (hasRow && shown)
    {
        // Busy is the default, so a status not named below shows the line as busy.
        int image = LINE_IMAGE_BUSY;
        if (status == LineUnknown || status == LineInvalid || status == LineOnHook)
            image = LINE_IMAGE_IDLE;
        else if (status == LineNotRegistered)
            image = LINE_IMAGE_NOT_REGISTERED;
        GetLinesList().SetImage(row, image);
    }

    // A line without a row is taken from the map. The number is compared because the record that
    // comes back may not be this line's, and storing it would then change the wrong one.
    CLineData record = hasRow ? GetLineData(row) : GetLineMapData(line);
    if (record.m_lineNumber == line)
    {
        if (status == LineOnHook)
            record.ResetCallerInfo();
        // Caller details are cleared only on hook, but the connected party is cleared for every
        // status without a call, matching the unlinking above.
        if (!LineStatusIncludesCallInfo(status))
            record.m_connectedTo = -1;
        record.m_status = status;
        SetLineData(row, record);
    }
    else
    {
        PV_LOG_ERR << "no record of line " << line << "; its status is not kept";
    }

    if (!LineStatusIncludesCallInfo(status))
        ParseLinkCallRecords();

    change.bRecorded = true;
    if (m_pCalls)
        m_pCalls->OnPartyStatusChanged(change);
}

// ---- RelationshipStatus (29).

void CSiteModel::OnRelationshipStatus(const SRelationshipStatus& relations)
{
    PV_TRACE("CSiteModel::OnRelationshipStatus");
    for (const auto& relation : relations.entries)
    {
        const int extension = relation.extension;
        const int other = relation.otherParty;
        const int callType = relation.callType;
        // Two linked lines are noted before the check below, so this happens even while the
        // initial load is running or the extension list is empty.
        if (IsValidLine(extension) && IsValidLine(other))
            UpdateCallTimeRecords(true, extension, other);
        if (!GetExtensionListOfTab(0).HasRows() || !IsInitialLoadFinished())
            continue;
        CExtensionData record = GetExtensionMapData(0, extension);
        if (!IsValidExtension(record.m_url))
            continue;
        record.m_callType = callType;
        // In an intercom call the other party is an extension, so its own record supplies the
        // caller: extension 204 gives its name and the number "204".
        if (callType == CallTypeIntercom)
        {
            CExtensionData otherRecord = GetExtensionMapData(0, other);
            if (IsValidExtension(otherRecord.m_url))
            {
                record.m_callerName = otherRecord.m_name;
                record.m_callerNumber.Format("%d", otherRecord.m_url);
            }
        }
        else if (callType == CallTypeNone || callType == CallTypeInbound || callType == CallTypeOutbound)
        {
            // For these call types the other party is stored as the line in use, and the caller is
            // looked up under it. With no caller ID entry the record keeps its earlier name and
            // number.
            record.m_lineInUse = other;
            auto it = GetCallerIdMap().find(other);
            if (it != GetCallerIdMap().end())
            {
                record.m_callerName = it->second.name;
                record.m_callerNumber = it->second.number;
            }
        }
        else
        {
            // The unknown type is only logged; record.m_callType already has it and is stored
            // below.
            PV_LOG_ERR << "Unknown call type.";
        }
        // Tab 0 is written through its row if it has one, otherwise straight to the map, so an
        // extension that is not listed keeps its call data too. The remaining tabs are updated
        // only where they list the extension.
        int row = -1;
        if (FindExtIndexFor(0, extension, row))
            SetExtensionData(0, row, record);
        else
            SetExtensionMapData(record);
        for (int tab = 1; tab < EXTENSION_TAB_COUNT; ++tab)
            if (FindExtIndexFor(tab, extension, row))
                SetExtensionData(tab, row, record);
    }
}
