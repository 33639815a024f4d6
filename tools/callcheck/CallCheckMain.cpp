// callcheck: plays seeded random calls and returns of the PBX link on a site of real programs (the
// PBX simulator, the Communications Manager, two consoles) and holds what the consoles show after
// every step to the simulator's record of the calls (CallInvariants.h). A failing run is shrunk to
// the shortest sequence of steps that still fails, printed with the command line that replays it.
#include "CallBounds.h"
#include "CallInvariants.h"
#include "CallShrink.h"
#include "CallSteps.h"
#include "CheckSite.h"
#include "CommandLineHelp.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// main turns the command line into Options and then makes run after run; Run builds a fresh site,
// model, player and checker for each, so runs share just the counters, the timings and the shrink
// budget. Run plays steps one by one, either given or chosen from a seed, and brings the
// violations back in a RunResult. Report prints a failing result, and Shrink calls Run again with
// shorter step lists to see which still fail the same way. Step lists are printed in the text form
// that --replay parses, so a printed failure can be played again.
const char* const kUsage =
    "usage: callcheck [--seeds S,S,...] [--seed S] [--steps N] [--seconds N] [--pace-ms N] [--replay STEPS]\n"
    "                 [--returns all|classic]\n"
    "                 [--shrink-seconds N] [--shrink-replays N] [--no-shrink] [--keep-going] [--keep]\n"
    "                 [--verbose] [--bin-dir DIR] [--source-dir DIR]\n";

