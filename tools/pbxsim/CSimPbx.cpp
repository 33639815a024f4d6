/*
 * Simulates a PBX that answers AT commands and reports what changes on its extensions, lines, park
 * slots and hold queues. HandleATCommand splits a command and calls an action such as Dial or
 * Park, which finds its call in m_calls, alters it and then calls Publish. Publish derives the
 * entity states from m_calls, compares them with the snapshot it kept last time and appends the
 * differences as event texts. An action therefore has to finish its changes before Publish runs.
 * An action that fails returns false with a reason in error.
 */
#include "CSimPbx.h"

#include <algorithm>
#include <set>
#include <cstdio>

namespace
{
bool InRange(int n, int first, int last)
{
    return n >= first && n <= last;
}

// Accepts plain digits and no sign. The limit of nine digits keeps std::stoi within a 32-bit int,
// so it cannot throw; on false, value keeps what it held before.
bool ParseNumber(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    value = std::stoi(text);
    return true;
}
} // namespace

CSimPbx::CSimPbx(CSimSite site) : m_site(std::move(site)) {}

// ---- packets

int CSimPbx::EntityWord(int url)
{
    // Packs the type into bits 12-15, the unit counted from zero into bits 8-11 and the jack into
    // the low byte. Entity 12003 matches type 4 with unit 2 and jack 3, which gives 0x4103.
    auto make = [](int type, int unit, int jack) { return (type << 12) | ((unit - 1) << 8) | jack; };
    for (int u = 1; u <= 4; ++u)
    {
        if (InRange(url, 1000 * (u + 10) + 1, 1000 * (u + 10) + 128))
            return make(4, u, url - 1000 * (u + 10));
        if (InRange(url, 1000 * (u + 20) + 1, 1000 * (u + 20) + 64))
            return make(5, u, url - 1000 * (u + 20));
        if (InRange(url, 1000 * (u + 40), 1000 * (u + 40) + 9))
            return make(8, u, url - 1000 * (u + 40));
        if (InRange(url, 10 * u + 1, 10 * u + 8))
            return make(2, u, url - 10 * u);
        // The 40 is taken off along with the unit's tens so that jacks again start at 1: 53 is
        // unit 1, jack 3, while 13 is caught by the range above.
        if (InRange(url, 10 * u + 41, 10 * u + 48))
            return make(3, u, url - 10 * u - 40);
        if (InRange(url, 100 * (u + 8) + 1, 100 * (u + 8) + 32))
            return make(12, u, url - 100 * (u + 8));
    }
    if (InRange(url, 500, 509))
        return make(9, 1, url - 500);
    if (InRange(url, 30000, 30009))
        return make(10, 1, url - 30000);
    return 0;
}

std::string CSimPbx::WordHex(int word)
{
    // Four digits and the terminating zero. The low byte is written first, so 0x4103 becomes
    // "0341".
    char text[5];
    snprintf(text, sizeof text, "%02X%02X", word & 0xFF, (word >> 8) & 0xFF);
    return text;
}

std::string CSimPbx::StatusEvent(const std::vector<std::pair<int, CSimEntityState>>& entries)
{
    // The header is the word 1 and the entry count, so a report of three entries starts with
    // "01000300".
    std::string event = "STATUS=" + WordHex(0x0001) + WordHex(static_cast<int>(entries.size()));
    for (const auto& [url, state] : entries)
    {
        // An entry is four words: the entity, the state's low four bits in a top nibble, the
        // partner, and the flag with the state's low twelve bits. A raw state of 5 with the flag
        // set gives "0050" for the second word and "0580" for the fourth.
        event += WordHex(EntityWord(url));
        event += WordHex((state.raw & 0x0F) << 12);
        event += WordHex(state.partner ? EntityWord(state.partner) : 0);
        event += WordHex((state.flag ? 0x8000 : 0) | (state.raw & 0x0FFF));
    }
    return event;
}

std::string CSimPbx::HoldStatusEvent(int unit) const
{
    std::map<int, CSimHoldQueue> queues = HoldQueues();
    return HoldStatusEvent(unit, true, queues);
}

std::string CSimPbx::HoldStatusEvent(int unit, bool withParks,
                                     const std::map<int, CSimHoldQueue>& queues) const
{
    const std::string head = "HOLDSTATUS=" + std::to_string(unit) + ":";
    std::string event = head;
    if (withParks && !m_site.m_units.empty() && unit == m_site.m_units.front())
    {
        for (int slot = m_site.m_parkFirst; slot <= m_site.m_parkLast; ++slot)
        {
            int party = ParkedAt(slot);
            event += std::to_string(slot) + "=" + (party ? std::to_string(party) : std::string("E")) + "*";
        }
    }
    // Extensions of the unit by their position 1-128.
    const int base = 1000 * (unit + 10);
    for (const auto& [extension, queue] : queues)
    {
        if (!InRange(extension, base + 1, base + 128))
            continue;
        // For unit 1, extension 11005 with party 21 on hold and 11007 queued gives
        // "5=21-H,11007-Q*", and an emptied queue gives "5=E*".
        event += std::to_string(extension - base) + "=";
        if (queue.empty())
            event += "E";
        for (size_t i = 0; i < queue.size(); ++i)
            event += (i ? "," : "") + std::to_string(queue[i].party) + (queue[i].queued ? "-Q" : "-H");
        event += "*";
    }
    // Every entry ends with "*" and the report with one more; a report without entries is "**".
    event += event.size() == head.size() ? "**" : "*";
    return event;
}

// Held and queued calls share one list per extension, in the order in which m_calls yields them.
// An extension with neither has no entry at all, which Publish relies on to notice an emptied
// queue.
std::map<int, CSimHoldQueue> CSimPbx::HoldQueues() const
{
    std::map<int, CSimHoldQueue> queues;
    for (const auto& [id, call] : m_calls)
    {
        if (call.phase == CSimCall::Held && call.heldBy)
        {
            int held = call.heldBy == call.caller ? call.answerer : call.caller;
            queues[call.heldBy].push_back(CSimHeldParty{held, false});
        }
        else if (call.phase == CSimCall::Queued && call.queuedAt)
            queues[call.queuedAt].push_back(CSimHeldParty{call.caller, true});
    }
    return queues;
}

