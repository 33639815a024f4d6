// The site state: what a PBX event, applied by the PBX link, publishes as change sets (a table of
// event -> change sets), and the state a console being admitted reads.
#include "SiteState.h"
#include "AdmittedSide.h"
#include "CBoxConnector.h"
#include "CSimPbx.h"
#include "PbxFrames.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One change as text, e.g. "Ext(11001:4)", "Line(11:4,in)", "Side(1,11001>11,2,name/number)".
std::string Describe(const SiteChange::Any& change)
{
    std::ostringstream text;
    std::visit(
        [&text](const auto& c)
        {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, SiteChange::ExtensionStatus>)
            {
                text << "Ext(";
                for (size_t i = 0; i < c.entries.size(); ++i)
                    text << (i ? "," : "") << c.entries[i].first << ":" << c.entries[i].second;
                text << ")";
            }
            else if constexpr (std::is_same_v<T, SiteChange::LineStatus>)
                text << "Line(" << c.lineNumber << ":" << c.status << (c.inbound ? ",in" : ",out") << ")";
            else if constexpr (std::is_same_v<T, SiteChange::ParkSlots>)
            {
                text << "Park(";
                const char* separator = "";
                for (const auto& [slot, party] : c.slots)
                    text << separator << slot << ":" << party, separator = ",";
                text << ")";
            }
            else if constexpr (std::is_same_v<T, SiteChange::HoldQueues>)
            {
                text << "Hold(";
                const char* separator = "";
                for (const auto& [extension, items] : c.queues)
                {
                    text << separator << extension << ":";
                    for (const HoldQueueItem& item : items)
                        text << item.m_number << (item.m_bQueued ? "Q" : "H");
                    separator = ",";
                }
                text << ")";
            }
            else if constexpr (std::is_same_v<T, SiteChange::CallerIds>)
            {
                text << "Cid(";
                for (size_t i = 0; i < c.entries.size(); ++i)
                    text << (i ? "," : "") << c.entries[i].m_nPhoneID << ":" << c.entries[i].m_szNumber << "/"
                         << c.entries[i].m_szLabel;
                text << ")";
            }
            else if constexpr (std::is_same_v<T, SiteChange::Relationships>)
            {
                text << "Rel(";
                for (size_t i = 0; i < c.triples.size(); ++i)
                    text << (i ? ";" : "") << c.triples[i].party1 << "," << c.triples[i].party2 << ","
                         << c.triples[i].callType;
                text << ")";
            }
            else if constexpr (std::is_same_v<T, SiteChange::CallSide>)
                text << "Side(" << c.status << "," << c.party << ">" << c.otherParty << "," << c.callType
                     << "," << c.name << "/" << c.number << ")";
            else if constexpr (std::is_same_v<T, SiteChange::CallRemoved>)
                text << "Removed(" << c.userParty << "<" << c.removedParty << ")";
            else if constexpr (std::is_same_v<T, SiteChange::PartyCalls>)
            {
                text << "Calls(";
                for (size_t i = 0; i < c.entries.size(); ++i)
                    text << (i ? " " : "") << c.entries[i].party << ":" << PartyCallRoleName(c.entries[i].role)
                         << ">" << c.entries[i].otherParty;
                text << ")";
            }
        },
        change);
    return text.str();
}

// Every change set delivered, one line each ("Ext(11001:4) Side(...)"), and every CallSide whole.
class CRecordingSubscriber : public ISiteStateSubscriber
{
public:
    void OnSiteChanges(const SiteChangeSet& changes) override
    {
        std::string line;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const SiteChange::Any& change : changes)
        {
            line += (line.empty() ? "" : " ") + Describe(change);
            if (const auto* side = std::get_if<SiteChange::CallSide>(&change))
                m_sides.push_back(*side);
        }
        m_sets.push_back(line);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_sets, {});
    }
    // The sets published since the last take, one per line.
    std::string TakeText()
    {
        std::string text;
        for (const std::string& set : Take())
            text += set + "\n";
        return text;
    }
    std::vector<SiteChange::CallSide> TakeSides()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_sides, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_sets;
    std::vector<SiteChange::CallSide> m_sides;
};

// A PBX link that is never opened, fed events straight into its handlers, applying them to the
// site state.
class CEventConnector : public CBoxConnector
{
public:
    explicit CEventConnector(CSiteState& site) : CBoxConnector(CBoxLinkServices{nullptr, &site, nullptr}) {}
    void Event(const std::string& text) { ProcessPVEvent(CString(text)); }
    void Reply(const std::string& text) { ProcessPVResponse(CString(text)); }
    // Frames as one receive from the socket brings them.
    void Receive(const std::string& bytes) { ProcessReceivedData(bytes.data(), bytes.size()); }
};

const int kLine11 = Entity(2, 1, 1);
const int kLine12 = Entity(2, 1, 2);
const int kExt11001 = Entity(4, 1, 1);
const int kExt11002 = Entity(4, 1, 2);
const int kExt11003 = Entity(4, 1, 3);
const int kRingGroup = Entity(10, 1, 0);
const int kPark500 = Entity(9, 1, 0);
const int kPark501 = Entity(9, 1, 1);
const int kGeneralMailbox = Entity(8, 1, 0); // 41000

// A site state with the PBX link that applies the events to it and a subscriber; the first
// statuses of two extensions and two lines are taken as they are (nothing is a change yet).
struct Site
{
    Site()
    {
        state.Subscribe(&subscriber);
        connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kLine11, 0}, {kLine12, 0}}));
        subscriber.Take();
    }
    ~Site() { state.Unsubscribe(&subscriber); }

    CSiteState state;
    CRecordingSubscriber subscriber;
    CEventConnector connector{state};
};

std::string Ext(int url, int status)
{
    return "Ext(" + std::to_string(url) + ":" + std::to_string(status) + ")";
}

// The relationship table, "{to,from}" per entry in table order.
std::string Table(CSiteState& state)
{
    std::ostringstream text;
    for (const RelationshipStatusStruct& r : state.GetRelationships())
        text << "{" << r.ToID << "," << r.FromID << "}";
    return text.str();
}
} // namespace

// What each PBX event publishes, after the events before it in the same case. The calls between
// parties show the rules as they stand: a call whose status a line's or extension's change
// updates is sent again by the clean-up that runs on the list before the update, and an ended call
// is removed once per rule that finds it ended.
TEST(SiteStateTest, EventsPublishTheirChangeSets)
{
    TestRoot root;
    struct Case
    {
        const char* name;
        std::vector<std::string> before;
        std::string event;
        std::vector<std::string> expected;
    };
    auto side = [](int status, int party, int other, int callType)
    {
        return "Side(" + std::to_string(status) + "," + std::to_string(party) + ">" + std::to_string(other) +
               "," + std::to_string(callType) + ",/)";
    };
    auto pair = [&side](int status, int party, int other, int callType)
    { return side(status, party, other, callType) + " " + side(status, other, party, callType); };
    auto line = [](int number, int status, bool inbound) {
        return "Line(" + std::to_string(number) + ":" + std::to_string(status) + (inbound ? ",in)" : ",out)");
    };
    auto exts = [](std::vector<std::pair<int, int>> entries)
    {
        std::string text = "Ext(";
        for (size_t i = 0; i < entries.size(); ++i)
            text +=
                (i ? "," : "") + std::to_string(entries[i].first) + ":" + std::to_string(entries[i].second);
        return text + ")";
    };
    const std::string ended11001And11002 = "Removed(11002<11001) Removed(11001<11002)";
    const std::vector<Case> cases{
        {"an extension goes off hook", {}, StatusPacket({{kExt11001, 1}}), {Ext(11001, ExtensionOffHook)}},
        {"do not disturb is the flag, whatever the state",
         {},
         StatusPacket({{kExt11002, 0, true}}),
         {Ext(11002, ExtensionDND)}},
        {"the same status again is no change",
         {StatusPacket({{kExt11001, 1}})},
         StatusPacket({{kExt11001, 1}}),
         {}},
        {"a return to unknown is never published",
         {StatusPacket({{kExt11001, 1}})},
         StatusPacket({{kExt11001, 13}}),
         {}},
        {"a line rings inbound",
         {},
         StatusPacket({{kLine11, 4, true}}),
         {line(11, LineRinging, true) + " Calls(11:Ringing>0)"}},
        {"a line rings an extension: the statuses, then the call from both sides and the table",
         {},
         StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 5, false, kLine11}}),
         {Ext(11001, ExtensionRinging) + " Calls(11001:Ringing>0)", line(11, LineRinging, true) + " Calls(11:Ringing>0)",
          pair(RelationshipRinging, 11001, 11, CallTypeInbound) + " Rel(11001,11,2) Calls(11:Ringing>11001 11001:Ringing>11)"}},
        {"the answered call is connected once the line's status is published",
         {StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 5, false, kLine11}})},
         StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}),
         {Ext(11001, ExtensionConnected) + " Calls(11001:Talking>11)",
          pair(RelationshipConnected, 11001, 11, CallTypeInbound) + " " +
              pair(RelationshipConnected, 11001, 11, CallTypeInbound) + " " + line(11, LineConnected, true) +
              " Calls(11:Talking>11001)"}},
        {"an intercom call that is hung up ends for the consoles of both",
         {StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}})},
         StatusPacket({{kExt11001, 0}, {kExt11002, 0}}),
         {ended11001And11002 + " Removed(11001<11002) Removed(11002<11001) " + ended11001And11002 + " " +
          exts({{11001, ExtensionOnHook}, {11002, ExtensionOnHook}}) + " " + ended11001And11002 +
          " Calls(11001:None>0 11002:None>0)"}},
        {"a party parked in a slot: the slot before the statuses",
         {},
         StatusPacket({{kExt11001, 10, false, kPark500}}),
         {"Park(500:11001)", Ext(11001, ExtensionParked) + " Calls(11001:ParkedBy>0)"}},
        // The other member's call ends as its row leaves the table and as the line that started it
        // is answered by another, then with the member's status.
        {"the ring group's members are told when one of them answers",
         {StatusPacket({{kLine11, 4, true, kRingGroup}, {kExt11001, 5, false, kLine11}, {kExt11002, 5, false, kLine11}})},
         StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}, {kExt11001, 0}}),
         {"Removed(30000<11) Calls(11:Ringing>11002 11001:Ringing>0)",
          "Removed(11001<11) Removed(11<11001) Removed(11001<11) Removed(11<11001) " +
              exts({{11001, ExtensionOnHook}, {11002, ExtensionConnected}}) +
              " Removed(11001<11) Removed(11<11001) Calls(11001:None>0 11002:Talking>11)",
          pair(RelationshipConnected, 11002, 11, CallTypeInbound) + " " +
              pair(RelationshipConnected, 11002, 11, CallTypeInbound) + " " + line(11, LineConnected, true) +
              " Calls(11:Talking>11002)"}},
        {"a hold-status report: the slots, then the queues",
         {},
         "HOLDSTATUS=1:500=11*501=E**",
         {"Park(500:11,501:-1)", "Hold()"}},
        {"a line held at an extension: the call and the table, then the slots and the queues",
         {StatusPacket({{kLine11, 6, true}})},
         "HOLDSTATUS=1:2=11-H**",
         {"Calls(11:HeldBy>11002)", pair(RelationshipHolding, 11002, 11, CallTypeInbound) + " Rel(11002,11,2)",
          "Park()", "Hold(11002:11H)"}},
        {"a caller id",
         {},
         "CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r",
         {"Cid(11:5551234/Smith)"}},
        {"an event that stores no caller id publishes the stored ones",
         {"CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r"},
         "LINE=12 no outgoing",
         {"Cid(11:5551234/Smith)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Site site;
        for (const std::string& event : c.before)
            site.connector.Event(event);
        site.subscriber.Take();
        site.connector.Event(c.event);
        EXPECT_EQ(site.subscriber.Take(), c.expected);
    }
}

// What a console being admitted reads: the statuses last published, not the tables' newer ones.
// The events of one receive reach the subscribers as one change set, in their order; a frame
// that is not such an event (a reply) first lets out what came before it. A publication of
// another thread meanwhile lets out what is held first, so the order never turns.
TEST(SiteStateTest, TheEventsOfOneReceiveArePublishedTogether)
{
    TestRoot root;
    Site site;
    site.connector.Receive(Frame(3, StatusPacket({{kExt11001, 1}})) + Frame(3, StatusPacket({{kExt11002, 1}})));
    EXPECT_EQ(site.subscriber.Take(), (std::vector<std::string>{Ext(11001, ExtensionOffHook) + " " +
                                                                Ext(11002, ExtensionOffHook)}));

    site.connector.Receive(Frame(3, StatusPacket({{kExt11001, 0}})) + Frame(2, "\r\nOK") +
                           Frame(3, StatusPacket({{kExt11002, 0}})));
    EXPECT_EQ(site.subscriber.Take(),
              (std::vector<std::string>{Ext(11001, ExtensionOnHook), Ext(11002, ExtensionOnHook)}));

    site.state.BeginPublicationBatch();
    site.connector.Event(StatusPacket({{kExt11001, 1}}));
    EXPECT_TRUE(site.subscriber.Take().empty()) << "held until the batch ends";
    std::thread other([&] { site.connector.Event(StatusPacket({{kExt11002, 1}})); });
    other.join();
    EXPECT_EQ(site.subscriber.Take(),
              (std::vector<std::string>{Ext(11001, ExtensionOffHook), Ext(11002, ExtensionOffHook)}));
    site.state.EndPublicationBatch();
    EXPECT_TRUE(site.subscriber.Take().empty());
}

TEST(SiteStateTest, ReadsShowWhatWasPublished)
{
    TestRoot root;
    Site site;
    CSiteState& state = site.state;
    EXPECT_EQ(state.GetExtensionStatus(11001), ExtensionOnHook);
    EXPECT_EQ(state.GetLineStatus(11), LineOnHook);
    EXPECT_EQ(state.GetLineStatus(19), -1) << "not a line";
    EXPECT_EQ(state.GetExtensionStatus(11003), ExtensionUnknown) << "never reported";

    state.SetExtensionStatus(0, 0, ExtensionConnected);
    state.SetLineStatus(1, 8, LineRinging, true); // VoIP 61: box 2, jack 9
    EXPECT_EQ(state.GetExtensionStatus(11001), ExtensionOnHook) << "written, not yet published";
    EXPECT_TRUE(state.IsThereAnActiveStatus()) << "the activity follows the table";
    state.PublishExtensionStatus();
    state.PublishLineStatus();
    EXPECT_EQ(state.GetExtensionStatus(11001), ExtensionConnected);
    EXPECT_EQ(state.GetLineStatus(61), LineRinging);
    EXPECT_TRUE(state.GetLineStatusInbound(1, 8));
    EXPECT_EQ(site.subscriber.Take(),
              (std::vector<std::string>{Ext(11001, ExtensionConnected) + " Calls(11001:Talking>0)",
                                        "Line(61:" + std::to_string(LineRinging) + ",in) Calls(61:Ringing>0)"}));

    // Back to the start values; the next publication takes the tables again without a change of
    // status. The parties in a call before are in none now: once both tables are taken again,
    // the consoles are told so.
    state.ResetStatuses();
    state.ResetAllStatusArrays();
    EXPECT_EQ(state.GetExtensionStatus(11001), ExtensionUnknown);
    EXPECT_EQ(state.GetLineStatus(11), -1);
    EXPECT_FALSE(state.IsThereAnActiveStatus());
    state.PublishExtensionStatus();
    EXPECT_TRUE(site.subscriber.Take().empty()) << "the lines' statuses are not known yet";
    state.PublishLineStatus();
    EXPECT_EQ(site.subscriber.Take(), (std::vector<std::string>{"Calls(61:None>0 11001:None>0)"}));
    EXPECT_EQ(state.GetLineStatus(11), LineNotActive);
    EXPECT_TRUE(state.GetLineStatusInbound(1, 8)) << "inbound flags survive the reset";
}

TEST(SiteStateTest, IndexesOutsideTheTablesAreIgnored)
{
    TestRoot root;
    Site site;
    for (auto [unit, index] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 128}, {INT32_MIN, INT32_MAX}})
        site.state.SetExtensionStatus(unit, index, ExtensionConnected);
    for (auto [unit, index] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 66}})
    {
        site.state.SetLineStatus(unit, index, LineConnected, true);
        EXPECT_FALSE(site.state.GetLineStatusInbound(unit, index));
    }
    EXPECT_FALSE(site.state.IsThereAnActiveStatus());
    site.state.PublishExtensionStatus();
    site.state.PublishLineStatus();
    EXPECT_TRUE(site.subscriber.Take().empty());
}

TEST(SiteStateTest, CallerIdsOfALineEndWithItsCall)
{
    TestRoot root;
    Site site;
    site.connector.Event("CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r");
    site.connector.Event(StatusPacket({{kLine11, 4, true}}));
    ASSERT_EQ(site.state.CallerIds().entries.size(), 1u);
    site.connector.Event(StatusPacket({{kLine11, 0}}));
    EXPECT_TRUE(site.state.CallerIds().entries.empty());
    EXPECT_TRUE(site.state.GetCallInfo().empty());
}

