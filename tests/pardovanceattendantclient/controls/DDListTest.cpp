// The drag-and-drop lists: when a drag may start, the picture of the dragged rows, and the release
// that ends the drag.
#include "CDDListCtrl.h"
#include "QtTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class CFakeDragHost : public IListDragHost
{
public:
    bool HasDragImage() const override { return !image.isNull(); }
    void BeginListDrag(CDDListCtrl* list, const QPixmap& picture, const QPoint& hot) override
    {
        source = list;
        image = picture;
        hotSpot = hot;
        ++begins;
    }
    void EndListDrag() override
    {
        image = QPixmap();
        ++ends;
    }
    CDDListCtrl* source = nullptr;
    QPixmap image;
    QPoint hotSpot;
    int begins = 0;
    int ends = 0;
};

template <class List> void Fill(List& list, int rows)
{
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 150);
    for (int i = 0; i < rows; ++i)
    {
        int row = list.InsertItem(i, CString("Row ") + CString(std::to_string(i)));
        list.SetItemData(row, static_cast<DWORD_PTR>(11001 + i));
    }
    list.resize(200, 200);
    list.show();
    PumpEvents(10);
}
} // namespace

TEST(DDList, ADragTakesTheSelectedRowsWhereverTheyAre)
{
    CDDListCtrl list;
    CFakeDragHost host;
    list.SetDragHost(&host);
    Fill(list, 3);
    // Nothing selected: nothing to drag.
    list.OnBeginDrag(QPoint(5, 5));
    EXPECT_EQ(host.begins, 0);

    // Only the second row: it drags alone, the first row is no condition.
    list.SetItemSelected(1, true);
    list.OnBeginDrag(QPoint(5, 5));
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(list.GetDraggedRows(), (std::vector<int>{1}));
}

TEST(DDList, DragPictureHoldsTheSelectedRowsAtTheirPlaces)
{
    CDDListCtrl list;
    CFakeDragHost host;
    list.SetDragHost(&host);
    Fill(list, 5);
    for (int row : {0, 2, 3})
        list.SetItemSelected(row, true);
    QRect first = list.visualItemRect(list.topLevelItem(0));
    QRect last = list.visualItemRect(list.topLevelItem(3));
    QPoint press = first.center();
    list.OnBeginDrag(press);
    ASSERT_EQ(host.begins, 1);
    EXPECT_EQ(host.source, &list);
    EXPECT_EQ(host.image.height(), last.bottom() - first.top() + 1);
    EXPECT_EQ(host.hotSpot, press - QPoint(0, first.top()));
    // Row 1 lies between the dragged rows and stays transparent.
    QImage picture = host.image.toImage();
    QRect gap = list.visualItemRect(list.topLevelItem(1));
    EXPECT_EQ(picture.pixelColor(5, gap.center().y() - first.top()).alpha(), 0);
    EXPECT_GT(picture.pixelColor(5, first.height() / 2).alpha(), 0);

    // The button released over a list ends the drag.
    list.OnLeftButtonUp();
    EXPECT_EQ(host.ends, 1);
}
