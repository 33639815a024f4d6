#include "CallSteps.h"

#include "CallBounds.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// A link that goes down stays down this long at least: the Communications Manager is to take its
// return as a long one.
constexpr int kLongDownMs = 1500;
// A gap (from the newest request the PBX answered on the link before the return, as it received
// it, to its full report after it) up to the first bound is short, from the second on long;
// between them the kind is left open. Only an answer proves to the Communications Manager that
// every report written before it arrived: a report of its own proves nothing (the ones after it
// may be held back and lost), nor does the PBX's last write.
using CallBounds::kLongGapMs;
using CallBounds::kShortGapMs;
// A lagging PBX holds its reports and answers back this long: none leaves before the link drops.
constexpr int kLagMs = 60000;
// What a return takes from the PBX's first word on the new link to its full report, about: an
// aimed return answers the new link that much sooner.
constexpr int64_t kReturnWorkMs = 40;
using CallBounds::kLineTurnoverMs;

const char* const kReturnKinds[] = {"drop",      "down outage", "restart",    "turnover",    "down admin",
                                    "down lag",  "down tray",   "drop aimed", "down manager"};
// The kinds the fixed seeds of the tests play, in their order: their sequences stay those they
// always were.
const char* const kClassicReturnKinds[] = {"drop", "down outage", "restart", "down admin", "down tray", "down manager"};
const char* const kFirstNames[] = {"Ann Lee", "Bob Ray", "Cy Doe", "Di Fox", "Ed Kim", "Flo Ng", "Gus Orr"};
// The extensions the calls go to and come from: the consoles' two, two more and one of a ring
// group only (11006 is left quiet: its changes are the traffic before a drop).
const int kExtensions[] = {11001, 11002, 11003, 11004, 11005};

size_t ArgCount(const std::string& verb)
{
    if (verb == "ring" || verb == "turnover")
        return 5;
    if (verb == "answer" || verb == "hangup" || verb == "hold" || verb == "park" || verb == "down")
        return 1;
    if (verb == "unpark" || verb == "transfer" || verb == "redirect" || verb == "intercom" || verb == "again")
        return 2;
    if (verb == "drop" || verb == "up" || verb == "restart")
        return 0;
    return 99;
}

bool IsNumber(const std::string& text, size_t longest = 9)
{
    return !text.empty() && text.size() <= longest && std::all_of(text.begin(), text.end(), ::isdigit);
}

int64_t WallNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool InCall(const CSimCall& call, int party)
{
    return call.caller == party || call.answerer == party || call.heldBy == party ||
           std::find(call.ringing.begin(), call.ringing.end(), party) != call.ringing.end();
}
// The party is in a call other than one it holds (as the simulator's PBX counts an extension busy
// for a call taken out of an orbit).
bool InCallBesidesItsHold(const std::vector<CSimCall>& calls, int party)
{
    for (const CSimCall& call : calls)
    {
        if (call.phase == CSimCall::Held && call.heldBy == party)
            continue;
        if (call.caller == party || call.answerer == party ||
            std::find(call.ringing.begin(), call.ringing.end(), party) != call.ringing.end())
            return true;
    }
    return false;
}
} // namespace

std::string CStep::Text() const
{
    std::string text = verb;
    for (const std::string& arg : args)
        text += " " + arg;
    return text;
}

bool ParseStep(const std::string& text, CStep& step, std::string& error)
{
    std::istringstream in(text);
    step = CStep();
    if (!(in >> step.verb))
        return error = "an empty step", false;
    std::string arg;
    while (in >> arg)
        step.args.push_back(arg);
    if (step.args.size() != ArgCount(step.verb) && !(step.verb == "drop" && step.args.size() == 1))
        return error = "not a step: " + text, false;
    const std::vector<std::string>& a = step.args;
    bool ok = true;
    if (step.verb == "ring" || step.verb == "turnover")
    {
        ESimCallerIdFormat format;
        ok = IsNumber(a[0]) && IsNumber(a[1]) && CSimCallerId::ParseFormat(a[2], format) &&
             (a[3] == "-" || IsNumber(a[3], 15));
    }
    else if (step.verb == "again")
    {
        ESimCallerIdFormat format;
        ok = IsNumber(a[0]) && CSimCallerId::ParseFormat(a[1], format) && format != SIM_CID_NONE;
    }
    else if (step.verb == "down")
        ok = a[0] == "outage" || a[0] == "admin" || a[0] == "tray" || a[0] == "manager" || a[0] == "lag";
    else
        for (const std::string& value : a)
            ok = ok && IsNumber(value);
    return ok || (error = "not a step: " + text, false);
}

