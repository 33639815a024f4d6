// The initial load: the site's directory becomes the records and rows of the model.
#include "PardovanceAttendantClientCore.h"

#include "ClientSettings.h"
#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "MainMenuRules.h"
#include "NumberingPlan.h"
#include "TextToInt.h"
#include "UserDataAccessManager.h"

namespace
{
// Turns the site directory into the console's records, tab rows and line rows, then announces this
// user's presence over the link. The message handler and direct callers share one routine, whose
// mode separates a first load (0) from a reload (nonzero). It resets transient state, takes this
// extension's identity, then walks local extensions, remote extensions, ring groups and lines. For
// each accepted entry the record is stored first and a row added only if the view shows it. The
// finished flag is set once the lists are filled.
const int kIconGroups[] = {ICON_GROUP_RINGING,   ICON_GROUP_ON_HOOK, ICON_GROUP_BUSY,    ICON_GROUP_HOLDING,
                           ICON_GROUP_VOICEMAIL, ICON_GROUP_DND,     ICON_GROUP_INACTIVE};
}

LRESULT CPardovanceAttendantClientCore::OnReloadInitialData(WPARAM, LPARAM)
{
    // Mode 1 empties the existing rows first, so the load does not stop at its check for rows
    // already present.
    return LoadInitialDataFromComlink(1, 0);
}

