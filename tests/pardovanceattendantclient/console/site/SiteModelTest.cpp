// The site model on its own: the directory made into records and rows, the lookups between parties
// and rows, the emptying when the site is gone, and the writers of the directory and the rows (the
// blinking, the online overlay, the lines' labels). No console model and no window.
#include "SiteModel.h"
#include "CACChatClient.h"
#include "ConsoleProtocol.h"
#include "ConsoleVocabulary.h"
#include "RowChangeRecorder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace ConsoleProtocol;

class SiteModelTest : public ::testing::Test
{
protected:
    SiteModelTest()
    {
        SInitialExtensionLoad locals;
        locals.entries = {{11001, "201", "Reception", ExtensionOnHook, "201"},
                          {11002, "201", "Sales", ExtensionRinging, "202"},
                          {11003, "201", "Hidden", ExtensionOnHook, "203"}};
        m_site.LoadDirectory(locals);
        SInitialLineLoad lines;
        lines.entries = {{11, "5550100", LineRinging, 1, 0},
                         {12, "5550101", LineHolding, 0, 0},
                         {13, "5550102", LineOnHook, 0, 0},
                         {51, "", LineConnected, 0, 1}};
        m_site.LoadDirectory(lines);
        SInitialRemoteExtensionLoad remotes;
        remotes.entries = {{301, "Branch", "21001"}};
        m_site.LoadDirectory(remotes);
        SInitialRingGroupLoad ringGroups;
        ringGroups.entries = {{401, "All Sales", "30000"}};
        m_site.LoadDirectory(ringGroups);
    }

    CSiteModel::LoadedStates Load(bool linesAsPhones = false)
    {
        // The view hides one extension and one line: they get records but no rows.
        return m_site.LoadRows([](int party) { return party != 11003 && party != 13; }, linesAsPhones, 11001);
    }

    static std::vector<int> Parties(const CRowList& list)
    {
        std::vector<int> parties;
        for (int row = 0; row < list.GetItemCount(); ++row)
            parties.push_back(list.GetParty(row));
        return parties;
    }

    CClientOptions m_options;
    CSiteModel m_site{m_options};
};

TEST_F(SiteModelTest, TheLoadMakesRecordsOfEveryPartyAndRowsOfThoseShownPerTab)
{
    const CSiteModel::LoadedStates loaded = Load();

    EXPECT_EQ(Parties(m_site.GetExtensionListOfTab(0)), (std::vector<int>{11001, 11002, 21001, 30000}));
    EXPECT_EQ(Parties(m_site.GetExtensionListOfTab(1)), (std::vector<int>{11001, 11002}));
    EXPECT_EQ(Parties(m_site.GetExtensionListOfTab(2)), (std::vector<int>{21001}));
    EXPECT_EQ(Parties(m_site.GetExtensionListOfTab(3)), (std::vector<int>{30000}));
    EXPECT_EQ(m_site.GetExtensionMapData(0, 11003).m_name, "Hidden");
    EXPECT_EQ(m_site.GetLineMapData(13).m_linePhoneNumber, "5550102");
    ASSERT_EQ(m_site.GetLinesList().GetItemCount(), 3);

    // Each party finds its row and each row its party, in every list it is in.
    int row = -1;
    int party = 0;
    ASSERT_TRUE(m_site.FindExtIndexFor(3, 30000, row));
    EXPECT_TRUE(m_site.FindExtForIndex(3, row, party));
    EXPECT_EQ(party, 30000);
    EXPECT_EQ(m_site.GetExtensionData(3, row).m_name, "All Sales");
    EXPECT_FALSE(m_site.FindExtIndexFor(0, 11003, row));
    ASSERT_TRUE(m_site.FindLineIndexFor(51, row));
    EXPECT_EQ(m_site.GetLineData(row).m_lineNumber, 51);
    EXPECT_EQ(m_site.GetLinesList().GetImage(row), LINE_IMAGE_BUSY);
    EXPECT_FALSE(m_site.FindLineIndexFor(13, row));

    // What rings or is held goes back to the owner for the blinking.
    EXPECT_EQ(loaded.ringingExtensions, std::vector<int>{11002});
    EXPECT_EQ(loaded.ringingLines, (std::vector<std::pair<int, int>>{{11, LineRinging}}));
    EXPECT_EQ(loaded.heldLines, (std::vector<std::pair<int, int>>{{12, LineHolding}}));

    EXPECT_EQ(m_site.GetExtensionName(11002), "Sales");
    CString name;
    EXPECT_TRUE(m_site.GetLineName(11, name));
    EXPECT_EQ(name, "5550100");
    EXPECT_EQ(m_site.GetLineType(51), 1);
    EXPECT_EQ(m_site.GetLineType(99), -1);
}

