#include "CallRecordModel.h"

#include "CallBounds.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace
{
bool Contains(const std::vector<int>& values, int value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool IsReason(const std::string& text)
{
    return text.empty() || text == "O" || text == "P";
}
} // namespace

std::string TimeOfDay(int64_t ms)
{
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(ms % 1000));
    return text;
}

std::string CLinkReturn::Describe() const
{
    const char* kinds[] = {"short", "long", "PBX restart"};
    char gap[32];
    snprintf(gap, sizeof gap, "%.2f s", static_cast<double>(gapMs()) / 1000.0);
    if (!downMs)
        snprintf(gap, sizeof gap, "unknown");
    return what + " at step " + std::to_string(step) + " (down " + TimeOfDay(wentMs) + ", last answer " +
           (downMs ? TimeOfDay(downMs) : std::string("none")) + ", back " + TimeOfDay(upMs) + ", gap " + gap + ": " +
           kinds[kind] + (uncertain ? ", too near the bound to tell" : "") + ")";
}

bool CCallRecordModel::IsLine(int party) const
{
    const CSimResource* r = m_site.Find(party);
    return r && r->kind == CSimResource::Line;
}

bool CCallRecordModel::IsExtension(int party) const
{
    const CSimResource* r = m_site.Find(party);
    return r && (r->kind == CSimResource::LocalExtension || r->kind == CSimResource::RemoteExtension);
}

std::string CCallRecordModel::Label(int party) const
{
    const CSimResource* r = m_site.Find(party);
    return r ? r->label : "";
}

std::string CCallRecordModel::Dial(int party) const
{
    const CSimResource* r = m_site.Find(party);
    return r ? r->dial : "";
}

const CSimCallRecord* CCallRecordModel::Find(int id) const
{
    for (const CSimCallRecord& call : m_records)
        if (call.id == id)
            return &call;
    return nullptr;
}

int CCallRecordModel::PartyFor(int extension, const CSimCallRecord&, const CSimCallStage& stage, bool* held) const
{
    bool holds = false;
    int party = 0;
    const std::vector<int>& p = stage.parties;
    if (stage.state == "talk" && p.size() == 2 && Contains(p, extension))
    {
        party = p[0] == extension ? p[1] : p[0];
        holds = true;
    }
    else if (stage.state == "held" && p.size() == 2 && Contains(p, extension))
    {
        party = p[0] == extension ? p[1] : p[0];
        holds = p[0] == extension;
    }
    else if (stage.state == "parked" && p.size() == 2 && p[0] == extension)
    {
        party = p[1];
        holds = true;
    }
    else if (stage.state == "parked" && p.size() == 2 && p[1] == extension)
        party = p[0]; // the extension waits in the orbit: its row stays, though it holds nothing
    else if (stage.state == "queued" && p.size() == 2 && p[1] == extension)
    {
        party = p[0];
        holds = true;
    }
    else if (stage.state == "ring" && !p.empty())
    {
        if (p[0] == extension && p.size() > 1)
            party = p[1];
        else if (std::find(p.begin() + 1, p.end(), extension) != p.end())
            party = p[0];
    }
    if (held)
        *held = holds && party != 0;
    return party;
}

const CSimCallRecord* CCallRecordModel::CallShownAs(int extension, int party) const
{
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        if (!it->Ended() && it->LastStage() && PartyFor(extension, *it, *it->LastStage()) == party)
            return &*it;
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
    {
        if (it->Ended())
            continue;
        if (IsLine(party) && it->line == party)
            return &*it;
        if (IsExtension(party) && !it->line && Contains(it->extensions, party) && Contains(it->extensions, extension))
            return &*it;
    }
    return nullptr;
}

const CSimCallRecord* CCallRecordModel::LastOn(int party) const
{
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        if (it->line == party || (!it->line && Contains(it->extensions, party)))
            return &*it;
    return nullptr;
}

const CSimCallRecord* CCallRecordModel::CallOfRow(int extension, int party) const
{
    if (const CSimCallRecord* shown = CallShownAs(extension, party))
        return shown;
    // A row left over from a call of the extension's that has just ended is that call, not
    // another the party went on to have without the extension.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        if ((it->line == party || (!it->line && Contains(it->extensions, party))) && Contains(it->extensions, extension))
            return &*it;
    return LastOn(party);
}

const CSimCallRecord* CCallRecordModel::ParkedIn(int slot, int64_t* parkedMs) const
{
    for (const CSimCallRecord& call : m_records)
    {
        const CSimCallStage* last = call.LastStage();
        if (call.Ended() || !last || last->state != "parked" || last->slot != slot)
            continue;
        if (parkedMs)
            *parkedMs = last->ms;
        return &call;
    }
    return nullptr;
}

