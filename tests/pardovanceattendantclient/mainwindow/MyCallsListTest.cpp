// The list of own calls writes every finished call into the user's call log (a real SQLite file):
// type and status from the row's texts, one entry per call that only its own call rewrites, kept
// across rows of the same call as the Communications Manager's call id names it. It shows the rows
// of the model it is given, selection included, and keeps their order. Any of its rows drags.
#include "MyCallsList.h"
#include "ConsoleWindowTestSupport.h"
#include "QtTestSupport.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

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
        {"screening cancelled, the call only ever seen held", "Inbound", ECallState::Holding,
         CallLogStatusConnected, ECallState::Holding, true, CallLogStatusQueued},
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
        {"answered and held", "Inbound", {S::Connected, S::Holding}, CallLogStatusConnected},
        {"answered, held, taken back and held again", "Outbound", {S::Connected, S::Holding, S::Connected, S::Holding},
         CallLogStatusConnected},
        {"only ever seen held (it may have waited queued)", "Inbound", {S::Holding}, CallLogStatusQueued},
        {"answered, then in a state that tells nothing", "Inbound", {S::Connected, S::Unknown}, CallLogStatusConnected},
        {"never in a state that tells anything", "Inbound", {S::Unknown}, CallLogStatusMissed},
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

// An entry of the log that the call did not write is never taken: not one with the same start and
// number, nor one that ended as the call started.
TEST_F(MyCallsListTest, AnEntryTheCallDidNotWriteIsNeverTaken)
{
    const CallLogEntry sameStart(CallLogTypeInbound, CallLogStatusHolding, "Anna", "5551234",
                                 time_from_string("2024-05-06 10:00:00"), time_from_string("2024-05-06 10:00:05"));
    const CallLogEntry endedAsItStarted(CallLogTypeInbound, CallLogStatusHolding, "Anna", "5551234",
                                        time_from_string("2024-05-06 09:59:00"), time_from_string("2024-05-06 09:59:59"));
    const CallLogEntry blank(CallLogTypeInbound, CallLogStatusConnected, "", "", time_from_string("2024-05-06 10:00:00"),
                             time_from_string("2024-05-06 10:00:10"));
    for (const CallLogEntry& stored : {sameStart, endedAsItStarted, blank})
        ASSERT_TRUE(m_db->addCallLogEntry(stored));
    AddRow("Inbound", "Anna Lindqvist", "5551234", ECallState::Connected);
    AddRow("Inbound", "", "", ECallState::Connected);
    m_now += seconds(90);
    ASSERT_TRUE(m_list.DeleteItem(0));
    ASSERT_TRUE(m_list.DeleteItem(0));
    std::vector<CallLogEntry> log = Log();
    ASSERT_EQ(log.size(), 5u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(log[i].getStatus(), (i < 2 ? CallLogStatusHolding : CallLogStatusConnected)) << i;
        EXPECT_LT(log[i].getDuration(), time_from_string("2024-05-06 10:01:00")) << i << " was rewritten";
    }
    EXPECT_EQ(log[3].getName(), "Anna Lindqvist");
    EXPECT_EQ(log[3].getDuration(), time_from_string("2024-05-06 10:01:30"));
    EXPECT_EQ(log[4].getDuration(), time_from_string("2024-05-06 10:01:30"));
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

namespace
{
class CRecordingDragHost : public IListDragHost
{
public:
    bool HasDragImage() const override { return dragging; }
    void BeginListDrag(CDDListCtrl* source, const QPixmap&, const QPoint&) override
    {
        dragging = source != nullptr;
        ++begins;
    }
    void EndListDrag() override { dragging = false; }
    bool dragging = false;
    int begins = 0;
};

// Presses the left button on the row's middle and moves the pointer away with the button held.
void PressAndMoveOn(MyCallsList& list, int row)
{
    const QPoint press = list.visualItemRect(list.topLevelItem(row)).center();
    const QPoint moved = press + QPoint(QApplication::startDragDistance() + 4, 0);
    QMouseEvent down(QEvent::MouseButtonPress, press, list.viewport()->mapToGlobal(press), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &down);
    QMouseEvent move(QEvent::MouseMove, moved, list.viewport()->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
}
} // namespace

TEST_F(MyCallsListTest, TheCallOfAnyRowIsDraggedByItsRow)
{
    // A parked call above the call the operator talks on: the press on either row selects that
    // row and the move drags it, whatever was selected before.
    m_list.GetRows().SetItemData(AddRow("Inbound", "Pat First", "6135550101", ECallState::Parked), 11);
    m_list.GetRows().SetItemData(AddRow("Inbound", "Pete Second", "6135550102", ECallState::Connected), 12);
    CRecordingDragHost host;
    m_list.SetDragHost(&host);
    m_list.resize(400, 200);
    m_list.show();
    PumpEvents(10);
    for (const int row : {1, 0, 1})
    {
        SCOPED_TRACE("row " + std::to_string(row));
        m_list.GetRows().SetSelectedRow(1 - row);
        const int begins = host.begins;
        PressAndMoveOn(m_list, row);
        EXPECT_EQ(host.begins, begins + 1) << "no drag started";
        EXPECT_EQ(m_list.GetDraggedRows(), std::vector<int>{row});
        EXPECT_EQ(m_list.GetRows().GetSelectedRow(), row) << "the call dropped is not the one dragged";
        m_list.OnLeftButtonUp();
    }
}

namespace
{
// The rows of own calls on the test's clock, writing into a call log of their own.
class OwnCallRows
{
public:
    OwnCallRows()
    {
        rows.SetClock([this] { return now; });
        rows.SetCallLog([this] { return db.Shared(); });
    }
    int Add(int party, const char* type, CMyCallsRows::CallerId caller, ECallState state, const char* callId = "",
            int age = 0)
    {
        const int row = rows.InsertItem(rows.GetItemCount(), type);
        rows.SetItemData(row, party);
        rows.SetCallAge(row, age);
        rows.SetCallerId(row, caller);
        rows.SetCallState(row, state);
        // The window's clock and the log's run alike: seconds since 1970.
        const int64_t seconds = (now - ptime(boost::gregorian::date(1970, 1, 1))).total_seconds();
        rows.StartCallTime(row, CMyCallsRows::CallSince(seconds, false, age));
        rows.SetCallId(row, callId);
        return row;
    }
    bool End(int party) { return rows.DeleteItem(rows.FindItemByData(party)); }
    std::vector<CallLogEntry> Log()
    {
        CallLogFilter all;
        all.from = time_from_string("2000-01-01 00:00:00");
        all.to = time_from_string("2100-01-01 00:00:00");
        return db->getFilteredCallLogEntries(all);
    }

    UserDatabase db;
    CMyCallsRows rows;
    ptime now = time_from_string("2024-05-06 10:00:00");
};
} // namespace

// A call whose row went (the link cut it from view, or it ended here) and that shows again goes on
// in its entry from its first start only when the Communications Manager gives the new row the
// same call id; a new id, or none, is a call of its own beside the first one's entry, which stays as
// written. The new row starts as long before its insertion as the Communications Manager says its
// call has run.
TEST(MyCallsRowsCallLog, ACallGoesOnInItsEntryOnlyUnderItsOwnId)
{
    enum class Gone
    {
        Cut,
        CutTwice,
        Ended
    };
    struct Case
    {
        const char* what;
        const char* idBefore;
        Gone gone;
        const char* idAfter;
        int age;             // seconds the call had run when its new row came
        bool continued;      // one entry from the first start
        const char* started; // the new row's entry
    } cases[] = {
        {"cut, the same id", "c1", Gone::Cut, "c1", 60, true, "10:00:00"},
        {"cut twice, the same id", "c1", Gone::CutTwice, "c1", 60, true, "10:00:00"},
        {"ended here and back, the same id", "c1", Gone::Ended, "c1", 0, true, "10:00:00"},
        {"cut, a new id", "c1", Gone::Cut, "c2", 20, false, "10:00:40"},
        {"cut, a new id, no time told", "c1", Gone::Cut, "c2", 0, false, "10:01:00"},
        {"cut without an id, an id after", "", Gone::Cut, "c1", 0, false, "10:01:00"},
        {"cut with an id, none after", "c1", Gone::Cut, "", 0, false, "10:01:00"},
        {"cut, no id either time", "", Gone::Cut, "", 5, false, "10:00:55"},
        {"ended here, no id, back", "", Gone::Ended, "", 0, false, "10:01:00"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OwnCallRows calls;
        calls.Add(11, "Inbound", {"Wanda Wu", "6135557777"}, ECallState::Connected, c.idBefore);
        calls.now += seconds(40);
        if (c.gone == Gone::Ended)
            ASSERT_TRUE(calls.End(11));
        else
            calls.rows.CutAllItems();
        ASSERT_EQ(calls.Log().size(), 1u) << "the call is logged as it stood";

        calls.now += seconds(20);
        if (c.gone == Gone::CutTwice)
        {
            calls.Add(11, "Inbound", {"Wanda Wu", "6135557777"}, ECallState::Holding, c.idBefore, 60);
            calls.now += seconds(10);
            calls.rows.CutAllItems();
            calls.now -= seconds(10);
        }
        // The Communications Manager names the caller of a call it knows as the same, and no other.
        const CMyCallsRows::CallerId caller =
            c.continued ? CMyCallsRows::CallerId{"Wanda Wu", "6135557777"} : CMyCallsRows::CallerId{};
        const int row = calls.Add(11, "Inbound", caller, ECallState::Connected, c.idAfter, c.age);
        // A call of its own shows, and is logged, as a caller not known.
        const CString shownName = c.continued ? caller.name : CString("Unknown caller");
        EXPECT_EQ(calls.rows.GetItemText(row, CMyCallsRows::ColumnName), shownName);
        // The window counts the call from the start its entry has.
        ASSERT_TRUE(calls.rows.GetCallTime(row));
        EXPECT_EQ(calls.rows.GetCallTime(row)->value, c.continued ? 60 : c.age);
        calls.now += seconds(5);
        ASSERT_TRUE(calls.End(11));

        const std::vector<CallLogEntry> log = calls.Log();
        ASSERT_EQ(log.size(), c.continued ? 1u : 2u);
        const CallLogEntry& last = log.back();
        EXPECT_EQ(last.getWhen(), time_from_string(std::string("2024-05-06 ") + c.started));
        EXPECT_EQ(last.getDuration(), time_from_string("2024-05-06 10:01:05"));
        EXPECT_EQ(last.getName(), shownName.str());
        if (!c.continued)
        {
            EXPECT_EQ(log.front().getName(), "Wanda Wu");
            EXPECT_EQ(log.front().getWhen(), time_from_string("2024-05-06 10:00:00"));
            EXPECT_EQ(log.front().getDuration(), time_from_string("2024-05-06 10:00:40")) << "rewritten by another call";
        }
    }
}

// The operator has a parked, a held, a queued and an intercom call when the link goes; back, the
// three outside calls show without a name or number, in the same second, and end one by one: each
// has its entry, which only its own row rewrites; the entries written at the cut stay as written.
TEST(MyCallsRowsCallLog, CallsThatComeBackTogetherKeepAnEntryEach)
{
    OwnCallRows calls;
    struct Call
    {
        int party;
        const char* type;
        CMyCallsRows::CallerId caller;
        ECallState state;
        int status; // logged when it ends after the return
    } const own[] = {
        {12, "Inbound", {"Bo Ek", "6135559876"}, ECallState::Parked, CallLogStatusConnected},
        // Seen held only after the return, without an id: it may as well wait queued.
        {11, "Inbound", {"Anna Lindqvist", "6135551234"}, ECallState::Holding, CallLogStatusQueued},
        {901, "Inbound", {"Carl Berg", "6135550000"}, ECallState::Queued, CallLogStatusQueued},
        {11003, "Intercom", {"Support", "203"}, ECallState::Connected, CallLogStatusIntercom},
    };
    for (const Call& call : own)
        calls.Add(call.party, call.type, call.caller, call.state);
    calls.now += seconds(30);
    calls.rows.CutAllItems();

    calls.now += seconds(30);
    for (const Call& call : own)
        calls.Add(call.party, call.type, call.type == std::string("Intercom") ? call.caller : CMyCallsRows::CallerId{},
                  call.state);
    for (const Call& call : own)
    {
        calls.now += seconds(10);
        ASSERT_TRUE(calls.End(call.party));
    }

    const std::vector<CallLogEntry> log = calls.Log();
    ASSERT_EQ(log.size(), 8u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(own[i].party);
        const CallLogEntry& cut = log[i];
        EXPECT_EQ(cut.getName(), own[i].caller.name.str());
        EXPECT_EQ(cut.getWhen(), time_from_string("2024-05-06 10:00:00"));
        EXPECT_EQ(cut.getDuration(), time_from_string("2024-05-06 10:00:30"));
        const CallLogEntry& back = log[4 + i];
        EXPECT_EQ(back.getStatus(), own[i].status);
        EXPECT_EQ(back.getWhen(), time_from_string("2024-05-06 10:01:00"));
        EXPECT_EQ(back.getDuration(), time_from_string("2024-05-06 10:01:00") + seconds(10 * (static_cast<int>(i) + 1)));
    }
}

// A call the operator parked, cut from view with the link, is taken back from its slot's first
// report after the cut when no row shows it: parked there, without a caller id, with an entry of its
// own beside the cut one, from when the slot was found holding it, which does not say the operator
// answered it (the slot does not tell who parked it last), nor that it was missed when it rings as
// another extension takes it from the orbit; should its first call id be the cut call's, that entry
// goes on instead, answered. Any other first report of the slot means the call left it.
TEST(MyCallsRowsCallLog, AParkedCallIsTakenBackFromItsSlotsFirstReportAfterTheCut)
{
    struct Report
    {
        int slot;
        int party;
    };
    struct Case
    {
        const char* what;
        ECallState cutIn;
        bool rowShowsIt;
        std::vector<Report> reports;
        bool takenBack;
        const char* idAfter; // the call id the row then gets
        size_t entries;
        // The call then rings as another extension takes it from the orbit, before it leaves.
        bool ringsOut = false;
    } cases[] = {
        {"found in its slot", ECallState::Parked, false, {{500, 12}}, true, "", 2},
        {"found, then given the cut call's id", ECallState::Parked, false, {{500, 12}}, true, "c12", 1},
        {"found, then given another id", ECallState::Parked, false, {{500, 12}}, true, "c99", 2},
        {"the slot empty first", ECallState::Parked, false, {{500, -1}, {500, 12}}, false, "", 1},
        {"another party in the slot first", ECallState::Parked, false, {{500, 13}, {500, 12}}, false, "", 1},
        {"another slot", ECallState::Parked, false, {{501, 12}}, false, "", 1},
        {"a row shows it already", ECallState::Parked, true, {{500, 12}, {500, 12}}, false, "", 2},
        {"connected when cut", ECallState::Connected, false, {{500, 12}}, false, "", 1},
        {"found, then taken from the orbit", ECallState::Parked, false, {{500, 12}}, true, "", 2, true},
        {"found, given another id, then taken from the orbit", ECallState::Parked, false, {{500, 12}}, true, "c99", 2,
         true},
        {"found, given the cut call's id, then taken from the orbit", ECallState::Parked, false, {{500, 12}}, true,
         "c12", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OwnCallRows calls;
        const int parked = calls.Add(12, "Inbound", {"Bo Ek", "6135559876"}, ECallState::Connected, "c12");
        if (c.cutIn == ECallState::Parked)
            calls.rows.SetCallState(parked, ECallState::Parked, 500);
        calls.now += seconds(30);
        calls.rows.CutAllItems();

        calls.now += seconds(60);
        if (c.rowShowsIt)
            calls.Add(12, "Inbound", {}, ECallState::Parked);
        int row = -1;
        for (const Report& report : c.reports)
            if (const int taken = calls.rows.TakeBackParkedCall(report.slot, report.party, 45); taken >= 0)
                row = taken;
        ASSERT_EQ(row >= 0, c.takenBack);
        if (row >= 0)
        {
            EXPECT_EQ(calls.rows.GetItemData(row), 12);
            EXPECT_EQ(calls.rows.GetItemText(row, CMyCallsRows::ColumnType), "Inbound");
            EXPECT_EQ(calls.rows.GetItemText(row, CMyCallsRows::ColumnStatus), "Parked at 500");
            EXPECT_EQ(calls.rows.GetCallerId(row), CMyCallsRows::CallerId{});
            // The slot's next report names the call there again.
            calls.rows.SetCallState(row, ECallState::Parked, 500);
            calls.rows.SetCallId(row, c.idAfter);
            // Taken back once.
            EXPECT_LT(calls.rows.TakeBackParkedCall(500, 12, 50), 0);
            if (c.ringsOut)
                calls.rows.SetCallState(row, ECallState::Ringing);
        }
        calls.now += seconds(15);
        if (calls.rows.FindItemByData(12) >= 0)
        {
            ASSERT_TRUE(calls.End(12));
        }
        const std::vector<CallLogEntry> log = calls.Log();
        ASSERT_EQ(log.size(), c.entries);
        EXPECT_EQ(log.front().getWhen(), time_from_string("2024-05-06 10:00:00"));
        if (c.entries == 2 || !c.takenBack)
        {
            EXPECT_EQ(log.front().getName(), "Bo Ek") << "the entry written at the cut was rewritten";
        }
        if (c.takenBack)
        {
            const CallLogEntry& last = log.back();
            // The cut call was answered; the slot does not tell who parked the call found there
            // last (another extension may have taken it out and parked it again meanwhile).
            EXPECT_EQ(last.getStatus(), c.entries == 1 ? CallLogStatusConnected : CallLogStatusQueued)
                << "only the cut call's own entry says it was answered; the other waited in the orbit";
            EXPECT_EQ(last.getDuration(), time_from_string("2024-05-06 10:01:45"));
            EXPECT_EQ(last.getWhen(), time_from_string(c.entries == 1 ? "2024-05-06 10:00:00" : "2024-05-06 10:00:45"));
        }
    }
}

// A call handed on to another party (taken out of the orbit by another extension) may show in its
// new row while the row of before stays a moment longer (held). The two rows are one call: the row
// that goes first hands its entry to the other, which goes on in it from the call's first start.
// A row of another call keeps an entry of its own.
TEST(MyCallsRowsCallLog, ACallsNewRowGoesOnInTheEntryOfItsRowOfBeforeThatWentAfterIt)
{
    struct Case
    {
        const char* what;
        const char* idAfter;
        size_t entries;
    } cases[] = {
        {"the same call", "c7", 1},
        {"another call", "c8", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OwnCallRows calls;
        calls.Add(11004, "Intercom", {"Warehouse", "204"}, ECallState::Holding, "c7");
        calls.now += seconds(20);
        calls.Add(11005, "Intercom", {"Accounts", "205"}, ECallState::Connected, c.idAfter);
        calls.now += seconds(1);
        ASSERT_TRUE(calls.End(11004));
        calls.now += seconds(10);
        ASSERT_TRUE(calls.End(11005));

        const std::vector<CallLogEntry> log = calls.Log();
        ASSERT_EQ(log.size(), c.entries);
        EXPECT_EQ(log.front().getWhen(), time_from_string("2024-05-06 10:00:00"));
        EXPECT_EQ(log.back().getName(), "Accounts");
        EXPECT_EQ(log.back().getDuration(), time_from_string("2024-05-06 10:00:31"));
        if (c.entries == 2)
        {
            EXPECT_EQ(log.front().getName(), "Warehouse");
            EXPECT_EQ(log.back().getWhen(), time_from_string("2024-05-06 10:00:20"));
        }
    }
}

// A parked call whose parker a restarted Communications Manager does not know has no call id, and
// none will ever come for it. Cut from view again, it is taken back from its slot; the slot's report
// that its party has been there since before the link's return (a gap proven short) says it is the
// same call: the row goes on in the entry written at the cut. Without that word it is a call of its
// own beside that entry, and a call with an id waits for its id as before.
TEST(MyCallsRowsCallLog, AParkedCallWithoutAnIdGoesOnInItsEntryWhenItsSlotSaysItIsTheSameCall)
{
    struct Case
    {
        const char* what;
        const char* idBefore;
        bool sameCall;
        size_t entries;
    } cases[] = {
        {"no id, in the slot since before the return", "", true, 1},
        {"no id, found in the slot after a longer return", "", false, 2},
        {"an id, in the slot since before the return", "c12", true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OwnCallRows calls;
        const int parked = calls.Add(12, "Inbound", {}, ECallState::Parked, c.idBefore);
        calls.rows.SetCallState(parked, ECallState::Parked, 500);
        calls.now += seconds(30);
        calls.rows.CutAllItems();

        const int row = calls.rows.TakeBackParkedCall(500, 12, 30, c.sameCall);
        ASSERT_GE(row, 0);
        EXPECT_EQ(calls.rows.GetItemText(row, CMyCallsRows::ColumnStatus), "Parked at 500");
        EXPECT_LT(calls.rows.TakeBackParkedCall(500, 12, 31, c.sameCall), 0) << "taken back once";
        calls.now += seconds(15);
        ASSERT_TRUE(calls.End(12));

        const std::vector<CallLogEntry> log = calls.Log();
        ASSERT_EQ(log.size(), c.entries);
        EXPECT_EQ(log.front().getWhen(), time_from_string("2024-05-06 10:00:00"));
        EXPECT_EQ(log.back().getDuration(), time_from_string("2024-05-06 10:00:45"));
        if (c.entries == 2)
        {
            EXPECT_EQ(log.front().getDuration(), time_from_string("2024-05-06 10:00:30"))
                << "the entry written at the cut stays as written";
        }
    }
}
