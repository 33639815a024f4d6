// Writes the seed corpora of the harnesses (fuzz/corpus/<harness>/seed-*): the PBX simulator's real
// traffic on a loopback link (a whole conversation and every frame on its own), console messages
// written by the real encoder, and the files the programs themselves write. Run by
// "scripts/fuzz --seeds"; the output is committed, so runs are repeatable.
//
// Usage: fuzz_seed_capture CORPUS_FOLDER
#include "Archive.h"
#include "CPbxSimulator.h"
#include "CSoundBuffer.h"
#include "CSoundFile.h"
#include "ClientSettings.h"
#include "ConsoleProtocol.h"
#include "FuzzSupport.h"
#include "NetMessage.h"
#include "PVConfiguration.h"
#include "PVSoftwareSupportConfig.h"
#include "QWDMessage.h"
#include "QWDMessageIDs.h"
#include "RegistryFile.h"
#include "RuntimeRoot.h"

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
// Builds fuzz input in memory and writes it out through Seed, which keeps the target folder and
// the counts in two globals. main sets the folder first, then runs one producer after another:
// captured simulator traffic, hand-made event texts, encoded console messages, and files in
// several formats. Traffic is stored as whole streams and also split by Frames, whose parts
// SeedFrames sorts by id and text. Producers report failure by throwing, which main turns into
// exit code 1; seeds written before that stay on disk.
std::string g_corpus;
std::map<std::string, int> g_counts;

// Names must be unique within a harness: a repeated name overwrites the earlier file but still
// raises the count. Files left by an earlier run under other names are not removed.
void Seed(const std::string& harness, const std::string& name, const std::string& bytes)
{
    const std::string folder = g_corpus + "/" + harness;
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // Binary mode keeps the bytes exactly as given.
    std::ofstream(folder + "/seed-" + name, std::ios::binary) << bytes;
    ++g_counts[harness];
}

// Puts the id first, then the length with its low byte first, then the text. "AT|I3\r" with id 1
// gives 01 06 00 and the six characters; a 300-byte text (0x012C) gets the length bytes 2C 01. Two
// bytes hold at most 65535, so the text must not be longer.
std::string Frame(int id, const std::string& text)
{
    std::string bytes;
    bytes += static_cast<char>(id);
    bytes += static_cast<char>(text.size() & 0xFF);
    bytes += static_cast<char>((text.size() >> 8) & 0xFF);
    return bytes + text;
}

// ---- The PBX simulator's traffic -------------------------------------------------------------

class CLink
{
public:
    // Connects at once, so the simulator must already be listening on the port; otherwise the
    // exception ends the run.
    explicit CLink(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
            throw std::runtime_error("cannot connect to the simulator");
    }
    ~CLink() { close(m_fd); }

