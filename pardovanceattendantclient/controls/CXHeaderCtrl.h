// The flat list header: every item on a background of RGB(101,119,147) with its text in white,
// left-aligned and cut with an ellipsis, bevelled dividers between the items and a frame around
// them.
#pragma once

#include "UiTypes.h"

#include <QHeaderView>

class CXHeaderCtrl : public QHeaderView
{
public:
    explicit CXHeaderCtrl(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void changeEvent(QEvent* event) override;

private:
    void ReadSystemColors();

    // The space between an item's text and its edges.
    static constexpr int kSpacing = 6;
    COLORREF m_crHighlight;
    COLORREF m_crShadow;
    COLORREF m_crBackground;
};
