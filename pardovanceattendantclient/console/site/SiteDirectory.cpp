/*
 * Keeps the site's tables of extensions, lines, ring groups, hunt groups, general mailboxes and
 * remote extensions, and translates between dial numbers and URL ids. A load replaces the table of
 * its kind; status reports then change the entries in place and hand back what changed, with the
 * status before. Extensions and lines are found by id through position indexes, which are
 * invalidated wherever their table is emptied or reordered. The other tables are small lists that
 * are walked, with their URL ids kept as text and converted at each comparison.
 */
#include "SiteDirectory.h"

#include "Logger.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextToInt.h"

#include <algorithm>
#include <utility>

using namespace ConsoleProtocol;

namespace
{
// Leading and trailing blanks only; other white space stays.
void TrimSpaces(CString& text)
{
    text.Trim(" ");
}

int CompareNoCase(const CString& a, const CString& b)
{
    return a.CompareNoCase(b);
}

// The four resource loads share one layout.
template <class Load> std::vector<CSiteDirectory::ResourceEntry> ResourceEntries(const Load& load)
{
    std::vector<CSiteDirectory::ResourceEntry> entries;
    for (const auto& loaded : load.entries)
        entries.push_back(CSiteDirectory::ResourceEntry{loaded.dialNumber, loaded.name, loaded.url});
    return entries;
}

// Compares as numbers, unlike the lookup of local extensions, which compares the text. The first
// match wins; url may be null, and is left untouched when nothing matches.
bool FindResourceURL(const std::vector<CSiteDirectory::ResourceEntry>& table, const CString& dialNumber,
                     int* url)
{
    int number = TextToInt(dialNumber.str());
    for (const CSiteDirectory::ResourceEntry& entry : table)
        if (entry.nNumber == number)
        {
            if (url)
                *url = TextToInt(entry.szURL.str());
            return true;
        }
    return false;
}

// Empty when no entry has the id, so a caller can tell that from a dial number of 0.
CString FindResourceDialNumber(const std::vector<CSiteDirectory::ResourceEntry>& table, int url)
{
    CString text;
    for (const CSiteDirectory::ResourceEntry& entry : table)
        if (TextToInt(entry.szURL.str()) == url)
        {
            text.Format("%d", entry.nNumber);
            break;
        }
    return text;
}
} // namespace

void CSiteDirectory::Load(const SInitialExtensionLoad& load)
{
    PV_TRACE("CSiteDirectory::Load(extensions)");
    m_extensions.clear();
    m_extensionPositions.Invalidate();
    // Zero stands for "not found yet" in the loop below, so both must be reset before it for a new
    // load to determine them again.
    m_myExtensionURL = 0;
    m_myExtensionDialNumber = 0;
    for (const auto& loaded : load.entries)
    {
        ExtensionEntry entry;
        entry.nExtensionURL = loaded.url;
        const CString& userExt = loaded.ownExtension;
        entry.userName = loaded.name;
        entry.displayNumber = loaded.dialNumber;
        TrimSpaces(entry.userName);
        PV_LOG << "nExtensionURL: " << entry.nExtensionURL << ", userExt: " << userExt
               << ", userName: " << entry.userName << ", display number " << entry.displayNumber;

        // The name carries the phone's kind as a suffix: "Ann:Sip" is stored as "Ann" with bSIP
        // set, "Bob:Analog" as "Bob" without it. Whatever follows the suffix is cut off too. This
        // must come after the trim and before the own extension's SIP flag is taken from the entry
        // below.
        int suffix = entry.userName.Find(":Sip");
        if (suffix >= 0)
        {
            entry.userName = entry.userName.Left(suffix);
            entry.bSIP = true;
        }
        else if ((suffix = entry.userName.Find(":Analog")) >= 0)
        {
            entry.userName = entry.userName.Left(suffix);
        }
        entry.nStatus = loaded.status;
        PV_LOG << " extData.userName (changed): " << entry.userName << ", nStatus: " << entry.nStatus
               << ", bSIP: " << entry.bSIP << ", display number " << entry.displayNumber;

        // userExt is the logged-in user's own extension, the same in every entry; empty when the
        // user has none, which matches no extension.
        if (m_myExtensionURL == 0 && !userExt.IsEmpty() && entry.displayNumber == userExt)
            m_myExtensionURL = entry.nExtensionURL;
        // Taken from the text itself, not from a matching entry: the dial number is known even
        // when no loaded extension has it and the URL id stays 0.
        if (m_myExtensionDialNumber == 0)
            m_myExtensionDialNumber = TextToInt(userExt.str());
        if (m_myExtensionURL != 0 && entry.nExtensionURL == m_myExtensionURL)
            m_bMyExtensionIsSIP = entry.bSIP;
        m_extensions.push_back(entry);
    }
}