bool ParseSteps(const std::string& text, std::vector<CStep>& steps, std::string& error)
{
    steps.clear();
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ';'))
    {
        if (part.find_first_not_of(" \t\n") == std::string::npos)
            continue;
        CStep step;
        if (!ParseStep(part, step, error))
            return false;
        steps.push_back(step);
    }
    return true;
}

std::string StepsText(const std::vector<CStep>& steps)
{
    std::string text;
    for (size_t i = 0; i < steps.size(); ++i)
        text += (i ? "; " : "") + steps[i].Text();
    return text;
}

// ---- Choosing steps.

CStepChooser::CStepChooser(uint32_t seed, bool bAllReturns)
    : m_random(seed), m_bAllReturns(bAllReturns),
      m_nextReturn(seed % (bAllReturns ? std::size(kReturnKinds) : std::size(kClassicReturnKinds)))
{
}

CStep CStepChooser::Next(const std::vector<CSimCall>& calls, const CSimSite& site, bool down)
{
    auto pick = [&](size_t count) { return static_cast<size_t>(m_random() % count); };
    auto chance = [&](int percent) { return static_cast<int>(m_random() % 100) < percent; };
    auto busy = [&](int party)
    {
        for (const CSimCall& call : calls)
            if (InCall(call, party))
                return true;
        return false;
    };
    std::vector<int> freeLines, freeExtensions, talking, holding;
    std::vector<std::pair<int, int>> ringing; // call id, extension
    std::vector<int> slots;
    for (const CSimResource* line : site.OfKind(CSimResource::Line))
        if (!busy(line->id))
            freeLines.push_back(line->id);
    for (int extension : kExtensions)
        if (!busy(extension))
            freeExtensions.push_back(extension);
    for (const CSimCall& call : calls)
    {
        for (int extension : kExtensions)
        {
            if (call.phase == CSimCall::Connected && (call.caller == extension || call.answerer == extension))
                talking.push_back(extension);
            if (call.phase == CSimCall::Held && call.heldBy == extension)
                holding.push_back(extension);
            if (call.phase == CSimCall::Ringing &&
                std::find(call.ringing.begin(), call.ringing.end(), extension) != call.ringing.end())
                ringing.emplace_back(call.id, extension);
        }
        if (call.phase == CSimCall::Parked)
            slots.push_back(call.parkSlot);
    }
    // Who may take a call out of an orbit: a free extension, and (beyond the classic sequences)
    // one that holds a call and talks in none.
    std::vector<int> takers = freeExtensions;
    if (m_bAllReturns)
        for (int extension : holding)
            if (!InCallBesidesItsHold(calls, extension) &&
                std::find(takers.begin(), takers.end(), extension) == takers.end())
                takers.push_back(extension);

    enum Move { Ring, Answer, Hangup, Hold, Park, Unpark, Transfer, Redirect, Intercom, Return, Up };
    std::vector<double> weights(Up + 1, 0.0);
    weights[Ring] = freeLines.empty() ? 0 : 3;
    weights[Answer] = ringing.empty() ? 0 : 4;
    weights[Hangup] = calls.empty() ? 0 : 1.5;
    weights[Hold] = talking.empty() && holding.empty() ? 0 : 2;
    weights[Park] = talking.empty() && holding.empty() ? 0 : 1.5;
    weights[Unpark] = slots.empty() || takers.empty() ? 0 : 2;
    weights[Transfer] = talking.empty() ? 0 : 1;
    weights[Redirect] = ringing.empty() ? 0 : 0.4;
    weights[Intercom] = freeExtensions.size() < 2 ? 0 : 0.8;
    weights[Return] = down ? 0 : 2;
    weights[Up] = down ? 2.5 : 0;
    std::discrete_distribution<int> choose(weights.begin(), weights.end());
    const int move = choose(m_random);

    auto dialOf = [&](int party) { return site.Find(party) ? site.Find(party)->dial : std::to_string(party); };
    // A new caller on a line of those given: the line, the dial number it rings, the caller id
    // form, number and name.
    auto newCaller = [&](const std::vector<int>& lines)
    {
        static const char* const targets[] = {"201", "201", "201", "202", "202", "202", "203", "300", "301"};
        static const char* const forms[] = {"none", "sdmf", "sdmf", "mdmf", "mdmf", "mdmf", "mdmf", "cid", "cid"};
        ++m_nCallers;
        char serial[8];
        snprintf(serial, sizeof serial, "%04d", m_nCallers % 10000);
        std::string name = std::string(kFirstNames[pick(std::size(kFirstNames))]) + "_" + serial;
        std::replace(name.begin(), name.end(), ' ', '_');
        return std::vector<std::string>{std::to_string(lines[pick(lines.size())]), targets[pick(std::size(targets))],
                                        forms[pick(std::size(forms))], chance(85) ? std::string("555") + serial : "-",
                                        chance(75) ? name : "-"};
    };
    CStep step;
    switch (move)
    {
    case Ring:
        step.verb = "ring";
        step.args = newCaller(freeLines);
        break;
    case Answer:
        step.verb = "answer";
        step.args = {std::to_string(ringing[pick(ringing.size())].second)};
        break;
    case Hangup:
    {
        const CSimCall& call = calls[pick(calls.size())];
        std::vector<int> parties = {call.caller};
        if (call.phase == CSimCall::Connected && call.answerer)
            parties.push_back(call.answerer);
        if (call.phase == CSimCall::Held && call.heldBy)
            parties.push_back(call.heldBy);
        parties.insert(parties.end(), call.ringing.begin(), call.ringing.end());
        step.verb = "hangup";
        step.args = {std::to_string(parties[pick(parties.size())])};
        break;
    }
    case Hold:
    case Park:
    {
        std::vector<int> both = talking;
        both.insert(both.end(), holding.begin(), holding.end());
        step.verb = move == Hold ? "hold" : "park";
        step.args = {std::to_string(both[pick(both.size())])};
        break;
    }
    case Unpark:
        step.verb = "unpark";
        step.args = {std::to_string(takers[pick(takers.size())]), std::to_string(slots[pick(slots.size())])};
        break;
    case Transfer:
    {
        static const char* const targets[] = {"201", "202", "203", "204", "600"};
        const int extension = talking[pick(talking.size())];
        std::string target;
        do
            target = targets[pick(std::size(targets))];
        while (target == dialOf(extension));
        step.verb = "transfer";
        step.args = {std::to_string(extension), target};
        break;
    }
    case Redirect:
        step.verb = "redirect";
        step.args = {std::to_string(ringing[pick(ringing.size())].second), "600"};
        break;
    case Intercom:
    {
        const int caller = freeExtensions[pick(freeExtensions.size())];
        int called = caller;
        while (called == caller)
            called = kExtensions[pick(4)];
        step.verb = "intercom";
        step.args = {std::to_string(caller), dialOf(called)};
        break;
    }
    case Return:
    {
        std::string unused;
        const std::string kind = m_bAllReturns ? kReturnKinds[m_nextReturn++ % std::size(kReturnKinds)]
                                               : kClassicReturnKinds[m_nextReturn++ % std::size(kClassicReturnKinds)];
        std::vector<int> busyLines;
        for (const CSimResource* line : site.OfKind(CSimResource::Line))
            if (busy(line->id))
                busyLines.push_back(line->id);
        if (kind == "turnover" && !busyLines.empty())
        {
            step.verb = "turnover";
            step.args = newCaller(busyLines);
        }
        else if (kind == "drop aimed")
        {
            step.verb = "drop";
            step.args = {std::to_string(kShortGapMs + static_cast<int64_t>(pick(kLongGapMs - kShortGapMs + 1)))};
        }
        else
            ParseStep(kind == "turnover" ? "drop" : kind, step, unused);
        break;
    }
    default:
        step.verb = "up";
        break;
    }
    return step;
}

