// CSiteModel: the site's directory as the link loads it, and the initial load: the directory made
// into the records and the rows.
#include "SiteModel.h"

#include "CACChatClient.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "MainMenuRules.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

namespace
{
// Turns the loaded site directory into the records the model keeps and the rows of the extension
// and line lists. The directory is loaded first; LoadRows then sorts it, rebuilds the set of image
// keys and walks local extensions, remote extensions, ring groups and lines in that order. Each
// accepted entry gets a record, and those that pass the caller's filter get rows as well. Shown
// parties that ring or are held are handed back in LoadedStates. A local extension's image key is
// a group base from this table plus its URL id, so one number selects both the status icon and the
// extension.
const int kIconGroups[] = {ICON_GROUP_RINGING,   ICON_GROUP_ON_HOOK, ICON_GROUP_BUSY,    ICON_GROUP_HOLDING,
                           ICON_GROUP_VOICEMAIL, ICON_GROUP_DND,     ICON_GROUP_INACTIVE};
}

void CSiteModel::LoadDirectory(const SiteDirectoryLoad& load)
{
    m_siteDirectory.Load(load);
}

void CSiteModel::ForgetOwnExtension()
{
    m_siteDirectory.ForgetOwnExtension();
}

void CSiteModel::ClearDirectory()
{
    // Also returns the model to inferred calls until the next PartyCallStatus, so no told call
    // outlives the directory that knew its party.
    ForgetPartyCalls();
    m_siteDirectory.Clear();
}

void CSiteModel::ResetDirectory()
{
    ForgetPartyCalls();
    // Assigns a newly constructed directory, so the result does not depend on what Clear() resets.
    m_siteDirectory = CSiteDirectory();
}

// Rows are inserted at the current item count and the lists are not emptied here, so running this
// on filled lists would add the shown parties again.
CSiteModel::LoadedStates CSiteModel::LoadRows(const std::function<bool(int party)>& isShown,
                                              bool linesAsPhones, int myExtension)
{
    PV_TRACE("CSiteModel::LoadRows");
    LoadedStates loaded;
    CSiteDirectory& directory = m_siteDirectory;
    // Must precede the loops: the rows take their order from Extensions().
    directory.SortExtensions(m_options.m_bSortByNumber);
    // Rebuilt from the current extensions: three of them give up to 21 keys, seven groups each.
    // Later image changes look their key up here and fall back to image 0 when it is absent.
    m_extensionImageKeys.clear();
    for (const CSiteDirectory::ExtensionEntry& entry : directory.Extensions())
        for (int base : kIconGroups)
            m_extensionImageKeys.insert(base + entry.nExtensionURL);

    // Local extensions.
    for (const CSiteDirectory::ExtensionEntry& entry : directory.Extensions())
    {
        const int base = ExtensionStatusGroupBase(entry.nStatus);
        PV_LOG << "iconStatus: " << base << ", (*ExIt).nExtensionURL: " << entry.nExtensionURL
               << ", (*ExIt).nStatus: " << entry.nStatus;
        // A status without an icon group leaves the extension with neither record nor row.
        if (base == 0)
            continue;
        const int key = base + entry.nExtensionURL;
        if (!m_extensionImageKeys.count(key))
            continue;
        CExtensionData record;
        record.m_url = entry.nExtensionURL;
        record.m_name = entry.userName;
        record.m_nDialNumber = TextToInt(entry.displayNumber.str());
        SetExtensionRecord(record);
        if (isShown(record.m_url))
        {
            // Local extensions go into tabs 0 and 1. Each list returns its own row index, so each
            // insert needs its own ShowExtensionInRow.
            int row =
                ExtensionListOfTab(0).InsertItem(GetExtensionListOfTab(0).GetItemCount(), record.m_name, key);
            ShowExtensionInRow(0, row, record.m_url);
            row =
                ExtensionListOfTab(1).InsertItem(GetExtensionListOfTab(1).GetItemCount(), record.m_name, key);
            ShowExtensionInRow(1, row, record.m_url);
            if (entry.nStatus == ExtensionRinging)
                loaded.ringingExtensions.push_back(record.m_url);
        }
        PV_LOG << "extension: " << myExtension << ", info received: number: " << record.m_url
               << ", name: " << record.m_name << ", ExtStatus : " << entry.nStatus << "/"
               << ExtensionStatusName(entry.nStatus);
    }

    // Remote extensions and ring groups: one icon each, keyed by the URL id.
    auto loadResources =
        [this, &isShown, myExtension](const std::vector<CSiteDirectory::ResourceEntry>& table, int tabType,
                                      const char* label)
    {
        for (const CSiteDirectory::ResourceEntry& entry : table)
        {
            CExtensionData record;
            record.m_url = TextToInt(entry.szURL.str());
            record.m_name = entry.szName;
            record.m_nDialNumber = entry.nNumber;
            // Checked before anything is stored, so an id of another kind leaves no record behind.
            if (!(IsValidRemoteExtension(record.m_url) || IsValidRingGroup(record.m_url)))
                continue;
            SetExtensionRecord(record);
            if (isShown(record.m_url))
            {
                int row = ExtensionListOfTab(0).InsertItem(GetExtensionListOfTab(0).GetItemCount(),
                                                           record.m_name, record.m_url);
                ShowExtensionInRow(0, row, record.m_url);
                // Tab 0 collects every kind; the second row goes to the kind's own tab, 2 for
                // remote extensions and 3 for ring groups.
                row = ExtensionListOfTab(tabType).InsertItem(GetExtensionListOfTab(tabType).GetItemCount(),
                                                             record.m_name, record.m_url);
                ShowExtensionInRow(tabType, row, record.m_url);
            }
            PV_LOG << "extension: " << myExtension << label << record.m_url << ", name: " << record.m_name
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
        record.m_bInbound = entry.bInbound ? 1 : 0;
        // Stored before the filter: KeepLineRecordOfStatus falls back to this record when a line
        // has no row.
        SetLineRecord(record);
        if (!isShown(record.m_lineNumber))
            continue;
        // Remains only for a status the switch does not name.
        int image = LINE_IMAGE_RINGING_A;
        switch (entry.nStatus)
        {
        case LineUnknown:
        case LineInvalid:
        case LineOnHook:
            image = LINE_IMAGE_IDLE;
            break;
        case LineRinging:
            // The row starts idle; the caller learns from this list which lines ring.
            loaded.ringingLines.emplace_back(record.m_lineNumber, entry.nStatus);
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
            // The status goes along so the caller can tell holding, parked and hold-notify apart.
            loaded.heldLines.emplace_back(record.m_lineNumber, entry.nStatus);
            image = LINE_IMAGE_IDLE;
            break;
        case LineNotRegistered:
            image = LINE_IMAGE_NOT_REGISTERED;
            break;
        default:
            break;
        }
        const CString text =
            LineLabel(entry.lineType, entry.lineName, record.GetDisplayNumber(), linesAsPhones, true);
        int row = m_linesList.InsertItem(m_linesList.GetItemCount(), text, image);
        ShowLineInRow(row, record.m_lineNumber);
        PV_LOG << "extension: " << myExtension << ", line info received: lineName: " << entry.lineName
               << ", LineStatus :" << entry.nStatus << "/" << LineStatusName(entry.nStatus);
    }
    return loaded;
}