TEST_F(SiteModelTest, ARecordIsKeptOnceAndEveryRowShowingItIsToldOfAChange)
{
    Load();
    CRowChangeRecorder all;
    CRowChangeRecorder locals;
    m_site.SetExtensionListObserver(0, &all);
    m_site.SetExtensionListObserver(1, &locals);

    CExtensionData sales = m_site.GetExtensionMapData(0, 11002);
    sales.m_connectedTo = 11;
    m_site.SetExtensionRecord(sales);
    int rowAll = -1;
    int rowLocal = -1;
    ASSERT_TRUE(m_site.FindExtIndexFor(0, 11002, rowAll));
    ASSERT_TRUE(m_site.FindExtIndexFor(1, 11002, rowLocal));
    EXPECT_EQ(all.m_changed, std::vector<int>{rowAll});
    EXPECT_EQ(locals.m_changed, std::vector<int>{rowLocal});
    EXPECT_EQ(m_site.GetExtensionData(0, rowAll).m_connectedTo, 11);
    EXPECT_EQ(m_site.GetExtensionData(1, rowLocal).m_connectedTo, 11);

    // The same record again is no change.
    m_site.SetExtensionRecord(sales);
    EXPECT_EQ(all.m_changed.size(), 1u);
    EXPECT_EQ(locals.m_changed.size(), 1u);
    m_site.SetExtensionListObserver(0, nullptr);
    m_site.SetExtensionListObserver(1, nullptr);
}

TEST_F(SiteModelTest, TheListInViewFollowsTheTabOnlyInTheThreeTabLayout)
{
    Load();
    m_site.SetCurrentView(2);
    m_options.m_bThreeTabs = true;
    EXPECT_EQ(Parties(m_site.GetExtensionList()), std::vector<int>{21001});
    EXPECT_EQ(m_site.ViewTab(), 2);
    m_options.m_bThreeTabs = false;
    EXPECT_EQ(Parties(m_site.GetExtensionList()).size(), 4u);
    EXPECT_EQ(m_site.ViewTab(), 0);
}

TEST_F(SiteModelTest, CallRecordsAndTooltipsReadTheSiteAndTheOwnersDurations)
{
    Load();
    m_site.SetInitialLoadFinished(true);
    m_site.UpdateCallTimeRecords(true, 11001, 11002);
    m_site.SetCallerId(11, "Bob", "5550000");
    int previous = -1;
    m_site.SetParkedCall(501, 12, 0, previous);
    m_site.SetCallDurations({[](const CExtensionData&) { return CString(" (01:15)"); },
                             [](const CLineData&) { return CString(" (00:05)"); }});

    SExtensionStatusChanged connected;
    connected.entries.push_back({11001, ExtensionConnected});
    m_site.UpdateDirectoryStatus(connected);
    CExtensionData reception = m_site.GetExtensionMapData(0, 11001);
    reception.m_connectedTo = 11002;
    int row = -1;
    ASSERT_TRUE(m_site.FindExtIndexFor(0, 11001, row));
    m_site.SetExtensionRecord(reception);
    EXPECT_EQ(m_site.ShowExtensionToolTips(row), "Connected to: Sales - 202\nStatus: Connected (01:15)");

    int partner = 0;
    EXPECT_TRUE(m_site.GetCallTimeRecordsParty(11002, partner));
    EXPECT_EQ(partner, 11001);
    CString name;
    CString number;
    EXPECT_TRUE(m_site.GetCallerLineName(11, name, number));
    EXPECT_EQ(name + "/" + number, "Bob/5550000");
    int slot = 0;
    EXPECT_TRUE(m_site.GetParkSlot(12, slot));
    EXPECT_EQ(slot, 501);
    EXPECT_TRUE(m_site.IsParked(12));
    EXPECT_FALSE(m_site.IsParked(11));
}