// A caller handed on while another call waits: the one who handed it on takes the waiting call in
// the same packet that rings the new party. The call between the two ends with that packet, not
// when the new party answers, even while the hold queues still name a hold it ended; a call held
// against its holder, parked or in a mailbox stays. A
// parked call ends with the packet in which another extension takes it from its slot, whatever
// its parker does; rung back at its parker, or while its parker takes another call, it stays.
TEST(SiteStateTest, ACallItsPartiesLeftInOnePacketEnds)
{
    TestRoot root;
    enum { kOffHook = 2, kRinging = 5, kHolding = 6, kConnected = 7, kVoiceMail = 9, kParked = 10 };
    const int kVoiceMailBox = Entity(4, 1, 3); // 11003's mailbox
    struct Case
    {
        const char* name;
        std::string packet; // what follows 11001's call with line 11 (packets apart by "|")
        bool ended;
    } cases[] = {
        {"handed on to 11002 while line 12 rings",
         StatusPacket({{kLine11, kRinging, true, kExt11002},
                       {kExt11002, kRinging, false, kLine11},
                       {kExt11001, kRinging, false, kLine12},
                       {kLine12, kRinging, true, kExt11001}}),
         true},
        {"held, then handed to 11002 while 11001 takes line 12, the hold queue not yet emptied",
         StatusPacket({{kLine11, kHolding, true, kExt11001}, {kExt11001, kOffHook}}) + "|HOLDSTATUS=1:1=11-H**|" +
             StatusPacket({{kLine11, kRinging, true, kExt11002},
                           {kExt11002, kRinging, false, kLine11},
                           {kExt11001, kRinging, false, kLine12},
                           {kLine12, kRinging, true, kExt11001}}),
         true},
        {"held, and 11001 calls 11002",
         StatusPacket({{kLine11, kHolding, true, kExt11001},
                       {kExt11001, kRinging, false, kExt11002},
                       {kExt11002, kRinging, false, kExt11001}}),
         false},
        {"parked while line 12 rings",
         StatusPacket({{kLine11, kParked, true, kPark500},
                       {kExt11001, kRinging, false, kLine12},
                       {kLine12, kRinging, true, kExt11001}}),
         false},
        {"only line 11 reports", StatusPacket({{kLine11, kRinging, true, kExt11002}}), false},
        {"in 11003's mailbox while line 12 rings",
         StatusPacket({{kLine11, kVoiceMail, true, kVoiceMailBox},
                       {kExt11001, kRinging, false, kLine12},
                       {kLine12, kRinging, true, kExt11001}}),
         false},
        {"parked, then sent from its slot to 11002, which rings",
         StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11001, 0}}) + "|" +
             StatusPacket({{kLine11, kRinging, true, kExt11002}, {kExt11002, kRinging, false, kLine11}}),
         true},
        {"parked, then picked up from its slot by 11002",
         StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11001, 0}}) + "|" +
             StatusPacket({{kLine11, kConnected, true, kExt11002}, {kExt11002, kConnected, false, kLine11}}),
         true},
        {"parked, then rung back at 11001",
         StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11001, 0}}) + "|" +
             StatusPacket({{kLine11, kRinging, true, kExt11001}, {kExt11001, kRinging, false, kLine11}}),
         false},
        {"parked, then 11001 answers line 12",
         StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11001, 0}}) + "|" +
             StatusPacket({{kExt11001, kConnected, false, kLine12}, {kLine12, kConnected, true, kExt11001}}),
         false},
        // The extension that parked the line is busy with a call of its own when another takes
        // the line from its slot; the packet names only the line and its taker.
        {"parked just as line 12, queued for 11001, rings it, then picked up from its slot by 11002",
         StatusPacket({{kLine12, kHolding, true, kExt11001}}) +
             "|HOLDSTATUS=1:1=12-Q**|HOLDSTATUS=1:500=11*501=E**|" +
             StatusPacket({{kLine12, kRinging, true, kExt11001},
                           {kLine11, kParked, true, kPark500},
                           {kExt11001, kRinging, false, kLine12}}) +
             "|" +
             StatusPacket({{kLine11, kConnected, true, kExt11002}, {kExt11002, kConnected, false, kLine11}}) +
             "|HOLDSTATUS=1:500=E*501=E**",
         true},
        {"parked, 11001 holds line 12, then 11002 picks line 11 up from its slot",
         StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11001, 0}}) + "|" +
             StatusPacket({{kExt11001, kConnected, false, kLine12}, {kLine12, kConnected, true, kExt11001}}) +
             "|" +
             StatusPacket({{kLine12, kHolding, true, kExt11001}, {kExt11001, kHolding, false, kLine12}}) +
             "|HOLDSTATUS=1:1=12-H**|" +
             StatusPacket({{kLine11, kConnected, true, kExt11002}, {kExt11002, kConnected, false, kLine11}}),
         true},
        {"parked while line 12 rings 11001, then 11002 rings from line 12",
         StatusPacket({{kLine11, kParked, true, kPark500},
                       {kExt11001, kRinging, false, kLine12},
                       {kLine12, kRinging, true, kExt11001}}) +
             "|" +
             StatusPacket({{kExt11002, kRinging, false, kLine12}, {kLine12, kRinging, true, kExt11002}}),
         false},
    };
    // The call with line 11 as the PBX first reports it: the line before the extension, or the other
    // way round (as a whole report after a restart of the Communications Manager may list them).
    std::vector<std::pair<const Case*, bool>> runs;
    for (const bool lineFirst : {true, false})
        for (const Case& c : cases)
            runs.emplace_back(&c, lineFirst);
    for (const auto& [run, lineFirst] : runs)
    {
        const Case& c = *run;
        SCOPED_TRACE(std::string(c.name) + (lineFirst ? "" : ", the extension first reported"));
        Site site;
        const StatusReportEntry line{kLine11, kConnected, true, kExt11001};
        const StatusReportEntry extension{kExt11001, kConnected, false, kLine11};
        site.connector.Event(lineFirst ? StatusPacket({line, extension}) : StatusPacket({extension, line}));
        ASSERT_EQ(site.state.CallsOf(11001).size(), 1u);
        site.subscriber.Take();
        std::string packets = c.packet;
        for (size_t cut = packets.find('|'); !packets.empty(); cut = packets.find('|'))
        {
            site.connector.Event(packets.substr(0, cut));
            packets = cut == std::string::npos ? "" : packets.substr(cut + 1);
        }
        const std::string published = site.subscriber.TakeText();
        bool withLine11 = false;
        for (const CCallInfo& call : site.state.CallsOf(11001))
            withLine11 = withLine11 || call.m_caller1 == 11 || call.m_caller2 == 11;
        EXPECT_EQ(withLine11, !c.ended) << published;
        if (c.ended)
        {
            EXPECT_NE(published.find("Removed(11001<11)"), std::string::npos) << published;
            EXPECT_EQ(published.find("Side(1,11001>11"), std::string::npos) << "no longer shown ringing\n" << published;
        }
    }
}

// 11001 holds line 12 and talks with line 11 (taken from an orbit); line 11's caller hangs up: in one
// packet 11001 reads off hook again (it holds line 12) and line 11 on hook. The call with line 11
// ends, and never reads held on the way: the extensions' statuses are published before the lines',
// and the extension off hook beside the line's old status is no hold of that line.
TEST(SiteStateTest, ALinesCallWhoseCallerHangsUpWhileItsExtensionHoldsAnotherEndsWithoutReadingHeld)
{
    TestRoot root;
    enum { kOffHook = 2, kHolding = 6, kConnected = 7 };
    Site site;
    site.connector.Event(StatusPacket({{kLine12, kConnected, true, kExt11001}, {kExt11001, kConnected, false, kLine12}}));
    site.connector.Event(StatusPacket({{kLine12, kHolding, true, kExt11001}, {kExt11001, kOffHook}}));
    site.connector.Event("HOLDSTATUS=1:1=12-H**");
    site.connector.Event(StatusPacket({{kLine11, kConnected, true, kExt11001}, {kExt11001, kConnected, false, kLine11}}));
    ASSERT_EQ(site.state.GetRelationshipStatus(11001, 11), RelationshipConnected);
    site.subscriber.Take();
    site.connector.Event(StatusPacket({{kExt11001, kOffHook}, {kLine11, 0}}));
    const std::string published = site.subscriber.TakeText();
    EXPECT_NE(published.find("Removed(11001<11)"), std::string::npos) << published;
    EXPECT_EQ(published.find("Side(2,11001>11"), std::string::npos) << "read held on the way\n" << published;
    EXPECT_EQ(published.find("Side(2,11>11001"), std::string::npos) << "read held on the way\n" << published;
    bool withLine11 = false;
    for (const CCallInfo& call : site.state.CallsOf(11001))
        withLine11 = withLine11 || call.m_caller1 == 11 || call.m_caller2 == 11;
    EXPECT_FALSE(withLine11);
}

// 11001 talks with 11002 and parks it. Another extension that takes 11002 from its slot ends the
// call of 11001 and 11002, whether 11001 is idle by then or talks with a line of its own: two
// extensions that each talk with someone else are no call. Taken back by 11001, or still waiting
// in the slot while 11001 talks with the line, the call goes on.
TEST(SiteStateTest, AnExtensionTakenFromTheOrbitByAnotherLeavesItsParker)
{
    TestRoot root;
    enum { kRinging = 5, kConnected = 7, kParked = 10 };
    const std::string parkedWhileLine12Rings = StatusPacket({{kExt11002, kParked, false, kPark500},
                                                             {kExt11001, kRinging, false, kLine12},
                                                             {kLine12, kRinging, true, kExt11001}});
    const std::string line12Answered =
        StatusPacket({{kExt11001, kConnected, false, kLine12}, {kLine12, kConnected, true, kExt11001}});
    const std::string parkedAndIdle = StatusPacket({{kExt11002, kParked, false, kPark500}, {kExt11001, 0}});
    const std::string takenBy11003 =
        StatusPacket({{kExt11002, kConnected, false, kExt11003}, {kExt11003, kConnected, false, kExt11002}});
    const std::string takenBack =
        StatusPacket({{kExt11002, kConnected, false, kExt11001}, {kExt11001, kConnected, false, kExt11002}});
    struct Case
    {
        const char* name;
        std::vector<std::string> packets; // what follows 11001's call with 11002
        int parkerCall;                   // the status of the call of 11001 and 11002 then
    } cases[] = {
        {"taken by 11003 while 11001 talks with line 12",
         {parkedWhileLine12Rings, line12Answered, takenBy11003},
         RelationshipUnknown},
        {"taken by 11003 while 11001 is idle", {parkedAndIdle, takenBy11003}, RelationshipUnknown},
        {"still parked while 11001 talks with line 12",
         {parkedWhileLine12Rings, line12Answered},
         RelationshipParked},
        {"taken back by 11001", {parkedAndIdle, takenBack}, RelationshipConnected},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Site site;
        site.connector.Event(StatusPacket({{kExt11003, 0}}));
        site.connector.Event(
            StatusPacket({{kExt11001, kConnected, false, kExt11002}, {kExt11002, kConnected, false, kExt11001}}));
        site.subscriber.Take();
        for (const std::string& packet : c.packets)
            site.connector.Event(packet);
        const std::string published = site.subscriber.TakeText();
        int status = RelationshipUnknown;
        for (const CCallInfo& call : site.state.CallsOf(11002))
            if (call.m_caller1 == 11001 || call.m_caller2 == 11001)
                status = call.m_status;
        EXPECT_EQ(status, c.parkerCall) << published;
        if (c.parkerCall == RelationshipUnknown)
        {
            EXPECT_NE(published.find("Removed(11002<11001)"), std::string::npos) << published;
            EXPECT_EQ(published.find("Side(3,11002>11001"), std::string::npos) << "shown talking\n" << published;
            EXPECT_EQ(site.state.GetRelationshipStatus(11002, 11003), RelationshipConnected);
        }
    }
}

// A later caller-id event of the same caller fills only the fields it carries, in either form the
// PBX sends: a name fills the name of the number shown, the same number (however written) keeps the
// name. Another number is another caller, whose name is the event's own (the link's text for a
// missing name). The next call on the line starts from nothing.
TEST(SiteStateTest, ALaterCallerIdFillsOnlyWhatItCarriesForTheSameCaller)
{
    TestRoot root;
    // The incoming-call event of line 11 carrying the message (its checksum added).
    auto lineEvent = [](std::string bytes)
    {
        int sum = 0;
        for (unsigned char c : bytes)
            sum += c;
        bytes += static_cast<char>((256 - sum % 256) % 256);
        std::string hex;
        for (unsigned char c : bytes)
        {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", c);
            hex += pair;
        }
        return "LINE=11\r\nMESG=" + hex;
    };
    // MDMF: parameters 01 (date), 02 (number) and 07 (name), the absent ones left out.
    auto mdmf = [&](const std::string& number, const std::string& name)
    {
        std::string body = "\x01\x08" "12141200";
        if (!number.empty())
            body += "\x02" + std::string(1, static_cast<char>(number.size())) + number;
        if (!name.empty())
            body += "\x07" + std::string(1, static_cast<char>(name.size())) + name;
        return lineEvent("\x80" + std::string(1, static_cast<char>(body.size())) + body);
    };
    // SDMF: the date and the number, never a name.
    auto sdmf = [&](const std::string& number)
    { return lineEvent("\x04" + std::string(1, static_cast<char>(8 + number.size())) + "12141200" + number); };
    auto cid = [](const std::string& number, const std::string& name)
    { return "CID(0) Box = 1 Line = 1 Name = \"" + name + "\" Number = \"" + number + "\"\r"; };
    struct Case
    {
        const char* what;
        std::vector<std::string> events;
        std::string expected; // number/name
    } cases[] = {
        {"name only (cid)", {cid("5551234", "Smith"), cid("", "Jones")}, "5551234/Jones"},
        {"name only (mdmf)", {mdmf("5551234", "SMITH"), mdmf("", "JONES")}, "555-1234/JONES"},
        {"same number only (cid)", {cid("5551234", "Smith"), cid("5551234", "")}, "5551234/Smith"},
        {"same number only (mdmf)", {mdmf("5551234", "SMITH"), mdmf("5551234", "")}, "555-1234/SMITH"},
        {"same number only, written otherwise (sdmf)", {mdmf("6135557777", "WANDA WU"), sdmf("6135557777")},
         "613-555-7777/WANDA WU"},
        {"same number only, with the country code (cid)", {cid("6135550000", "Smith"), cid("16135550000", "")},
         "6135550000/Smith"},
        {"same number only, without the country code (mdmf)",
         {mdmf("16135557777", "WANDA WU"), mdmf("6135557777", "")}, "1-613-555-7777/WANDA WU"},
        // A CID form without a name has the text for a missing name, as the MDMF has.
        {"another number only (cid)", {cid("5551234", "Smith"), cid("5559876", "")}, "5559876/Unavailable"},
        {"another number only (mdmf)", {mdmf("5551234", "SMITH"), mdmf("5559876", "")}, "555-9876/Unavailable"},
        {"another number only (sdmf)", {mdmf("6135557777", "WANDA WU"), sdmf("6135550000")},
         "6135550000/<inbound>"},
        {"a name, then another number only", {cid("5551234", "Smith"), cid("", "Jones"), cid("5559876", "")},
         "5559876/Unavailable"},
        {"placeholders filled later", {mdmf("", "SMITH"), mdmf("5551234", "")}, "555-1234/SMITH"},
        {"both", {cid("5551234", "Smith"), cid("5559876", "Jones")}, "5559876/Jones"},
    };
    for (const Case& c : cases)
    {
        Site site;
        site.connector.Event(StatusPacket({{kLine11, 4, true}}));
        for (const std::string& event : c.events)
            site.connector.Event(event);
        const std::vector<CallerIdInfo> ids = site.state.CallerIds().entries;
        ASSERT_EQ(ids.size(), 1u) << c.what;
        EXPECT_EQ(std::string(ids[0].m_szNumber.GetString()) + "/" + ids[0].m_szLabel.GetString(), c.expected)
            << c.what;
        // The call ends: the next call's partial caller id is not completed from it.
        site.connector.Event(StatusPacket({{kLine11, 0}}));
        site.connector.Event(StatusPacket({{kLine11, 4, true}}));
        site.connector.Event(cid("", "Brown"));
        ASSERT_EQ(site.state.CallerIds().entries.size(), 1u) << c.what;
        EXPECT_EQ(std::string(site.state.CallerIds().entries[0].m_szNumber.GetString()), "") << c.what;
    }
}

// The calls between parties as the console server's requests and admission read them.
// The call each party is in goes out once per publication, after all of its changes, and only
// when an answer changed (never for the seconds alone); a console being admitted reads every
// answer with its seconds brought up to now.
TEST(SiteStateTest, EachPartysCallGoesOutOncePerPublicationThatChangesIt)
{
    TestRoot root;
    Site site;
    int64_t nowMs = 100000;
    site.state.SetMillisecondClock([&nowMs] { return nowMs; });
    auto answerOf = [&site](int party)
    {
        for (const SiteChange::PartyCall& call : site.state.PartyCalls().entries)
            if (call.party == party)
                return call;
        return SiteChange::PartyCall{};
    };
    const std::string answered = "Calls(11:Talking>11001 11001:Talking>11)";

    site.connector.Receive(Frame(3, StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}})));
    std::vector<std::string> sets = site.subscriber.Take();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].find("Calls("), sets[0].size() - answered.size()) << sets[0];
    EXPECT_TRUE(sets[0].ends_with(answered)) << sets[0];

    nowMs += 5900;
    site.connector.Event(StatusPacket({{kExt11002, 1}}));
    EXPECT_EQ(site.subscriber.Take(), (std::vector<std::string>{Ext(11002, ExtensionOffHook)}));
    SiteChange::PartyCall line = answerOf(11);
    EXPECT_EQ(line.role, PartyCallTalking);
    EXPECT_EQ(line.otherParty, 11001);
    EXPECT_EQ(line.seconds, 5);
    ASSERT_FALSE(site.state.CallsOf(11).empty());
    EXPECT_FALSE(line.callId.IsEmpty());
    for (const SiteChange::Any& change : site.state.CallSidesOf(site.state.CallsOf(11).front()))
        if (const auto* side = std::get_if<SiteChange::CallSide>(&change))
        {
            EXPECT_EQ(side->callId, line.callId) << "the identity the call's sides carry";
        }

    // 11001 parks the line in slot 500: one publication of the packet and the slots.
    site.state.BeginPublicationBatch();
    site.connector.Event(StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}}));
    site.connector.Event("HOLDSTATUS=1:500=11*501=E**");
    site.state.EndPublicationBatch();
    sets = site.subscriber.Take();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].ends_with("Calls(11:ParkedBy>11001 11001:None>0)")) << sets[0];
    nowMs += 3000;
    line = answerOf(11);
    EXPECT_EQ(line.role, PartyCallParkedBy);
    EXPECT_EQ(line.otherParty, 11001);
    EXPECT_EQ(line.parkSlot, 500);
    EXPECT_EQ(line.seconds, 3) << "since the park";
    EXPECT_EQ(site.state.PartyCalls().entries.size(), 1u) << "the parker is in no call";

    // A publication of another thread lets the open batch out first, closed by its own answers.
    site.state.BeginPublicationBatch();
    site.connector.Event(StatusPacket({{kLine12, 4, true, kExt11002}, {kExt11002, 5, false, kLine12}}));
    std::thread other([&] { site.connector.Event(StatusPacket({{kExt11001, 1}})); });
    other.join();
    sets = site.subscriber.Take();
    ASSERT_GE(sets.size(), 2u);
    EXPECT_TRUE(sets[0].ends_with("Calls(12:Ringing>11002 11002:Ringing>12)")) << sets[0];
    EXPECT_EQ(sets[1], Ext(11001, ExtensionOffHook));
    for (size_t i = 1; i < sets.size(); ++i)
        EXPECT_EQ(sets[i].find("Calls("), std::string::npos) << sets[i];
    site.state.EndPublicationBatch();
    EXPECT_TRUE(site.subscriber.Take().empty());

    // A console loaded while a batch is still open (the consoles that waited for a return of the
    // link are loaded as its statuses come in) reads the answers of the batch's changes, as the rest
    // of its loads reads the batch's tables; the batch takes them to every console when it closes.
    site.state.BeginPublicationBatch();
    site.connector.Event(StatusPacket({{kLine12, 7, true, kExt11002}, {kExt11002, 7, false, kLine12}}));
    EXPECT_EQ(answerOf(12).role, PartyCallTalking);
    EXPECT_EQ(answerOf(12).otherParty, 11002);
    site.state.EndPublicationBatch();
    sets = site.subscriber.Take();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].ends_with("Calls(12:Talking>11002 11002:Talking>12)")) << sets[0];
}

