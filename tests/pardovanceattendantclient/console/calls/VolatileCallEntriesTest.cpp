// Calls in progress by list row.
#include "LogCapture.h"
#include "VolatileCallEntriesManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace
{
// The name is derived from the number, so a test can tell entries apart by number alone. The
// default time is the same for each entry; tests that look up a time pass their own.
VolatileCallEntry Entry(const std::string& number, int type = CallLogTypeInbound,
                        const std::string& when = "2024-03-01 10:00:00")
{
    VolatileCallEntry entry(time_from_string(when));
    entry.setType(type);
    entry.setStatus(CallLogStatusConnected);
    entry.setName("Name " + number);
    entry.setNumber(number);
    return entry;
}

std::string CurrentNumber(const VolatileCallEntriesManager& manager, int row)
{
    VolatileCallEntry out;
    return manager.getCurrentEntry(row, out) ? out.getNumber() : "<none>";
}
} // namespace

TEST(VolatileCallEntry, AssignmentKeepsRowIdAndToStringShape)
{
    VolatileCallEntry a = Entry("201");
    a.setRowId(7);
    a.inUse = true;
    VolatileCallEntry b;
    b.setRowId(3);
    // Assignment takes over the call data and the inUse flag, but the target keeps its own row id:
    // b stays at 3 although a has 7.
    b = a;
    EXPECT_EQ(b.getRowId(), 3);
    EXPECT_EQ(b.getNumber(), "201");
    EXPECT_TRUE(b.inUse);
    // The fields run together without separators, and type and status print as numbers. The
    // duration was never set, so it prints as not-a-date-time; the row id is not part of the text.
    EXPECT_EQ(b.toString(), "When 2024-Mar-01 10:00:00Type 2Status 2Name Name 201Number 201Duration "
                            "not-a-date-timeInUse 1");
    VolatileCallEntry empty;
    EXPECT_TRUE(empty.getWhen().is_not_a_date_time());
    EXPECT_EQ(empty.getRowId(), -1);
    EXPECT_FALSE(empty.inUse);
}

TEST(VolatileCallEntriesManager, RemoveEntryShiftsLaterRows)
{
    struct Case
    {
        std::vector<int> rows; // rows that get a pair
        int removed;
        // Each entry's number is its original row, so the value found under a key tells where it
        // came from. With rows 0, 2, 4 and row 1 removed, 2 moves to key 1, the gap at 3 to key 2,
        // and 4 to key 3.
        std::vector<std::string> expected; // current number per key 0..n, "<none>" for no pair
    } cases[] = {
        {{0, 1, 2, 3, 4}, 2, {"0", "1", "3", "4", "<none>"}},
        {{0, 1, 2, 3, 4}, 4, {"0", "1", "2", "3", "<none>"}},
        {{0, 1, 2, 3, 4}, 0, {"1", "2", "3", "4", "<none>"}},
        {{0, 1, 3, 4}, 2, {"0", "1", "3", "4", "<none>"}},   // the removed row had no pair
        {{0, 2, 4}, 1, {"0", "2", "<none>", "4", "<none>"}}, // gaps move along with the rows
    };
    for (const Case& c : cases)
    {
        VolatileCallEntriesManager manager;
        for (int row : c.rows)
            manager.updateEntry(row, Entry(std::to_string(row)));
        manager.removeEntry(c.removed);
        // The keys run up to the old last row, so an entry left behind there after the shift would
        // show up.
        for (size_t key = 0; key < c.expected.size(); ++key)
            EXPECT_EQ(CurrentNumber(manager, static_cast<int>(key)), c.expected[key])
                << "removed " << c.removed << " key " << key;
    }
}

TEST(VolatileCallEntriesManager, UpdateMovesOnlyAnInUseCurrentToPrevious)
{
    VolatileCallEntriesManager manager;
    ptime when;
    manager.updateEntry(0, Entry("201", CallLogTypeInbound, "2024-03-01 09:00:00"));
    // 201 is still in use at this point, so this update has to keep it as the previous entry
    // before 202 takes its place.
    manager.updateEntry(0, Entry("202", CallLogTypeInbound, "2024-03-01 09:30:00"));
    EXPECT_EQ(CurrentNumber(manager, 0), "202");
    // 201 became the previous entry of row 0 and can be found once.
    ASSERT_TRUE(manager.findWhenForEntry(Entry("201"), when));
    EXPECT_EQ(when, time_from_string("2024-03-01 09:00:00"));
    // A successful lookup uses the entry up, so the same search fails the second time.
    EXPECT_FALSE(manager.findWhenForEntry(Entry("201"), when));

    // After moveCurrentToPrevious the current entry is not in use: a new update replaces it and
    // leaves the previous (202) as it was.
    manager.moveCurrentToPrevious(0);
    manager.updateEntry(0, Entry("203"));
    EXPECT_EQ(CurrentNumber(manager, 0), "203");
    ASSERT_TRUE(manager.findWhenForEntry(Entry("202"), when));
    EXPECT_EQ(when, time_from_string("2024-03-01 09:30:00"));
}

