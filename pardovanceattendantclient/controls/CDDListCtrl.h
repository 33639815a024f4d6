// The list of the main window's extension, line, address-book and own-calls lists and of the
// park list: a sortable list with the flat header that starts a drag of its selected rows as one
// picture, hands the drag to its host (the main window, which follows the mouse and drops), and
// never shows a horizontal scroll bar.
#pragma once

#include "CSortableListCtrl.h"

#include <QPixmap>
#include <QPoint>

#include <vector>

class CDDListCtrl;

// What a list needs of the window that runs its drags (the main window).
class IListDragHost
{
public:
    virtual ~IListDragHost() = default;
    // Whether a drag picture is held (a drag is under way).
    virtual bool HasDragImage() const = 0;
    // Takes a new drag over: the picture of the rows, the hot spot inside it, the source list and
    // its dragged rows. The host drops any picture it still held first.
    virtual void BeginListDrag(CDDListCtrl* source, const QPixmap& image, const QPoint& hotSpot) = 0;
    // Ends the drag: releases the mouse and drops the picture.
    virtual void EndListDrag() = 0;
};

class CDDListCtrl : public CSortableListCtrl
{
public:
    explicit CDDListCtrl(QWidget* parent = nullptr);

    void SetDragHost(IListDragHost* host) { m_pDragHost = host; }
    const std::vector<int>& GetDraggedRows() const { return m_draggedRows; }

    // The drag start (the begin-drag notification) at the point in list coordinates: the selected
    // rows, whichever they are (a press on a row has selected it).
    void OnBeginDrag(const QPoint& point);
    // One picture of the rows at their places, and the hot spot of the point inside it.
    QPixmap BuildDragImage(const std::vector<int>& rows, const QPoint& point, QPoint& hotSpot);
    // The left button was released over the list.
    void OnLeftButtonUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<int> m_draggedRows;
    IListDragHost* m_pDragHost = nullptr;
    QPoint m_pressPoint;
    bool m_bPressed = false;
};
