/*
 * Keeps the console's tables of extensions, lines, ring groups, hunt groups, mailboxes and remote
 * extensions in step with the messages from the server. OnMessage is the entry point: initial
 * loads replace a table, status changes alter single entries, and messages not consumed here go on
 * to the owner's window. The lookup methods then translate between dial numbers and URLs from
 * these tables. Extensions and lines are also found through position indexes, which must be
 * invalidated when their vectors are emptied or reordered.
 */
#include "Comlink.h"

#include "ComlinkOwner.h"
#include "ConsoleProtocol.h"
#include "Logger.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

#include <algorithm>

using namespace ConsoleProtocol;

namespace
{
// Reads a message of one repeated group; a count beyond the entries the message holds is logged.
template <class Record> Record ReadGroups(const CQWDMessage& message, const CString& name)
{
    PV_TRACE("CComlink::ReadGroups");
    Record record;
    Read(message, record);
    // The announced count serves the log alone; the entries actually read decide what is returned.
    // Testing for a positive count first keeps a negative one from turning into a huge unsigned
    // value in the comparison.
    const int32_t count = ReadAnnouncedCount(message);
    const size_t available = record.entries.size();
    if (count > 0 && static_cast<size_t>(count) > available)
        PV_LOG_ERR << name << " announces " << count << " entries but carries " << available << "; reading "
                   << available;
    return record;
}

// Leading and trailing blanks only; other white space stays.
void TrimSpaces(CString& text)
{
    text.Trim(" ");
}

int CompareNoCase(const CString& a, const CString& b)
{
    return a.CompareNoCase(b);
}
} // namespace

CComlink::CComlink(IComlinkOwner* owner)
    : m_myExtensionURL(0), m_myExtensionDialNumber(0), m_bMyExtensionIsSIP(false), m_pOwner(owner)
{
    PV_TRACE("CComlink::CComlink");
}

CComlink::~CComlink() = default;

// Names the messages that are held back while the initial load is unfinished; other ids, unknown
// ones included, are allowed.
bool CComlink::IsMessageAllowedBeforeInitialLoad(long id)
{
    switch (id)
    {
    case ExtensionStatusChanged:
    case LineStatusChanged:
    case CallerId:
    case RelationshipStatus:
    case RemoveMyCall:
    case WaitingForParkNotification:
    case YouGotParkedNotification:
        return false;
    default:
        return true;
    }
}

void CComlink::OnMessage(CQWDMessage& message)
{
    PV_TRACE("CComlink::OnMessage");
    long id = message.GetId();
    CString name = GetMessageIDName(id);
    // The messages the owner's window handles are logged there, once each.
    const bool consumed = id == InitialExtensionLoad || id == InitialLineLoad || id == InitialLoadFinished ||
                          id == InitialRingGroupLoad || id == InitialHuntGroupLoad ||
                          id == InitialGeneralMailboxLoad || id == InitialRemoteExtensionLoad;
    // Without an owner no window will log the message, so it is logged here, with RemoveMyCall
    // left out in both cases.
    if ((consumed || !m_pOwner) && id != RemoveMyCall)
        PV_LOG << "(Client " << m_myExtensionURL << ") Message received: " << name;

    switch (id)
    {
    case ExtensionStatusChanged:
        // The table is updated before forwarding, so the owner's window already finds the new
        // status when it handles the message.
        OnExtensionStatusChanged(message);
        Forward(message, name, false);
        break;
    case LineStatusChanged:
        OnLineStatusChanged(message);
        Forward(message, name, false);
        break;
    case InitialExtensionLoad:
        OnInitialExtensionLoad(message);
        break;
    case InitialLineLoad:
        OnInitialLineLoad(message);
        break;
    case InitialLoadFinished:
        // The tables were filled by the load messages before this one, and the owner is now told
        // to take them over.
        if (m_pOwner)
            m_pOwner->LoadInitialDataFromComlink(0, 0);
        break;
    case InitialRingGroupLoad:
        OnInitialRingGroupLoad(message);
        break;
    case InitialHuntGroupLoad:
        OnInitialHuntGroupLoad(message);
        break;
    case InitialGeneralMailboxLoad:
        OnInitialGeneralMailboxLoad(message);
        break;
    case InitialRemoteExtensionLoad:
        OnInitialRemoteExtensionLoad(message);
        break;
    // Anything without a table of its own goes to the owner's window, subject to the initial-load
    // gate.
    default:
        Forward(message, name, true);
        break;
    }
}