// The help, its bounds ({gaps}, {ringing}) filled in from the Communications Manager's (HelpText).
const char* const kHelpPattern =
    "\n"
    "Checks the consoles against the PBX across returns of the PBX link. Each run starts a fresh\n"
    "site in a temporary folder: a root made by scripts/make-root, the PBX simulator with the small\n"
    "office (tools/pbxsim/sites/small-office.site), the Communications Manager and two consoles\n"
    "offscreen signed in as 201 and 202; a third, 204, signs in once the first return of the link is\n"
    "over. It plays random steps from a seed: calls coming in on the\n"
    "lines with each form of caller id (with and without a number and a name), answered, held,\n"
    "parked, taken from the orbit by another extension, transferred, sent to voicemail, hung up,\n"
    "intercom calls, and returns of the PBX link of every kind: a drop mended at once, one aimed at\n"
    "the same-call bound (a gap of {gaps} ms), a drop in which a line's call ends and another\n"
    "comes in on it, a PBX that holds its reports back and then drops the link with them, an outage\n"
    "of seconds, a restart of the PBX, the administrator's Disconnect and Connect (from a console and\n"
    "from the tray) and a restart of the Communications Manager. After every step it waits until the\n"
    "consoles agree with the simulator's record of the calls, or a bound passes, and checks:\n"
    "  caller id      a name or number shown for a call is the caller id the PBX gave for that very\n"
    "                 call, or none; none after a long return, its own after a short one (or\n"
    "                 none, for a call not answered before a short one of over {ringing} s); a\n"
    "                 caller the PBX names again with the same number (a replayed step \"again\n"
    "                 <line> <form>\", the country code 1 added) stays as first named, and a\n"
    "                 call named so after a long return goes on from its first start and entry\n"
    "  current calls  every call the PBX holds for a console's extension (talking, held, queued for\n"
    "                 it, parked by it) is in its Current Calls, each parked call in Park Orbits;\n"
    "                 nothing it ended stays there, nor a line's call put through to a mailbox;\n"
    "                 after a return, a call parked in the slot of a call of the same party the\n"
    "                 extension had parked before it may be shown as that extension's until it\n"
    "                 leaves the orbit, though another parked it (the PBX tells a parked call's\n"
    "                 slot and party, not who parked it nor whether it is the call of before),\n"
    "                 and so again after each return it still waits there through;\n"
    "                 a console that signs in after such a return that was not proven short\n"
    "                 may show a line parked before it in Park Orbits only (the Communications\n"
    "                 Manager names its parker once the PBX names its caller again)\n"
    "  call log       each entry lies within one call (one that ended while the PBX held its reports\n"
    "                 back: until the drop that ended the lag); each answered call has its own\n"
    "                 entry (and one more for each long return it lived through, and may have one\n"
    "                 more for each short return of over {ringing} s after which its line still rang,\n"
    "                 or that it went through not answered before, ringing or queued);\n"
    "                 the logs are read once each console's writer has put the entries it was\n"
    "                 handed into the file\n"
    "  one start      one call shows one start on every console and across a short return, never\n"
    "                 before it began, and from the return after a long one\n"
    "  clocks         each clock shown (a row's, a tile's or a line's tooltip, Park Orbits as its\n"
    "                 window lists it) runs from what it times: a hold from the hold (also on the\n"
    "                 tile of an extension that holds one call and talks in none), a ring no\n"
    "                 later than the ring, a call never before the call nor after its talk; or\n"
    "                 from the return, after a long one, and after a short one of over {ringing} s\n"
    "                 after which a line's call still rang or that it went through not answered\n"
    "                 before, ringing or queued (it may be a new call); a tile's ring is that of\n"
    "                 the call the tile names; a tile's or a line's Connected clock, on a console\n"
    "                 whose extension does not talk in the call, from no earlier than the call's\n"
    "                 answer\n"
    "  tooltips       a line's and a tile's tooltip name the call's own caller, a line's no ended\n"
    "                 call and its call's state, a line in a mailbox that mailbox's owner or none;\n"
    "                 a tile names the call its extension talks in, or the one call ringing it;\n"
    "                 a call-log entry's name is its call's caller and its status the intercom\n"
    "                 one for an intercom call only, connected only where the extension answered\n"
    "                 the call (talked, held or parked it) and missed only where it did not,\n"
    "                 or did so only while the link was away or the PBX held its reports back\n"
    "                 (no console saw it; a row cut then keeps what the console knew), or\n"
    "                 parked it then, for an entry begun once the link went (the PBX tells a\n"
    "                 parked call's slot and party, not who parked it)\n"
    "  published record  the record of the call each party is in that the Communications Manager\n"
    "                 publishes, as a scripted console signed in as 206 keeps it, agrees with the\n"
    "                 PBX's for every extension and line: role, other party (the parker may be\n"
    "                 unknown after a long return, or where the Communications Manager did not see\n"
    "                 the park), park slot, one call identity for the parties of one call; and a\n"
    "                 record's seconds are never more than the party's time in that role\n"
    "A failing run prints what failed, what each console showed, then shrinks the steps to the\n"
    "shortest sequence that still fails and prints the command line that replays it.\n"
    "\n"
    "Options:\n"
    "  --seeds S,S,...     run these seeds, each for --steps steps (default: the seed 1)\n"
    "  --seed S            the first seed of a --seconds run (default 1)\n"
    "  --steps N           steps per seed (default 60)\n"
    "  --seconds N         a long run: seed after seed from --seed until N seconds have passed or a\n"
    "                      seed fails\n"
    "  --returns all|classic  the kinds of return the seeds choose from: every kind (the default), or\n"
    "                      the six the tests' fixed seeds were chosen with (a drop, an outage, a\n"
    "                      restart of the PBX, the two disconnections, a restart of the Communications\n"
    "                      Manager), so that they play the sequences they always did\n"
    "  --pace-ms N         a step starts at least N ms after the one before (default 300): calls\n"
    "                      last long enough for the call log's seconds to tell them apart\n"
    "  --replay STEPS      play these steps (as a failure prints them, joined by \";\") instead\n"
    "  --shrink-seconds N  time the shrinking may take, all failures of the run together (default\n"
    "                      600); when it is spent, the shortest sequence found so far is printed\n"
    "  --shrink-replays N  replays the shrinking may make, all failures together (default 200)\n"
    "  --no-shrink         report a failure without shrinking it\n"
    "  --keep-going        a failing run goes on to its last step and reports every failure (each\n"
    "                      once); it is not shrunk\n"
    "  --keep              keep each run's folder (root, logs, the programs' error output)\n"
    "  --verbose           print every step and the time each return took\n"
    "  --bin-dir DIR       the built programs (default: this program's folder)\n"
    "  --source-dir DIR    the sources, for scripts/make-root and the site (default: the tree it\n"
    "                      was built from)\n"
    "\n"
    "Exit status: 0 when every check held, 1 when one failed, 2 for a bad command line, 3 when a site\n"
    "could not be started.\n";

