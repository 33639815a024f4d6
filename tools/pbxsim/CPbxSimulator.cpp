/*
 * Plays a telephone system on loopback TCP. One I/O thread accepts links, cuts their bytes into
 * frames, hands AT commands to the site model m_pbx and queues the answers and events on the
 * session, each with a due time; a later turn of the same thread writes them. Other threads drive
 * the site through Run or text commands: they take m_mutex, change the state or queue output, and
 * call Wake where the thread has to act at once. Stop joins the thread before it closes what the
 * thread uses.
 */
#include "CPbxSimulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Returns a listening socket, or -1 with the reason in error and nothing left open. boundPort gets
// the real port, so port 0 lets the system choose and the caller still learns the number.
int ListenOn(const std::string& address, int port, int& boundPort, std::string& error)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // inet_pton takes numeric IPv4 only, so a host name fails here. The top byte decides the rest:
    // an address that begins with 127 passes, one that begins with 10 does not.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
    {
        error = "the simulator listens on loopback addresses only: " + address;
        return -1;
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string("socket: ") + strerror(errno);
        return -1;
    }
    int on = 1;
    // The port is opened again after a boot or a refusal; without this option, links of the
    // earlier socket still in TIME_WAIT could make that bind fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0)
    {
        error = std::string("bind/listen: ") + strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    boundPort = ntohs(a.sin_port);
    return fd;
}

// "\r", "\n", "\\" and "\xNN" escapes of the control language.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\' || i + 1 >= text.size())
        {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < text.size())
        {
            // Here i is on the x and two more characters exist: \x0D becomes the single byte 13,
            // and i moves to the D. With one character left, as in \x4, the last branch yields the
            // two characters x4.
            std::string hex = text.substr(i + 1, 2);
            out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
            i += 2;
        }
        else
            out += c;
    }
    return out;
}

// True only when the whole text is a number: "12" passes, "12a" stops after two characters and
// fails, and empty or overflowing text throws inside and fails. With "12a" value has already
// become 12, so a false result does not mean it is untouched.
bool ToInt(const std::string& text, int& value)
{
    try
    {
        size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size();
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

// One line of the "links" reply. A blank closedBy prints as "-", so that the line keeps its number
// of fields.
std::string CSimLinkRecord::Format() const
{
    return "link n=" + std::to_string(number) + " accepted=" + std::to_string(acceptedMs) +
           " events=" + std::to_string(eventsMs) + " sent=" + std::to_string(lastSentMs) +
           " answered=" + std::to_string(answeredMs) +
           " closed=" + std::to_string(closedMs) + " by=" + (closedBy.empty() ? "-" : closedBy);
}

CPbxSimulator::CPbxSimulator(CSimSite site, CPbxSimulatorOptions options)
    : m_pbx(std::move(site)), m_options(std::move(options))
{
    m_options.bootMs = std::max(m_options.bootMs, kShortestBootMs);
}

CPbxSimulator::~CPbxSimulator()
{
    Stop();
}

// Opens the descriptors first and starts the thread last, so IoThread finds them all set. After a
// failure, those already open stay in their members until Stop closes them. A negative controlPort
// means no control socket.
bool CPbxSimulator::Start(std::string& error)
{
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
    {
        error = "eventfd failed";
        return false;
    }
    m_listenFd = ListenOn(m_options.address, m_options.port, m_port, error);
    if (m_listenFd < 0)
        return false;
    if (m_options.controlPort >= 0)
    {
        m_controlFd = ListenOn(m_options.address, m_options.controlPort, m_controlPort, error);
        if (m_controlFd < 0)
            return false;
    }
    m_thread = std::thread(&CPbxSimulator::IoThread, this);
    return true;
}

void CPbxSimulator::Stop()
{
    // The join comes before the lock: the I/O thread takes m_mutex in each turn and could not
    // finish if Stop held it. For the same reason Stop must not run on that thread.
    if (m_thread.joinable())
    {
        m_bStop = true;
        Wake();
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& session : m_sessions)
        CloseSession(*session);
    m_sessions.clear();
    for (ControlClient& client : m_controls)
        close(client.fd);
    m_controls.clear();
    for (int* fd : {&m_listenFd, &m_controlFd, &m_wakeFd})
        if (*fd >= 0)
        {
            close(*fd);
            *fd = -1;
        }
}

// Ends the I/O thread's poll at once, so that it flushes new output and computes its time-out
// afresh. Writes add up in the eventfd counter, and one read in IoThread clears them all.
void CPbxSimulator::Wake()
{
    uint64_t one = 1;
    if (m_wakeFd >= 0)
    {
        ssize_t n = write(m_wakeFd, &one, sizeof one);
        (void)n;
    }
}

// ---- behaviour

void CPbxSimulator::SetAnswerPings(bool bAnswer)
{
    // A ping left unanswered is still recorded by HandleFrame and stays outstanding, so the next
    // request on that link counts as a violation.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAnswerPings = bAnswer;
}

void CPbxSimulator::SetAnswerCommands(bool bAnswer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAnswerCommands = bAnswer;
}

// Applies from the next AC command on; a link already accepted stays accepted. Address and port
// are used only under the Redirect policy.
void CPbxSimulator::SetAcPolicy(EAcPolicy policy, const std::string& address, int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acPolicy = policy;
    m_redirectAddress = address;
    m_redirectPort = port;
}

// Enqueue adds the delay when a frame is queued, so output already waiting keeps its time.
void CPbxSimulator::SetReplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.replyDelayMs = ms;
}

void CPbxSimulator::SetConnectedDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.connectedDelayMs = std::max(ms, 0);
}