// ---- replies

std::string CSimPbx::BannerReply() const
{
    char text[160];
    snprintf(text, sizeof text,
             "\r\nSilverquent Pardovance Copyright 2011, V%d.%02df%02dab-C(1234) - SIMULATOR\r\n\r\nOK",
             m_site.m_fwMajor, m_site.m_fwMinor, m_site.m_fwBuild);
    return text;
}

std::string CSimPbx::ProtocolVersionReply() const
{
    std::string number = m_site.m_protocolVersion >= 0 ? std::to_string(m_site.m_protocolVersion) : "";
    return "Version - " + number + "\r\n\r\nOK";
}

std::string CSimPbx::EnumerationReply() const
{
    std::string text = "\r\nFound Network=";
    for (int u = 1; u <= 4; ++u)
        text += std::string(u > 1 ? "|" : "") + (m_site.IsUnitPresent(u) ? "1" : "0");
    return text + "\r\n\r\nOK";
}

std::string CSimPbx::NotificationRefreshReply() const
{
    return "\r\nStatus = 1\r\n\r\nOK";
}

std::string CSimPbx::ResourceListReply() const
{
    auto section = [this](const char* title, CSimResource::Kind kind, size_t maxCount)
    {
        std::vector<const CSimResource*> list = m_site.OfKind(kind);
        // The list is cut before its size is written, so the count in the title agrees with the
        // entries that follow.
        if (list.size() > maxCount)
            list.resize(maxCount);
        std::string text = std::string(title) + std::to_string(list.size());
        for (const CSimResource* r : list)
        {
            text += "\r\n" + std::to_string(r->id) + ":";
            switch (kind)
            {
            case CSimResource::LocalExtension:
                text += r->dial + ":" + r->label + ":" + r->extensionKind + ":" + r->code;
                break;
            case CSimResource::Line:
            case CSimResource::HuntGroup:
                text += r->label;
                break;
            default:
                text += r->dial + ":" + r->label;
                break;
            }
        }
        return text;
    };
    return section("EXT:", CSimResource::LocalExtension, 999) + "\r\n" +
           section("LINE:", CSimResource::Line, 99) + "\r\n" +
           section("RINGGROUPS:", CSimResource::RingGroup, 99) + "\r\n" +
           section("REMOTE EXT:", CSimResource::RemoteExtension, 999) + "\r\n" +
           section("HUNT GROUPS:", CSimResource::HuntGroup, 9) + "\r\n" +
           section("GENERAL MB:", CSimResource::Mailbox, 99) + "\r\n\r\nOK";
}