void CSiteDirectory::Load(const SInitialLineLoad& load)
{
    PV_TRACE("CSiteDirectory::Load(lines)");
    m_lines.clear();
    m_linePositions.Invalidate();
    for (const auto& loaded : load.entries)
    {
        LineEntry entry;
        entry.nLine = loaded.lineNumber;
        entry.lineName = loaded.name;
        entry.nStatus = loaded.status;
        entry.lineType = loaded.lineKind;
        TrimSpaces(entry.lineName);
        entry.bInbound = loaded.inbound != 0;
        PV_LOG << "nLine: " << entry.nLine << ", lineName: " << entry.lineName
               << ", nStatus: " << entry.nStatus << ", nInbound: " << loaded.inbound
               << ", lineType: " << entry.lineType;
        // An inactive line gets no entry, so later status reports for it come back from Apply
        // without bRecorded, and LineStatus answers 0 for it.
        if (entry.nStatus == LineNotActive)
            continue;
        m_lineNumbers.push_back(entry.nLine);
        m_lines.push_back(entry);
    }
}

void CSiteDirectory::Load(const SInitialRingGroupLoad& load)
{
    PV_TRACE("CSiteDirectory::Load(ring groups)");
    m_ringGroups.clear();
    // The loop keeps the returned vector alive, so its entries can be trimmed in place before they
    // are copied into the table.
    for (ResourceEntry& entry : ResourceEntries(load))
    {
        TrimSpaces(entry.szName);
        PV_LOG << "nRG: " << entry.nNumber << ", useszRGrExt: " << entry.szName << " szURL: " << entry.szURL;
        // The group's URL id decides here, not its dial number; a group whose id is outside the
        // ring group range is dropped.
        if (IsValidRingGroup(TextToInt(entry.szURL.str())))
            m_ringGroups.push_back(entry);
    }
}

void CSiteDirectory::Load(const SInitialHuntGroupLoad& load)
{
    PV_TRACE("CSiteDirectory::Load(hunt groups)");
    m_huntGroups.clear();
    for (ResourceEntry& entry : ResourceEntries(load))
    {
        // The validity check is only logged; the entry is kept whatever it says.
        PV_LOG << "nHG: " << entry.nNumber << ", szHG: " << entry.szName
               << "IsValidHuntGroup( nHG ): " << IsValidHuntGroup(entry.nNumber);
        m_huntGroups.push_back(entry);
    }
}

void CSiteDirectory::Load(const SInitialGeneralMailboxLoad& load)
{
    PV_TRACE("CSiteDirectory::Load(general mailboxes)");
    m_generalMailboxes.clear();
    for (ResourceEntry& entry : ResourceEntries(load))
    {
        PV_LOG << "nGM: " << entry.nNumber << ", szGM: " << entry.szName << " szURL: " << entry.szURL;
        m_generalMailboxes.push_back(entry);
    }
}

void CSiteDirectory::Load(const SInitialRemoteExtensionLoad& load)
{
    PV_TRACE("CSiteDirectory::Load(remote extensions)");
    m_remoteExtensions.clear();
    for (ResourceEntry& entry : ResourceEntries(load))
    {
        TrimSpaces(entry.szURL);
        PV_LOG << "nRE: " << entry.nNumber << ", szRE: " << entry.szName << ", szURL: " << entry.szURL;
        m_remoteExtensions.push_back(entry);
    }
}

void CSiteDirectory::Load(const SiteDirectoryLoad& load)
{
    // The overload for the record's type is chosen at compile time. A new alternative in the
    // variant needs its own Load: without one the record would convert back to the variant and
    // this function would call itself without end.
    std::visit([this](const auto& record) { Load(record); }, load);
}

// Local extensions are looked up first, then remote extensions, then ring groups; null means that
// none has the id. The pointer leads into a table entry, so it must not be kept across a load, a
// sort or Clear.
const int* CSiteDirectory::ExtensionStatusOf(int url) const
{
    if (const ExtensionEntry* entry = m_extensionPositions.Find(m_extensions, url))
        return &entry->nStatus;
    // At most 64 remote extensions and 10 ring groups: a walk is enough.
    for (const std::vector<ResourceEntry>* table : {&m_remoteExtensions, &m_ringGroups})
        for (const ResourceEntry& entry : *table)
            if (TextToInt(entry.szURL.str()) == url)
                return &entry.nStatus;
    return nullptr;
}