TEST(SiteStateTest, CallsBetweenParties)
{
    TestRoot root;
    Site site;
    CSiteState& state = site.state;
    site.connector.Event(StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
    site.connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 5, false, kLine11}}));
    ASSERT_EQ(state.CallsOf(11001).size(), 2u);
    EXPECT_EQ(state.FindConferencedCalls(11001), (std::vector<int>{11002, 11}));
    EXPECT_TRUE(state.CallsOf(12).empty());
    // The pair a console being admitted receives.
    std::vector<std::string> sides;
    for (const SiteChange::Any& change : state.CallSidesOf(state.CallsOf(11002).front()))
        sides.push_back(Describe(change));
    EXPECT_EQ(sides.size(), 2u);

    // The PBX ends a call: the next clean-up removes it for the consoles of both parties.
    site.subscriber.Take();
    state.RemoveRelation(11, 11001);
    state.CleanUpRelationships();
    EXPECT_EQ(site.subscriber.Take(),
              (std::vector<std::string>{"Removed(11001<11) Removed(11<11001) Calls(11:Ringing>0 11001:Ringing>11002)"}));
    EXPECT_EQ(state.FindConferencedCalls(11001), (std::vector<int>{11002}));
}

// Publications from one thread while consoles are admitted on another: each change set arrives
// whole and in order (run under ThreadSanitizer by the sanitizer stage).
TEST(SiteStateTest, ReadersOnOtherThreadsSeeWholeStates)
{
    TestRoot root;
    Site site;
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            while (!done)
            {
                site.state.GetExtensionStatus(11001);
                site.state.CallsOf(11001);
                site.state.HoldQueues();
                site.state.IsThereAnActiveStatus();
            }
        });
    for (int i = 0; i < 200; ++i)
        site.connector.Event(StatusPacket({{kExt11001, i % 2 ? 7 : 5, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
    done = true;
    reader.join();
    EXPECT_EQ(site.state.GetExtensionStatus(11001), ExtensionConnected);
}

// The pairs of parties the PBX reports tied by a call, and what their clean-up rules tell the
// consoles: each case's events, then the event whose change sets and table are checked.
TEST(SiteStateTest, TheRelationshipTableFollowsThePbx)
{
    TestRoot root;
    struct Case
    {
        const char* name;
        std::vector<std::string> before;
        std::string event;
        std::vector<std::string> expected;
        std::string table;
    };
    const std::string ringGroupRings =
        StatusPacket({{kLine11, 4, true, kRingGroup}, {kExt11001, 5, false, kLine11}, {kExt11002, 5, false, kLine11}});
    const std::string memberAnswers =
        StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}, {kExt11001, 0}});
    const std::string heldAt11002 = "HOLDSTATUS=1:2=11-H**";
    const std::string lineHeldAndIdle = StatusPacket({{kLine11, 6, true}, {kExt11002, 0}});
    auto sides = [](int status, int party, int other, int callType)
    {
        const std::string s = std::to_string(status) + ",";
        const std::string t = "," + std::to_string(callType) + ",/)";
        return "Side(" + s + std::to_string(party) + ">" + std::to_string(other) + t + " Side(" + s +
               std::to_string(other) + ">" + std::to_string(party) + t;
    };
    auto side = [](int status, int party, int other, int callType)
    {
        return "Side(" + std::to_string(status) + "," + std::to_string(party) + ">" + std::to_string(other) + "," +
               std::to_string(callType) + ",/)";
    };
    auto removed = [](int a, int b)
    { return "Removed(" + std::to_string(a) + "<" + std::to_string(b) + ")"; };
    auto ended = [&removed](int a, int b) { return removed(a, b) + " " + removed(b, a); };
    const std::vector<Case> cases{
        {"a line rings a ring group and two of its members",
         {},
         ringGroupRings,
         {"Ext(11001:4,11002:4) Calls(11001:Ringing>0 11002:Ringing>0)", "Line(11:4,in) Calls(11:Ringing>0)",
          sides(RelationshipRinging, 11001, 11, CallTypeInbound) + " " +
              sides(RelationshipRinging, 11002, 11, CallTypeInbound) +
              " Rel(11001,11,2;11002,11,2) Calls(11:Ringing>11001 11001:Ringing>11 11002:Ringing>11)"},
         "{30000,11}{11,11001}{11,11002}"},
        // The other member's call ends twice over: its row leaves the table, and the line that
        // started it is answered by another.
        {"a member answers: the ring group's and the other member's relationships go",
         {ringGroupRings},
         memberAnswers,
         {removed(30000, 11) + " Calls(11:Ringing>11002 11001:Ringing>0)",
          ended(11001, 11) + " " + ended(11001, 11) + " Ext(11001:2,11002:7) " + ended(11001, 11) +
              " Calls(11001:None>0 11002:Talking>11)",
          sides(RelationshipConnected, 11002, 11, CallTypeInbound) + " " +
              sides(RelationshipConnected, 11002, 11, CallTypeInbound) + " Line(11:7,in) Calls(11:Talking>11002)"},
         "{11002,11}"},
        {"a line held at an extension that goes idle stays tied to it",
         {ringGroupRings, memberAnswers, heldAt11002},
         lineHeldAndIdle,
         {"Ext(11002:2) " + ended(11002, 11) + " Calls(11:Talking>0 11002:None>0)", "Line(11:9,in) Calls(11:HeldBy>11002)",
          sides(RelationshipHolding, 11002, 11, CallTypeInbound) + " Rel(11002,11,2)"},
         "{11002,11}"},
        {"a held line that reports no partner again stays tied while it is held",
         {ringGroupRings, memberAnswers, heldAt11002, lineHeldAndIdle},
         StatusPacket({{kExt11002, 0}}),
         {"Rel(11002,11,2)"},
         "{11002,11}"},
        {"the held line hangs up: nothing is left",
         {ringGroupRings, memberAnswers, heldAt11002, lineHeldAndIdle, "HOLDSTATUS=1:2=E**"},
         StatusPacket({{kLine11, 0}}),
         {"Line(11:2,out) " + ended(11002, 11) + " Calls(11:None>0)"},
         ""},
        {"a line reaches an extension's voicemail: the line's other relationships go both ways",
         {StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 5, false, kLine11}, {kExt11002, 5, false, kLine11}})},
         StatusPacket({{kLine11, 9, true, kExt11002}}),
         {removed(11001, 11) + " Calls(11:Ringing>11002 11001:Ringing>0)",
          sides(RelationshipVoiceMail, 11001, 11, CallTypeInbound) + " " +
              sides(RelationshipVoiceMail, 11002, 11, CallTypeInbound) + " Line(11:8,in) " +
              ended(11001, 11) + " " + sides(RelationshipVoiceMail, 11002, 11, CallTypeInbound) +
              " Calls(11:InMailbox>11002 11002:Ringing>0)",
          "Rel(11002,11,2)"},
         "{11002,11}"},
        // The call the line left ends after the line's status, and never shows in the mailbox
        // with the extension that sent it there (the mailbox is no one's of the two), nor as a
        // new ring or talk while the extension's status is published before the line's; the
        // consoles learn which mailbox the line is in.
        {"a line sent on to the general mailbox leaves the extension, which answers the next caller",
         {StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}})},
         StatusPacket(
             {{kLine11, 9, true, kGeneralMailbox}, {kLine12, 7, true, kExt11002}, {kExt11002, 7, false, kLine12}}),
         {"Calls(11:Talking>0 11002:Talking>0)", "Line(11:8,in) Line(12:7,in) Calls(11:InMailbox>41000 12:Talking>0)",
          sides(RelationshipConnected, 11002, 12, CallTypeInbound) + " Rel(41000,11,2) " + ended(11002, 11) +
              " Calls(12:Talking>11002 11002:Talking>12)"},
         "{41000,11}{11002,12}"},
        {"a line sent on to the general mailbox leaves the extension, which the next caller rings",
         {StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}})},
         StatusPacket(
             {{kLine11, 9, true, kGeneralMailbox}, {kLine12, 4, true, kExt11002}, {kExt11002, 5, false, kLine12}}),
         {"Calls(11:Talking>0 11002:Talking>0)", "Ext(11002:4) Calls(11002:Ringing>0)",
          "Line(11:8,in) Line(12:4,in) Calls(11:InMailbox>41000 12:Ringing>0)",
          sides(RelationshipRinging, 11002, 12, CallTypeInbound) + " Rel(41000,11,2;11002,12,2) " + ended(11002, 11) +
              " Calls(12:Ringing>11002 11002:Ringing>12)"},
         "{41000,11}{11002,12}"},
        // Only the caller is in a call in the mailbox (the one the PBX names from the first
        // publication): the extension it talked with and the one whose mailbox took the call are
        // told their call with it ended.
        {"an extension reaches another's voicemail: its connected call goes",
         {StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}})},
         StatusPacket({{kExt11001, 9, false, kExt11003}}),
         {removed(11001, 11002) + " Calls(11001:Talking>0 11002:Talking>0)",
          removed(11002, 11001) + " " + side(RelationshipVoiceMail, 11001, 11002, CallTypeIntercom) +
              " Ext(11001:6) " + ended(11002, 11001) + " Calls(11001:InMailbox>11003)",
          removed(11003, 11001) + " " + side(RelationshipVoiceMail, 11001, 11003, CallTypeIntercom) +
              " Rel(11001,11003,1;11003,11001,1) Calls(11001:InMailbox>11003)"},
         "{11003,11001}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Site site;
        for (const std::string& event : c.before)
            site.connector.Event(event);
        site.subscriber.Take();
        site.connector.Event(c.event);
        EXPECT_EQ(site.subscriber.Take(), c.expected);
        EXPECT_EQ(Table(site.state), c.table);
    }
}

// The resource list the PBX replies replaces the registry whole; the consoles learn of it when they
// are admitted, so it publishes nothing.
TEST(SiteStateTest, AResourceListReplacesTheResources)
{
    TestRoot root;
    const std::string list = "EXT:2\r\n11001:201:Reception:Analog:0A01\r\n11002:202:Sales:Sip:8B02\r\n"
                             "LINE:1\r\n11:Trunk 1\r\nRINGGROUPS:1\r\n30000:300:All\r\nREMOTE EXT:1\r\n"
                             "21001:401:Home\r\nHUNT GROUPS:1\r\n81:Support\r\nGENERAL MB:1\r\n"
                             "41000:600:Main\r\n\r\nOK";
    // Every kind's entries as "url=dial number" in url order, kinds separated by "|".
    auto describe = [](const CResourceRegistry& r)
    {
        std::string text;
        const char* separator = "";
        for (const auto* kind :
             {&r.getLEXTs(), &r.getREXTs(), &r.getHGs(), &r.getRGs(), &r.getGVMs(), &r.getLines()})
        {
            text += std::exchange(separator, "|");
            for (const auto& [url, entry] : *kind)
                text += url.str() + "=" + entry.displayName.str() + " ";
        }
        return text;
    };
    std::string refusedList = list;
    refusedList.replace(refusedList.find("EXT:2"), 5, "EXT:3");
    std::string badReply = list;
    badReply.replace(badReply.find("HUNT GROUPS:1"), 13, "HUNT GROUPS:10");
    struct Case
    {
        const char* name;
        std::string reply;
        std::string resources;
        int dialled201; // the url dial number 201 leads to, 0 for none
    };
    const std::vector<Case> cases{
        {"a list", list, "11001=201 11002=202 |21001=401 |81=81 |30000=300 |41000=600 |11=11 ", 11001},
        {"a list whose count is wrong adds none of its entries", refusedList,
         "|21001=401 |81=81 |30000=300 |41000=600 |11=11 ", 0},
        {"a reply that is no resource list leaves no resources", badReply, "|||||", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Site site;
        site.state.SetResources({ResourceEntry("Old", "11099", "299", RT_LEXT)});
        site.connector.Reply(c.reply);
        EXPECT_TRUE(site.subscriber.Take().empty());
        EXPECT_EQ(describe(site.state.Resources()), c.resources);
        int url = 0;
        EXPECT_EQ(site.state.GetURLForDialNumber("201", url), c.dialled201 != 0);
        EXPECT_EQ(url, c.dialled201);
        ResourceEntry own;
        EXPECT_EQ(site.state.FindLocalExtension("201", own), c.dialled201 != 0);
    }
}

// The table and the resources were those of the link: a link that ends leaves neither behind for
// the next one.
TEST(SiteStateTest, ALinkThatEndsTakesItsRelationshipTableAndResources)
{
    TestRoot root;
    CSiteState state;
    {
        CEventConnector connector(state);
        state.SetResources({ResourceEntry("Reception", "11001", "201", RT_LEXT)});
        connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 5, false, kLine11}}));
        EXPECT_EQ(Table(state), "{11001,11}");
    }
    EXPECT_EQ(Table(state), "");
    EXPECT_TRUE(state.Resources().getLEXTs().empty());
}

// A call with an outside line reports how long it has lasted since the line was answered, on both
// sides; the line's caller id and that time outlast the PBX link's return while the PBX still has
// the call, and end with the call.
// 11001 parks line 11 and talks to 11002; 11003 takes the line from its orbit. The old pair of
// 11001 and line 11 is not a call again because both now talk, each with someone else.
TEST(SiteStateTest, TwoPartiesThatEachTalkWithAnotherAreNoCall)
{
    TestRoot root;
    CSiteState state;
    CEventConnector connector(state);
    connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kExt11003, 0}, {kLine11, 0}}));
    connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
    connector.Event(StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}}));
    connector.Event(StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
    connector.Event(StatusPacket({{kLine11, 7, true, kExt11003}, {kExt11003, 7, false, kLine11}}));
    state.CleanUpRelationships();
    for (const CCallInfo& call : state.CallsOf(11001))
        EXPECT_FALSE(call.m_status == RelationshipConnected && (call.m_caller1 == 11 || call.m_caller2 == 11))
            << call.Dump();
    EXPECT_EQ(state.GetRelationshipStatus(11001, 11), RelationshipUnknown);
    EXPECT_EQ(state.GetRelationshipStatus(11001, 11002), RelationshipConnected);
    EXPECT_EQ(state.GetRelationshipStatus(11003, 11), RelationshipConnected);
}

// A call between two extensions lasts from its answer, held or not, and across a return of the
// link that proves it the same call; after a long return it is a new call, timed from there.
TEST(SiteStateTest, ACallBetweenExtensionsLastsFromItsAnswer)
{
    TestRoot root;
    for (const bool shortGap : {true, false})
    {
        SCOPED_TRACE(shortGap ? "short return" : "long return");
        CSiteState state;
        int64_t nowMs = 1000;
        state.SetMillisecondClock([&nowMs] { return nowMs; });
        auto duration = [&state]
        {
            std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11001, 11002);
            return side ? side->duration : -1;
        };
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}}));
            connector.Event(StatusPacket({{kExt11001, 4, false, kExt11002}, {kExt11002, 4, false, kExt11001}}));
            nowMs = 5000;
            EXPECT_LE(duration(), 0) << "not answered yet";
            connector.Event(StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
            nowMs = 12500;
            EXPECT_EQ(duration(), 7);
            connector.Event(StatusPacket({{kExt11002, 6, false, kExt11001}, {kExt11001, 2}}));
            connector.Event(StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
            nowMs = 14000;
            EXPECT_EQ(duration(), 9) << "held and taken back";
            state.ResetStatuses(nowMs);
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        nowMs += shortGap ? 200 : 5000;
        connector.Event(StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
        nowMs += 1000;
        EXPECT_EQ(duration(), shortGap ? 10 : 1);
    }
}

// 11002 hands 11001's call on to 11003: the call keeps its identity and its time. A call that
// 11001 makes to 11003 a while after hanging up on 11002 is another call.
TEST(SiteStateTest, ACallBetweenExtensionsHandedOnIsTheSameCall)
{
    TestRoot root;
    enum EHow { HandedOn, ANewCallLater, AfterACallThatOnlyRang };
    for (const EHow how : {HandedOn, ANewCallLater, AfterACallThatOnlyRang})
    {
        SCOPED_TRACE(how == HandedOn ? "handed on" : how == ANewCallLater ? "a new call later"
                                                                          : "another calls just after a call that only rang");
        const bool handedOn = how == HandedOn;
        CSiteState state;
        int64_t nowMs = 1000;
        state.SetMillisecondClock([&nowMs] { return nowMs; });
        CEventConnector connector(state);
        connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kExt11003, 0}}));
        if (how == AfterACallThatOnlyRang)
            connector.Event(StatusPacket({{kExt11001, 4, false, kExt11002}, {kExt11002, 5, false, kExt11001}}));
        else
            connector.Event(StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
        std::optional<SiteChange::CallSide> before = AdmittedSide(state, 11001, 11002);
        ASSERT_TRUE(before);
        nowMs = 9000;
        if (handedOn)
            connector.Event(StatusPacket(
                {{kExt11002, 0}, {kExt11001, 4, false, kExt11003}, {kExt11003, 4, false, kExt11001}}));
        else if (how == ANewCallLater)
        {
            connector.Event(StatusPacket({{kExt11002, 0}, {kExt11001, 0}}));
            nowMs += 5000;
            connector.Event(StatusPacket({{kExt11001, 4, false, kExt11003}, {kExt11003, 4, false, kExt11001}}));
        }
        else
        {
            // 11002 turns the call away; at once 11003 calls 11001: a call of its own, not the
            // one that rang handed on.
            connector.Event(StatusPacket({{kExt11002, 0}, {kExt11001, 0}}));
            nowMs += 300;
            connector.Event(StatusPacket({{kExt11003, 4, false, kExt11001}, {kExt11001, 5, false, kExt11003}}));
            nowMs += 1000;
        }
        connector.Event(StatusPacket({{kExt11001, 7, false, kExt11003}, {kExt11003, 7, false, kExt11001}}));
        nowMs += 1000;
        std::optional<SiteChange::CallSide> after = AdmittedSide(state, 11001, 11003);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->callId == before->callId, handedOn) << after->callId << " / " << before->callId;
        EXPECT_EQ(after->duration, handedOn ? 9 : 1);
        EXPECT_FALSE(AdmittedSide(state, 11001, 11002));
    }
}

