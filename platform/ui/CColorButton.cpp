/*
 * Draws a push button entirely by itself from stored colours: the face first, then the edges for
 * the up or down state, then the text, and the focus outline on top. The colours start as the
 * palette's; the setters replace those of text and face and schedule a repaint.
 */
#include "CColorButton.h"

#include <QPainter>

namespace
{
QColor ToColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Alpha is dropped, so a colour that passes through here and ToColor comes back opaque.
COLORREF FromColor(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}

// One-pixel lines: top and left in one colour, bottom and right in another.
void DrawEdges(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    // The second colour is drawn last and so takes the two corners both share, top right and
    // bottom left.
    painter.setPen(topLeft);
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
    painter.setPen(bottomRight);
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

void DrawFrame(QPainter& painter, const QRect& r, const QColor& colour)
{
    DrawEdges(painter, r, colour, colour);
}
} // namespace

CColorButton::CColorButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // Read once, here: a later palette change does not reach these colours.
    const QPalette& colours = palette();
    m_crText = FromColor(colours.color(QPalette::ButtonText));
    m_crFace = FromColor(colours.color(QPalette::Button));
    m_crDisabledFace = m_crFace;
    m_crLight = FromColor(colours.color(QPalette::Midlight));
    m_crHighlight = FromColor(colours.color(QPalette::Light));
    m_crShadow = FromColor(colours.color(QPalette::Dark));
    m_crDarkShadow = FromColor(colours.color(QPalette::Shadow));
}

void CColorButton::SetTextColor(COLORREF color)
{
    m_crText = color;
    update();
}

void CColorButton::SetFaceColors(COLORREF face, COLORREF disabledFace)
{
    m_crFace = face;
    m_crDisabledFace = disabledFace;
    update();
}

void CColorButton::SetConsoleColors()
{
    m_crText = RGB(0, 0, 0);
    m_crFace = RGB(190, 205, 215);
    m_crDisabledFace = RGB(176, 190, 200);
    update();
}

QSize CColorButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    return QSize(std::max(hint.width() + 12, 92), std::max(hint.height() + 4, 30));
}

void CColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool enabled = isEnabled();
    const bool pressed = isDown() || isChecked();
    const bool focused = hasFocus();
    QRect r = rect();
    // This and the two text areas come from the full rectangle, before r shrinks for the black
    // frame, so text and focus outline keep their place whether or not that frame is drawn.
    const QRect focusRect = r.adjusted(4, 4, -4, -4);
    const QRect upper = r.translated(-1, -1);
    const QRect lower = r.translated(1, 1);

    painter.fillRect(r, ToColor(enabled ? m_crFace : m_crDisabledFace));
    if (pressed)
    {
        DrawFrame(painter, r, ToColor(m_crDarkShadow));
        DrawFrame(painter, r.adjusted(1, 1, -1, -1), ToColor(m_crShadow));
    }
    else
    {
        if (focused || isDefault())
        {
            DrawFrame(painter, r, Qt::black);
            r.adjust(1, 1, -1, -1);
        }
        DrawEdges(painter, r, ToColor(m_crHighlight), ToColor(m_crDarkShadow));
        DrawEdges(painter, r.adjusted(1, 1, -1, -1), ToColor(m_crLight), ToColor(m_crShadow));
    }

    // The lines of the text, centred as a block.
    const QStringList lines = text().split('\n');
    const int lineHeight = fontMetrics().height();
    const auto drawText = [&](const QRect& area, const QColor& colour)
    {
        painter.setPen(colour);
        // bottom() is the last row inside the area, hence the + 1. In a button 30 high with one
        // 14-pixel line, y is 6 for upper and 8 for lower, so pressing moves the text two pixels
        // down.
        int y = (area.top() + area.bottom() + 1 - lineHeight * static_cast<int>(lines.size())) / 2 - 1;
        for (const QString& line : lines)
        {
            painter.drawText(QRect(area.left() + 3, y, area.width() - 6, lineHeight),
                             Qt::AlignCenter | Qt::TextShowMnemonic, line);
            y += lineHeight;
        }
    };
    if (!enabled)
    {
        // White goes first, so that the grey copy two pixels up and left covers it and leaves only
        // a light rim.
        drawText(lower, Qt::white);
        drawText(upper, QColor(128, 128, 128));
    }
    else
        drawText(pressed ? lower : upper, ToColor(m_crText));

    if (focused)
    {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(focusRect.adjusted(0, 0, -1, -1));
    }
}
