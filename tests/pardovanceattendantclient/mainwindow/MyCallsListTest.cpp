// The list of own calls writes every finished call into the user's call log (a real SQLite file):
// type and status from the row's texts, the start time kept across rows of the same call, and a
// call the log already holds updated rather than added twice. It shows the rows of the model it
// is given, selection included, and keeps their order.
#include "MyCallsList.h"
#include "ConsoleWindowTestSupport.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <vector>

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

namespace
{
class MyCallsListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_now = time_from_string("2024-05-06 10:00:00");
        m_list.GetRows().SetClock([this] { return m_now; });
        m_list.GetRows().SetCallLog([this] { return m_db.Shared(); });
        for (const char* title : {"Type", "Name", "Number", "Duration", "Status"})
            m_list.InsertColumn(m_list.GetColumnCount(), title);
    }

    int AddRow(const char* type, const char* name, const char* number, ECallState state)
    {
        int row = m_list.InsertItem(m_list.GetItemCount(), type);
        m_list.SetCallerId(row, {name, number});
        m_list.SetCallState(row, state);
        return row;
    }
    // Ends the row's call 30 s on and returns the status the call log kept (0: nothing logged); the
    // next call starts 30 s later, no segment of this one.
    int EndAndLoggedStatus(int row)
    {
        m_now += seconds(30);
        EXPECT_TRUE(m_list.DeleteItem(row));
        auto log = Log();
        m_now += seconds(30);
        return log.empty() ? 0 : log.back().getStatus();
    }
    std::vector<CallLogEntry> Log()
    {
        CallLogFilter all;
        all.from = time_from_string("2000-01-01 00:00:00");
        all.to = time_from_string("2100-01-01 00:00:00");
        return m_db->getFilteredCallLogEntries(all);
    }

    UserDatabase m_db;
    MyCallsList m_list;
    ptime m_now;
};
} // namespace

TEST_F(MyCallsListTest, RingingInboundCallIsLoggedAsMissedAndIntercomAsIntercom)
{
    AddRow("Inbound", "Anna Lindqvist", "5551234", ECallState::Ringing);
    AddRow("Intercom", "Reception", "201", ECallState::Connected);
    m_now += seconds(30);
    ASSERT_TRUE(m_list.DeleteItem(0));
    ASSERT_TRUE(m_list.DeleteItem(0));
    EXPECT_EQ(m_list.GetItemCount(), 0);
    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].getType(), CallLogTypeInbound);
    EXPECT_EQ(log[0].getStatus(), CallLogStatusMissed);
    EXPECT_EQ(log[0].getName(), "Anna Lindqvist");
    EXPECT_EQ(log[0].getWhen(), time_from_string("2024-05-06 10:00:00"));
    EXPECT_EQ(log[0].getDuration(), time_from_string("2024-05-06 10:00:30"));
    EXPECT_EQ(log[1].getType(), CallLogTypeIntercom);
    EXPECT_EQ(log[1].getStatus(), CallLogStatusIntercom);
}

// A call handed on is logged with what became of it only when it ends in the state it was handed
// on from; an intercom call stays an intercom call, and a cleared mark leaves the state's status.
TEST_F(MyCallsListTest, AHandedOnCallIsLoggedWithWhatBecameOfIt)
{
    struct Case
    {
        const char* name;
        const char* type;
        ECallState markedIn;
        int mark;
        ECallState endsIn;
        bool cleared;
        int logged;
    };
    const Case cases[] = {
        {"sent to voicemail while talking", "Inbound", ECallState::Connected, CallLogStatusVoicemail,
         ECallState::Connected, false, CallLogStatusVoicemail},
        {"sent to voicemail while ringing", "Inbound", ECallState::Ringing, CallLogStatusVoicemail,
         ECallState::Ringing, false, CallLogStatusVoicemail},
        {"screened and handed on", "Inbound", ECallState::Holding, CallLogStatusConnected,
         ECallState::Holding, false, CallLogStatusConnected},
        {"taken back before it ended", "Inbound", ECallState::Holding, CallLogStatusConnected,
         ECallState::Connected, false, CallLogStatusConnected},
        {"ended ringing after the mark's state", "Outbound", ECallState::Queued, CallLogStatusVoicemail,
         ECallState::Ringing, false, CallLogStatusMissed},
        {"screening cancelled", "Inbound", ECallState::Holding, CallLogStatusConnected, ECallState::Holding,
         true, CallLogStatusHolding},
        {"an intercom call", "Intercom", ECallState::Connected, CallLogStatusVoicemail, ECallState::Connected,
         false, CallLogStatusIntercom},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int row = AddRow(c.type, "Anna Lindqvist", "5551234", c.markedIn);
        ASSERT_TRUE(m_list.GetRows().SetEndStatus(row, c.markedIn, c.mark));
        if (c.cleared)
            m_list.GetRows().ClearEndStatus(row);
        m_list.SetCallState(row, c.endsIn);
        EXPECT_EQ(EndAndLoggedStatus(row), c.logged);
    }
    EXPECT_FALSE(m_list.GetRows().SetEndStatus(5, ECallState::Connected, CallLogStatusVoicemail));
}