// Who stays in a call between extensions tells a hand-on from another caller. A party that goes
// straight from the ended call to a third extension had the call handed on (a transfer, a pick-up
// of a ringing call): the call goes on with its identity and its time; of a held call and the call
// that asked the third, which end together, the held one goes on. A party the PBX reported
// idle meanwhile, or one rung as the called party by the third, has a new caller's call, with an
// identity and a start of its own, however soon after the first it comes (here within the bound).
// One who hands the call on and is rung by a line in the same packet has left it all the same.
TEST(SiteStateTest, AnotherCallerIsAnotherCallAndAHandOnTheSameCall)
{
    TestRoot root;
    const int A = kExt11001, B = kExt11002, C = kExt11003;
    struct Step
    {
        int64_t atMs;
        std::vector<StatusReportEntry> entries;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> first;  // the first call, between 11001 and 11002
        std::vector<Step> second; // then 11003 with the party named
        int stayer;
        bool bSameCall;
        int32_t duration; // of the second call, a second after its last step (ringing: since its ring)
    };
    const std::vector<Step> answered = {{1000, {{A, 4, false, B}, {B, 5, false, A}}},
                                        {2000, {{A, 7, false, B}, {B, 7, false, A}}}};
    const std::vector<Step> ringing = {{1000, {{A, 4, false, B}, {B, 5, false, A}}}};
    const std::vector<Case> cases = {
        {"another caller rings the one left idle",
         ringing,
         {{3000, {{A, 0}, {B, 0}}}, {3300, {{C, 4, false, B}, {B, 5, false, C}}}},
         11002, false, 1},
        {"another caller rings the one left idle and is answered",
         answered,
         {{6000, {{A, 0}, {B, 0}}}, {6300, {{C, 4, false, B}, {B, 5, false, C}}}, {7000, {{C, 7, false, B}, {B, 7, false, C}}}},
         11002, false, 1},
        {"the one left is reported idle after the call ended",
         answered,
         {{6000, {{A, 0}}}, {6100, {{B, 0}}}, {6300, {{C, 4, false, B}, {B, 5, false, C}}}, {6500, {{C, 7, false, B}, {B, 7, false, C}}}},
         11002, false, 1},
        {"another caller rings the one left at once",
         answered,
         {{6000, {{A, 0}}}, {6300, {{C, 4, false, B}, {B, 5, false, C}}}, {6500, {{C, 7, false, B}, {B, 7, false, C}}}},
         11002, false, 1},
        {"the called party transfers the caller",
         answered,
         {{9000, {{B, 0}, {A, 4, false, C}, {C, 5, false, A}}}, {9500, {{A, 7, false, C}, {C, 7, false, A}}}},
         11001, true, 8},
        {"the called party transfers the caller and the next call rings it in the same packet",
         answered,
         {{9000, {{B, 5, false, kLine12}, {kLine12, 5, true, B}, {A, 4, false, C}, {C, 5, false, A}}},
          {9500, {{A, 7, false, C}, {C, 7, false, A}}}},
         11001, true, 8},
        {"the caller transfers the called party",
         answered,
         {{9000, {{A, 0}, {B, 4, false, C}, {C, 5, false, B}}}, {9500, {{B, 7, false, C}, {C, 7, false, B}}}},
         11002, true, 8},
        {"a third picks the ringing call up",
         ringing,
         {{3000, {{B, 0}, {A, 7, false, C}, {C, 7, false, A}}}},
         11001, true, 1},
        {"the called party asks a third with the caller held, then joins them",
         answered,
         {{3000, {{A, 6, false, B}, {B, 2}}},
          {4000, {{B, 4, false, C}, {C, 5, false, B}}},
          {5000, {{B, 7, false, C}, {C, 7, false, B}}},
          {6000, {{B, 0}, {A, 7, false, C}, {C, 7, false, A}}}},
         11001, true, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSiteState state;
        int64_t nowMs = 0;
        state.SetMillisecondClock([&nowMs] { return nowMs; });
        CEventConnector connector(state);
        connector.Event(StatusPacket({{A, 0}, {B, 0}, {C, 0}}));
        for (const Step& step : c.first)
        {
            nowMs = step.atMs;
            connector.Event(StatusPacket(step.entries));
        }
        std::optional<SiteChange::CallSide> before = AdmittedSide(state, 11001, 11002);
        ASSERT_TRUE(before);
        for (const Step& step : c.second)
        {
            nowMs = step.atMs;
            connector.Event(StatusPacket(step.entries));
        }
        nowMs += 1000;
        std::optional<SiteChange::CallSide> after = AdmittedSide(state, c.stayer, 11003);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->callId == before->callId, c.bSameCall) << after->callId << " / " << before->callId;
        EXPECT_EQ(after->duration, c.duration);
        EXPECT_FALSE(AdmittedSide(state, 11001, 11002));
    }
}

// A console counts on from the duration and the wait it is sent: both are whole seconds rounded
// down from the millisecond clock, never a second more than the call has lasted (1.2 s is 1 s, not
// the 2 s that two readings of a seconds clock would make of it).
TEST(SiteStateTest, DurationsAndWaitsAreWholeSecondsRoundedDown)
{
    TestRoot root;
    CSiteState state;
    int64_t nowMs = 10900;
    state.SetMillisecondClock([&nowMs] { return nowMs; });
    CEventConnector connector(state);
    connector.Event(StatusPacket({{kExt11001, 0}, {kLine11, 0}, {kLine12, 0}}));
    connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
    connector.Event(StatusPacket({{kLine12, 10, true, kPark500}}));
    connector.Event("HOLDSTATUS=1:500=12*501=E**");
    nowMs = 12100;
    const std::vector<CCallInfo> calls = state.CallsOf(11001);
    ASSERT_FALSE(calls.empty());
    int32_t duration = -1;
    for (const SiteChange::Any& change : state.CallSidesOf(calls.front()))
        if (const auto* side = std::get_if<SiteChange::CallSide>(&change); side && side->party == 11001)
            duration = side->duration;
    EXPECT_EQ(duration, 1);
    EXPECT_EQ(state.ParkSlots().waited, (std::map<int, int32_t>{{500, 1}}));
}

TEST(SiteStateTest, ACallWithALineLastsFromTheAnswerAcrossTheLinksReturn)
{
    TestRoot root;
    CSiteState state;
    int64_t now = 1000;
    state.SetMillisecondClock([&now] { return now * 1000; });
    auto sides = [&state]
    {
        std::vector<std::pair<int32_t, std::string>> out;
        const std::vector<CCallInfo> calls = state.CallsOf(11001);
        if (!calls.empty())
            for (const SiteChange::Any& change : state.CallSidesOf(calls.front()))
                if (const auto* side = std::get_if<SiteChange::CallSide>(&change))
                {
                    if (side->party == 11001) // the extension's side names the line's caller
                        out.emplace_back(side->duration, std::string(side->name.GetString()));
                    else
                        out.emplace_back(side->duration, "");
                }
        return out;
    };
    using Sides = std::vector<std::pair<int32_t, std::string>>;
    {
        CEventConnector connector(state);
        connector.Event(StatusPacket({{kExt11001, 0}, {kLine11, 0}}));
        connector.Event("CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r");
        connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}}));
        EXPECT_EQ(sides(), (Sides{{0, "Smith"}, {0, ""}})) << "ringing: not answered yet";
        now = 1010;
        connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
        now = 1052;
        EXPECT_EQ(sides(), (Sides{{42, "Smith"}, {42, ""}}));
        // The link goes: its statuses and calls are forgotten.
        state.ResetStatuses();
        state.ResetAllStatusArrays();
    }
    EXPECT_TRUE(state.CallsOf(11001).empty());
    {
        // A new link finds the line still answered by the same extension: a call of its own until
        // the PBX names the same caller on the line again.
        CEventConnector connector(state);
        now = 1070;
        connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
        EXPECT_EQ(sides(), (Sides{{0, ""}, {0, ""}}));
        connector.Event("CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r");
        EXPECT_EQ(sides(), (Sides{{60, "Smith"}, {60, ""}}));
        // The call ends; the next one on the line counts from its own answer.
        connector.Event(StatusPacket({{kLine11, 0}, {kExt11001, 0}}));
        connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
        now = 1073;
        EXPECT_EQ(sides(), (Sides{{3, ""}, {3, ""}}));
        connector.Event("CID(0) Box = 1 Line = 1 Name = \"Jones\" Number = \"5550000\"\r");
        EXPECT_EQ(sides(), (Sides{{3, "Jones"}, {3, ""}}));
        state.ResetStatuses();
        state.ResetAllStatusArrays();
    }
    {
        // The PBX restarted meanwhile and cut the call: the new link finds the line idle. The next
        // call on the line counts from its own answer and names its own caller.
        CEventConnector connector(state);
        now = 2000;
        connector.Event(StatusPacket({{kLine11, 0}, {kExt11001, 0}}));
        now = 2100;
        connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
        now = 2103;
        EXPECT_EQ(sides(), (Sides{{3, ""}, {3, ""}}));
    }
}

// A call queued at a busy extension waits held by the PBX, unanswered: it lasts from the answer of
// the extension it then rings, not from its queueing. A line held after its answer goes on counting.
TEST(SiteStateTest, AQueuedLinesCallLastsFromItsAnswer)
{
    TestRoot root;
    CSiteState state;
    int64_t now = 1000;
    state.SetMillisecondClock([&now] { return now * 1000; });
    auto duration = [&state]
    {
        std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11001, 11);
        return side ? side->duration : -1;
    };
    CEventConnector connector(state);
    connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kLine11, 0}}));
    connector.Event(StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}));
    connector.Event(StatusPacket({{kLine11, 6, true, kExt11001}}));
    now = 1120;
    connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}}));
    connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}}));
    now = 1127;
    EXPECT_EQ(duration(), 7) << "ringing: from when it began to ring, not from the queueing";
    connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
    now = 1130;
    EXPECT_EQ(duration(), 3) << "from the answer, not the queueing";
    connector.Event(StatusPacket({{kLine11, 6, true, kExt11001}, {kExt11001, 2}}));
    now = 1135;
    connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
    EXPECT_EQ(duration(), 8) << "held after its answer and taken back";
}

// What the PBX reports after the link's return decides whether a line's call before the loss goes
// on: only the line still answered by the same party, the same caller number reported for it (with
// or without the country code), and no restart between continue the call: from its answer, with
// the caller id it was named with first and its identity. Otherwise the line's call is a new one:
// it counts from the return (or its own answer) and names only the caller reported since.
TEST(SiteStateTest, ALinesCallGoesOnAcrossTheLinksReturnOnlyWhenThePbxNamesItsCallerAgain)
{
    TestRoot root;
    const std::string smith = "CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r";
    const std::string smithDashed = "CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"555-1234\"\r";
    const std::string jones = "CID(0) Box = 1 Line = 1 Name = \"Jones\" Number = \"5550000\"\r";
    const std::string wu = "CID(0) Box = 1 Line = 1 Name = \"Wu\" Number = \"6135557777\"\r";
    const std::string wuWithCode = "CID(0) Box = 1 Line = 1 Name = \"\" Number = \"16135557777\"\r";
    const std::string withExt11001 = StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}});
    const std::string withExt11002 = StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}});
    const std::string idle = StatusPacket({{kLine11, 0}, {kExt11001, 0}, {kExt11002, 0}});
    struct Case
    {
        const char* what;
        bool restart;
        std::vector<std::string> afterReturn; // from 1070 on
        int32_t duration;                     // at 1080
        std::string name;
        std::string before = "CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r";
    } cases[] = {
        {"same party, same caller id", false, {withExt11001, smith}, 70, "Smith"},
        {"same party, the number only, with the country code", false, {withExt11001, wuWithCode}, 70, "Wu", wu},
        {"same party, same number with dashes", false, {withExt11001, smithDashed}, 70, "Smith"},
        {"same party, another caller id", false, {withExt11001, jones}, 10, "Jones"},
        {"same party, no caller id", false, {withExt11001}, 10, ""},
        {"another party, same caller id", false, {withExt11002, smith}, 10, "Smith"},
        {"idle, then answered with the same caller id", false, {idle, withExt11001, smith}, 10, "Smith"},
        {"PBX restarted, same party and caller id", true, {withExt11001, smith}, 10, "Smith"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSiteState state;
        int64_t now = 1000;
        state.SetMillisecondClock([&now] { return now * 1000; });
        std::string idBefore, idAfter;
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kLine11, 0}}));
            connector.Event(c.before);
            connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}}));
            now = 1010;
            connector.Event(withExt11001);
            for (const SiteChange::Any& change : state.CallSidesOf(state.CallsOf(11).at(0)))
                if (const auto* side = std::get_if<SiteChange::CallSide>(&change))
                    idBefore = side->callId.GetString();
            if (c.restart)
                state.NotePbxRestart();
            now = 1050;
            state.ResetStatuses();
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        now = 1070;
        for (const std::string& event : c.afterReturn)
            connector.Event(event);
        now = 1080;
        const std::vector<CCallInfo> calls = state.CallsOf(11);
        ASSERT_EQ(calls.size(), 1u);
        int32_t duration = -1;
        std::string name = "?";
        for (const SiteChange::Any& change : state.CallSidesOf(calls.front()))
            if (const auto* side = std::get_if<SiteChange::CallSide>(&change); side && side->party != 11)
                duration = side->duration, name = side->name.GetString(), idAfter = side->callId.GetString();
        EXPECT_EQ(duration, c.duration);
        EXPECT_EQ(name, c.name);
        // The call continued is the call it was, for every console.
        EXPECT_FALSE(idBefore.empty());
        EXPECT_EQ(idAfter == idBefore, c.duration == 70) << idBefore << " / " << idAfter;
    }
}

