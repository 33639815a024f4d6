#include "CColorButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace
{
QColor ToColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
} // namespace

CColorButton::CColorButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_crText(RGB(0, 0, 0)), m_crFace1(RGB(236, 239, 242)),
      m_crFace2(RGB(220, 225, 230)), m_crFrame(RGB(120, 134, 146))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void CColorButton::SetTextColor(COLORREF color)
{
    m_crText = color;
    update();
}

void CColorButton::SetFaceColors(COLORREF top, COLORREF bottom)
{
    m_crFace1 = top;
    m_crFace2 = bottom;
    update();
}

void CColorButton::SetFrameColor(COLORREF color)
{
    m_crFrame = color;
    update();
}

void CColorButton::SetConsoleColors()
{
    m_crText = RGB(0, 0, 0);
    m_crFace1 = RGB(190, 205, 215);
    m_crFace2 = RGB(176, 190, 200);
    m_crFrame = RGB(112, 128, 140);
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
    painter.setRenderHint(QPainter::Antialiasing);

    const bool enabled = isEnabled();
    const bool pressed = isDown() || isChecked();
    const bool hover = enabled && underMouse();

    QColor top = ToColor(m_crFace1);
    QColor bottom = ToColor(m_crFace2);
    if (!enabled)
    {
        top = QColor(228, 231, 234);
        bottom = QColor(218, 221, 224);
    }
    else if (pressed)
        std::swap(top, bottom);
    else if (hover)
    {
        top = top.lighter(106);
        bottom = bottom.lighter(106);
    }

    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(face, 4, 4);
    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillPath(path, gradient);

    // A light line under the top edge gives the face some depth.
    if (enabled && !pressed)
    {
        painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
        painter.drawLine(QPointF(face.left() + 4, face.top() + 1), QPointF(face.right() - 4, face.top() + 1));
    }

    QColor frame = enabled ? ToColor(m_crFrame) : QColor(180, 186, 192);
    painter.setPen(QPen(frame, 1));
    painter.drawPath(path);

    if (hasFocus() && enabled)
    {
        QPainterPath ring;
        ring.addRoundedRect(face.adjusted(2, 2, -2, -2), 3, 3);
        painter.setPen(QPen(QColor(40, 90, 140, 150), 1, Qt::DotLine));
        painter.drawPath(ring);
    }

    QRect textRect = rect();
    if (pressed)
        textRect.translate(0, 1);
    painter.setPen(enabled ? ToColor(m_crText) : QColor(140, 146, 152));
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