// -1 turns the drop off and anything lower becomes -1; 0 drops the link as soon as its report is
// written.
void CPbxSimulator::SetDropAfterEventsMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.dropAfterEventsMs = std::max(ms, -1);
}

void CPbxSimulator::SetSplitWrites(size_t bytes, int pauseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.splitBytes = bytes;
    m_options.splitPauseMs = pauseMs;
}

void CPbxSimulator::SetRefuseConnections(bool bRefuse)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRefuse = bRefuse;
    }
    Wake();
    // Waiting on the I/O thread would block the very loop that has to make the change, for the
    // full 2000 ms.
    if (std::this_thread::get_id() == m_thread.get_id())
        return; // a control-socket command: the I/O thread switches on its next turn
    // The I/O thread closes or opens the listening socket on its next turn.
    WaitUntil(
        [this, bRefuse]
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // While the box boots the listener stays closed even with refusal off, so both count:
            // for "off" during a boot, closed equals (false or true) and the wait ends at once.
            return (m_listenFd < 0) == (bRefuse || IsBootingLocked());
        },
        2000);
}

void CPbxSimulator::SetBootMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.bootMs = std::max(ms, kShortestBootMs);
}

bool CPbxSimulator::IsBooting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return IsBootingLocked();
}

// For callers that hold m_mutex already: it is not recursive, so calling IsBooting there would
// deadlock.
bool CPbxSimulator::IsBootingLocked() const
{
    return Clock::now() < m_bootUntil;
}

void CPbxSimulator::BootLocked(const std::string& reason)
{
    // No box is back within a second: while it boots it answers nothing and refuses links, so
    // that the Communications Manager never takes a restart for a short drop.
    m_pbx.Reset();
    m_bootUntil = Clock::now() + std::chrono::milliseconds(m_options.bootMs);
    // Refusing before the links drop: whoever sees a link drop finds the box away already. (The
    // I/O thread's poll of the old descriptor, if any, is of no use to it any more: it accepts only
    // on the listening socket it has, none while the box boots, and opens the next one itself.)
    CloseListener();
    // This only shuts the sockets down. The sessions stay in m_sessions until the I/O thread meets
    // the end of each stream, so HandleFrame can go on using its session after this call.
    ShutdownSessions(reason);
}

// Takes m_port, the port Start really got, not the option, which may be 0: clients find the box at
// the same port after a boot. On failure m_listenFd stays -1 and IoThread tries again on a later
// turn.
bool CPbxSimulator::OpenListener(std::string& error)
{
    int port = 0;
    m_listenFd = ListenOn(m_options.address, m_port, port, error);
    return m_listenFd >= 0;
}

void CPbxSimulator::CloseListener()
{
    if (m_listenFd >= 0)
    {
        // The I/O thread's poll may still hold the socket open after close(): shutting it down
        // first stops it listening at once, so no link is taken while the box is away.
        shutdown(m_listenFd, SHUT_RDWR);
        close(m_listenFd);
        m_listenFd = -1;
    }
}

// ---- driving the site

bool CPbxSimulator::Run(
    const std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)>& operation,
    std::string& error)
{
    bool ok;
    {
        // The change and the queuing of its events share one lock, so no client request is handled
        // between them. The operation must not call a locking method of the simulator. Events it
        // has listed go out even when it returns false.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> events;
        ok = operation(m_pbx, events, error);
        SendEventsLocked(events);
    }
    Wake();
    return ok;
}

bool CPbxSimulator::IncomingCall(int line, const std::string& target, const std::string& number,
                                 const std::string& name)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.IncomingCall(line, target, number, name, events, e); },
               error);
}

bool CPbxSimulator::Answer(int party)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Answer(party, events, e); },
               error);
}

bool CPbxSimulator::Hangup(int party)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Hangup(party, events, e); },
               error);
}

bool CPbxSimulator::Dial(int extension, const std::string& digits, bool bExternal)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Dial(extension, digits, bExternal, events, e); },
               error);
}

bool CPbxSimulator::Transfer(int extension, const std::string& target)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Transfer(extension, target, false, events, e); },
               error);
}

bool CPbxSimulator::Park(int extension)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Park(extension, events, e); },
               error);
}

bool CPbxSimulator::Hold(int extension)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Flash(extension, events, e); },
               error);
}

void CPbxSimulator::EndAllCalls()
{
    std::string error;
    Run(
        [](CSimPbx& pbx, std::vector<std::string>& events, std::string&)
        {
            pbx.EndAllCalls(events);
            return true;
        },
        error);
}

void CPbxSimulator::Restart()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        BootLocked("restart");
    }
    // Without a link no socket would end the poll. Waking it makes IoThread include the end of the
    // boot in its time-out, and so reopen the listener on time.
    Wake();
}