// A return of the PBX link within the bound finds the calls it left: a line still tied to the same
// parties, or parked in the same slot, carries the same call, which goes on with its caller id, its
// time, its identity and its wait in the slot. A longer or unknown gap, a restart of the PBX, other
// parties or an idle line make it a call of its own: no caller id, timed from the return, a new
// identity. A console admitted after the return reads what the others were sent. A call found in
// another slot was taken out and parked again while the link was away, by whoever took it: it is
// parked, no longer the call of the extension that parked it before (party 0: no extension's). So
// is one found in the same slot after a gap not proven short: it may be another caller's call on
// the line, parked there by another extension.
TEST(SiteStateTest, ALinesCallAcrossAShortReturnOfTheLinkGoesOnAsTheSameCall)
{
    TestRoot root;
    const std::string ringing = StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}});
    const std::string withExt11001 = StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}});
    const std::string withExt11002 = StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}});
    const std::string heldBy11001 = StatusPacket({{kLine11, 6, true, kExt11001}, {kExt11001, 2}});
    const std::string parkedIn500 = StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}});
    const std::string parkedIn501 = StatusPacket({{kLine11, 10, true, kPark501}, {kExt11001, 0}});
    const std::string idle = StatusPacket({{kLine11, 0}, {kExt11001, 0}, {kExt11002, 0}});
    // Answered by 11001 and sent on to 11002, where it rings.
    const std::string ringsAt11002 =
        StatusPacket({{kLine11, 4, true, kExt11002}, {kExt11002, 4, false, kLine11}, {kExt11001, 0}});
    enum EBefore { Ringing, Connected, Held, Parked, HandedOn };
    struct Case
    {
        const char* what;
        EBefore before;
        std::optional<int64_t> gapMs; // none: the link did not tell when it last heard the PBX
        bool restart;
        std::vector<std::string> afterReturn; // at 1070 s
        bool same;
        int32_t duration; // at 1080 s
        int party;        // the extension the call shows at after the return (0: none)
    } cases[] = {
        {"answered, gap 300 ms", Connected, 300, false, {withExt11001}, true, 70, 11001},
        {"answered, gap at the bound", Connected, 1000, false, {withExt11001}, true, 70, 11001},
        {"answered, gap over the bound", Connected, 1001, false, {withExt11001}, false, 10, 11001},
        {"answered, last heard unknown", Connected, std::nullopt, false, {withExt11001}, false, 10, 11001},
        {"answered, PBX restarted", Connected, 300, true, {withExt11001}, false, 10, 11001},
        {"answered, now by another party", Connected, 300, false, {withExt11002}, false, 10, 11002},
        {"answered, idle after the return, then answered", Connected, 300, false, {idle, withExt11001}, false, 10,
         11001},
        {"ringing, answered in the gap where it rang", Ringing, 300, false, {withExt11001}, true, 10, 11001},
        {"ringing, still ringing where it rang, gap 300 ms", Ringing, 300, false, {ringing}, true, 80, 11001},
        // Long enough for the line to clear and ring with another caller, whose name went nowhere.
        {"ringing, still ringing where it rang, gap 600 ms", Ringing, 600, false, {ringing}, false, 10, 11001},
        {"ringing, answered in the gap elsewhere", Ringing, 300, false, {withExt11002}, false, 10, 11002},
        {"held, still held", Held, 300, false, {heldBy11001}, true, 70, 11001},
        // Long enough for the caller to hang up and another to be queued at once for 11001: the
        // statuses read the same, the hold queue tells a held call from a queued one.
        {"held, named held in 11001's queue, gap 600 ms", Held, 600, false,
         {heldBy11001, "HOLDSTATUS=1:1=11-H**"}, true, 70, 11001},
        {"answered, named held in 11001's queue, gap 900 ms", Connected, 900, false,
         {heldBy11001, "HOLDSTATUS=1:1=11-H**"}, true, 70, 11001},
        // Queued, the new caller is not answered yet: no time runs until an answer.
        {"answered, another caller queued for 11001, gap 600 ms", Connected, 600, false,
         {heldBy11001, "HOLDSTATUS=1:1=11-Q**"}, false, 0, 11001},
        {"held, another caller queued for 11001, gap 600 ms", Held, 600, false,
         {heldBy11001, "HOLDSTATUS=1:1=11-Q**"}, false, 0, 11001},
        {"held, queued for 11001, gap 300 ms", Held, 300, false, {heldBy11001, "HOLDSTATUS=1:1=11-Q**"}, true,
         70, 11001},
        // Answered once, it rings again: as for a call that rang only, a gap too short for the line to
        // clear and ring with another caller keeps the call.
        {"sent on, still ringing where it was sent, gap 300 ms", HandedOn, 300, false, {ringsAt11002}, true, 70,
         11002},
        {"sent on, answered where it was sent in the gap", HandedOn, 300, false, {withExt11002}, true, 70, 11002},
        {"sent on, still ringing where it was sent, gap 600 ms", HandedOn, 600, false, {ringsAt11002}, false, 10,
         11002},
        {"parked, in the same slot", Parked, 300, false, {parkedIn500, "HOLDSTATUS=1:500=11*501=E**"}, true, 70,
         11001},
        {"parked, in another slot", Parked, 300, false, {parkedIn501, "HOLDSTATUS=1:500=E*501=11**"}, false, 10, 0},
        {"parked, in another slot, gap over the bound", Parked, 1500, false,
         {parkedIn501, "HOLDSTATUS=1:500=E*501=11**"}, false, 10, 0},
        // The slot may hold another caller's call by now, parked by whoever took it: no parker.
        {"parked, gap over the bound", Parked, 1500, false, {parkedIn500, "HOLDSTATUS=1:500=11*501=E**"}, false,
         10, 0},
        {"parked, last heard unknown", Parked, std::nullopt, false, {parkedIn500, "HOLDSTATUS=1:500=11*501=E**"},
         false, 10, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSiteState state;
        CRecordingSubscriber published;
        state.Subscribe(&published);
        int64_t now = 1000;
        state.SetMillisecondClock([&now] { return now * 1000; });
        CString before;
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kLine11, 0}}));
            connector.Event("CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r");
            connector.Event(ringing);
            now = 1010;
            if (c.before != Ringing)
                connector.Event(withExt11001);
            if (c.before == Held)
                connector.Event(heldBy11001);
            now = 1020;
            if (c.before == Parked)
                connector.Event(parkedIn500);
            if (c.before == HandedOn)
                connector.Event(ringsAt11002);
            std::optional<SiteChange::CallSide> side = AdmittedSide(state, c.before == HandedOn ? 11002 : 11001, 11);
            ASSERT_TRUE(side);
            before = side->callId;
            ASSERT_FALSE(before.IsEmpty());
            if (c.restart)
                state.NotePbxRestart();
            // The link last heard the PBX the gap before the return's first statuses, at 1070 s.
            state.ResetStatuses(c.gapMs ? std::optional<int64_t>(1070 * 1000 - *c.gapMs) : std::nullopt);
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        now = 1070;
        published.TakeSides();
        for (const std::string& event : c.afterReturn)
            connector.Event(event);
        now = 1080;
        if (c.party == 0)
        {
            EXPECT_FALSE(AdmittedSide(state, 11001, 11)) << "named the call's parker";
            for (const SiteChange::CallSide& s : published.TakeSides())
                EXPECT_FALSE(s.party == 11001 || s.otherParty == 11001) << "sent a side of 11001 with " << s.otherParty;
            const SiteChange::ParkSlots slots = state.ParkSlots();
            const int slot = slots.slots.at(500) == 11 ? 500 : 501;
            EXPECT_EQ(slots.slots.at(slot), 11);
            EXPECT_EQ(slots.waited.at(slot), c.duration) << "the wait in the slot counts from the return";
            state.Unsubscribe(&published);
            continue;
        }
        std::optional<SiteChange::CallSide> side = AdmittedSide(state, c.party, 11);
        ASSERT_TRUE(side);
        EXPECT_EQ(side->name, c.same ? "Smith" : "");
        EXPECT_EQ(side->duration, c.duration);
        EXPECT_FALSE(side->callId.IsEmpty());
        EXPECT_EQ(side->callId == before, c.same) << side->callId << " / " << before;
        // What the consoles that stayed were sent last of the call.
        std::optional<SiteChange::CallSide> sent;
        for (const SiteChange::CallSide& s : published.TakeSides())
            if (s.party == c.party && s.otherParty == 11)
                sent = s;
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->callId, side->callId);
        EXPECT_EQ(sent->name, side->name);
        EXPECT_EQ(sent->duration + (c.duration > 0 ? 10 : 0), side->duration) << "the time goes on";
        if (c.before == Parked)
        {
            const std::map<int, int32_t> waited = state.ParkSlots().waited;
            ASSERT_EQ(waited.size(), 1u);
            EXPECT_EQ(waited.begin()->second, c.same ? 60 : 10) << "the wait in the slot";
            // The slot's report tells the consoles whether its party is the call parked there
            // before: one whose parker the Communications Manager does not know has no other id.
            EXPECT_EQ(state.ParkSlots().sameCall, c.same ? std::set<int>{500} : std::set<int>{});
        }
        state.Unsubscribe(&published);
    }
}

// A call between two extensions keeps its identity across a return of the PBX link within the
// bound while the two are still tied by it; a longer gap, a restart, or a call that rings again or
// ended meanwhile is a new call.
TEST(SiteStateTest, ACallBetweenExtensionsKeepsItsIdentityOnlyAcrossAShortReturn)
{
    TestRoot root;
    const std::string connected = StatusPacket({{kExt11001, 7, false, kExt11003}, {kExt11003, 7, false, kExt11001}});
    const std::string held = StatusPacket({{kExt11001, 2}, {kExt11003, 6, false, kExt11001}});
    const std::string ringing = StatusPacket({{kExt11001, 4, false, kExt11003}, {kExt11003, 5, false, kExt11001}});
    const std::string idle = StatusPacket({{kExt11001, 0}, {kExt11003, 0}});
    struct Case
    {
        const char* what;
        int64_t gapMs;
        bool restart;
        std::vector<std::string> afterReturn;
        bool same;
    } cases[] = {
        {"still connected, gap 300 ms", 300, false, {connected}, true},
        {"held meanwhile, gap 300 ms", 300, false, {held}, true},
        {"gap over the bound", 1200, false, {connected}, false},
        {"PBX restarted", 300, true, {connected}, false},
        {"ringing again", 300, false, {ringing}, false},
        {"ended, then connected again", 300, false, {idle, connected}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSiteState state;
        int64_t nowMs = 100000;
        state.SetMillisecondClock([&nowMs] { return nowMs; });
        CString before;
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11003, 0}}));
            connector.Event(connected);
            std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11001, 11003);
            ASSERT_TRUE(side);
            before = side->callId;
            if (c.restart)
                state.NotePbxRestart();
            state.ResetStatuses(nowMs);
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        nowMs += c.gapMs;
        for (const std::string& event : c.afterReturn)
            connector.Event(event);
        std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11001, 11003);
        ASSERT_TRUE(side);
        EXPECT_FALSE(side->callId.IsEmpty());
        EXPECT_EQ(side->callId == before, c.same) << side->callId << " / " << before;
    }
}

// Every call has an identity of its own, which its sides report through its whole life: a line's
// call from its first ring through hold, a transfer to another extension and a park, a call
// between extensions through hold. The next call on the line, another line's call and another
// run of the Communications Manager give others.
TEST(SiteStateTest, EachCallKeepsOneIdentityThroughItsLifeAndNoOtherCallHasIt)
{
    TestRoot root;
    Site site;
    site.state.SetCallIdInstance(0xabcdef);
    auto ids = [&site](int otherParty)
    {
        std::vector<std::string> found;
        for (const SiteChange::CallSide& side : site.subscriber.TakeSides())
            if (side.otherParty == otherParty || side.party == otherParty)
                found.push_back(side.callId.GetString());
        return found;
    };
    auto allEqual = [](const std::vector<std::string>& found)
    { return !found.empty() && std::count(found.begin(), found.end(), found.front()) == static_cast<long>(found.size()); };

    std::vector<std::string> lineCall;
    for (const std::string& event :
         {StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}}),
          StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}),
          StatusPacket({{kLine11, 6, true, kExt11001}, {kExt11001, 2}}),
          StatusPacket({{kLine11, 4, true, kExt11002}, {kExt11001, 0}, {kExt11002, 4, false, kLine11}}),
          StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}}),
          StatusPacket({{kLine11, 10, true, kPark500}, {kExt11002, 0}})})
    {
        site.connector.Event(event);
        std::vector<std::string> found = ids(11);
        lineCall.insert(lineCall.end(), found.begin(), found.end());
    }
    ASSERT_GE(lineCall.size(), 6u);
    EXPECT_TRUE(allEqual(lineCall)) << testing::PrintToString(lineCall);
    EXPECT_EQ(lineCall.front(), "0000000000abcdef-1");

    // The caller hangs up; the next caller on the line is another call.
    site.connector.Event(StatusPacket({{kLine11, 0}}));
    site.subscriber.TakeSides();
    site.connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}}));
    std::vector<std::string> nextCall = ids(11);
    ASSERT_FALSE(nextCall.empty());
    EXPECT_TRUE(allEqual(nextCall));
    EXPECT_NE(nextCall.front(), lineCall.front());

    // Line 12's call and a call between two extensions, held.
    site.connector.Event(StatusPacket({{kLine12, 7, true, kExt11003}, {kExt11003, 7, false, kLine12}}));
    std::vector<std::string> line12 = ids(12);
    site.connector.Event(StatusPacket({{kExt11002, 7, false, kExt11001}, {kExt11001, 7, false, kExt11002}}));
    std::vector<std::string> intercom = ids(11002);
    site.connector.Event(StatusPacket({{kExt11002, 6, false, kExt11001}, {kExt11001, 2}}));
    std::vector<std::string> intercomHeld = ids(11002);
    intercom.insert(intercom.end(), intercomHeld.begin(), intercomHeld.end());
    ASSERT_FALSE(line12.empty());
    ASSERT_GE(intercom.size(), 4u);
    EXPECT_TRUE(allEqual(line12));
    EXPECT_TRUE(allEqual(intercom)) << testing::PrintToString(intercom);
    const std::set<std::string> distinct{lineCall.front(), nextCall.front(), line12.front(), intercom.front()};
    EXPECT_EQ(distinct.size(), 4u) << "no two calls share an identity";

    // Other runs give other identities from their first call on.
    Site another;
    Site third;
    for (Site* run : {&another, &third})
        run->connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}}));
    std::vector<SiteChange::CallSide> sides = another.subscriber.TakeSides();
    std::vector<SiteChange::CallSide> thirdSides = third.subscriber.TakeSides();
    ASSERT_FALSE(sides.empty());
    ASSERT_FALSE(thirdSides.empty());
    EXPECT_NE(sides.front().callId, thirdSides.front().callId);
}

// The PBX reports a parked party in its slot but not who parked it. After a return whose gap is not
// known to be short, the slot may hold another caller's call on the line, parked there by another
// extension meanwhile: the call found parked is no extension's until the PBX names the same caller
// on the line again, which proves it the call parked before: it goes back to its parker, with its
// caller id, identity and time. A call whose line the new link finds elsewhere is forgotten, and so
// is one whose line is named with another caller, or ended or taken by another extension while its
// parker is found parked.
TEST(SiteStateTest, AParkedCallGoesBackToItsParkerOnlyOnceProvenTheSameAfterAReturn)
{
    TestRoot root;
    const std::string smith = "CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r";
    const std::string jones = "CID(0) Box = 1 Line = 1 Name = \"Jones\" Number = \"5559876\"\r";
    struct Case
    {
        const char* name;
        std::string after;       // the new link's first report
        std::string named;       // the caller id the PBX reports for the line then
        std::string parkerCalls; // 11001's calls then, "status:other:name:duration" each (4: parked)
        std::string before = ""; // what follows the park before the link goes
    };
    const std::vector<Case> cases{
        {"still parked, the same caller named", StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}}), smith,
         "4:11:Smith:60 "},
        {"the extension's status comes before the line's, the same caller named",
         StatusPacket({{kExt11001, 0}}) + "|" + StatusPacket({{kLine11, 10, true, kPark500}}), smith,
         "4:11:Smith:60 "},
        {"parked, another caller named", StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}}), jones, ""},
        {"taken from the slot by another extension meanwhile",
         StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}, {kExt11001, 0}}), smith, ""},
        {"ended meanwhile", StatusPacket({{kLine11, 0}, {kExt11001, 0}}), smith, ""},
        // The parker itself, parked by another extension in the slot the call left, is no sign of
        // the call: the call is the line's, and the line is idle.
        {"ended meanwhile, its parker parked in the same slot",
         StatusPacket({{kLine11, 0}, {kExt11001, 10, false, kPark500}, {kExt11002, 0}}), smith, ""},
        {"ended meanwhile, its parker reported parked in the same slot before the line",
         StatusPacket({{kExt11001, 10, false, kPark500}, {kExt11002, 0}}) + "|" + StatusPacket({{kLine11, 0}}), smith,
         ""},
        // Likewise when the line was taken from the slot by a third extension and talks there: the
        // parker's console must not get the line back for a moment (a call-log entry of no seconds).
        {"taken from the slot by another extension meanwhile, its parker parked in the same slot",
         StatusPacket({{kLine11, 7, true, kExt11003}, {kExt11003, 7, false, kLine11},
                       {kExt11001, 10, false, kPark500}, {kExt11002, 0}}),
         smith, ""},
        {"taken from the slot by another extension meanwhile, its parker reported parked in the same slot first",
         StatusPacket({{kExt11001, 10, false, kPark500}, {kExt11002, 0}}) + "|" +
             StatusPacket({{kLine11, 7, true, kExt11003}, {kExt11003, 7, false, kLine11}}),
         smith, ""},
        // Nor is the parker parked itself in a slot of its own, by the extension it called after the
        // park: the line is the parked side of its pair.
        {"still parked, its parker parked by another extension and reported before the line",
         StatusPacket({{kExt11001, 10, false, kPark501}, {kExt11002, 0}}) + "|" +
             StatusPacket({{kLine11, 10, true, kPark500}}),
         smith, "4:11:Smith:60 ",
         StatusPacket({{kExt11001, 7, false, kExt11002}, {kExt11002, 7, false, kExt11001}}) + "|" +
             StatusPacket({{kExt11001, 10, false, kPark501}, {kExt11002, 0}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSiteState state;
        CRecordingSubscriber published;
        state.Subscribe(&published);
        int64_t now = 1000;
        state.SetMillisecondClock([&now] { return now * 1000; });
        // The sides of 11001's call with the line the consoles were sent.
        auto sentSides = [&published]
        {
            int count = 0;
            for (const SiteChange::CallSide& side : published.TakeSides())
                count += side.party == 11001 && side.otherParty == 11 ? 1 : 0;
            return count;
        };
        auto calls = [&state]
        {
            std::string text;
            for (const CCallInfo& info : state.CallsOf(11001))
                for (const SiteChange::Any& change : state.CallSidesOf(info))
                    if (const auto* side = std::get_if<SiteChange::CallSide>(&change);
                        side && side->party == 11001 && side->otherParty == 11)
                        text += std::to_string(side->status) + ":" + std::to_string(side->otherParty) + ":" +
                                side->name.GetString() + ":" + std::to_string(side->duration) + " ";
            return text;
        };
        // Packets joined by '|', one event each.
        auto feed = [](CEventConnector& connector, std::string packets)
        {
            for (size_t cut = packets.find('|'); !packets.empty(); cut = packets.find('|'))
            {
                connector.Event(packets.substr(0, cut));
                packets = cut == std::string::npos ? "" : packets.substr(cut + 1);
            }
        };
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kLine11, 0}}));
            connector.Event("CID(0) Box = 1 Line = 1 Name = \"Smith\" Number = \"5551234\"\r");
            connector.Event(StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 4, false, kLine11}}));
            connector.Event(StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}}));
            now = 1020;
            connector.Event(StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}}));
            ASSERT_EQ(calls(), "4:11:Smith:20 ") << "parked by 11001";
            feed(connector, c.before);
            ASSERT_EQ(calls(), "4:11:Smith:20 ") << "still parked by 11001";
            state.ResetStatuses();
            state.ResetAllStatusArrays();
        }
        ASSERT_EQ(calls(), "");
        // A new link's first report, in its packets.
        auto report = [&c, &feed](CEventConnector& connector) { feed(connector, c.after); };
        {
            CEventConnector connector(state);
            now = 1060;
            sentSides();
            report(connector);
            EXPECT_EQ(calls(), "") << "named the parker before the call was proven the same";
            EXPECT_EQ(sentSides(), 0) << "sent the parker's call before the call was proven the same";
            state.ResetStatuses();
            state.ResetAllStatusArrays();
        }
        // The link goes again before anything changed: the next one finds the same.
        CEventConnector connector(state);
        report(connector);
        EXPECT_EQ(calls(), "") << "after a second return";
        connector.Event(c.named);
        EXPECT_EQ(calls(), c.parkerCalls) << "once the PBX named the line's caller";
        state.Unsubscribe(&published);
    }
}