// A call rung and then answered counts from its answer on both its parties' links, whatever the
// ring lasted: every console shows the one time the answering console shows. The ring itself, and
// a talk reported again, keep the start they had.
TEST_F(SiteModelTest, ACallLinkCountsFromTheAnswerNotFromTheRing)
{
    Load();
    m_site.SetInitialLoadFinished(true);
    int64_t now = 1000;
    m_site.SetClock([&now] { return now; });
    auto starts = [this](int party, int partner)
    {
        const auto& records = m_site.GetCallTimeRecords();
        auto a = records.find(party);
        auto b = records.find(partner);
        EXPECT_TRUE(a != records.end() && b != records.end());
        if (a == records.end() || b == records.end())
            return std::make_pair(int64_t{-1}, int64_t{-1});
        EXPECT_EQ(a->second.partner, partner);
        EXPECT_EQ(b->second.partner, party);
        return std::make_pair(a->second.start, b->second.start);
    };
    struct Case
    {
        const char* what;
        int party;
        int partner;
        int answerDuration; // the seconds the answer's report says the call has lasted
    };
    const Case cases[] = {{"a line answered by an extension", 11, 11002, 0},
                          {"an extension's call answered by another", 11001, 11002, 0},
                          {"a line answered while the reports were away", 12, 11001, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_site.UpdateCallTimeRecords(true, c.party, c.partner, false, 0);
        now += 5;
        m_site.UpdateCallTimeRecords(true, c.party, c.partner, false, 5);
        EXPECT_EQ(starts(c.party, c.partner), std::make_pair(now - 5, now - 5)) << "the ring keeps its start";
        now += 12;
        m_site.UpdateCallTimeRecords(true, c.party, c.partner, true, c.answerDuration);
        const int64_t answered = now - c.answerDuration;
        EXPECT_EQ(starts(c.party, c.partner), std::make_pair(answered, answered));
        EXPECT_TRUE(m_site.GetCallTimeRecords().at(c.party).talking);
        now += 30;
        m_site.UpdateCallTimeRecords(true, c.partner, c.party, true, 0);
        EXPECT_EQ(starts(c.party, c.partner), std::make_pair(answered, answered)) << "a talk told again runs on";
        m_site.UpdateCallTimeRecords(false, c.party, -1);
        EXPECT_TRUE(m_site.GetCallTimeRecords().empty());
    }
}

TEST_F(SiteModelTest, ClearForgetsTheSiteWhileAReloadKeepsTheRecords)
{
    Load();
    m_site.SetInitialLoadFinished(true);
    m_site.SetCallerId(11, "Bob", "5550000");

    m_site.ClearRows();
    EXPECT_FALSE(m_site.GetExtensionListOfTab(0).HasRows());
    EXPECT_FALSE(m_site.GetLinesList().HasRows());
    EXPECT_EQ(m_site.GetExtensionMapData(0, 11001).m_name, "Reception");
    Load();
    EXPECT_EQ(m_site.GetExtensionListOfTab(0).GetItemCount(), 4);

    m_site.Clear();
    EXPECT_FALSE(m_site.GetExtensionListOfTab(1).HasRows());
    EXPECT_TRUE(m_site.GetExtensionMap().empty());
    EXPECT_TRUE(m_site.GetLineMap().empty());
    EXPECT_TRUE(m_site.GetCallerIdMap().empty());
    EXPECT_EQ(m_site.GetSiteDirectory().FindExtension(11001), nullptr);
}
} // namespace