int* CSiteDirectory::ExtensionStatusOf(int url)
{
    // as_const picks the const overload; without it this function would call itself. The cast only
    // gives back the write access that this non-const object already has.
    return const_cast<int*>(std::as_const(*this).ExtensionStatusOf(url));
}

// Returns one change for each reported entry, in the order of the report, also for a party in no
// table; bRecorded tells the two apart. A party named twice gets two changes, the second with the
// first one's status as its previous.
std::vector<SPartyStatusChange> CSiteDirectory::Apply(const SExtensionStatusChanged& changed)
{
    std::vector<SPartyStatusChange> changes;
    for (const auto& reported : changed.entries)
    {
        SPartyStatusChange change;
        change.party = reported.url;
        change.reported = reported.status;
        change.status = reported.status;
        if (int* status = ExtensionStatusOf(reported.url))
        {
            // A party whose status was known and is reported unknown or invalid is taken as off
            // hook: the PBX lost track of it for a moment, the phone is still there.
            const auto unknown = [](int value) { return value == ExtensionUnknown || value == ExtensionInvalid; };
            // A connected extension reported unknown is stored as off hook, while change.reported
            // still says unknown. If the stored status is already unknown or invalid, the reported
            // one is stored as it came.
            if (unknown(reported.status) && !unknown(*status))
                change.status = ExtensionOffHook;
            // Must be read before the line below overwrites the entry.
            change.previous = *status;
            change.bRecorded = true;
            *status = change.status;
        }
        changes.push_back(change);
    }
    return changes;
}

// A line without an entry still yields a change, but without bRecorded, and nothing is stored for
// it. The direction is updated along with the status.
std::vector<SPartyStatusChange> CSiteDirectory::Apply(const SLineStatusChanged& changed)
{
    SPartyStatusChange change;
    change.bLine = true;
    change.party = changed.lineNumber;
    change.reported = changed.status;
    change.status = changed.status;
    if (LineEntry* found = m_linePositions.Find(m_lines, changed.lineNumber))
    {
        change.previous = found->nStatus;
        change.bRecorded = true;
        found->nStatus = changed.status;
        found->bInbound = changed.inbound != 0;
    }
    return {change};
}

// An id in no table also gives 0, so callers cannot tell it from a recorded status of 0.
int CSiteDirectory::ExtensionStatus(int url) const
{
    const int* status = ExtensionStatusOf(url);
    return status ? *status : 0;
}

int CSiteDirectory::LineStatus(int line) const
{
    const LineEntry* entry = FindLine(line);
    return entry ? entry->nStatus : 0;
}

const CSiteDirectory::ExtensionEntry* CSiteDirectory::FindExtension(int url) const
{
    return m_extensionPositions.Find(m_extensions, url);
}

const CSiteDirectory::LineEntry* CSiteDirectory::FindLine(int line) const
{
    return m_linePositions.Find(m_lines, line);
}

// Compares the text exactly as loaded, so a dial number written with extra blanks or zeros does
// not match. The first match in the current sort order wins.
bool CSiteDirectory::GetLEXTURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CSiteDirectory::GetLEXTURLForDialNumber");
    for (const ExtensionEntry& entry : m_extensions)
        if (entry.displayNumber == dialNumber)
        {
            if (url)
                *url = entry.nExtensionURL;
            return true;
        }
    return false;
}

bool CSiteDirectory::GetREXTURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CSiteDirectory::GetREXTURLForDialNumber");
    return FindResourceURL(m_remoteExtensions, dialNumber, url);
}

bool CSiteDirectory::GetGVMURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CSiteDirectory::GetGVMURLForDialNumber");
    return FindResourceURL(m_generalMailboxes, dialNumber, url);
}

bool CSiteDirectory::GetRGURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CSiteDirectory::GetRGURLForDialNumber");
    return FindResourceURL(m_ringGroups, dialNumber, url);
}

int CSiteDirectory::GetURLForDialNumber(const CString& dialNumber) const
{
    PV_TRACE("CSiteDirectory::GetURLForDialNumber");
    int url = 0;
    // The order decides when kinds share a dial number: local extension, remote extension, general
    // mailbox, ring group. The search stops at the first hit, and hunt groups are not asked.
    if (GetLEXTURLForDialNumber(dialNumber, &url) || GetREXTURLForDialNumber(dialNumber, &url) ||
        GetGVMURLForDialNumber(dialNumber, &url) || GetRGURLForDialNumber(dialNumber, &url))
        return url;
    PV_LOG_ERR << "got request for dial number not tied to a URL '" << dialNumber << "'";
    return 0;
}

