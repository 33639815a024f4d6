// The console protocol layer fed with messages directly: the gate towards the main window, every
// table of the owner's directory that the loads fill, status updates, dial-number and URL
// translations and sorting.
#include "Comlink.h"
#include "ConsoleProtocol.h"
#include "DirectoryComlinkOwner.h"
#include "LogCapture.h"
#include "MessageRouting.h"
#include "SiteDirectory.h"
#include "StatusVocabularies.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace ConsoleProtocol;

namespace
{
// Stands in for the console's link: owns the directory, is handed the messages and records
// what it saw, including the directory at the moment a status message arrived and the record the
// layer read of it, which it then hands to the directory as the console does.
class TestWindow : public CDirectoryComlinkOwner
{
public:
    LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam) override
    {
        ++m_nLoadCalls;
        EXPECT_EQ(wParam, 0u);
        EXPECT_EQ(lParam, 0);
        m_directory.SortExtensions(true);
        m_bLoaded = true;
        return 0;
    }

    void OnServerMessage(const CQWDMessage& received, const SLinkReadRecord& read) override
    {
        m_received.push_back(received.GetId());
        m_readExtensionStatus.reset();
        m_readLineStatus.reset();
        if (read.extensionStatus)
            m_readExtensionStatus = *read.extensionStatus;
        if (read.lineStatus)
            m_readLineStatus = *read.lineStatus;
        if (received.GetId() == ExtensionStatusChanged)
        {
            const CSiteDirectory::ExtensionEntry* entry = m_directory.FindExtension(11001);
            m_statusSeen = entry ? entry->nStatus : -1;
        }
        ApplyStatus(read);
    }

    int m_nLoadCalls = 0;
    int m_statusSeen = -1;
    std::vector<long> m_received;
    // The records handed with the last message.
    std::optional<SExtensionStatusChanged> m_readExtensionStatus;
    std::optional<SLineStatusChanged> m_readLineStatus;
};

struct Ext
{
    int url;
    std::string userExt;
    std::string name;
    int status;
    std::string display;
};

template <class Record> CQWDMessage MessageOf(const Record& record)
{
    CQWDMessage message(Record::kId);
    Write(message, record);
    return message;
}

CQWDMessage ExtensionLoad(const std::vector<Ext>& entries)
{
    SInitialExtensionLoad load;
    for (const Ext& e : entries)
        load.entries.push_back({e.url, CString(e.userExt), CString(e.name), e.status, CString(e.display)});
    return MessageOf(load);
}

struct Line
{
    int line;
    std::string name;
    int status;
    int inbound;
    int type;
};

CQWDMessage LineLoad(const std::vector<Line>& entries)
{
    SInitialLineLoad load;
    for (const Line& l : entries)
        load.entries.push_back({l.line, CString(l.name), l.status, l.inbound, l.type});
    return MessageOf(load);
}

struct Resource
{
    int number;
    std::string name;
    std::string url;
};

// The four resource loads share one layout.
CQWDMessage ResourceLoad(long id, const std::vector<Resource>& entries)
{
    SInitialRingGroupLoad load;
    for (const Resource& r : entries)
        load.entries.push_back({r.number, CString(r.name), CString(r.url)});
    CQWDMessage message(id);
    Write(message, load);
    return message;
}

CQWDMessage ExtensionStatus(const std::vector<std::pair<int, int>>& pairs)
{
    SExtensionStatusChanged changed;
    for (auto [url, status] : pairs)
        changed.entries.push_back({url, status});
    return MessageOf(changed);
}

CQWDMessage LineStatus(int line, int status, int inbound)
{
    SLineStatusChanged changed;
    changed.lineNumber = line;
    changed.status = status;
    changed.inbound = inbound;
    return MessageOf(changed);
}

class ComlinkFixture : public ::testing::Test
{
protected:
    ComlinkFixture() : m_comlink(&m_window) {}

    void Feed(CQWDMessage message) { m_comlink.OnMessage(message); }

