#include "CallInvariants.h"

#include "StatusVocabularies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

namespace
{
using Clock = std::chrono::steady_clock;

// How far two times of one call may lie apart on the consoles: their durations have seconds, and
// each is read a moment after its console last refreshed it.
constexpr int64_t kSameStartMs = 2500;
// How much longer than the record a shown duration may be (a second of rounding and a refresh).
constexpr int64_t kEarlierStartMs = 1500;
// A call-log entry keeps whole seconds; it is written when its row goes, a moment after the call.
constexpr int64_t kLogStartSlackMs = 1100;
constexpr int64_t kLogEndSlackMs = 2000;
// How much later than the start of what it times a clock may seem to run from: it shows whole
// seconds (up to a second short) and a row's is refreshed once a second (up to a second old); the
// half second left is the step's spread, the console hearing of a change a moment after the PBX.
constexpr int64_t kClockBehindMs = 2500;
// The bounds of the waits after a step, and after a return.
constexpr int kSettleMs = 4000;
constexpr int kSettleAfterReturnMs = 8000;
// A step whose right outcome looks as before (the PBX names a caller again) is watched this long
// before it counts as settled: the consoles are to have had it.
constexpr int kQuietStepMs = 800;

int64_t WallNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "mm:ss" or "hh:mm:ss" in seconds; -1 for anything else.
int DurationSeconds(const std::string& text)
{
    int h = 0, m = 0, s = 0;
    char tail = 0;
    if (sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) == 3)
        return h * 3600 + m * 60 + s;
    if (sscanf(text.c_str(), "%d:%d%c", &m, &s, &tail) == 2)
        return m * 60 + s;
    return -1;
}

} // namespace

STooltip ParseTooltip(const std::string& text)
{
    STooltip tooltip;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, '|'))
    {
        if (part.rfind("Caller: ", 0) == 0 || part == "Caller:")
        {
            tooltip.hasCaller = true;
            tooltip.caller = part.size() > 8 ? part.substr(8) : "";
            if (const size_t dash = tooltip.caller.find(" - "); dash != std::string::npos)
                tooltip.caller.replace(dash, 3, " ");
        }
        else if (part.rfind("Connected to: ", 0) == 0)
            tooltip.connectedTo = part.substr(14);
        else if (part.rfind("In the mailbox of: ", 0) == 0)
        {
            tooltip.hasMailboxOf = true;
            tooltip.mailboxOf = part.substr(19);
        }
        else if (part.rfind("Line used:", 0) == 0)
            tooltip.lineUsed = true;
        // A parked line's "Parked by: " stands on the status's line.
        const size_t at = part.find("Status: ");
        if (at == std::string::npos)
            continue;
        std::string status = part.substr(at + 8);
        if (const size_t open = status.rfind(" ("); open != std::string::npos && status.back() == ')')
        {
            tooltip.seconds = DurationSeconds(status.substr(open + 2, status.size() - open - 3));
            status.erase(open);
        }
        if (const size_t orbit = status.find(" at orbit"); orbit != std::string::npos)
            status.erase(orbit);
        tooltip.status = status;
    }
    return tooltip;
}