void CComlink::Forward(CQWDMessage& message, const CString& name, bool throughGate)
{
    // Hands a message to the owner's window. With throughGate set, a message the gate holds back
    // is logged and dropped, not queued, so it is not delivered later.
    PV_TRACE("CComlink::Forward");
    if (!m_pOwner)
        return;
    if (throughGate && !m_pOwner->IsInitialLoadFinished() &&
        !IsMessageAllowedBeforeInitialLoad(message.GetId()))
    {
        PV_LOG << "Skipping processing of message " << name
               << " due to InitialLoadFinished message not received/processed yet";
        return;
    }
    // SendMessage returns after the window has handled the message, so passing the address of the
    // caller's object works. A posted message could arrive after that object is gone.
    SendMessage(m_pOwner->GetServerMessageWindow(), WM_APP_SERVER_MESSAGE, 0,
                reinterpret_cast<LPARAM>(&message));
}

// Forgets the user's own extension but keeps the tables, which stay readable until Clear or the
// next load.
void CComlink::OnDisconnect(QWDClientDisconnection /*reason*/)
{
    PV_TRACE("CComlink::OnDisconnect");
    m_myExtensionURL = 0;
    m_myExtensionDialNumber = 0;
}

void CComlink::OnExtensionStatusChanged(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnExtensionStatusChanged");
    for (const auto& change : ReadGroups<SExtensionStatusChanged>(message, "ExtensionStatusChanged").entries)
    {
        ExtensionEntry entry;
        // A URL that is not in the table is skipped, and the remaining changes of the message are
        // still applied.
        if (GetExtData(change.url, entry))
        {
            entry.nStatus = change.status;
            UpdateExtData(entry);
        }
    }
}

void CComlink::OnLineStatusChanged(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnLineStatusChanged");
    SLineStatusChanged changed;
    Read(message, changed);
    LineEntry entry;
    // A line unknown to the table is ignored rather than added, since this message brings no name
    // or type for it.
    if (GetLineData(changed.lineNumber, entry))
    {
        entry.nStatus = changed.status;
        entry.bInbound = changed.inbound != 0;
        UpdateLineData(entry);
    }
}

void CComlink::OnInitialExtensionLoad(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnInitialExtensionLoad");
    // A load replaces the whole table. The index goes with it, because its positions refer to the
    // old vector, and nothing is looked up through it while the loop below refills the table.
    m_extensions.clear();
    m_extensionPositions.Invalidate();
    m_myExtensionURL = 0;
    m_myExtensionDialNumber = 0;
    for (const auto& loaded : ReadGroups<SInitialExtensionLoad>(message, "InitialExtensionLoad").entries)
    {
        ExtensionEntry entry;
        entry.nExtensionURL = loaded.url;
        const CString& userExt = loaded.ownExtension;
        entry.userName = loaded.name;
        entry.displayNumber = loaded.dialNumber;
        int status = loaded.status;
        TrimSpaces(entry.userName);
        PV_LOG << "nExtensionURL: " << entry.nExtensionURL << ", userExt: " << userExt
               << ", userName: " << entry.userName << ", display number " << entry.displayNumber;

        // The server marks the kind of phone at the end of the name. "Ann Lee:Sip" has the mark at
        // index 7, so the name becomes "Ann Lee" and bSIP is set; "Bob:Analog" becomes "Bob" and
        // bSIP keeps its default. Both the user lists and the sort by name work with the shortened
        // name.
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
        entry.nStatus = status;
        PV_LOG << " extData.userName (changed): " << entry.userName << ", nStatus: " << entry.nStatus
               << ", bSIP: " << entry.bSIP << ", display number " << entry.displayNumber;

        // userExt is the logged-in user's own extension, the same in every entry; empty when the
        // user has none, which matches no extension.
        if (m_myExtensionURL == 0 && !userExt.IsEmpty() && entry.displayNumber == userExt)
            m_myExtensionURL = entry.nExtensionURL;
        // Taken from the text itself, so the dial number is known even when no extension in the
        // load matches it. A result of 0 is tried again with the next entry.
        if (m_myExtensionDialNumber == 0)
            m_myExtensionDialNumber = TextToInt(userExt.str());
        // Must follow both the suffix step, which settles bSIP, and the match above, which may
        // have just made this entry the user's own.
        if (m_myExtensionURL != 0 && entry.nExtensionURL == m_myExtensionURL)
            m_bMyExtensionIsSIP = entry.bSIP;
        m_extensions.push_back(entry);
    }
}