    void Send(int id, const std::string& text)
    {
        const std::string bytes = Frame(id, text);
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // kill the process. A partial send also counts as failure, since half a frame would put
        // the receiver out of step.
        if (send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot send to the simulator");
    }

    // Reads until the link has been quiet for quietMs; returns the bytes read.
    std::string Drain(int quietMs = 150)
    {
        std::string got;
        for (;;)
        {
            pollfd p{m_fd, POLLIN, 0};
            // Zero means the quiet time has passed and a negative value is an error; both end the
            // reading. The wait starts afresh after each read, so a long burst is taken whole,
            // however long it lasts.
            if (poll(&p, 1, quietMs) <= 0)
                break;
            char buffer[65536];
            ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            // Zero means the peer has closed the link. What was read before is still kept and
            // returned.
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        // The full record is kept besides the returned part because a frame may be split between
        // two calls; joined in order of arrival, it can still be cut into frames.
        m_all += got;
        return got;
    }

    const std::string& All() const { return m_all; }

private:
    int m_fd;
    std::string m_all;
};

// The frames of a byte stream.
std::vector<std::pair<int, std::string>> Frames(const std::string& bytes)
{
    std::vector<std::pair<int, std::string>> frames;
    size_t pos = 0;
    // pos moves only past frames known to be complete, so it never exceeds the size and the
    // unsigned subtraction cannot wrap. For 05 04 00 "BUSY" the loop yields (5, "BUSY") and leaves
    // pos at 7.
    while (bytes.size() - pos >= 3)
    {
        // The casts to unsigned char matter where char is signed: a length byte of 0x80 or more
        // would otherwise become negative and spoil the sum.
        size_t length =
            static_cast<unsigned char>(bytes[pos + 1]) | (static_cast<unsigned char>(bytes[pos + 2]) << 8);
        // A frame cut off at the end of the stream is dropped, not stored short.
        if (bytes.size() - pos - 3 < length)
            break;
        frames.emplace_back(static_cast<unsigned char>(bytes[pos]), bytes.substr(pos + 3, length));
        pos += 3 + length;
    }
    return frames;
}

// Every frame to the harness of its parser.
void SeedFrames(const std::string& stream)
{
    // Numbers run separately for each harness and start at 1, in order of arrival.
    std::map<std::string, int> index;
    for (const auto& [id, text] : Frames(stream))
    {
        // Stays empty for a frame that no branch below recognises, and such a frame gets no seed
        // of its own. rfind with position 0 tests the start of the text only, so "HOLDSTATUS=" is
        // not taken for "STATUS=".
        std::string harness;
        std::string input = text;
        if (id == 5)
            harness = "pbx_ac_event";
        else if (id == 3 && text.rfind("STATUS=", 0) == 0)
            harness = "pbx_status";
        else if (id == 3 && (text.rfind("LINE=", 0) == 0 || text.rfind("CID", 0) == 0))
            harness = "pbx_callerid";
        else if (id == 3 && text.rfind("HOLDSTATUS=", 0) == 0)
        {
            harness = "pbx_holdstatus";
            // Drops the 11 characters of "HOLDSTATUS=", because that harness passes its input to
            // ProcessHoldStatus, which takes the text after the prefix. The "STATUS=" seeds keep
            // theirs.
            input = text.substr(11);
        }
        else if (id == 2 && text.rfind("EXT:", 0) == 0)
            harness = "pbx_resourcelist";
        else if (id == 2 && text.find("Found Network=") != std::string::npos)
            harness = "pbx_enumeration";
        else if (id == 2 && (text.find("Copyright") != std::string::npos || text.rfind("Version - ", 0) == 0))
            harness = "pbx_firmware";
        if (!harness.empty())
            Seed(harness, "pbxsim-" + std::to_string(++index[harness]), input);
    }
}

// Works in strict turns, one command and then a drain, so that replies and events land in the
// stream in a steady order. The streams are kept in two parts, the opening and the calls, while
// SeedFrames gets the link's full record.
void CapturePbxSimulator()
{
    CPbxSimulator simulator;
    std::string error;
    if (!simulator.Start(error))
        throw std::runtime_error("the simulator did not start: " + error);
    CLink link(simulator.Port());

    // Drained before anything is sent, so the greeting stands at the start of the stream.
    std::string opening = link.Drain(); // "CONNECTED"
    link.Send(4, "AC|REDIRECT 6062");
    opening += link.Drain();
    for (const char* command : {"AT|V?\r", "AT|I3\r", "AT|!TN\r", "AT|T\r", "AT|!tx29\r", "AT|!TX?\r"})
    {
        link.Send(1, command);
        opening += link.Drain();
    }
    // A short day at the office.
    std::string calls;
    // Runs a command inside the simulator, not over the link; what it causes to be sent is
    // collected before the next one starts.
    auto step = [&](const std::string& line)
    {
        simulator.ExecuteCommand(line);
        calls += link.Drain();
    };
    // The order of these lines matters: later ones act on calls that earlier ones set up, as when
    // the call to 201 is answered, transferred to 202, parked and retrieved.
    step("call 11 201 5551234 Alice");
    step("answer 11001");
    step("transfer 11001 202");
    step("answer 11002");
    step("park 11002");
    step("retrieve 11003 500");
    step("answer 11003");
    step("flash 11003");
    step("hangup 11003");
    step("call 12 300 5559876 Bob Example");
    step("answer 11002");
    step("hangup 11002");
    step("dial 11001 202");
    step("answer 11002");
    step("hangup 11001");
    step("dnd 11003 on");
    step("register 11002 off");
    step("call 51 600");
    step("hangup 51");
    // Puts a command reply after the events, so the second stream mixes both kinds of frame.
    link.Send(1, "AT|I3\r");
    calls += link.Drain();

    // The stream harness takes a piece seed and a flags byte first.
    Seed("pbx_frames", "pbxsim-opening", std::string("\0\0", 2) + opening);
    // The second byte is the flags: 0 above leaves the link unconnected with no units, 3 here sets
    // the connected state and units 1 and 2, and the 1 further down sets the connected state
    // alone. The explicit length 2 is needed where a byte is zero, as a plain literal would end
    // there.
    Seed("pbx_frames", "pbxsim-opening-pieces", std::string("\x07\x03", 2) + opening);
    Seed("pbx_frames", "pbxsim-calls", std::string("\0\x03", 2) + calls);
    Seed("pbx_frames", "pbxsim-calls-pieces", std::string("\x2a\x01", 2) + calls);
    SeedFrames(link.All());
    simulator.Stop();
}

// Gives two upper-case digits for each byte, so 0x8F becomes "8F". The loop variable is unsigned
// because a negative char would shift to a negative index into the digits.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    return hex;
}

// A caller-ID message in the multiple-data form: 0x80, the length, then type, length and data of
// each parameter, and a checksum byte.
std::string Mdmf(const std::vector<std::pair<int, std::string>>& parameters)
{
    // Lengths are single bytes, so each parameter and the whole body must stay within 255 bytes.
    // The "mdmf-name" parameters take 10, 12, 10 and 3 bytes with their type and length, 35 in
    // all, so its message starts with 80 23.
    std::string body;
    for (const auto& [type, data] : parameters)
        body += static_cast<char>(type) + std::string(1, static_cast<char>(data.size())) + data;
    return Hex(std::string(1, '\x80') + static_cast<char>(body.size()) + body) + "5A";
}

// Event texts the simulator does not send (it reports no caller IDs), from the link's own tests.
void SeedPbxFixtures()
{
    Seed("pbx_callerid", "mdmf-name",
         "LINE=12\r\nMESG=" + Mdmf({{1, "01231200"}, {2, "5551234567"}, {7, "JOHN DOE"}, {6, "L"}}));
    Seed("pbx_callerid", "mdmf-private", "LINE=14\r\nMESG=" + Mdmf({{1, "01231200"}, {4, "P"}, {8, "O"}}));
    // 0x0F is the length of the 15 characters that follow. They stand in a literal of their own
    // because a hex escape takes in every hex digit after it.
    Seed("pbx_callerid", "sdmf", "LINE=901\r\nMESG=" + Hex(std::string("\x04\x0f", 2) + "012312005551234"));
    Seed("pbx_callerid", "cid-v0", "CID(0) Box = 2 Line = 3 Name = \"Alice\" Number = \"5551234\"");
    Seed("pbx_callerid", "line-mesg", "LINE=11\r\nMESG=040F30313233313230303535353132333444");
    Seed("pbx_callerid", "line-outgoing", "LINE=12\r\nOUTGOING=5551234\r\n");
    Seed("pbx_callerid", "line-dialled", "LINE=12\r\nDIALLED=5551234");
    // Written without the "HOLDSTATUS=" prefix, in the same form that SeedFrames stores.
    Seed("pbx_holdstatus", "queues", "1:5=21-q,11002-H,99**");
    Seed("pbx_holdstatus", "parks", "1:501=E*502=11*503=79**");
    Seed("pbx_status", "short", "STATUS=010001000140000000000000");
    Seed("pbx_ac_event", "redirect", "REDIRECT 192.0.2.7 6062");
    Seed("pbx_ac_event", "busy", "BUSY");
    Seed("pbx_enumeration", "four-units", "\r\nFound Network=1|2|0|0\r\n\r\nOK");
    Seed("pbx_resourcelist", "empty-lists",
         "EXT:0\r\nLINE:0\r\nRINGGROUPS:0\r\nREMOTE EXT:0\r\nHUNT GROUPS:0\r\nGENERAL MB:0\r\n\r\nOK");
}

// ---- Console messages -------------------------------------------------------------------------

std::string Encode(CQWDMessage& message, bool bTrailer)
{
    // Serialises to memory in store mode, which puts the three trailer bytes at the end; they are
    // cut off again when the caller wants the server's form.
    CMemFile file;
    {
        // The inner block ends the archive before the bytes are taken from the file, so nothing is
        // left in its buffer.
        CArchive out(&file, CArchive::store);
        message.Serialize(out);
        out.Flush();
    }
    std::vector<BYTE> bytes = file.Detach();
    std::string text(bytes.begin(), bytes.end());
    if (!bTrailer)
        text.resize(text.size() - 3); // a console writes the trailer; the server does not
    return text;
}

// Chosen to cover the kinds of element: texts, integers of several widths and signs, floating
// point, raw data, and a message with no elements at all.
std::vector<CQWDMessage> SampleMessages()
{
    std::vector<CQWDMessage> messages;
    CQWDMessage join(UserJoin);
    join.Add(CString("201"));
    join.Add(CString("secret"));
    join.Add(7);
    join.Add(31);
    messages.push_back(join);
    CQWDMessage chat(PrivateMessage);
    chat.Add(CString("201"));
    chat.Add(CString("202"));
    // The trailer's own bytes inside a text: a reader that searched for 07 07 07 instead of
    // following the structure would cut the message here.
    chat.Add(CString("text with \x07\x07\x07 inside"));
    messages.push_back(chat);
    CQWDMessage status(ExtensionStatusChanged);
    status.Add(11001);
    // The casts choose the overload of Add and with it the element type; without them these values
    // would go in as plain int.
    status.Add(static_cast<unsigned char>(3));
    status.Add(static_cast<short>(-2));
    status.Add(static_cast<long>(123456));
    status.Add(static_cast<unsigned long>(0xFFFFFFFFul));
    status.Add(2.5f);
    status.Add(-1.25);
    messages.push_back(status);
    CQWDMessage hold(HoldQueueStatusInfo);
    hold.Add(CString("11001;11,11002Q*11002;"));
    messages.push_back(hold);
    CQWDMessage packet(FileTransferPacket);
    const char data[] = "MZ\x90\x00\x03\x00\x00\x00\x04\x00";
    packet.Add(1);
    // sizeof counts the literal's closing zero too, so the element holds 11 bytes. The next one is
    // a data element of length zero.
    packet.Add(data, sizeof data);
    packet.Add(nullptr, 0);
    messages.push_back(packet);
    CQWDMessage ping(QWDPingServer);
    ping.Add(static_cast<long>(1234567));
    messages.push_back(ping);
    messages.emplace_back(QWDServerDisconnectClient);
    return messages;
}

// What a console receives after logging in: the initial loads, the end of the load, status
// updates and a few messages for the main window.
std::vector<CQWDMessage> SessionMessages()
{
    // The order is that of a login: the loads name the extensions and lines first, and the status
    // messages after InitialLoadFinished refer to them by number, such as 11001 and 11.
    std::vector<CQWDMessage> messages;
    CQWDMessage extensions(InitialExtensionLoad);
    // The count must match the groups that follow. Two extensions of five elements each make 11
    // elements with the count; the line load below is built the same way.
    extensions.Add(2);
    for (const auto& [url, name, number] :
         {std::tuple<long, const char*, const char*>{11001, "Reception:Analog", "201"},
          {11002, " Sales:Sip ", "202"}})
    {
        extensions.Add(url);
        extensions.Add(CString("201"));
        extensions.Add(CString(name));
        extensions.Add(0);
        extensions.Add(CString(number));
    }
    messages.push_back(extensions);
    CQWDMessage lines(InitialLineLoad);
    lines.Add(2);
    // 11L goes in as a long and the zeros as int. The comma operator runs the calls from left to
    // right, so the elements keep this order.
    lines.Add(11L), lines.Add(CString("Trunk 1")), lines.Add(0), lines.Add(0), lines.Add(0);
    lines.Add(51L), lines.Add(CString("SIP Trunk")), lines.Add(0), lines.Add(1), lines.Add(1);
    messages.push_back(lines);
    for (int id :
         {InitialRingGroupLoad, InitialHuntGroupLoad, InitialGeneralMailboxLoad, InitialRemoteExtensionLoad})
    {
        CQWDMessage load(id);
        load.Add(1);
        load.Add(300);
        load.Add(CString("Everybody"));
        load.Add(CString("30000"));
        messages.push_back(load);
    }
    messages.emplace_back(InitialLoadFinished);
    CQWDMessage status(ExtensionStatusChanged);
    status.Add(1);
    status.Add(11001L);
    status.Add(3);
    messages.push_back(status);
    CQWDMessage line(LineStatusChanged);
    line.Add(11L);
    line.Add(5);
    line.Add(1);
    messages.push_back(line);
    CQWDMessage hold(HoldQueueStatusInfo);
    hold.Add(CString("11001;11,11002Q*11002;"));
    messages.push_back(hold);
    return messages;
}

// Every record of the protocol catalogue that a console sends, as the server's encoder writes it,
// with the trailer a console adds.
struct CRecordSeeds
{
    std::string stream;
    template <class Record> void operator()()
    {
        // This is a run-time test, so the code below it is compiled for each record type, those
        // for the other direction included.
        if (Record::kDirection != ConsoleProtocol::ToServer)
            return;
        // The record keeps its default values; the seed shows the layout of the message, not
        // typical contents.
        Record record;
        CNetMessage message(Record::kId);
        ConsoleProtocol::Write(message, record);
        std::vector<BYTE> bytes = *EncodeNetMessage(message);
        std::string text(bytes.begin(), bytes.end());
        text += "\x07\x07\x07";
        // The running number keeps records with the same id in separate files.
        Seed("console_server_frame", "record-" + std::to_string(Record::kId) + "-" + std::to_string(++n),
             std::string(1, '\0') + text);
        stream += text;
    }
    int n = 0;
};

void SeedConsoleMessages()
{
    // The visitor collects the joined stream as it goes, so ForEachMessage must work on this
    // object and not on a copy.
    CRecordSeeds records;
    ConsoleProtocol::ForEachMessage(records);
    // The leading byte is for the harness and not part of any message. It is built with a count
    // because a literal "\0" would convert to an empty string.
    Seed("console_server_frame", "records", std::string(1, '\0') + records.stream);

    std::string session;
    for (CQWDMessage& message : SessionMessages())
        session += Encode(message, false);
    Seed("console_link", "session", std::string(1, '\0') + session);
    // The same stream behind another leading byte; the other "-pieces" seeds differ from their
    // partners in the same way.
    Seed("console_link", "session-pieces", std::string(1, '\x0b') + session);
    Seed("console_client_stream", "session", std::string(1, '\0') + session);

    std::string stream, framed;
    int n = 0;
    for (CQWDMessage& message : SampleMessages())
    {
        // Both forms are needed: the harnesses that read as a console get the plain one, the
        // server harness the one with the trailer.
        const std::string plain = Encode(message, false), trailer = Encode(message, true);
        std::string name = "message-" + std::to_string(++n);
        Seed("console_client_stream", name, std::string(1, '\0') + plain);
        Seed("console_server_frame", name, std::string(1, '\0') + trailer);
        Seed("console_link", name, std::string(1, '\0') + plain);
        stream += plain;
        framed += trailer;
    }
    Seed("console_client_stream", "stream", std::string(1, '\0') + stream);
    Seed("console_client_stream", "stream-pieces", std::string(1, '\x05') + stream);
    Seed("console_server_frame", "stream", std::string(1, '\0') + framed);
    Seed("console_server_frame", "stream-pieces", std::string(1, '\x05') + framed);
    // A wide (UTF-16) text element: marker FF FE FF, length 2, "h\u00e9".
    const std::string wide =
        std::string("\x1c\x00\x00\x00\x01\x00\x00\x00\x0a\xff\xfe\xff\x02h\x00\xe9\x00", 17);
    // The 17 bytes are four for the id (0x1C), four for the count of 1 and nine for the element.
    // The length 2 counts UTF-16 units, so four bytes of text follow it.
    Seed("console_client_stream", "wide-text", std::string(1, '\0') + wide);
    Seed("console_server_frame", "wide-text", std::string(1, '\0') + wide + "\x07\x07\x07");
}

// ---- Files and texts --------------------------------------------------------------------------

std::string ReadAll(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void SeedConfiguration()
{
    CPVConfiguration configuration;
    configuration.m_nMajorVersion = 7;
    configuration.m_nMinorVersion = 31;
    configuration.m_serverIPs = {CString("192.0.2.10"), CString("192.0.2.11")};
    configuration.AddUser("201", "secret", true);
    // Quotes, an ampersand and angle brackets, then an empty password for the next user: values at
    // the edges of what a text format has to carry.
    configuration.AddUser("202", "<&\"pass'>", false);
    configuration.AddUser("203", "", false);
    CString plain, file;
    configuration.SaveToString(plain, false);
    configuration.SaveToString(file, true);
    Seed("config_plain", "options", plain.str());
    Seed("config_file", "file", file.str());
    Seed("config_file", "defaults",
         []
         {
             CString text;
             CPVConfiguration().SaveToString(text, true);
             return text.str();
         }());
}

void SeedSoftwareSupport()
{
    CPVSoftwareSupportConfig support;
    support.m_clientVersions = {CPVSwVersion{7, 31, -1}, CPVSwVersion{7, 30, 12}};
    support.m_tspVersions = {CPVSwVersion{-1, -1, -1}};
    CString text;
    support.SaveToString(text);
    Seed("software_support", "written", text.str());
    CString empty;
    CPVSoftwareSupportConfig().SaveToString(empty);
    Seed("software_support", "empty", empty.str());
    // Not a file but a bare version: the harness also hands its whole input to ParseVersionText,
    // and this seed gives that parser something to read.
    Seed("software_support", "version-text", "7.31.1234");
}

void SeedClientSettings()
{
    const std::string path = RuntimeRoot::AllUsersProfileDir() + "/clientSettings.xml";
    // Starts from no file, so settings left by an earlier run cannot end up in the seed. A file
    // that does not exist is no error here.
    std::filesystem::remove(path);
    {
        // No save is called, so the file has to be written by the time this object is destroyed;
        // the block makes that happen before ReadAll.
        ClientSettings settings;
        settings.setConnectionServer("192.0.2.10");
        settings.setConnectionPort(6062);
        settings.setRememberUser(true);
        settings.setSavePassword(true);
        settings.setValue1("201");
        settings.setValue2("secret");
        settings.setViewPreferences("11001,11002,30000");
        settings.setC2CHG("81");
    }
    Seed("client_settings", "current", ReadAll(path));
    Seed("client_settings", "version-2",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ACClientSettings>\n  <fileVersion>2</fileVersion>\n"
         "  <connection>\n    <port>6062</port>\n    <server>host</server>\n  </connection>\n"
         "  <resourcesView>\n    <viewContains>201,202,11</viewContains>\n  </resourcesView>\n"
         "  <customFields>\n    <value1>201</value1>\n    <value2>clear</value2>\n  </customFields>\n"
         "</ACClientSettings>\n");
}

// Low byte first: 22050 is 0x5622 and becomes 22 56.
std::string Le16(unsigned v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// The low half comes first, then the high half: 88200 is 0x00015888 and becomes 88 58 01 00.
std::string Le32(unsigned v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// Exactly four characters of the tag are copied, so a shorter name needs its space, as in "fmt ".
// An odd amount of data gets a zero byte that the size leaves out: 41 bytes are stored with size
// 41 and take 50 bytes with the header and the padding.
std::string Chunk(const char* tag, const std::string& data)
{
    std::string chunk = std::string(tag, 4) + Le32(static_cast<unsigned>(data.size())) + data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

std::string Riff(const std::string& chunks)
{
    // The size covers "WAVE" and the chunks but not the eight bytes before it, hence the 4.
    return "RIFF" + Le32(static_cast<unsigned>(4 + chunks.size())) + "WAVE" + chunks;
}

void SeedWaveFiles()
{
    // Written by the console's own writer.
    const std::string path = RuntimeRoot::Root() + "/written.wav";
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 16;
    // One channel of 16 bits makes 2 bytes a frame, and 8000 frames a second make the 16000 below.
    // These fields must be changed together.
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 16000;
    {
        CSoundFile file(CString(path.c_str()), &format);
        // 400 bytes are 200 samples, filled from a fixed formula so that the seed comes out the
        // same each time.
        std::vector<char> samples(400);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<char>(i * 7 + 3);
        CSoundBuffer buffer(samples.data(), static_cast<int>(samples.size()));
        file.Write(&buffer);
        // Closed before the file is read back, so the seed holds the finished file.
        file.Close();
    }
    Seed("wave_file", "written", ReadAll(path));
    // What other tools write: the 16-byte record, a LIST chunk before the data, an odd data size.
    const std::string pcm16 = Le16(1) + Le16(2) + Le32(22050) + Le32(88200) + Le16(4) + Le16(16);
    Seed("wave_file", "tool",
         Riff(Chunk("fmt ", pcm16) + Chunk("LIST", "INFOISFT" + Le32(5) + "tool\0") +
              Chunk("data", std::string(41, 'x'))));
    // The extensible record with the PCM sub-format.
    const std::string extensible =
        Le16(0xFFFE) + Le16(1) + Le32(48000) + Le32(144000) + Le16(3) + Le16(24) + Le16(22) + Le16(24) +
        Le32(4) + std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    // The record is 40 bytes long, and its 22 is the size of what follows that field: 2, 4 and 16
    // bytes. With frames of 3 bytes, the 30 bytes of data are 10 frames.
    Seed("wave_file", "extensible", Riff(Chunk("fmt ", extensible) + Chunk("data", std::string(30, 'y'))));
}

void SeedSmallTexts()
{
    Seed("holdqueue_list", "two-queues", "11001;11,11002Q*11002;");
    Seed("holdqueue_list", "lines", "11003;11Q,12H,51Q*");
    CRegistryFile registry;
    // Starts from a file that holds nothing but its header line; the values are then added through
    // the class, so the seed is in the writer's own form.
    registry.Parse("REGEDIT4\n");
    registry.SetValue("HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\Halvendrix Console",
                      "InstallDirectory", CRegistryValue::String("/opt/halvendrix/Console"));
    // Quotes and a backslash inside a value, which the writer has to escape for the text to read
    // back the same.
    registry.SetValue("HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31", "Sample",
                      CRegistryValue::String("a \"quoted\" \\ key"));
    registry.SetValue("HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31", "Count",
                      CRegistryValue::Dword(30));
    Seed("registry_file", "written", registry.Serialize());
    // Forms that the written seed does not cover: the other header, a comment, hex data continued
    // on a second line, a default value and a key marked for deletion.
    Seed("registry_file", "by-hand",
         "Windows Registry Editor Version 5.00\r\n\r\n; written by hand\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"
         "\"Bin\"=hex:01,02,\\\r\n  "
         "03,04\r\n\"Text\"=\"x\"\r\n@=\"default\"\r\n\r\n[-HKEY_LOCAL_MACHINE\\B]\r\n");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // Set before any producer runs, since Seed builds its paths from it.
    g_corpus = argv[1];
    FuzzSupport::Initialize();
    try
    {
        CapturePbxSimulator();
        SeedPbxFixtures();
        SeedConsoleMessages();
        SeedConfiguration();
        SeedSoftwareSupport();
        SeedClientSettings();
        SeedSmallTexts();
        SeedWaveFiles();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "seed capture failed: %s\n", e.what());
        return 1;
    }
    // Reached only when all producers have finished; the map lists the harnesses in order of name.
    for (const auto& [harness, count] : g_counts)
        std::printf("%-24s %d seeds\n", harness.c_str(), count);
    return 0;
}