const CSimCallRecord* CCallRecordModel::HoldTimedOnHolderTile(int extension, int named) const
{
    const CSimCallRecord* held = nullptr;
    for (const CSimCallRecord& call : m_records)
    {
        const CSimCallStage* last = call.LastStage();
        if (call.Ended() || !last || last->state != "held" || last->parties.size() != 2 ||
            last->parties[0] != extension)
            continue;
        if (held)
            return nullptr;
        held = &call;
    }
    return held && (named <= 0 || held->LastStage()->parties[1] == named) ? held : nullptr;
}

std::vector<CEpisode> CCallRecordModel::Episodes(int extension) const
{
    std::vector<CEpisode> episodes;
    for (const CSimCallRecord& call : m_records)
    {
        if (!Contains(call.extensions, extension))
            continue;
        CEpisode open;
        for (const CSimCallStage& stage : call.stages)
        {
            // A call between extensions sent to a mailbox goes on for its caller, who talks to the
            // mailbox: the caller keeps its row of the call (in VoiceMail, with the extension it
            // called) until the call ends or leaves the mailbox, though the PBX holds it for no
            // one. The extension that sent it there has left it.
            if (stage.state == "voicemail" && !call.line && open.call && !stage.parties.empty() &&
                stage.parties[0] == extension)
                continue;
            bool held = false;
            const int party = PartyFor(extension, call, stage, &held);
            if (!party && open.call)
            {
                open.endMs = stage.ms;
                episodes.push_back(open);
                open = CEpisode();
            }
            if (!party)
                continue;
            if (!open.call)
            {
                open.call = &call;
                open.extension = extension;
                open.startMs = stage.ms;
            }
            if (open.party && open.party != party)
                open.partyChangesMs.push_back(stage.ms);
            open.party = party;
            if (!Contains(open.parties, party))
                open.parties.push_back(party);
            open.answered = open.answered || (held && stage.state != "queued");
        }
        if (open.call)
        {
            open.endMs = call.endMs;
            episodes.push_back(open);
        }
        AddTakenBack(extension, call, episodes);
    }
    return episodes;
}

void CCallRecordModel::AddTakenBack(int extension, const CSimCallRecord& call, std::vector<CEpisode>& episodes) const
{
    // The stretch taken back at the last return, while it lasts: a row taken back and cut again
    // by the next return while its party still waits in the slot is taken back once more.
    std::optional<CEpisode> shown;
    for (const CLinkReturn& r : m_returns)
    {
        if (r.kind == CLinkReturn::PbxRestart)
        {
            shown.reset();
            continue;
        }
        if (shown && shown->endMs && shown->endMs <= r.wentMs)
            shown.reset();
        // The call the extension's row stood for when the link went: one it parked itself, or the
        // one its row took back at the return before and still showed.
        const CSimCallRecord* before = &call;
        const CSimCallStage* atLoss = call.StageAt(r.wentMs);
        const bool parkedItself = atLoss && atLoss->state == "parked" && atLoss->parties.size() == 2 &&
                                  atLoss->parties[0] == extension && FollowedAt(atLoss->ms);
        if (!parkedItself)
        {
            atLoss = shown ? shown->call->StageAt(r.wentMs) : nullptr;
            if (!atLoss || atLoss->state != "parked" || atLoss->parties.size() != 2 ||
                atLoss->parties[1] != shown->party)
                continue;
            before = shown->call;
        }
        // The party parked in the slot at the return: this call, or, after a gap long enough for
        // this one to end and another caller's call on the same line to be parked in the same slot
        // by another extension, that one (the slot and the party are all the PBX tells of both).
        const CSimCallRecord* parked = before;
        const CSimCallStage* atBack = before->StageAt(r.backMs);
        const auto parkedAgain = [&](const CSimCallStage* stage, bool sameSlot)
        {
            return stage && stage->state == "parked" && stage->parties.size() == 2 && stage->parties[0] != extension &&
                   stage->parties[1] == atLoss->parties[1] && (!sameSlot || stage->slot == atLoss->slot);
        };
        if (!parkedAgain(atBack, r.what == "manager" || !parkedItself))
        {
            parked = nullptr;
            if (!atBack || atBack->state != "parked")
                for (const CSimCallRecord& other : m_records)
                    if (&other != before && other.startMs > r.wentMs && parkedAgain(other.StageAt(r.backMs), true))
                        parked = &other;
            if (!parked)
            {
                shown.reset();
                continue;
            }
            atBack = parked->StageAt(r.backMs);
        }
        const CSimCallRecord& taken = *parked;
        CEpisode back;
        back.call = &taken;
        back.extension = extension;
        back.party = atBack->parties[1];
        back.parties = {back.party};
        back.startMs = r.backMs;
        back.endMs = taken.endMs;
        for (const CSimCallStage& stage : taken.stages)
            if (stage.ms > atBack->ms)
            {
                back.endMs = stage.ms;
                break;
            }
        episodes.push_back(back);
        shown = back;
    }
}