void CComlink::OnInitialLineLoad(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnInitialLineLoad");
    m_lines.clear();
    m_linePositions.Invalidate();
    for (const auto& loaded : ReadGroups<SInitialLineLoad>(message, "InitialLineLoad").entries)
    {
        LineEntry entry;
        entry.nLine = loaded.lineNumber;
        entry.lineName = loaded.name;
        entry.nStatus = loaded.status;
        int inbound = loaded.inbound;
        entry.lineType = loaded.lineKind;
        TrimSpaces(entry.lineName);
        entry.bInbound = inbound != 0;
        PV_LOG << "nLine: " << entry.nLine << ", lineName: " << entry.lineName
               << ", nStatus: " << entry.nStatus << ", nInbound: " << inbound
               << ", lineType: " << entry.lineType;
        // An inactive line does not enter the table, so a later LineStatusChanged for it finds no
        // entry and changes nothing.
        if (entry.nStatus == 13) // LineNotActive
            continue;
        m_lineNumbers.push_back(entry.nLine);
        m_lines.push_back(entry);
    }
}

std::vector<CComlink::ResourceEntry> CComlink::ReadResourceLoad(const CQWDMessage& message)
{
    // The four resource loads share one layout.
    std::vector<ResourceEntry> entries;
    // The ring group record is used to read all four kinds; the message id merely supplies the
    // name for the log.
    for (const auto& loaded :
         ReadGroups<SInitialRingGroupLoad>(message, GetMessageIDName(message.GetId())).entries)
        entries.push_back(ResourceEntry{loaded.dialNumber, loaded.name, loaded.url});
    return entries;
}

void CComlink::OnInitialRingGroupLoad(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnInitialRingGroupLoad");
    m_ringGroups.clear();
    for (ResourceEntry& entry : ReadResourceLoad(message))
    {
        TrimSpaces(entry.szName);
        PV_LOG << "nRG: " << entry.nNumber << ", useszRGrExt: " << entry.szName << " szURL: " << entry.szURL;
        // The URL is tested, not the dial number. It is the same test that GetDialNumberForURL
        // applies before looking in this table.
        if (IsValidRingGroup(TextToInt(entry.szURL.str())))
            m_ringGroups.push_back(entry);
    }
}

void CComlink::OnInitialHuntGroupLoad(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnInitialHuntGroupLoad");
    m_huntGroups.clear();
    for (ResourceEntry& entry : ReadResourceLoad(message))
    {
        PV_LOG << "nHG: " << entry.nNumber << ", szHG: " << entry.szName
               << "IsValidHuntGroup( nHG ): " << IsValidHuntGroup(entry.nNumber);
        // The validity check above is just logged; hunt groups are kept whatever it says.
        m_huntGroups.push_back(entry);
    }
}

void CComlink::OnInitialGeneralMailboxLoad(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnInitialGeneralMailboxLoad");
    m_generalMailboxes.clear();
    // Names and URLs are stored as received, without trimming or a range check.
    for (ResourceEntry& entry : ReadResourceLoad(message))
    {
        PV_LOG << "nGM: " << entry.nNumber << ", szGM: " << entry.szName << " szURL: " << entry.szURL;
        m_generalMailboxes.push_back(entry);
    }
}