    // A small site: three local extensions (the user is 201), two lines, ring and hunt groups,
    // general mailboxes, remote extensions.
    void LoadSite()
    {
        Feed(ExtensionLoad({{11001, "201", "Reception:Sip", 1, "201"},
                            {11002, "201", "Office:Analog", 1, "202"},
                            {11003, "201", "Store", 1, "1000"}}));
        Feed(LineLoad({{11, "CO 1", 1, 0, 0}, {51, "VoIP 1", 1, 0, 1}}));
        Feed(ResourceLoad(InitialRingGroupLoad, {{300, "Sales", "30000"}, {301, "Support", "30001"}}));
        Feed(ResourceLoad(InitialHuntGroupLoad, {{400, "Hunt", "81"}}));
        Feed(ResourceLoad(InitialGeneralMailboxLoad, {{500, "Main box", "41000"}}));
        Feed(ResourceLoad(InitialRemoteExtensionLoad, {{600, "Branch", "21001"}}));
    }

    TestWindow m_window;
    CComlink m_comlink;
    CSiteDirectory& m_site = m_window.m_directory;
};
} // namespace

TEST_F(ComlinkFixture, ExtensionNamesSuffixesAndOwnExtension)
{
    struct Case
    {
        const char* received;
        const char* name;
        bool sip;
    } cases[] = {
        {"Reception:Sip", "Reception", true},
        {"Office:Analog", "Office", false},
        {"  Front desk :Sip  ", "Front desk ", true}, // trimmed first: the blank before the suffix stays
        {"Both:Sip:Analog", "Both", true},
        {"Mixed:Analog:Sip", "Mixed:Analog", true}, // cut at ":Sip" wherever it stands
        {"Plain", "Plain", false},
        {"lower:sip", "lower:sip", false},   // case-sensitive
        {"\tTabbed\t", "\tTabbed\t", false}, // blanks only are trimmed
        {"", "", false},
    };
    std::vector<Ext> entries;
    int url = 11001;
    for (const Case& c : cases)
        entries.push_back({url++, "202", c.received, 3, std::to_string(url - 11001 + 200)});
    Feed(ExtensionLoad(entries));

    ASSERT_EQ(m_site.Extensions().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(m_site.Extensions()[i].userName, cases[i].name) << cases[i].received;
        EXPECT_EQ(m_site.Extensions()[i].bSIP, cases[i].sip) << cases[i].received;
        EXPECT_EQ(m_site.Extensions()[i].nStatus, 3);
    }
    // Display number 202 belongs to the second entry (URL 11002, an analog one).
    EXPECT_EQ(m_site.GetMyExtensionURL(), 11002);
    EXPECT_EQ(m_site.GetMyExtensionDialNumber(), 202);
    EXPECT_FALSE(m_site.IsMyExtensionSIP());
    EXPECT_TRUE(m_window.m_received.empty()); // loads are never forwarded

    // A new load replaces the table and finds the own extension again.
    Feed(ExtensionLoad({{12005, "205", "Desk:Sip", 0, "205"}}));
    ASSERT_EQ(m_site.Extensions().size(), 1u);
    EXPECT_EQ(m_site.GetMyExtensionURL(), 12005);
    EXPECT_EQ(m_site.GetMyExtensionDialNumber(), 205);
    EXPECT_TRUE(m_site.IsMyExtensionSIP());

    // No own extension: userExt is empty in every entry, and matches no display number.
    Feed(ExtensionLoad({{12006, "", "NoNumber", 0, ""}}));
    EXPECT_EQ(m_site.GetMyExtensionURL(), 0);
    EXPECT_EQ(m_site.GetMyExtensionDialNumber(), 0);

    m_comlink.OnDisconnect(QWDDisconnectByServer);
    Feed(ExtensionLoad({{12005, "205", "Desk", 0, "205"}}));
    m_comlink.OnDisconnect(QWDDisconnectByServer);
    EXPECT_EQ(m_site.GetMyExtensionURL(), 0);
    EXPECT_EQ(m_site.GetMyExtensionDialNumber(), 0);
    EXPECT_EQ(m_site.Extensions().size(), 1u);
}