namespace
{

// When the present stretch of the call began in which every stage passes the test; 0 when its
// last stage does not.
template <class Test>
int64_t StretchStart(const CSimCallRecord& call, Test test)
{
    int64_t since = 0;
    for (auto it = call.stages.rbegin(); it != call.stages.rend() && test(*it); ++it)
        since = it->ms;
    return since;
}

bool Among(const std::vector<int>& parties, int party, size_t from = 0)
{
    return parties.size() > from && std::find(parties.begin() + static_cast<std::ptrdiff_t>(from), parties.end(), party) !=
                                         parties.end();
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string Seconds(int64_t ms)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

void Add(std::vector<CViolation>& found, std::set<std::string>& reported, const std::string& kind,
         const std::string& key, const std::string& invariant, const std::string& text)
{
    if (reported.insert(kind + "|" + key).second)
        found.push_back({invariant, kind, text});
}

bool Linked(const CCheckSite::SView& view)
{
    return view.ok && view.loaded && view.pbx && !view.reconnecting;
}
} // namespace

CInvariants::CInvariants(CCheckSite& site, CCallRecordModel& model) : m_site(site), m_model(model) {}

std::string CInvariants::Label(int console) const
{
    return std::string("console ") + kConsoleUsers[console].dial;
}

CInvariants::Views CInvariants::ReadViews()
{
    Views views;
    for (int console = 0; console < m_site.Consoles(); ++console)
        views.push_back(m_site.Read(console));
    return views;
}

void CInvariants::BeforeReturn()
{
    // What the consoles show after the return is compared with this, not with itself.
    m_startsBefore = std::exchange(m_starts, {});
    m_parkStartsBefore = std::exchange(m_parkStarts, {});
    m_namesBefore = std::exchange(m_names, {});
}

std::string CInvariants::DescribeViews() const
{
    std::string text;
    for (size_t console = 0; console < m_last.size(); ++console)
    {
        const CCheckSite::SView& view = m_last[console];
        text += "  " + Label(static_cast<int>(console)) + " at " + TimeOfDay(view.wallMs) + ":";
        if (!view.ok)
        {
            text += " no answer from its probe\n";
            continue;
        }
        text += std::string(view.loaded ? " site loaded" : " site not loaded") +
                (view.pbx ? ", PBX linked" : ", PBX not linked") + (view.reconnecting ? ", reconnecting" : "") + "\n";
        for (const CCheckSite::SRow& row : view.rows)
            text += "    Current Calls: party " + std::to_string(row.party) + " | " + row.type + " | " +
                    Quoted(row.name) + " | " + Quoted(row.number) + " | " + row.status + " | " + row.duration + "\n";
        for (const CCheckSite::SOrbit& orbit : view.orbits)
            text += "    Park Orbits: slot " + std::to_string(orbit.slot) + " | party " + std::to_string(orbit.party) +
                    " | " + Quoted(orbit.name) + " | " + Quoted(orbit.number) + " | " + orbit.duration + "\n";
        if (view.rows.empty() && view.orbits.empty())
            text += "    no calls, nothing parked\n";
        // The tooltips of the tiles and lines in a call.
        for (const CCheckSite::STile& tile : view.tiles)
            if (tile.tooltip.find("Status: ") != std::string::npos)
                text += "    tile " + std::to_string(tile.extension) + ": " + Quoted(tile.tooltip) + "\n";
        for (const CCheckSite::SLine& line : view.lines)
            if (line.tooltip.find("Status: ") != std::string::npos || line.tooltip.find("Caller:") != std::string::npos)
                text += "    line " + std::to_string(line.line) + ": " + Quoted(line.tooltip) + "\n";
    }
    text += "  the published record:";
    for (const auto& [party, record] : m_lastPartyCalls)
        text += " " + std::to_string(party) + " " + PartyCallRoleName(record.role) + " " + std::to_string(record.other) +
                (record.parkSlot ? " slot " + std::to_string(record.parkSlot) : "") + " \"" + record.callId + "\" " +
                std::to_string(record.seconds) + " s at " + TimeOfDay(record.receivedMs) + ";";
    return text + (m_lastPartyCalls.empty() ? " every party in no call\n" : "\n");
}

// ---- The checks that hold at every reading.

namespace
{
// The texts a caller id gives in place of a number or name it does not carry.
constexpr const char* kCallerIdReasons[] = {"Number unavailable", "Private number", "Name unavailable", "Private name"};

// The reasons the PBX gave in the call's caller id.
std::set<std::string> GivenReasons(const CSimCallRecord& call)
{
    std::set<std::string> given;
    if (!call.sent)
        return given;
    const bool withName = call.form == "mdmf";
    const bool withReasons = call.form == "mdmf" || call.form == "sdmf";
    if (withReasons && call.number == "O")
        given.insert("Number unavailable");
    if (withReasons && call.number == "P")
        given.insert("Private number");
    if (withName && call.name == "O")
        given.insert("Name unavailable");
    if (withName && call.name == "P")
        given.insert("Private name");
    return given;
}

// The entry's name tells another call's caller than this call's: another's name, or a reason
// the PBX gave for another call only.
bool NamesAnotherCaller(const CCallRecordModel& model, const std::string& name, const CSimCallRecord& call)
{
    const CSimCallRecord* named = model.WithName(name);
    const std::string own = CCallRecordModel::OwnName(call);
    if (named && named != &call && (own.empty() || name.find(own) == std::string::npos))
        return true;
    const std::set<std::string> given = GivenReasons(call);
    for (const char* reason : kCallerIdReasons)
        if (name.find(reason) != std::string::npos && !given.count(reason))
            return true;
    return false;
}
} // namespace

void CInvariants::CheckCallerId(int console, int party, const std::string& name, const std::string& number,
                                const CSimCallRecord* call, const std::string& where, int64_t wallMs,
                                std::vector<CViolation>& found)
{
    const std::string digits = CCallRecordModel::Digits(number);
    // The call's own caller id first: another call may have given the same.
    const std::string ownName = call ? CCallRecordModel::OwnName(*call) : "";
    const CSimCallRecord* named =
        !ownName.empty() && name.find(ownName) != std::string::npos ? call : m_model.WithName(name);
    const CSimCallRecord* numbered = call && !digits.empty() && CCallRecordModel::NumberOf(*call, digits)
                                         ? call
                                         : m_model.WithNumber(digits);
    const std::string shows = Label(console) + " shows name " + Quoted(name) + " and number " + Quoted(number) +
                              " in " + where;
    const std::string record = call ? m_model.DescribeCall(*call) : "no call of the PBX on party " + std::to_string(party);
    const std::string key = std::to_string(console) + "|" + std::to_string(party) + "|" +
                            std::to_string(call ? call->id : 0) + "|";
    if (m_model.IsExtension(party))
    {
        // A call between extensions shows the other extension, never an outside caller.
        if (named || numbered)
            Add(found, m_reported, "outside caller on an extension", key, "caller id",
                shows + " for a call with extension " + std::to_string(party) + " (" + record +
                    "): that is the caller id of " + m_model.DescribeCall(named ? *named : *numbered));
        return;
    }
    if (named && named != call)
        Add(found, m_reported, "name of another call", key + std::to_string(named->id), "caller id",
            shows + "; the record says " + record + "; that name is the caller of " + m_model.DescribeCall(*named));
    if (numbered && numbered != call)
        Add(found, m_reported, "number of another call", key + std::to_string(numbered->id), "caller id",
            shows + "; the record says " + record + "; that number is the caller of " + m_model.DescribeCall(*numbered));
    if (!digits.empty() && !numbered)
        Add(found, m_reported, "number never given", key, "caller id",
            shows + "; the PBX gave that number for no call; the record says " + record);
    // Besides a caller's name the name may hold the reasons the caller id gave for a number or
    // name it did not carry, and the texts that stand for none.
    std::string rest = name;
    auto cut = [&rest](const std::string& text)
    {
        const size_t at = rest.find(text);
        if (text.empty() || at == std::string::npos)
            return false;
        rest.erase(at, text.size());
        return true;
    };
    if (named)
        cut(CCallRecordModel::OwnName(*named));
    const std::set<std::string> given = call ? GivenReasons(*call) : std::set<std::string>();
    for (const char* reason : kCallerIdReasons)
        while (cut(reason))
            if (!given.count(reason))
                Add(found, m_reported, "reason of another call", key + reason, "caller id",
                    shows + "; the PBX gave no \"" + std::string(reason) + "\" for this call: " + record);
    for (const char* none : {"<inbound>", "<outbound>", "Unavailable", "Unknown caller"})
        while (cut(none))
        {
        }
    if (rest.find_first_not_of(" \t") != std::string::npos && rest != m_model.Label(party))
        Add(found, m_reported, "name never given", key, "caller id",
            shows + "; the PBX gave that name for no call; the record says " + record);
    const CLinkReturn* continued = call ? m_model.ContinuedAcross(*call) : nullptr;
    if (call && named == call)
        for (const CLinkReturn* r : m_model.LongReturnsWithin(*call, call->startMs, 0))
            if (!r->uncertain && r->upMs <= wallMs && !(r == continued && call->namedAgainMs <= wallMs))
                Add(found, m_reported, "name kept across a long return", key, "caller id",
                    shows + " after the long return " + r->Describe() + ": a call that lived through it comes back "
                            "without its caller's name; the record says " + record);
}

void CInvariants::CheckCallerText(int console, int party, const std::string& text, const CSimCallRecord* call,
                                  const std::string& where, int64_t wallMs, std::vector<CViolation>& found)
{
    if (m_model.IsExtension(party))
    {
        CheckCallerId(console, party, text, "", call, where, wallMs, found);
        return;
    }
    // The caller's name first (a name may hold digits), then what holds a letter is a name (a
    // reason, a text for none), the rest the number.
    std::string rest = text, name, number;
    const CSimCallRecord* named = call && !CCallRecordModel::OwnName(*call).empty() &&
                                          text.find(CCallRecordModel::OwnName(*call)) != std::string::npos
                                      ? call
                                      : m_model.WithName(text);
    if (named)
    {
        name = CCallRecordModel::OwnName(*named);
        rest.erase(rest.find(name), name.size());
    }
    std::istringstream words(rest);
    std::string word;
    while (words >> word)
    {
        const bool letters = std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        std::string& into = letters ? name : number;
        into += (into.empty() ? "" : " ") + word;
    }
    CheckCallerId(console, party, name, number, call, where, wallMs, found);
}

void CInvariants::CheckClock(int console, const std::string& what, int seconds, int64_t wallMs, const CSimCallRecord& call,
                             int64_t earliestMs, int64_t latestMs, std::vector<CViolation>& found)
{
    if (seconds < 0)
        return;
    latestMs = m_model.LatestClockStartMs(call, latestMs, wallMs);
    const int64_t start = wallMs - seconds * 1000LL;
    const std::string key = std::to_string(console) + "|" + std::to_string(call.id) + "|" + what;
    const std::string shows = Label(console) + " shows " + what + " at " + std::to_string(seconds) + " s (at " +
                              TimeOfDay(wallMs) + ", so from " + TimeOfDay(start) + ")";
    if (start < earliestMs - kEarlierStartMs)
        Add(found, m_reported, "clock from before", key, "clocks",
            shows + ": " + Seconds(earliestMs - start) + " before " + TimeOfDay(earliestMs) +
                ", the earliest it may run from; " + m_model.DescribeCall(call));
    else if (start > latestMs + kClockBehindMs)
        Add(found, m_reported, "clock behind", key, "clocks",
            shows + ": " + Seconds(start - latestMs) + " after " + TimeOfDay(latestMs) +
                ", the latest it may run from (a clock standing still, or started anew); " + m_model.DescribeCall(call));
}

int64_t CInvariants::ConnectedFrom(int console, const CSimCallRecord& call) const
{
    // A console whose extension talks in the call times it itself; every other one counts a
    // Connected clock from the call's answer, as the PBX reports it, never from its ring.
    const CSimCallStage* stage = call.LastStage();
    const int64_t answered = CCallRecordModel::AnsweredMs(call);
    if (!stage || !answered || Among(stage->parties, kConsoleUsers[console].url))
        return call.startMs;
    return std::max(call.startMs, answered);
}

void CInvariants::CheckRowClocks(int console, const CCheckSite::SView& view, std::vector<CViolation>& found)
{
    const int extension = kConsoleUsers[console].url;
    for (const CCheckSite::SRow& row : view.rows)
    {
        const int seconds = DurationSeconds(row.duration);
        const CSimCallRecord* call = m_model.CallShownAs(extension, row.party);
        if (seconds < 0 || !call || call->Ended())
            continue;
        const std::string what = "the " + row.status + " clock of its Current Calls row of party " + std::to_string(row.party);
        if (row.status.rfind("Holding", 0) == 0)
        {
            // A hold counts from when it began, whichever of the two holds the other.
            const int64_t since = StretchStart(*call, [&](const CSimCallStage& stage)
            {
                return stage.state == "held" && stage.parties.size() == 2 &&
                       ((stage.parties[0] == extension && stage.parties[1] == row.party) ||
                        (stage.parties[1] == extension && stage.parties[0] == row.party));
            });
            if (since)
                CheckClock(console, what, seconds, view.wallMs, *call, since, since, found);
        }
        else if (row.status.rfind("Ringing", 0) == 0)
        {
            // A ring runs no longer than the call, and from no later than it rang here.
            const int64_t since = StretchStart(*call, [&](const CSimCallStage& stage)
                                               { return stage.state == "ring" && Among(stage.parties, extension, 1); });
            if (since)
                CheckClock(console, what, seconds, view.wallMs, *call, call->startMs, since, found);
        }
    }
}

namespace
{
// The call going on now whose last stage has the party in it and passes the test; null when none.
template <class Test>
const CSimCallRecord* LiveCallOf(const CCallRecordModel& model, int party, Test test)
{
    const CSimCallRecord* found = nullptr;
    for (const CSimCallRecord& call : model.Records())
        if (!call.Ended() && call.LastStage() && Among(call.LastStage()->parties, party) && test(*call.LastStage()))
            found = &call;
    return found;
}
} // namespace

void CInvariants::CheckTileTooltips(int console, const CCheckSite::SView& view, std::vector<CViolation>& found)
{
    for (const CCheckSite::STile& tile : view.tiles)
    {
        const STooltip tooltip = ParseTooltip(tile.tooltip);
        const std::string where = "the tooltip of extension " + std::to_string(tile.extension) + "'s tile";
        const int ext = tile.extension;
        auto any = [](const CSimCallStage&) { return true; };
        // The caller of a call on a line, as the line's caller id gave it.
        if (tooltip.lineUsed && m_model.IsLine(tile.partner))
        {
            const CSimCallRecord* call = LiveCallOf(m_model, tile.partner, any);
            if (!call || !Among(call->LastStage()->parties, ext))
                call = m_model.LastOn(tile.partner);
            CheckCallerText(console, tile.partner, tooltip.connectedTo, call, where, view.wallMs, found);
        }
        const std::string what = "the \"" + tooltip.status + "\" clock of " + where;
        if (tooltip.status == "Connected")
        {
            auto talks = [&](const CSimCallStage& stage) { return stage.state == "talk" && Among(stage.parties, ext); };
            if (const CSimCallRecord* call = LiveCallOf(m_model, ext, talks))
                CheckClock(console, what, tooltip.seconds, view.wallMs, *call, ConnectedFrom(console, *call),
                           StretchStart(*call, talks), found);
        }
        else if (tooltip.status == "On Hold")
        {
            // The held party's hold; a holder in no other call tells the call it holds, checked
            // where it holds only one and the tile names it.
            auto held = [&](const CSimCallStage& stage)
            { return stage.state == "held" && stage.parties.size() == 2 && stage.parties[1] == ext; };
            auto holds = [&](const CSimCallStage& stage)
            { return stage.state == "held" && stage.parties.size() == 2 && stage.parties[0] == ext; };
            if (const CSimCallRecord* call = LiveCallOf(m_model, ext, held))
            {
                const int64_t since = StretchStart(*call, held);
                CheckClock(console, what, tooltip.seconds, view.wallMs, *call, since, since, found);
            }
            else if (const CSimCallRecord* holding = m_model.HoldTimedOnHolderTile(ext, std::max(tile.partner, 0)))
            {
                const int64_t since = StretchStart(*holding, holds);
                CheckClock(console, what, tooltip.seconds, view.wallMs, *holding, since, since, found);
            }
        }
        else if (tooltip.status == "Ringing")
        {
            // The clock of the ring the tile names: a console not yet told that the next call
            // rings the extension still shows the ring of the one before, with its own time.
            auto rings = [&](const CSimCallStage& stage)
            {
                return stage.state == "ring" && Among(stage.parties, ext, 1) &&
                       (tile.partner <= 0 || stage.parties[0] == tile.partner);
            };
            if (const CSimCallRecord* call = LiveCallOf(m_model, ext, rings))
                CheckClock(console, what, tooltip.seconds, view.wallMs, *call, call->startMs, StretchStart(*call, rings), found);
        }
    }
}

void CInvariants::CheckLineTooltips(int console, const CCheckSite::SView& view, std::vector<CViolation>& found)
{
    for (const CCheckSite::SLine& line : view.lines)
    {
        const STooltip tooltip = ParseTooltip(line.tooltip);
        const int party = line.line;
        const std::string where = "the tooltip of line " + std::to_string(party);
        const CSimCallRecord* call = LiveCallOf(m_model, party, [](const CSimCallStage&) { return true; });
        if (tooltip.hasCaller)
            CheckCallerText(console, party, tooltip.caller, call ? call : m_model.LastOn(party), where, view.wallMs, found);
        if (!call)
            continue;
        const CSimCallStage& stage = *call->LastStage();
        const std::string what = "the \"" + tooltip.status + "\" clock of " + where;
        auto same = [&](const CSimCallStage& other) { return other.state == stage.state && Among(other.parties, party); };
        const int64_t since = StretchStart(*call, same);
        // A call's clock runs from no earlier than the call, a hold's and a park's from their start.
        if (tooltip.status == "Connected" && stage.state == "talk")
            CheckClock(console, what, tooltip.seconds, view.wallMs, *call, ConnectedFrom(console, *call), since, found);
        else if (tooltip.status == "Calling" && stage.state == "ring")
            CheckClock(console, what, tooltip.seconds, view.wallMs, *call, call->startMs, since, found);
        else if ((tooltip.status == "On Hold" && stage.state == "held") || (tooltip.status == "Parked" && stage.state == "parked"))
            CheckClock(console, what, tooltip.seconds, view.wallMs, *call, since, since, found);
    }
}

void CInvariants::CheckAlways(const Views& views, std::vector<CViolation>& found)
{
    for (int console = 0; console < static_cast<int>(views.size()); ++console)
    {
        const CCheckSite::SView& view = views[console];
        if (!view.ok)
            continue;
        const int extension = kConsoleUsers[console].url;
        std::set<int> shownCalls, parkedCalls;
        for (const CCheckSite::SRow& row : view.rows)
        {
            const CSimCallRecord* call = m_model.CallOfRow(extension, row.party);
            CheckCallerId(console, row.party, row.name, row.number, call,
                          "its Current Calls row of party " + std::to_string(row.party) + " (" + row.status + ")",
                          view.wallMs, found);
            if (!call || call->Ended())
                continue;
            const Key key{console, call->id};
            shownCalls.insert(call->id);
            m_names[key] = row.name;
            const int seconds = DurationSeconds(row.duration);
            if (row.status != "Connected" || seconds < 0)
                continue;
            const int64_t start = view.wallMs - seconds * 1000LL;
            const std::string what = Label(console) + " shows " + row.duration + " for its call with party " +
                                     std::to_string(row.party) + " (" + m_model.DescribeCall(*call) + ")";
            if (start < call->startMs - kEarlierStartMs)
                Add(found, m_reported, "longer than the call", std::to_string(console) + "|" + std::to_string(call->id),
                    "one start", what + ": " + Seconds(call->startMs - start) + " longer than the call has gone");
            auto kept = m_starts.find(key);
            // A call the PBX named again after a long return goes on from its first start.
            const bool continued = m_model.ContinuedAcross(*call) && call->namedAgainMs <= view.wallMs;
            if (kept == m_starts.end() ||
                (continued && std::llabs(CCallRecordModel::AnsweredMs(*call) - start) <= kSameStartMs))
                m_starts[key] = start;
            else if (std::llabs(kept->second - start) > kSameStartMs)
                Add(found, m_reported, "start moved", std::to_string(console) + "|" + std::to_string(call->id),
                    "one start", what + ": it showed the call since " + TimeOfDay(kept->second) + " before, now since " +
                                     TimeOfDay(start));
        }
        for (const CCheckSite::SOrbit& orbit : view.orbits)
        {
            int64_t parkedMs = 0;
            const CSimCallRecord* call = m_model.ParkedIn(orbit.slot, &parkedMs);
            CheckCallerId(console, orbit.party, orbit.name, orbit.number, call ? call : m_model.LastOn(orbit.party),
                          "Park Orbits, slot " + std::to_string(orbit.slot), view.wallMs, found);
            const int seconds = DurationSeconds(orbit.duration);
            if (!call || seconds < 0)
                continue;
            const Key key{console, call->id};
            parkedCalls.insert(call->id);
            const int64_t since = view.wallMs - seconds * 1000LL;
            const std::string what = Label(console) + " shows slot " + std::to_string(orbit.slot) + " waiting " +
                                     orbit.duration + " in Park Orbits (" + m_model.DescribeCall(*call) + ")";
            if (since < parkedMs - kEarlierStartMs)
                Add(found, m_reported, "parked longer than the call", std::to_string(console) + "|" + std::to_string(call->id),
                    "one start", what + ": " + Seconds(parkedMs - since) + " longer than the call has been parked");
            auto kept = m_parkStarts.find(key);
            if (kept == m_parkStarts.end())
                m_parkStarts[key] = since;
            else if (std::llabs(kept->second - since) > kSameStartMs)
                Add(found, m_reported, "park start moved", std::to_string(console) + "|" + std::to_string(call->id),
                    "one start", what + ": it showed it waiting since " + TimeOfDay(kept->second) + " before, now since " +
                                     TimeOfDay(since));
        }
        CheckRowClocks(console, view, found);
        CheckTileTooltips(console, view, found);
        CheckLineTooltips(console, view, found);
        // A call no longer shown starts afresh when it shows again (a return compares with what
        // stood before it).
        if (Linked(view))
        {
            std::erase_if(m_starts, [&](const auto& entry)
                          { return entry.first.first == console && !shownCalls.count(entry.first.second); });
            std::erase_if(m_parkStarts, [&](const auto& entry)
                          { return entry.first.first == console && !parkedCalls.count(entry.first.second); });
            std::erase_if(m_names, [&](const auto& entry)
                          { return entry.first.first == console && !shownCalls.count(entry.first.second); });
        }
    }
}

// ---- The checks waited for.

void CInvariants::CheckLineStates(int console, const CCheckSite::SView& view, std::vector<CViolation>& found)
{
    for (const CCheckSite::SLine& line : view.lines)
    {
        const STooltip tooltip = ParseTooltip(line.tooltip);
        const CSimCallRecord* call = LiveCallOf(m_model, line.line, [](const CSimCallStage&) { return true; });
        const std::string shows = Label(console) + " shows " + Quoted(line.tooltip) + " as the tooltip of line " +
                                  std::to_string(line.line);
        if (!call)
        {
            if (tooltip.hasCaller || !tooltip.status.empty())
            {
                const CSimCallRecord* last = m_model.LastOn(line.line);
                found.push_back({"tooltips", "line tooltip of an ended call",
                                 shows + ", where the PBX has no call; the last there: " +
                                     (last ? m_model.DescribeCall(*last) : "none")});
            }
            continue;
        }
        const std::string state = call->LastStage()->state;
        const std::string expected = state == "talk"        ? "Connected"
                                     : state == "held"      ? "On Hold"
                                     : state == "parked"    ? "Parked"
                                     : state == "ring"      ? "Calling"
                                     : state == "voicemail" ? "Connected to Voice Mail"
                                                            : "";
        // A parked call's tooltip leaves its caller out where the console knows none.
        const bool callerLine = tooltip.hasCaller || state == "parked";
        if (!expected.empty() && (tooltip.status != expected || !callerLine))
            found.push_back({"tooltips", "line tooltip state differs",
                             shows + "; the PBX has the call " + state + " (\"Caller: ...\" and \"Status: " + expected +
                                 "\" expected): " + m_model.DescribeCall(*call)});
        // A line in a mailbox names the mailbox's owner (an extension, or a general mailbox by its
        // own name), or none where the console cannot know it; never the party that sent it there.
        const std::vector<int>& parties = call->LastStage()->parties;
        if (state == "voicemail" && tooltip.hasMailboxOf && parties.size() == 2)
        {
            const int mailbox = parties[1];
            const std::string owner = m_model.Label(mailbox) + " - " + m_model.Dial(mailbox);
            if (tooltip.mailboxOf != owner)
                found.push_back({"tooltips", "line tooltip names another mailbox",
                                 shows + "; the PBX has the call in the mailbox " + std::to_string(mailbox) + " (" +
                                     Quoted(owner) + "): " + m_model.DescribeCall(*call)});
        }
    }
}

bool CInvariants::ParkedUnprovenBeforeShown(int64_t parkedMs, int64_t shownMs) const
{
    const std::vector<CLinkReturn>& returns = m_model.Returns();
    return parkedMs < shownMs && std::any_of(returns.begin(), returns.end(),
                                             [&](const CLinkReturn& r)
                                             {
                                                 return r.wentMs > parkedMs && r.wentMs < shownMs &&
                                                        (r.kind != CLinkReturn::Short || r.uncertain);
                                             });
}

std::vector<CViolation> CInvariants::CheckSettled(const Views& views, const CLinkReturn* ended, bool missingOut[])
{
    std::vector<CViolation> found;
    std::set<std::string> none;
    auto add = [&](const std::string& kind, const std::string& invariant, const std::string& text)
    { Add(found, none, kind, text, invariant, text); };
    for (int console = 0; console < static_cast<int>(views.size()); ++console)
    {
        const CCheckSite::SView& view = views[console];
        const int extension = kConsoleUsers[console].url;
        missingOut[console] = true;
        if (!Linked(view))
        {
            add("site not shown", "current calls", Label(console) + " does not show the site with the PBX linked");
            continue;
        }
        missingOut[console] = false;
        auto rowOf = [&](int party) -> const CCheckSite::SRow*
        {
            for (const CCheckSite::SRow& row : view.rows)
                if (row.party == party)
                    return &row;
            return nullptr;
        };
        for (const CEpisode& held : m_model.HeldFor(extension))
        {
            const CSimCallStage* stage = held.call->LastStage();
            const std::string state = stage ? stage->state : "?";
            // The PBX tells who talks, holds and waits, not who parked: a call parked while the
            // link was away is not known to be this extension's. One the console saw parked is:
            // after a restart of the Communications Manager the console takes it back from its slot.
            if (state == "parked" && !m_model.FollowedAt(stage->ms))
                continue;
            // Nor, to a console that first showed the site later, is a line parked before and found
            // in its slot after a return not proven short: until the PBX names the line's caller
            // again the Communications Manager names no parker (the slot may hold another caller's
            // call by then, parked by another extension).
            if (state == "parked" && held.call->line && ParkedUnprovenBeforeShown(stage->ms, m_site.ShownMs(console)))
                continue;
            const CCheckSite::SRow* row = rowOf(held.party);
            if (!row)
            {
                missingOut[console] = true;
                add("held call missing", "current calls", Label(console) + " lacks party " + std::to_string(held.party) +
                                         " in Current Calls, which the PBX holds for extension " +
                                         std::to_string(extension) + " (" + state + "): " +
                                         m_model.DescribeCall(*held.call));
                continue;
            }
            // The row shows the state the PBX has the call in.
            const std::string shown = state == "talk"     ? "Connected"
                                      : state == "held"   ? "Holding"
                                      : state == "queued" ? "Queued"
                                                          : "Parked";
            // While the extension itself waits in a park orbit, each of its calls reads parked: the
            // daemon judges a pair parked when either party is.
            const bool ownParked = m_model.ExtensionParked(extension);
            if (row->status.rfind(shown, 0) != 0 && !(ownParked && row->status.rfind("Parked", 0) == 0))
                add("state differs", "current calls", Label(console) + " shows party " + std::to_string(held.party) + " as " +
                                         Quoted(row->status) + " in Current Calls; the PBX has it " + state +
                                         " for extension " + std::to_string(extension) + ": " +
                                         m_model.DescribeCall(*held.call));
        }
        for (const CCheckSite::SRow& row : view.rows)
        {
            // A row stands for a call the PBX has on its party that concerned the extension.
            const CSimCallRecord* call = m_model.CallShownAs(extension, row.party);
            const CSimCallRecord* last = m_model.LastOn(row.party);
            // The PBX named the caller again with the same number: where the Communications Manager
            // knows the call (no long return since its caller id, or the call continued across
            // one), the row shows the caller as first named, from the call's first start.
            const int64_t again = call ? CCallRecordModel::NamedAgainSameMs(*call) : 0;
            const CLinkReturn* continued = call ? m_model.ContinuedAcross(*call) : nullptr;
            if (again && again <= view.wallMs && !call->Ended() &&
                (continued || m_model.LongReturnsWithin(*call, call->startMs, 0).empty()))
            {
                const std::string ownName = CCallRecordModel::OwnName(*call);
                const std::string shows = Label(console) + " shows name " + Quoted(row.name) + " and number " +
                                          Quoted(row.number) + " for party " + std::to_string(row.party);
                if ((!ownName.empty() && row.name.find(ownName) == std::string::npos) ||
                    CCallRecordModel::Digits(row.number) != CCallRecordModel::Digits(CCallRecordModel::OwnNumber(*call)))
                    add("caller named again lost", "caller id",
                        shows + " after the PBX named the same caller again (" + call->numberAgain + ")" +
                            (continued ? " after the long return " + continued->Describe() : std::string()) +
                            ": the same number is the same caller, named as first; " + m_model.DescribeCall(*call));
                const int seconds = DurationSeconds(row.duration);
                if (continued && row.status == "Connected" && seconds >= 0 &&
                    std::llabs(view.wallMs - seconds * 1000LL - CCallRecordModel::AnsweredMs(*call)) > kSameStartMs)
                    add("continued call restarted", "one start",
                        shows + ", " + row.duration + " long, after the PBX named the same caller again: the call "
                                "goes on from its answer before the long return " + continued->Describe() + "; " +
                                m_model.DescribeCall(*call));
            }
            // A line's call the PBX put through to a mailbox left every console's Current Calls
            // (a call between extensions stays its caller's: the record's episodes keep it).
            const CSimCallStage* lastStage = call ? call->LastStage() : nullptr;
            if (call && !call->Ended() && call->line == row.party && lastStage && lastStage->state == "voicemail")
                add("call in a mailbox stays", "current calls",
                    Label(console) + " keeps party " + std::to_string(row.party) + " (" + row.status +
                        ") in Current Calls, where the PBX has put the call through to a mailbox: " +
                        m_model.DescribeCall(*call));
            if (!call)
                add("ended call stays", "current calls",
                    Label(console) + " keeps party " + std::to_string(row.party) + " (" + row.status +
                        ") in Current Calls, where the PBX has no call; the last there: " +
                        (last ? m_model.DescribeCall(*last) : "none"));
            else if (std::find(call->extensions.begin(), call->extensions.end(), extension) == call->extensions.end() &&
                     !m_model.TakenBackBy(extension, *call))
                add("ended call stays", "current calls",
                    Label(console) + " keeps party " + std::to_string(row.party) + " (" + row.status +
                        ") in Current Calls, where the PBX has a call that never came to extension " +
                        std::to_string(extension) + ": " + m_model.DescribeCall(*call));
        }
        const CSimSite& site = m_model.Site();
        for (int slot = site.m_parkFirst; slot <= site.m_parkLast; ++slot)
        {
            const CSimCallRecord* call = m_model.ParkedIn(slot);
            const CCheckSite::SOrbit* shown = nullptr;
            for (const CCheckSite::SOrbit& orbit : view.orbits)
                if (orbit.slot == slot)
                    shown = &orbit;
            const int parked = call && call->LastStage() ? call->LastStage()->parties.back() : 0;
            if (call && !shown)
                add("parked call missing", "current calls", Label(console) + " lacks slot " + std::to_string(slot) + " in Park Orbits: " +
                                         m_model.DescribeCall(*call));
            else if (!call && shown)
                add("orbit of nothing", "current calls", Label(console) + " shows party " + std::to_string(shown->party) + " in slot " +
                                         std::to_string(slot) + " of Park Orbits, where nothing is parked");
            else if (call && shown && shown->party != parked)
                add("orbit of another party", "current calls", Label(console) + " shows party " + std::to_string(shown->party) + " in slot " +
                                         std::to_string(slot) + " of Park Orbits; the PBX has " +
                                         std::to_string(parked) + " there: " + m_model.DescribeCall(*call));
        }
        // Each extension's tile names the call it talks in, and an extension that only rings (for
        // one call; those queued for it do not ring it) the call that rings it.
        for (const CCheckSite::STile& tile : view.tiles)
        {
            const CSimCallRecord* ringing = nullptr;
            int calls = 0;
            for (const CSimCallRecord& record : m_model.Records())
            {
                const CSimCallStage* stage = record.LastStage();
                if (record.Ended() || !stage || stage->state == "queued" || !Among(stage->parties, tile.extension))
                    continue;
                ++calls;
                if (stage->state == "ring" && Among(stage->parties, tile.extension, 1))
                    ringing = &record;
            }
            if (ringing && calls == 1)
            {
                const int caller = ringing->LastStage()->parties[0];
                if (tile.partner != caller || tile.tooltip.rfind("Connected to:", 0) != 0)
                    add("tile names another call", "current calls",
                        Label(console) + "'s tile of extension " + std::to_string(tile.extension) + " names party " +
                            std::to_string(tile.partner) + " (" + Quoted(tile.tooltip) + "); " +
                            std::to_string(caller) + " rings the extension: " + m_model.DescribeCall(*ringing));
            }
            for (const CSimCallRecord& record : m_model.Records())
            {
                const CSimCallRecord* call = &record;
                const CSimCallStage* stage = call->LastStage();
                if (call->Ended() || !stage || stage->state != "talk" || stage->parties.size() != 2 ||
                    std::find(stage->parties.begin(), stage->parties.end(), tile.extension) == stage->parties.end())
                    continue;
                const int other = stage->parties[0] == tile.extension ? stage->parties[1] : stage->parties[0];
                if (tile.partner != other || tile.tooltip.rfind("Connected to:", 0) != 0)
                    add("tile names another call", "current calls",
                        Label(console) + "'s tile of extension " + std::to_string(tile.extension) + " names party " +
                            std::to_string(tile.partner) + " (" + Quoted(tile.tooltip) + "); the extension talks with " +
                            std::to_string(other) + ": " + m_model.DescribeCall(*call));
            }
        }
    }

    for (int console = 0; console < static_cast<int>(views.size()); ++console)
        if (Linked(views[console]))
            CheckLineStates(console, views[console], found);

    // One call, one start on every console.
    auto compare = [&](const std::map<Key, int64_t>& starts, const char* what)
    {
        for (const auto& [key, start] : starts)
            for (int console = key.first + 1; console < static_cast<int>(views.size()); ++console)
            {
                auto other = starts.find({console, key.second});
                const CSimCallRecord* call = m_model.Find(key.second);
                if (other != starts.end() && call && std::llabs(other->second - start) > kSameStartMs)
                    add("starts differ", "one start", std::string("the consoles show different starts for ") + what + ": " +
                                         Label(key.first) + " since " + TimeOfDay(start) + ", " + Label(console) +
                                         " since " + TimeOfDay(other->second) + "; " + m_model.DescribeCall(*call));
            }
    };
    compare(m_starts, "a call");
    compare(m_parkStarts, "a parked call");

    // What a return is to keep or to change.
    if (ended && !ended->uncertain && ended->kind != CLinkReturn::PbxRestart)
    {
        const bool isShort = ended->kind == CLinkReturn::Short;
        auto heldNow = [&](int console, const CSimCallRecord* call)
        {
            for (const CEpisode& held : m_model.HeldFor(kConsoleUsers[console].url))
                if (held.call->id == call->id)
                    return true;
            return false;
        };
        auto expectStart = [&](const std::map<Key, int64_t>& before, const std::map<Key, int64_t>& now,
                               const char* what)
        {
            for (const auto& [key, was] : before)
            {
                const CSimCallRecord* call = m_model.Find(key.second);
                auto is = now.find(key);
                if (!call || call->Ended() || is == now.end() || !heldNow(key.first, call))
                    continue;
                if (isShort && std::llabs(is->second - was) > kSameStartMs)
                    add("short return moved the start", "one start", "after the short return " + ended->Describe() + ", " + Label(key.first) +
                                         " shows " + what + " since " + TimeOfDay(is->second) + ", before it since " +
                                         TimeOfDay(was) + ": a short return keeps the call; " +
                                         m_model.DescribeCall(*call));
                if (!isShort && is->second < ended->upMs - kSameStartMs)
                    add("long return kept the start", "one start", "after the long return " + ended->Describe() + ", " + Label(key.first) +
                                         " shows " + what + " since " + TimeOfDay(is->second) +
                                         ", from before the return: a long return times the call from the return; " +
                                         m_model.DescribeCall(*call));
            }
        };
        expectStart(m_startsBefore, m_starts, "the call");
        expectStart(m_parkStartsBefore, m_parkStarts, "the parked call");
        if (isShort)
            for (const auto& [key, was] : m_namesBefore)
            {
                const CSimCallRecord* call = m_model.Find(key.second);
                // A call not answered before a return too long to prove it the same may be a new one.
                if (!call || call->Ended() || !heldNow(key.first, call) ||
                    !m_model.RingingReturnsWithin(*call, ended->wentMs, ended->wentMs + 1).empty())
                    continue;
                const std::string own = CCallRecordModel::OwnName(*call);
                auto is = m_names.find(key);
                if (!own.empty() && was.find(own) != std::string::npos &&
                    (is == m_names.end() || is->second.find(own) == std::string::npos))
                    add("short return lost the caller", "caller id", "after the short return " + ended->Describe() + ", " + Label(key.first) +
                                         " shows " + Quoted(is == m_names.end() ? "" : is->second) +
                                         " for the call, before it showed " + Quoted(was) +
                                         ": a short return keeps the caller; " + m_model.DescribeCall(*call));
            }
    }
    return found;
}

// ---- The call logs.

namespace
{
// Kuhn's augmenting paths: gives the entry a call with a place left in this round, moving entries
// that may move (those given in this round) on to other calls where that frees one. With
// throughFull, a path also runs through calls with no place of this round: the entry moved away
// leaves its place to the one before it on the path, so no call's count drops.
bool GiveEntry(size_t entry, const std::vector<std::vector<size_t>>& order, const std::vector<size_t>& places,
               std::vector<size_t>& taken, std::vector<size_t>& chosen, const std::vector<bool>& movable,
               bool throughFull, std::vector<bool>& visited)
{
    for (size_t call : order[entry])
    {
        if (visited[call] || (!places[call] && !throughFull))
            continue;
        visited[call] = true;
        if (taken[call] < places[call])
        {
            ++taken[call];
            chosen[entry] = call;
            return true;
        }
        for (size_t other = 0; other < chosen.size(); ++other)
            if (movable[other] && chosen[other] == call &&
                GiveEntry(other, order, places, taken, chosen, movable, throughFull, visited))
            {
                chosen[entry] = call; // in the place the other entry left
                return true;
            }
    }
    return false;
}
} // namespace

std::vector<size_t> ShareOutEntries(const std::vector<CEntryCandidate>& calls, const std::vector<CSharedEntry>& entries,
                                    int64_t startSlackMs)
{
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> chosen(entries.size(), kNone);
    std::vector<size_t> held(calls.size());
    for (size_t call = 0; call < calls.size(); ++call)
        held[call] = calls[call].entries;
    // Each entry goes only to the calls its status and name fit, when it fits any; it tries the calls
    // that came before it began first, the last of them first.
    std::vector<std::vector<size_t>> order(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const std::vector<size_t>& differs = entries[e].misfits;
        for (size_t call : entries[e].calls)
            if (std::find(differs.begin(), differs.end(), call) == differs.end())
                order[e].push_back(call);
        if (order[e].empty())
            order[e] = entries[e].calls;
        auto before = [&](size_t call) { return calls[call].startMs <= entries[e].startMs + startSlackMs; };
        std::stable_sort(order[e].begin(), order[e].end(),
                         [&](size_t a, size_t b)
                         { return before(a) != before(b) ? before(a) : calls[a].startMs > calls[b].startMs; });
    }
    // Two rounds: an entry for each call that needs one and has none, then one for each place left.
    // The entries that fit the fewest calls go first: one that fits other calls too does not take
    // the place an entry that fits only this call needs (it could not be moved on to a place of
    // the second round).
    std::vector<size_t> sequence(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
        sequence[e] = e;
    std::stable_sort(sequence.begin(), sequence.end(),
                     [&](size_t a, size_t b) { return order[a].size() < order[b].size(); });
    // An entry given to a call's need may still move on to a call with room left in the second
    // round, where that alone frees a place for an entry that fits no other call.
    std::vector<bool> given(entries.size());
    for (int round = 0; round < 2; ++round)
    {
        std::vector<size_t> places(calls.size()), taken(calls.size());
        for (size_t call = 0; call < calls.size(); ++call)
            places[call] = round == 0 ? (calls[call].needsOne && calls[call].needs > held[call] ? calls[call].needs - held[call] : 0)
                                      : (calls[call].allowed > held[call] ? calls[call].allowed - held[call] : 0);
        std::vector<bool> thisRound(entries.size());
        for (size_t e : sequence)
        {
            if (chosen[e] != kNone)
                continue;
            std::vector<bool> visited(calls.size());
            if (GiveEntry(e, order, places, taken, chosen, thisRound, false, visited))
            {
                thisRound[e] = given[e] = true;
                continue;
            }
            if (round == 0)
                continue;
            std::vector<bool> again(calls.size());
            if (GiveEntry(e, order, places, taken, chosen, given, true, again))
                thisRound[e] = given[e] = true;
        }
        for (size_t call = 0; call < calls.size(); ++call)
            held[call] += taken[call];
    }
    // No room anywhere: the call with the fewest entries takes it, and is reported for it.
    for (size_t e = 0; e < entries.size(); ++e)
    {
        if (chosen[e] != kNone || order[e].empty())
            continue;
        size_t best = order[e].front();
        for (size_t call : order[e])
            if (held[call] < held[best])
                best = call;
        chosen[e] = best;
        ++held[best];
    }
    return chosen;
}

// Parked at parkedMs while the link was away, for an entry begun at beganMs (whole seconds, so no
// later than its row): after the link went.
static bool ParkedUnseenByEntry(const CCallRecordModel& model, int64_t parkedMs, int64_t beganMs)
{
    for (const CLinkReturn& r : model.Returns())
        if (parkedMs >= r.wentMs && parkedMs <= r.backMs && beganMs > r.wentMs)
            return true;
    return false;
}

size_t EntriesAllowed(const CCallRecordModel& model, const std::vector<CEpisode>& episodes)
{
    if (episodes.empty())
        return 0;
    const CSimCallRecord& call = *episodes.front().call;
    int64_t startMs = episodes.front().startMs, endMs = 0;
    bool open = false;
    int answered = 0;
    for (const CEpisode& episode : episodes)
    {
        startMs = std::min(startMs, episode.startMs);
        endMs = std::max(endMs, episode.endMs);
        open = open || !episode.endMs;
        answered += episode.answered ? 1 : 0;
    }
    const int64_t untilMs = open ? 0 : endMs;
    return static_cast<size_t>(std::max(answered, 1)) + model.LongReturnsWithin(call, startMs, untilMs).size() +
           model.RingingReturnsWithin(call, startMs, untilMs).size();
}

std::string LogEntryStatusWrong(const CCallRecordModel& model, int extension, const CCheckSite::SLogEntry& entry,
                                const CSimCallRecord& call, int64_t nowMs)
{
    // A call that only rang or waited in the hold queue was never answered. The log keeps whole
    // seconds: an answer counts for connected where it touches the entry within that slack, and
    // against missed only where it lies well within the entry, from when the console could see
    // it: an answer while the link was away, or while the PBX held its reports back, reached no
    // console; the row cut at the drop that ended a lag keeps what the console knew.
    bool answered = false;       // it answered the call at some time the entry overlaps
    bool answeredWithin = false; // and by more than the log's rounding, where the console saw it
    for (size_t i = 0; i < call.stages.size(); ++i)
    {
        const CSimCallStage& stage = call.stages[i];
        bool held = false;
        if ((stage.state != "talk" && stage.state != "held" && stage.state != "parked") ||
            !model.PartyFor(extension, call, stage, &held) || !held)
            continue;
        const int64_t from = stage.ms;
        const int64_t to = i + 1 < call.stages.size() ? call.stages[i + 1].ms : call.endMs ? call.endMs : nowMs;
        answered = answered || (from <= entry.endMs + kLogEndSlackMs && to >= entry.startMs - kLogStartSlackMs);
        const int64_t seenFrom = model.SeenFromMs(from);
        // The PBX tells a parked call's slot and party, not who parked it: a call parked while the
        // link was away is not known to be this extension's to an entry begun once the link went
        // (its start may be the call's as told after the return); a row the console had before may
        // go on as the call it knew.
        if (stage.state == "parked" && ParkedUnseenByEntry(model, from, entry.startMs))
            continue;
        answeredWithin = answeredWithin || (seenFrom < to && seenFrom + kLogEndSlackMs < entry.endMs &&
                                            to > entry.startMs + kLogStartSlackMs);
    }
    constexpr int kConnected = 2, kIntercom = 8, kMissed = 16;
    if ((entry.type == 1) != (entry.status == kIntercom))
        return entry.type == 1 ? "an intercom call's entry with a status other than intercom"
                               : "an outside call's entry with the intercom status";
    if (entry.status == kConnected && !answered)
        return "the status of an answered call, where extension " + std::to_string(extension) + " never answered it";
    if (entry.status == kMissed && answeredWithin)
        return "the status of a missed call, where extension " + std::to_string(extension) + " answered it";
    return std::string();
}

std::string CInvariants::LogStatusWrong(int console, const CCheckSite::SLogEntry& entry, const CSimCallRecord& call) const
{
    return LogEntryStatusWrong(m_model, kConsoleUsers[console].url, entry, call, WallNowMs());
}

void CInvariants::CheckLogEntry(int console, const CCheckSite::SLogEntry& entry, const CSimCallRecord& call, int party,
                                std::vector<CViolation>& found)
{
    const std::string where = "entry #" + std::to_string(entry.rowid) + " of its call log (from " +
                              TimeOfDay(entry.startMs) + " to " + TimeOfDay(entry.endMs) + ")";
    // The name is the row's as it stood: the caller as the console knew it when the entry began.
    CheckCallerId(console, call.line ? call.line : party, entry.name, entry.number, &call, where, entry.startMs, found);
    const std::string wrong = LogStatusWrong(console, entry, call);
    if (!wrong.empty())
        Add(found, m_reported, "entry status differs",
            std::to_string(console) + "|" + std::to_string(entry.rowid) + "|" + std::to_string(entry.status), "call log",
            Label(console) + " has status " + std::to_string(entry.status) + " in " + where + ": " + wrong + "; " +
                m_model.DescribeCall(call));
}

std::vector<CViolation> CInvariants::CheckCallLogs(int64_t stepStartMs, bool final)
{
    std::vector<CViolation> found;
    const int64_t now = WallNowMs();
    for (int console = 0; console < m_site.Consoles(); ++console)
    {
        const int extension = kConsoleUsers[console].url;
        std::string error;
        const std::vector<CCheckSite::SLogEntry> entries = m_site.ReadCallLog(console, error);
        if (!error.empty())
            Add(found, m_reported, "call log unreadable", std::to_string(console), "call log", Label(console) + ": " + error);
        // The calls of the extension, each with the span it took part in.
        struct Span
        {
            const CSimCallRecord* call = nullptr;
            int64_t startMs = 0, endMs = 0;
            // Until when the console may show it: its end, or, for a call that left the extension
            // while the PBX held its reports back, the drop that ended the lag (the console learnt
            // nothing of the call in between).
            int64_t shownUntilMs = 0;
            // The earliest start an entry of the call may have: a console that sees the call
            // anew (taken from an orbit, transferred to it) counts from the call's start as the
            // daemon knows it, the call's first answer or the last long return it lived through.
            int64_t earliestMs = 0;
            bool open = false, answered = false;
            size_t allowed = 1; // the entries it may have (CEntryCandidate::allowed)
            size_t needs = 1;   // and must have (CEntryCandidate::needs)
            bool seen = false;  // the extension answered it while the console followed the calls
            std::set<std::string> numbers; // the numbers an entry of the call may carry
            std::vector<const CCheckSite::SLogEntry*> entries;
            std::vector<const CCheckSite::SLogEntry*> fitting; // its own and those given to others
            std::vector<int64_t> rowEnds; // when a row of the call could go: it left, the link went
            int party = 0; // the party its rows showed last
            std::vector<CEpisode> episodes;
        };
        // The console followed no call before it first showed the site.
        const int64_t shownMs = m_site.ShownMs(console);
        std::map<int, Span> spans;
        for (const CEpisode& episode : m_model.Episodes(extension))
        {
            Span& span = spans[episode.call->id];
            if (!span.call)
            {
                span.call = episode.call;
                span.startMs = episode.startMs;
                span.earliestMs = episode.call->startMs;
                for (const CLinkReturn* r : m_model.LongReturnsWithin(*episode.call, episode.call->startMs, episode.startMs))
                    span.earliestMs = std::max(span.earliestMs, r->uncertain ? episode.call->startMs : r->upMs);
            }
            span.party = episode.party;
            span.episodes.push_back(episode);
            span.open = span.open || !episode.endMs;
            span.endMs = std::max(span.endMs, episode.endMs);
            span.answered = span.answered || episode.answered;
            // A call from outside carries its caller's number, one between extensions the other
            // extension's dial number (each one it had).
            if (episode.call->line)
            {
                span.numbers.insert(CCallRecordModel::Digits(CCallRecordModel::OwnNumber(*episode.call)));
                if (episode.call->namedAgainMs)
                    span.numbers.insert(CCallRecordModel::Digits(episode.call->numberAgain));
            }
            else
                for (int party : episode.parties)
                    span.numbers.insert(CCallRecordModel::Digits(m_model.Dial(party)));
            if (episode.endMs)
                span.rowEnds.push_back(episode.endMs);
            span.rowEnds.insert(span.rowEnds.end(), episode.partyChangesMs.begin(), episode.partyChangesMs.end());
        }
        for (auto& [id, span] : spans)
        {
            span.shownUntilMs = span.open ? span.endMs : m_model.ShownUntilMs(span.endMs);
            for (const CLinkReturn& r : m_model.Returns())
                for (int64_t went : {r.wentMs, r.lostMs})
                    if (went && went >= span.startMs && (span.open || went <= span.shownUntilMs))
                        span.rowEnds.push_back(went);
            span.allowed = EntriesAllowed(m_model, span.episodes);
            // A call the console showed as its extension's before a long return and again after it
            // has its cut entry and one of its own after the return.
            const CSimCallRecord& call = *span.call;
            auto heldAt = [&](int64_t ms)
            {
                const CSimCallStage* stage = call.StageAt(ms);
                bool held = false;
                return stage && m_model.PartyFor(extension, call, *stage, &held) && held &&
                       (stage->state != "parked" || m_model.FollowedAt(stage->ms));
            };
            span.needs = 1;
            // A call the PBX named again after a return goes on in its cut entry.
            const CLinkReturn* continued = m_model.ContinuedAcross(call);
            for (const CLinkReturn* r : m_model.LongReturnsWithin(*span.call, span.startMs, span.open ? 0 : span.endMs))
                if (!r->uncertain && r != continued && r->wentMs > shownMs && heldAt(r->wentMs - 1) && heldAt(r->backMs))
                    ++span.needs;
            // A call the extension answered while the console followed the calls; one that came
            // and went while the link was down never reached the console.
            const std::vector<CSimCallStage>& stages = span.call->stages;
            for (size_t i = 0; i < stages.size(); ++i)
            {
                bool held = false;
                const int64_t until = i + 1 < stages.size() ? stages[i + 1].ms : span.call->endMs;
                // A call parked while the link was away shows in Park Orbits only: the PBX does not
                // tell who parked it.
                span.seen = span.seen || (m_model.PartyFor(extension, *span.call, stages[i], &held) && held &&
                                          stages[i].state != "queued" && (!until || until > shownMs) &&
                                          m_model.WasUpDuring(std::max(stages[i].ms, shownMs), until) &&
                                          (stages[i].state != "parked" ||
                                           (m_model.FollowedAt(stages[i].ms) &&
                                            !(span.call->line && ParkedUnprovenBeforeShown(stages[i].ms, shownMs)))));
            }
        }
        auto describe = [&](const CCheckSite::SLogEntry& entry)
        {
            return "entry #" + std::to_string(entry.rowid) + " (name " + Quoted(entry.name) + ", number " +
                   Quoted(entry.number) + ", from " + TimeOfDay(entry.startMs) + " to " + TimeOfDay(entry.endMs) + ")";
        };
        // Each entry goes to a call it fits; those that fit several (without a number) are shared
        // out once every entry was read (ShareOutEntries).
        std::vector<std::pair<const CCheckSite::SLogEntry*, std::vector<Span*>>> ambiguous;
        for (const CCheckSite::SLogEntry& entry : entries)
        {
            if (!entry.startMs)
                continue;
            const std::string digits = CCallRecordModel::Digits(entry.number);
            std::vector<Span*> fitting;
            const Span* within = nullptr; // a call the entry lies within, that went on past its end
            std::string overlapping;
            for (auto& [id, span] : spans)
            {
                const int64_t end = span.open ? now : span.shownUntilMs;
                if (entry.startMs <= end + 1000 && entry.endMs >= span.earliestMs - 1000)
                    overlapping += "\n      " + m_model.DescribeCall(*span.call);
                // An intercom call is logged as one (type 1), a line's call as inbound or outbound.
                const bool intercomEntry = entry.type == 1;
                if (entry.startMs < span.earliestMs - kLogStartSlackMs || entry.endMs > end + kLogEndSlackMs ||
                    entry.startMs > end + 1000 || entry.endMs < entry.startMs ||
                    intercomEntry != (span.call->line == 0) || (!digits.empty() && !span.numbers.count(digits)))
                    continue;
                // The entry was written when a row of the call went.
                bool ended = false;
                for (int64_t rowEnd : span.rowEnds)
                    ended = ended || (entry.endMs >= rowEnd - kLogStartSlackMs && entry.endMs <= rowEnd + kLogEndSlackMs);
                if (!ended)
                {
                    within = &span;
                    continue;
                }
                fitting.push_back(&span);
                span.fitting.push_back(&entry);
            }
            if (fitting.size() == 1)
                fitting.front()->entries.push_back(&entry);
            else if (!fitting.empty())
                ambiguous.emplace_back(&entry, fitting);
            else if (within)
                Add(found, m_reported, "entry ended within its call",
                    std::to_string(console) + "|" + std::to_string(entry.rowid) + "|" + std::to_string(entry.endMs),
                    "call log",
                    describe(entry) + " of " + Label(console) + "'s call log ends while its call went on at extension " +
                        std::to_string(extension) + " and no return cut it: " + m_model.DescribeCall(*within->call));
            else
                Add(found, m_reported, "entry of no single call",
                    std::to_string(console) + "|" + std::to_string(entry.rowid) + "|" +
                        std::to_string(entry.startMs) + "|" + std::to_string(entry.endMs) + "|" + entry.number,
                    "call log",
                    describe(entry) + " of " + Label(console) + "'s call log lies within no single call of extension " +
                        std::to_string(extension) + " (an entry holds one call, from its start as the daemon knows "
                        "it to when it left the extension); the calls of the extension then:" +
                        (overlapping.empty() ? std::string(" none") : overlapping));
        }
        {
            std::vector<Span*> calls;
            std::vector<CEntryCandidate> candidates;
            for (auto& [id, span] : spans)
            {
                calls.push_back(&span);
                candidates.push_back(
                    {span.entries.size(), span.allowed, span.answered && span.seen && !span.open, span.startMs, span.needs});
            }
            std::vector<CSharedEntry> shared;
            for (const auto& [entry, fitting] : ambiguous)
            {
                shared.push_back({entry->startMs, {}, {}});
                for (const Span* span : fitting)
                {
                    const size_t index = static_cast<size_t>(std::find(calls.begin(), calls.end(), span) - calls.begin());
                    shared.back().calls.push_back(index);
                    // An entry that names a caller (or a reason its caller id gave) is that
                    // caller's call's (a name glued to another call's is a fault the entry's own
                    // check reports).
                    if (NamesAnotherCaller(m_model, entry->name, *span->call) ||
                        !LogStatusWrong(console, *entry, *span->call).empty())
                        shared.back().misfits.push_back(index);
                }
            }
            const std::vector<size_t> chosen = ShareOutEntries(candidates, shared, kLogStartSlackMs);
            for (size_t e = 0; e < ambiguous.size(); ++e)
                calls[chosen[e]]->entries.push_back(ambiguous[e].first);
        }
        for (auto& [id, span] : spans)
            for (const CCheckSite::SLogEntry* entry : span.entries)
                CheckLogEntry(console, *entry, *span.call, span.party, found);
        for (auto& [id, span] : spans)
        {
            const Key key{console, id};
            // The row of a call that left the extension may stay until the call ends; the entry
            // is written when the row goes.
            const int64_t callEnd = span.call->endMs;
            if (!span.answered || span.open || (!final && (!callEnd || callEnd >= stepStartMs)) ||
                m_loggedCalls.count(key))
                continue;
            if (!span.seen)
                continue;
            m_loggedCalls.insert(key);
            const size_t allowed = span.allowed;
            std::string list;
            for (const CCheckSite::SLogEntry* entry : span.entries)
                list += "\n      " + describe(*entry);
            std::string others;
            for (const CCheckSite::SLogEntry* entry : span.fitting)
                others += "\n      " + describe(*entry);
            if (span.entries.empty())
                Add(found, m_reported, "no entry of its own", std::to_string(console) + "|" + std::to_string(id), "call log",
                    m_model.DescribeCall(*span.call) + ", which extension " + std::to_string(extension) +
                        " answered, has no entry of its own in " + Label(console) + "'s call log" +
                        (others.empty() ? std::string()
                                        : "; the entries that could be its are another call's too (one entry for "
                                          "two calls):" + others));
            else if (span.entries.size() < span.needs)
                Add(found, m_reported, "no entry after the return", std::to_string(console) + "|" + std::to_string(id),
                    "call log",
                    m_model.DescribeCall(*span.call) + " has " + std::to_string(span.entries.size()) + " entries in " +
                        Label(console) + "'s call log, " + std::to_string(span.needs) +
                        " expected (its cut entry and one of its own after each long return the console showed it "
                        "through):" + list + (others.empty() ? std::string()
                                                             : "; entries that could be its are another call's too:" + others));
            else if (span.entries.size() > allowed)
                Add(found, m_reported, "more entries than returns", std::to_string(console) + "|" + std::to_string(id), "call log",
                    m_model.DescribeCall(*span.call) + " has " + std::to_string(span.entries.size()) + " entries in " +
                        Label(console) + "'s call log, at most " + std::to_string(allowed) +
                        " expected (one, and one more for each long return it lived through and each "
                        "short one too long to prove it the same that it rang through or went through "
                        "unanswered):" + list);
        }
    }
    return found;
}

// ---- The published record of the call each party is in.

std::vector<CViolation> CInvariants::CheckPartyCalls(std::vector<CViolation>& found)
{
    std::vector<CViolation> waited;
    if (!m_site.PartyCalls(m_lastPartyCalls))
        return waited;
    for (const SPartyCallFault& fault : PartyCallFaults(m_model, m_lastPartyCalls, kEarlierStartMs))
    {
        if (fault.waited)
            waited.push_back({"published record", fault.kind, fault.text});
        else
            Add(found, m_reported, fault.kind, std::to_string(fault.party) + "|" + fault.text.substr(0, fault.text.find(':')),
                "published record", fault.text);
    }
    return waited;
}

// ---- After a step.

std::vector<CViolation> CInvariants::AfterStep(int index, const std::string& stepText, const CLinkReturn* ended,
                                               int64_t stepStartMs)
{
    std::vector<CViolation> found, settled;
    const auto started = Clock::now();
    const int bound = ended ? kSettleAfterReturnMs : kSettleMs;
    int64_t back[kConsoleCount] = {};
    for (;;)
    {
        Views views = ReadViews();
        m_last = views;
        for (int console = 0; console < static_cast<int>(views.size()); ++console)
            if (!views[console].ok)
            {
                found.push_back({"current calls", "console gone", Label(console) + (m_site.ConsoleRunning(console)
                                                                        ? " does not answer its probe"
                                                                        : " is no longer running")});
                return found;
            }
        CheckAlways(views, found);
        bool missing[kConsoleCount] = {};
        settled = CheckSettled(views, ended, missing);
        std::vector<CViolation> records = CheckPartyCalls(found);
        settled.insert(settled.end(), records.begin(), records.end());
        for (int console = 0; console < static_cast<int>(views.size()); ++console)
            if (!missing[console] && !back[console])
                back[console] = views[console].wallMs;
        // The call logs are read once the consoles agree: an entry a console wrote as a row went
        // reaches the file from the console's writer thread a moment later.
        const bool logsWaiting = std::any_of(views.begin(), views.end(),
                                             [](const CCheckSite::SView& view) { return view.logWaiting > 0; });
        const bool quiet = stepText.rfind("again ", 0) == 0;
        if ((settled.empty() && !logsWaiting &&
             (!quiet || Clock::now() - started > std::chrono::milliseconds(kQuietStepMs))) ||
            Clock::now() - started > std::chrono::milliseconds(bound))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (ended)
    {
        std::string line = ended->Describe() + ":";
        for (int console = 0; console < static_cast<int>(m_last.size()); ++console)
        {
            size_t held = m_model.HeldFor(kConsoleUsers[console].url).size();
            line += std::string(" ") + kConsoleUsers[console].dial + " had its " + std::to_string(held) + " held call" +
                    (held == 1 ? "" : "s") +
                    (back[console] ? " back " + Seconds(back[console] - ended->upMs) + " after the link"
                                   : " not back within " + Seconds(bound));
            line += console + 1 < static_cast<int>(m_last.size()) ? "," : "";
        }
        m_returnTimings.push_back(line);
    }
    found.insert(found.end(), settled.begin(), settled.end());
    std::vector<CViolation> logs = CheckCallLogs(stepStartMs, index < 0);
    found.insert(found.end(), logs.begin(), logs.end());
    for (CViolation& violation : found)
        violation.text = (index < 0 ? std::string("at the end") : "step " + std::to_string(index)) + " (" + stepText +
                         "): " + violation.text;
    return found;
}