void CComlink::OnInitialRemoteExtensionLoad(const CQWDMessage& message)
{
    PV_TRACE("CComlink::OnInitialRemoteExtensionLoad");
    m_remoteExtensions.clear();
    for (ResourceEntry& entry : ReadResourceLoad(message))
    {
        // Here the URL text is trimmed, not the name; lookups later read it as a number.
        TrimSpaces(entry.szURL);
        PV_LOG << "nRE: " << entry.nNumber << ", szRE: " << entry.szName << ", szURL: " << entry.szURL;
        m_remoteExtensions.push_back(entry);
    }
}

// Copies the entry out, so changing the copy has no effect until UpdateExtData. On a miss the
// caller's entry is reset to defaults, and no older content survives in it.
bool CComlink::GetExtData(int url, ExtensionEntry& entry) const
{
    if (const ExtensionEntry* found = FindExtension(url))
    {
        entry = *found;
        return true;
    }
    entry = ExtensionEntry();
    return false;
}

// Writes back the status alone; changes to the name, number or other fields of the copy are
// dropped. An unknown URL adds nothing.
void CComlink::UpdateExtData(const ExtensionEntry& entry)
{
    if (ExtensionEntry* found = m_extensionPositions.Find(m_extensions, entry.nExtensionURL))
        found->nStatus = entry.nStatus;
}

bool CComlink::GetLineData(int line, LineEntry& entry) const
{
    if (const LineEntry* found = FindLine(line))
    {
        entry = *found;
        return true;
    }
    entry = LineEntry();
    return false;
}

// The pointer leads into the vector, so it must not be kept across a load, a sort or Clear. It is
// null when the URL is unknown.
const CComlink::ExtensionEntry* CComlink::FindExtension(int url) const
{
    return m_extensionPositions.Find(m_extensions, url);
}

const CComlink::LineEntry* CComlink::FindLine(int line) const
{
    return m_linePositions.Find(m_lines, line);
}

// Must run after the vectors of extensions or lines change their order or size. Changing a status
// in place moves nothing and does not need it.
void CComlink::InvalidateIndexes()
{
    m_extensionPositions.Invalidate();
    m_linePositions.Invalidate();
}

// Status and direction are the two fields a status change may alter; the rest of the copy is
// ignored.
void CComlink::UpdateLineData(const LineEntry& entry)
{
    if (LineEntry* found = m_linePositions.Find(m_lines, entry.nLine))
    {
        found->nStatus = entry.nStatus;
        found->bInbound = entry.bInbound;
    }
}

namespace
{
// Compares dial numbers as integers and takes the first match. An entry with number 300 and URL
// text "4012" answers "300" with 4012. The url pointer may be null when the caller just wants to
// know whether the number exists, and on a miss its target is left untouched.
bool FindResourceURL(const std::vector<CComlink::ResourceEntry>& table, const CString& dialNumber, int* url)
{
    int number = TextToInt(dialNumber.str());
    for (const CComlink::ResourceEntry& entry : table)
        if (entry.nNumber == number)
        {
            if (url)
                *url = TextToInt(entry.szURL.str());
            return true;
        }
    return false;
}

// The reverse lookup: each URL text is converted until one equals the wanted URL. The text stays
// empty when none does.
CString FindResourceDialNumber(const std::vector<CComlink::ResourceEntry>& table, int url)
{
    CString text;
    for (const CComlink::ResourceEntry& entry : table)
        if (TextToInt(entry.szURL.str()) == url)
        {
            text.Format("%d", entry.nNumber);
            break;
        }
    return text;
}
} // namespace

bool CComlink::GetLEXTURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CComlink::GetLEXTURLForDialNumber");
    // Extensions are compared as text, unlike the other parties, so "0100" does not find "100".
    for (const ExtensionEntry& entry : m_extensions)
        if (entry.displayNumber == dialNumber)
        {
            if (url)
                *url = entry.nExtensionURL;
            return true;
        }
    return false;
}

