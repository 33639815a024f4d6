// The delegate of the tile lists (the extension lists and the lines list), which are icon-mode
// lists: their items keep their places when an item changes, so a change repaints that item and
// lays out no other. Each finished item picture is kept, so that a busy site's repaints copy
// pictures instead of laying out and shaping the same texts again. A picture is drawn by the
// style, as the standard delegate draws it, once per look: text, icon, state flags and size. The
// cache has a limit and is emptied when the list's font, palette or style change.
#pragma once

#include <QCache>
#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>

class QAbstractItemView;

class CTileDelegate : public QStyledItemDelegate
{
public:
    // Everything of an item that the style's drawing depends on.
    struct Look
    {
        QString text;
        qint64 icon = 0;
        qint64 palette = 0;
        QRgb background = 0;
        int state = 0;
        int features = 0;
        QSize size;
        int ratio = 100; // device pixel ratio in hundredths
        bool operator==(const Look& other) const = default;
    };

    // With a valid cell (the list's grid size) every item has that size; otherwise the size the
    // style gives the item. A row look draws the picture left of the text, as a list in list mode
    // does; otherwise the picture is above the text.
    CTileDelegate(QAbstractItemView* view, QSize cell, bool rowLook = false);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QSize Cell() const { return m_cell; }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize m_cell;
    bool m_bRowLook;
    mutable QCache<Look, QPixmap> m_cache;
};

size_t qHash(const CTileDelegate::Look& look, size_t seed = 0);

class QListView;

// A list of items in rows from the left, one selected at a time, with a context menu of its own.
QListView* MakeIconListView();
// A list of tiles in rows from the left, of the grid's size, one selected at a time; its drags are
// the window's (a call or an extension carried to where it goes), not the view's.
QListView* MakeTileView(QSize grid, QSize icon);
// A list's background (and text colour, when valid).
void SetListColours(QAbstractItemView* view, const QColor& background, const QColor& text);