bool CPbxSimulator::Unpark(int extension, int slot)
{
    std::string error;
    return Run([&](CSimPbx& pbx, std::vector<std::string>& events, std::string& e)
               { return pbx.Unpark(extension, slot, events, e); },
               error);
}

void CPbxSimulator::SetCallerIdFormat(ESimCallerIdFormat format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pbx.SetCallerIdFormat(format);
}

void CPbxSimulator::SetHoldReportOrder(ESimHoldReportOrder order)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pbx.SetHoldReportOrder(order);
}

std::map<int, CSimHoldQueue> CPbxSimulator::HoldQueues()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pbx.HoldQueues();
}

// Runs one line of the control language and returns "OK", with data for some verbs, or "ERROR" and
// a reason; blank lines and those starting with # succeed. It holds no lock itself, because the
// methods it calls take m_mutex. Control clients reach it on the I/O thread.
std::string CPbxSimulator::ExecuteCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    if (!(in >> verb) || verb[0] == '#')
        return "OK";
    std::vector<std::string> args;
    std::string word;
    while (in >> word)
        args.push_back(word);
    auto rest = [&](size_t from)
    {
        std::string text;
        for (size_t i = from; i < args.size(); ++i)
            text += (i > from ? " " : "") + args[i];
        return text;
    };
    auto number = [&](size_t i, int& value) { return i < args.size() && ToInt(args[i], value); };
    auto onOff = [&](size_t i, bool& value)
    {
        if (i >= args.size() || (args[i] != "on" && args[i] != "off"))
            return false;
        value = args[i] == "on";
        return true;
    };
    // The reply when no branch accepts the arguments; run hands this string to the operation,
    // which can put its own reason here.
    std::string error = "bad arguments";
    int a = 0, b = 0;
    bool flag = false;
    auto run = [&](const std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)>& operation)
    { return Run(operation, error); };
    bool ok = false;

    if (verb == "call" && number(0, a) && args.size() >= 2)
    {
        // Number and name are optional. "call 3 201 5550100 Front Desk" gives a=3, target 201,
        // number 5550100 and the name "Front Desk".
        std::string target = args[1], callerNumber = args.size() > 2 ? args[2] : "", name = rest(3);
        ok = run([&](CSimPbx& p, auto& ev, auto& e)
                 { return p.IncomingCall(a, target, callerNumber, name, ev, e); });
    }
    else if (verb == "answer" && number(0, a))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Answer(a, ev, e); });
    else if (verb == "hangup" && number(0, a))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Hangup(a, ev, e); });
    else if ((verb == "dial" || verb == "dialout") && number(0, a) && args.size() == 2)
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Dial(a, args[1], verb == "dialout", ev, e); });
    else if (verb == "transfer" && number(0, a) && args.size() == 2)
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Transfer(a, args[1], false, ev, e); });
    else if (verb == "park" && number(0, a))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Park(a, ev, e); });
    else if (verb == "unpark" && number(0, a) && number(1, b))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Unpark(a, b, ev, e); });
    else if (verb == "retrieve" && number(0, a) && number(1, b))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.TransferParked(a, b, ev, e); });
    else if (verb == "pickup" && number(0, a) && number(1, b))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Pickup(a, b, ev, e); });
    else if (verb == "redirect" && number(0, a) && args.size() == 2)
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Redirect(a, args[1], ev, e); });
    else if (verb == "forward" && number(0, a) && number(1, b))
        ok = run([&](CSimPbx& p, auto&, auto& e) { return p.Forward(a, b, e); });
    else if (verb == "again" && number(0, a) && args.size() == 2)
    {
        ESimCallerIdFormat format = SIM_CID_NONE;
        ok = CSimCallerId::ParseFormat(args[1], format) &&
             run([&](CSimPbx& p, auto& ev, auto& e) { return p.NameCallerAgain(a, format, ev, e); });
    }
    else if (verb == "callerid" && args.size() == 1)
    {
        ESimCallerIdFormat format = SIM_CID_NONE;
        ok = CSimCallerId::ParseFormat(args[0], format);
        if (ok)
            SetCallerIdFormat(format);
    }
    else if (verb == "holdorder" && args.size() == 1)
    {
        static const std::map<std::string, ESimHoldReportOrder> orders = {
            {"waiting-first", SIM_HOLD_WAITING_FIRST},
            {"states-first", SIM_HOLD_STATES_FIRST},
            {"hold-first", SIM_HOLD_REPORT_FIRST}};
        auto order = orders.find(args[0]);
        if (order != orders.end())
            SetHoldReportOrder(order->second);
        ok = order != orders.end();
    }
    else if ((verb == "flash" || verb == "hold") && number(0, a))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.Flash(a, args.size() > 1 && number(1, b) ? b : 0, ev, e); });
    else if (verb == "clear" && args.empty())
        ok = run(
            [&](CSimPbx& p, auto& ev, auto&)
            {
                p.EndAllCalls(ev);
                return true;
            });
    else if (verb == "dnd" && number(0, a) && onOff(1, flag))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.SetDnd(a, flag, ev, e); });
    else if (verb == "register" && number(0, a) && onOff(1, flag))
        ok = run([&](CSimPbx& p, auto& ev, auto& e) { return p.SetRegistered(a, flag, ev, e); });
    else if (verb == "event" && !args.empty())
    {
        // Cut from the line itself, not from args, so that blanks inside the text survive; 6 is
        // the word and one blank. The reply is OK even when no link is there to take the event.
        SendEvent(Unescape(line.substr(line.find("event") + 6)));
        ok = true;
    }
    else if (verb == "frame" && number(0, a) && args.size() >= 2)
    {
        // The search for the id starts behind the word "frame". In "frame 5 5 x" it finds the
        // first 5 at position 6, and the text starts at 8: "5 x".
        std::string text = line.substr(line.find(args[0], line.find("frame") + 5) + args[0].size() + 1);
        SendFrame(a, Unescape(text));
        ok = true;
    }
    else if (verb == "raw" && !args.empty())
    {
        std::string bytes;
        for (const std::string& hex : args)
            bytes += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
        SendRaw(bytes);
        ok = true;
    }
    else if (verb == "drop")
    {
        DropConnections();
        ok = true;
    }
    else if (verb == "pings" && onOff(0, flag))
    {
        SetAnswerPings(flag);
        ok = true;
    }
    else if (verb == "replies" && onOff(0, flag))
    {
        SetAnswerCommands(flag);
        ok = true;
    }
    else if (verb == "refuse" && onOff(0, flag))
    {
        SetRefuseConnections(flag);
        ok = true;
    }
    else if (verb == "delay" && number(0, a) && a >= 0)
    {
        SetReplyDelayMs(a);
        ok = true;
    }
    else if (verb == "split" && number(0, a) && a >= 0)
    {
        SetSplitWrites(static_cast<size_t>(a), number(1, b) ? b : 2);
        ok = true;
    }
    else if (verb == "ac" && !args.empty())
    {
        ok = true;
        if (args[0] == "accept")
            SetAcPolicy(EAcPolicy::Accept);
        else if (args[0] == "busy")
            SetAcPolicy(EAcPolicy::Busy);
        else if (args[0] == "silent")
            SetAcPolicy(EAcPolicy::Silent);
        else if (args[0] == "redirect" && args.size() == 3 && number(2, b))
            SetAcPolicy(EAcPolicy::Redirect, args[1], b);
        else
            ok = false;
    }
    else if (verb == "dropafter" && args.size() == 1 && (args[0] == "off" || (number(0, a) && a >= 0)))
    {
        SetDropAfterEventsMs(args[0] == "off" ? -1 : a);
        ok = true;
    }
    else if (verb == "boot" && number(0, a) && a >= 0)
    {
        SetBootMs(a);
        ok = true;
    }
    else if (verb == "restart" && args.empty())
    {
        Restart();
        ok = true;
    }
    else if (verb == "record" && args.size() <= 1)
    {
        if (!args.empty() && (!number(0, a) || a < 0))
            return "ERROR bad arguments";
        // The first reply line carries the count and one line follows per record, so a client
        // knows how many to read; "links" replies in the same way.
        const std::vector<CSimCallRecord> records = CallRecords(args.empty() ? 0 : static_cast<size_t>(a));
        std::string reply = "OK " + std::to_string(records.size());
        for (const CSimCallRecord& record : records)
            reply += "\n" + record.Format();
        return reply;
    }
    else if (verb == "links" && args.empty())
    {
        const std::vector<CSimLinkRecord> links = LinkRecords();
        std::string reply = "OK " + std::to_string(links.size());
        for (const CSimLinkRecord& link : links)
            reply += "\n" + link.Format();
        return reply;
    }
    else if (verb == "state" && number(0, a))
    {
        CSimEntityState s = StateOf(a);
        return "OK " + std::to_string(s.raw) + " " + std::to_string(s.partner) + " " + (s.flag ? "1" : "0");
    }
    else if (verb == "sleep" && number(0, a) && a >= 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(a));
        ok = true;
    }
    else if (verb == "wait-client")
    {
        if (!number(0, a))
            a = 60000;
        // Both must hold: a link may be accepted before it has enabled events. Each test takes the
        // lock for itself.
        ok = WaitUntil([this] { return HasAcceptedLink() && EventsEnabled(); }, a);
        error = "no link with events enabled";
    }
    else if (args.empty() && verb != "call")
        error = "unknown command " + verb;
    return ok ? "OK" : "ERROR " + error;
}