namespace
{
TEST_F(SiteModelTest, CallerIdsAreWrittenThroughTheSiteAndShownInTheLineRow)
{
    Load();
    int row = -1;
    ASSERT_TRUE(m_site.FindLineIndexFor(11, row));

    // A line with a row shows the caller in its record; a hidden line and an extension keep it only.
    // The record reads the one caller id the site keeps.
    EXPECT_TRUE(m_site.SetCallerId(11, "Bob", ""));
    EXPECT_FALSE(m_site.SetCallerId(13, "Hidden", "5551234"));
    EXPECT_FALSE(m_site.SetCallerId(11001, "Own", "201"));
    EXPECT_EQ(m_site.GetLineData(row).m_callerName, "Bob");
    ASSERT_NE(m_site.FindCallerId(13), nullptr);
    EXPECT_EQ(m_site.FindCallerId(13)->number, "5551234");

    // Filling keeps the known parts and takes the empty ones, and the row shows the result.
    EXPECT_TRUE(m_site.FillCallerId(11, "Robert", "5550000"));
    EXPECT_EQ(m_site.FindCallerId(11)->name, "Bob");
    EXPECT_EQ(m_site.FindCallerId(11)->number, "5550000");
    EXPECT_EQ(m_site.GetLineData(row).m_callerName, "Bob");
    EXPECT_EQ(m_site.GetLineData(row).m_callerNumber, "5550000");
    EXPECT_FALSE(m_site.FillCallerId(12, "Nobody", "1"));
    EXPECT_EQ(m_site.FindCallerId(12), nullptr);

    m_site.RemoveCallerId(11);
    EXPECT_EQ(m_site.FindCallerId(11), nullptr);
    EXPECT_EQ(m_site.GetLineData(row).m_callerName, "");
    EXPECT_EQ(m_site.GetLineData(row).m_callerNumber, "");
}

TEST_F(SiteModelTest, AParkSlotTellsWhomItHeldWhenItChangesHands)
{
    int previous = -1;
    EXPECT_TRUE(m_site.SetParkedCall(501, 12, 100, previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(m_site.SetParkedCall(501, 12, 200, previous));
    EXPECT_EQ(m_site.GetParkMap().at(501).since, 100);
    EXPECT_TRUE(m_site.SetParkedCall(501, 11002, 300, previous));
    EXPECT_EQ(previous, 12);
    int party = 0;
    EXPECT_TRUE(m_site.GetParkedParty(501, party));
    EXPECT_EQ(party, 11002);
    EXPECT_FALSE(m_site.GetParkedParty(502, party));
    EXPECT_EQ(party, 0);
    EXPECT_FALSE(m_site.IsParked(12));
}

TEST_F(SiteModelTest, ACallStillInItsSlotWhenTheSiteComesAgainKeepsTheTimeItWasParked)
{
    int previous = 0;
    m_site.SetParkedCall(501, 12, 100, previous);
    m_site.SetParkedCall(502, 13, 110, previous);
    m_site.Clear();
    EXPECT_FALSE(m_site.IsParked(12)) << "an emptied site knows no parked call";
    m_site.Clear(); // emptied twice by one loss of the link
    // Slot 501 still holds its call; 502 holds another one now.
    m_site.SetParkedCall(501, 12, 400, previous);
    m_site.SetParkedCall(502, 14, 410, previous);
    EXPECT_EQ(m_site.GetParkMap().at(501).since, 100);
    EXPECT_EQ(m_site.GetParkMap().at(502).since, 410);
    // Once taken, the kept time is not given again.
    m_site.SetParkedCall(501, -1, 500, previous);
    m_site.SetParkedCall(501, 12, 600, previous);
    EXPECT_EQ(m_site.GetParkMap().at(501).since, 600);
}

TEST_F(SiteModelTest, ACommunicationsManagerThatTellsTheWaitDecidesWhetherTheSlotHoldsTheCallParkedBefore)
{
    // After a return it cannot prove the same call the Communications Manager reports the wait
    // from the return: the console's memory of the slot gives way to it.
    int previous = 0;
    m_site.SetParkedCall(501, 12, 100, previous, true);
    m_site.Clear();
    m_site.SetParkedCall(501, 12, 400, previous, true);
    EXPECT_EQ(m_site.GetParkMap().at(501).since, 400);
    // Its wait for a party that stays in the slot stands too, where it is more than the rounding of
    // whole seconds and the message's way from the console's own.
    struct
    {
        int64_t told, expected;
    } cases[] = {{401, 400}, {398, 400}, {403, 403}, {390, 390}};
    for (const auto& c : cases)
    {
        EXPECT_FALSE(m_site.SetParkedCall(501, 12, c.told, previous, true));
        EXPECT_EQ(m_site.GetParkMap().at(501).since, c.expected) << c.told;
    }
}
} // namespace

namespace
{
TEST_F(SiteModelTest, AnExtensionsCallPartIsTheSameInEveryTabThatShowsIt)
{
    Load();
    m_site.SetInitialLoadFinished(true);
    CExtensionData branch = m_site.GetExtensionMapData(0, 21001);
    ASSERT_EQ(branch.m_url, 21001);
    branch.m_connectedTo = 11;
    branch.m_callerName = "Bob";
    m_site.SetExtensionRecord(branch);
    int rowAll = -1;
    int rowRemote = -1;
    ASSERT_TRUE(m_site.FindExtIndexFor(0, 21001, rowAll));
    ASSERT_TRUE(m_site.FindExtIndexFor(2, 21001, rowRemote));
    EXPECT_EQ(m_site.GetExtensionData(0, rowAll).m_callerName, "Bob");
    EXPECT_EQ(m_site.GetExtensionData(2, rowRemote).m_callerName, "Bob");

    // Hanging up clears the call part in the remote tab as in the list of all.
    SExtensionStatusChanged onHook;
    onHook.entries.push_back({21001, ExtensionOnHook});
    m_site.OnExtensionStatusChanged(onHook, [](int) { return true; }, 11001);
    EXPECT_EQ(m_site.GetExtensionMapData(0, 21001).m_callerName, "");
    EXPECT_EQ(m_site.GetExtensionData(0, rowAll).m_callerName, "");
    EXPECT_EQ(m_site.GetExtensionData(2, rowRemote).m_callerName, "");
    EXPECT_EQ(m_site.GetExtensionData(2, rowRemote).m_connectedTo, 0);
}
} // namespace

// ---- The writers of the directory and the rows: every change of what a tile shows goes through one
// of the site model's methods.
namespace
{
// The sizes of the directory's tables: local extensions, lines, ring groups, hunt groups, general
// mailboxes, remote extensions.
std::vector<size_t> TableSizes(const CSiteDirectory& directory)
{
    return {directory.Extensions().size(),       directory.Lines().size(),
            directory.RingGroups().size(),       directory.HuntGroups().size(),
            directory.GeneralMailboxes().size(), directory.RemoteExtensions().size()};
}

TEST_F(SiteModelTest, EachLoadReplacesItsOwnTableOfTheDirectoryAndNoOther)
{
    const std::vector<size_t> before = TableSizes(m_site.GetSiteDirectory());
    ASSERT_EQ(before, (std::vector<size_t>{3, 4, 1, 0, 0, 1}));
    SInitialExtensionLoad locals;
    locals.entries = {{11005, "205", "Store", ExtensionOnHook, "205"}};
    SInitialLineLoad lines;
    lines.entries = {{21, "5550200", LineOnHook, 0, 0}};
    SInitialRingGroupLoad ringGroups;
    ringGroups.entries = {{402, "Support", "30001"}, {403, "Night", "30002"}};
    SInitialHuntGroupLoad huntGroups;
    huntGroups.entries = {{501, "Hunt", "40000"}};
    SInitialGeneralMailboxLoad mailboxes;
    mailboxes.entries = {{601, "Company", "50000"}, {602, "After hours", "50001"}};
    SInitialRemoteExtensionLoad remotes;
    remotes.entries = {};
    const struct
    {
        SiteDirectoryLoad load;
        size_t table;
        size_t size;
    } cases[] = {{locals, 0, 1},     {lines, 1, 1},     {ringGroups, 2, 2},
                 {huntGroups, 3, 1}, {mailboxes, 4, 2}, {remotes, 5, 0}};
    // One after the other: each replaces its table, and the tables replaced before keep theirs.
    std::vector<size_t> expected = before;
    for (const auto& loaded : cases)
    {
        m_site.LoadDirectory(loaded.load);
        expected[loaded.table] = loaded.size;
        EXPECT_EQ(TableSizes(m_site.GetSiteDirectory()), expected) << "table " << loaded.table;
    }
    EXPECT_EQ(m_site.GetSiteDirectory().GetMyExtensionURL(), 11005) << "the own extension found again";
}

} // namespace

namespace
{
TEST_F(SiteModelTest, AStatusBeforeTheLoadReachesTheTableAloneAndTheRowsMadeFromItShowIt)
{
    SExtensionStatusChanged busy;
    busy.entries.push_back({11001, ExtensionConnected});
    m_site.UpdateDirectoryStatus(busy);
    SLineStatusChanged idle;
    idle.lineNumber = 11;
    idle.status = LineOnHook;
    m_site.UpdateDirectoryStatus(idle);
    EXPECT_FALSE(m_site.GetExtensionListOfTab(0).HasRows());
    EXPECT_EQ(m_site.GetSiteDirectory().ExtensionStatus(11001), ExtensionConnected);
    EXPECT_EQ(m_site.GetSiteDirectory().LineStatus(11), LineOnHook);

    const CSiteModel::LoadedStates loaded = Load();
    int row = -1;
    ASSERT_TRUE(m_site.FindExtIndexFor(0, 11001, row));
    EXPECT_EQ(m_site.GetExtensionListOfTab(0).GetImage(row), ICON_GROUP_BUSY + 11001);
    EXPECT_TRUE(loaded.ringingLines.empty()) << "line 11 rings no more";
}

TEST_F(SiteModelTest, TheDirectoryForgetsTheOwnExtensionIsClearedOrStartsAnew)
{
    ASSERT_EQ(m_site.GetSiteDirectory().GetMyExtensionURL(), 11001);
    m_site.ForgetOwnExtension();
    EXPECT_EQ(m_site.GetSiteDirectory().GetMyExtensionURL(), 0);
    EXPECT_EQ(m_site.GetSiteDirectory().Extensions().size(), 3u) << "the tables stay";

    // The link wrapped up: the tables go, the line numbers ever loaded stay.
    m_site.ClearDirectory();
    EXPECT_EQ(TableSizes(m_site.GetSiteDirectory()), (std::vector<size_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_site.GetSiteDirectory().LineNumbers(), (std::vector<int>{11, 12, 13, 51}));

    // A new link: nothing of the old site stays.
    m_site.ResetDirectory();
    EXPECT_TRUE(m_site.GetSiteDirectory().LineNumbers().empty());
}

TEST_F(SiteModelTest, ARingingExtensionBlinksInTheRowsOfTheTabAsked)
{
    Load();
    const struct
    {
        int tab;
        int url;
        bool lit;
        bool hasRow;
        int image;
    } cases[] = {
        {0, 11002, true, true, ICON_GROUP_RINGING + 11002},
        {1, 11002, false, true, ICON_GROUP_INACTIVE + 11002},
        {1, 11001, true, true, ICON_GROUP_RINGING + 11001},
        // A ring group has no image of a phase: its row shows none.
        {3, 30000, true, true, 0},
        // No row: the hidden extension, a tab that does not show the party, a tab not known.
        {1, 11003, true, false, 0},
        {2, 11002, true, false, 0},
        {7, 11002, true, false, 0},
    };
    for (const auto& blink : cases)
    {
        SCOPED_TRACE(testing::Message() << "tab " << blink.tab << ", party " << blink.url);
        CRowChangeRecorder observers[EXTENSION_TAB_COUNT];
        for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
            m_site.SetExtensionListObserver(tab, &observers[tab]);
        EXPECT_EQ(m_site.ShowExtensionRingingPhase(blink.tab, blink.url, blink.lit), blink.hasRow);
        int row = -1;
        for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
        {
            const bool changed = blink.hasRow && tab == blink.tab;
            if (changed)
            {
                ASSERT_TRUE(m_site.FindExtIndexFor(tab, blink.url, row));
                EXPECT_EQ(m_site.GetExtensionListOfTab(tab).GetImage(row), blink.image);
            }
            else
            {
                EXPECT_TRUE(observers[tab].m_changed.empty()) << "tab " << tab << " changed";
            }
            m_site.SetExtensionListObserver(tab, nullptr);
        }
    }
}

TEST_F(SiteModelTest, ARingingLineAlternatesItsPhasesAndAHeldLineFlashes)
{
    Load();
    int ringing = -1;
    int held = -1;
    ASSERT_TRUE(m_site.FindLineIndexFor(11, ringing));
    ASSERT_TRUE(m_site.FindLineIndexFor(12, held));
    const CRowList& lines = m_site.GetLinesList();

    // A ringing line's row shows its idle image after the load, then the two phases in turn.
    EXPECT_EQ(lines.GetImage(ringing), LINE_IMAGE_IDLE);
    for (int image : {LINE_IMAGE_RINGING_A, LINE_IMAGE_RINGING_B, LINE_IMAGE_RINGING_A})
    {
        EXPECT_TRUE(m_site.ToggleLineRingingPhase(11));
        EXPECT_EQ(lines.GetImage(ringing), image);
    }

    // A held line shows the flash, then its held image.
    int row = -1;
    EXPECT_TRUE(m_site.ShowLineHoldFlash(12, row));
    EXPECT_EQ(row, held);
    EXPECT_EQ(lines.GetImage(held), LINE_IMAGE_BUSY);
    m_site.EndLineHoldFlash(row);
    EXPECT_EQ(lines.GetImage(held), LINE_IMAGE_RINGING_B);
    EXPECT_EQ(lines.GetImage(ringing), LINE_IMAGE_RINGING_A) << "the other line keeps its image";

    // A line without a row (hidden, or not in the site) changes no row.
    CRowChangeRecorder observer;
    m_site.SetLinesListObserver(&observer);
    for (int line : {13, 99})
    {
        EXPECT_FALSE(m_site.ToggleLineRingingPhase(line)) << line;
        EXPECT_FALSE(m_site.ShowLineHoldFlash(line, row)) << line;
    }
    EXPECT_TRUE(observer.m_changed.empty());
    m_site.SetLinesListObserver(nullptr);
}

// The online overlay, each case on a site of its own.
struct OnlineCase
{
    const char* name;
    bool loadTakenOver;
    int tab;
    int url;
    int before; // the status shown first (-1: none)
    int status;
    CSiteModel::OnlineShown shown;
    UINT overlay;
    bool online;
};

class SiteModelOnlineTest : public SiteModelTest, public ::testing::WithParamInterface<OnlineCase>
{
};

TEST_P(SiteModelOnlineTest, TheOverlayFollowsTheUserOfALocalExtensionOnceTheLoadIsTakenOver)
{
    const OnlineCase& user = GetParam();
    Load();
    m_site.SetInitialLoadFinished(true);
    if (user.before >= 0)
    {
        ASSERT_EQ(m_site.ShowExtensionOnline(user.tab, user.url, user.before),
                  CSiteModel::OnlineShown::Shown);
    }
    m_site.SetInitialLoadFinished(user.loadTakenOver);
    CRowChangeRecorder observer;
    m_site.SetExtensionListObserver(user.tab, &observer);

    EXPECT_EQ(m_site.ShowExtensionOnline(user.tab, user.url, user.status), user.shown);
    m_site.SetExtensionListObserver(user.tab, nullptr);
    int row = -1;
    if (m_site.FindExtIndexFor(user.tab, user.url, row))
    {
        EXPECT_EQ(m_site.GetExtensionListOfTab(user.tab).GetState(row) & ROW_STATE_OVERLAY_MASK,
                  user.overlay);
    }
    EXPECT_EQ(m_site.GetExtensionMapData(0, user.url).m_online, user.online);
    if (user.shown != CSiteModel::OnlineShown::Shown)
    {
        EXPECT_TRUE(observer.m_changed.empty()) << "no row changes";
    }
}

using Shown = CSiteModel::OnlineShown;
const OnlineCase kOnlineCases[] = {
    {"OnlineInTheCombinedTab", true, 0, 11001, -1, 1, Shown::Shown, ROW_STATE_OVERLAY_ONLINE, true},
    {"OnlineInTheLocalTab", true, 1, 11001, -1, 1, Shown::Shown, ROW_STATE_OVERLAY_ONLINE, true},
    // A status other than online or offline shows the overlay, yet the record is not online.
    {"AnotherStatusShowsTheOverlayOnly", true, 0, 11002, -1, 2, Shown::Shown, ROW_STATE_OVERLAY_ONLINE,
     false},
    {"OfflineAgain", true, 0, 11001, 1, 0, Shown::Shown, 0, false},
    // No row: the hidden extension, a tab that does not show it.
    {"HiddenExtension", true, 0, 11003, -1, 1, Shown::NoRow, 0, false},
    {"TabWithoutTheExtension", true, 2, 11001, -1, 1, Shown::NoRow, 0, false},
    // A row of no extension, or a load not taken over: nothing changes.
    {"RingGroup", true, 3, 30000, -1, 1, Shown::Refused, 0, false},
    {"LoadNotTakenOver", false, 0, 11001, -1, 1, Shown::Refused, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Users, SiteModelOnlineTest, ::testing::ValuesIn(kOnlineCases),
                         [](const ::testing::TestParamInfo<OnlineCase>& info)
                         { return std::string(info.param.name); });

TEST_F(SiteModelTest, TheLinesAreLabelledAnewInFullByPhoneNumberOrByNumber)
{
    SInitialLineLoad lines;
    lines.entries = {{11, "Main office line", LineOnHook, 0, 0},
                     {12, "", LineOnHook, 0, 0},
                     {51, "5550300", LineConnected, 0, 1}};
    m_site.LoadDirectory(lines);
    Load(true);
    auto labels = [this]
    {
        std::vector<CString> texts;
        for (int row = 0; row < m_site.GetLinesList().GetItemCount(); ++row)
            texts.push_back(m_site.GetLinesList().GetText(row));
        return texts;
    };
    // The load cuts a long phone number; a line without one, and a VoIP line, show their number.
    EXPECT_EQ(labels(), (std::vector<CString>{"Main offic...", "Line 2", "VoIP 1"}));
    m_site.ShowLineLabels(false);
    EXPECT_EQ(labels(), (std::vector<CString>{"Line 1", "Line 2", "VoIP 1"}));
    m_site.ShowLineLabels(true);
    EXPECT_EQ(labels(), (std::vector<CString>{"Main office line", "Line 2", "VoIP 1"}));
}
} // namespace