// A park slot's party has waited since the slot was first found holding it, by a hold-status
// report or by the party's own parked status, whichever came first; the time goes on across
// the PBX link's return while the slot holds the same party, starts again with another party and
// ends with an empty slot. A console being admitted reads the same times as the published ones.
TEST(SiteStateTest, AParkedPartyWaitsFromWhenItsSlotWasFoundHoldingIt)
{
    TestRoot root;
    CSiteState state;
    int64_t now = 1000;
    state.SetMillisecondClock([&now] { return now * 1000; });
    struct CLastParks : ISiteStateSubscriber
    {
        void OnSiteChanges(const SiteChangeSet& changes) override
        {
            for (const SiteChange::Any& change : changes)
                if (const auto* parks = std::get_if<SiteChange::ParkSlots>(&change))
                    last = *parks;
        }
        SiteChange::ParkSlots last;
    } published;
    state.Subscribe(&published);
    using Waited = std::map<int, int32_t>;
    {
        CEventConnector connector(state);
        connector.Event(StatusPacket({{kExt11001, 0}, {kLine11, 0}, {kLine12, 0}}));
        connector.Event(StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}}));
        now = 1010;
        connector.Event("HOLDSTATUS=1:500=11*501=E**");
        now = 1030;
        connector.Event("HOLDSTATUS=1:500=11*501=12**");
        EXPECT_EQ(published.last.waited, (Waited{{500, 30}, {501, 0}}));
        EXPECT_EQ(state.ParkSlots().waited, (Waited{{500, 30}, {501, 0}}));
        state.ResetStatuses();
        state.ResetAllStatusArrays();
    }
    {
        // A new link finds 11 still in 500 (which may be another caller's call parked there while
        // the link was away: it waits from the return); 501 now holds line 51.
        CEventConnector connector(state);
        now = 1100;
        connector.Event(StatusPacket({{kLine11, 10, true, kPark500}, {kExt11001, 0}}));
        connector.Event("HOLDSTATUS=1:500=11*501=51**");
        EXPECT_EQ(published.last.waited, (Waited{{500, 0}, {501, 0}}));
        now = 1105;
        connector.Event("HOLDSTATUS=1:500=11*501=51**");
        EXPECT_EQ(published.last.waited, (Waited{{500, 5}, {501, 5}}));
        connector.Event("HOLDSTATUS=1:500=E*501=51**");
        EXPECT_EQ(published.last.waited, (Waited{{501, 5}}));
        EXPECT_EQ(state.ParkSlots().waited, (Waited{{501, 5}}));
    }
    state.Unsubscribe(&published);
}

// A status packet that finds a party parked tells that slot alone. After a return of the link the
// table's other slots are still those of before it until the hold-status report tells them again:
// line 12, parked in 503 before the link went, hung up and rang 11001 anew meanwhile. The
// consoles are not told it is in 503 again while it rings (the console it rings would take the
// ring for a call its operator answered and parked), whether the packet that parks 11003 in 500
// names line 12 or not.
TEST(SiteStateTest, AStatusPacketThatParksAPartyTellsOnlyItsSlot)
{
    TestRoot root;
    enum { kRinging = 5, kParked = 10 };
    const int park503 = Entity(9, 1, 3);
    const std::string rings = StatusPacket(
        {{kLine12, kRinging, true, kExt11001}, {kExt11001, kRinging, false, kLine12}, {kExt11003, kParked, false, kPark500}});
    const std::string parksOnly = StatusPacket({{kExt11003, kParked, false, kPark500}});
    for (const std::string& packet : {rings, parksOnly})
    {
        SCOPED_TRACE(packet);
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11003, 0}, {kLine11, 0}, {kLine12, 0}}));
            connector.Event(StatusPacket({{kLine12, kParked, true, park503}}));
            connector.Event("HOLDSTATUS=1:500=E*501=11*502=E*503=12**");
            state.ResetStatuses();
            state.ResetAllStatusArrays();
        }
        subscriber.Take();
        CEventConnector connector(state);
        connector.Event(packet);
        std::vector<std::string> parks;
        for (const std::string& set : subscriber.Take())
            for (size_t at = set.find("Park("); at != std::string::npos; at = set.find("Park(", at + 1))
                parks.push_back(set.substr(at, set.find(')', at) + 1 - at));
        EXPECT_EQ(parks, std::vector<std::string>{"Park(500:11003)"});
        connector.Event("HOLDSTATUS=1:500=11003*501=E*502=E*503=E**");
        EXPECT_EQ(state.ParkSlots().slots.at(503), -1);
        state.Unsubscribe(&subscriber);
    }
}

// The next link's hold-status reports name only the queues that hold someone: a queue the lost
// link knew goes empty unless a report names it again, and the consoles are told it emptied (a
// line queued for 11002 and answered while the link was away does not read queued after it).
TEST(SiteStateTest, AHoldQueueTheNextLinkDoesNotNameIsEmpty)
{
    TestRoot root;
    const std::optional<int64_t> gaps[] = {std::nullopt, 300};
    for (const std::optional<int64_t>& gapMs : gaps)
    {
        SCOPED_TRACE(gapMs ? "short return" : "return after an unknown gap");
        CSiteState state;
        int64_t nowMs = 100000;
        state.SetMillisecondClock([&nowMs] { return nowMs; });
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event("HOLDSTATUS=1:2=12-Q*3=11-H**");
            EXPECT_EQ(Describe(state.HoldQueues()), "Hold(11002:12Q,11003:11H)");
            state.ResetStatuses(gapMs ? std::optional<int64_t>(nowMs) : std::nullopt);
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        nowMs += gapMs.value_or(5000);
        subscriber.Take();
        connector.Event("HOLDSTATUS=1:3=11-H**");
        EXPECT_EQ(Describe(state.HoldQueues()), "Hold(11002:,11003:11H)");
        const std::vector<std::string> published = subscriber.Take();
        ASSERT_FALSE(published.empty());
        EXPECT_NE(published.back().find("Hold(11002:,11003:11H)"), std::string::npos) << published.back();
        state.Unsubscribe(&subscriber);
    }
}

// A line queued for an extension that hangs up ends its call, whatever the extension does
// meanwhile: held by another extension, the extension reads holding, which says nothing of a call
// with the line the PBX reports idle and no longer in its queue.
TEST(SiteStateTest, AQueuedCallThatHangsUpEndsWhileItsExtensionIsHeld)
{
    TestRoot root;
    enum { kOffHook = 2, kDialling = 4, kRinging = 5, kHolding = 6, kConnected = 7 };
    const int kExt11004 = Entity(4, 1, 4);
    const int kLine901 = Entity(12, 1, 1);
    struct Case
    {
        const char* name;
        // What 11002's call with 11004 does while line 901 waits in 11002's queue (frames apart
        // by "|"; a hold-status report as the PBX sends it, the rest status packets).
        std::vector<std::string> meanwhile;
    } cases[] = {
        {"11004 goes on talking", {}},
        {"11004 holds 11002",
         {"HOLDSTATUS=1:4=11002-H**",
          StatusPacket({{kExt11004, kOffHook, false, 0}, {kExt11002, kHolding, false, kExt11004}})}},
        {"11002 holds 11004",
         {"HOLDSTATUS=1:2=901-Q,11004-H**",
          StatusPacket({{kExt11002, kOffHook, false, 0}, {kExt11004, kHolding, false, kExt11002}})}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11002, 0}, {kExt11004, 0}, {kLine901, 0}}));
            connector.Event(StatusPacket({{kExt11004, kDialling, false, kExt11002}, {kExt11002, kRinging, false, kExt11004}}));
            connector.Event(StatusPacket({{kExt11004, kConnected, false, kExt11002}, {kExt11002, kConnected, false, kExt11004}}));
            connector.Event(StatusPacket({{kLine901, kHolding, true, kExt11002}}));
            connector.Event("HOLDSTATUS=1:2=901-Q**");
            ASSERT_EQ(state.GetRelationshipStatus(901, 11002), RelationshipHolding);
            for (const std::string& frame : c.meanwhile)
                connector.Event(frame);
            subscriber.Take();
            // The caller hangs up: the line is idle, the queue empty.
            connector.Event(StatusPacket({{kLine901, 0}}));
            connector.Event(std::string("HOLDSTATUS=1:2=") +
                            (std::string(c.name) == "11002 holds 11004" ? "11004-H**" : "E**"));
        }
        std::string published;
        for (const std::string& set : subscriber.Take())
            published += set + "\n";
        for (const CCallInfo& call : state.CallsOf(11002))
            EXPECT_TRUE(call.m_caller1 != 901 && call.m_caller2 != 901) << call.Dump() << "\n" << published;
        EXPECT_NE(published.find("Removed(11002<901)"), std::string::npos) << published;
        EXPECT_EQ(AdmittedSide(state, 11002, 901), std::nullopt);
        // The call between the extensions goes on.
        EXPECT_NE(state.GetRelationshipStatus(11002, 11004), RelationshipUnknown);
        state.Unsubscribe(&subscriber);
    }
}

// An extension parked by another leaves the orbit and at once rings for a line queued for it: it
// rings for the line, not for the extension that parked it, which holds a call of its own or rings
// for a line that waited for it through the park. Their call has ended; one that rings for the
// party itself still rings.
TEST(SiteStateTest, AnExtensionThatRingsForAnotherCallEndsItsCallWithAThirdParty)
{
    TestRoot root;
    enum { kOffHook = 2, kDialling = 4, kRinging = 5, kHolding = 6, kConnected = 7, kParked = 10 };
    struct Case
    {
        const char* name;
        bool parkerRungAtPark; // line 11 waits for 203 and rings it as it parks 201 (else 203 holds it)
        bool ringsForAnother;  // 201 leaves the orbit rung by line 12 (else 203 calls it again)
    } cases[] = {
        {"201 rings for line 12, 203 holds line 11", false, true},
        {"201 rings for line 12, 203 rings for line 11 from the park", true, true},
        {"203 calls 201 again", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11003, 0}, {kLine11, 0}, {kLine12, 0}}));
            connector.Event(StatusPacket({{kExt11003, kDialling, false, kExt11001}, {kExt11001, kRinging, false, kExt11003}}));
            connector.Event(StatusPacket({{kExt11003, kConnected, false, kExt11001}, {kExt11001, kConnected, false, kExt11003}}));
            if (c.parkerRungAtPark)
            {
                connector.Event(StatusPacket({{kLine11, kHolding, true, kExt11003}}));
                connector.Event("HOLDSTATUS=1:3=11-Q**");
                connector.Event(StatusPacket({{kLine11, kRinging, true, kExt11003},
                                              {kExt11003, kRinging, false, kLine11},
                                              {kExt11001, kParked, false, kPark500}}));
                connector.Event("HOLDSTATUS=1:500=11001*501=E*3=E**");
            }
            else
            {
                connector.Event(StatusPacket({{kExt11001, kParked, false, kPark500}, {kExt11003, 0}}));
                connector.Event("HOLDSTATUS=1:500=11001*501=E**");
            }
            ASSERT_EQ(state.GetRelationshipStatus(11003, 11001), RelationshipParked);
            if (!c.parkerRungAtPark)
            {
                // 203 answers line 11 and holds it.
                connector.Event(StatusPacket({{kLine11, kRinging, true, kExt11003}, {kExt11003, kRinging, false, kLine11}}));
                connector.Event(StatusPacket({{kLine11, kConnected, true, kExt11003}, {kExt11003, kConnected, false, kLine11}}));
                connector.Event("HOLDSTATUS=1:3=11-H**");
                connector.Event(StatusPacket({{kExt11003, kOffHook, false, 0}, {kLine11, kHolding, true, kExt11003}}));
            }
            subscriber.Take();
            if (c.ringsForAnother)
            {
                // Line 12 waits for 201, which leaves the orbit: the line rings it at once.
                connector.Event(StatusPacket({{kLine12, kHolding, true, kExt11001}}));
                connector.Event("HOLDSTATUS=1:1=12-Q**");
                connector.Event(StatusPacket({{kExt11001, kRinging, false, kLine12}, {kLine12, kRinging, true, kExt11001}}));
                connector.Event("HOLDSTATUS=1:500=E*1=E**");
            }
            else
            {
                connector.Event(StatusPacket({{kExt11001, kRinging, false, kExt11003}}));
                connector.Event("HOLDSTATUS=1:500=E**");
            }
        }
        std::string published;
        for (const std::string& set : subscriber.Take())
            published += set + "\n";
        bool withExt11003 = false;
        for (const CCallInfo& call : state.CallsOf(11001))
            withExt11003 = withExt11003 || call.m_caller1 == 11003 || call.m_caller2 == 11003;
        EXPECT_EQ(withExt11003, !c.ringsForAnother) << published;
        if (c.ringsForAnother)
        {
            EXPECT_NE(published.find("Removed(11001<11003)"), std::string::npos) << published;
            EXPECT_EQ(published.find("Side(1,11001>11003"), std::string::npos) << "shown ringing\n" << published;
            EXPECT_EQ(published.find("Side(1,11003>11001"), std::string::npos) << "shown ringing\n" << published;
            EXPECT_EQ(AdmittedSide(state, 11001, 11003), std::nullopt);
            EXPECT_EQ(AdmittedSide(state, 11003, 11001), std::nullopt);
            EXPECT_NE(AdmittedSide(state, 11001, 12), std::nullopt) << "201 rings for line 12";
        }
        state.Unsubscribe(&subscriber);
    }
}

// 202 talks on line 12 while line 11 waits queued for it. Line 12's caller hangs up and line 11
// rings 202 at once, in one report; its extensions are published before its lines, so 202's call
// with line 12 is judged once by 202's new status (ringing) and the line's old one (talking). Every
// side of that call says it is the inbound call it was: the report's new direction of line 12 (on
// hook, outbound) counts only with the line's new status, else a console would take the answered
// call for an outbound one and log it so.
TEST(SiteStateTest, ALineCallStaysInboundWhileTheReportThatEndsItIsPublished)
{
    TestRoot root;
    enum { kRinging = 5, kHolding = 6, kConnected = 7 };
    for (const bool lineFirst : {false, true})
    {
        SCOPED_TRACE(lineFirst ? "the report lists the lines first" : "the report lists 202 first");
        Site site;
        site.connector.Event(StatusPacket({{kLine12, kRinging, true, kExt11002}, {kExt11002, kRinging, false, kLine12}}));
        site.connector.Event(StatusPacket({{kLine12, kConnected, true, kExt11002}, {kExt11002, kConnected, false, kLine12}}));
        site.connector.Event(StatusPacket({{kLine11, kHolding, true, kExt11002}}));
        site.connector.Event("HOLDSTATUS=1:2=11-Q**");
        ASSERT_EQ(site.state.GetRelationshipStatus(11002, 12), RelationshipConnected);
        site.subscriber.TakeSides();
        if (lineFirst)
            site.connector.Event(StatusPacket({{kLine12, 0}, {kLine11, kRinging, true, kExt11002}, {kExt11002, kRinging, false, kLine11}}));
        else
            site.connector.Event(StatusPacket({{kExt11002, kRinging, false, kLine11}, {kLine12, 0}, {kLine11, kRinging, true, kExt11002}}));
        site.connector.Event("HOLDSTATUS=1:2=E**");
        for (const SiteChange::CallSide& side : site.subscriber.TakeSides())
        {
            if ((side.party == 11002 && side.otherParty == 12) || (side.party == 12 && side.otherParty == 11002))
            {
                EXPECT_EQ(side.callType, CallTypeInbound) << "the side of " << side.party << " with "
                                                          << side.otherParty << ", status " << side.status;
            }
            if ((side.party == 11002 && side.otherParty == 11) || (side.party == 11 && side.otherParty == 11002))
            {
                EXPECT_EQ(side.callType, CallTypeInbound) << "line 11 rings 202";
            }
        }
        EXPECT_EQ(site.state.GetRelationshipStatus(11002, 11), RelationshipRinging);
    }
}

// 203 calls 201, which sends the ringing call to the general mailbox and takes line 11 that rang
// for it meanwhile: 203 still talks to the mailbox, its call with 201 goes on until it hangs up,
// whichever of the two the PBX lists first. The PBX names the extension it rings before the caller.
TEST(SiteStateTest, ACallInAMailboxGoesOnWhenTheExtensionItCalledTakesAnotherCall)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kVoiceMail = 9 };
    for (const bool answered : {false, true})
    {
        SCOPED_TRACE(answered ? "201 answers line 11" : "line 11 only rings 201");
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11003, 0}, {kLine11, 0}, {kLine12, 0}}));
            connector.Event(StatusPacket({{kExt11001, kRinging, false, kExt11003}, {kExt11003, kDialling, false, kExt11001}}));
            connector.Event(StatusPacket({{kLine11, kRinging, true, kExt11001},
                                          {kExt11001, kRinging, false, kLine11},
                                          {kExt11003, kVoiceMail, false, kGeneralMailbox}}));
            ASSERT_EQ(state.GetRelationshipStatus(11003, 11001), RelationshipVoiceMail);
            subscriber.Take();
            if (answered)
                connector.Event(StatusPacket({{kExt11001, kConnected, false, kLine11}, {kLine11, kConnected, true, kExt11001}}));
        }
        std::string published;
        for (const std::string& set : subscriber.Take())
            published += set + "\n";
        EXPECT_EQ(published.find("Removed(11003<11001)"), std::string::npos) << published;
        EXPECT_EQ(state.GetRelationshipStatus(11003, 11001), RelationshipVoiceMail) << published;
        const std::optional<SiteChange::CallSide> caller = AdmittedSide(state, 11003, 11001);
        ASSERT_NE(caller, std::nullopt) << published;
        EXPECT_EQ(caller->status, RelationshipVoiceMail);
        state.Unsubscribe(&subscriber);
    }
}