// Returns 0 when the load is done or tab 0 already has rows, and -1 when there is no link.
LRESULT CPardovanceAttendantClientCore::LoadInitialDataFromComlink(WPARAM wParam, LPARAM /*lParam*/)
{
    PV_TRACE("CPardovanceAttendantClientDlg::LoadInitialDataFromComlink");
    const int mode = static_cast<int>(wParam);
    m_pView->KillTimer(TIMER_JOIN_REPLY);
    StopDialogThreads();
    PV_LOG << "Clear all FLASH queues";
    if (mode == 0)
    {
        m_allExtRingingFlashQueue.clear();
        m_localExtRingingFlashQueue.clear();
        m_lineRingingFlashQueue.clear();
        m_lineHoldFlashQueue.clear();
    }
    else
    {
        // Drops rows and indexes but not the directory, which the loops below read again to
        // rebuild the lists.
        m_site.ClearRows();
    }
    m_strLastDialledNumber = CString();
    m_strNumberBeingDialled = CString();

    // Tab 0 receives a row for each extension shown, so rows here mean the lists are already
    // filled and a second pass would append duplicates.
    if (m_site.GetExtensionListOfTab(0).HasRows())
        return 0;
    if (!m_pComlink)
        return -1;
    CSiteDirectory& directory = m_site.GetSiteDirectory();

    // Sorting must come before the loops: rows are appended in directory order, so this sets the
    // order seen in the tabs.
    directory.SortExtensions(m_bSortByNumber);
    m_site.GetExtensionImageKeys().clear();
    // Each local extension gets seven keys, one per icon group. URL id 12, for example, yields
    // ICON_GROUP_RINGING + 12, ICON_GROUP_ON_HOOK + 12 and so on.
    for (const CSiteDirectory::ExtensionEntry& entry : directory.Extensions())
        for (int base : kIconGroups)
            m_site.GetExtensionImageKeys().insert(base + entry.nExtensionURL);

    m_myExtension = directory.GetMyExtensionURL();
    m_myDialNumber = directory.GetMyExtensionDialNumber();
    // A dial number of 0 counts as not supplied by the directory, so the extension text held by
    // this object is used instead.
    if (m_myDialNumber == 0)
        m_myDialNumber = TextToInt(m_strExtension.str());
    m_bMySipPhone = directory.IsMyExtensionSIP();
    CString tooltip;
    // The resource string serves as the format and must hold exactly one integer placeholder for
    // the dial number.
    tooltip.Format(ConsoleLoadString(IDS_TRAY_TOOLTIP).GetString(), m_myDialNumber);
    m_pView->SetTrayTip(tooltip);

    // Local extensions.
    for (const CSiteDirectory::ExtensionEntry& entry : directory.Extensions())
    {
        const int base = ExtensionStatusGroupBase(entry.nStatus);
        PV_LOG << "iconStatus: " << base << ", (*ExIt).nExtensionURL: " << entry.nExtensionURL
               << ", (*ExIt).nStatus: " << entry.nStatus;
        // A status that maps to group 0 has no icon, so the extension gets neither a record nor a
        // row in this pass.
        if (base == 0)
            continue;
        const int key = base + entry.nExtensionURL;
        // Passes only if the status's group is listed in kIconGroups; a new group must be added
        // there or its extensions are skipped.
        if (!m_site.GetExtensionImageKeys().count(key))
            continue;
        CExtensionData record;
        record.m_url = entry.nExtensionURL;
        record.m_name = entry.userName;
        record.m_status = entry.nStatus;
        record.m_nDialNumber = TextToInt(entry.displayNumber.str());
        // Stored before the view check, so a hidden extension still has its record for lookups.
        m_site.SetExtensionMapData(record);
        if (IsViewEnabled(record.m_url))
        {
            int row = m_site.GetExtensionListOfTab(0).InsertItem(
                m_site.GetExtensionListOfTab(0).GetItemCount(), record.m_name, key);
            // The record is filed under the row InsertItem returned, and each tab has its own row
            // number, so the two must not be mixed.
            m_site.InsertExtensionData(0, row, record);
            row = m_site.GetExtensionListOfTab(1).InsertItem(m_site.GetExtensionListOfTab(1).GetItemCount(),
                                                             record.m_name, key);
            m_site.InsertExtensionData(1, row, record);
            // A ringing extension is queued once for each of its two rows, the combined tab and
            // the local tab; hidden extensions are not queued.
            if (entry.nStatus == ExtensionRinging)
            {
                AddToExtensionRingingQueue(record.m_url, entry.nStatus, true);
                AddToExtensionRingingQueue(record.m_url, entry.nStatus, false);
            }
        }
        PV_LOG << "extension: " << m_myExtension << ", info received: number: " << record.m_url
               << ", name: " << record.m_name << ", ExtStatus : " << entry.nStatus << "/"
               << ExtensionStatusName(entry.nStatus);
    }

    // Remote extensions and ring groups: one icon each, keyed by the URL id.
    auto loadResources =
        [this](const std::vector<CSiteDirectory::ResourceEntry>& table, int tabType, const char* label)
    {
        for (const CSiteDirectory::ResourceEntry& entry : table)
        {
            CExtensionData record;
            record.m_url = TextToInt(entry.szURL.str());
            record.m_name = entry.szName;
            record.m_nDialNumber = entry.nNumber;
            record.m_status = 0;
            // The id is parsed from text, so an entry that is neither a valid remote extension nor
            // a valid ring group is dropped before it can create a record.
            if (!(IsValidRemoteExtension(record.m_url) || IsValidRingGroup(record.m_url)))
                continue;
            m_site.SetExtensionMapData(record);
            if (IsViewEnabled(record.m_url))
            {
                // The image key is the bare URL id with no group base, so it does not depend on
                // status as a local extension's key does.
                int row = m_site.GetExtensionListOfTab(0).InsertItem(
                    m_site.GetExtensionListOfTab(0).GetItemCount(), record.m_name, record.m_url);
                m_site.InsertExtensionData(0, row, record);
                row = m_site.GetExtensionListOfTab(tabType).InsertItem(
                    m_site.GetExtensionListOfTab(tabType).GetItemCount(), record.m_name, record.m_url);
                m_site.InsertExtensionData(tabType, row, record);
            }
            PV_LOG << "extension: " << m_myExtension << label << record.m_url << ", name: " << record.m_name
                   << ", ExtStatus : " << 0 << "/"
                   << "Unknown";
        }
    };
    loadResources(directory.RemoteExtensions(), 2, ", info received: number: ");
    loadResources(directory.RingGroups(), 3, ", group ring received: number: ");

    // Lines, in the directory's order.
    for (const CSiteDirectory::LineEntry& entry : directory.Lines())
    {
        CLineData record;
        record.m_lineType = entry.lineType;
        record.m_lineNumber = entry.nLine;
        record.m_linePhoneNumber = entry.lineName;
        record.m_status = entry.nStatus;
        record.m_bInbound = entry.bInbound ? 1 : 0;
        m_site.SetLineMapData(record);
        if (!IsViewEnabled(record.m_lineNumber))
            continue;
        // Stays in force for a status that no case below names.
        int image = LINE_IMAGE_RINGING_A;
        switch (entry.nStatus)
        {
        case LineUnknown:
        case LineInvalid:
        case LineOnHook:
            image = LINE_IMAGE_IDLE;
            break;
        case LineRinging:
            // The queue holds line numbers, not rows, so the line can be queued before its row
            // exists.
            AddToLineRingingQueue(record.m_lineNumber, entry.nStatus);
            image = LINE_IMAGE_IDLE;
            break;
        case LinePlayingOGM:
        case LineConnected:
        case LineVoiceMail:
            image = LINE_IMAGE_BUSY;
            break;
        case LineHolding:
        case LineParked:
        case LineHoldNotify:
            AddToLineHoldQueue(record.m_lineNumber, entry.nStatus);
            image = LINE_IMAGE_IDLE;
            break;
        case LineNotRegistered:
            image = LINE_IMAGE_NOT_REGISTERED;
            break;
        default:
            break;
        }
        const CString text =
            LineLabel(entry.lineType, entry.lineName, record.GetDisplayNumber(), m_bLinesAsPhones, true);
        int row = m_site.GetLinesList().InsertItem(m_site.GetLinesList().GetItemCount(), text, image);
        // Maps the line number to its row; hidden lines never reach this and have a record but no
        // index entry.
        m_site.GetLineIndex().Set(record.m_lineNumber, row);
        m_site.InsertLineData(row, record);
        PV_LOG << "extension: " << m_myExtension << ", line info received: lineName: " << entry.lineName
               << ", LineStatus :" << entry.nStatus << "/" << LineStatusName(entry.nStatus);
    }

    // The stored view choices, merged with what the server reported.
    VerifyShowSettings();
    SaveViewPreferences();
    m_pView->OnInitialLoadApplied();

    // Must follow the loops above, since status changes are shown once this is set and need the
    // rows in place.
    m_site.SetInitialLoadFinished(true);

    ConsoleProtocol::SOnlineStatusNotification online;
    CString own;
    own.Format("%d", m_myExtension);
    // The notification carries the URL id as text, while the request below takes it as a number.
    online.url = own;
    online.online = m_bAvailableForChat ? 1 : 0;
    SendRecord(online, true);
    ConsoleProtocol::SOnlineStatusRequest request;
    request.dialNumber = m_myDialNumber;
    request.url = m_myExtension;
    SendRecord(request, true);

    if (!m_bWizardMode)
    {
        // User data is opened under the dial number on a first load only, and only if no instance
        // exists; a reload keeps the current one. It precedes the phonebook fill.
        if (mode == 0 && !UserDataAccessManager::Instance())
        {
            CString dial;
            dial.Format("%d", m_myDialNumber);
            UserDataAccessManager::InitInstance(dial.str());
        }
        m_pView->PopulatePhonebook();
    }
    // The caption shows the presence just announced; the server's answer confirms it.
    SetMyCaption(m_bAvailableForChat);
    UpdateDemandTimers();
    return 0;
}
