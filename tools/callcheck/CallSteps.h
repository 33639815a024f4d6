// The steps of a check: call events at the simulated PBX and returns of the PBX link, each with a
// text of its own (so that a failing sequence can be printed and played again), the seeded choice
// of the next step from what goes on at the site, and the playing of a step on the site.
//
// The texts, one a step (a sequence joins them with "; "):
//   ring LINE TARGET FORM NUMBER NAME  a call comes in on the line for the dial number TARGET with
//                                       the caller id form none|sdmf|mdmf|cid, number and name
//                                       ("-" for none; "_" in the name is a blank)
//   answer EXT      hangup PARTY       hold EXT (hold, or take back the held call)      park EXT
//   unpark EXT SLOT (the extension takes the call from the orbit)
//   transfer EXT TARGET     redirect EXT TARGET (a ringing call goes on; 600 is the voicemail)
//   intercom EXT TARGET (the extension calls another)
//   drop            the PBX drops the link; the Communications Manager is back at once
//   drop MS         the PBX drops the link and answers the next one so late that the return's
//                   gap is about MS ms (the chooser aims at the same-call bound: CallBounds.h)
//   turnover LINE TARGET FORM NUMBER NAME   the PBX drops the link; before it is back the call on
//                   the line ends and, as soon as a line can ring again (CallBounds.h), another
//                   comes in on it (as ring does): a short return
//   down outage|admin|tray|manager|lag     the link goes: the PBX refuses connections, the
//                   administrator disconnects from a console or from the tray, the
//                   Communications Manager stops, or the PBX holds back every report and answer
//                   (they would leave a minute late); it stays down (calls go on) until
//   up              the link comes back (at least 1.5 s after it went: a long return); after a
//                   lag the PBX drops the link with the reports it held back
//   restart         the PBX restarts: every call ends, the link drops, and it comes back once
//                   the PBX has booted
// A step the site cannot take (nothing rings there, the line is busy) changes nothing.
#pragma once

#include "CallRecordModel.h"
#include "CheckSite.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

struct CStep
{
    std::string verb;
    std::vector<std::string> args;
    std::string Text() const;
    bool IsReturn() const { return verb == "drop" || verb == "down" || verb == "restart" || verb == "turnover"; }
};

bool ParseStep(const std::string& text, CStep& step, std::string& error);
// Steps joined by ";" (blank ones left out).
bool ParseSteps(const std::string& text, std::vector<CStep>& steps, std::string& error);
std::string StepsText(const std::vector<CStep>& steps);

// Chooses steps at random from a seed: a call mix over the site's lines, the consoles' and two
// more extensions, the ring groups and the voicemail, with a return of the link every dozen steps
// or so, the kinds of return in turn: every kind, or (bAllReturns false) the six the fixed seeds
// of the tests were chosen with (a drop, an outage, a restart of the PBX, the administrator's and
// the tray's disconnection, a restart of the Communications Manager), so that they play the
// sequences they always did.
class CStepChooser
{
public:
    explicit CStepChooser(uint32_t seed, bool bAllReturns = true);
    // The next step for the site's calls as they are; down: the link is down now.
    CStep Next(const std::vector<CSimCall>& calls, const CSimSite& site, bool down);

private:
    std::mt19937 m_random;
    bool m_bAllReturns;
    int m_nCallers = 0;
    size_t m_nextReturn;
};

// Plays steps on the site. The returns it plays go into the model once the link is back.
class CStepPlayer
{
public:
    CStepPlayer(CCheckSite& site, CCallRecordModel& model) : m_site(site), m_model(model) {}
    // Plays the step; false when the site failed (it cannot go on), with the reason. ended: the
    // return the step ended, if it ended one.
    bool Play(const CStep& step, int index, std::optional<CLinkReturn>& ended, std::string& error);
    bool IsDown() const { return !m_down.empty(); }
    // The last step played changed something (the site took it; a return went or came).
    bool Acted() const { return m_bActed; }

private:
    bool Call(const CStep& step);
    bool Back(const std::string& what, int index, int afterLink, int64_t wentMs, std::optional<CLinkReturn>& ended,
              std::string& error, int64_t lostMs = 0);

    CCheckSite& m_site;
    CCallRecordModel& m_model;
    std::string m_down; // how the link went down ("" while it is up)
    bool m_bActed = false;
    int m_nDownLink = 0;
    std::chrono::steady_clock::time_point m_downAt;
    int64_t m_nDownWallMs = 0;
};