CString CSiteDirectory::GetLEXTDialNumber(int url) const
{
    PV_TRACE("CSiteDirectory::GetLEXTDialNumber");
    const ExtensionEntry* entry = FindExtension(url);
    return entry ? entry->displayNumber : CString();
}

CString CSiteDirectory::GetREXTDialNumber(int url) const
{
    PV_TRACE("CSiteDirectory::GetREXTDialNumber");
    return FindResourceDialNumber(m_remoteExtensions, url);
}

CString CSiteDirectory::GetGVMDialNumber(int url) const
{
    PV_TRACE("CSiteDirectory::GetGVMDialNumber");
    return FindResourceDialNumber(m_generalMailboxes, url);
}

CString CSiteDirectory::GetRGDialNumber(int url) const
{
    PV_TRACE("CSiteDirectory::GetRGDialNumber");
    return FindResourceDialNumber(m_ringGroups, url);
}

// The range the id falls in picks the table. An id in a known range but without an entry gives an
// empty text and no error in the log; only an id outside all four ranges is logged.
CString CSiteDirectory::GetDialNumberForURL(int url) const
{
    PV_TRACE("CSiteDirectory::GetDialNumberForURL");
    if (IsValidLocalExtension(url))
        return GetLEXTDialNumber(url);
    if (IsValidRemoteExtension(url))
        return GetREXTDialNumber(url);
    if (IsValidGeneralMailbox(url))
        return GetGVMDialNumber(url);
    if (IsValidRingGroup(url))
        return GetRGDialNumber(url);
    PV_LOG_ERR << "got request for unexpected resource type " << url;
    return CString();
}

// Reorders local extensions, remote extensions and ring groups; lines, hunt groups and mailboxes
// keep their order. The sorts are stable, so entries that compare equal stay in the order they had
// before.
void CSiteDirectory::SortExtensions(bool byNumber)
{
    PV_TRACE("CSiteDirectory::SortExtensions");
    // Sorting moves the entries, so positions remembered for the old order would lead to the wrong
    // extension.
    m_extensionPositions.Invalidate();
    if (byNumber)
    {
        // Local extensions compare their numbers as text, so "1000" comes before "200"; the
        // resources below compare as integers.
        std::stable_sort(m_extensions.begin(), m_extensions.end(),
                         [](const ExtensionEntry& a, const ExtensionEntry& b)
                         { return a.displayNumber.Compare(b.displayNumber) < 0; });
        auto byResourceNumber = [](const ResourceEntry& a, const ResourceEntry& b)
        { return a.nNumber < b.nNumber; };
        std::stable_sort(m_remoteExtensions.begin(), m_remoteExtensions.end(), byResourceNumber);
        std::stable_sort(m_ringGroups.begin(), m_ringGroups.end(), byResourceNumber);
        return;
    }
    std::stable_sort(m_extensions.begin(), m_extensions.end(),
                     [](const ExtensionEntry& a, const ExtensionEntry& b)
                     { return CompareNoCase(a.userName, b.userName) < 0; });
    auto byResourceName = [](const ResourceEntry& a, const ResourceEntry& b)
    {
        // Entries without a name come before the named ones and are ordered among themselves by
        // number.
        if (a.szName.IsEmpty() && b.szName.IsEmpty())
            return a.nNumber < b.nNumber;
        return CompareNoCase(a.szName, b.szName) < 0;
    };
    std::stable_sort(m_remoteExtensions.begin(), m_remoteExtensions.end(), byResourceName);
    std::stable_sort(m_ringGroups.begin(), m_ringGroups.end(), byResourceName);
}

void CSiteDirectory::ForgetOwnExtension()
{
    m_myExtensionURL = 0;
    m_myExtensionDialNumber = 0;
}

void CSiteDirectory::Clear()
{
    PV_TRACE("CSiteDirectory::Clear");
    ForgetOwnExtension();
    m_extensions.clear();
    m_lines.clear();
    // The indexes describe the two tables just emptied, so they go with them.
    m_extensionPositions.Invalidate();
    m_linePositions.Invalidate();
    m_ringGroups.clear();
    m_huntGroups.clear();
    m_generalMailboxes.clear();
    m_remoteExtensions.clear();
}
