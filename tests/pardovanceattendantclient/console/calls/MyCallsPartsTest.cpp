// My calls as a part of its own: CMyCalls made with only what it is passed (a sender, the own
// extension, a clock, a site model), with no console model and no link; and the site model that
// hands it the call part of a status, and goes on without it once my calls are gone.
#include "ConsoleTestSupport.h"
#include "MyCalls.h"
#include "RowChangeRecorder.h"

namespace
{
class MyCallsParts : public ::testing::Test
{
protected:
    CMyCalls::SShared Shared()
    {
        CMyCalls::SShared shared;
        shared.send = [this](CQWDMessage& message)
        {
            m_sent.push_back(message);
            return true;
        };
        shared.ownExtension = [] { return 11001; };
        shared.ownDialNumber = [] { return 201; };
        shared.isLinked = [] { return false; };
        shared.showPopup = [](const CString&, const CString&) {};
        shared.deletePopup = [] {};
        shared.demandChanged = [this] { ++m_demandChanges; };
        shared.stopDialogThreads = [] {};
        shared.caption = [] { return CString("Console"); };
        return shared;
    }
    std::unique_ptr<CMyCalls> Make()
    {
        auto calls = std::make_unique<CMyCalls>(
            &m_view, CConsoleTimings(), [this] { return m_now; }, m_site, m_options, Shared());
        calls->SetCallsView(&m_view);
        return calls;
    }

    CFakeView m_view;
    CClientOptions m_options;
    CSiteModel m_site{m_options};
    std::vector<CQWDMessage> m_sent;
    int m_demandChanges = 0;
    int64_t m_now = 1000;
};
} // namespace

TEST_F(MyCallsParts, CommandsGoOutThroughTheSenderUnderTheOwnExtension)
{
    auto calls = Make();
    calls->GetCommands().SendDial("202", 0, false);
    calls->OnButtonHungup();
    ASSERT_EQ(m_sent.size(), 2u);
    ConsoleProtocol::SCommandDial dial;
    ConsoleProtocol::Read(m_sent[0], dial);
    EXPECT_EQ(dial.extension, 11001);
    EXPECT_EQ(dial.number, "202");
    ConsoleProtocol::SCommandHangup hangup;
    ConsoleProtocol::Read(m_sent[1], hangup);
    EXPECT_EQ(hangup.extension, 11001);
    // Dialling as the call dialogs ask it.
    calls->DialNumber(true, "ACME Corp", "96135551234");
    ASSERT_EQ(m_sent.size(), 3u);
    ConsoleProtocol::Read(m_sent[2], dial);
    EXPECT_EQ(dial.number, "96135551234");
    EXPECT_EQ(dial.external, 1);
}

TEST_F(MyCallsParts, TheSiteModelHandsTheOwnStatusToMyCallsAndKeepsGoingWithoutThem)
{
    ConsoleProtocol::SExtensionStatusChanged changed;
    changed.entries.push_back({11001, ExtensionConnected});
    auto shownAll = [](int) { return true; };
    {
        auto calls = Make();
        m_site.OnExtensionStatusChanged(changed, shownAll, 11001);
        EXPECT_EQ(calls->GetCurrentStatus(), ExtensionConnected);
        // The own status reaches the call buttons through the calls view.
        EXPECT_FALSE(m_view.m_callActions.empty());
    }
    const size_t pushed = m_view.m_callActions.size();
    // My calls are gone: the site model takes the status on its own, and tells no one of it.
    changed.entries[0].status = ExtensionOnHook;
    m_site.OnExtensionStatusChanged(changed, shownAll, 11001);
    EXPECT_EQ(m_view.m_callActions.size(), pushed);
}

