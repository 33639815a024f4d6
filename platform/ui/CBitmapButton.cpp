/*
 * Paints a button with the picture for its state, or with a drawn face when there is no picture to
 * show. The state is read afresh on each paint, so the choice is not stored; the recorded resource
 * ids play no part in drawing.
 */
#include "CBitmapButton.h"

#include <QPainter>

CBitmapButton::CBitmapButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
}

void CBitmapButton::LoadBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focused,
                                const QPixmap& disabled)
{
    m_normal = normal;
    m_pressed = pressed;
    m_focused = focused;
    m_disabled = disabled;
    update();
}

void CBitmapButton::SetBitmapIds(int normal, int pressed, int focused, int disabled)
{
    m_ids[0] = normal;
    m_ids[1] = pressed;
    m_ids[2] = focused;
    m_ids[3] = disabled;
}

QPixmap CBitmapButton::CurrentBitmap() const
{
    // The order matters: a disabled button ignores press and focus, and a pressed one that also
    // has the focus shows the pressed picture.
    const QPixmap* chosen = &m_normal;
    if (!isEnabled())
        chosen = &m_disabled;
    else if (isDown())
        chosen = &m_pressed;
    else if (hasFocus())
        chosen = &m_focused;
    return chosen->isNull() ? m_normal : *chosen;
}

QSize CBitmapButton::sizeHint() const
{
    // Logical pixels: a 64 by 64 picture with device pixel ratio 2 asks for 32 by 32.
    if (!m_normal.isNull())
        return m_normal.deviceIndependentSize().toSize();
    return QSize(fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 10);
}

void CBitmapButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap picture = CurrentBitmap();
    if (!picture.isNull())
    {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), picture);
        return;
    }
    // No pictures yet: a flat face with the text.
    const bool enabled = isEnabled();
    QColor face = enabled ? (isDown() ? QColor(176, 190, 200) : QColor(190, 205, 215)) : QColor(214, 218, 222);
    painter.fillRect(rect(), face);
    painter.setPen(QColor(101, 119, 147));
    // A one-pixel outline reaches one pixel past the rectangle's size, so without the reduction
    // the right and bottom lines would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (hasFocus())
    {
        painter.setPen(QPen(QColor(20, 20, 20), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
    painter.setPen(enabled ? QColor(0, 0, 0) : QColor(128, 128, 128));
    painter.drawText(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter, text());
}
