/*
 * Brings up a whole small telephone site on loopback for a check, breaks and restores its PBX link
 * on request, and reads back what the consoles show. Start builds in a fixed order, because each
 * step needs the one before: simulator, runtime root, Communications Manager, consoles one at a
 * time, then WaitBack. The manager and the consoles are started by Spawn and ended by StopProcess,
 * which keep g_started current for StopStartedPrograms. Console output is taken through ReadLine,
 * which also counts logins, so WaitBack can tell a new login from an old view.
 */
#include "CheckSite.h"

#include "BenchProcess.h"
#include "CScriptedConsole.h"
#include "PartyCallReader.h"
#include "TrayChannel.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Start gives these same constants to scripts/make-root and AdminConsole logs in with them, so the
// account made and the account used stay the same.
constexpr const char* kAdminUser = "203";
constexpr const char* kAdminPassword = "Plum_203";
// The console user whose scripted console keeps the record of the call each party is in.
constexpr const char* kRecordUser = "206";
constexpr const char* kRecordPassword = "Lime_206";
// An extension of the site that no step calls: its do-not-disturb changes put traffic on the link.
constexpr int kQuietExtension = 11006;

using BenchProcess::WaitUntil;

// The programs the sites started and have not stopped yet, for StopStartedPrograms (a signal
// handler reads them).
constexpr size_t kMaxStarted = 16;
// Static storage starts zeroed, and 0 marks a free slot. Each slot is changed by one atomic
// operation without a lock, so a signal that arrives in the middle of Remember or Forget finds
// either the old pid or the new one.
std::atomic<pid_t> g_started[kMaxStarted];

// Puts the pid in the first free slot. With all 16 slots taken the pid is not recorded, and
// StopStartedPrograms will not reach that program.
void Remember(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_started)
    {
        // Set again for each slot, because a failed compare_exchange_strong writes the slot's
        // present value into its expected argument.
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid))
            return;
    }
}

void Forget(pid_t pid)
{
    for (std::atomic<pid_t>& slot : g_started)
    {
        // A fresh copy for each slot for the same reason: a failed exchange would overwrite it
        // with another program's pid, and the next slot could then be cleared wrongly.
        pid_t was = pid;
        slot.compare_exchange_strong(was, 0);
    }
}

// Starts the program (argv[0]) with its arguments and this process's environment plus env; with
// pipes, its standard input and output are ours.
CSiteProcess Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipes,
                   const std::string& errorFile)
{
    // The program's path is passed by itself and only the words after it as arguments, so argv
    // must hold at least one entry.
    const BenchProcess::Child child =
        BenchProcess::Spawn(argv[0], env, pipes, errorFile, std::vector<std::string>(argv.begin() + 1, argv.end()));
    CSiteProcess process;
    process.pid = child.pid;
    process.in = child.in;
    process.out = child.out;
    // A failed start leaves no positive pid and takes no slot; callers test pid to learn of the
    // failure.
    if (process.pid > 0)
        Remember(process.pid);
    return process;
}

// SIGTERM, a while for the end, then SIGKILL; the pipes close.
void StopProcess(CSiteProcess& process)
{
    if (process.pid > 0)
    {
        // The pid stays in g_started until Stop returns, so a signal during the wait can still
        // kill the program. It is forgotten straight after, since the system may give the number
        // to an unrelated process.
        BenchProcess::Stop(process.pid);
        Forget(process.pid);
    }
    for (int fd : {process.in, process.out})
        if (fd >= 0)
            close(fd);
    // Back to the defaults, with pid and pipes at -1, so a second call does nothing. The read
    // buffer and the login count start again too.
    process = CSiteProcess();
}

// waitpid with WNOHANG gives 0 only while the child still runs. When the child has ended, this
// call collects it, and later calls get -1 from waitpid, so the answer stays false.
bool Running(CSiteProcess& process)
{
    int status = 0;
    return process.pid > 0 && waitpid(process.pid, &status, WNOHANG) == 0;
}