// A call the operator answered is never logged as missed: once connected, held or parked, a call
// that ends ringing elsewhere or in its park slot was handed on. A call that only waited was not
// answered.
TEST_F(MyCallsListTest, ACallTheOperatorAnsweredIsNeverLoggedAsMissed)
{
    using S = ECallState;
    struct Case
    {
        const char* name;
        const char* type;
        std::vector<ECallState> states; // the row's states, the last one as it ends
        int logged;
    };
    const Case cases[] = {
        {"rang and ended", "Inbound", {S::Ringing}, CallLogStatusMissed},
        {"waited in the queue, rang and ended", "Inbound", {S::Queued, S::Ringing}, CallLogStatusMissed},
        {"answered, held, parked, then rang at another extension", "Inbound",
         {S::Ringing, S::Connected, S::Holding, S::Parked, S::Ringing}, CallLogStatusConnected},
        {"answered, parked and taken from the slot", "Outbound", {S::Connected, S::Parked}, CallLogStatusConnected},
        {"answered and held", "Inbound", {S::Connected, S::Holding}, CallLogStatusHolding},
        {"answered and sent to a mailbox", "Inbound", {S::Connected, S::VoiceMail}, CallLogStatusVoicemail},
        {"an intercom call", "Intercom", {S::Connected, S::Ringing}, CallLogStatusIntercom},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int row = AddRow(c.type, "Anna Lindqvist", "5551234", c.states.front());
        for (ECallState state : c.states)
            m_list.SetCallState(row, state);
        EXPECT_EQ(EndAndLoggedStatus(row), c.logged);
    }
}

TEST_F(MyCallsListTest, TypeStatusAndDurationTexts)
{
    EXPECT_EQ(CMyCallsRows::TypeBitsForText("Outbound"), CallLogTypeOutbound);
    EXPECT_EQ(CMyCallsRows::TypeBitsForText("HoldQueue"), CallLogTypeIntercom);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Inbound", ECallState::VoiceMail), CallLogStatusVoicemail);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Inbound", ECallState::Queued), CallLogStatusQueued);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Outbound", ECallState::Parked), CallLogStatusOther);
    EXPECT_EQ(CMyCallsRows::StatusBitsFor("Intercom", ECallState::Holding), CallLogStatusIntercom);
    const std::pair<const char*, int> durations[] = {{"00:02", 2},       {"00:01", 1},       {"1:02", 0},
                                                     {"01:02:03", 3723}, {"01:02:03:04", 0}, {"", 0},
                                                     {"12:34", 754}};
    for (const auto& [text, secs] : durations)
        EXPECT_EQ(CMyCallsRows::DurationTextToSeconds(text), secs) << text;
}

TEST_F(MyCallsListTest, AStartedCallTakesTheStartOfItsEarlierRow)
{
    // The call first shows up ringing and is replaced by a new row of the same call.
    AddRow("Inbound", "Anna", "5551234", ECallState::Holding);
    m_now += seconds(40);
    // The row is used again by the same call: its entry becomes the previous one.
    int again = m_list.InsertItem(0, "Inbound");
    (void)again;
    m_list.SetCallerId(0, {"Anna", "5551234"});
    m_list.SetCallState(0, ECallState::Connected);
    // One second of talk does not look for an earlier start; two seconds do.
    m_list.SetItemText(0, 3, "00:01");
    VolatileCallEntry entry;
    ASSERT_TRUE(m_list.GetVolatileEntries().getCurrentEntry(0, entry));
    EXPECT_EQ(entry.getWhen(), m_now);
    m_list.SetItemText(0, 3, "");
    m_list.SetItemText(0, 3, "00:02");
    ASSERT_TRUE(m_list.GetVolatileEntries().getCurrentEntry(0, entry));
    EXPECT_EQ(entry.getWhen(), time_from_string("2024-05-06 10:00:00"));
}

