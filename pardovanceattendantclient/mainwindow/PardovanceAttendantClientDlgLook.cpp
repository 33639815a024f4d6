// The main window's look: the colour scheme's background stretched over the client area, the
// two panel frames painted over it, and the pictures of the bitmap buttons.
#include "PardovanceAttendantClientDlg.h"

#include "CBitmapButton.h"
#include "PVCDisplayOption.h"
#include "ViewLogic.h"

#include <QCheckBox>
#include <QPainter>

namespace
{
// The panel frames: a closed 2-pixel line inset one pixel at the sides and five at the top.
void DrawPanelFrame(QPainter& painter, const RECT& rect)
{
    painter.setPen(QPen(QColor(101, 119, 147), 2));
    painter.setBrush(Qt::NoBrush);
    const QPoint corners[] = {QPoint(rect.left + 1, rect.top + 5), QPoint(rect.right - 1, rect.top + 5),
                              QPoint(rect.right - 1, rect.bottom - 1), QPoint(rect.left + 1, rect.bottom - 1)};
    painter.drawPolygon(corners, 4);
}
} // namespace

void CPardovanceAttendantClientDlg::PaintClientArea(QPainter& painter)
{
    const QRect area = m_pClient->rect();
    const QPixmap background(QString(":/bmp/%1.png").arg(BackgroundBitmapForDisplayOption(GetDisplayOption())));
    if (background.isNull())
        painter.fillRect(area, palette().window());
    else
        painter.drawPixmap(area, background);

    const CLayoutMetrics& metrics = m_pLayout->GetMetrics();
    RECT calls = m_pLayout->GetControlRect(CTRL_CALLS_FRAME);
    calls.right = calls.left + metrics.m_nPanelFrameWidth;
    DrawPanelFrame(painter, calls);

    RECT lines = m_pLayout->GetControlRect(CTRL_LINES_FRAME);
    if (AreLinesShown())
    {
        const RECT& list = m_pLayout->GetControlRect(CTRL_LINES_LIST);
        lines.bottom = lines.top + metrics.m_nLinesPanelMinHeight + (list.bottom - list.top);
    }
    if (lines.bottom - lines.top < metrics.m_nLinesPanelMinHeight)
        lines.bottom = lines.top + metrics.m_nLinesPanelMinHeight;
    lines.right = lines.left + metrics.m_nPanelFrameWidth;
    DrawPanelFrame(painter, lines);
}

void CPardovanceAttendantClientDlg::LoadShowHideMenu()
{
    if (CBitmapButton* toggle = GetButton(CTRL_MENU_BAR_TOGGLE))
    {
        const int id = MenuBarToggleBitmap(GetDisplayOption(), m_bMenuBarShown);
        toggle->SetBitmapIds(id, id, id, id);
        toggle->update();
    }
}

void CPardovanceAttendantClientDlg::LoadTabButtonBitmaps(int id, bool selected, bool threeTabs)
{
    if (CBitmapButton* button = GetButton(id))
    {
        const CButtonImages images = TabButtonImages(id, selected, threeTabs);
        button->SetBitmapIds(images.m_nNormal, images.m_nPressed, images.m_nFocused, images.m_nDisabled);
        button->update();
    }
}