// ---- Playing steps.

bool CStepPlayer::Call(const CStep& step)
{
    const std::vector<std::string>& a = step.args;
    auto number = [&](size_t i) { return std::atoi(a[i].c_str()); };
    std::string error;
    auto run = [&](const std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)>& operation)
    { return m_site.Sim().Run(operation, error); };
    if (step.verb == "ring")
    {
        ESimCallerIdFormat format = SIM_CID_NONE;
        CSimCallerId::ParseFormat(a[2], format);
        m_site.Sim().SetCallerIdFormat(format);
        std::string name = a[4] == "-" ? "" : a[4];
        std::replace(name.begin(), name.end(), '_', ' ');
        const std::string caller = a[3] == "-" ? "" : a[3];
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.IncomingCall(number(0), a[1], caller, name, ev, e); });
    }
    if (step.verb == "answer")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Answer(number(0), ev, e); });
    if (step.verb == "hangup")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Hangup(number(0), ev, e); });
    if (step.verb == "hold")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Flash(number(0), ev, e); });
    if (step.verb == "park")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Park(number(0), ev, e); });
    if (step.verb == "unpark")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Unpark(number(0), number(1), ev, e); });
    if (step.verb == "transfer")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Transfer(number(0), a[1], false, ev, e); });
    if (step.verb == "redirect")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Redirect(number(0), a[1], ev, e); });
    if (step.verb == "intercom")
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.Dial(number(0), a[1], false, ev, e); });
    if (step.verb == "again")
    {
        ESimCallerIdFormat format = SIM_CID_NONE;
        CSimCallerId::ParseFormat(a[1], format);
        return run([&](CSimPbx& p, auto& ev, auto& e) { return p.NameCallerAgain(number(0), format, ev, e); });
    }
    return false;
}