TEST_F(ComlinkFixture, GateBeforeAndAfterTheInitialLoad)
{
    LoadSite();
    LogCapture log;
    // Until the load has been taken over the live picture of calls and parks is dropped here, and
    // the console's handlers never see it; everything else is handed on at once: the log-in
    // exchange, presence, the administration, and chat, which goes on while the PBX link is down.
    struct Case
    {
        long id;
        bool forwardedBefore;
    } cases[] = {
        {CallerId, false},
        {RelationshipStatus, false},
        {CallInfoSystem, false},
        {RemoveMyCall, false},
        {ParkQueueStatusInfo, false},
        {HoldQueueStatusInfo, false},
        {WaitingForParkNotification, false},
        {YouGotParkedNotification, false},
        {PartyCallStatus, false},
        {InitialExtensionLoadStart, true},
        {InitialLineLoadEnd, true},
        {OnlineStatus, true},
        {ConferencedCallsInfoResponse, true},
        {PrivateMessage, true},
        {TypingNotification, true},
        {EndOfTypingNotification, true},
        {ServerProvisioningData, true},
        {ServerDisconnectedFromPBX, true},
        {UserAuthenticated, true},
        {QWDClientDisconnect, true},
        {73, true}, // an id without a name
    };
    for (const Case& c : cases)
    {
        m_window.m_received.clear();
        Feed(CQWDMessage(c.id));
        EXPECT_EQ(m_window.m_received.size(), c.forwardedBefore ? 1u : 0u) << "id " << c.id;
        EXPECT_EQ(CComlink::IsMessageAllowedBeforeInitialLoad(c.id), c.forwardedBefore) << "id " << c.id;
    }
    std::string text = log.Text();
    EXPECT_NE(text.find("Skipping processing of message CallerId due to InitialLoadFinished message not "
                        "received/processed yet"),
              std::string::npos);
    // What the window is handed, the window logs: one line per message on a busy site.
    EXPECT_EQ(text.find("Message received: CallerId"), std::string::npos);
    EXPECT_EQ(text.find("Message received: MessageID(73)"), std::string::npos);
    EXPECT_EQ(text.find("Message received: RemoveMyCall"), std::string::npos);
    EXPECT_NE(text.find("Skipping processing of message RemoveMyCall"), std::string::npos);
    EXPECT_NE(text.find("Skipping processing of message HoldQueueStatusInfo"), std::string::npos);

    // InitialLoadFinished goes to the owner's handler directly, not through the window, and the
    // layer logs it.
    m_window.m_received.clear();
    Feed(CQWDMessage(InitialLoadFinished));
    EXPECT_EQ(m_window.m_nLoadCalls, 1);
    EXPECT_NE(log.Text().find("(Client 11001) Message received: InitialLoadFinished"), std::string::npos);
    EXPECT_TRUE(m_window.m_received.empty());

    for (const Case& c : cases)
    {
        m_window.m_received.clear();
        Feed(CQWDMessage(c.id));
        EXPECT_EQ(m_window.m_received.size(), 1u) << "after the load, id " << c.id;
    }
    // Loads still stay inside the layer.
    m_window.m_received.clear();
    LoadSite();
    EXPECT_TRUE(m_window.m_received.empty());

    // The load has to be taken over again (the PBX link went down): the gate closes again.
    m_window.m_bLoaded = false;
    m_window.m_received.clear();
    Feed(CQWDMessage(CallInfoSystem));
    EXPECT_TRUE(m_window.m_received.empty());
}