// Runs the lines in order and stops at the first that fails; what earlier lines did stays done.
// Blank and comment lines count in the line number of the error.
bool CPbxSimulator::RunScenarioFile(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // For files with CRLF ends: "event" and "frame" send the rest of the line as it stands,
        // and the carriage return would go out with it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string reply = ExecuteCommand(line);
        if (reply.compare(0, 2, "OK") != 0)
        {
            error = path + ":" + std::to_string(number) + ": " + reply;
            return false;
        }
    }
    return true;
}

// ---- raw traffic

std::shared_ptr<CPbxSimulator::Session> CPbxSimulator::Target()
{
    // HandleFrame lets one open link at a time be accepted, so the first match is the one. Before
    // that the newest open link is taken, so frames can be sent during the handshake; null when
    // there is none. The caller holds m_mutex.
    for (auto& session : m_sessions)
        if (session->bAccepted && !session->bClosing)
            return session;
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it)
        if (!(*it)->bClosing)
            return *it;
    return nullptr;
}

// Queues events in their order on the accepted link. Without one they are dropped, not kept for a
// later link. The caller holds m_mutex and calls Wake afterwards.
void CPbxSimulator::SendEventsLocked(const std::vector<std::string>& events)
{
    if (events.empty())
        return;
    for (auto& session : m_sessions)
        if (session->bAccepted && !session->bClosing)
        {
            for (const std::string& event : events)
                Enqueue(*session, SIM_EVENT, event, false);
            return;
        }
}

