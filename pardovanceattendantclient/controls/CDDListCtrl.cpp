#include "CDDListCtrl.h"

#include "CXHeaderCtrl.h"
#include "Logger.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace
{
// The last mouse position told to a tooltip target, shared by all lists.
QPoint g_lastMousePosition(-1, -1);
bool g_bHasLastMousePosition = false;
} // namespace

CDDListCtrl::CDDListCtrl(QWidget* parent) : CSortableListCtrl(parent)
{
    m_pHeader = new CXHeaderCtrl(this);
    setHeader(m_pHeader);
    QObject::connect(m_pHeader, &QHeaderView::sectionClicked, this,
                     [this](int column) { OnColumnClick(column); });
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

bool CDDListCtrl::GetSelectedExtensionOrLine(int& id, int& row) const
{
    id = 0;
    row = -1;
    if (GetItemCount() == 1)
        row = 0;
    else if (GetItemCount() > 1)
        row = GetFirstSelectedItem();
    if (row < 0)
        return false;
    auto data = static_cast<intptr_t>(GetItemData(row));
    if (data < 0 || data > INT32_MAX)
    {
        id = 0;
        row = 0;
        return false;
    }
    id = static_cast<int>(data);
    return true;
}

void CDDListCtrl::MarkDropItem(int row)
{
    if (row == m_nDropItem)
        return;
    RestorePrevDropItemState();
    m_nDropItem = row;
    m_bSavedSelected = IsItemSelected(row);
    SetItemSelected(row, true);
}

void CDDListCtrl::RestorePrevDropItemState()
{
    if (m_nDropItem >= 0 && m_nDropItem < GetItemCount())
        SetItemSelected(m_nDropItem, m_bSavedSelected);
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
    hotSpot = point - bounds.topLeft();
    return image;
}

void CDDListCtrl::OnBeginDrag(const QPoint& point)
{
    PV_TRACE("CDDListCtrl::OnBeginDrag");
    bool enabled = m_bDragEnabled;
    if (IsFirstOnly())
    {
        QTreeWidgetItem* first = Item(0);
        enabled = first && (first->isSelected() || currentItem() == first);
    }
    if (!enabled)
        return;
    m_nDropItem = -1;
    m_bSavedSelected = false;
    m_draggedRows = GetSelectedItems();
    if (m_draggedRows.empty() || !m_pDragHost)
        return;
    QPoint hotSpot;
    QPixmap image = BuildDragImage(m_draggedRows, point, hotSpot);
    m_pDragHost->BeginListDrag(this, image, hotSpot);
}

void CDDListCtrl::OnMouseMoveAt(const QPoint& point)
{
    if (!m_hToolTipTarget)
        return;
    if (g_bHasLastMousePosition && point == g_lastMousePosition)
        return;
    g_lastMousePosition = point;
    g_bHasLastMousePosition = true;
    ::SendMessage(m_hToolTipTarget, m_nToolTipMessage, static_cast<WPARAM>(point.x()),
                  static_cast<LPARAM>(point.y()));
}

void CDDListCtrl::OnLeftButtonUp()
{
    if (m_pDragHost && m_pDragHost->HasDragImage())
    {
        m_pDragHost->EndListDrag();
        RestorePrevDropItemState();
    }
}

void CDDListCtrl::ResetLastMousePosition()
{
    g_bHasLastMousePosition = false;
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
    OnMouseMoveAt(point);
    if (m_bPressed && (event->buttons() & Qt::LeftButton) &&
        (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
    {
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