TEST_F(ComlinkFixture, StatusMessagesGoToTheDirectoryBeforeTheLoadAndWithTheirRecordToTheOwnerAfter)
{
    LoadSite();
    ASSERT_FALSE(m_window.IsInitialLoadFinished());
    LogCapture log;
    // Before the load the layer keeps the directory current, and the owner hears nothing of it.
    Feed(ExtensionStatus({{11001, 7}, {19999, 4}, {11003, 2}}));
    Feed(LineStatus(51, 4, 1));
    Feed(LineStatus(99, 4, 1)); // unknown line: nothing changes
    EXPECT_TRUE(m_window.m_received.empty());
    EXPECT_EQ(m_site.FindExtension(11001)->nStatus, 7);
    EXPECT_EQ(m_site.FindExtension(11003)->nStatus, 2);
    EXPECT_EQ(m_site.FindExtension(19999), nullptr);
    ASSERT_NE(m_site.FindLine(51), nullptr);
    EXPECT_EQ(m_site.FindLine(51)->nStatus, 4);
    EXPECT_TRUE(m_site.FindLine(51)->bInbound);
    EXPECT_EQ(m_site.FindLine(99), nullptr);
    EXPECT_TRUE(log.Contains("Message received: ExtensionStatusChanged"));
    EXPECT_FALSE(log.Contains("Skipping processing of message ExtensionStatusChanged"));
    // The load is made of the directory as it now is.
    Feed(CQWDMessage(InitialLoadFinished));
    ASSERT_TRUE(m_window.IsInitialLoadFinished());

    // After the load the owner is handed each status with the record the layer read of it, every
    // entry as sent, and updates the directory itself.
    Feed(ExtensionStatus({{11001, 5}, {19999, 4}, {11003, 4}}));
    ASSERT_EQ(m_window.m_received.size(), 1u);
    EXPECT_EQ(m_window.m_statusSeen, 7); // the layer leaves the status to the owner
    ASSERT_TRUE(m_window.m_readExtensionStatus.has_value());
    EXPECT_FALSE(m_window.m_readLineStatus.has_value());
    ASSERT_EQ(m_window.m_readExtensionStatus->entries.size(), 3u);
    EXPECT_EQ(static_cast<long>(m_window.m_readExtensionStatus->entries[1].url), 19999);
    EXPECT_EQ(m_window.m_readExtensionStatus->entries[2].status, 4);
    EXPECT_EQ(m_site.FindExtension(11003)->nStatus, 4);

    Feed(LineStatus(51, 1, 0));
    ASSERT_TRUE(m_window.m_readLineStatus.has_value());
    EXPECT_FALSE(m_window.m_readExtensionStatus.has_value());
    EXPECT_EQ(static_cast<long>(m_window.m_readLineStatus->lineNumber), 51);
    EXPECT_EQ(m_window.m_readLineStatus->status, 1);
    EXPECT_EQ(m_window.m_readLineStatus->inbound, 0);
    EXPECT_FALSE(m_site.FindLine(51)->bInbound);
    Feed(LineStatus(99, 4, 1)); // unknown line: still handed on
    EXPECT_EQ(m_window.m_received.size(), 3u);
    // Any other message comes without a record.
    Feed(CQWDMessage(CallerId));
    EXPECT_FALSE(m_window.m_readLineStatus.has_value());
    EXPECT_FALSE(m_window.m_readExtensionStatus.has_value());
}