// "YYYYMMDDTHHMMSS" of the local time, as the call log keeps it, in ms since 1970 (0 when it is
// not such a text).
int64_t LogTimeMs(const std::string& text)
{
    // For "20240305T140709" the length is 15 and the T is at index 8; sscanf then fills six
    // numbers, 2024, 3, 5, 14, 7 and 9.
    std::tm local{};
    if (text.size() != 15 || text[8] != 'T' ||
        sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
               &local.tm_min, &local.tm_sec) != 6)
        return 0;
    // std::tm counts years from 1900 and months from 0, so 2024 becomes 124 and March becomes 2.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // -1 lets mktime decide whether summer time applied on that date; a fixed 0 would shift summer
    // entries by an hour.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local)) * 1000;
}

// Splits at tabs and keeps empty fields, because Read recognises a line by its exact number of
// fields.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    // getline yields nothing after a final tab, so "row\t5\t" would give two fields. The empty
    // third one is added here.
    if (!line.empty() && line.back() == '\t')
        fields.push_back("");
    return fields;
}

// A "key=value" word of the probe's "calls" line.
std::string Value(const std::string& line, const std::string& key)
{
    // The leading space keeps a key from matching the tail of a longer one. In "calls 17 loaded=1
    // pbx=1" the key pbx is found at 17, and its value starts at 17 + 3 + 2 = 22. The last value
    // has no space after it and runs to the end of the line.
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}
} // namespace

// exchange takes each pid out as it reads it, so a second run does not signal the same program
// again. It uses SIGKILL and does not wait, as a signal handler must not linger.
void StopStartedPrograms()
{
    for (std::atomic<pid_t>& slot : g_started)
        if (const pid_t pid = slot.exchange(0); pid > 0)
            kill(pid, SIGKILL);
}

CCheckSite::CCheckSite(SOptions options) : m_options(std::move(options))
{
    m_site = CSimSite::Default();
}

CCheckSite::~CCheckSite()
{
    Stop();
}

std::string CCheckSite::ConsoleProfile(int console) const
{
    return m_root + "/var/lib/halvendrix-console-" + kConsoleUsers[console].dial;
}

// Ends with the first step that fails and leaves what was already started running; Stop, which the
// destructor calls, takes that down.
bool CCheckSite::Start(std::string& error)
{
    const std::string sitePath = m_options.sourceDir + "/tools/pbxsim/sites/small-office.site";
    if (!m_site.LoadFromFile(sitePath, error))
        return false;
    m_pSim = std::make_unique<CPbxSimulator>(m_site);
    if (!m_pSim->Start(error))
        return false;
    // A restart keeps the PBX away as briefly as any PBX can be.
    m_pSim->SetBootMs(CPbxSimulator::kShortestBootMs);
    // mkdtemp replaces the six X characters in this string itself, so the text must be writable
    // and holds the real folder name afterwards.
    std::string folder = std::filesystem::temp_directory_path().string() + "/callcheck-XXXXXX";
    if (!mkdtemp(folder.data()))
        return error = "cannot make a temporary folder", false;
    m_folder = folder;
    m_root = m_folder + "/root";
    // Chosen once and kept for the life of the site: make-root gets it for the root, the consoles'
    // settings name it, and a restarted manager must come back on it.
    m_nServerPort = BenchProcess::FreePort();

    // The root as scripts/make-root makes it for anyone trying the system, with the site's users.
    const std::string madeLog = m_folder + "/make-root.txt";
    CSiteProcess make = Spawn({"/bin/bash", m_options.sourceDir + "/scripts/make-root", m_root, "--pbx",
                               "127.0.0.1:" + std::to_string(m_pSim->Port()), "--server-port",
                               std::to_string(m_nServerPort), "--user", std::string("201:") + kConsoleUsers[0].password,
                               "--user", std::string("202:") + kConsoleUsers[1].password, "--user",
                               std::string("204:") + kConsoleUsers[2].password, "--user",
                               std::string(kAdminUser) + ":" + kAdminPassword + ":admin", "--user",
                               std::string(kRecordUser) + ":" + kRecordPassword},
                              {"HALVENDRIX_BIN=" + m_options.binDir,
                               "HALVENDRIX_BUILD_DIR=" + std::filesystem::path(m_options.binDir).parent_path().string()},
                              false, madeLog);
    // Waits without a time limit for make-root to end, since the manager needs the finished root.
    // Only a normal exit with status 0 counts; otherwise the script's log becomes the error text.
    int status = -1;
    if (make.pid <= 0 || waitpid(make.pid, &status, 0) != make.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::ifstream log(madeLog);
        std::stringstream text;
        text << log.rdbuf();
        return error = "scripts/make-root failed: " + text.str(), false;
    }
    if (!StartDaemon(error))
        return false;
    // The wait also ends when the manager dies, so a crash at startup is reported at once and not
    // after 30 s. The second Running test tells the two endings apart.
    if (!WaitUntil([&] { return (m_pSim->HasAcceptedLink() && m_pSim->EventsEnabled()) || !Running(m_daemon); }, 30000) ||
        !Running(m_daemon))
    {
        std::ifstream log(m_folder + "/manager-stderr.txt");
        std::stringstream text;
        text << log.rdbuf();
        return error = std::string("the Communications Manager ") +
                       (Running(m_daemon) ? "did not link to the PBX" : "ended: " + text.str()),
               false;
    }
    // One after the other: StartConsole returns only when the console has shown the site, and it
    // raises m_nConsoles, which WaitBack uses as its bound.
    for (int console = 0; console < kFirstConsoles; ++console)
        if (!StartConsole(console, error))
            return false;
    // Links are compared with 0, the number LastLink gives when there is none, so the first link
    // is enough here.
    return WaitBack(0, 60000, error);
}