// An extension that sends its caller on to a mailbox, ringing or after answering, leaves the call
// there: it is told the call ended and is admitted with no side of it, while the caller talks on
// to the mailbox in a call it keeps until it hangs up.
TEST(SiteStateTest, AnExtensionThatSendsItsCallerToAMailboxLeavesTheCall)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kVoiceMail = 9 };
    struct Case
    {
        const char* what;
        int callerStatus; // before the call goes on
        int calledStatus;
    };
    const Case cases[] = {
        {"redirected while it rang", kDialling, kRinging},
        {"answered, then put through", kConnected, kConnected},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Site site;
        site.connector.Event(StatusPacket(
            {{kExt11001, c.callerStatus, false, kExt11002}, {kExt11002, c.calledStatus, false, kExt11001}}));
        site.subscriber.Take();
        site.subscriber.TakeSides();
        site.connector.Event(StatusPacket({{kExt11001, kVoiceMail, false, kGeneralMailbox}, {kExt11002, 0}}));
        const std::string published = site.subscriber.TakeText();
        EXPECT_NE(published.find("Removed(11002<11001)"), std::string::npos) << published;
        EXPECT_EQ(published.find("Removed(11001<11002)"), std::string::npos) << published;
        for (const SiteChange::CallSide& side : site.subscriber.TakeSides())
            EXPECT_FALSE(side.party == 11002 && side.status == RelationshipVoiceMail) << published;
        EXPECT_EQ(AdmittedSide(site.state, 11002, 11001), std::nullopt);
        const std::optional<SiteChange::CallSide> caller = AdmittedSide(site.state, 11001, 11002);
        ASSERT_NE(caller, std::nullopt) << published;
        EXPECT_EQ(caller->status, RelationshipVoiceMail);
    }
}

// 201 calls 202, which sends the ringing call to the general mailbox as line 11 rings it; 201
// talks to the mailbox, then hangs up and line 12, queued for it, rings it at once, in one report.
// 201 has left the mailbox: its call with 202 ends there, whether 202 still rings for line 11 or
// talks with it, and the pair of the two is no longer in the table (it read as 202 and 201 ringing
// each other, a call no console saw end).
TEST(SiteStateTest, ACallerThatLeavesTheMailboxForAQueuedLineEndsItsCallThere)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kVoiceMail = 9 };
    struct Case
    {
        const char* what;
        int calledStatus; // 202 with line 11 as 201 leaves the mailbox
    } cases[] = {{"202 still rings for line 11", kRinging}, {"202 talks with line 11", kConnected}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Site site;
        site.connector.Event(
            StatusPacket({{kExt11001, kDialling, false, kExt11002}, {kExt11002, kRinging, false, kExt11001}}));
        site.connector.Event(StatusPacket({{kLine11, kRinging, true, kExt11002},
                                           {kExt11001, kVoiceMail, false, kGeneralMailbox},
                                           {kExt11002, kRinging, false, kLine11}}));
        ASSERT_EQ(AdmittedSide(site.state, 11001, 11002)->status, RelationshipVoiceMail);
        if (c.calledStatus == kConnected)
            site.connector.Event(
                StatusPacket({{kLine11, kConnected, true, kExt11002}, {kExt11002, kConnected, false, kLine11}}));
        site.subscriber.Take();
        site.connector.Event(
            StatusPacket({{kLine12, kRinging, true, kExt11001}, {kExt11001, kRinging, false, kLine12}}));
        const std::string published = site.subscriber.TakeText();
        EXPECT_NE(published.find("Removed(11001<11002)"), std::string::npos) << published;
        EXPECT_EQ(AdmittedSide(site.state, 11001, 11002), std::nullopt) << published;
        EXPECT_EQ(AdmittedSide(site.state, 11002, 11001), std::nullopt) << published;
        EXPECT_EQ(Table(site.state).find("11002,11001"), std::string::npos) << Table(site.state);
        EXPECT_EQ(Table(site.state).find("11001,11002"), std::string::npos) << Table(site.state);
        const std::optional<SiteChange::CallSide> next = AdmittedSide(site.state, 11001, 12);
        ASSERT_NE(next, std::nullopt) << published;
        EXPECT_EQ(next->status, RelationshipRinging);
    }
}

// A parker parked in turn by a third waits in the orbit for its call with that third: the party it
// parked leaves its own slot and its call ends, where the parker's Parked status kept it parked.
TEST(SiteStateTest, APartyThatLeavesTheOrbitEndsItsCallThoughItsParkerWasParkedSince)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kParked = 10 };
    Site site;
    // 203 calls 202 and parks it in 500.
    site.connector.Event(StatusPacket({{kExt11003, kDialling, false, kExt11002}, {kExt11002, kRinging, false, kExt11003}}));
    site.connector.Event(StatusPacket({{kExt11003, kConnected, false, kExt11002}, {kExt11002, kConnected, false, kExt11003}}));
    site.connector.Event(StatusPacket({{kExt11002, kParked, false, kPark500}, {kExt11003, 0}}));
    site.connector.Event("HOLDSTATUS=1:500=11002*501=E**");
    ASSERT_EQ(site.state.GetRelationshipStatus(11002, 11003), RelationshipParked);
    // 203 calls 201, which parks it in 501.
    site.connector.Event(StatusPacket({{kExt11003, kDialling, false, kExt11001}, {kExt11001, kRinging, false, kExt11003}}));
    site.connector.Event(StatusPacket({{kExt11003, kConnected, false, kExt11001}, {kExt11001, kConnected, false, kExt11003}}));
    site.connector.Event(StatusPacket({{kExt11003, kParked, false, kPark501}, {kExt11001, 0}}));
    site.connector.Event("HOLDSTATUS=1:500=11002*501=11003**");
    ASSERT_EQ(site.state.GetRelationshipStatus(11003, 11001), RelationshipParked);
    EXPECT_EQ(site.state.GetRelationshipStatus(11002, 11003), RelationshipParked) << "202 still waits";
    // 202 hangs up in its slot.
    site.subscriber.Take();
    site.connector.Event(StatusPacket({{kExt11002, 0}}));
    site.connector.Event("HOLDSTATUS=1:500=E*501=11003**");
    const std::string published = site.subscriber.TakeText();
    EXPECT_NE(published.find("Removed(11002<11003)"), std::string::npos) << published;
    EXPECT_EQ(AdmittedSide(site.state, 11002, 11003), std::nullopt) << published;
    EXPECT_EQ(site.state.GetRelationshipStatus(11003, 11001), RelationshipParked) << "203 still waits";
}

// A parker held by a third reads holding for that call, not for the one it parked: when the parked
// party hangs up in its slot, their call ends (it read holding for good, a row on both consoles).
TEST(SiteStateTest, APartyThatLeavesTheOrbitEndsItsCallThoughItsParkerIsHeldByAnother)
{
    TestRoot root;
    enum { kOffHook = 2, kHolding = 6, kConnected = 7, kParked = 10 };
    Site site;
    // 201 parks 202 in 500, then talks with 203, which holds it.
    site.connector.Event(StatusPacket({{kExt11001, kConnected, false, kExt11002}, {kExt11002, kConnected, false, kExt11001}}));
    site.connector.Event(StatusPacket({{kExt11002, kParked, false, kPark500}, {kExt11001, 0}}));
    site.connector.Event("HOLDSTATUS=1:500=11002*501=E**");
    site.connector.Event(StatusPacket({{kExt11001, kConnected, false, kExt11003}, {kExt11003, kConnected, false, kExt11001}}));
    site.connector.Event(StatusPacket({{kExt11001, kHolding, false, kExt11003}, {kExt11003, kOffHook, false, 0}}));
    site.connector.Event("HOLDSTATUS=1:1=*2=*3=11001-H**");
    ASSERT_EQ(site.state.GetRelationshipStatus(11001, 11003), RelationshipHolding);
    ASSERT_EQ(site.state.GetRelationshipStatus(11002, 11001), RelationshipParked);
    // 202 hangs up in its slot.
    site.subscriber.Take();
    site.connector.Event(StatusPacket({{kExt11002, 0}}));
    site.connector.Event("HOLDSTATUS=1:500=E*501=E**");
    const std::string published = site.subscriber.TakeText();
    EXPECT_NE(published.find("Removed(11002<11001)"), std::string::npos) << published;
    EXPECT_EQ(AdmittedSide(site.state, 11002, 11001), std::nullopt) << published;
    EXPECT_EQ(site.state.GetRelationshipStatus(11001, 11003), RelationshipHolding) << "203 still holds 201";
}

// A party in the orbit keeps its call parked whatever its parker does meanwhile: a parker whose
// own next call goes to a mailbox is in the mailbox for that call, not for the parked one (which
// read as in voicemail on both sides while the parked party still waited).
TEST(SiteStateTest, AParkedCallStaysParkedWhileItsParkersNextCallIsInAMailbox)
{
    TestRoot root;
    enum { kConnected = 7, kVoiceMail = 9, kParked = 10 };
    struct Case
    {
        const char* what;
        int parked; // the party in the orbit
    } cases[] = {{"an extension parked", kExt11002}, {"a line parked", kLine11}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Site site;
        const bool line = c.parked == kLine11;
        site.connector.Event(StatusPacket({{c.parked, kConnected, line, kExt11001}, {kExt11001, kConnected, false, c.parked}}));
        site.connector.Event(StatusPacket({{c.parked, kParked, line, kPark500}, {kExt11001, 0}}));
        const long parked = line ? 11 : 11002;
        ASSERT_EQ(site.state.GetRelationshipStatus(11001, parked), RelationshipParked);
        site.connector.Event(StatusPacket({{kExt11001, kVoiceMail, false, kGeneralMailbox}}));
        EXPECT_EQ(site.state.GetRelationshipStatus(11001, parked), RelationshipParked);
        const std::optional<SiteChange::CallSide> side = AdmittedSide(site.state, 11001, parked);
        ASSERT_NE(side, std::nullopt);
        EXPECT_EQ(side->status, RelationshipParked);
    }
}

// An extension another one parked waits in the orbit for that call only: a line queued for it
// meanwhile is held in its queue, not parked, from the report that queues it (the side a console
// is sent, and the one it is admitted with), as it is for an extension that waits in no orbit.
TEST(SiteStateTest, ALineQueuedForAParkedExtensionIsHeldNotParked)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kHolding = 6, kConnected = 7, kParked = 10 };
    for (const bool parked : {true, false})
    {
        SCOPED_TRACE(parked ? "203 parked 201" : "201 talks with 203");
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        CEventConnector connector(state);
        connector.Event(StatusPacket({{kExt11001, 0}, {kExt11003, 0}, {kLine12, 0}}));
        connector.Event(StatusPacket({{kExt11003, kDialling, false, kExt11001}, {kExt11001, kRinging, false, kExt11003}}));
        connector.Event(StatusPacket({{kExt11003, kConnected, false, kExt11001}, {kExt11001, kConnected, false, kExt11003}}));
        if (parked)
        {
            connector.Event(StatusPacket({{kExt11001, kParked, false, kPark500}, {kExt11003, 0}}));
            connector.Event("HOLDSTATUS=1:500=11001*501=E**");
            ASSERT_EQ(state.GetRelationshipStatus(11003, 11001), RelationshipParked);
        }
        subscriber.Take();
        connector.Event(StatusPacket({{kLine12, kHolding, true, kExt11001}}));
        connector.Event("HOLDSTATUS=1:1=12-Q**");
        std::string published;
        for (const std::string& set : subscriber.Take())
            published += set + "\n";
        EXPECT_EQ(state.GetRelationshipStatus(12, 11001), RelationshipHolding) << published;
        const std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11001, 12);
        ASSERT_NE(side, std::nullopt) << published;
        EXPECT_EQ(side->status, RelationshipHolding) << published;
        for (const char* parkedSide : {"Side(4,11001>12,", "Side(4,12>11001,"})
            EXPECT_EQ(published.find(parkedSide), std::string::npos) << "the line's call reads parked:\n" << published;
        EXPECT_NE(published.find("Side(2,11001>12,"), std::string::npos) << published;
    }
}

// 203 talks with 201 and parks it, then line 12 rings 203, which answers it: 201 still waits in the
// orbit for its call with 203, which goes on (its rows and call-log entries with it) until one of
// them leaves, whichever of the two dialled.
TEST(SiteStateTest, AnExtensionParkedByAnotherKeepsItsCallWhenTheParkerTakesANewCall)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kParked = 10 };
    for (const bool dialled : {true, false})
    {
        SCOPED_TRACE(dialled ? "203 called 201" : "201 called 203");
        const int caller = dialled ? kExt11003 : kExt11001;
        const int called = dialled ? kExt11001 : kExt11003;
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11003, 0}, {kLine12, 0}}));
            connector.Event(StatusPacket({{caller, kDialling, false, called}, {called, kRinging, false, caller}}));
            connector.Event(StatusPacket({{called, kConnected, false, caller}, {caller, kConnected, false, called}}));
            connector.Event(StatusPacket({{kExt11001, kParked, false, kPark500}, {kExt11003, 0}}));
            connector.Event("HOLDSTATUS=1:500=11001*501=E**");
            ASSERT_EQ(state.GetRelationshipStatus(11001, 11003), RelationshipParked);
            connector.Event(StatusPacket({{kLine12, kRinging, true, kExt11003}, {kExt11003, kRinging, false, kLine12}}));
            subscriber.Take();
            connector.Event(StatusPacket({{kExt11003, kConnected, false, kLine12}, {kLine12, kConnected, true, kExt11003}}));
        }
        std::string published;
        for (const std::string& set : subscriber.Take())
            published += set + "\n";
        for (const char* removed : {"Removed(11001<11003)", "Removed(11003<11001)"})
            EXPECT_EQ(published.find(removed), std::string::npos) << published;
        EXPECT_EQ(state.GetRelationshipStatus(11001, 11003), RelationshipParked) << published;
        for (const auto& [party, other] : {std::pair{11001, 11003}, std::pair{11003, 11001}})
        {
            const std::optional<SiteChange::CallSide> side = AdmittedSide(state, party, other);
            ASSERT_NE(side, std::nullopt) << party << " " << published;
            EXPECT_EQ(side->status, RelationshipParked) << party << " " << published;
        }
        EXPECT_EQ(state.GetRelationshipStatus(12, 11003), RelationshipConnected) << published;
        state.Unsubscribe(&subscriber);
    }
}

// Line 11 rings 202, which answers it and parks it; line 12 rings 202, and 203 takes line 11 from
// the orbit and holds it a moment. 202's call with line 11 ends at 203's take, whichever of the two
// the PBX named first when the line rang (a report of every status, as after a return of the link,
// names the extensions before the lines): 202 neither rings with line 11 nor holds it after that.
TEST(SiteStateTest, AParkersCallWithALineEndsWhenAnotherTakesTheLineFromTheOrbit)
{
    TestRoot root;
    enum { kOffHook = 2, kRinging = 5, kHolding = 6, kConnected = 7, kParked = 10 };
    for (const bool extensionFirst : {false, true})
    {
        SCOPED_TRACE(extensionFirst ? "the extension named first" : "the line named first");
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11002, 0}, {kExt11003, 0}, {kLine11, 0}, {kLine12, 0}}));
            const StatusReportEntry line{kLine11, kRinging, true, kExt11002};
            const StatusReportEntry extension{kExt11002, kRinging, false, kLine11};
            connector.Event(StatusPacket(extensionFirst ? std::vector{extension, line} : std::vector{line, extension}));
            connector.Event(StatusPacket({{kLine11, kConnected, true, kExt11002}, {kExt11002, kConnected, false, kLine11}}));
            connector.Event(StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11002, 0}}));
            connector.Event("HOLDSTATUS=1:500=11*501=E**");
            ASSERT_EQ(state.GetRelationshipStatus(11002, 11), RelationshipParked);
            connector.Event(StatusPacket({{kLine12, kRinging, true, kExt11002}, {kExt11002, kRinging, false, kLine12}}));
            subscriber.Take();
            connector.Event(StatusPacket({{kLine11, kConnected, true, kExt11003}, {kExt11003, kConnected, false, kLine11}}));
            connector.Event("HOLDSTATUS=1:500=E**");
            connector.Event(StatusPacket({{kExt11003, kOffHook, false, 0}, {kLine11, kHolding, true, kExt11003}}));
            connector.Event("HOLDSTATUS=1:3=11-H**");
            connector.Event(StatusPacket({{kLine11, kConnected, true, kExt11003}, {kExt11003, kConnected, false, kLine11}}));
            connector.Event("HOLDSTATUS=1:3=E**");
        }
        std::string published;
        for (const std::string& set : subscriber.Take())
            published += set + "\n";
        EXPECT_NE(published.find("Removed(11002<11)"), std::string::npos) << published;
        for (const char* reported : {"Side(1,11002>11,", "Side(2,11002>11,", "Side(1,11>11002,", "Side(2,11>11002,"})
            EXPECT_EQ(published.find(reported), std::string::npos) << reported << "\n" << published;
        for (const CCallInfo& call : state.CallsOf(11002))
            EXPECT_FALSE(call.m_caller1 == 11 || call.m_caller2 == 11) << call.Dump() << "\n" << published;
        EXPECT_EQ(AdmittedSide(state, 11002, 11), std::nullopt) << published;
        EXPECT_NE(AdmittedSide(state, 11002, 12), std::nullopt) << "202 rings for line 12\n" << published;
        EXPECT_EQ(state.GetRelationshipStatus(11003, 11), RelationshipConnected) << published;
        state.Unsubscribe(&subscriber);
    }
}

// A party held in an extension's queue is held since a report first named it there: the time goes
// on while reports name it again, is the same for a console admitted later, and starts anew with a
// hold that follows a park and a retrieval (the party's own status left holding in between).
TEST(SiteStateTest, AHeldPartyIsHeldSinceItsOwnHoldBegan)
{
    TestRoot root;
    CSiteState state;
    int64_t now = 1000;
    state.SetMillisecondClock([&now] { return now * 1000; });
    struct CLastHolds : ISiteStateSubscriber
    {
        void OnSiteChanges(const SiteChangeSet& changes) override
        {
            for (const SiteChange::Any& change : changes)
                if (const auto* holds = std::get_if<SiteChange::HoldQueues>(&change))
                    last = *holds;
        }
        SiteChange::HoldQueues last;
    } published;
    state.Subscribe(&published);
    using HeldFor = std::map<std::pair<int, int>, int32_t>;
    CEventConnector connector(state);
    connector.Event(StatusPacket({{kExt11002, 7, false, kLine11}, {kLine11, 7, true, kExt11002}}));
    now = 1010;
    connector.Event(StatusPacket({{kLine11, 6, true}, {kExt11002, 0}}));
    connector.Event("HOLDSTATUS=1:2=11-H**");
    now = 1040;
    connector.Event("HOLDSTATUS=1:2=11-H**");
    EXPECT_EQ(published.last.heldFor, (HeldFor{{{11002, 11}, 30}}));
    // A console admitted now reads the same hold.
    now = 1045;
    EXPECT_EQ(state.HoldQueues().heldFor, (HeldFor{{{11002, 11}, 35}}));
    // Parked, taken back and held again: a new hold, though no report named the queue meanwhile.
    connector.Event(StatusPacket({{kLine11, 10, true, kPark500}}));
    now = 1060;
    connector.Event(StatusPacket({{kLine11, 7, true, kExt11002}, {kExt11002, 7, false, kLine11}}));
    now = 1070;
    connector.Event(StatusPacket({{kLine11, 6, true}, {kExt11002, 0}}));
    connector.Event("HOLDSTATUS=1:2=11-H**");
    now = 1072;
    EXPECT_EQ(state.HoldQueues().heldFor, (HeldFor{{{11002, 11}, 2}}));
    // Leaving the queue ends the hold.
    connector.Event("HOLDSTATUS=1:2=E**");
    EXPECT_EQ(published.last.heldFor, HeldFor{});
    state.Unsubscribe(&published);
}

