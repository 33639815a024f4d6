// The lists of the main window on a busy site: a status or caller-id change repaints the item it
// changes and lays out no other item.
#include "CTileDelegate.h"
#include "ConsoleListModels.h"
#include "MainWindowFixture.h"

#include <QAbstractItemView>
#include <QListView>
#include <QTest>

#include <set>

using namespace ConsoleProtocol;

namespace
{
// The list's own delegate, counting what it is asked to size and to paint.
class CCountingDelegate : public CTileDelegate
{
public:
    CCountingDelegate(QAbstractItemView* view, QSize cell) : CTileDelegate(view, cell) {}
    // Qt calls sizeHint and paint through const methods, so the counters are mutable. Both
    // overrides count first and then hand over to the tile delegate, which keeps sizes and
    // pictures as they are in the real list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++m_nSized;
        return CTileDelegate::sizeHint(option, index);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows go into a set, so a row painted twice in a row of events counts once; the tests ask
        // which items were repainted, not how often.
        m_painted.insert(index.row());
        CTileDelegate::paint(painter, option, index);
    }
    void Clear()
    {
        m_nSized = 0;
        m_painted.clear();
    }
    mutable int m_nSized = 0;
    mutable std::set<int> m_painted;
};

class MainWindowLists : public MainWindowFixture
{
protected:
    // Counting delegates on the extension list shown and the lines list, once both are painted.
    void CountPainting()
    {
        // The window has to be exposed first: ShownExtensionList picks its view by isVisible, and
        // a hidden view is never asked to paint.
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        for (QAbstractItemView* view : {ShownExtensionList(), m_window->GetLinesView()})
        {
            ASSERT_NE(view, nullptr);
            auto* own = dynamic_cast<CTileDelegate*>(view->itemDelegate());
            ASSERT_NE(own, nullptr) << "the tile lists paint through their tile delegate";
            // The counting delegate takes over the cell size of the delegate it replaces, so the
            // swap changes no tile's size.
            auto* counting = new CCountingDelegate(view, own->Cell());
            view->setItemDelegate(counting);
            // The order of the views in the loop fixes the index used later: Counting(0) is the
            // extension list and Counting(1) the lines list.
            m_counting.push_back(counting);
        }
        // The first full paint of both lists must be over before a test clears the counts, or its
        // rows would be taken for the effect of a message. The extra pump lets what is still
        // queued run out.
        ASSERT_TRUE(PumpUntil([this] { return !Counting(0).m_painted.empty() && !Counting(1).m_painted.empty(); }));
        PumpEvents();
    }
    QAbstractItemView* ShownExtensionList()
    {
        for (int tab = 0; tab < EXTENSION_TAB_COUNT; ++tab)
            if (QAbstractItemView* view = m_window->GetExtensionView(tab); view && view->isVisible())
                return view;
        return nullptr;
    }
    CCountingDelegate& Counting(size_t list) { return *m_counting[list]; }
    void ClearCounts()
    {
        for (CCountingDelegate* counting : m_counting)
            counting->Clear();
    }
    int RowOf(QAbstractItemView* view, int url)
    {
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->index(row, 0).data(CExtensionListModel::UrlRole).toInt() == url)
                return row;
        return -1;
    }
    // Gives the row of a line number in the site model; row starts at -1, a value that matches no
    // painted row.
    int LineRow(int line)
    {
        int row = -1;
        Model().GetSiteModel().FindLineIndexFor(line, row);
        return row;
    }

    std::vector<CCountingDelegate*> m_counting;
};
} // namespace

TEST_F(MainWindowLists, AChangeRepaintsItsOwnItemAndLaysOutNoOther)
{
    LogInAndLoad();
    CountPainting();
    QAbstractItemView* extensions = ShownExtensionList();
    const int support = RowOf(extensions, 11003);
    ASSERT_GE(support, 0);

    ClearCounts();
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionConnected}}}));
    // The wait ends with the first paint of the expected row. The pump after it gives stray
    // repaints of other rows time to arrive, so that the exact comparison below can catch them.
    ASSERT_TRUE(PumpUntil([&] { return Counting(0).m_painted.count(support) != 0; }));
    PumpEvents();
    EXPECT_EQ(Counting(0).m_painted, std::set<int>{support});
    // A size request after the change would mean that the view laid its items out again, even if
    // no other row was painted.
    EXPECT_EQ(Counting(0).m_nSized, 0);
    EXPECT_TRUE(Counting(1).m_painted.empty());

    ClearCounts();
    Feed(MessageOf(SLineStatusChanged{.lineNumber = 12, .status = LineConnected, .inbound = 1}));
    ASSERT_TRUE(PumpUntil([&] { return Counting(1).m_painted.count(LineRow(12)) != 0; }));
    PumpEvents();
    EXPECT_EQ(Counting(1).m_painted, std::set<int>{LineRow(12)});
    EXPECT_EQ(Counting(1).m_nSized, 0);
    EXPECT_TRUE(Counting(0).m_painted.empty());

    // A caller id, then the same caller id sent again with the next call's: the first repaints
    // its line, the repeat nothing.
    ClearCounts();
    Feed(MessageOf(SCallerId{.name = "ACME Corp", .number = "6135551234", .lineNumber = 12, .incoming = 1}));
    ASSERT_TRUE(PumpUntil([&] { return Counting(1).m_painted.count(LineRow(12)) != 0; }));
    PumpEvents();
    EXPECT_EQ(Counting(1).m_painted, std::set<int>{LineRow(12)});
    ClearCounts();
    Feed(MessageOf(SCallerId{.name = "ACME Corp", .number = "6135551234", .lineNumber = 12, .incoming = 1}));
    // This status equals the one fed at the start of the test, so both messages here repeat known
    // state. With no repaint to wait for, the events are pumped for a fixed time instead.
    Feed(MessageOf(SExtensionStatusChanged{.entries = {{11003, ExtensionConnected}}}));
    PumpEvents(50);
    EXPECT_TRUE(Counting(0).m_painted.empty());
    EXPECT_TRUE(Counting(1).m_painted.empty());
}