bool CCheckSite::SignInPartyCallReader(std::string& error)
{
    // The reader is made once and kept. Signing in is skipped while it is connected, so WaitBack
    // can call this after every return.
    if (!m_pPartyCalls)
        m_pPartyCalls = std::make_unique<CPartyCallReader>();
    return m_pPartyCalls->IsConnected() || m_pPartyCalls->SignIn(m_nServerPort, kRecordUser, kRecordPassword, error);
}

bool CCheckSite::PartyCalls(PublishedPartyCalls& records) const
{
    if (!m_pPartyCalls || !m_pPartyCalls->IsConnected())
        return false;
    records = m_pPartyCalls->Records();
    return true;
}

// With every console already started there is nothing to do, and that counts as success.
bool CCheckSite::StartLateConsole(std::string& error)
{
    if (m_nConsoles >= kConsoleCount)
        return true;
    if (!StartConsole(m_nConsoles, error))
        return false;
    // Shown with the PBX linked, as the others are after a return.
    const int console = m_nConsoles - 1;
    // StartConsole has already seen the probe's "shown", but that does not tell whether the PBX is
    // linked, so the view itself is asked until it says so.
    if (!WaitUntil([&] { const SView view = Read(console); return view.ok && view.loaded && view.pbx && !view.reconnecting; },
                   30000))
        return error = std::string("the console of ") + kConsoleUsers[console].dial + " did not show the PBX linked", false;
    return true;
}

