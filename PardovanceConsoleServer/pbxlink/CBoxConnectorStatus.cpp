// "STATUS=" packets: the grammar, the entity words, the raw states and the updates one packet makes.
#include "CBoxConnector.h"

#include "BoxNumberingPlan.h"
#include "Logger.h"
#include "StatusVocabularies.h"

#include <iomanip>
#include <set>
#include <sstream>
#include <string_view>

namespace
{
// Returns 0 to 15, or -1 for any other character; getEventData uses the sign alone to find where
// the packet ends.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Base-16 value of two characters, stopping at the first that is not a hexadecimal digit.
int HexPair(const char* p)
{
    // The first character is the high digit: "3A" gives 3 * 16 + 10 = 58. With no valid digit at
    // all the result is 0.
    int value = 0;
    for (int i = 0; i < 2; ++i)
    {
        int d = HexDigit(p[i]);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

// Log text only, without leading zeros: 0x000A prints as "a".
std::string WordHex(WORD w)
{
    std::ostringstream text;
    text << std::hex << w;
    return text.str();
}

// Table slots a status entry may write: analog lines use jacks 1-8, VoIP 1-8, PRI channels 1-32,
// local extensions 1-128, in units 1 to 4.
bool IsUnitInRange(int unit)
{
    return unit >= 1 && unit <= CBoxConnector::BOX_COUNT;
}
} // namespace

bool CBoxConnector::getEventData(const std::string& event, std::string& packet)
{
    // "STATUS=", then the packet: a run of at least 12 hex digits, as long as it goes; whatever
    // follows it is not the packet's.
    static constexpr std::string_view kPrefix = "STATUS=";
    constexpr size_t kShortest = 12;
    if (event.compare(0, kPrefix.size(), kPrefix) != 0)
        return false;
    size_t end = kPrefix.size();
    // Stops at the end of the string or at the first character that is no hex digit, such as a
    // line end.
    while (end < event.size() && HexDigit(event[end]) >= 0)
        ++end;
    if (end - kPrefix.size() < kShortest)
        return false;
    // The packet is written only on success; after a false return the caller's string is as it
    // was.
    packet.assign(event, kPrefix.size(), end - kPrefix.size());
    return true;
}

// Turns the hex text into 16-bit words and passes them on to be split into entries. Four digits
// make one word, low byte first: "3412" gives low 0x34 and high 0x12, so the word is 0x1234. The
// shortest run getEventData accepts, 12 digits, is only three words and yields no entry; one entry
// needs 24 digits, two header words and four of its own.
bool CBoxConnector::convertStatusData(const std::string& packet, std::vector<StatusEntry>& entries)
{
    PV_TRACE("CBoxConnector::convertStatusData");
    std::vector<WORD> words;
    words.reserve(packet.size() / 4);
    size_t pos = 0;
    // pos grows by 4 only when at least 4 characters remain, so the unsigned subtraction cannot
    // wrap.
    for (; packet.size() - pos >= 4; pos += 4)
    {
        int low = HexPair(packet.data() + pos);
        int high = HexPair(packet.data() + pos + 2);
        words.push_back(static_cast<WORD>(high * 256 + low));
    }
    // One to three digits at the end cannot form a word; they are logged and dropped, and the
    // words before them still count.
    if (pos < packet.size())
        PV_LOG_DETAIL << "leftover data in STATUS message " << packet.substr(pos);
    PV_LOG_DETAIL << "found words count " << words.size();
    return getStatusEntries(words, entries);
}

// Reads two header words and then groups of four. The low four bits of the first word are the
// version, which must be 1. The entity count in the second word is only logged: the number of
// entries follows from how many words came, not from what the header says.
bool CBoxConnector::getStatusEntries(const std::vector<WORD>& words, std::vector<StatusEntry>& entries)
{
    PV_TRACE("CBoxConnector::getStatusEntries");
    // Also protects the loop below, which starts at 2: with fewer words the unsigned size minus 2
    // would wrap to a huge number.
    if (words.size() < 2)
    {
        PV_LOG_DETAIL << "insuficient elements provided, skipped interpretation of status data";
        return false;
    }
    int version = words[0] & 0x0F;
    PV_LOG_DETAIL << "Status Packet ver(" << version << "), (" << words[1] << ") entities";
    if (version != 1)
    {
        PV_LOG_ERR << "incorrect version specified " << version;
        return false;
    }
    size_t i = 2;
    for (; words.size() - i >= 4; i += 4)
    {
        StatusEntry entry;
        for (int k = 0; k < 4; ++k)
            entry.w[k] = words[i + k];
        PV_LOG_DETAIL << "added status entry " << WordHex(entry.w[0]) << " " << WordHex(entry.w[1]) << " "
               << WordHex(entry.w[2]) << " " << WordHex(entry.w[3]);
        entries.push_back(entry);
    }
    if (i < words.size())
        PV_LOG_DETAIL << "leftover data " << (words.size() - i);
    // Entries are appended, so the result speaks for the whole vector; the caller passes in an
    // empty one.
    return !entries.empty();
}

// Splits an entity word and maps it to the party's number. Bits 12 to 15 are the type, bits 8 to
// 11 the unit counted from 0, and the low byte the jack. For example 0x4105 is type 4, unit 2,
// jack 5, so the number is 1000 * (2 + 10) + 5 = 12005; 0x2003 is type 2, unit 1, jack 3, which
// gives 13. No range is checked here: unit can be 1 to 16 and jack 0 to 255, so callers check
// before they use them as table slots.
int CBoxConnector::GetNumericURLFromStatusData(WORD entity, int& unit, int& jack)
{
    int type = (entity >> 12) & 0x0F;
    unit = ((entity >> 8) & 0x0F) + 1;
    jack = entity & 0xFF;
    switch (type)
    {
    case 1:
        return 700 + jack;
    case 2:
        return 10 * unit + jack;
    case 3:
        return 10 * unit + 40 + jack;
    case 4:
    case 6:
        return 1000 * (unit + 10) + jack;
    case 5:
    case 7:
        return 1000 * (unit + 20) + jack;
    case 8:
        return 1000 * (unit + 40) + jack;
    case 9:
        return 500 + jack;
    case 10:
        return 30000 + jack;
    case 11:
        return 250 + jack;
    case 12:
        return 100 * (unit + 8) + jack;
    // Types 0 and 13 to 15 have no number. The 0 means "no party" to processStatusDataArray,
    // though unit and jack are filled in all the same.
    default:
        return 0;
    }
}

// Maps the raw state to an extension status. The states do not mean the same as for a line: 3 and
// 4 are off hook here, but invalid and ringing in StatusToLineStatus. States without a case, such
// as 12 and 13, become ExtensionUnknown.
int CBoxConnector::StatusToExtensionStatus(BoxEntityState state)
{
    switch (state)
    {
    case 0:
        return ExtensionOnHook;
    case 1:
    case 2:
    case 3:
    case 4:
        return ExtensionOffHook;
    case 5:
        return ExtensionRinging;
    case 6:
        return ExtensionHolding;
    case 7:
    case 8:
        return ExtensionConnected;
    case 9:
        return ExtensionVoiceMail;
    case 10:
        return ExtensionParked;
    case 11:
        return ExtensionHoldNotify;
    case 14:
        return ExtensionNotRegistered;
    case 15:
        return ExtensionNotActive;
    case 16:
        return ExtensionDialPickupRing;
    case 17:
    case 18:
        return ExtensionConnected;
    default:
        return ExtensionUnknown;
    }
}

// The line counterpart of StatusToExtensionStatus; keep the two tables apart. State 8 is a line
// playing an OGM, while for an extension it is connected, and 17 and 18 are known for extensions
// only.
int CBoxConnector::StatusToLineStatus(BoxEntityState state)
{
    switch (state)
    {
    case 0:
        return LineOnHook;
    case 1:
    case 2:
        return LineOffHook;
    case 3:
        return LineInvalid;
    case 4:
    case 5:
        return LineRinging;
    case 6:
        return LineHolding;
    case 7:
        return LineConnected;
    case 8:
        return LinePlayingOGM;
    case 9:
        return LineVoiceMail;
    case 10:
        return LineParked;
    case 11:
        return LineHoldNotify;
    case 14:
        return LineNotRegistered;
    case 15:
        return LineNotActive;
    case 16:
        return LineDialPickupRing;
    default:
        return LineUnknown;
    }
}

// Takes one event from text to applied state: getEventData cuts out the packet, convertStatusData
// makes the entries, processStatusDataArray applies them. If either of the first two steps fails,
// the event is logged and dropped before any state has changed.
void CBoxConnector::ProcessStatusData(const std::string& event)
{
    PV_TRACE("CBoxConnector::ProcessStatusData");
    std::string packet;
    bool matched = false;
    try
    {
        // An exception leaves matched false, so it ends in the same early return as text that does
        // not match.
        matched = getEventData(event, packet);
    }
    catch (const std::exception& e)
    {
        PV_LOG_ERR << "STATUS= event could not be matched: " << e.what();
    }
    if (!matched)
    {
        PV_LOG_ERR << "got bad STATUS= event";
        return;
    }
    std::vector<StatusEntry> entries;
    if (!convertStatusData(packet, entries))
    {
        PV_LOG_ERR << "failed converting eventData " << packet;
        return;
    }
    processStatusDataArray(entries);
}

// Goes over the entries twice and then publishes. The relations of the whole packet are handed
// over first, then each entry sets its status and applies the relation rules, and only after the
// last entry are the results published, once per packet rather than once per entry.
void CBoxConnector::processStatusDataArray(const std::vector<StatusEntry>& entries)
{
    PV_TRACE("CBoxConnector::processStatusDataArray");
    using namespace BoxNumberingPlan;

    // Pass 1: the relation snapshot.
    std::vector<RelationshipStatusStruct> relations;
    relations.reserve(entries.size());
    for (const StatusEntry& entry : entries)
    {
        // Unit and jack are not needed in this pass; u and j only satisfy the call, and the second
        // call overwrites them.
        int u, j;
        int from = GetNumericURLFromStatusData(entry.w[0], u, j);
        int to = GetNumericURLFromStatusData(entry.w[2], u, j);
        int initiator = 0;
        if (IsValidLine(from))
            initiator = (entry.w[3] & 0x8000) ? from : to;
        relations.push_back(RelationshipStatusStruct{to, from, initiator});
        PV_LOG_DETAIL << "added relation"
               << "from " << from << " initiator " << initiator << " to " << to;
    }
    ISiteStateLink* site = m_services.pSiteState;
    if (site)
        site->UpdateRelationshipsOnStatusData(relations);

    // Pass 2: statuses and relation rules.
    bool bExtensionsChanged = false;
    bool bLinesChanged = false;
    std::set<int> parksChanged;
    for (const StatusEntry& entry : entries)
    {
        int type = (entry.w[0] >> 12) & 0x0F;
        int u, j, toUnit, toJack;
        int from = GetNumericURLFromStatusData(entry.w[0], u, j);
        int to = GetNumericURLFromStatusData(entry.w[2], toUnit, toJack);
        // The fourth word holds the state in its low 12 bits and a flag in bit 15: 0x8007 is state
        // 7 with the flag set. Bits 12 to 14 are ignored.
        BoxEntityState state = entry.w[3] & 0x0FFF;
        bool bFlag = (entry.w[3] & 0x8000) != 0;
        PV_LOG_DETAIL << "p[0][1][2][3] " << WordHex(entry.w[0]) << " " << WordHex(entry.w[1]) << " "
               << WordHex(entry.w[2]) << " " << WordHex(entry.w[3]) << " type " << type << " unit " << u
               << " jack " << j << " from " << from << " to " << to << " state " << state << " flag "
               << (bFlag ? 1 : 0);

        // Runs before the switch, so an entry whose type has no case there still marks its unit as
        // having reported. Once all units have reported, the marking stops.
        if (!m_bAllStatusesInitialised)
            SetBoxStatusInitialised(u);

        ISiteStateLink* users = site;
        switch (type)
        {
        case 2: // analog line
            // The break leaves only the switch: an entry out of range sets no status, but its
            // relation is still handled below.
            if (!IsUnitInRange(u) || j < 1 || j > 8)
            {
                PV_LOG_ERR << "status of analog line out of range, unit " << u << " jack " << j << " skipped";
                break;
            }
            // Set even when there is no site state; the publication pass checks for that itself.
            bLinesChanged = true;
            if (users)
                users->SetLineStatus(u - 1, j - 1, static_cast<ELineStatus>(StatusToLineStatus(state)),
                                     bFlag);
            PV_LOG_DETAIL << "CO status boxID " << u << ": nLineJack: " << j
                   << ", status: " << StatusToLineStatus(state);
            break;
        case 3: // VoIP line
            // State 14, not registered, leaves the port's stored status alone and does not count
            // as a line change.
            if (state == 14)
                break;
            if (!IsUnitInRange(u) || j < 1 || j > 8)
            {
                PV_LOG_ERR << "status of VoIP port out of range, unit " << u << " jack " << j << " skipped";
                break;
            }
            bLinesChanged = true;
            // VoIP ports follow the eight analog lines in the unit's line table: jack 1 goes to
            // slot 8 and jack 8 to slot 15, while analog jacks 1 to 8 use slots 0 to 7.
            if (users)
                users->SetLineStatus(u - 1, j + 7, static_cast<ELineStatus>(StatusToLineStatus(state)),
                                     bFlag);
            PV_LOG_DETAIL << "VOIP port wSourceID " << u << ": nLineJack: " << j
                   << ", status: " << StatusToLineStatus(state);
            break;
        case 12: // PRI channel
            // As with VoIP ports, a channel that is not registered keeps the status it had.
            if (state == 14)
                break;
            if (!IsUnitInRange(u) || j < 1 || j > 32)
            {
                PV_LOG_ERR << "status of PRI port out of range, unit " << u << " jack " << j << " skipped";
                break;
            }
            bLinesChanged = true;
            // PRI channels start at slot 32: jack 1 goes to slot 32 and jack 32 to slot 63, clear
            // of the analog and VoIP slots.
            if (users)
                users->SetLineStatus(u - 1, j + 31, static_cast<ELineStatus>(StatusToLineStatus(state)),
                                     bFlag);
            PV_LOG_DETAIL << "PRI port wSourceID " << u << ": nLineJack: " << j
                   << ", status: " << StatusToLineStatus(state);
            break;
        case 4: // local extension
        {
            if (!IsUnitInRange(u) || j < 1 || j > 128)
            {
                PV_LOG_ERR << "status of extension out of range, unit " << u << " jack " << j << " skipped";
                break;
            }
            bExtensionsChanged = true;
            // For an extension the flag means do not disturb and outranks the state: 0x8005 is
            // stored as ExtensionDND, although state 5 alone would be ringing.
            int status = bFlag ? static_cast<int>(ExtensionDND) : StatusToExtensionStatus(state);
            if (users)
                users->SetExtensionStatus(u - 1, j - 1, static_cast<EExtensionStatus>(status));
            // A box that was absent when the link connected shows itself by the first status of
            // one of its extensions. It is marked available, with its statuses and hold statuses
            // counted as received, and then the configuration is refreshed.
            if (GetLinkState() == STATE_CONNECTED && !WasBoxPresentAtConnectPoint(u))
            {
                PV_LOG_DETAIL << "got event from box " << u
                       << " that was not present at connection refreshing config";
                SetBoxAvailability(u, true);
                SetBoxStatusInitialised(u);
                SetBoxHoldStatusInitialised(u);
                ProcessConfigChange();
            }
            PV_LOG_DETAIL << "Ext Status boxID " << u << " ext " << j << " status " << status;
            break;
        }
        // Other types have no status slot, but they can still park, be related or be held, so they
        // go on to the code below.
        default:
            break;
        }

        // A party parked in a slot is in the slot before its call's new states are published:
        // the ended call's clean-up must see it parked, or its consoles drop it as ended. The
        // hold-status report that tells the same slot may come before or after this packet.
        if (state == 10 && IsValidParkSlot(to) && (IsValidLine(from) || IsValidExtension(from)) && users &&
            users->GetParkQueueSlotValue(to) != from)
        {
            PV_LOG_DETAIL << "park slot " << to << " holds " << from;
            users->SetParkQueueSlotValue(to, from);
            // Only slots whose occupant differs from the stored one get here, so a repeated report
            // of the same parked party is not published again.
            parksChanged.insert(to);
        }

        // Everything from here on changes relations in the site state, so without one the entry is
        // finished.
        if (!users)
            continue;
        if (to != 0)
        {
            // The relation is added before the clean-up rules run. Those receive the same pair, to
            // and from, which names the call that the other ones are measured against.
            users->AddRelationship(RelationshipStatusStruct{to, from, 0});
            // State 7 is an established call: the caller has reached this party, so its relations
            // to others it was offered to are removed.
            if (state == 7 && (IsValidLine(from) || IsValidExtension(from)))
            {
                PV_LOG_DETAIL << "removing extra co to ext relations due to call estabilished from " << from
                       << " initiator " << 0 << " to " << to;
                users->RemoveOtherCallerToExtRelationships(to, from);
            }
            // State 9 is voice mail. Which rule applies depends on the kinds of the two parties.
            if (state == 9)
            {
                if (IsValidLine(from) && IsValidExtension(to))
                {
                    PV_LOG_DETAIL << "removing extra co to ext relations due to vm estabilished from " << from
                           << " initiator " << 0 << " to " << to;
                    users->RemoveOtherCOToExtVMRelationships(to, from);
                }
                if (IsValidExtension(from) && IsValidExtension(to))
                {
                    PV_LOG_DETAIL << "removing extra ext to ext relations due to vm estabilished from " << from
                           << " initiator " << 0 << " to " << to;
                    users->RemoveOtherActiveExtToExtVMRelationships(to, from);
                }
                // A line in the general mailbox was sent away from whoever it talked with: none
                // of its other calls goes on. (An extension there is still in its own call, which
                // stays its caller's until it ends.)
                if (IsValidLine(from) && IsValidGeneralMailbox(to))
                {
                    PV_LOG_DETAIL << "ending the other calls of " << from << " in the mailbox " << to;
                    users->LeaveCallsForMailbox(to, from);
                }
            }
        }
        else if ((IsValidLine(from) || IsValidExtension(from)) && state == 6)
        {
            // A held party comes without a partner in the packet. Its relations are taken from the
            // extensions the site state knows to be holding it, one for each, so that the held
            // call stays tied to them.
            for (int extension : users->GetExtensionsThatHaveCallerHeldAgainstThem(from))
                users->AddRelationship(RelationshipStatusStruct{extension, from, 0});
        }
    }

    // Pass 3: publication.
    if (site)
    {
        // The slots this packet found parties in, and no other: after a return of the link the
        // table's other slots are those of before it until the hold-status report tells them
        // again, and a party that left its slot meanwhile must not be told parked there anew.
        if (!parksChanged.empty())
            site->PublishParkSlotsOf(parksChanged);
        // Extension and line statuses go out only if the packet had a usable entry of that kind;
        // whether the value really differs from the stored one is not compared here.
        if (bExtensionsChanged)
        {
            PV_LOG_DETAIL << "Publishing the extension statuses";
            site->PublishExtensionStatus();
        }
        if (bLinesChanged)
        {
            PV_LOG_DETAIL << "Publishing the line statuses";
            site->PublishLineStatus();
        }
        // Relations are published for every packet, since each entry can change them whatever its
        // type.
        site->PublishRelationships();
    }
    // Comes after the publication, so the statuses are out before the event is reported. The flag
    // makes it happen once and also ends the marking of units in the second pass. This step does
    // not depend on a site state.
    if (!m_bAllStatusesInitialised && CheckIfAllBoxStatusesAreInitialized())
    {
        ReportReply(EV_STATUSES_INITIALISED);
        m_bAllStatusesInitialised = true;
    }
}