TEST_F(MyCallsParts, TheSiteModelTellsEachStatusOnceItsRecordsAndCallLinksHaveIt)
{
    struct Recorder : ICallStatusPart
    {
        void OnPartyStatusChanged(const SPartyStatusChange& change) override
        {
            changes.push_back(change);
            statusThen = site->GetExtensionMapData(0, 11002).m_status;
        }
        CSiteModel* site = nullptr;
        std::vector<SPartyStatusChange> changes;
        int statusThen = -1;
    } recorder;
    recorder.site = &m_site;
    m_site.SetCallStatusPart(&recorder);
    auto shownAll = [](int) { return true; };

    // A line's call ends: its link goes, both ends (the partner points back), before the line's
    // status is told; a line the site does not have is told as not recorded.
    m_site.UpdateCallTimeRecords(true, 11, 12);
    ASSERT_EQ(m_site.GetCallTimeRecords().size(), 2u);
    ConsoleProtocol::SLineStatusChanged line;
    line.lineNumber = 11;
    line.status = LineOnHook;
    m_site.OnLineStatusChanged(line, shownAll);
    EXPECT_TRUE(m_site.GetCallTimeRecords().empty());
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_TRUE(recorder.changes[0].bLine);
    EXPECT_EQ(recorder.changes[0].party, 11);
    EXPECT_EQ(recorder.changes[0].reported, LineOnHook);
    EXPECT_FALSE(recorder.changes[0].bRecorded);

    // An extension the site table has, with a record: told once, the record handed out already
    // holding the status.
    ConsoleProtocol::SInitialExtensionLoad locals;
    locals.entries = {{11002, "201", "Sales", ExtensionOnHook, "202"}};
    m_site.LoadDirectory(locals);
    CExtensionData record;
    record.m_url = 11002;
    m_site.SetExtensionRecord(record);
    ConsoleProtocol::SExtensionStatusChanged changed;
    changed.entries.push_back({11002, ExtensionRinging});
    changed.entries.push_back({19999, ExtensionRinging});
    m_site.OnExtensionStatusChanged(changed, shownAll, 11001);
    ASSERT_EQ(recorder.changes.size(), 3u);
    const SPartyStatusChange& told = recorder.changes[1];
    EXPECT_FALSE(told.bLine);
    EXPECT_EQ(told.party, 11002);
    EXPECT_EQ(told.reported, ExtensionRinging);
    EXPECT_EQ(told.status, ExtensionRinging);
    EXPECT_EQ(told.previous, ExtensionOnHook);
    EXPECT_TRUE(told.bRecorded);
    EXPECT_TRUE(told.bShown);
    EXPECT_EQ(recorder.statusThen, ExtensionRinging);
    // A party the site has no record of is told too, as not recorded.
    EXPECT_EQ(recorder.changes[2].party, 19999);
    EXPECT_FALSE(recorder.changes[2].bRecorded);
    m_site.SetCallStatusPart(nullptr);
}

TEST(MyCallsRowsSelection, TheSelectedCallIsKeptByItsPartyUntilItsRowGoes)
{
    CMyCallsRows rows;
    for (int party : {11, 12, 13})
        rows.SetItemData(rows.InsertItem(rows.GetItemCount(), "Inbound"), party);
    rows.SetSelectedRow(1);
    ASSERT_EQ(rows.GetItemData(rows.GetSelectedRow()), 12);
    // Rows come and go around it, its state changes: the call stays selected where it now is.
    rows.DeleteItem(0);
    EXPECT_EQ(rows.GetSelectedRow(), 0);
    rows.SetItemData(rows.InsertItem(0, "Outbound"), 14);
    EXPECT_EQ(rows.GetSelectedRow(), 1);
    rows.SetCallState(1, ECallState::Parked, 503);
    EXPECT_EQ(rows.GetItemData(rows.GetSelectedRow()), 12);
    EXPECT_EQ(rows.GetItemText(1, CMyCallsRows::ColumnStatus), "Parked at 503");
    // The status column is the state's; no text sets it.
    EXPECT_FALSE(rows.SetItemText(1, CMyCallsRows::ColumnStatus, "Connected"));
    EXPECT_EQ(rows.GetCallState(1), ECallState::Parked);
    // Its row goes: nothing is selected, also when a row of the same party comes again.
    rows.DeleteItem(1);
    EXPECT_EQ(rows.GetSelectedRow(), -1);
    rows.SetItemData(rows.InsertItem(rows.GetItemCount(), "Inbound"), 12);
    EXPECT_EQ(rows.GetSelectedRow(), -1);
}