bool CStepPlayer::Back(const std::string& what, int index, int afterLink, int64_t wentMs,
                       std::optional<CLinkReturn>& ended, std::string& error, int64_t lostMs)
{
    if (!m_site.WaitBack(afterLink, 60000, error, what == "manager"))
        return error = "after " + what + ": " + error, false;
    CLinkReturn r;
    r.what = what;
    r.step = index;
    r.wentMs = wentMs;
    r.lostMs = lostMs;
    r.backMs = WallNowMs();
    for (const CSimLinkRecord& link : m_site.Sim().LinkRecords())
    {
        if (link.number == afterLink)
            r.downMs = link.answeredMs;
        if (link.number > afterLink && link.eventsMs && !r.upMs)
            r.upMs = link.eventsMs;
    }
    if (what == "restart")
        r.kind = CLinkReturn::PbxRestart;
    else
    {
        r.kind = r.gapMs() <= kShortGapMs ? CLinkReturn::Short : CLinkReturn::Long;
        r.uncertain = r.gapMs() > kShortGapMs && r.gapMs() < kLongGapMs;
    }
    m_model.AddReturn(r);
    ended = r;
    // A console that was not signed in signs in now: what it shows of calls that began before
    // it, and of the return, is held to the record as the others are.
    if (m_site.Consoles() < kConsoleCount && !m_site.StartLateConsole(error))
        return error = "after " + what + ": " + error, false;
    return true;
}