TEST(VolatileCallEntriesManager, FindWhenMatchesTypeAndNumberLowestRowFirst)
{
    VolatileCallEntriesManager manager;
    manager.updateEntry(0, Entry("300", CallLogTypeOutbound, "2024-03-01 08:00:00"));
    manager.updateEntry(1, Entry("300", CallLogTypeInbound, "2024-03-01 08:10:00"));
    manager.updateEntry(2, Entry("300", CallLogTypeInbound, "2024-03-01 08:20:00"));
    for (int row : {0, 1, 2})
        manager.moveCurrentToPrevious(row);

    // The probe keeps the default time of 10:00:00, which none of the stored entries has, so the
    // time plays no part in the match either.
    VolatileCallEntry probe = Entry("300", CallLogTypeInbound);
    probe.setName("another name"); // names play no part
    probe.setStatus(CallLogStatusHolding);
    ptime when;
    // Row 0 has the same number but is outbound, so the first hit is row 1. That hit is used up,
    // and the next identical search goes on to row 2.
    ASSERT_TRUE(manager.findWhenForEntry(probe, when));
    EXPECT_EQ(when, time_from_string("2024-03-01 08:10:00"));
    ASSERT_TRUE(manager.findWhenForEntry(probe, when));
    EXPECT_EQ(when, time_from_string("2024-03-01 08:20:00"));
    // A time that no entry has, to show that a failed lookup leaves the output argument alone.
    ptime untouched = time_from_string("2000-01-01 00:00:00");
    when = untouched;
    EXPECT_FALSE(manager.findWhenForEntry(probe, when));
    EXPECT_EQ(when, untouched);
    // The inbound searches passed over row 0 without using it up, so its outbound entry can still
    // be found.
    ASSERT_TRUE(manager.findWhenForEntry(Entry("300", CallLogTypeOutbound), when));
    EXPECT_EQ(when, time_from_string("2024-03-01 08:00:00"));
    EXPECT_FALSE(manager.findWhenForEntry(Entry("301", CallLogTypeOutbound), when));
}

TEST(VolatileCallEntriesManager, SettersAndMissingRows)
{
    VolatileCallEntriesManager manager;
    // The capture has to exist before the calls on the missing row, or their log output would not
    // be in the text checked below.
    LogCapture log;
    // Setters on a row without a pair change nothing and do not create the row: afterwards it has
    // no current entry and the row count is still 0.
    manager.setNameForEntry("x", 5);
    manager.setNumberForEntry("1", 5);
    manager.setTypeForEntry(1, 5);
    manager.setStatusForEntry(1, 5);
    manager.setWhenForEntry(time_from_string("2024-01-01 00:00:00"), 5);
    VolatileCallEntry out;
    EXPECT_FALSE(manager.getCurrentEntry(5, out));
    EXPECT_EQ(manager.rowCount(), 0u);
    manager.moveCurrentToPrevious(5);
    std::string text = log.Text();
    // The first and the last occurrence are at the same position only if the marker does not occur
    // twice, so one more such log line would fail here.
    EXPECT_EQ(text.find("[LOG] -"), text.rfind("[LOG] -")) << text; // only the capture's own marker
    EXPECT_NE(text.find("[LOG_ERR]"), std::string::npos);
    EXPECT_NE(text.find("no entry found for moveCurrentToPrevious"), std::string::npos);

    // Row 1 is filled while row 0 has no pair: rows need not be added in order from 0.
    manager.updateEntry(1, Entry("201"));
    manager.setNameForEntry("Front desk", 1);
    manager.setNumberForEntry("202", 1);
    manager.setTypeForEntry(CallLogTypeIntercom, 1);
    manager.setStatusForEntry(CallLogStatusQueued, 1);
    manager.setWhenForEntry(time_from_string("2024-05-05 05:05:05"), 1);
    ASSERT_TRUE(manager.getCurrentEntry(1, out));
    EXPECT_EQ(out.getName(), "Front desk");
    EXPECT_EQ(out.getNumber(), "202");
    EXPECT_EQ(out.getType(), CallLogTypeIntercom);
    EXPECT_EQ(out.getStatus(), CallLogStatusQueued);
    EXPECT_EQ(out.getWhen(), time_from_string("2024-05-05 05:05:05"));
    // The setters edit the current entry in place, so it is still in use after all five fields
    // were changed.
    EXPECT_TRUE(out.inUse);
}