void CPbxSimulator::SendEvent(const std::string& text)
{
    SendFrame(SIM_EVENT, text);
}

// Takes the path of ordinary output, so reply delay and splitting apply; without an open link the
// frame is dropped silently.
void CPbxSimulator::SendFrame(int id, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto session = Target())
            Enqueue(*session, id, text, false);
    }
    Wake();
}

// Bypasses framing, delay and splitting, but still waits behind what is queued already.
void CPbxSimulator::SendRaw(const std::string& bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto session = Target())
            EnqueueRaw(*session, bytes);
    }
    Wake();
}

void CPbxSimulator::DropConnections()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ShutdownSessions("drop");
    }
    Wake();
}

// Drop and change happen under one lock, so no client can reconnect in between and see the state
// from before the operation.
bool CPbxSimulator::DropConnectionsThen(
    const std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)>& operation, std::string& error)
{
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The links drop with what they had not written yet; the box reports to no one until a
        // link enables events again, so what the operation changes goes to no link.
        ShutdownSessions("drop");
        for (auto& session : m_sessions)
            session->out.clear();
        // CloseSession would switch the reports off too, but only when the I/O thread meets the
        // end of the stream, which is after the operation.
        m_pbx.SetEventsEnabled(false);
        std::vector<std::string> events;
        ok = operation(m_pbx, events, error);
    }
    Wake();
    return ok;
}

// Leaves closing to the I/O thread: its recv comes to the end of the stream after the shutdown,
// and CloseSession then copies closedBy into the link record. The caller holds m_mutex.
void CPbxSimulator::ShutdownSessions(const std::string& reason)
{
    for (auto& session : m_sessions)
        if (session->fd >= 0)
        {
            session->closedBy = reason;
            shutdown(session->fd, SHUT_RDWR);
        }
}

// Link numbers in m_links are consecutive, so a record's index is its number minus the first. With
// numbers 5 to 7, link 6 is at index 1, while link 4 has been pushed out and gives null. Use the
// pointer only under the lock.
CSimLinkRecord* CPbxSimulator::LinkOf(const Session& session)
{
    if (session.linkNumber <= 0 || m_links.empty())
        return nullptr;
    const int first = m_links.front().number;
    if (session.linkNumber < first || session.linkNumber - first >= static_cast<int>(m_links.size()))
        return nullptr;
    return &m_links[static_cast<size_t>(session.linkNumber - first)];
}

// ---- inspection

std::vector<CSimFrame> CPbxSimulator::ReceivedFrames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<std::string> CPbxSimulator::ReceivedCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> commands;
    for (const CSimFrame& frame : m_received)
        if (frame.id == SIM_AT_COMMAND || frame.id == SIM_AC_COMMAND)
            commands.push_back(frame.text);
    return commands;
}

int CPbxSimulator::CountReceived(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const CSimFrame& frame : m_received)
        if (frame.text == text)
            ++n;
    return n;
}

int CPbxSimulator::ProtocolViolations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violations;
}

int CPbxSimulator::ConnectionCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

// A link that was merely shut down still counts until the I/O thread has closed it; the same goes
// for IsConnectionOpen.
bool CPbxSimulator::HasAcceptedLink()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& session : m_sessions)
        if (session->bAccepted && !session->bClosing)
            return true;
    return false;
}

bool CPbxSimulator::IsConnectionOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& session : m_sessions)
        if (!session->bClosing)
            return true;
    return false;
}

std::vector<CSimCallRecord> CPbxSimulator::CallRecords(size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pbx.CallRecords().Records(count);
}

std::vector<CSimLinkRecord> CPbxSimulator::LinkRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<CSimLinkRecord>(m_links.begin(), m_links.end());
}

CSimEntityState CPbxSimulator::StateOf(int url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pbx.StateOf(url);
}

int CPbxSimulator::ParkedAt(int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pbx.ParkedAt(slot);
}

bool CPbxSimulator::EventsEnabled()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pbx.EventsEnabled();
}

// Tests the condition about every 2 ms, and at least once even with a time-out of 0. Call it
// without m_mutex: the conditions used here lock it themselves, and the I/O thread needs it to
// make progress.
bool CPbxSimulator::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- the I/O thread