// A call that rings unanswered counts from when it first rang (a line's call from when the line
// first showed it), for a console admitted later too, and on across a return of the link that
// proves it the same call; after a long return it is a new call, timed from there. Answered, it
// counts from its answer.
TEST(SiteStateTest, ARingingCallCountsFromItsRing)
{
    TestRoot root;
    struct Case
    {
        const char* name;
        int other; // the party that calls 11001
        std::string idle;
        std::string rings;
        std::string answered;
    };
    const std::vector<Case> cases{
        {"a line's call", 11, StatusPacket({{kExt11001, 0}, {kLine11, 0}}),
         StatusPacket({{kLine11, 4, true, kExt11001}, {kExt11001, 5, false, kLine11}}),
         StatusPacket({{kLine11, 7, true, kExt11001}, {kExt11001, 7, false, kLine11}})},
        {"a call from another extension", 11002, StatusPacket({{kExt11001, 0}, {kExt11002, 0}}),
         StatusPacket({{kExt11002, 4, false, kExt11001}, {kExt11001, 5, false, kExt11002}}),
         StatusPacket({{kExt11002, 7, false, kExt11001}, {kExt11001, 7, false, kExt11002}})},
    };
    for (const Case& c : cases)
        for (const bool shortGap : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (shortGap ? ", short return" : ", long return"));
            CSiteState state;
            int64_t nowMs = 1000;
            state.SetMillisecondClock([&nowMs] { return nowMs; });
            auto duration = [&state, &c]
            {
                std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11001, c.other);
                return side ? side->duration : -1;
            };
            {
                CEventConnector connector(state);
                connector.Event(c.idle);
                connector.Event(c.rings);
                nowMs = 5000;
                EXPECT_EQ(duration(), 4);
                state.ResetStatuses(nowMs);
                state.ResetAllStatusArrays();
            }
            CEventConnector connector(state);
            nowMs += shortGap ? 200 : 5000;
            connector.Event(c.rings);
            nowMs += 1000;
            EXPECT_EQ(duration(), shortGap ? 5 : 1);
            connector.Event(c.answered);
            nowMs += 2000;
            EXPECT_EQ(duration(), 2) << "answered";
        }
}

// An extension parked by the one it talked with is found in the same slot after a return of the
// link: the PBX tells the slot and the party, and an extension has no caller id that could prove
// it the same call, so it goes back to its parker whatever the gap: as the same call after a gap
// proven short, as a call of its own (a new identity) after a longer or unknown one.
TEST(SiteStateTest, AParkedExtensionGoesBackToItsParkerAfterAReturn)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kParked = 10 };
    struct Case
    {
        const char* what;
        std::optional<int64_t> gapMs; // none: the link did not tell when it last heard the PBX
        bool same;
    } cases[] = {
        {"gap 300 ms", 300, true},
        {"gap over the bound", 1500, false},
        {"last heard unknown", std::nullopt, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSiteState state;
        int64_t now = 1000;
        state.SetMillisecondClock([&now] { return now * 1000; });
        CString before;
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11001, 0}, {kExt11003, 0}}));
            connector.Event(StatusPacket({{kExt11001, kDialling, false, kExt11003}, {kExt11003, kRinging, false, kExt11001}}));
            connector.Event(StatusPacket({{kExt11003, kConnected, false, kExt11001}, {kExt11001, kConnected, false, kExt11003}}));
            now = 1020;
            connector.Event(StatusPacket({{kExt11001, kParked, false, kPark500}, {kExt11003, 0}}));
            connector.Event("HOLDSTATUS=1:500=11001*501=E**");
            ASSERT_EQ(state.GetRelationshipStatus(11001, 11003), RelationshipParked);
            const std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11003, 11001);
            ASSERT_TRUE(side);
            before = side->callId;
            state.ResetStatuses(c.gapMs ? std::optional<int64_t>(1070 * 1000 - *c.gapMs) : std::nullopt);
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        now = 1070;
        connector.Event(StatusPacket({{kExt11001, kParked, false, kPark500}, {kExt11003, 0}}));
        connector.Event("HOLDSTATUS=1:500=11001*501=E**");
        now = 1080;
        EXPECT_EQ(state.GetRelationshipStatus(11001, 11003), RelationshipParked);
        for (const auto& [party, other] : {std::pair{11003, 11001}, std::pair{11001, 11003}})
        {
            const std::optional<SiteChange::CallSide> side = AdmittedSide(state, party, other);
            ASSERT_TRUE(side) << party;
            EXPECT_EQ(side->status, RelationshipParked) << party;
            EXPECT_EQ(side->callId == before, c.same) << party;
        }
    }
}

// 202 parked line 11, then 204 parked 202, and the link returns after a gap proven short: 202 waits
// in its orbit for its call with 204 (the line it parked waits in an orbit of its own), which goes
// on parked as the same call, in whatever order the report after the return ties the three.
TEST(SiteStateTest, AParkedExtensionThatParkedALineBeforeKeepsItsParkedCallAcrossAShortReturn)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kParked = 10 };
    const int kExt11004 = Entity(4, 1, 4);
    for (const bool lineFirst : {true, false})
    {
        SCOPED_TRACE(lineFirst ? "the line reported first" : "the extension reported first");
        CSiteState state;
        int64_t now = 1000;
        state.SetMillisecondClock([&now] { return now * 1000; });
        CString before;
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11002, 0}, {kExt11004, 0}, {kLine11, 0}}));
            connector.Event(StatusPacket({{kLine11, kConnected, true, kExt11002}, {kExt11002, kConnected, false, kLine11}}));
            connector.Event(StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11002, 0}}));
            connector.Event("HOLDSTATUS=1:500=11*501=E**");
            now = 1010;
            connector.Event(StatusPacket({{kExt11004, kDialling, false, kExt11002}, {kExt11002, kRinging, false, kExt11004}}));
            connector.Event(StatusPacket({{kExt11004, kConnected, false, kExt11002}, {kExt11002, kConnected, false, kExt11004}}));
            connector.Event(StatusPacket({{kExt11002, kParked, false, kPark501}, {kExt11004, 0}}));
            connector.Event("HOLDSTATUS=1:500=11*501=11002**");
            ASSERT_EQ(state.GetRelationshipStatus(11002, 11004), RelationshipParked);
            const std::optional<SiteChange::CallSide> side = AdmittedSide(state, 11004, 11002);
            ASSERT_TRUE(side);
            before = side->callId;
            state.ResetStatuses(std::optional<int64_t>(1020 * 1000 - 300));
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        now = 1020;
        if (lineFirst)
            connector.Event(StatusPacket({{kLine11, kParked, true, kPark500}, {kExt11002, kParked, false, kPark501}, {kExt11004, 0}}));
        else
            connector.Event(StatusPacket({{kExt11002, kParked, false, kPark501}, {kExt11004, 0}, {kLine11, kParked, true, kPark500}}));
        connector.Event("HOLDSTATUS=1:500=11*501=11002**");
        now = 1021;
        EXPECT_EQ(state.GetRelationshipStatus(11002, 11004), RelationshipParked);
        for (const auto& [party, other] : {std::pair{11004, 11002}, std::pair{11002, 11004}})
        {
            const std::optional<SiteChange::CallSide> side = AdmittedSide(state, party, other);
            ASSERT_TRUE(side) << party;
            EXPECT_EQ(side->status, RelationshipParked) << party;
            EXPECT_EQ(side->callId, before) << party;
        }
    }
}

// Line 901 rings a ring group (202 and 205) and line 11 waits queued for 202; 202 turns 901 away
// and line 11 rings it at once, in one report. 202 rings for line 11 only: its call with 901 has
// ended, though both still read ringing, while 901 goes on ringing 205. A line that leaves 202 for
// a mailbox in that report is in the mailbox with it (the mailbox ends that call, not the ring).
TEST(SiteStateTest, AnExtensionThatTurnsARingGroupsLineAwayForTheNextLineLeavesTheFirst)
{
    TestRoot root;
    enum { kRinging = 5, kHolding = 6, kVoiceMail = 9 };
    const int kExt11005 = Entity(4, 1, 5);
    const int kLine901 = Entity(12, 1, 1);
    for (const bool toMailbox : {false, true})
    {
        SCOPED_TRACE(toMailbox ? "901 goes to 202's mailbox" : "901 still rings 205");
        CSiteState state;
        CRecordingSubscriber subscriber;
        state.Subscribe(&subscriber);
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11002, 0}, {kExt11005, 0}, {kLine11, 0}, {kLine901, 0}}));
            connector.Event(StatusPacket({{kLine901, kRinging, true, kExt11002},
                                          {kExt11002, kRinging, false, kLine901},
                                          {kExt11005, kRinging, false, kLine901}}));
            connector.Event(StatusPacket({{kLine11, kHolding, true, kExt11002}}));
            connector.Event("HOLDSTATUS=1:2=11-Q**");
            ASSERT_EQ(state.GetRelationshipStatus(11002, 901), RelationshipRinging);
            subscriber.Take();
            const StatusReportEntry line901 = toMailbox ? StatusReportEntry{kLine901, kVoiceMail, true, kExt11002}
                                                        : StatusReportEntry{kLine901, kRinging, true, kExt11005};
            connector.Event(
                StatusPacket({{kLine11, kRinging, true, kExt11002}, line901, {kExt11002, kRinging, false, kLine11}}));
            connector.Event("HOLDSTATUS=1:2=E**");
        }
        std::string published;
        for (const std::string& set : subscriber.Take())
            published += set + "\n";
        EXPECT_EQ(state.GetRelationshipStatus(11002, 11), RelationshipRinging) << published;
        EXPECT_NE(AdmittedSide(state, 11002, 11), std::nullopt) << "202 rings for line 11\n" << published;
        if (toMailbox)
        {
            EXPECT_EQ(state.GetRelationshipStatus(11002, 901), RelationshipVoiceMail) << published;
            EXPECT_EQ(published.find("Removed(11002<901)"), std::string::npos) << published;
        }
        else
        {
            EXPECT_NE(published.find("Removed(11002<901)"), std::string::npos) << published;
            for (const CCallInfo& call : state.CallsOf(11002))
                EXPECT_FALSE(call.m_caller1 == 901 || call.m_caller2 == 901) << call.Dump() << "\n" << published;
            EXPECT_EQ(AdmittedSide(state, 11002, 901), std::nullopt) << published;
            EXPECT_EQ(state.GetRelationshipStatus(11005, 901), RelationshipRinging) << published;
            EXPECT_NE(AdmittedSide(state, 11005, 901), std::nullopt) << "901 still rings 205\n" << published;
        }
        state.Unsubscribe(&subscriber);
    }
}

// The simulated PBX passes a caller on into the personal mailbox of an extension other than the one
// that passes it: the caller is in that extension's mailbox, the one the PBX ties it to, from the
// publication that puts it there, never in the mailbox of the extension that sent it.
TEST(SiteStateTest, ACallerPassedIntoAnotherExtensionsMailboxIsInThatMailbox)
{
    TestRoot root;
    // The simulator names parties by their numbers.
    constexpr int kLine = 11;
    constexpr int k201 = 11001;
    constexpr int k202 = 11002;
    constexpr int k203 = 11003;
    struct Case
    {
        const char* what;
        std::function<bool(CSimPbx&, std::vector<std::string>&, std::string&)> call; // up to the pass
        int caller;
    };
    const Case cases[] = {
        {"a line answered by 201, put through to 203's mailbox",
         [](CSimPbx& pbx, std::vector<std::string>& events, std::string& error)
         {
             return pbx.IncomingCall(kLine, "201", "5551234", "Caller", events, error) &&
                    pbx.Answer(k201, events, error) && pbx.Transfer(k201, "*203", false, events, error);
         },
         kLine},
        {"a line ringing 201, sent on to 203's mailbox",
         [](CSimPbx& pbx, std::vector<std::string>& events, std::string& error)
         {
             return pbx.IncomingCall(kLine, "201", "5551234", "Caller", events, error) &&
                    pbx.Redirect(k201, "*203", events, error);
         },
         kLine},
        {"202 ringing 201, sent on to 203's mailbox",
         [](CSimPbx& pbx, std::vector<std::string>& events, std::string& error)
         { return pbx.Dial(k202, "201", false, events, error) && pbx.Redirect(k201, "*203", events, error); },
         k202},
        {"202 answered by 201, put through to 203's mailbox",
         [](CSimPbx& pbx, std::vector<std::string>& events, std::string& error)
         {
             return pbx.Dial(k202, "201", false, events, error) && pbx.Answer(k201, events, error) &&
                    pbx.Transfer(k201, "*203", false, events, error);
         },
         k202},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSimPbx pbx(CSimSite::Default());
        pbx.HandleATCommand("AT|!tx27\r");
        CRecordingSubscriber subscriber;
        CSiteState state;
        state.Subscribe(&subscriber);
        CEventConnector connector(state);
        connector.Event(StatusPacket({{kExt11001, 0}, {kExt11002, 0}, {kExt11003, 0}, {kLine11, 0}, {kLine12, 0}}));
        std::vector<std::string> events;
        std::string error;
        ASSERT_TRUE(c.call(pbx, events, error)) << error;
        for (const std::string& event : events)
            connector.Event(event);
        std::map<int, SiteChange::PartyCall> byParty;
        for (const SiteChange::PartyCall& answer : state.PartyCalls().entries)
            byParty[answer.party] = answer;
        const std::string published = subscriber.TakeText();
        state.Unsubscribe(&subscriber);
        EXPECT_EQ(published.find(std::to_string(c.caller) + ":InMailbox>11001"), std::string::npos)
            << "never in the mailbox of the extension that sent it there\n" << published;
        ASSERT_TRUE(byParty.contains(c.caller)) << published;
        EXPECT_EQ(byParty[c.caller].role, PartyCallInMailbox);
        EXPECT_EQ(byParty[c.caller].otherParty, k203);
        EXPECT_FALSE(byParty[c.caller].callId.IsEmpty());
        EXPECT_FALSE(byParty.contains(k201)) << "201 has left the call";
    }
}

// 202 parks 203, then 204 parks 202: both wait in slots when the link goes. The call 203 waits for is
// its own with 202, whichever of the two the list names first; taken from its slot while the link
// was away, 202 leaves 203 parked by it after a short return.
TEST(SiteStateTest, AnExtensionParkedByAParkerParkedSinceStaysItsParkersAcrossAShortReturn)
{
    TestRoot root;
    enum { kDialling = 4, kRinging = 5, kConnected = 7, kParked = 10 };
    const int kExt11004 = Entity(4, 1, 4);
    for (const bool calledFirst : {true, false})
    {
        SCOPED_TRACE(calledFirst ? "203 reported first" : "202 reported first");
        CSiteState state;
        int64_t now = 1000;
        state.SetMillisecondClock([&now] { return now * 1000; });
        {
            CEventConnector connector(state);
            connector.Event(StatusPacket({{kExt11002, 0}, {kExt11003, 0}, {kExt11004, 0}, {kLine11, 0}}));
            const StatusReportEntry caller{kExt11002, kDialling, false, kExt11003};
            const StatusReportEntry called{kExt11003, kRinging, false, kExt11002};
            connector.Event(calledFirst ? StatusPacket({called, caller}) : StatusPacket({caller, called}));
            connector.Event(StatusPacket({{kExt11003, kConnected, false, kExt11002}, {kExt11002, kConnected, false, kExt11003}}));
            connector.Event(StatusPacket({{kExt11003, kParked, false, kPark500}, {kExt11002, 0}}));
            connector.Event("HOLDSTATUS=1:500=11003*501=E**");
            now = 1010;
            connector.Event(StatusPacket({{kExt11004, kDialling, false, kExt11002}, {kExt11002, kRinging, false, kExt11004}}));
            connector.Event(StatusPacket({{kExt11004, kConnected, false, kExt11002}, {kExt11002, kConnected, false, kExt11004}}));
            connector.Event(StatusPacket({{kExt11002, kParked, false, kPark501}, {kExt11004, 0}}));
            connector.Event("HOLDSTATUS=1:500=11003*501=11002**");
            ASSERT_EQ(state.GetRelationshipStatus(11002, 11003), RelationshipParked);
            ASSERT_EQ(state.GetRelationshipStatus(11002, 11004), RelationshipParked);
            state.ResetStatuses(std::optional<int64_t>(1020 * 1000 - 300));
            state.ResetAllStatusArrays();
        }
        CEventConnector connector(state);
        now = 1020;
        connector.Event(StatusPacket({{kExt11003, kParked, false, kPark500}, {kExt11002, 0}, {kExt11004, 0}, {kLine11, 0}}));
        connector.Event("HOLDSTATUS=1:500=11003*501=E**");
        EXPECT_EQ(state.GetRelationshipStatus(11002, 11003), RelationshipParked);
        std::map<int, SiteChange::PartyCall> byParty;
        for (const SiteChange::PartyCall& answer : state.PartyCalls().entries)
            byParty[answer.party] = answer;
        ASSERT_TRUE(byParty.contains(11003));
        EXPECT_EQ(byParty[11003].role, PartyCallParkedBy);
        EXPECT_EQ(byParty[11003].otherParty, 11002);
        EXPECT_EQ(byParty[11003].parkSlot, 500);
    }
}
