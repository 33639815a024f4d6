// The site a check runs on, made fresh for every run: a runtime root made by scripts/make-root in
// a temporary folder, the PBX simulator with the small office (in this process), the real
// Communications Manager against it on loopback, and two real consoles offscreen signed in as 201
// and 202 (a third, 204, signs in once the first return of the link is over: StartLateConsole),
// each with its own settings and call log, read through their probes
// (HALVENDRIX_CONSOLE_PROBE=1, command "calls") and their call logs (the console's SQLite file).
// An administrator's scripted console (203) sends Disconnect and Connect as the options sheet does;
// the tray's requests go over the service's tray channel as the tray monitor sends them. A scripted
// console of its own (206) keeps the record of the call each party is in (CPartyCallReader).
//
// The Communications Manager runs with short waits: it looks for no PBX on the network and tries
// the PBX again at once after a loss (1 ms, doubling to half a second); it stays off the system
// bus, so it advertises nothing beside another one.
#pragma once

#include "CPbxSimulator.h"
#include "PartyCallFaults.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class CScriptedConsole;
class CPartyCallReader;

// Kills every program a site started and has not stopped (async-signal-safe: for a handler of
// the signals that end the check).
void StopStartedPrograms();

// The consoles' users and extensions.
struct CConsoleUser
{
    const char* dial;
    int url;
    const char* password;
};
inline constexpr CConsoleUser kConsoleUsers[] = {
    {"201", 11001, "Orange_201"}, {"202", 11002, "Pear_202"}, {"204", 11004, "Fig_204"}};
inline constexpr int kConsoleCount = 3;
// The consoles signed in from the start; the others sign in after a return of the link.
inline constexpr int kFirstConsoles = 2;

// A program the site started, with its standard input and output when it has a probe.
struct CSiteProcess
{
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::string buffer; // what was read of its output and not taken yet
    int logins = 0;     // a console's probe: the logins it told of so far
};

class CCheckSite
{
public:
    struct SOptions
    {
        std::string binDir;    // the built programs
        std::string sourceDir; // the sources (scripts/make-root, the site file)
        bool bKeepRoot = false;
    };
    // One row of Current Calls, one park orbit, and the console's view as its probe read it.
    struct SRow
    {
        int party = 0;
        std::string type, name, number, status, duration;
    };
    struct SOrbit
    {
        int slot = 0, party = 0;
        std::string name, number, duration;
    };
    // An extension's tile: the party the tooltip says its call is with (0: none), and the tooltip.
    struct STile
    {
        int extension = 0, partner = 0;
        std::string tooltip;
    };
    // A line and its tooltip.
    struct SLine
    {
        int line = 0;
        std::string tooltip;
    };
    struct SView
    {
        bool ok = false; // the probe answered
        int64_t wallMs = 0;
        bool loaded = false, pbx = false, reconnecting = false;
        // Call-log entries the console handed to its writer's thread and not yet in the file.
        int logWaiting = 0;
        std::vector<SRow> rows;
        std::vector<SOrbit> orbits;
        std::vector<STile> tiles;
        std::vector<SLine> lines;
    };
    // One entry of a console's call log: its times in ms since 1970 (the log keeps seconds).
    struct SLogEntry
    {
        int64_t rowid = 0;
        int type = 0, status = 0;
        std::string name, number;
        int64_t startMs = 0, endMs = 0;
    };

    explicit CCheckSite(SOptions options);
    ~CCheckSite();
    CCheckSite(const CCheckSite&) = delete;
    CCheckSite& operator=(const CCheckSite&) = delete;

    // Everything up: the link held with events enabled and both consoles showing the site.
    bool Start(std::string& error);
    void Stop();
    // Where the root and the programs' logs are, for a failure's report.
    std::string Where() const;
    const std::string& Root() const { return m_root; }

    CPbxSimulator& Sim() { return *m_pSim; }
    const CSimSite& SimSite() const { return m_site; }

    // ---- Returns of the PBX link.
    // Something goes out on the link (a do-not-disturb change of an extension no call uses) and
    // the box drops it: the Communications Manager has just heard from the PBX.
    void Drop();
    // The box refuses connections and drops the link; Allow lets the Communications Manager in.
    void RefuseAndDrop();
    void Allow();
    // The box restarts: every call ends, the link drops.
    void RestartPbx();
    // The administrator's Disconnect and Connect, from an administrator's console or the tray.
    bool Disconnect(bool tray, std::string& error);
    bool Connect(bool tray, std::string& error);
    // The Communications Manager restarts as planned (the tray's restart mark, then SIGTERM: the
    // consoles are told it comes back), and starts again on the same ports.
    bool StopManager(std::string& error);
    bool StartManager(std::string& error);
    // Waits until the link is back (events enabled on a link newer than afterLink) and both
    // consoles show the site with the PBX linked; with relogin, each console has logged in again
    // since MarkLogins.
    bool WaitBack(int afterLink, int timeoutMs, std::string& error, bool relogin = false);
    void MarkLogins();
    // The number of the newest link the box accepted, 0 when none.
    int LastLink();

    // ---- The consoles.
    // The consoles started so far (the first ones, then the late one): 0 .. Consoles()-1.
    int Consoles() const { return m_nConsoles; }
    // The next console signs in, as one that starts after the link came back (false: it did not
    // show the site).
    bool StartLateConsole(std::string& error);
    // When the console first showed the site (ms since 1970): it followed no call before.
    int64_t ShownMs(int console) const { return m_shownMs[console]; }

    // ---- What the consoles show.
    SView Read(int console);
    std::vector<SLogEntry> ReadCallLog(int console, std::string& error);
    bool ConsoleRunning(int console);
    // The newest record of the call each party is in, as the record's console got it; false while
    // that console is not signed in (the Communications Manager stopped).
    bool PartyCalls(PublishedPartyCalls& records) const;

private:
    std::string ConsoleProfile(int console) const;
    bool StartConsole(int console, std::string& error);
    bool StartDaemon(std::string& error);
    std::string ReadLine(CSiteProcess& process, int timeoutMs);
    bool AdminConsole(std::string& error);
    bool SignInPartyCallReader(std::string& error);

    SOptions m_options;
    CSimSite m_site;
    std::unique_ptr<CPbxSimulator> m_pSim;
    std::string m_folder; // the temporary folder, with the root in it
    std::string m_root;
    int m_nServerPort = 0;
    CSiteProcess m_daemon;
    CSiteProcess m_consoles[kConsoleCount];
    int m_loginMarks[kConsoleCount] = {};
    int64_t m_shownMs[kConsoleCount] = {};
    int m_nConsoles = 0;
    std::unique_ptr<CScriptedConsole> m_pAdmin;
    std::unique_ptr<CPartyCallReader> m_pPartyCalls;
    bool m_bDnd = false;
};