// "0.3" for 300 ms.
std::string SecondsText(int64_t ms)
{
    // %g drops trailing zeros and a needless point, so 300 gives "0.3" and 2000 gives "2".
    char text[32];
    snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000.0);
    return text;
}

// Works on a copy of the pattern, so the bounds in the help follow the constants in CallBounds and
// need no edit here when those change.
std::string HelpText()
{
    std::string help = kHelpPattern;
    auto fill = [&](const std::string& field, const std::string& value)
    {
        // The search goes on behind the text just put in, so each occurrence of a field is filled
        // and a value that held the field's own name could not make the loop endless.
        for (size_t at = help.find(field); at != std::string::npos; at = help.find(field, at + value.size()))
            help.replace(at, field.size(), value);
    };
    // The range is 500 ms wide, from 200 below the same-call bound to 300 above it: were that
    // bound 3000 ms, the help would read "2800-3300".
    fill("{gaps}", std::to_string(CallBounds::kShortGapMs) + "-" + std::to_string(CallBounds::kLongGapMs));
    fill("{ringing}", SecondsText(CallBounds::kRingingGapMs));
    return help;
}

// The defaults here are also written out as plain text in kHelpPattern, so a change to one has to
// be made in both places.
struct Options
{
    // Empty until --seeds is given; main then puts firstSeed in, so "--seed 7" without --seconds
    // runs the seed 7 once.
    std::vector<uint32_t> seeds;
    uint32_t firstSeed = 1;
    int steps = 60;
    // 0 means no long run: main goes through the list of seeds instead.
    int seconds = 0;
    bool bAllReturns = true; // --returns all|classic
    int paceMs = 300;
    bool bKeepGoing = false;
    // The raw text, parsed after the whole command line has been read. When it is not empty it
    // takes precedence over --seconds and over the seeds.
    std::string replay;
    bool bShrink = true;
    // The allowance for the whole invocation. main works on a copy of it, which each shrinking
    // reduces.
    CShrinkBudget shrink;
    bool bVerbose = false;
    CCheckSite::SOptions site;
};

// When bSiteFailed is set no step was played and Failed() is false, so a caller has to test
// bSiteFailed before it takes a result without violations as a success.
struct RunResult
{
    bool bSiteFailed = false;
    std::string siteError;
    // A step is entered before it is played, so the one that fails is in the list. The closing
    // "up" that Run may add is left out, since a replay adds its own.
    std::vector<CStep> played;
    // Runs parallel to played, but is one shorter when the last step could not be completed,
    // because an entry is made after the step has been played.
    std::vector<bool> acted; // each played step changed something
    std::vector<CViolation> violations;
    // Taken at the first violation, so with --keep-going it still shows the consoles as they were
    // then; a site that does not come back replaces it with the views of that moment.
    std::string views;
    std::vector<std::string> timings;
    // Counts a return when it ends, not when the link goes down, and includes one ended by the
    // closing "up".
    size_t returns = 0;
    bool Failed() const { return !violations.empty(); }
};

// _exit runs no destructors, so the site's own clean-up does not happen on this way out and the
// programs have to be stopped first. The status follows the shell's custom: SIGINT, signal 2,
// gives 130.
void OnStopSignal(int signalNumber)
{
    StopStartedPrograms();
    _exit(128 + signalNumber);
}