TEST_F(MyCallsListTest, ACallTheLogAlreadyHoldsIsUpdated)
{
    CallLogEntry stored(CallLogTypeInbound, CallLogStatusHolding, "Anna", "5551234",
                        time_from_string("2024-05-06 10:00:00"), time_from_string("2024-05-06 10:00:05"));
    ASSERT_TRUE(m_db->addCallLogEntry(stored));
    AddRow("Inbound", "Anna Lindqvist", "5551234", ECallState::Connected);
    m_now += seconds(90);
    ASSERT_TRUE(m_list.DeleteItem(0));
    auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].getName(), "Anna Lindqvist");
    EXPECT_EQ(log[0].getStatus(), CallLogStatusConnected);
    EXPECT_EQ(log[0].getDuration(), time_from_string("2024-05-06 10:01:30"));
}

TEST_F(MyCallsListTest, ShowsTheRowsOfTheWindowsModelWithItsSelectionAndOrder)
{
    // The model's rows, changed by the window's logic, show in the list.
    CMyCallsRows rows;
    rows.SetClock([this] { return m_now; });
    rows.SetCallLog([this] { return m_db.Shared(); });
    m_list.SetRows(&rows);
    int changes = 0;
    m_list.SetItemChangedHandler([&] { ++changes; });
    rows.InsertItem(0, "Inbound");
    rows.SetItemData(0, 11);
    rows.SetCallState(0, ECallState::Ringing);
    rows.InsertItem(1, "Intercom");
    rows.SetItemData(1, 11003);
    rows.SetCallerId(1, {"Support", "203"});
    rows.SetCallState(1, ECallState::Holding);
    ASSERT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetItemText(1, 1), "Support");
    EXPECT_EQ(m_list.GetItemData(1), 11003u);
    EXPECT_GE(changes, 2);

    // The model selects a row; the operator selects the other.
    rows.SetSelectedRow(1);
    EXPECT_TRUE(m_list.IsItemSelected(1));
    EXPECT_EQ(m_list.GetFirstSelectedItem(), 1);
    m_list.SetItemSelected(0, true);
    EXPECT_EQ(rows.GetSelectedRow(), 0);
    EXPECT_FALSE(m_list.IsItemSelected(1));
    rows.SetSelectedRow(-1);
    EXPECT_EQ(m_list.GetSelectedCount(), 0u);

    // A header click leaves the rows where the model has them.
    m_list.ClickColumn(1);
    m_list.ClickColumn(1);
    EXPECT_EQ(m_list.GetItemData(0), 11u);
    EXPECT_EQ(m_list.GetItemText(1, 1), "Support");

    // Deleting through the list deletes the model's row, which logs the call.
    m_now += seconds(5);
    ASSERT_TRUE(m_list.DeleteItem(0));
    EXPECT_EQ(rows.GetItemCount(), 1);
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(Log().size(), 1u);
    // The model emptied with the link: the list follows, nothing is logged.
    rows.DeleteAllItems();
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(Log().size(), 1u);
    m_list.SetRows(nullptr);
}

// Calls cut from view by the link's loss are logged as they stood; a call that shows again once
// the link is back, answered and with its caller's number, continues its entry from its first
// start and with the name it had, when the new report carries none.
TEST_F(MyCallsListTest, CallsCutFromViewAreLoggedAndContinuedWhenTheyShowAgain)
{
    CMyCallsRows rows;
    rows.SetClock([this] { return m_now; });
    rows.SetCallLog([this] { return m_db.Shared(); });
    auto add = [&](int party, const char* type, CMyCallsRows::CallerId caller, ECallState state)
    {
        const int row = rows.InsertItem(rows.GetItemCount(), type);
        rows.SetItemData(row, party);
        if (!caller.name.IsEmpty() || !caller.number.IsEmpty())
            rows.SetCallerId(row, caller);
        rows.SetCallState(row, state);
        rows.ContinueCutCall(row);
        return row;
    };
    add(11, "Inbound", {"Anna Lindqvist", "5551234"}, ECallState::Connected);
    add(12, "Inbound", {"Bo Ek", "5559876"}, ECallState::Queued);
    m_now += seconds(40);
    rows.CutAllItems();
    EXPECT_EQ(rows.GetItemCount(), 0);
    ASSERT_EQ(Log().size(), 2u) << "both calls are logged when they are cut";

    // The link is back 20 s later: line 11's call shows again, its caller's name not known any more.
    m_now += seconds(20);
    const int row = add(11, "Inbound", {"", "5551234"}, ECallState::Connected);
    EXPECT_EQ(rows.GetItemText(row, CMyCallsRows::ColumnName), "Anna Lindqvist");
    EXPECT_EQ(rows.GetItemText(row, CMyCallsRows::ColumnNumber), "5551234");
    m_now += seconds(30);
    ASSERT_TRUE(rows.DeleteItem(row));
    std::vector<CallLogEntry> log = Log();
    ASSERT_EQ(log.size(), 2u) << "one entry per call";
    for (const CallLogEntry& entry : log)
    {
        SCOPED_TRACE(entry.getName());
        EXPECT_EQ(entry.getWhen(), time_from_string("2024-05-06 10:00:00"));
        if (entry.getName() == "Anna Lindqvist")
        {
            EXPECT_EQ(entry.getNumber(), "5551234");
            EXPECT_EQ(entry.getStatus(), CallLogStatusConnected);
            EXPECT_EQ(entry.getDuration(), time_from_string("2024-05-06 10:01:30"));
        }
        else
        {
            EXPECT_EQ(entry.getStatus(), CallLogStatusQueued);
            EXPECT_EQ(entry.getDuration(), time_from_string("2024-05-06 10:00:40"));
        }
    }
    // A call is continued once: a later call of the same line is a call of its own.
    const int next = add(11, "Inbound", {"Carl", "5550000"}, ECallState::Connected);
    m_now += seconds(5);
    ASSERT_TRUE(rows.DeleteItem(next));
    EXPECT_EQ(Log().size(), 3u);
}

