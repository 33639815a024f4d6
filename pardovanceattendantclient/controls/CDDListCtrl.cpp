/*
 * Turns a left press and a move on the list into a drag that the host window carries out. The
 * press is remembered, a move past Qt's start distance calls OnBeginDrag, and the picture of the
 * selected rows goes to the host. The release ends the drag if the host still holds a picture.
 */
#include "CDDListCtrl.h"

#include "CXHeaderCtrl.h"
#include "Logger.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

CDDListCtrl::CDDListCtrl(QWidget* parent) : CSortableListCtrl(parent)
{
    auto* header = new CXHeaderCtrl(this);
    setHeader(header);
    QObject::connect(header, &QHeaderView::sectionClicked, this,
                     [this](int column) { OnColumnClick(column); });
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

QPixmap CDDListCtrl::BuildDragImage(const std::vector<int>& rows, const QPoint& point, QPoint& hotSpot)
{
    QRect bounds;
    std::vector<QRect> rects;
    for (int row : rows)
    {
        QRect r = visualItemRect(Item(row));
        r.setLeft(0);
        r.setWidth(viewport()->width());
        rects.push_back(r);
        bounds = bounds.united(r);
    }
    if (bounds.isEmpty())
    {
        hotSpot = QPoint();
        return QPixmap();
    }
    // The rows at their places; what lies between them stays transparent.
    QPixmap image(bounds.size());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const QRect& r : rects)
        painter.drawPixmap(r.topLeft() - bounds.topLeft(), viewport()->grab(r));
    painter.end();
    // For rows at y 20 to 39 and 60 to 79 the picture is 60 high, and a press at y 65 gives a hot
    // spot at y 45.
    hotSpot = point - bounds.topLeft();
    return image;
}

void CDDListCtrl::OnBeginDrag(const QPoint& point)
{
    PV_TRACE("CDDListCtrl::OnBeginDrag");
    m_draggedRows = GetSelectedItems();
    if (m_draggedRows.empty() || !m_pDragHost)
        return;
    QPoint hotSpot;
    QPixmap image = BuildDragImage(m_draggedRows, point, hotSpot);
    m_pDragHost->BeginListDrag(this, image, hotSpot);
}

void CDDListCtrl::OnLeftButtonUp()
{
    if (m_pDragHost && m_pDragHost->HasDragImage())
        m_pDragHost->EndListDrag();
}

void CDDListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        m_pressPoint = event->position().toPoint();
        m_bPressed = true;
    }
    CSortableListCtrl::mousePressEvent(event);
}

void CDDListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    QPoint point = event->position().toPoint();
    // Mouse tracking also delivers moves with no button down, so the button state is tested as
    // well.
    if (m_bPressed && (event->buttons() & Qt::LeftButton) &&
        (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
    {
        // Cleared first so that one press starts at most one drag. The press point is passed on,
        // not the current one, to keep the hot spot where the row was gripped.
        m_bPressed = false;
        OnBeginDrag(m_pressPoint);
        return;
    }
    CSortableListCtrl::mouseMoveEvent(event);
}

void CDDListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        m_bPressed = false;
        OnLeftButtonUp();
    }
    CSortableListCtrl::mouseReleaseEvent(event);
}