// Milliseconds since the Unix epoch by the wall clock. Pace and budgets are measured with the
// steady Clock, which a change of the system time does not move, so values of the two must not be
// mixed.
int64_t WallNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads the Linux link to the running program, so the result does not depend on the working
// directory. The error_code overload does not throw: when the link cannot be read the result is an
// empty string.
std::string ExecutableDir()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// One run on a fresh site: the given steps, or count steps chosen from the seed.
RunResult Run(const Options& options, const std::vector<CStep>* fixed, uint32_t seed, int count)
{
    RunResult result;
    // Declared before the model, player and checker that are built from it, so it is destroyed
    // after them.
    CCheckSite site(options.site);
    if (!site.Start(result.siteError))
    {
        result.bSiteFailed = true;
        result.siteError += "; see " + site.Where();
        return result;
    }
    CCallRecordModel model(site.SimSite());
    CStepPlayer player(site, model);
    CInvariants invariants(site, model);
    CStepChooser chooser(seed, options.bAllReturns);
    const int total = fixed ? static_cast<int>(fixed->size()) : count;
    // This first value is not waited on, since the first step starts without a pause.
    Clock::time_point lastStep = Clock::now();
    // Brings the model up to date with the simulator's records before the invariants are judged
    // against it; the other way round they would be held to the calls as they stood before the
    // step.
    auto check = [&](int index, const std::string& text, const CLinkReturn* ended, int64_t startMs)
    {
        model.Update(site.Sim().CallRecords());
        std::vector<CViolation> found = invariants.AfterStep(index, text, ended, startMs);
        if (found.empty())
            return;
        // Has to come before the insertion below, as an empty list is what marks the first
        // failure.
        if (result.violations.empty())
            result.views = invariants.DescribeViews();
        result.violations.insert(result.violations.end(), found.begin(), found.end());
    };
    // Goes one past the last step: with 60 steps, index 61 plays an "up" if the link is still down
    // and leaves the loop otherwise. Without --keep-going the first violation ends the loop.
    for (int index = 1; index <= total + 1 && (result.violations.empty() || options.bKeepGoing); ++index)
    {
        // After the last step a link still down comes back.
        CStep step;
        if (index <= total)
        {
            if (fixed)
                step = (*fixed)[static_cast<size_t>(index - 1)];
            else
            {
                // The choice depends on the calls the PBX holds now and on whether the link is
                // down, not on the seed alone. The calls are copied out in the callback so that
                // the chooser can work on them after it has returned.
                std::vector<CSimCall> calls;
                std::string unused;
                site.Sim().Run(
                    [&](CSimPbx& pbx, std::vector<std::string>&, std::string&)
                    {
                        calls = pbx.Calls();
                        return true;
                    },
                    unused);
                step = chooser.Next(calls, site.SimSite(), player.IsDown());
            }
            result.played.push_back(step);
        }
        else if (player.IsDown())
            step.verb = "up";
        else
            break;
        // The checker has to be told while the link is still up. A return step that comes when the
        // link is already down belongs to the outage under way and does not announce a new one.
        if (step.IsReturn() && !player.IsDown())
            invariants.BeforeReturn();
        if (options.bVerbose)
            printf("  %d: %s\n", index, step.Text().c_str());
        // The pace of the call mix: a step starts no sooner than the pace after the one before,
        // so that calls last as long as the call log's seconds can tell apart.
        if (index > 1)
            std::this_thread::sleep_until(lastStep + std::chrono::milliseconds(options.paceMs));
        // Taken after the wait and before the step plays, so the pace runs from start to start. At
        // 300 ms, a step and its check that took 120 ms are followed by a wait of 180 ms, and ones
        // that took 450 ms by none.
        lastStep = Clock::now();
        // Read before the step plays, so the time handed to the checker covers all the step does.
        const int64_t startMs = WallNowMs();
        std::optional<CLinkReturn> ended;
        std::string error;
        if (!player.Play(step, index, ended, error))
        {
            // Counted as a violation and not as a failed start, so it is reported and can be
            // shrunk like any other. It ends the steps even with --keep-going, and its fixed kind
            // lets SameFailure recognise it in a replay.
            result.violations.push_back({"current calls", "site did not come back",
                                         "step " + std::to_string(index) + " (" + step.Text() +
                                             "): the site did not come back: " + error});
            result.views = invariants.DescribeViews();
            break;
        }
        // The closing "up" is not in played, so it gets no entry here either; otherwise the two
        // lists would no longer match by index.
        if (index <= total)
            result.acted.push_back(player.Acted());
        if (ended)
            ++result.returns;
        // While the link is down nothing is checked; the next check comes after the step that
        // leaves it up again.
        if (!player.IsDown())
        {
            check(index, step.Text(), ended ? &*ended : nullptr, startMs);
            if (options.bVerbose)
                printf("%s", invariants.DescribeViews().c_str());
        }
    }
    if (result.violations.empty() || options.bKeepGoing)
    {
        // Every call ends: each of them is to be in the call logs.
        site.Sim().EndAllCalls();
        // -1 stands in for a step number, as this check follows the whole sequence. It is skipped
        // after a failure unless --keep-going is set.
        check(-1, "every call ends", nullptr, WallNowMs());
    }
    result.timings = invariants.ReturnTimings();
    // The folder's path is added only when --keep asked for the folder to be kept.
    if (result.Failed() && options.site.bKeepRoot)
        result.views += "  " + site.Where() + "\n";
    return result;
}