TEST(MyCallsRowsTime, EachCallKeepsSinceWhenItCountsTimeUntilItCountsNoneOrItsRowGoes)
{
    CMyCallsRows rows;
    const std::vector<std::pair<int, ECallState>> calls = {{11, ECallState::Connected},
                                                           {12, ECallState::Holding},
                                                           {13, ECallState::Queued},
                                                           {14, ECallState::Ringing},
                                                           {15, ECallState::Parked}};
    for (const auto& [party, state] : calls)
    {
        const int row = rows.InsertItem(rows.GetItemCount(), "Inbound");
        rows.SetItemData(row, party);
        rows.SetCallState(row, state);
        EXPECT_TRUE(rows.StartCallTime(row, CMyCallsRows::CallSince(1000 + party, state == ECallState::Holding, 5)));
    }
    // A call's base is started once: a later report keeps it.
    EXPECT_FALSE(rows.StartCallTime(0, CMyCallsRows::CallSince(5000, false, 0)));
    EXPECT_EQ(rows.GetCallTime(0)->start, 1011);
    EXPECT_EQ(rows.GetCallTime(1)->holdStart, 1012);
    EXPECT_EQ(rows.GetCallTime(1)->heldValue, 5);
    EXPECT_FALSE(rows.StartCallTime(7, CMyCallsRows::CallSince(5000, false, 0)));
    EXPECT_EQ(rows.GetCallTime(-1), nullptr);

    // The prune forgets the bases of the calls that count no time now.
    rows.PruneCallTimes();
    for (int row = 0; row < rows.GetItemCount(); ++row)
        EXPECT_EQ(rows.GetCallTime(row) != nullptr, CallStateCountsTime(rows.GetCallState(row)))
            << "row " << row;
    // A row that goes takes its base along.
    rows.DeleteAllItems();
    EXPECT_FALSE(rows.HasCallTimes());
}

TEST(MyCallsRowsCallerId, TheNameAndNumberColumnsAreRenderedFromTheCallsCallerId)
{
    CRowChangeRecorder changes;
    CMyCallsRows rows;
    rows.SetNumberFormat([](const CString& number) { return number.IsEmpty() ? number : "<" + number + ">"; });
    rows.SetObserver(&changes);
    for (int party : {11, 12})
        rows.SetItemData(rows.InsertItem(rows.GetItemCount(), "Inbound"), party);
    changes.Clear();

    using Caller = CMyCallsRows::CallerId;
    const struct
    {
        const char* name;
        Caller caller;
        const char* nameText;
        const char* numberText;
        std::vector<int> changed;
    } cases[] = {
        {"a number only", {"", "6135551234"}, "", "<6135551234>", {1}},
        {"the same again: no change", {"", "6135551234"}, "", "<6135551234>", {}},
        {"name and number", {"ACME Corp", "6135551234"}, "ACME Corp", "<6135551234>", {1}},
        {"a new number", {"ACME Corp", "6135559999"}, "ACME Corp", "<6135559999>", {1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        changes.Clear();
        EXPECT_TRUE(rows.SetCallerId(1, c.caller));
        EXPECT_EQ(rows.GetCallerId(1), c.caller);
        EXPECT_EQ(rows.GetItemText(1, CMyCallsRows::ColumnName), c.nameText);
        EXPECT_EQ(rows.GetItemText(1, CMyCallsRows::ColumnNumber), c.numberText);
        EXPECT_EQ(changes.m_changed, c.changed);
        // The call log's entry of the call follows what the row shows.
        VolatileCallEntry entry;
        ASSERT_TRUE(rows.GetVolatileEntries().getCurrentEntry(1, entry));
        EXPECT_EQ(entry.getName(), c.nameText);
        EXPECT_EQ(entry.getNumber(), c.numberText);
    }
    // No text sets them; the other call keeps none; no row, no caller id.
    EXPECT_FALSE(rows.SetItemText(1, CMyCallsRows::ColumnName, "Typed over"));
    EXPECT_FALSE(rows.SetItemText(1, CMyCallsRows::ColumnNumber, "555"));
    EXPECT_EQ(rows.GetCallerId(1), (Caller{"ACME Corp", "6135559999"}));
    EXPECT_EQ(rows.GetCallerId(0), Caller{});
    EXPECT_EQ(rows.GetItemText(0, CMyCallsRows::ColumnName), "Unknown caller");
    EXPECT_FALSE(rows.SetCallerId(2, {"Nobody", "1"}));
    EXPECT_EQ(rows.GetCallerId(-1), Caller{});
    // The caller id stays with its call when a row before it goes.
    rows.DeleteItem(0);
    EXPECT_EQ(rows.GetCallerId(0), (Caller{"ACME Corp", "6135559999"}));
    rows.SetObserver(nullptr);
}
