#include "CTileDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <memory>

namespace
{
// The pictures kept, in KiB: the shown tiles of the largest site in their usual states (a tile
// picture takes about 12 KiB, a line's 6 KiB); the least recently used go first.
constexpr int kCacheKiB = 16 * 1024;

constexpr QStyle::State kLookStates = QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus |
                                      QStyle::State_Enabled | QStyle::State_Active;

// A grid of tiles of one size. An icon-mode list asks the delegate for the size of every item that
// changes, building the view's whole style option (font, palette, locale) each time, although with
// uniform sizes the answer is the one cached size it laid the items out with. A tile's change here
// only redraws its cell.
class CUniformTileView : public QListView
{
protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override
    {
        if (uniformItemSizes())
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        else
            QListView::dataChanged(topLeft, bottomRight, roles);
    }
};

void SetIconListLook(QListView* view)
{
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
}
} // namespace

CTileDelegate::CTileDelegate(QAbstractItemView* view, QSize cell, bool rowLook)
    : QStyledItemDelegate(view), m_cell(cell), m_bRowLook(rowLook), m_cache(kCacheKiB)
{
    if (view)
        view->installEventFilter(this);
}

QSize CTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return m_cell.isValid() ? m_cell : QStyledItemDelegate::sizeHint(option, index);
}

void CTileDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!m_bRowLook)
        return;
    // What a list in list mode gives its items.
    option->decorationPosition = QStyleOptionViewItem::Left;
    option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QWidget* widget = option->widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    option->showDecorationSelected = style->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, widget);
}

void CTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (item.rect.isEmpty())
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    Look key;
    key.text = item.text;
    key.icon = item.icon.cacheKey();
    key.palette = item.palette.cacheKey();
    key.background = item.backgroundBrush.style() == Qt::NoBrush ? 0 : item.backgroundBrush.color().rgba();
    key.state = static_cast<int>(item.state & kLookStates);
    key.features = static_cast<int>(item.features);
    key.size = item.rect.size();
    key.ratio = qRound(ratio * 100);
    if (const QPixmap* picture = m_cache.object(key))
    {
        painter->drawPixmap(item.rect.topLeft(), *picture);
        return;
    }
    auto picture = std::make_unique<QPixmap>(item.rect.size() * ratio);
    picture->setDevicePixelRatio(ratio);
    picture->fill(Qt::transparent);
    {
        QPainter on(picture.get());
        QStyleOptionViewItem local = item;
        local.rect = QRect(QPoint(0, 0), item.rect.size());
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &local, &on, widget);
    }
    painter->drawPixmap(item.rect.topLeft(), *picture);
    const int cost = std::max(1, static_cast<int>(picture->width() * picture->height() * 4 / 1024));
    m_cache.insert(key, picture.release(), cost);
}

size_t qHash(const CTileDelegate::Look& look, size_t seed)
{
    return qHashMulti(seed, look.text, look.icon, look.palette, look.background, look.state, look.features,
                      look.size.width(), look.size.height(), look.ratio);
}

bool CTileDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Only the list is watched (the tiles have no editors): nothing is filtered out.
    if (watched == parent())
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::FontChange || type == QEvent::PaletteChange || type == QEvent::StyleChange)
            m_cache.clear();
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

QListView* MakeIconListView()
{
    auto* view = new QListView;
    SetIconListLook(view);
    return view;
}

QListView* MakeTileView(QSize grid, QSize icon)
{
    QListView* view = new CUniformTileView;
    SetIconListLook(view);
    view->setUniformItemSizes(true);
    view->setGridSize(grid);
    view->setIconSize(icon);
    view->setWordWrap(false);
    // Drags are the window's (a call or an extension carried to where it goes), not the view's.
    view->setDragEnabled(false);
    return view;
}

// A list's background (and text colour, when valid).
void SetListColours(QAbstractItemView* view, const QColor& background, const QColor& text)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, background);
    if (text.isValid())
        palette.setColor(QPalette::Text, text);
    view->setPalette(palette);
}