// A replay fails as the original did when it fails the same way (an invariant broken the same way).
bool SameFailure(const RunResult& replay, const RunResult& original)
{
    // Any violation of the replay may match, but just the original's first one counts. The text is
    // not compared, because it can hold step numbers, which change as steps are removed. The
    // original must have failed, as front() needs an element.
    for (const CViolation& v : replay.violations)
        if (v.invariant == original.violations.front().invariant && v.kind == original.violations.front().kind)
            return true;
    return false;
}

// Flushes at the end so that the failure can be read while the shrinking, which may take minutes,
// goes on.
void Report(const RunResult& result, const std::string& what)
{
    printf("callcheck: %s FAILS after %zu steps (%zu returns):\n", what.c_str(), result.played.size(), result.returns);
    for (const CViolation& v : result.violations)
        printf("  [%s: %s] %s\n", v.invariant.c_str(), v.kind.c_str(), v.text.c_str());
    printf("  what the consoles showed then:\n%s", result.views.c_str());
    printf("  the steps: %s\n", StepsText(result.played).c_str());
    fflush(stdout);
}

// Steps are joined by ";" and contain spaces, which a shell would take as the end of a command and
// as separate arguments. Single quotes prevent that; a quote within the text closes the string,
// adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Shrinks the failing run's steps and prints the shortest sequence found and how to replay it.
// The budget is what is left for the whole invocation; what this shrinking spent is taken off.
void Shrink(const Options& options, const RunResult& failing, CShrinkBudget& budget)
{
    // An earlier failure of the same invocation may have used the budget up. The failure itself
    // has been reported by then, so nothing but the shorter sequence is missed.
    if (budget.maxReplays <= 0 || budget.maxTime.count() <= 0)
    {
        printf("callcheck: no time is left to shrink the steps\n");
        return;
    }
    printf("callcheck: shrinking the %zu steps (at most %d replays, %lld s)...\n", failing.played.size(),
           budget.maxReplays, static_cast<long long>(budget.maxTime.count()));
    fflush(stdout);
    const auto started = Clock::now();
    int replays = 0;
    // Holds the newest run that failed the same way. Starting with the original gives the closing
    // report something to print even when no shorter sequence fails.
    RunResult last = failing;
    // Plays a candidate on a site of its own. The seed and count are 0 because Run does not use
    // them when it is given steps. A site that does not start counts as not failing, so it cannot
    // make a candidate look like a good one.
    auto fails = [&](const std::vector<CStep>& steps)
    {
        ++replays;
        RunResult replay = Run(options, &steps, 0, 0);
        const bool failed = !replay.bSiteFailed && replay.Failed() && SameFailure(replay, failing);
        if (failed)
            last = replay;
        return failed;
    };
    // The steps that changed nothing in a failing run go at once, before and after the search.
    auto withoutIdle = [&](const RunResult& run)
    {
        // A step without an entry in acted is the one that could not be completed; it is kept,
        // since it may be the very failure.
        std::vector<CStep> acting;
        for (size_t i = 0; i < run.played.size(); ++i)
            if (i >= run.acted.size() || run.acted[i])
                acting.push_back(run.played[i]);
        // The size is compared first, so no replay is spent when there is nothing to drop. With 15
        // idle steps among 60, one replay tries the other 45; if those no longer fail the same
        // way, all 60 are kept.
        if (acting.size() == run.played.size() || !fails(acting))
            return run.played;
        printf("callcheck:   still fails with %zu steps (without those that changed nothing)\n", acting.size());
        return acting;
    };
    std::vector<CStep> start = withoutIdle(failing);
    // The search gets what the first pass left over: of 200 replays, 199 if that pass made one.
    // The time spent is cut to whole seconds, so 41.9 s count as 41.
    std::vector<CStep> shortest = ShrinkSteps(
        start,
        fails,
        CShrinkBudget{budget.maxReplays - replays,
                      budget.maxTime - std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started)},
        [](const std::vector<CStep>& steps)
        {
            printf("callcheck:   still fails with %zu steps\n", steps.size());
            fflush(stdout);
        });
    // The acted flags in last fit the shortest sequence only if that run played as many steps. The
    // second pass is worth a replay because steps that did something in the long sequence may
    // change nothing once others are gone.
    if (last.played.size() == shortest.size())
        shortest = withoutIdle(last);
    // What is left may come to zero or less; the test at the top of this function takes both as
    // spent.
    budget.maxReplays -= replays;
    budget.maxTime -= std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
    printf("callcheck: the shortest failing sequence found has %zu steps; it fails with:\n", shortest.size());
    for (const CViolation& v : last.violations)
        printf("  [%s: %s] %s\n", v.invariant.c_str(), v.kind.c_str(), v.text.c_str());
    printf("  what the consoles showed then:\n%s", last.views.c_str());
    printf("callcheck: replay it with:\n  %s/callcheck --replay %s\n", options.site.binDir.c_str(),
           ShellQuoted(StepsText(shortest)).c_str());
    fflush(stdout);
}