bool CStepPlayer::Play(const CStep& step, int index, std::optional<CLinkReturn>& ended, std::string& error)
{
    ended.reset();
    m_bActed = true;
    if (!step.IsReturn() && step.verb != "up")
    {
        m_bActed = Call(step);
        return true;
    }
    if (step.verb == "restart")
    {
        // Down already, the PBX restarts without a link: its calls end; the link comes back at up.
        const int link = m_site.LastLink();
        const int64_t went = WallNowMs();
        m_site.RestartPbx();
        return IsDown() || Back("restart", index, link, went, ended, error);
    }
    if (step.verb == "drop" && step.args.empty())
    {
        if (IsDown())
            return !(m_bActed = false);
        const int link = m_site.LastLink();
        const int64_t went = WallNowMs();
        m_site.Drop();
        return Back("drop", index, link, went, ended, error);
    }
    if (step.verb == "drop")
    {
        // Aimed: the PBX answers the new link's connection so late that its full report comes
        // about the gap asked after the newest answer on the link before.
        if (IsDown())
            return !(m_bActed = false);
        const int link = m_site.LastLink();
        // Aimed from the newest answer on the link: while a call is up the Communications Manager
        // has one within a fraction of a second (with none up, nothing is to be kept anyway).
        auto lastAnswer = [&]
        {
            for (const CSimLinkRecord& record : m_site.Sim().LinkRecords())
                if (record.number == link)
                    return record.answeredMs;
            return int64_t(0);
        };
        const auto waitUntil = Clock::now() + std::chrono::seconds(1);
        while (!lastAnswer() && Clock::now() < waitUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int64_t went = WallNowMs();
        const int64_t answered = lastAnswer() ? lastAnswer() : went;
        const int64_t wait = std::atoll(step.args[0].c_str()) - (went - answered) - kReturnWorkMs;
        m_site.Sim().SetConnectedDelayMs(static_cast<int>(std::clamp<int64_t>(wait, 0, 10000)));
        m_site.Sim().DropConnections();
        const bool ok = Back("drop", index, link, went, ended, error);
        m_site.Sim().SetConnectedDelayMs(0);
        return ok;
    }
    if (step.verb == "turnover")
    {
        // While the link is away the line's call ends and another comes in on it; the link is
        // back at once.
        if (IsDown())
            return !(m_bActed = false);
        const std::vector<std::string>& a = step.args;
        const int line = std::atoi(a[0].c_str());
        ESimCallerIdFormat format = SIM_CID_NONE;
        CSimCallerId::ParseFormat(a[2], format);
        m_site.Sim().SetCallerIdFormat(format);
        std::string name = a[4] == "-" ? "" : a[4];
        std::replace(name.begin(), name.end(), '_', ' ');
        const std::string caller = a[3] == "-" ? "" : a[3];
        const int link = m_site.LastLink();
        const int64_t went = WallNowMs();
        // No line rings with the next caller sooner after the last one hung up: the new link hears
        // from the PBX only after that.
        m_site.Sim().SetConnectedDelayMs(kLineTurnoverMs + 20);
        std::string unused;
        const bool ended_ = m_site.Sim().DropConnectionsThen(
            [&](CSimPbx& p, std::vector<std::string>& ev, std::string& e) { return p.Hangup(line, ev, e); }, unused);
        std::this_thread::sleep_for(std::chrono::milliseconds(kLineTurnoverMs));
        if (ended_)
            m_site.Sim().Run([&](CSimPbx& p, std::vector<std::string>& ev, std::string& e)
                             { return p.IncomingCall(line, a[1], caller, name, ev, e); },
                             unused);
        const bool ok = Back("turnover", index, link, went, ended, error);
        m_site.Sim().SetConnectedDelayMs(0);
        return ok;
    }
    if (step.verb == "down")
    {
        if (IsDown())
            return !(m_bActed = false);
        m_down = step.args[0];
        m_nDownLink = m_site.LastLink();
        m_downAt = Clock::now();
        m_nDownWallMs = WallNowMs();
        bool ok = true;
        if (m_down == "lag")
        {
            // The link stays; what the PBX writes on it from now on is held back.
            m_site.Sim().SetReplyDelayMs(kLagMs);
            return true;
        }
        if (m_down == "outage")
            m_site.RefuseAndDrop();
        else if (m_down == "admin" || m_down == "tray")
            ok = m_site.Disconnect(m_down == "tray", error);
        else
        {
            m_site.MarkLogins();
            ok = m_site.StopManager(error);
        }
        // The link is gone before the calls go on.
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (ok && m_site.Sim().HasAcceptedLink() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ok && m_site.Sim().HasAcceptedLink())
            ok = (error = "the link did not go down", false);
        return ok || (error = "down " + m_down + ": " + error, false);
    }
    // up
    if (!IsDown())
        return !(m_bActed = false);
    const auto due = m_downAt + std::chrono::milliseconds(kLongDownMs);
    if (Clock::now() < due)
        std::this_thread::sleep_until(due);
    const std::string how = m_down;
    m_down.clear();
    bool ok = true;
    int64_t lost = 0;
    if (how == "lag")
    {
        // The link drops with every report and answer held back: only now do the consoles learn
        // that it went.
        m_site.Sim().SetReplyDelayMs(0);
        lost = WallNowMs();
        m_site.Sim().DropConnections();
    }
    else if (how == "outage")
        m_site.Allow();
    else if (how == "admin" || how == "tray")
        ok = m_site.Connect(how == "tray", error);
    else
        ok = m_site.StartManager(error);
    if (!ok)
        return error = "up after " + how + ": " + error, false;
    return Back(how, index, m_nDownLink, m_nDownWallMs, ended, error, lost);
}
