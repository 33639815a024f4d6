// The flat list header: every item on a background of RGB(101,119,147) with its text in white,
// left-aligned and cut with an ellipsis, an image (image index other than 0) at the left and a
// bitmap at the right, bevelled dividers between the items and a frame around them.
#pragma once

#include "UiTypes.h"

#include <QHeaderView>
#include <QPixmap>

#include <map>

class CXHeaderCtrl : public QHeaderView
{
public:
    explicit CXHeaderCtrl(QWidget* parent = nullptr);

    // The spacing between the parts of an item (6 pixels).
    int GetSpacing() const { return m_nSpacing; }
    void SetSpacing(int nSpacing) { m_nSpacing = nSpacing; }
    COLORREF GetBackgroundColor() const { return m_crBackground; }
    COLORREF GetTextColor() const { return m_crText; }
    // The image of an item (drawn unless the index is 0) and its bitmap.
    void SetItemImage(int nItem, int nImage, const QPixmap& image);
    void SetItemBitmap(int nItem, const QPixmap& bitmap);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void changeEvent(QEvent* event) override;

private:
    void ReadSystemColors();

    int m_nSpacing = 6;
    COLORREF m_crHighlight;
    COLORREF m_crShadow;
    COLORREF m_crBackground;
    COLORREF m_crText;
    std::map<int, std::pair<int, QPixmap>> m_images;
    std::map<int, QPixmap> m_bitmaps;
};
