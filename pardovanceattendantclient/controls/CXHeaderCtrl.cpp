/*
 * Paints a horizontal list header itself instead of leaving it to the desktop style. The three
 * colours are read at construction and again when the palette changes. paintEvent fills the
 * background, lets QHeaderView call paintSection for the items, then draws over the result the
 * empty space on the right and the frame.
 */
#include "CXHeaderCtrl.h"

#include "ConsoleLook.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPalette>

namespace
{
COLORREF FromColor(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}
} // namespace

CXHeaderCtrl::CXHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    // The colour fields have no initial values, so they must be read before the first paint.
    ReadSystemColors();
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CXHeaderCtrl::ReadSystemColors()
{
    const QPalette p = QApplication::palette();
    m_crHighlight = FromColor(p.color(QPalette::Light));
    m_crShadow = FromColor(p.color(QPalette::Dark));
    // The background is the console's own colour and does not follow the palette; only the bevel
    // colours do.
    m_crBackground = ConsoleLook::kHeaderBackground;
}

void CXHeaderCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        ReadSystemColors();
    QHeaderView::changeEvent(event);
}

QSize CXHeaderCtrl::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // Leaves at least 10 pixels beyond the text height: a 16-pixel font gives 26 or more.
    size.setHeight(std::max(size.height(), fontMetrics().height() + 10));
    return size;
}

void CXHeaderCtrl::paintEvent(QPaintEvent* event)
{
    // Everything is drawn here: the background behind and after the items, then each item. The
    // painting is double-buffered without a memory context of its own: Qt draws every widget into
    // the window's off-screen backing store and copies only the repainted region to the screen.
    {
        // The block ends this painter before QHeaderView opens its own; Qt allows only one active
        // painter on a widget.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), ConsoleLook::ToColor(m_crBackground));
    }
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    // The right end of the items in viewport coordinates. With a length of 300, an offset of 0 and
    // a viewport 500 wide, the fill starts at 300 and is 200 wide.
    int total = length() - offset();
    if (total < viewport()->width())
        painter.fillRect(
            QRect(std::max(total, 0), 0, viewport()->width() - std::max(total, 0), viewport()->height()),
            ConsoleLook::ToColor(m_crBackground));
    if (total > 0)
    {
        QRect frame(0, 0, std::min(total, viewport()->width()), viewport()->height());
        painter.setPen(ConsoleLook::ToColor(m_crHighlight));
        painter.drawLine(frame.topLeft(), frame.topRight());
        painter.drawLine(frame.topLeft(), frame.bottomLeft());
        painter.setPen(ConsoleLook::ToColor(m_crShadow));
        painter.drawLine(frame.bottomLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomRight());
    }
}

void CXHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    painter->fillRect(rect, ConsoleLook::ToColor(m_crBackground));
    // A section 100 pixels wide leaves 88 for the text; one of 12 or less shows none.
    const QRect r = rect.adjusted(kSpacing, 0, -kSpacing, 0);
    QString text =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    if (r.width() > 0 && !text.isEmpty())
    {
        painter->setPen(QColor(255, 255, 255));
        painter->setFont(font());
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
    }
    // The divider after every item but the last.
    if (visualIndex(logicalIndex) < count() - 1)
    {
        // A dark line beside a light one makes the bevel. The test uses the visual index, so the
        // last item on screen has no divider even when sections were moved.
        int x = rect.right();
        painter->setPen(ConsoleLook::ToColor(m_crShadow));
        painter->drawLine(x - 1, rect.top() + 2, x - 1, rect.bottom() - 2);
        painter->setPen(ConsoleLook::ToColor(m_crHighlight));
        painter->drawLine(x, rect.top() + 2, x, rect.bottom() - 2);
    }
    painter->restore();
}