// The reply starts as an error, and the early returns leave it so unless a branch has set it.
// Commands are compared exactly, including case: "!tx0" switches events off while "!TX?" is a
// query.
CSimPbx::Reply CSimPbx::HandleATCommand(const std::string& command)
{
    Reply reply;
    reply.text = "\r\nERROR";
    std::string cmd = command;
    if (!cmd.empty() && cmd.back() == '\r')
        cmd.pop_back();
    if (cmd.compare(0, 3, "AT|") != 0)
        return reply;
    std::string body = cmd.substr(3);

    if (body == "I3")
        reply.text = BannerReply();
    else if (body == "V?")
        reply.text = ProtocolVersionReply();
    else if (body == "!TN")
        reply.text = EnumerationReply();
    else if (body == "!TX?")
        reply.text = NotificationRefreshReply();
    else if (body == "T")
        reply.text = ResourceListReply();
    else if (body == "!tx0")
    {
        m_bEventsEnabled = false;
        reply.text = "\r\nOK";
    }
    else if (body == "!tx27" || body == "!tx29")
    {
        m_bEventsEnabled = true;
        reply.text = "\r\nOK";
        reply.events = FullReport();
        // What the full report told is published: later events report changes from here.
        std::vector<std::string> none;
        // With events off, Publish refreshes its snapshots and returns before it writes event
        // texts, so nothing of the full report is sent twice.
        m_bEventsEnabled = false;
        Publish(none);
        m_bEventsEnabled = true;
    }
    else if (body == "!TW~N")
    {
        reply.bAnswer = false;
        reply.bReset = true;
    }
    else if (body.compare(0, 3, "!C=") == 0)
    {
        std::vector<std::string> parts;
        // Starts behind "!C=". The text "!C=11001,P,21" splits into "11001", "P" and "21", and a
        // comma at the end adds an empty part.
        size_t start = 3;
        for (;;)
        {
            size_t comma = body.find(',', start);
            parts.push_back(
                body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        int actor = 0, number = 0;
        if (parts.size() < 2 || !ParseNumber(parts[0], actor))
            return reply;
        const std::string& op = parts[1];
        std::string arg = parts.size() > 2 ? parts[2] : "";
        if (parts.size() > 3)
            return reply;
        std::string error;
        bool ok = false;
        if (op == "D" || op == "D2")
            ok = Dial(actor, arg, op == "D2", reply.events, error);
        else if (op == "H" && parts.size() == 2)
            ok = Hangup(actor, reply.events, error);
        else if (op == "P" && ParseNumber(arg, number))
            ok = Pickup(actor, number, reply.events, error);
        else if (op == "T" || op == "TE")
            ok = Transfer(actor, arg, op == "TE", reply.events, error);
        else if (op == "PA" && parts.size() == 2)
            ok = Park(actor, reply.events, error);
        else if (op == "RE")
            ok = Redirect(actor, arg, reply.events, error);
        else if (op == "DP" && ParseNumber(arg, number))
            ok = Unpark(actor, number, reply.events, error);
        else if (op == "TRP" && ParseNumber(arg, number))
            ok = TransferParked(actor, number, reply.events, error);
        else if (op == "FRW" && ParseNumber(arg, number))
            ok = Forward(actor, number, error);
        else if (op[0] == 'F' && parts.size() == 2)
        {
            // "F4" passes 4 to Flash, while "F", "F-" and "F-3" pass 0, the plain hold or
            // retrieve. The digits after a minus sign are still checked, so "F-x" is refused.
            std::string digits = op.substr(1);
            if (digits.empty() || digits == "-" ||
                ParseNumber(digits[0] == '-' ? digits.substr(1) : digits, number))
                ok = Flash(actor, !digits.empty() && digits[0] != '-' ? number : 0, reply.events, error);
        }
        if (ok)
            reply.text = "\r\nOK";
    }
    return reply;
}

// ---- the model

std::map<int, CSimEntityState> CSimPbx::ComputeStates() const
{
    // The first pass gives each extension and line of the site an entry, including idle ones.
    // Later passes change entries that exist and add none, so a partner of 0, such as the
    // speakers, is ignored.
    std::map<int, CSimEntityState> states;
    for (const auto& [id, r] : m_site.m_resources)
    {
        if (r.kind != CSimResource::LocalExtension && r.kind != CSimResource::RemoteExtension &&
            r.kind != CSimResource::Line)
            continue;
        CSimEntityState& s = states[id];
        if (r.kind != CSimResource::Line)
        {
            auto dnd = m_dnd.find(id);
            // The flag has two uses: do-not-disturb for extensions here, and for lines, set
            // further down, that the line's call came in on it.
            s.flag = dnd != m_dnd.end() && dnd->second;
            auto unregistered = m_unregistered.find(id);
            if (unregistered != m_unregistered.end() && unregistered->second)
                s.raw = SIM_NOT_REGISTERED;
        }
    }
    auto setLineFlag = [&](const CSimCall& call, int party)
    {
        auto it = states.find(party);
        if (it != states.end() && m_site.Find(party) && m_site.Find(party)->kind == CSimResource::Line)
            it->second.flag = call.inbound && party == call.caller;
    };
    // An extension that holds a call is off hook with no partner only while no other call has it:
    // one that holds a call and takes another (out of an orbit, say) talks in that one, whichever
    // of the two is older.
    std::vector<int> holders;
    std::set<int> inOtherCall;
    auto set = [&](int party, int raw, int partner)
    {
        auto it = states.find(party);
        if (it == states.end())
            return;
        it->second.raw = raw;
        it->second.partner = partner;
        inOtherCall.insert(party);
    };
    for (const auto& [id, call] : m_calls)
    {
        switch (call.phase)
        {
        case CSimCall::Ringing:
        {
            // One ringing call looks different from its two ends: a line that brings it shows
            // ringing, an extension that placed it shows dialling. With several phones ringing,
            // the caller's partner is the first of them.
            bool callerIsLine =
                m_site.Find(call.caller) && m_site.Find(call.caller)->kind == CSimResource::Line;
            set(call.caller, callerIsLine ? SIM_RINGING : SIM_DIALLING,
                call.ringing.empty() ? 0 : call.ringing[0]);
            for (int party : call.ringing)
                set(party, SIM_RINGING, call.caller);
            break;
        }
        case CSimCall::Connected:
            set(call.caller, SIM_CONNECTED, call.answerer);
            set(call.answerer, SIM_CONNECTED, call.caller);
            break;
        case CSimCall::Held:
        {
            int held = call.heldBy == call.caller ? call.answerer : call.caller;
            holders.push_back(call.heldBy);
            set(held, SIM_HOLDING, call.heldBy);
            break;
        }
        // The partner of a parked party is its slot number, and that of a party in voice mail is
        // the mailbox, so both pass through EntityWord like other partners.
        case CSimCall::Parked:
            set(call.caller, SIM_PARKED, call.parkSlot);
            break;
        case CSimCall::VoiceMail:
            set(call.caller, SIM_VOICEMAIL, call.mailbox);
            break;
        case CSimCall::Queued:
            set(call.caller, SIM_HOLDING, call.queuedAt);
            break;
        }
        setLineFlag(call, call.caller);
        setLineFlag(call, call.answerer);
    }
    for (int holder : holders)
        if (!inOtherCall.count(holder))
        {
            auto it = states.find(holder);
            if (it != states.end())
                it->second.raw = SIM_OFFHOOK, it->second.partner = 0;
        }
    return states;
}

// Must run after a change to the calls, do-not-disturb or registration, since events come from the
// difference to the last run. A change made without it goes unreported until something else
// publishes.
void CSimPbx::Publish(std::vector<std::string>& events)
{
    // Comes first so that a queued call that can now ring is already ringing in the states
    // compared below.
    ServeQueuedCalls();
    m_records.Observe(m_calls, m_site);
    std::map<int, CSimEntityState> states = ComputeStates();
    std::vector<std::pair<int, CSimEntityState>> changed;
    for (const auto& [url, state] : states)
    {
        auto old = m_published.find(url);
        if (old == m_published.end() || !(old->second == state))
            changed.emplace_back(url, state);
    }
    m_published = std::move(states);

    std::map<int, int> parks;
    for (int slot = m_site.m_parkFirst; slot <= m_site.m_parkLast; ++slot)
        parks[slot] = ParkedAt(slot);
    bool parksChanged = parks != m_publishedParks;
    std::map<int, int> previousParks = std::move(m_publishedParks);
    m_publishedParks = std::move(parks);

    // Hold queues that changed, an emptied one as an empty queue.
    std::map<int, CSimHoldQueue> queues = HoldQueues();
    std::map<int, CSimHoldQueue> changedQueues;
    for (const auto& [extension, queue] : queues)
    {
        auto old = m_publishedHoldQueues.find(extension);
        if (old == m_publishedHoldQueues.end() || old->second != queue)
            changedQueues[extension] = queue;
    }
    // HoldQueues() leaves out extensions with nothing waiting, so an emptied queue shows up just
    // as a missing key. The empty queue put in here makes HoldStatusEvent write "E" for it.
    for (const auto& [extension, queue] : m_publishedHoldQueues)
        if (!queues.count(extension))
            changedQueues[extension] = CSimHoldQueue();
    std::map<int, CSimHoldQueue> previousQueues = std::move(m_publishedHoldQueues);
    m_publishedHoldQueues = std::move(queues);

    // The snapshots above are updated even while events are off, so switching them on does not
    // bring a burst of old changes.
    if (!m_bEventsEnabled)
        return;
    std::vector<std::string> holdEvents;
    for (int unit : m_site.m_units)
    {
        const bool withParks = parksChanged && unit == m_site.m_units.front();
        const int base = 1000 * (unit + 10);
        bool queuesChanged = false;
        for (const auto& [extension, queue] : changedQueues)
            queuesChanged = queuesChanged || InRange(extension, base + 1, base + 128);
        if (withParks || queuesChanged)
            holdEvents.push_back(HoldStatusEvent(unit, withParks, changedQueues));
    }
    // Becomes true when a party has newly entered a slot or gone on hold. A party that is taken
    // back leaves it false, and so does a caller who is queued.
    bool waitingNow = false;
    for (const auto& [slot, party] : m_publishedParks)
        waitingNow = waitingNow || (party && !previousParks.count(slot)) || (party && previousParks[slot] != party);
    for (const auto& [extension, queue] : changedQueues)
        for (const CSimHeldParty& held : queue)
        {
            const CSimHoldQueue& before = previousQueues[extension];
            waitingNow = waitingNow || (!held.queued && std::find(before.begin(), before.end(), held) == before.end());
        }
    // Under SIM_HOLD_WAITING_FIRST the order depends on the change: putting a call on hold sends
    // HOLDSTATUS before STATUS, and retrieving it sends STATUS first.
    const bool reportFirst = m_holdReportOrder == SIM_HOLD_REPORT_FIRST ||
                             (m_holdReportOrder == SIM_HOLD_WAITING_FIRST && waitingNow);
    if (reportFirst)
        events.insert(events.end(), holdEvents.begin(), holdEvents.end());
    if (!changed.empty())
        events.push_back(StatusEvent(changed));
    if (!reportFirst)
        events.insert(events.end(), holdEvents.begin(), holdEvents.end());
}

// Lets one call per free extension ring. As soon as it rings, IsBusy() is true for that extension,
// so with two callers queued at 11005 the second stays queued until the first has gone.
void CSimPbx::ServeQueuedCalls()
{
    for (auto& [id, call] : m_calls)
    {
        if (call.phase != CSimCall::Queued || IsBusy(call.queuedAt))
            continue;
        call.phase = CSimCall::Ringing;
        call.ringing = {call.queuedAt};
        call.queuedAt = 0;
    }
}

// Returns the extension a caller may wait for, or 0. It has to be a local extension that is busy,
// not forwarded, registered and without do-not-disturb; an idle one gives 0 because Resolve()
// would already have let it ring.
int CSimPbx::QueueTarget(const std::string& target) const
{
    const CSimResource* r = m_site.FindByDial(target);
    int id = 0;
    if (!r && ParseNumber(target, id))
        r = m_site.Find(id);
    if (!r || r->kind != CSimResource::LocalExtension || m_forward.count(r->id))
        return 0;
    auto dnd = m_dnd.find(r->id);
    auto unregistered = m_unregistered.find(r->id);
    if ((dnd != m_dnd.end() && dnd->second) || (unregistered != m_unregistered.end() && unregistered->second))
        return 0;
    return IsBusy(r->id) ? r->id : 0;
}

void CSimPbx::AnnounceOutgoing(int line, const std::string& digits, std::vector<std::string>& events) const
{
    if (m_bEventsEnabled && m_site.m_callerIdFormat != SIM_CID_NONE)
        events.push_back(CSimCallerId::OutgoingEvent(line, digits));
}

std::vector<std::string> CSimPbx::FullReport() const
{
    std::map<int, CSimEntityState> states = ComputeStates();
    std::vector<std::string> events;
    for (int unit : m_site.m_units)
    {
        std::vector<std::pair<int, CSimEntityState>> entries;
        // A jack with no resource behind it is still reported, as not active, so a unit's report
        // has 176 fixed entries (128 + 8 + 8 + 32) before its remote extensions.
        auto add = [&](int url)
        {
            auto it = states.find(url);
            CSimEntityState s;
            if (it != states.end())
                s = it->second;
            else
                s.raw = SIM_NOT_ACTIVE;
            entries.emplace_back(url, s);
        };
        for (int jack = 1; jack <= 128; ++jack)
            add(1000 * (unit + 10) + jack);
        for (int jack = 1; jack <= 8; ++jack)
            add(10 * unit + jack);
        for (int jack = 1; jack <= 8; ++jack)
            add(10 * unit + 40 + jack);
        for (int jack = 1; jack <= 32; ++jack)
            add(100 * (unit + 8) + jack);
        // The unit is read from the thousands: 21003 / 1000 - 20 is 1.
        for (const auto& [id, r] : m_site.m_resources)
            if (r.kind == CSimResource::RemoteExtension && id / 1000 - 20 == unit)
                add(id);
        events.push_back(StatusEvent(entries));
    }
    for (int unit : m_site.m_units)
        events.push_back(HoldStatusEvent(unit));
    return events;
}

// Finds the call that occupies a party. Calls the party itself holds are passed over, which is
// what lets a holder dial, pick up or unpark a second call, while the party on hold remains
// occupied. A call queued at an extension does not count for that extension.
CSimCall* CSimPbx::ActiveCallOf(int party)
{
    for (auto& [id, call] : m_calls)
    {
        if (call.phase == CSimCall::Held && call.heldBy == party)
            continue;
        if (call.caller == party || call.answerer == party)
            return &call;
        if (std::find(call.ringing.begin(), call.ringing.end(), party) != call.ringing.end())
            return &call;
    }
    return nullptr;
}

CSimCall* CSimPbx::HeldCallOf(int party)
{
    for (auto& [id, call] : m_calls)
        if (call.phase == CSimCall::Held && call.heldBy == party)
            return &call;
    return nullptr;
}

// The active call wins over a held one, so an extension that talks and holds acts on the
// conversation.
CSimCall* CSimPbx::CallOf(int party)
{
    if (CSimCall* active = ActiveCallOf(party))
        return active;
    return HeldCallOf(party);
}

int CSimPbx::MailboxFor(const std::string& number) const
{
    const CSimResource* r = m_site.FindByDial(number);
    if (!r)
        return 0;
    switch (r->kind)
    {
    case CSimResource::LocalExtension:
    case CSimResource::RemoteExtension:
    case CSimResource::Mailbox:
        return r->id;
    default:
        return 0;
    }
}

bool CSimPbx::IsBusy(int party) const
{
    // The cast allows the non-const lookup to be reused; nothing is changed through it. A held
    // call counts too, so a holder cannot be rung although it may dial.
    return const_cast<CSimPbx*>(this)->CallOf(party) != nullptr;
}

void CSimPbx::EndCall(int callId)
{
    // Pointers to this call are dead afterwards, while those to other calls remain valid.
    m_calls.erase(callId);
}

// Returns 0 for a party outside the call and also when the other side is empty, as with a page to
// the speakers or a call still ringing.
int CSimPbx::PartnerIn(const CSimCall& call, int party) const
{
    if (party == call.caller)
        return call.answerer;
    if (party == call.answerer)
        return call.caller;
    return 0;
}

int CSimPbx::FindIdleLine() const
{
    for (const CSimResource* r : m_site.OfKind(CSimResource::Line))
        if (!IsBusy(r->id))
            return r->id;
    return 0;
}

// Turns a dialled text into the parties to ring or into a mailbox, not both. No parties and no
// mailbox means that the target is unknown or cannot ring now; Dial and Transfer tell these apart
// with FindByDial().
std::vector<int> CSimPbx::Resolve(const std::string& target, int& mailbox) const
{
    mailbox = 0;
    const CSimResource* r = m_site.FindByDial(target);
    int id = 0;
    if (!r && ParseNumber(target, id))
        r = m_site.Find(id);
    // "*" and a number: that party's mailbox.
    if (!r && !target.empty() && target[0] == '*')
    {
        mailbox = MailboxFor(target.substr(1));
        return {};
    }
    if (!r)
        return {};
    auto available = [this](int party)
    {
        auto dnd = m_dnd.find(party);
        auto unregistered = m_unregistered.find(party);
        return !IsBusy(party) && !(dnd != m_dnd.end() && dnd->second) &&
               !(unregistered != m_unregistered.end() && unregistered->second);
    };
    switch (r->kind)
    {
    case CSimResource::LocalExtension:
    case CSimResource::RemoteExtension:
    {
        int party = r->id;
        // The three-hop limit ends a loop of forwards: with A to B and B to A, a call to A goes B,
        // A, B and stops at B. Only the last party is checked for being free, so a busy or
        // do-not-disturb extension still passes its calls on.
        for (int hop = 0; hop < 3; ++hop)
        {
            auto forward = m_forward.find(party);
            if (forward == m_forward.end() || !m_site.Find(forward->second))
                break;
            party = forward->second;
        }
        if (available(party))
            return {party};
        return {};
    }
    case CSimResource::RingGroup:
    case CSimResource::HuntGroup:
    {
        std::vector<int> parties;
        auto members = m_site.m_members.find(r->id);
        // Group members are taken as they are: their forwards are not followed, and busy or
        // unavailable ones are left out.
        if (members != m_site.m_members.end())
            for (int member : members->second)
                if (m_site.Find(member) && available(member))
                    parties.push_back(member);
        return parties;
    }
    case CSimResource::Mailbox:
        mailbox = r->id;
        return {};
    case CSimResource::Line:
        return {};
    }
    return {};
}

bool CSimPbx::IncomingCall(int line, const std::string& target, const std::string& number,
                           const std::string& name, std::vector<std::string>& events, std::string& error)
{
    const CSimResource* r = m_site.Find(line);
    if (!r || r->kind != CSimResource::Line)
        return error = "no such line", false;
    if (IsBusy(line))
        return error = "line busy", false;
    int mailbox = 0;
    std::vector<int> parties = Resolve(target, mailbox);
    // Nothing is stored until the target is settled, so a refused call leaves m_calls untouched.
    // The ringing case sets no phase, which requires a new CSimCall to start in the Ringing phase.
    CSimCall call;
    call.id = m_nextCallId++;
    call.caller = line;
    call.inbound = true;
    call.callerNumber = number;
    call.callerName = name;
    if (mailbox)
    {
        call.phase = CSimCall::VoiceMail;
        call.mailbox = mailbox;
    }
    else if (!parties.empty())
        call.ringing = parties;
    else if (int busy = QueueTarget(target))
    {
        // Reached when nobody can ring: the caller waits at the busy extension until
        // ServeQueuedCalls() finds it free.
        call.phase = CSimCall::Queued;
        call.queuedAt = busy;
    }
    else
        return error = "nobody can take the call", false;
    m_calls[call.id] = call;
    Publish(events);
    const bool announced = m_bEventsEnabled && m_site.m_callerIdFormat != SIM_CID_NONE;
    if (announced)
        events.push_back(CSimCallerId::IncomingEvent(line, m_site.m_callerIdFormat, number, name,
                                                     CSimCallerId::DateTimeNow()));
    m_records.SetCallerId(call.id, m_site.m_callerIdFormat, announced, number, name);
    return true;
}

bool CSimPbx::NameCallerAgain(int line, ESimCallerIdFormat format, std::vector<std::string>& events,
                              std::string& error)
{
    const CSimCall* call = CallOf(line);
    if (!call || !call->inbound || call->caller != line)
        return error = "no call came in on that line", false;
    std::string digits;
    // A private or unavailable number has no digits left after this and is refused.
    for (char c : call->callerNumber)
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.empty())
        return error = "the call has no caller number", false;
    if (format == SIM_CID_NONE)
        return error = "no caller-id form", false;
    // A ten-digit number gets a leading 1: 5551234567 is sent as 15551234567.
    const std::string number = digits.size() == 10 ? "1" + digits : digits;
    if (m_bEventsEnabled)
        events.push_back(CSimCallerId::IncomingEvent(line, format == SIM_CID_V0 ? SIM_CID_V0 : SIM_CID_SDMF, number,
                                                     "", CSimCallerId::DateTimeNow()));
    m_records.NameAgain(call->id, number);
    return true;
}

bool CSimPbx::Answer(int party, std::vector<std::string>& events, std::string& error)
{
    CSimCall* call = CallOf(party);
    if (!call || call->phase != CSimCall::Ringing ||
        std::find(call->ringing.begin(), call->ringing.end(), party) == call->ringing.end())
        return error = "not ringing", false;
    call->answerer = party;
    call->ringing.clear();
    call->phase = CSimCall::Connected;
    Publish(events);
    return true;
}

bool CSimPbx::Hangup(int party, std::vector<std::string>& events, std::string& error)
{
    CSimCall* call = CallOf(party);
    if (!call)
        return error = "no call", false;
    auto ringing = std::find(call->ringing.begin(), call->ringing.end(), party);
    // A phone that is merely being rung drops out alone, and the others go on ringing; the last
    // one to drop out ends the call. For a caller or a connected party the whole call ends.
    if (ringing != call->ringing.end() && party != call->caller)
    {
        call->ringing.erase(ringing);
        if (call->ringing.empty())
            EndCall(call->id);
    }
    else
        EndCall(call->id);
    // The freed extension may have callers queued, and Publish lets the next one ring.
    Publish(events);
    return true;
}

bool CSimPbx::Dial(int extension, const std::string& digits, bool bExternal, std::vector<std::string>& events,
                   std::string& error)
{
    const CSimResource* r = m_site.Find(extension);
    if (!r || r->kind != CSimResource::LocalExtension)
        return error = "no such extension", false;
    // Checks the active call alone, so an extension with a call on hold can dial a second party.
    if (ActiveCallOf(extension))
        return error = "extension busy", false;
    if (digits.empty())
        return error = "nothing dialled", false;
    if (!bExternal)
    {
        // When a feature code is recognised its result is final, even a failure; otherwise the
        // digits are tried as an internal number.
        bool handled = false;
        bool ok = DialFeature(extension, digits, handled, events, error);
        if (handled)
            return ok;
    }
    CSimCall call;
    call.id = m_nextCallId++;
    call.caller = extension;
    if (!bExternal)
    {
        int mailbox = 0;
        std::vector<int> parties = Resolve(digits, mailbox);
        if (mailbox)
        {
            call.phase = CSimCall::VoiceMail;
            call.mailbox = mailbox;
            m_calls[call.id] = call;
            Publish(events);
            return true;
        }
        if (!parties.empty())
        {
            // Reached when the extension dials itself or a group it belongs to; the whole call is
            // refused, not just its own phone.
            if (std::find(parties.begin(), parties.end(), extension) != parties.end())
                return error = "calling oneself", false;
            call.ringing = parties;
            m_calls[call.id] = call;
            Publish(events);
            return true;
        }
        // An internal number that cannot ring stops here, so it is not sent to an outside line.
        if (m_site.FindByDial(digits))
            return error = "busy", false;
    }
    int line = FindIdleLine();
    if (!line)
        return error = "no free line", false;
    call.answerer = line;
    // An outside call is connected at once, with no ringing phase, and the line takes the place of
    // the answerer.
    call.phase = CSimCall::Connected;
    m_calls[call.id] = call;
    Publish(events);
    AnnounceOutgoing(line, digits, events);
    return true;
}

bool CSimPbx::Transfer(int extension, const std::string& target, bool bExternal,
                       std::vector<std::string>& events, std::string& error)
{
    CSimCall* call = CallOf(extension);
    if (!call || call->phase != CSimCall::Connected ||
        (call->caller != extension && call->answerer != extension))
        return error = "no connected call", false;
    int other = PartnerIn(*call, extension);
    if (!bExternal)
    {
        int mailbox = 0;
        std::vector<int> parties = Resolve(target, mailbox);
        if (mailbox || !parties.empty())
        {
            // The remaining party becomes the caller whichever side it was on, and the extension
            // is no longer part of the call.
            call->caller = other;
            call->answerer = 0;
            if (mailbox)
            {
                call->phase = CSimCall::VoiceMail;
                call->mailbox = mailbox;
            }
            else
            {
                call->phase = CSimCall::Ringing;
                call->ringing = parties;
            }
            Publish(events);
            return true;
        }
        if (m_site.FindByDial(target))
            return error = "busy", false;
    }
    int line = FindIdleLine();
    if (!line)
        return error = "no free line", false;
    call->caller = other;
    call->answerer = line;
    Publish(events);
    AnnounceOutgoing(line, target, events);
    return true;
}

bool CSimPbx::DialFeature(int extension, const std::string& digits, bool& handled,
                          std::vector<std::string>& events, std::string& error)
{
    // Assumed true so that both success and failure of a code count as handled; only the
    // fall-through at the end takes it back.
    handled = true;
    // Makes a call that is connected from the start. An answerer of 0 means that no entity is at
    // the other end, so the extension shows as connected with no partner.
    auto connect = [&](int answerer)
    {
        CSimCall call;
        call.id = m_nextCallId++;
        call.caller = extension;
        call.answerer = answerer;
        call.phase = CSimCall::Connected;
        m_calls[call.id] = call;
        Publish(events);
        return true;
    };
    if (digits == "*510")
    {
        CSimCall* held = HeldCallOf(extension);
        if (!held)
            return error = "no held call to park", false;
        if (!ParkCall(*held, extension, error))
            return false;
        Publish(events);
        return true;
    }
    if (digits == "*0")
        return connect(0); // the overhead speakers
    if (digits.compare(0, 3, "*84") == 0)
    {
        const CSimResource* paged = m_site.FindByDial(digits.substr(3));
        if (!paged || paged->kind != CSimResource::LocalExtension)
            return error = "no extension to page", false;
        int mailbox = 0;
        std::vector<int> free = Resolve(paged->dial, mailbox);
        // A forwarded extension resolves to another party, and a busy or unavailable one to none;
        // either way the page is refused rather than sent elsewhere.
        if (paged->id == extension || free.size() != 1 || free[0] != paged->id)
            return error = "the extension cannot be paged", false;
        return connect(paged->id); // its speaker answers at once
    }
    if (digits.compare(0, 3, "*85") == 0)
    {
        const CSimResource* group = m_site.FindByDial(digits.substr(3));
        if (!group || group->kind != CSimResource::RingGroup)
            return error = "no ring group to page", false;
        return connect(0); // the speakers of the group's phones
    }
    // A star code that some resource has as its own dial number is left to Resolve(). Otherwise
    // the rest must name a mailbox, and the code is not sent to a line.
    if (digits[0] == '*' && !m_site.FindByDial(digits))
    {
        int mailbox = MailboxFor(digits.substr(1));
        if (!mailbox)
            return error = "no such mailbox", false;
        CSimCall call;
        call.id = m_nextCallId++;
        call.caller = extension;
        call.phase = CSimCall::VoiceMail;
        call.mailbox = mailbox;
        m_calls[call.id] = call;
        Publish(events);
        return true;
    }
    handled = false;
    return false;
}

// Moves a call into the first free slot without publishing, which is left to the callers. With no
// free slot the call stays as it was.
bool CSimPbx::ParkCall(CSimCall& call, int extension, std::string& error)
{
    int slot = 0;
    for (int s = m_site.m_parkFirst; s <= m_site.m_parkLast && !slot; ++s)
        if (!ParkedAt(s))
            slot = s;
    if (!slot)
        return error = "no free park slot", false;
    // The partner is looked up while both sides are still set. The parked party ends up as the
    // caller, which is where ParkedAt(), Pickup() and ComputeStates() look for it.
    call.caller = PartnerIn(call, extension);
    call.answerer = 0;
    call.heldBy = 0;
    call.phase = CSimCall::Parked;
    call.parkSlot = slot;
    call.parkedBy = extension;
    return true;
}

bool CSimPbx::Park(int extension, std::vector<std::string>& events, std::string& error)
{
    // An extension that talks and also holds parks the conversation, as CallOf() prefers it; the
    // held call is parked only when there is no active one.
    CSimCall* call = CallOf(extension);
    const bool talking = call && call->phase == CSimCall::Connected;
    const bool holding = call && call->phase == CSimCall::Held && call->heldBy == extension;
    if (!(talking || holding) || (call->caller != extension && call->answerer != extension))
        return error = "no connected call", false;
    if (!ParkCall(*call, extension, error))
        return false;
    Publish(events);
    return true;
}

bool CSimPbx::TransferParked(int target, int slot, std::vector<std::string>& events, std::string& error)
{
    for (auto& [id, call] : m_calls)
    {
        if (call.phase != CSimCall::Parked || call.parkSlot != slot)
            continue;
        int mailbox = 0;
        // The target goes through Resolve() as text, so it may be a dial number, a group or an id,
        // and forwards apply. A mailbox yields no parties and is refused, and the call stays
        // parked.
        std::vector<int> parties = Resolve(std::to_string(target), mailbox);
        if (parties.empty())
            return error = "target cannot ring", false;
        call.phase = CSimCall::Ringing;
        call.parkSlot = 0;
        call.ringing = parties;
        Publish(events);
        return true;
    }
    return error = "nothing parked there", false;
}

bool CSimPbx::Unpark(int extension, int slot, std::vector<std::string>& events, std::string& error)
{
    // An extension that holds a call may take another out of an orbit, as it may pick one up.
    if (ActiveCallOf(extension))
        return error = "extension busy", false;
    for (auto& [id, call] : m_calls)
    {
        if (call.phase != CSimCall::Parked || call.parkSlot != slot)
            continue;
        call.phase = CSimCall::Connected;
        call.parkSlot = 0;
        call.answerer = extension;
        Publish(events);
        return true;
    }
    return error = "nothing parked there", false;
}

bool CSimPbx::Pickup(int extension, int party, std::vector<std::string>& events, std::string& error)
{
    if (ActiveCallOf(extension))
        return error = "extension busy", false;
    // The party is looked for among this extension's held calls and the parked ones first, and
    // after that as one end of a ringing call.
    for (auto& [id, held] : m_calls)
    {
        if (held.phase == CSimCall::Held && held.heldBy == extension && PartnerIn(held, extension) == party)
        {
            held.phase = CSimCall::Connected;
            held.heldBy = 0;
            Publish(events);
            return true;
        }
        if (held.phase == CSimCall::Parked && held.caller == party)
        {
            held.phase = CSimCall::Connected;
            held.parkSlot = 0;
            held.answerer = extension;
            Publish(events);
            return true;
        }
    }
    // The call ringing the party, or the call the party (a caller) makes ring.
    CSimCall* call = CallOf(party);
    if (!call || call->phase != CSimCall::Ringing ||
        (std::find(call->ringing.begin(), call->ringing.end(), party) == call->ringing.end() &&
         call->caller != party))
        return error = "nothing ringing there", false;
    call->answerer = extension;
    call->ringing.clear();
    call->phase = CSimCall::Connected;
    Publish(events);
    return true;
}

bool CSimPbx::Redirect(int extension, const std::string& target, std::vector<std::string>& events,
                       std::string& error)
{
    CSimCall* call = CallOf(extension);
    if (!call || call->phase != CSimCall::Ringing)
        return error = "not ringing", false;
    // A line names the call coming in on it, wherever it rings.
    const CSimResource* source = m_site.Find(extension);
    const bool incomingOnLine = source && source->kind == CSimResource::Line && call->caller == extension;
    auto it = std::find(call->ringing.begin(), call->ringing.end(), extension);
    if (it == call->ringing.end() && !incomingOnLine)
        return error = "not ringing", false;
    int mailbox = 0;
    // Resolved before the call is touched, so a failure leaves it ringing as before. Phones
    // already ringing count as busy and cannot be the target.
    std::vector<int> parties = Resolve(target, mailbox);
    if (mailbox)
    {
        call->ringing.clear();
        call->phase = CSimCall::VoiceMail;
        call->mailbox = mailbox;
        Publish(events);
        return true;
    }
    if (parties.empty())
        return error = "target cannot ring", false;
    // A line moves the whole call to the new parties, while a phone gives up its own place and the
    // others keep ringing.
    if (incomingOnLine)
        call->ringing.clear();
    else
        call->ringing.erase(it);
    for (int party : parties)
        if (std::find(call->ringing.begin(), call->ringing.end(), party) == call->ringing.end())
            call->ringing.push_back(party);
    Publish(events);
    return true;
}

// Changes where later calls go and nothing that a state shows, so it does not publish. Target 0 or
// the extension itself removes the forward.
bool CSimPbx::Forward(int source, int target, std::string& error)
{
    const CSimResource* r = m_site.Find(source);
    if (!r || (r->kind != CSimResource::LocalExtension && r->kind != CSimResource::RemoteExtension))
        return error = "no such extension", false;
    if (target == 0 || target == source)
        m_forward.erase(source);
    else if (!m_site.Find(target))
        return error = "no such target", false;
    else
        m_forward[source] = target;
    return true;
}

// Digit 4 joins the held party with the active one and frees the extension, 5 ends the active call
// and returns to the held one, and 6 is refused. Other digits, 0 included, put the active call on
// hold or, with none active, take the held one back.
bool CSimPbx::Flash(int extension, int digit, std::vector<std::string>& events, std::string& error)
{
    CSimCall* active = ActiveCallOf(extension);
    CSimCall* held = HeldCallOf(extension);
    if (digit == 6)
        return error = "no conference", false;
    if (digit == 4 || digit == 5)
    {
        if (!held)
            return error = "no held call", false;
        if (digit == 5)
        {
            if (active)
                EndCall(active->id); // the calls live in a map: the held one stays where it is
        }
        else
        {
            if (!active || (active->caller != extension && active->answerer != extension))
                return error = "no second call", false;
            const int heldParty = PartnerIn(*held, extension);
            if (active->phase == CSimCall::Connected && PartnerIn(*active, extension))
            {
                held->caller = heldParty;
                held->answerer = PartnerIn(*active, extension);
            }
            else if (active->phase == CSimCall::Ringing && active->caller == extension)
            {
                // Not answered yet: the held caller rings the consulted party.
                held->caller = heldParty;
                held->answerer = 0;
                held->ringing = active->ringing;
                held->phase = CSimCall::Ringing;
            }
            else
                return error = "nothing to join", false;
            // Comes after the partner or the ringing list has been copied, because it destroys the
            // active call. The check of the phase below keeps a call that now rings from being
            // marked connected.
            EndCall(active->id);
            held->heldBy = 0;
            if (held->phase == CSimCall::Held)
                held->phase = CSimCall::Connected;
            Publish(events);
            return true;
        }
        held->phase = CSimCall::Connected;
        held->heldBy = 0;
        Publish(events);
        return true;
    }
    if (active && active->phase == CSimCall::Connected && (active->caller == extension || active->answerer == extension))
    {
        active->phase = CSimCall::Held;
        active->heldBy = extension;
    }
    else if (!active && held)
    {
        held->phase = CSimCall::Connected;
        held->heldBy = 0;
    }
    else
        return error = "nothing to hold", false;
    Publish(events);
    return true;
}

void CSimPbx::EndAllCalls(std::vector<std::string>& events)
{
    // The records are ended with their own reason before the calls are removed and Publish lets
    // m_records see the empty list.
    m_records.EndAll("clear");
    m_calls.clear();
    Publish(events);
}

bool CSimPbx::SetDnd(int extension, bool bOn, std::vector<std::string>& events, std::string& error)
{
    const CSimResource* r = m_site.Find(extension);
    if (!r || r->kind != CSimResource::LocalExtension)
        return error = "no such extension", false;
    // Affects who can ring from now on; a call already ringing or connected goes on.
    m_dnd[extension] = bOn;
    Publish(events);
    return true;
}

bool CSimPbx::SetRegistered(int extension, bool bRegistered, std::vector<std::string>& events,
                            std::string& error)
{
    const CSimResource* r = m_site.Find(extension);
    if (!r || r->kind != CSimResource::LocalExtension)
        return error = "no such extension", false;
    // Stored the other way round, so an extension missing from the map counts as registered.
    m_unregistered[extension] = !bRegistered;
    Publish(events);
    return true;
}

// Clears the calls and the snapshots without publishing, and leaves events off until a "!tx27" or
// "!tx29" command. Do-not-disturb, registrations and forwards are kept, and so is the call
// counter, so ids are not used again.
void CSimPbx::Reset()
{
    m_records.EndAll("restart");
    m_calls.clear();
    m_bEventsEnabled = false;
    m_published.clear();
    m_publishedParks.clear();
    m_publishedHoldQueues.clear();
}

CSimEntityState CSimPbx::StateOf(int url) const
{
    // Computed from the calls as they are now, not taken from the last published snapshot; an
    // unknown number gives a default state.
    std::map<int, CSimEntityState> states = ComputeStates();
    auto it = states.find(url);
    return it == states.end() ? CSimEntityState() : it->second;
}

int CSimPbx::ParkedAt(int slot) const
{
    // The parked party is the call's caller; 0 means that the slot is free.
    for (const auto& [id, call] : m_calls)
        if (call.phase == CSimCall::Parked && call.parkSlot == slot)
            return call.caller;
    return 0;
}

std::vector<CSimCall> CSimPbx::Calls() const
{
    // These are copies, so they stay usable when calls later change or end.
    std::vector<CSimCall> calls;
    for (const auto& [id, call] : m_calls)
        calls.push_back(call);
    return calls;
}