bool CComlink::GetREXTURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CComlink::GetREXTURLForDialNumber");
    return FindResourceURL(m_remoteExtensions, dialNumber, url);
}

bool CComlink::GetGVMURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CComlink::GetGVMURLForDialNumber");
    return FindResourceURL(m_generalMailboxes, dialNumber, url);
}

bool CComlink::GetRGURLForDialNumber(const CString& dialNumber, int* url) const
{
    PV_TRACE("CComlink::GetRGURLForDialNumber");
    return FindResourceURL(m_ringGroups, dialNumber, url);
}

int CComlink::GetURLForDialNumber(const CString& dialNumber) const
{
    PV_TRACE("CComlink::GetURLForDialNumber");
    int url = 0;
    // The order decides when a number occurs in several tables: local extension, remote extension,
    // mailbox, then ring group. Evaluation stops at the first hit, so a later table cannot
    // overwrite url. Hunt groups are not searched, and 0 tells the caller that no URL was found.
    if (GetLEXTURLForDialNumber(dialNumber, &url) || GetREXTURLForDialNumber(dialNumber, &url) ||
        GetGVMURLForDialNumber(dialNumber, &url) || GetRGURLForDialNumber(dialNumber, &url))
        return url;
    PV_LOG_ERR << "got request for dial number not tied to a URL '" << dialNumber << "'";
    return 0;
}

CString CComlink::GetLEXTDialNumber(int url) const
{
    PV_TRACE("CComlink::GetLEXTDialNumber");
    const ExtensionEntry* entry = FindExtension(url);
    return entry ? entry->displayNumber : CString();
}

CString CComlink::GetREXTDialNumber(int url) const
{
    PV_TRACE("CComlink::GetREXTDialNumber");
    return FindResourceDialNumber(m_remoteExtensions, url);
}

CString CComlink::GetGVMDialNumber(int url) const
{
    PV_TRACE("CComlink::GetGVMDialNumber");
    return FindResourceDialNumber(m_generalMailboxes, url);
}

CString CComlink::GetRGDialNumber(int url) const
{
    PV_TRACE("CComlink::GetRGDialNumber");
    return FindResourceDialNumber(m_ringGroups, url);
}

CString CComlink::GetDialNumberForURL(int url) const
{
    PV_TRACE("CComlink::GetDialNumberForURL");
    // The URL's range selects the one table to search. A URL within a known range but absent from
    // its table gives an empty text without the error below, which is reserved for URLs outside
    // all four ranges.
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

void CComlink::SortExtensions(bool byNumber)
{
    PV_TRACE("CComlink::SortExtensions");
    // Sorting moves the extensions, so positions remembered before it would point at the wrong
    // entries. Lines, hunt groups and mailboxes keep the order in which they were loaded.
    m_extensionPositions.Invalidate();
    if (byNumber)
    {
        // Display numbers are sorted as text, which puts "1000" before "200". The resource tables
        // below sort by value and put 200 first.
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
        // Two nameless entries are ordered by number. A nameless one compared with a named one
        // comes first, because an empty text sorts before any other.
        if (a.szName.IsEmpty() && b.szName.IsEmpty())
            return a.nNumber < b.nNumber;
        return CompareNoCase(a.szName, b.szName) < 0;
    };
    std::stable_sort(m_remoteExtensions.begin(), m_remoteExtensions.end(), byResourceName);
    std::stable_sort(m_ringGroups.begin(), m_ringGroups.end(), byResourceName);
}

void CComlink::Clear()
{
    PV_TRACE("CComlink::Clear");
    m_myExtensionURL = 0;
    m_myExtensionDialNumber = 0;
    m_extensions.clear();
    m_lines.clear();
    // The tables cleared below have no position index, so they need no such step.
    InvalidateIndexes();
    m_ringGroups.clear();
    m_huntGroups.clear();
    m_generalMailboxes.clear();
    m_remoteExtensions.clear();
}