TEST_F(ComlinkFixture, TheStatusUpdateReturnsWhatEachReportDidToTheTable)
{
    LoadSite();
    auto extensions = [](std::vector<std::pair<int, int>> pairs)
    {
        ConsoleProtocol::SExtensionStatusChanged changed;
        for (const auto& [url, status] : pairs)
            changed.entries.push_back({url, status});
        return changed;
    };
    // {party, reported, previous, kept, recorded}
    auto ext = [](int party, int reported, int previous, int status, bool recorded)
    {
        SPartyStatusChange change;
        change.party = party;
        change.reported = reported;
        change.previous = previous;
        change.status = status;
        change.bRecorded = recorded;
        return change;
    };
    // One update after the other, each with what it did, in the message's order.
    const struct
    {
        const char* name;
        std::vector<std::pair<int, int>> update;
        std::vector<SPartyStatusChange> changes;
        std::vector<bool> isChange;
    } cases[] = {
        {"a new status", {{11001, 7}}, {ext(11001, 7, 1, 7, true)}, {true}},
        {"the same status again: told, no change", {{11001, 7}}, {ext(11001, 7, 7, 7, true)}, {false}},
        {"an id the table does not have", {{19999, 4}}, {ext(19999, 4, 0, 4, false)}, {false}},
        {"two in one message", {{11003, 4}, {11001, 2}}, {ext(11003, 4, 1, 4, true), ext(11001, 2, 7, 2, true)},
         {true, true}},
        {"one party twice: both steps, in order",
         {{11003, 5}, {11003, 2}},
         {ext(11003, 5, 4, 5, true), ext(11003, 2, 5, 2, true)},
         {true, true}},
        {"unknown after a known status is kept as off hook",
         {{11001, ExtensionUnknown}},
         {ext(11001, ExtensionUnknown, 2, ExtensionOffHook, true)},
         {true}},
        {"invalid likewise", {{11003, ExtensionInvalid}}, {ext(11003, ExtensionInvalid, 2, ExtensionOffHook, true)},
         {true}},
        {"a remote extension", {{21001, 4}}, {ext(21001, 4, 0, 4, true)}, {true}},
        {"a ring group", {{30001, 2}}, {ext(30001, 2, 0, 2, true)}, {true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<SPartyStatusChange> changes = m_site.Apply(extensions(c.update));
        EXPECT_EQ(changes, c.changes);
        for (size_t i = 0; i < changes.size() && i < c.isChange.size(); ++i)
            EXPECT_EQ(changes[i].IsChange(), c.isChange[i]) << i;
    }
    EXPECT_EQ(m_site.ExtensionStatus(11001), ExtensionOffHook);
    EXPECT_EQ(m_site.ExtensionStatus(21001), 4);
    EXPECT_EQ(m_site.ExtensionStatus(30001), 2);
    EXPECT_EQ(m_site.ExtensionStatus(19999), 0);
    // An extension that was never known stays unknown.
    Feed(ExtensionLoad({{11004, "201", "New", ExtensionUnknown, "204"}}));
    EXPECT_EQ(m_site.Apply(extensions({{11004, ExtensionUnknown}})),
              (std::vector<SPartyStatusChange>{ext(11004, ExtensionUnknown, ExtensionUnknown, ExtensionUnknown, true)}));

    ConsoleProtocol::SLineStatusChanged line;
    line.lineNumber = 51;
    line.status = 4;
    line.inbound = 1;
    auto lineChange = [](int party, int reported, int previous, bool recorded)
    {
        SPartyStatusChange change;
        change.bLine = true;
        change.party = party;
        change.reported = change.status = reported;
        change.previous = previous;
        change.bRecorded = recorded;
        return change;
    };
    const int before = m_site.FindLine(51)->nStatus;
    EXPECT_EQ(m_site.Apply(line), (std::vector<SPartyStatusChange>{lineChange(51, 4, before, true)}));
    EXPECT_EQ(m_site.LineStatus(51), 4);
    line.inbound = 0; // the inbound flag follows each report, the status is no change
    EXPECT_FALSE(m_site.Apply(line).at(0).IsChange());
    EXPECT_FALSE(m_site.FindLine(51)->bInbound);
    line.lineNumber = 99;
    EXPECT_EQ(m_site.Apply(line), (std::vector<SPartyStatusChange>{lineChange(99, 4, 0, false)}));
    EXPECT_EQ(m_site.LineStatus(99), 0);
}

TEST_F(ComlinkFixture, DuplicateUrlsActOnTheFirstEntryOnly)
{
    Feed(ExtensionLoad({{11001, "201", "First", 1, "201"}, {11001, "201", "Second", 1, "209"}}));
    Feed(ExtensionStatus({{11001, 5}}));
    EXPECT_EQ(m_site.Extensions()[0].nStatus, 5);
    EXPECT_EQ(m_site.Extensions()[1].nStatus, 1);
    ASSERT_NE(m_site.FindExtension(11001), nullptr);
    EXPECT_EQ(m_site.FindExtension(11001)->userName, "First");
    EXPECT_EQ(m_site.GetLEXTDialNumber(11001), "201");
}

TEST_F(ComlinkFixture, LookupsByIdFollowEveryChangeOfTheTables)
{
    Feed(ExtensionLoad({{11001, "201", "bravo", 1, "200"}, {11002, "201", "Alpha", 1, "1000"}}));
    Feed(LineLoad({{11, "CO 1", 1, 0, 0}, {51, "VoIP 1", 1, 0, 1}}));
    ASSERT_NE(m_site.FindExtension(11002), nullptr);
    EXPECT_EQ(m_site.FindExtension(11002)->userName, "Alpha");
    EXPECT_EQ(m_site.FindLine(51)->lineType, 1);

    // Sorting moves the entries; a status change still reaches the right one.
    m_site.SortExtensions(true);
    Feed(ExtensionStatus({{11001, 7}}));
    EXPECT_EQ(m_site.FindExtension(11001)->userName, "bravo");
    EXPECT_EQ(m_site.FindExtension(11001)->nStatus, 7);
    EXPECT_EQ(m_site.FindExtension(11002)->nStatus, 1);

    // A new load replaces the tables and what the look-ups find.
    Feed(ExtensionLoad({{11003, "201", "Charlie", 1, "203"}}));
    Feed(LineLoad({{51, "PRI?", 1, 0, 2}, {901, "PRI 1", 1, 0, 2}}));
    EXPECT_EQ(m_site.FindExtension(11001), nullptr);
    EXPECT_EQ(m_site.GetLEXTDialNumber(11003), "203");
    EXPECT_EQ(m_site.FindLine(11), nullptr);
    EXPECT_EQ(m_site.FindLine(51)->lineType, 2);
    Feed(LineStatus(901, 7, 1));
    EXPECT_EQ(m_site.FindLine(901)->nStatus, 7);

    m_site.Clear();
    EXPECT_EQ(m_site.FindExtension(11003), nullptr);
    EXPECT_EQ(m_site.FindLine(901), nullptr);
}

TEST_F(ComlinkFixture, LineLoads)
{
    Feed(LineLoad({{11, "  CO 1 ", 1, 1, 0}, {12, "Dead", 13, 0, 0}, {901, "PRI 1", 2, 0, 2}}));
    ASSERT_EQ(m_site.Lines().size(), 2u);
    EXPECT_EQ(m_site.Lines().front().lineName, "CO 1");
    EXPECT_TRUE(m_site.Lines().front().bInbound);
    EXPECT_EQ(m_site.Lines().back().lineType, 2);
    EXPECT_EQ(m_site.LineNumbers(), (std::vector<int>{11, 901}));

    // The inactive line is in no table, and its status changes nothing.
    Feed(LineStatus(12, 1, 0));
    EXPECT_EQ(m_site.FindLine(12), nullptr);

    // A second load replaces the lines but the line numbers only grow.
    Feed(LineLoad({{21, "CO 9", 1, 0, 0}}));
    ASSERT_EQ(m_site.Lines().size(), 1u);
    EXPECT_EQ(m_site.LineNumbers(), (std::vector<int>{11, 901, 21}));
    m_site.Clear();
    EXPECT_TRUE(m_site.Lines().empty());
    EXPECT_EQ(m_site.LineNumbers().size(), 3u);
}

TEST_F(ComlinkFixture, ResourceLoads)
{
    Feed(ResourceLoad(
        InitialRingGroupLoad,
        {{300, "  Sales  ", "30000"}, {301, "Bad", "29999"}, {302, "Text", "abc"}, {309, "Last", "30009"}}));
    ASSERT_EQ(m_site.RingGroups().size(), 2u);
    EXPECT_EQ(m_site.RingGroups()[0].szName, "Sales");
    EXPECT_EQ(m_site.RingGroups()[1].nNumber, 309);

    Feed(ResourceLoad(InitialHuntGroupLoad, {{400, " Hunt ", "81"}, {401, "Odd", "12345"}}));
    ASSERT_EQ(m_site.HuntGroups().size(), 2u); // every entry, unchanged
    EXPECT_EQ(m_site.HuntGroups()[0].szName, " Hunt ");

    Feed(ResourceLoad(InitialGeneralMailboxLoad, {{500, " Box ", " 41000 "}}));
    ASSERT_EQ(m_site.GeneralMailboxes().size(), 1u);
    EXPECT_EQ(m_site.GeneralMailboxes()[0].szURL, " 41000 ");

    Feed(ResourceLoad(InitialRemoteExtensionLoad, {{600, " Branch ", "  21001  "}}));
    ASSERT_EQ(m_site.RemoteExtensions().size(), 1u);
    EXPECT_EQ(m_site.RemoteExtensions()[0].szURL, "21001");     // URL trimmed
    EXPECT_EQ(m_site.RemoteExtensions()[0].szName, " Branch "); // name as received

    // Each load replaces its table.
    Feed(ResourceLoad(InitialRingGroupLoad, {}));
    EXPECT_TRUE(m_site.RingGroups().empty());
    EXPECT_EQ(m_site.HuntGroups().size(), 2u);
}

TEST_F(ComlinkFixture, CountsAreBoundedByTheElementsPresent)
{
    LogCapture log;
    // A count far beyond what the message carries: only the entries present are read.
    CQWDMessage huge = ExtensionLoad({{11001, "201", "A", 1, "201"}, {11002, "201", "B", 1, "202"}});
    huge.SetAt(0, 2147483647);
    Feed(huge);
    EXPECT_EQ(m_site.Extensions().size(), 2u);
    EXPECT_TRUE(log.Contains("InitialExtensionLoad announces 2147483647 entries but carries 2"));

    // Only whole entries are read: a partly present last group is left out.
    CQWDMessage partial = ResourceLoad(InitialHuntGroupLoad, {{400, "Full", "81"}});
    partial.Add(401);
    partial.SetAt(0, 5);
    Feed(partial);
    ASSERT_EQ(m_site.HuntGroups().size(), 1u);
    EXPECT_EQ(m_site.HuntGroups()[0].nNumber, 400);
    EXPECT_TRUE(log.Contains("InitialHuntGroupLoad announces 5 entries but carries 1"));

    // Counts of zero or less, and a message with only its count.
    for (int count : {0, -1, -2147483647 - 1})
    {
        CQWDMessage lines = LineLoad({{11, "CO", 1, 0, 0}});
        lines.SetAt(0, count);
        Feed(lines);
        EXPECT_TRUE(m_site.Lines().empty()) << count;
    }
    CQWDMessage bare(InitialRingGroupLoad);
    bare.Add(1000000);
    Feed(bare);
    EXPECT_TRUE(m_site.RingGroups().empty());
    Feed(CQWDMessage(InitialRemoteExtensionLoad)); // not even a count
    EXPECT_TRUE(m_site.RemoteExtensions().empty());

    CQWDMessage status = ExtensionStatus({{11001, 9}});
    status.SetAt(0, 1000000);
    Feed(status);
    EXPECT_EQ(m_site.Extensions()[0].nStatus, 9);
    Feed(CQWDMessage(LineStatusChanged)); // no elements at all
}

TEST_F(ComlinkFixture, DialNumberAndUrlTranslations)
{
    LoadSite();
    // A ring group whose number is also a local extension's display number.
    Feed(ResourceLoad(InitialRingGroupLoad, {{300, "Sales", "30000"}, {202, "Clash", "30005"}}));
    struct ToUrl
    {
        const char* dial;
        int url;
    } toUrl[] = {
        {"201", 11001},  {"202", 11002}, // the local extension wins over the ring group
        {"1000", 11003}, {"600", 21001}, {"500", 41000},
        {"300", 30000},  {"400", 0}, // hunt groups are not searched
        {"999", 0},      {"", 0},        {"0201", 0},
    };
    LogCapture log;
    for (const ToUrl& c : toUrl)
        EXPECT_EQ(m_site.GetURLForDialNumber(c.dial), c.url) << c.dial;
    EXPECT_TRUE(log.Contains("got request for dial number not tied to a URL '999'"));
    EXPECT_TRUE(log.Contains("[LOG_ERR]"));

    int url = -1;
    EXPECT_TRUE(m_site.GetREXTURLForDialNumber(" 600", &url)); // atoi of the text
    EXPECT_EQ(url, 21001);
    EXPECT_FALSE(m_site.GetLEXTURLForDialNumber(" 201", &url)); // exact text for local extensions

    struct ToDial
    {
        int url;
        const char* dial;
    } toDial[] = {
        {11001, "201"}, {11003, "1000"}, {21001, "600"}, {41000, "500"},
        {30000, "300"}, {11100, ""}, // a local extension that is not in the table: empty, no log line
        {81, ""},                    // a hunt group: unexpected kind
        {12, ""},
    };
    LogCapture log2;
    for (const ToDial& c : toDial)
        EXPECT_EQ(m_site.GetDialNumberForURL(c.url), c.dial) << c.url;
    std::string text = log2.Text();
    EXPECT_NE(text.find("got request for unexpected resource type 81"), std::string::npos);
    EXPECT_NE(text.find("got request for unexpected resource type 12"), std::string::npos);
    EXPECT_EQ(text.find("unexpected resource type 11100"), std::string::npos);
}

TEST_F(ComlinkFixture, SortingByNumberAndByName)
{
    Feed(ExtensionLoad({{11001, "201", "bravo", 1, "200"},
                        {11002, "201", "Alpha", 1, "1000"},
                        {11003, "201", "alpha", 1, "30"},
                        {11004, "201", "Charlie", 1, "200"}}));
    Feed(ResourceLoad(
        InitialRemoteExtensionLoad,
        {{700, "", "21003"}, {600, "zulu", "21001"}, {650, "", "21002"}, {610, "Yankee", "21004"}}));
    Feed(ResourceLoad(InitialRingGroupLoad, {{302, "b", "30002"}, {300, "B", "30000"}, {301, "a", "30001"}}));
    Feed(ResourceLoad(InitialHuntGroupLoad, {{9, "z", "9"}, {1, "a", "81"}}));

    auto urls = [](const std::vector<CSiteDirectory::ExtensionEntry>& table)
    {
        std::vector<int> out;
        for (const auto& e : table)
            out.push_back(e.nExtensionURL);
        return out;
    };
    auto numbers = [](const std::vector<CSiteDirectory::ResourceEntry>& table)
    {
        std::vector<int> out;
        for (const auto& e : table)
            out.push_back(e.nNumber);
        return out;
    };

    m_site.SortExtensions(true);
    // Display numbers as text: "1000" < "200" < "30"; equal keys keep their order.
    EXPECT_EQ(urls(m_site.Extensions()), (std::vector<int>{11002, 11001, 11004, 11003}));
    EXPECT_EQ(numbers(m_site.RemoteExtensions()), (std::vector<int>{600, 610, 650, 700}));
    EXPECT_EQ(numbers(m_site.RingGroups()), (std::vector<int>{300, 301, 302}));
    EXPECT_EQ(numbers(m_site.HuntGroups()), (std::vector<int>{9, 1})); // never sorted

    m_site.SortExtensions(false);
    // Case-insensitive names; "Alpha" and "alpha" keep their present order.
    EXPECT_EQ(urls(m_site.Extensions()), (std::vector<int>{11002, 11003, 11001, 11004}));
    // Empty names first, by number among themselves.
    EXPECT_EQ(numbers(m_site.RemoteExtensions()), (std::vector<int>{650, 700, 610, 600}));
    EXPECT_EQ(numbers(m_site.RingGroups()), (std::vector<int>{301, 300, 302}));
}

TEST(Comlink, WithoutOwnerNothingIsForwarded)
{
    LogCapture log;
    CComlink comlink(nullptr);
    CQWDMessage message(CallerId);
    comlink.OnMessage(message);
    CQWDMessage finished(InitialLoadFinished);
    comlink.OnMessage(finished);
    CQWDMessage load = ExtensionLoad({{11001, "201", "Reception", 1, "201"}});
    comlink.OnMessage(load); // read, and dropped: there is no directory to hand it to
    EXPECT_TRUE(log.Contains("(Client 0) Message received: InitialExtensionLoad"));
    EXPECT_TRUE(log.Contains("(Client 0) Message received: CallerId"));
}
