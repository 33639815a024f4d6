// CSiteModel: the status messages of the site's parties. The site table keeps each status and tells
// what it did; from that the records, rows and images of the extension and line lists follow, and
// my calls are told.
#include "SiteModel.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

using namespace ConsoleProtocol;

// ---- Before the initial load is taken over, the table alone.

void CSiteModel::UpdateDirectoryStatus(const SExtensionStatusChanged& changed)
{
    m_siteDirectory.Apply(changed);
}

void CSiteModel::UpdateDirectoryStatus(const SLineStatusChanged& changed)
{
    m_siteDirectory.Apply(changed);
}

// ---- ExtensionStatusChanged (5).

void CSiteModel::OnExtensionStatusChanged(const SExtensionStatusChanged& changed, const IsShown& isShown,
                                          int myExtension)
{
    for (SPartyStatusChange& change : m_siteDirectory.Apply(changed))
        ShowExtensionStatus(change, isShown, myExtension);
}

void CSiteModel::ShowExtensionStatus(SPartyStatusChange& change, const IsShown& isShown, int myExtension)
{
    PV_TRACE("CSiteModel::ShowExtensionStatus");
    const int party = change.party;
    const int status = change.status;
    // A party whose status carries no call is linked to no one any more.
    if (!ExtensionStatusIncludesCallInfo(status))
        SetItemDetails(party, -1);
    // The calls are inferred from the statuses while none are told.
    if (!RecordsTold())
        m_inferred.OnExtensionStatus(party, status);

    change.bShown = isShown(party);
    if (change.bShown)
        ShowExtensionImage(party, status);
    if (change.bRecorded && KeepExtensionRecordOfStatus(party, status, myExtension) &&
        !ExtensionStatusIncludesCallInfo(status))
        ParseLinkCallRecords(); // the inferred links only
    if (m_pCalls)
        m_pCalls->OnPartyStatusChanged(change);
}

void CSiteModel::ShowExtensionImage(int party, int status)
{
    const int key = ExtensionStatusGroupBase(status) + party;
    const int image = GetExtensionImageKeys().count(key) ? key : 0;
    for (int tab = 0; tab < 2; ++tab)
    {
        if (tab == 0 && !GetExtensionListOfTab(0).HasRows())
        {
            PV_LOG << "trying to access an item from empty list";
            continue;
        }
        int row = -1;
        if (FindExtIndexFor(tab, party, row))
            ExtensionListOfTab(tab).SetImage(row, image);
    }
}

bool CSiteModel::KeepExtensionRecordOfStatus(int party, int status, int myExtension)
{
    CExtensionData record = GetExtensionMapData(0, party);
    if (!IsValidExtension(record.m_url))
        return false;
    if (!record.m_bCallFlag && party == myExtension && status == ExtensionRinging)
        record.m_bCallFlag = true;
    else if (status == ExtensionOnHook)
        record.ResetCallInfo();
    // Every tab that shows the party follows, the remote and ring group tabs too.
    SetExtensionRecord(record);
    return true;
}

// ---- LineStatusChanged (6).

void CSiteModel::OnLineStatusChanged(const SLineStatusChanged& changed, const IsShown& isShown)
{
    PV_TRACE("CSiteModel::OnLineStatusChanged");
    for (SPartyStatusChange& change : m_siteDirectory.Apply(changed))
        ShowLineStatus(change, changed.inbound != 0, isShown);
}

void CSiteModel::ShowLineStatus(SPartyStatusChange& change, bool inbound, const IsShown& isShown)
{
    const int line = change.party;
    const int status = change.status;
    // A line whose status carries no call is linked to no one any more.
    if (!LineStatusIncludesCallInfo(status))
        SetItemDetails(line, -1);
    // The calls are inferred from the statuses while none are told.
    if (!RecordsTold())
        m_inferred.OnLineStatus(line, status, change.previous, change.bRecorded);

    int row = -1;
    const bool hasRow = FindLineIndexFor(line, row);
    if (inbound && hasRow)
        MarkLineRowInbound(row);

    if (!change.bRecorded)
    {
        PV_LOG << "no line " << line << " in the site's table";
        if (m_pCalls)
            m_pCalls->OnPartyStatusChanged(change);
        return;
    }
    change.bShown = isShown(line);
    if (hasRow && change.bShown)
        ShowLineImage(row, status);
    KeepLineRecordOfStatus(line, status, hasRow ? GetLineData(row) : GetLineMapData(line));

    if (!LineStatusIncludesCallInfo(status))
        ParseLinkCallRecords(); // the inferred links only
    if (m_pCalls)
        m_pCalls->OnPartyStatusChanged(change);
}

void CSiteModel::MarkLineRowInbound(int row)
{
    CLineData record = GetLineData(row);
    record.m_bInbound = 1;
    SetLineRecord(record);
}

void CSiteModel::ShowLineImage(int row, int status)
{
    int image = LINE_IMAGE_BUSY;
    if (status == LineUnknown || status == LineInvalid || status == LineOnHook)
        image = LINE_IMAGE_IDLE;
    else if (status == LineNotRegistered)
        image = LINE_IMAGE_NOT_REGISTERED;
    m_linesList.SetImage(row, image);
}

void CSiteModel::KeepLineRecordOfStatus(int line, int status, CLineData record)
{
    if (record.m_lineNumber != line)
    {
        PV_LOG_ERR << "no record of line " << line << "; its call part is not kept";
        return;
    }
    if (status == LineOnHook)
        record.ResetCallerInfo();
    if (!LineStatusIncludesCallInfo(status))
        record.m_connectedTo = -1;
    SetLineRecord(record);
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
        if (IsValidLine(extension) && IsValidLine(other))
            UpdateCallTimeRecords(true, extension, other);
        // A line in a general mailbox: the mailbox its tooltip names.
        if (IsValidGeneralMailbox(extension) && IsValidLine(other))
        {
            SetMailboxOf(other, extension);
            continue;
        }
        if (!GetExtensionListOfTab(0).HasRows())
            continue;
        CExtensionData record = GetExtensionMapData(0, extension);
        if (!IsValidExtension(record.m_url))
            continue;
        record.m_callType = callType;
        TakeRelationshipCaller(record, callType, other);
        SetExtensionRecord(record);
    }
}

void CSiteModel::TakeRelationshipCaller(CExtensionData& record, int callType, int other) const
{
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
        record.m_lineInUse = other;
        auto it = m_callerIdMap.find(other);
        if (it != m_callerIdMap.end())
        {
            record.m_callerName = it->second.name;
            record.m_callerNumber = it->second.number;
        }
    }
    else
    {
        PV_LOG_ERR << "Unknown call type.";
    }
}