// The first row of a line whose call was cut from view is that call only when it is answered and
// its caller id, as reported now, has the cut call's number; otherwise it is a call of its own: no
// name of the cut call, its own start and its own entry in the log beside the cut one.
TEST_F(MyCallsListTest, ARowContinuesTheCutCallOfItsLineOnlyWithTheSameCallersNumber)
{
    using CallerId = CMyCallsRows::CallerId;
    struct Case
    {
        const char* what;
        ECallState state;
        std::vector<CallerId> callerIds; // as reported one after the other after the return
        const char* name;                // then shown
        size_t entries;                  // in the log once the row ends
    } cases[] = {
        {"answered, same number", ECallState::Connected, {{"", "613-555-7777"}}, "Wanda Wu", 1},
        {"held, same number", ECallState::Holding, {{"", "613-555-7777"}}, "Wanda Wu", 1},
        {"answered, no caller id", ECallState::Connected, {}, "", 2},
        {"answered, number reported later", ECallState::Connected, {{"", ""}, {"", "613-555-7777"}}, "Wanda Wu", 1},
        {"answered, another number", ECallState::Connected, {{"", "613-555-0000"}}, "", 2},
        {"answered, another caller then the cut one's number", ECallState::Connected,
         {{"Hal Hart", "613-555-0000"}, {"", "613-555-7777"}}, "", 2},
        {"ringing, same number", ECallState::Ringing, {{"", "613-555-7777"}}, "", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UserDatabase db;
        CMyCallsRows rows;
        ptime now = time_from_string("2024-05-06 10:00:00");
        rows.SetClock([&now] { return now; });
        rows.SetCallLog([&db] { return db.Shared(); });
        int row = rows.InsertItem(0, "Inbound");
        rows.SetItemData(row, 11);
        rows.SetCallerId(row, {"Wanda Wu", "613-555-7777"});
        rows.SetCallState(row, ECallState::Connected);
        now += seconds(40);
        rows.CutAllItems();

        now += seconds(20);
        row = rows.InsertItem(0, "Inbound");
        rows.SetItemData(row, 11);
        rows.SetCallState(row, c.state);
        rows.ContinueCutCall(row);
        for (const CallerId& caller : c.callerIds)
            rows.SetCallerId(row, caller);
        EXPECT_EQ(rows.GetItemText(row, CMyCallsRows::ColumnName), c.name);
        now += seconds(5);
        ASSERT_TRUE(rows.DeleteItem(row));
        CallLogFilter all;
        all.from = time_from_string("2000-01-01 00:00:00");
        all.to = time_from_string("2100-01-01 00:00:00");
        const std::vector<CallLogEntry> log = db->getFilteredCallLogEntries(all);
        ASSERT_EQ(log.size(), c.entries);
        const CallLogEntry& last = log.back();
        EXPECT_EQ(last.getWhen(), time_from_string(c.entries == 1 ? "2024-05-06 10:00:00" : "2024-05-06 10:01:00"));
        EXPECT_EQ(last.getDuration(), time_from_string("2024-05-06 10:01:05"));
        if (c.entries == 2)
        {
            EXPECT_EQ(log.front().getName(), "Wanda Wu");
            EXPECT_EQ(log.front().getDuration(), time_from_string("2024-05-06 10:00:40")) << "logged as cut";
        }
    }
}
