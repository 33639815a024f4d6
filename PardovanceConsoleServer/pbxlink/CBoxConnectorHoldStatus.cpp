// "HOLDSTATUS=" reports: the park slots and the hold queues of one unit's extensions. Each held
// party also becomes a relationship with the extension it is held against.
#include "CBoxConnector.h"

#include "HoldStatusParser.h"
#include "Logger.h"

void CBoxConnector::ProcessHoldStatus(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessHoldStatus");
    PV_LOG_DETAIL << "Queue status: " << text;

    HoldStatusReport report;
    if (!CHoldStatusParser::Parse(text, report))
    {
        PV_ASSERT_TEXT("HoldQueue data is not valid format");
        return;
    }
    if (!m_bAllStatusesInitialised)
        SetBoxHoldStatusInitialised(report.box);

    ISiteStateLink* users = m_services.pSiteState;
    // The relationships are published once, after every entry of the report has been applied:
    // publishing the whole table after each entry costs the table's size per entry, which a long
    // report (thousands of entries in one frame) turns into minutes of work and gigabytes of log.
    // The consoles end up with the same relationships either way.
    bool bHeldParties = false;
    for (const HoldStatusEntry& entry : report.entries)
    {
        if (entry.kind == HoldStatusEntry::PARK_SLOT)
        {
            if (entry.parkValueValid && users)
                users->SetParkQueueSlotValue(entry.key, entry.parkValue);
            continue;
        }
        if (users)
            users->ClearExtensionHoldQueue(entry.key);
        if (entry.empty)
            continue;
        if (!users)
            continue;
        users->SetExtensionHoldQueue(entry.key, entry.items);
        for (const HoldQueueItem& item : entry.items)
            users->AddRelationship(RelationshipStatusStruct{entry.key, item.m_number, 0});
        bHeldParties = true;
    }
    if (bHeldParties)
    {
        users->PublishExtensionStatus();
        users->PublishLineStatus();
        users->PublishRelationships();
    }

    if (!report.complete)
    {
        PV_ASSERT_NOTEXT();
        PV_LOG_ERR << "HoldQueue data " << text << " is not  valid format";
        return;
    }

    if (!m_bAllStatusesInitialised && CheckIfAllBoxStatusesAreInitialized())
    {
        ReportReply(EV_STATUSES_INITIALISED);
        m_bAllStatusesInitialised = true;
    }
    if (users)
    {
        users->PublishParkSlots();
        users->PublishHoldQueues();
    }
}