void CPbxSimulator::Enqueue(Session& session, int id, const std::string& text, bool bAnswer, bool bClose,
                            int64_t requestMs)
{
    std::string bytes = EncodeSimFrame(id, text);
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(m_options.replyDelayMs);
    // Due times never fall along a queue, so frames keep their order when the delay is shortened:
    // with an item due at 300 ms, a new one computed for 10 ms is moved to 300. FlushDue and
    // NextDueMs can therefore look at the front alone.
    if (!session.out.empty() && session.out.back().due > due)
        due = session.out.back().due;
    if (m_options.splitBytes == 0 || bytes.size() <= m_options.splitBytes)
    {
        session.out.push_back(Output{bytes, due, bAnswer, bClose, requestMs});
        return;
    }
    for (size_t pos = 0; pos < bytes.size(); pos += m_options.splitBytes)
    {
        // With 10 bytes and pieces of 4, pos takes 0, 4 and 8, and the pieces hold 4, 4 and 2
        // bytes. Only the last carries the answer and close marks, so the request counts as
        // answered, or the link closes, once the whole frame is out.
        bool last = pos + m_options.splitBytes >= bytes.size();
        session.out.push_back(
            Output{bytes.substr(pos, m_options.splitBytes), due, last && bAnswer, last && bClose, last ? requestMs : 0});
        due += std::chrono::milliseconds(m_options.splitPauseMs);
    }
}

void CPbxSimulator::EnqueueRaw(Session& session, const std::string& bytes)
{
    Clock::time_point due = Clock::now();
    if (!session.out.empty() && session.out.back().due > due)
        due = session.out.back().due;
    session.out.push_back(Output{bytes, due, false, false});
}

// Runs on the I/O thread with m_mutex held and writes the items that are due. An item without
// bytes skips the sending and serves just to close the link at its time.
void CPbxSimulator::FlushDue(Session& session)
{
    Clock::time_point now = Clock::now();
    while (!session.out.empty() && session.out.front().due <= now && session.fd >= 0)
    {
        Output& item = session.out.front();
        size_t sent = 0;
        while (sent < item.bytes.size())
        {
            ssize_t n = send(session.fd, item.bytes.data() + sent, item.bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            // Also reached when the client does not read: the time-out set in AcceptSession makes
            // send fail, and the link is closed.
            if (n <= 0)
            {
                CloseSession(session);
                return;
            }
            sent += static_cast<size_t>(n);
        }
        if (CSimLinkRecord* link = LinkOf(session))
        {
            link->lastSentMs = m_pbx.CallRecords().Now();
            if (item.bAnswer && item.requestMs)
                link->answeredMs = std::max(link->answeredMs, item.requestMs);
        }
        if (item.bAnswer && session.outstanding > 0)
            --session.outstanding;
        // Copied because pop_front destroys the item that the reference points to.
        bool close = item.bClose;
        session.out.pop_front();
        if (close)
        {
            CloseSession(session);
            return;
        }
    }
}

// May be called again on a closed session: the checks keep the first closing time and leave the
// reports of a newer link on. The session is only marked here and IoThread removes it later, since
// callers may be walking m_sessions.
void CPbxSimulator::CloseSession(Session& session)
{
    if (session.bAccepted && !session.bClosing)
        m_pbx.SetEventsEnabled(false); // the box reports to no one until a link enables events again
    if (CSimLinkRecord* link = LinkOf(session); link && !link->closedMs)
    {
        link->closedMs = m_pbx.CallRecords().Now();
        link->closedBy = session.closedBy;
    }
    if (session.fd >= 0)
    {
        shutdown(session.fd, SHUT_RDWR);
        close(session.fd);
        session.fd = -1;
    }
    session.bClosing = true;
    session.out.clear();
}

// The time-out for poll: milliseconds to the earliest due item, 0 when one is due, -1 (wait
// without limit) when nothing is queued.
int CPbxSimulator::NextDueMs()
{
    int timeout = -1;
    Clock::time_point now = Clock::now();
    for (auto& session : m_sessions)
    {
        if (session->out.empty() || session->fd < 0)
            continue;
        auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(session->out.front().due - now).count();
        // The cast cuts off fractions: 4.6 ms becomes 4, and the added 1 makes poll wait 5.
        // Without it poll would return just before the time and the loop would spin.
        int ms = wait <= 0 ? 0 : static_cast<int>(wait) + 1;
        if (timeout < 0 || ms < timeout)
            timeout = ms;
    }
    return timeout;
}

void CPbxSimulator::AcceptSession()
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    int on = 1;
    // Small pieces leave at once; otherwise the system could join split writes again.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Limits how long one send can block, and with it how long FlushDue holds the mutex for a
    // client that does not read.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    auto session = std::make_shared<Session>();
    session->fd = fd;
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    session->peer = address;
    ++m_connections;
    if (m_options.bSendConnected)
    {
        std::string bytes = EncodeSimFrame(SIM_AC_EVENT, "CONNECTED");
        session->out.push_back(Output{
            bytes, Clock::now() + std::chrono::milliseconds(m_options.connectedDelayMs), false, false});
    }
    m_sessions.push_back(session);
}