// Used for the first start and for StartManager alike. The root is the same both times, so a
// restarted manager finds the same settings.
bool CCheckSite::StartDaemon(std::string& error)
{
    // The steps drop the link seconds after it came back: every link that came up counts as proven,
    // so each return is made good at once and the consoles hear of each.
    m_daemon = Spawn({m_options.binDir + "/HalvendrixConsoleCommunicationManager"},
                     {"HALVENDRIX_ROOT=" + m_root, "XDG_CONFIG_HOME=" + m_root + "/home/.config",
                      "XDG_STATE_HOME=" + m_root + "/home/.local/state", "XDG_CACHE_HOME=" + m_root + "/home/.cache",
                      "NOTIFY_SOCKET=", "HALVENDRIX_PBX_SEARCH_MS=0", "HALVENDRIX_PBX_RETRY_MS=1,500",
                      "HALVENDRIX_PBX_PROVEN_MS=0",
                      "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_root + "/no-bus"},
                     false, m_folder + "/manager-stderr.txt");
    if (m_daemon.pid <= 0)
        return error = "cannot start the Communications Manager", false;
    return true;
}

bool CCheckSite::StartConsole(int console, std::string& error)
{
    const CConsoleUser& user = kConsoleUsers[console];
    // Each console gets its own profile and home, so settings and call logs do not mix.
    // ReadCallLog looks for the log in this same profile.
    const std::string profile = ConsoleProfile(console);
    std::filesystem::create_directories(profile);
    const std::string home = m_root + "/home/console-" + user.dial;
    std::filesystem::create_directories(home + "/.config");
    // The operator signs in by itself, as a console that remembers its login does.
    std::ofstream(profile + "/clientSettings.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<ACClientSettings>\n"
           "  <connection><port>"
        << m_nServerPort
        << "</port><server>127.0.0.1</server></connection>\n"
           "  <authentication><rememberUser>1</rememberUser><savePassword>1</savePassword>"
           "<autoSignIn>1</autoSignIn><autoSignInIgnoreOnce>0</autoSignInIgnoreOnce></authentication>\n"
           "  <display><minimizeToTray>0</minimizeToTray><showMinimizeInfo>0</showMinimizeInfo></display>\n"
           "  <chat><availableForChat>1</availableForChat></chat>\n"
           "  <customFields><value1>"
        << user.dial << "</value1><value2>" << user.password << "</value2></customFields>\n</ACClientSettings>\n";
    // The temporary stream above is closed at the end of its statement, so the settings file is
    // complete before the console starts. This program is started with pipes, because Read talks
    // to its probe through them.
    m_consoles[console] = Spawn({m_options.binDir + "/HalvendrixConsole"},
                                {"HALVENDRIX_ROOT=" + m_root, "XDG_CONFIG_HOME=" + home + "/.config",
                                 "XDG_STATE_HOME=" + home + "/.local/state", "XDG_CACHE_HOME=" + home + "/.cache",
                                 "XDG_DATA_HOME=" + home + "/.local/share", "ALLUSERSPROFILE=" + profile,
                                 "QT_QPA_PLATFORM=offscreen", "HALVENDRIX_CONSOLE_PROBE=1",
                                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_root + "/no-bus"},
                                true, m_folder + "/console-" + user.dial + "-stderr.txt");
    if (m_consoles[console].pid <= 0)
        return error = std::string("cannot start the console of ") + user.dial, false;
    // The probe tells of the login, then of the site shown.
    const auto end = Clock::now() + std::chrono::seconds(90);
    // Reading in steps of at most a second lets the loop notice soon that the console has ended.
    // Other lines are dropped here, but ReadLine has already counted the logins among them.
    while (Clock::now() < end && Running(m_consoles[console]))
        if (ReadLine(m_consoles[console], 1000).rfind("shown", 0) == 0)
        {
            m_shownMs[console] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
            // max keeps the count from falling if a console with a lower index is started again.
            m_nConsoles = std::max(m_nConsoles, console + 1);
            return true;
        }
    return error = std::string("the console of ") + user.dial + " did not show the site", false;
}

// Takes the site down from its clients towards the simulator: scripted consoles, real consoles,
// manager, PBX. Start may have failed halfway, so the pointers are tested and StopProcess accepts
// entries that never ran.
void CCheckSite::Stop()
{
    if (m_pAdmin)
        m_pAdmin->Close();
    m_pAdmin.reset();
    m_pPartyCalls.reset();
    for (CSiteProcess& console : m_consoles)
        StopProcess(console);
    StopProcess(m_daemon);
    if (m_pSim)
        m_pSim->Stop();
    // With bKeepRoot the folder stays and so does m_folder, so Where still names it. Otherwise the
    // name is cleared after removal, and a report that needs Where must ask before Stop.
    if (!m_folder.empty() && !m_options.bKeepRoot)
    {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        m_folder.clear();
    }
}

std::string CCheckSite::Where() const
{
    return "the site's folder " + m_folder + " (root, programs' error output; logs in root/opt/halvendrix/Logs)";
}

// Returns the next whole line without its newline, taking buffered text before reading more. An
// empty result can mean an empty line, a timeout, the end of the output or a read error; callers
// use Running to tell whether to go on.
std::string CCheckSite::ReadLine(CSiteProcess& process, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const size_t eol = process.buffer.find('\n');
        if (eol != std::string::npos)
        {
            std::string line = process.buffer.substr(0, eol);
            process.buffer.erase(0, eol + 1);
            // The only place where logins are counted, whoever asked for the line. Reading the
            // pipe by another way would make WaitBack miss a login.
            if (line.rfind("login ", 0) == 0)
                ++process.logins;
            return line;
        }
        // Worked out again on every pass, so that several short reads together still keep to one
        // timeout.
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0 || process.out < 0)
            return "";
        pollfd p = {process.out, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where a line may be found or the
        // remaining time ends the wait.
        if (poll(&p, 1, left) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = read(process.out, chunk, sizeof chunk);
        if (n <= 0)
            return "";
        process.buffer.append(chunk, static_cast<size_t>(n));
        // A console that writes without end is not followed further than a bound.
        if (process.buffer.size() > (1u << 20))
            process.buffer.erase(0, process.buffer.size() - (1u << 20));
    }
}

// Asks the probe for one snapshot: the command "calls", then a header line starting with "calls ",
// then tab-separated lines up to "end". ok is set only after "end", so a view cut short by the
// console's end is not mistaken for a full one.
CCheckSite::SView CCheckSite::Read(int console)
{
    SView view;
    CSiteProcess& process = m_consoles[console];
    if (process.in < 0 || write(process.in, "calls\n", 6) != 6)
        return view;
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::string line;
    do
    {
        // Lines the console wrote before the answer, such as login notices, are passed over until
        // the header comes.
        line = ReadLine(process, 2000);
        if (line.rfind("calls ", 0) == 0)
            break;
    } while (Clock::now() < end && Running(process));
    if (line.rfind("calls ", 0) != 0)
        return view;
    // The time follows the six characters of "calls ", and atoll stops at the space after it.
    view.wallMs = std::atoll(line.c_str() + 6);
    view.loaded = Value(line, "loaded") == "1";
    view.pbx = Value(line, "pbx") == "1";
    view.reconnecting = Value(line, "reconnecting") == "1";
    view.logWaiting = std::atoi(Value(line, "logwaiting").c_str());
    for (;;)
    {
        line = ReadLine(process, 2000);
        if (line == "end")
            break;
        // An empty line from a console that still runs is taken as a slow answer, and reading goes
        // on. From one that has ended it gives an empty view with ok false, without the rows
        // gathered so far.
        if (line.empty() && !Running(process))
            return SView();
        // A line is taken only when both its first word and its number of fields fit; others are
        // ignored. The order of the fields must match the order of the members in the header's
        // structures.
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() == 7 && fields[0] == "row")
            view.rows.push_back({std::atoi(fields[1].c_str()), fields[2], fields[3], fields[4], fields[5], fields[6]});
        else if (fields.size() == 6 && fields[0] == "orbit")
            view.orbits.push_back(
                {std::atoi(fields[1].c_str()), std::atoi(fields[2].c_str()), fields[3], fields[4], fields[5]});
        else if (fields.size() == 4 && fields[0] == "tile")
            view.tiles.push_back({std::atoi(fields[1].c_str()), std::atoi(fields[2].c_str()), fields[3]});
        else if (fields.size() == 3 && fields[0] == "line")
            view.lines.push_back({std::atoi(fields[1].c_str()), fields[2]});
    }
    view.ok = true;
    return view;
}

bool CCheckSite::ConsoleRunning(int console)
{
    return Running(m_consoles[console]);
}

std::vector<CCheckSite::SLogEntry> CCheckSite::ReadCallLog(int console, std::string& error)
{
    std::vector<SLogEntry> entries;
    const std::string path = ConsoleProfile(console) + "/user" + kConsoleUsers[console].dial + ".sqlite";
    // A console that has not made its log yet has no entries, which is not an error.
    if (!std::filesystem::exists(path))
        return entries;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        // SQLite usually hands out a handle even when opening fails. It holds the message and
        // still has to be closed; it is null only when memory ran out.
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return entries;
    }
    // The console may be writing to the same file, so a locked database is waited for up to 5 s
    // before it counts as an error.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    const char* sql = "SELECT rowid, type, name, number, time, duration, status FROM calls ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        error = "cannot read the call log " + path + ": " + sqlite3_errmsg(db);
    auto text = [&](int column)
    {
        // sqlite3_column_text gives null for an SQL NULL, and a std::string must not be made from
        // a null pointer.
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    // When the statement could not be prepared, the loop and the later check are both skipped and
    // the first error text stays.
    int rc = SQLITE_DONE;
    while (statement && (rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        SLogEntry entry;
        entry.rowid = sqlite3_column_int64(statement, 0);
        entry.type = sqlite3_column_int(statement, 1);
        entry.name = text(2);
        entry.number = text(3);
        entry.startMs = LogTimeMs(text(4));
        // The duration column is read as a time of day in the same form as the start, not as a
        // length.
        entry.endMs = LogTimeMs(text(5));
        entry.status = sqlite3_column_int(statement, 6);
        entries.push_back(entry);
    }
    // Entries read before the failure are still returned, so a caller has to look at error and not
    // only at the list.
    if (statement && rc != SQLITE_DONE)
        error = "reading the call log " + path + ": " + sqlite3_errmsg(db);
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return entries;
}

// ---- Returns of the PBX link.

int CCheckSite::LastLink()
{
    const std::vector<CSimLinkRecord> links = m_pSim->LinkRecords();
    return links.empty() ? 0 : links.back().number;
}

void CCheckSite::Drop()
{
    const int link = LastLink();
    // Turned over on each call, so every Drop asks for a real change of state and not a repeat of
    // the last one.
    m_bDnd = !m_bDnd;
    std::string error;
    // Taken before the change, so a lastSentMs at or after it shows that something went out on
    // this link since then. If the link is no longer in the records the wait ends at once, and
    // after 2 s the drop happens anyway.
    const int64_t changedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    m_pSim->Run([dnd = m_bDnd](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
                { return pbx.SetDnd(kQuietExtension, dnd, events, e); },
                error);
    // The change is written on the link before the box drops it.
    WaitUntil(
        [&]
        {
            for (const CSimLinkRecord& record : m_pSim->LinkRecords())
                if (record.number == link)
                    return record.lastSentMs >= changedMs;
            return true;
        },
        2000);
    m_pSim->DropConnections();
}

void CCheckSite::RefuseAndDrop()
{
    // Refusal comes first: the manager tries again within milliseconds of a loss and could
    // otherwise slip in between the two calls.
    m_pSim->SetRefuseConnections(true);
    m_pSim->DropConnections();
}

void CCheckSite::Allow()
{
    m_pSim->SetRefuseConnections(false);
}

void CCheckSite::RestartPbx()
{
    m_pSim->Restart();
}

bool CCheckSite::AdminConsole(std::string& error)
{
    // A connected console is used again; after StopManager or a lost connection a new one is made
    // and logs in afresh.
    if (m_pAdmin && m_pAdmin->IsConnected())
        return true;
    m_pAdmin = std::make_unique<CScriptedConsole>();
    // Tried over and over for up to 20 s, as a manager that has just started may not be listening
    // yet.
    if (!WaitUntil([&] { return m_pAdmin->Connect("127.0.0.1", m_nServerPort, 2000); }, 20000))
        return error = "the administrator's console cannot connect", false;
    if (m_pAdmin->Login(kAdminUser, kAdminPassword) != ServerProvisioningData)
        return error = "the administrator's console cannot log in", false;
    m_pAdmin->Clear();
    return true;
}

bool CCheckSite::Disconnect(bool tray, std::string& error)
{
    if (tray)
    {
        // The tray asks for a disconnection with the connect request's event (the service reads
        // the two the other way round).
        return CTrayRequestClient(m_root + "/run/halvendrix", 5000)
            .Send({{TrayChannel::Op::Set, TRAY_SERVER_CONNECT_REQUEST}}, error);
    }
    if (!AdminConsole(error))
        return false;
    const bool sent = m_pAdmin->SendRecord(ConsoleProtocol::SServerDisconnect());
    // Waits up to 10 s for the confirmation, so the caller knows the disconnection is done. The
    // tray's way returns once its request is sent.
    const bool done = sent && m_pAdmin->WaitForMessage(ServerDisconnectSucceeded, 10000);
    m_pAdmin->Clear();
    // The error is set only when done is false; the comma expression then gives false as the
    // result.
    return done || (error = "the Communications Manager did not confirm the disconnection", false);
}

// Neither way waits for the link itself; WaitBack does that.
bool CCheckSite::Connect(bool tray, std::string& error)
{
    if (tray)
        return CTrayRequestClient(m_root + "/run/halvendrix", 5000)
            .Send({{TrayChannel::Op::Set, TRAY_SERVER_DISCONNECT_REQUEST}}, error);
    if (!AdminConsole(error))
        return false;
    ConsoleProtocol::SServerConnect connect;
    connect.pbxAddress = "127.0.0.1";
    connect.pbxPort = m_pSim->Port();
    // Success here means only that the request was sent, not that the PBX was reached.
    const bool sent = m_pAdmin->SendRecord(connect);
    m_pAdmin->Clear();
    return sent || (error = "the administrator's console could not send Connect", false);
}

bool CCheckSite::StopManager(std::string& error)
{
    // Its connection cannot outlast the manager, so it is dropped here and AdminConsole makes
    // another when needed. The record's console is closed but kept, and PartyCalls gives false
    // until WaitBack signs it in again.
    if (m_pAdmin)
        m_pAdmin->Close();
    m_pAdmin.reset();
    if (m_pPartyCalls)
        m_pPartyCalls->Close();
    // A planned restart, as the tray monitor makes one: the mark first, so that the consoles are
    // told the Communications Manager comes back and reconnect by themselves.
    if (!CTrayRequestClient(m_root + "/run/halvendrix", 5000)
             .Send({{TrayChannel::Op::Set, TRAY_AUTO_RESTART}}, error))
        return error = "the planned-restart mark was not taken: " + error, false;
    // Reached only when the mark was taken; otherwise the manager is left running and the error is
    // returned.
    StopProcess(m_daemon);
    return true;
}

bool CCheckSite::StartManager(std::string& error)
{
    return StartDaemon(error);
}

void CCheckSite::MarkLogins()
{
    // To be called before the event that should cause new logins. WaitBack with relogin then wants
    // each console's count above its mark, for example 2 after a mark of 1.
    for (int console = 0; console < m_nConsoles; ++console)
        m_loginMarks[console] = m_consoles[console].logins;
}

bool CCheckSite::WaitBack(int afterLink, int timeoutMs, std::string& error, bool relogin)
{
    // One deadline for the link and all consoles together: if the link takes 50 of 60 s, the
    // consoles share the last 10. left never goes below 0.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        return std::max(0, static_cast<int>(
                               std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    };
    auto linked = [&]
    {
        // After a loss of link 3, only link 4 or later counts, with events enabled and not closed.
        // The old link may still be in the records and must not pass for the new one.
        for (const CSimLinkRecord& link : m_pSim->LinkRecords())
            if (link.number > afterLink && link.eventsMs && !link.closedMs)
                return true;
        return false;
    };
    if (!WaitUntil(linked, left()))
        return error = "the Communications Manager did not link to the PBX again", false;
    for (int console = 0; console < m_nConsoles; ++console)
    {
        auto back = [&]
        {
            // Read comes before the login test on purpose: it takes in pending output through
            // ReadLine and so brings the count up to date.
            const SView view = Read(console);
            return view.ok && view.loaded && view.pbx && !view.reconnecting &&
                   (!relogin || m_consoles[console].logins > m_loginMarks[console]);
        };
        // The probe is asked a few times a second, not in a busy loop.
        bool isBack = back();
        while (!isBack && left() > 0)
        {
            BenchProcess::SleepMs(20);
            isBack = back();
        }
        if (!isBack)
        {
            error = std::string("the console of ") + kConsoleUsers[console].dial +
                    (!ConsoleRunning(console) ? " is no longer running"
                     : relogin && m_consoles[console].logins <= m_loginMarks[console]
                         ? " did not log in again"
                         : " did not show the site with the PBX linked again");
            return false;
        }
    }
    // The record's console signs in again after the Communications Manager restarted.
    return SignInPartyCallReader(error);
}