bool CCallRecordModel::ExtensionParked(int extension) const
{
    for (const CSimCallRecord& call : m_records)
    {
        const CSimCallStage* last = call.LastStage();
        if (!call.Ended() && last && last->state == "parked" && last->parties.size() == 2 &&
            last->parties[1] == extension)
            return true;
    }
    return false;
}

std::vector<CEpisode> CCallRecordModel::HeldFor(int extension) const
{
    std::vector<CEpisode> held;
    for (const CEpisode& episode : Episodes(extension))
    {
        const CSimCallStage* last = episode.call->LastStage();
        bool holds = false;
        if (!episode.endMs && last && PartyFor(extension, *episode.call, *last, &holds) && holds)
            held.push_back(episode);
    }
    return held;
}

bool CCallRecordModel::TakenBackBy(int extension, const CSimCallRecord& call) const
{
    std::vector<CEpisode> episodes;
    for (const CSimCallRecord& own : m_records)
        if (Contains(own.extensions, extension))
            AddTakenBack(extension, own, episodes);
    return std::any_of(episodes.begin(), episodes.end(),
                       [&](const CEpisode& episode) { return episode.call == &call && !episode.endMs; });
}

std::string CCallRecordModel::Digits(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::string CCallRecordModel::OwnName(const CSimCallRecord& call)
{
    return call.sent && !IsReason(call.name) ? call.name : "";
}

std::string CCallRecordModel::OwnNumber(const CSimCallRecord& call)
{
    return call.sent && !IsReason(call.number) ? call.number : "";
}

bool CCallRecordModel::NumberOf(const CSimCallRecord& call, const std::string& digits)
{
    return !digits.empty() && (Digits(OwnNumber(call)) == digits || (call.namedAgainMs && Digits(call.numberAgain) == digits));
}

const CSimCallRecord* CCallRecordModel::WithName(const std::string& shown) const
{
    const CSimCallRecord* found = nullptr;
    for (const CSimCallRecord& call : m_records)
    {
        const std::string name = OwnName(call);
        if (!name.empty() && shown.find(name) != std::string::npos &&
            (!found || name.size() > OwnName(*found).size()))
            found = &call;
    }
    return found;
}

const CSimCallRecord* CCallRecordModel::WithNumber(const std::string& digits) const
{
    if (digits.empty())
        return nullptr;
    for (const CSimCallRecord& call : m_records)
        if (NumberOf(call, digits))
            return &call;
    return nullptr;
}

std::string CCallRecordModel::DescribeCall(const CSimCallRecord& call) const
{
    std::string text = "call " + std::to_string(call.id) + " (";
    text += call.line ? "line " + std::to_string(call.line) : "intercom";
    if (call.inbound)
        text += call.sent ? ", caller id " + call.form + " name \"" + call.name + "\" number \"" + call.number + "\""
                          : ", no caller id sent";
    text += ", from " + TimeOfDay(call.startMs) + (call.Ended() ? " to " + TimeOfDay(call.endMs) : " on") + ":";
    for (const CSimCallStage& stage : call.stages)
    {
        text += " " + stage.state;
        for (size_t i = 0; i < stage.parties.size(); ++i)
            text += (i ? "," : " ") + std::to_string(stage.parties[i]);
        if (stage.slot)
            text += " in " + std::to_string(stage.slot);
        text += "@" + TimeOfDay(stage.ms);
    }
    return text + ")";
}

std::vector<const CLinkReturn*> CCallRecordModel::LongReturnsWithin(const CSimCallRecord& call, int64_t from,
                                                                     int64_t to) const
{
    std::vector<const CLinkReturn*> found;
    for (const CLinkReturn& r : m_returns)
    {
        const bool lived = !call.Ended() || call.endMs > r.upMs;
        // The link went at the step that took it down: the last answer before may be older than
        // the call.
        if (r.kind == CLinkReturn::Long && r.wentMs >= from && (to == 0 || r.wentMs < to) && lived)
            found.push_back(&r);
    }
    return found;
}

std::vector<const CLinkReturn*> CCallRecordModel::RingingReturnsWithin(const CSimCallRecord& call, int64_t from,
                                                                       int64_t to) const
{
    // The Communications Manager keeps a ringing line's call across a gap of at most its ringing
    // call's bound, and so a call not answered before the loss (ringing or queued then), whatever
    // it does after it; the gap it measures (from when it last heard the PBX) may be a little
    // longer than the one seen here, so a gap near that bound may go either way.
    using CallBounds::kRingingGapMs;
    std::vector<const CLinkReturn*> found;
    if (!call.line)
        return found;
    auto unansweredAt = [&](int64_t ms)
    {
        for (const CSimCallStage& stage : call.stages)
            if (stage.ms <= ms && stage.state != "ring" && stage.state != "queued")
                return false;
        return true;
    };
    for (const CLinkReturn& r : m_returns)
    {
        const bool lived = !call.Ended() || call.endMs > r.upMs;
        const CSimCallStage* stage = call.StageAt(r.upMs);
        if (r.kind == CLinkReturn::Short && r.gapMs() > kRingingGapMs && r.wentMs >= from &&
            (to == 0 || r.wentMs < to) && lived && stage && (stage->state == "ring" || unansweredAt(r.wentMs)))
            found.push_back(&r);
    }
    return found;
}

int64_t CCallRecordModel::LatestClockStartMs(const CSimCallRecord& call, int64_t latestMs, int64_t wallMs) const
{
    // A long return restarts what a clock times: it may run from the return, until the PBX names
    // the caller of a line's call that went on across it again: once the consoles had time to
    // hear of it, every one counts the call as it did before the return.
    constexpr int64_t kNamingHeardMs = 2000;
    const CLinkReturn* continued = ContinuedAcross(call);
    for (const CLinkReturn* r : LongReturnsWithin(call, latestMs, 0))
        if (r->upMs <= wallMs && !(r == continued && call.namedAgainMs + kNamingHeardMs <= wallMs))
            latestMs = std::max(latestMs, r->upMs);
    // So may a short one too long to prove a line's unanswered call the same: the call that rings
    // or waits after it may be a new one, counted from the return.
    for (const CLinkReturn* r : RingingReturnsWithin(call, latestMs, 0))
        if (r->upMs <= wallMs)
            latestMs = std::max(latestMs, r->upMs);
    for (const CLinkReturn& r : m_returns)
        if (r.wentMs <= latestMs && latestMs <= r.backMs && r.backMs <= wallMs)
            latestMs = std::max(latestMs, r.backMs);
    return latestMs;
}

bool CCallRecordModel::WasUpDuring(int64_t from, int64_t to) const
{
    for (const CLinkReturn& r : m_returns)
        if (from >= r.wentMs && to && to <= r.backMs)
            return false;
    return true;
}

int64_t CCallRecordModel::ShownUntilMs(int64_t endMs) const
{
    int64_t until = endMs;
    for (const CLinkReturn& r : m_returns)
        if (endMs && r.lostMs && r.wentMs <= endMs && endMs <= r.lostMs)
            until = std::max(until, r.lostMs);
    return until;
}

bool CCallRecordModel::FollowedAt(int64_t ms) const
{
    for (const CLinkReturn& r : m_returns)
        if (ms >= r.wentMs && ms <= r.backMs)
            return false;
    return true;
}

int64_t CCallRecordModel::SeenFromMs(int64_t ms) const
{
    int64_t seen = ms;
    for (const CLinkReturn& r : m_returns)
        if (seen >= r.wentMs && seen <= r.backMs)
            seen = r.backMs + 1;
    return seen;
}

int64_t CCallRecordModel::NamedAgainSameMs(const CSimCallRecord& call)
{
    // The same number, with or without the country code 1.
    auto national = [](const std::string& number)
    {
        std::string digits = Digits(number);
        if (digits.size() == 11 && digits[0] == '1')
            digits.erase(0, 1);
        return digits;
    };
    const std::string own = national(OwnNumber(call));
    return call.namedAgainMs && !own.empty() && national(call.numberAgain) == own ? call.namedAgainMs : 0;
}

int64_t CCallRecordModel::AnsweredMs(const CSimCallRecord& call)
{
    for (const CSimCallStage& stage : call.stages)
        if (stage.state == "talk")
            return stage.ms;
    return 0;
}

const CLinkReturn* CCallRecordModel::ContinuedAcross(const CSimCallRecord& call) const
{
    const int64_t again = NamedAgainSameMs(call);
    if (!again || !call.line)
        return nullptr;
    // The newest return before the naming, and no other between: a long one that neither
    // restarted the PBX nor the Communications Manager (which forgets the calls it cut).
    const CLinkReturn* last = nullptr;
    for (const CLinkReturn& r : m_returns)
        if (r.wentMs < again)
            last = &r;
    if (!last || last->kind != CLinkReturn::Long || last->uncertain || last->what == "manager" ||
        last->upMs >= again || last->backMs >= again)
        return nullptr;
    // The call talked with the same party from before the link went until it was named again.
    const CSimCallStage* before = call.StageAt(last->wentMs - 1);
    if (!before || before->state != "talk" || before->ms < call.startMs || before != call.StageAt(again))
        return nullptr;
    return last;
}

bool CCallRecordModel::SeenByManager(int64_t ms) const
{
    if (!FollowedAt(ms))
        return false;
    for (const CLinkReturn& r : m_returns)
        if (r.what == "manager" && r.wentMs > ms)
            return false;
    return true;
}
