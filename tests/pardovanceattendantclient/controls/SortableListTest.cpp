// Header clicks sort the lists by their texts as bytes, case-sensitively; rows without item data
// keep their order; the older list shares its order flag and starts descending.
#include "CSortableListCtrl.h"
#include "CXHeaderCtrl.h"
#include "ConsoleWindowTestSupport.h"
#include "QtTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Reads the texts from the top row down, so the result shows the order the sort left.
std::vector<std::string> Column(const CListCtrl& list, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.emplace_back(list.GetItemText(row, column).GetString());
    return texts;
}

template <class List>
void Fill(List& list, const std::vector<std::pair<const char*, const char*>>& rows, bool withData)
{
    list.InsertColumn(0, "Ext", LVCFMT_LEFT, 60);
    list.InsertColumn(1, "Name", LVCFMT_LEFT, 120);
    for (const auto& [ext, name] : rows)
    {
        int row = list.InsertItem(list.GetItemCount(), ext);
        list.SetItemText(row, 1, name);
        // Counting from 1 keeps the data of the first row different from 0, which would look like
        // a row without data.
        if (withData)
            list.SetItemData(row, static_cast<DWORD_PTR>(row + 1));
    }
}
} // namespace

TEST(SortableList, ClicksToggleTheOrderAndAnotherColumnStartsAscending)
{
    CSortableListCtrl list;
    Fill(list, {{"10", "bob"}, {"9", "Anna"}, {"100", "carl"}}, true);
    list.ClickColumn(0);
    // The texts are compared as bytes, not as numbers: "10" is the beginning of "100", and both
    // come before "9" because "1" is less than "9".
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"10", "100", "9"}));
    EXPECT_TRUE(list.IsSortAscending());
    list.ClickColumn(0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"9", "100", "10"}));
    EXPECT_FALSE(list.IsSortAscending());
    list.ClickColumn(1);
    // Upper case before lower case: bytes, not letters.
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"Anna", "bob", "carl"}));
    EXPECT_TRUE(list.IsSortAscending());
    EXPECT_EQ(list.GetSortColumn(), 1);
}

// The same kind of click that sorts rows with data leaves these in the order they were inserted.
TEST(SortableList, RowsWithoutItemDataKeepTheirOrder)
{
    CSortableListCtrl list;
    Fill(list, {{"30", "c"}, {"10", "a"}, {"20", "b"}}, false);
    list.ClickColumn(0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"30", "10", "20"}));
}

TEST(SortableList, SelectionFollowsItsRows)
{
    CSortableListCtrl list;
    Fill(list, {{"3", "c"}, {"1", "a"}, {"2", "b"}}, true);
    list.SetItemSelected(0, true);
    list.ClickColumn(0);
    // The selected row "3" moves from the top to index 2, and the selection moves with it instead
    // of staying at index 0.
    EXPECT_EQ(list.GetSelectedItems(), std::vector<int>{2});
}

TEST(SortListControl, FirstClickSortsDescendingAndRowsAreRenumbered)
{
    // The order flag outlives the single list, so without this reset the first click would depend
    // on what ran before.
    CSortListControl::ResetSharedSortState();
    CSortListControl list;
    Fill(list, {{"b", "2"}, {"c", "3"}, {"a", "1"}}, false);
    // Fill set no item data here; the list numbered its rows by itself.
    EXPECT_EQ(list.GetItemData(2), 2u);
    list.ClickColumn(0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"c", "b", "a"}));
    // After the sort the data matches the new positions again, instead of travelling with the
    // rows.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.GetItemData(row), static_cast<DWORD_PTR>(row));

    // The order flag is shared: the next list's click goes on from there.
    CSortListControl other;
    Fill(other, {{"y", ""}, {"x", ""}}, false);
    other.ClickColumn(0);
    // This is the first click on this list, yet it sorts ascending, because the click on the other
    // list had already used up the descending turn.
    EXPECT_EQ(Column(other, 0), (std::vector<std::string>{"x", "y"}));
    // InitialSort takes over the ascending order without turning the flag, as a click would.
    list.InitialSort();
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(CSortListControl::IsSharedSortAscending());
}

TEST(FlatHeader, DrawsTheConsoleHeader)
{
    FlatHeaderListCtrl list;
    Fill(list, {{"2024-05-01", "Anna Lindqvist"}, {"2024-05-02", "Reception"}}, true);
    // Set before the grab so that the picture includes right-aligned titles.
    list.GetHeaderCtrl()->setDefaultAlignment(Qt::AlignRight);
    list.resize(260, 90);
    list.show();
    PumpEvents(20);
    QImage image = list.GetHeaderCtrl()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The background colour shows at the far right, after the items.
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() / 2), QColor(101, 119, 147));
    SaveScreenshot(&list, "control-flat-header-list");
}