// Replaces what the list held, so the last --seeds on a command line counts. "3,7" gives two
// seeds, while "3,,7" and "3,x" are refused. After a refusal the list may hold the seeds read up
// to there.
bool ParseSeeds(const std::string& text, std::vector<uint32_t>& seeds)
{
    std::stringstream in(text);
    std::string item;
    seeds.clear();
    while (std::getline(in, item, ','))
    {
        char* end = nullptr;
        const unsigned long value = std::strtoul(item.c_str(), &end, 10);
        // strtoul turns an empty item into 0 with nothing left over, so without the first test it
        // would pass as the seed 0. The last test keeps the value within the 32 bits of a seed.
        if (item.empty() || *end || value > 0xFFFFFFFFul)
            return false;
        seeds.push_back(static_cast<uint32_t>(value));
    }
    return !seeds.empty();
}

// Accepts 1 to 10000000 and leaves value as it was otherwise. A number too big for long comes back
// from strtol as the largest long, which the upper limit refuses, and that limit also makes the
// cast to int exact.
bool PositiveInt(const std::string& text, int& value)
{
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || number <= 0 || number > 10000000)
        return false;
    value = static_cast<int>(number);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (CommandLineHelp::IsHelpRequest(argc, argv))
    {
        CommandLineHelp::Print(kUsage);
        return CommandLineHelp::Print(HelpText().c_str());
    }
    Options options;
    options.site.binDir = ExecutableDir();
    options.site.sourceDir = CALLCHECK_SOURCE_DIR;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Looked at for each argument but used up only by the options that take one; at the end of
        // the line it is empty, and the test below the chain refuses the option.
        const std::string value = hasValue ? argv[i + 1] : "";
        int number = 0;
        // An option is taken to need a value until the last branch, which handles the plain
        // switches, says otherwise.
        bool ok = true, takesValue = true;
        if (arg == "--seeds")
            ok = ParseSeeds(value, options.seeds);
        else if (arg == "--seed")
        {
            // Goes through ParseSeeds and not PositiveInt, so that 0 and the whole 32-bit range
            // are allowed, as they are for --seeds.
            std::vector<uint32_t> one;
            ok = ParseSeeds(value, one) && one.size() == 1;
            if (ok)
                options.firstSeed = one[0];
        }
        else if (arg == "--steps")
            ok = PositiveInt(value, options.steps);
        else if (arg == "--seconds")
            ok = PositiveInt(value, options.seconds);
        else if (arg == "--returns")
        {
            ok = value == "all" || value == "classic";
            options.bAllReturns = value == "all";
        }
        else if (arg == "--replay")
            options.replay = value;
        else if (arg == "--shrink-seconds")
        {
            ok = PositiveInt(value, number);
            options.shrink.maxTime = std::chrono::seconds(number);
        }
        else if (arg == "--pace-ms")
            ok = PositiveInt(value, options.paceMs);
        else if (arg == "--shrink-replays")
            ok = PositiveInt(value, options.shrink.maxReplays);
        else if (arg == "--bin-dir")
            options.site.binDir = value;
        else if (arg == "--source-dir")
            options.site.sourceDir = value;
        else
        {
            takesValue = false;
            if (arg == "--no-shrink")
                options.bShrink = false;
            else if (arg == "--keep")
                options.site.bKeepRoot = true;
            else if (arg == "--verbose")
                options.bVerbose = true;
            else if (arg == "--keep-going")
                options.bKeepGoing = true;
            else
                ok = false;
        }
        if (!ok || (takesValue && !hasValue))
        {
            fprintf(stderr, "callcheck: bad argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
        // Steps over the value: "--steps 40" at index 1 moves i to 2, and the loop's own increment
        // to 3.
        i += takesValue ? 1 : 0;
    }
    // Writing to a pipe or socket whose other end is gone then returns an error instead of ending
    // this program, which matters as the steps stop and restart the programs of the site.
    signal(SIGPIPE, SIG_IGN);
    // A check that is stopped leaves no program of its site running.
    for (int stop : {SIGINT, SIGTERM, SIGHUP})
        signal(stop, OnStopSignal);

    std::vector<CStep> replay;
    std::string error;
    // Checked before any site is started. A text that parses but yields no step sets no error of
    // its own, hence the separate message.
    if (!options.replay.empty() && (!ParseSteps(options.replay, replay, error) || replay.empty()))
    {
        fprintf(stderr, "callcheck: %s\n%s", error.empty() ? "no steps to replay" : error.c_str(), kUsage);
        return 2;
    }
    if (options.seeds.empty())
        options.seeds = {options.firstSeed};

    const auto started = Clock::now();
    CShrinkBudget shrinkLeft = options.shrink;
    int status = 0;
    size_t steps = 0, returns = 0, runs = 0;
    std::vector<std::string> timings;
    // Has no condition of its own: a replay ends after one run, a long run by time or a failure,
    // and a list of seeds at its end.
    for (size_t n = 0;; ++n)
    {
        uint32_t seed = 0;
        std::string what;
        if (!replay.empty())
        {
            if (n > 0)
                break;
            what = "the replay";
        }
        else if (options.seconds > 0)
        {
            // Tested between runs only, so a run begun just before the time is up is still played
            // to its end.
            if (Clock::now() - started >= std::chrono::seconds(options.seconds))
                break;
            // Unsigned arithmetic wraps, so the seed after 4294967295 is 0.
            seed = options.firstSeed + static_cast<uint32_t>(n);
            what = "seed " + std::to_string(seed);
        }
        else
        {
            if (n >= options.seeds.size())
                break;
            seed = options.seeds[n];
            what = "seed " + std::to_string(seed);
        }
        const auto runStarted = Clock::now();
        RunResult result = Run(options, replay.empty() ? nullptr : &replay, seed, options.steps);
        ++runs;
        steps += result.played.size();
        returns += result.returns;
        timings.insert(timings.end(), result.timings.begin(), result.timings.end());
        // Comes before the test for failures, since such a result holds no violations and would be
        // reported as holding. It ends the whole invocation at once, without the timings and the
        // summary.
        if (result.bSiteFailed)
        {
            printf("callcheck: %s: the site could not be started: %s\n", what.c_str(), result.siteError.c_str());
            return 3;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - runStarted).count();
        if (!result.Failed())
        {
            printf("callcheck: %s holds: %zu steps, %zu returns, %.0f s\n", what.c_str(), result.played.size(),
                   result.returns, seconds);
            fflush(stdout);
            continue;
        }
        // Not set back by later runs, so one failing seed decides the exit status.
        status = 1;
        Report(result, what);
        if (options.bShrink && !options.bKeepGoing)
            Shrink(options, result, shrinkLeft);
        // A long run stops at its first failing seed, while a list of seeds goes on to the next
        // one with what is left of the shrink budget.
        if (options.seconds > 0)
            break;
    }
    // How long each return took until the consoles showed every call the PBX holds for them.
    for (const std::string& line : timings)
        printf("callcheck: return %s\n", line.c_str());
    // These totals cover the runs made by the loop above; the replays made while shrinking are not
    // counted, though their time is in the seconds.
    printf("callcheck: %zu runs, %zu steps, %zu returns of the PBX link, %.0f s: %s\n", runs, steps, returns,
           std::chrono::duration<double>(Clock::now() - started).count(), status ? "FAILED" : "every check held");
    return status;
}