void CPbxSimulator::AcceptControl()
{
    int fd = accept4(m_controlFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        m_controls.push_back(ControlClient{fd, ""});
}

void CPbxSimulator::ReadSession(const std::shared_ptr<Session>& session)
{
    char buffer[65536];
    ssize_t n = recv(session->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0)
    {
        CloseSession(*session);
        return;
    }
    session->reader.Append(buffer, static_cast<size_t>(n));
    CSimFrame frame;
    // One read can bring several frames or only part of one, so the loop runs until the reader has
    // no further frame to give.
    while (session->fd >= 0 && session->reader.Next(frame))
        HandleFrame(session, frame);
}

// HandleFrame calls the observer on the I/O thread with m_mutex held, so it must not call a
// locking method of the simulator: that would deadlock.
void CPbxSimulator::SetFrameObserver(FrameObserver observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameObserver = std::move(observer);
}

// Records the frame, then treats AC commands as the link handshake and AT commands as requests to
// the box; other ids have no further effect. Called on the I/O thread with m_mutex held. Answers
// are queued here and written by FlushDue in a later turn.
void CPbxSimulator::HandleFrame(const std::shared_ptr<Session>& session, const CSimFrame& frame)
{
    if (m_frameObserver)
        m_frameObserver(frame, std::chrono::steady_clock::now());
    m_received.push_back(frame);
    if (frame.id == SIM_AC_COMMAND)
    {
        if (session->outstanding > 0)
            ++m_violations;
        // The prefix has 12 characters and the port follows: "AC|REDIRECT 6001" gives 6001. Other
        // AC commands are recorded and get no answer.
        if (frame.text.compare(0, 12, "AC|REDIRECT ") != 0)
            return;
        int port = -1;
        ToInt(frame.text.substr(12), port);
        session->acPort = port;
        std::shared_ptr<Session> accepted;
        for (auto& other : m_sessions)
            if (other != session && other->bAccepted && !other->bClosing)
                accepted = other;
        switch (m_acPolicy)
        {
        case EAcPolicy::Accept:
            // One accepted link at a time: a second client is sent to the address and port of the
            // first.
            if (accepted)
                Enqueue(*session, SIM_AC_EVENT,
                        "REDIRECT " + accepted->peer + " " + std::to_string(accepted->acPort), false);
            else
            {
                session->bAccepted = true;
                CSimLinkRecord link;
                // Continues from the newest record, so numbers stay consecutive when the oldest is
                // removed, as LinkOf needs.
                link.number = m_links.empty() ? 1 : m_links.back().number + 1;
                link.acceptedMs = m_pbx.CallRecords().Now();
                m_links.push_back(link);
                if (m_links.size() > kMaxLinkRecords)
                    m_links.pop_front();
                session->linkNumber = link.number;
                Enqueue(*session, SIM_AC_EVENT, "OK", false);
            }
            break;
        case EAcPolicy::Busy:
            Enqueue(*session, SIM_AC_EVENT, "BUSY", false);
            break;
        case EAcPolicy::Redirect:
            Enqueue(*session, SIM_AC_EVENT,
                    "REDIRECT " + m_redirectAddress + " " + std::to_string(m_redirectPort), false);
            break;
        case EAcPolicy::Silent:
            break;
        }
        return;
    }
    if (frame.id != SIM_AT_COMMAND)
        return;

    if (session->outstanding > 0)
        ++m_violations;
    bool isPing = frame.text == "AT|I3\r";
    if (!m_bAnswerCommands || (isPing && !m_bAnswerPings))
    {
        ++session->outstanding; // never answered
        return;
    }
    CSimPbx::Reply reply = m_pbx.HandleATCommand(frame.text);
    if (reply.bReset)
    {
        // The box restarts: every call ends and the link drops without an answer; the box boots.
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(m_options.replyDelayMs);
        if (!session->out.empty() && session->out.back().due > due)
            due = session->out.back().due;
        session->out.push_back(Output{std::string(), due, false, true});
        BootLocked("reset");
        session->closedBy = "reset";
        return;
    }
    if (!reply.bAnswer)
        return;
    ++session->outstanding;
    // An answer proves the box's reports only to a link that follows them: one that had the full
    // report before it sent the request (the answer to the enabling request itself comes before
    // that report).
    const CSimLinkRecord* followed = LinkOf(*session);
    // Computed before eventsMs is set below; in the other order the enabling request would get a
    // time as well.
    const int64_t requestMs = followed && followed->eventsMs ? m_pbx.CallRecords().Now() : 0;
    if (frame.text.compare(0, 7, "AT|!tx2") == 0 && m_pbx.EventsEnabled())
        if (CSimLinkRecord* link = LinkOf(*session); link && !link->eventsMs)
            link->eventsMs = m_pbx.CallRecords().Now();
    Enqueue(*session, SIM_REPLY, reply.text, true, false, requestMs);
    for (const std::string& event : reply.events)
        Enqueue(*session, SIM_EVENT, event, false);
    if (m_options.dropAfterEventsMs >= 0 && frame.text.compare(0, 7, "AT|!tx2") == 0 && m_pbx.EventsEnabled())
    {
        // The link goes after its full report, with it written.
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(m_options.dropAfterEventsMs);
        if (!session->out.empty() && session->out.back().due > due)
            due = session->out.back().due;
        // An item with no bytes that closes the link. Its time is not before the last piece of the
        // report: with that due at 40 ms and the drop computed for 10, it closes at 40.
        session->out.push_back(Output{std::string(), due, false, true});
        session->closedBy = "drop";
    }
}

// Runs on the I/O thread without m_mutex, which the methods behind ExecuteCommand take. Text
// without a line end waits in input for the next read; once more than 65536 bytes of it have
// gathered, the next read closes the client.
void CPbxSimulator::ReadControl(ControlClient& client)
{
    char buffer[4096];
    ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0 || client.input.size() > 65536)
    {
        close(client.fd);
        client.fd = -1;
        return;
    }
    client.input.append(buffer, static_cast<size_t>(n));
    size_t newline;
    while ((newline = client.input.find('\n')) != std::string::npos)
    {
        std::string line = client.input.substr(0, newline);
        client.input.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string verb = line.substr(0, line.find(' '));
        std::string reply;
        if (verb == "quit")
        {
            close(client.fd);
            client.fd = -1;
            return;
        }
        // Both would stop this thread, and wait-client could not succeed: the links it waits for
        // are accepted here.
        if (verb == "sleep" || verb == "wait-client")
            reply = "ERROR only in scenario files";
        else
            reply = ExecuteCommand(line); // takes the lock itself
        reply += "\n";
        // MSG_NOSIGNAL makes a client that has gone an error of this call, in place of a SIGPIPE
        // that would by default end the process.
        ssize_t sent = send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        (void)sent;
    }
}

// Each turn has three steps: under the lock, bring the listener in line, flush and build the poll
// list; poll without the lock, so that other threads can work; then serve what is ready. m_bStop
// is tested once per turn, which is why Stop wakes the poll.
void CPbxSimulator::IoThread()
{
    while (!m_bStop)
    {
        std::vector<pollfd> fds;
        // Holds a share of each polled session, so polled[i] stays valid and matches fds[3 + i]
        // even if m_sessions changes meanwhile.
        std::vector<std::shared_ptr<Session>> polled;
        size_t controlsAt;
        int timeout;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool bRefuse = m_bRefuse || IsBootingLocked();
            if (bRefuse && m_listenFd >= 0)
                CloseListener();
            else if (!bRefuse && m_listenFd < 0)
            {
                std::string error;
                OpenListener(error);
            }
            // Flushing comes before the removal, so a session it closes leaves the list in the
            // same turn and is not polled.
            for (auto& session : m_sessions)
                FlushDue(*session);
            for (auto it = m_sessions.begin(); it != m_sessions.end();)
                it = (*it)->bClosing ? m_sessions.erase(it) : it + 1;
            // Slots 0 to 2 are fixed; a descriptor of -1 still takes its slot, and poll ignores
            // it.
            fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
            fds.push_back(pollfd{m_listenFd, POLLIN, 0});
            fds.push_back(pollfd{m_controlFd, POLLIN, 0});
            for (auto& session : m_sessions)
            {
                fds.push_back(pollfd{session->fd, POLLIN, 0});
                polled.push_back(session);
            }
            controlsAt = fds.size();
            for (ControlClient& client : m_controls)
                fds.push_back(pollfd{client.fd, POLLIN, 0});
            timeout = NextDueMs();
            if (IsBootingLocked())
            {
                // Up again once it has booted: the listening socket opens on the next turn.
                const auto boot = std::chrono::duration_cast<std::chrono::milliseconds>(m_bootUntil - Clock::now());
                const int bootWait = static_cast<int>(boot.count()) + 1;
                timeout = timeout < 0 ? bootWait : std::min(timeout, bootWait);
            }
        }
        int rc = poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR)
            break;
        if (rc <= 0)
            continue;
        if (fds[0].revents & POLLIN)
        {
            uint64_t value;
            // Resets the counter; left set, it would make every later poll return at once.
            ssize_t n = read(m_wakeFd, &value, sizeof value);
            (void)n;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Restart on another thread may have closed the listener during the poll; the socket
            // that was polled is then gone and is skipped.
            if (m_listenFd >= 0 && fds[1].fd == m_listenFd && (fds[1].revents & POLLIN))
                AcceptSession();
            if (m_controlFd >= 0 && (fds[2].revents & POLLIN))
                AcceptControl();
            for (size_t i = 0; i < polled.size(); ++i)
                if (polled[i]->fd >= 0 && (fds[3 + i].revents & (POLLIN | POLLHUP | POLLERR)))
                    ReadSession(polled[i]);
        }
        // Outside the lock, because commands take it. AcceptControl may have added to m_controls
        // since the poll list was made, so the client is looked up by its descriptor and not by
        // position.
        for (size_t i = controlsAt; i < fds.size(); ++i)
        {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            for (ControlClient& client : m_controls)
                if (client.fd == fds[i].fd)
                    ReadControl(client);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Removal waits until here because ReadControl works on a reference into m_controls.
        for (auto it = m_controls.begin(); it != m_controls.end();)
            it = it->fd < 0 ? m_controls.erase(it) : it + 1;
    }
}
