// The pictures of the chat window and the taskbar pop-up: window backgrounds (899, 1016-1018) and
// pop-up skins (5010-5013), one of each per display colour option: the product blue, graphite,
// teal and plum.
#include "SkinArtwork.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace
{
struct Palette
{
    QColor accent;
    QColor accentDark;
    QColor paperTop;
    QColor paperBottom;
};

const Palette kPalettes[4] = {
    {QColor(47, 102, 144), QColor(30, 72, 108), QColor(250, 252, 254), QColor(226, 236, 245)},
    {QColor(86, 96, 108), QColor(56, 64, 74), QColor(251, 251, 252), QColor(229, 231, 235)},
    {QColor(22, 122, 118), QColor(12, 86, 84), QColor(249, 253, 252), QColor(222, 240, 237)},
    {QColor(108, 76, 134), QColor(76, 50, 98), QColor(252, 250, 254), QColor(236, 228, 244)},
};

// A speech bubble with three dots, the chat sign.
void DrawBubble(QPainter& p, const QRectF& r, const QColor& fill, const QColor& dots)
{
    QPainterPath bubble;
    bubble.addRoundedRect(r, r.height() * 0.32, r.height() * 0.32);
    QPainterPath tail;
    tail.moveTo(r.left() + r.width() * 0.22, r.bottom() - 1);
    tail.lineTo(r.left() + r.width() * 0.12, r.bottom() + r.height() * 0.32);
    tail.lineTo(r.left() + r.width() * 0.42, r.bottom() - 1);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(bubble.united(tail));
    p.setBrush(dots);
    const qreal d = r.height() * 0.16;
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(r.center().x() + i * r.width() * 0.22, r.center().y()), d, d);
}

// The product mark in small: a headset on a rounded square.
void DrawMark(QPainter& p, const QRectF& r, const QColor& tile)
{
    p.save();
    p.translate(r.topLeft());
    p.scale(r.width() / 64.0, r.height() / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(15, 13, 34, 34), 20 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(12, 27, 10, 16), 4, 4);
    p.drawRoundedRect(QRectF(42, 27, 10, 16), 4, 4);
    p.restore();
}

bool Save(const QImage& image, const QString& path)
{
    if (image.save(path, "png"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// A pop-up skin of 250 x 120: a title band with the mark, a light body with a soft sheen and the
// chat sign in the corner. The text goes in the body (20 pixels in from top and bottom).
QImage Skin(const Palette& c)
{
    const int w = 250;
    const int h = 120;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0, c.paperTop);
    body.setColorAt(1, c.paperBottom);
    p.fillRect(image.rect(), body);

    const int band = 17;
    QLinearGradient title(0, 0, w, 0);
    title.setColorAt(0, c.accentDark);
    title.setColorAt(1, c.accent);
    p.fillRect(QRect(0, 0, w, band), title);
    p.fillRect(QRect(0, band, w, 1), c.accent.lighter(160));
    DrawMark(p, QRectF(4, 2, 13, 13), c.accentDark.lighter(125));
    QFont font("DejaVu Sans");
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 235));
    p.drawText(QRect(22, 0, w - 30, band), Qt::AlignVCenter | Qt::AlignLeft, "Halvendrix Console");

    // The chat sign, faint, in the lower right corner.
    QColor sign = c.accent;
    sign.setAlpha(34);
    QColor dots = c.paperTop;
    dots.setAlpha(200);
    DrawBubble(p, QRectF(w - 66, h - 54, 52, 32), sign, dots);

    // A sheen over the upper body.
    QLinearGradient sheen(0, band, 0, h / 2);
    sheen.setColorAt(0, QColor(255, 255, 255, 120));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRect(0, band + 1, w, h / 2 - band), sheen);

    p.setPen(c.accentDark);
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawRect(QRect(0, 0, w - 1, h - 1));
    p.end();
    return image;
}

// A window background of 560 x 460, drawn so that its left nine tenths stretched over a window
// still look right: a light paper lit from the upper left with a band of the accent at the top.
QImage Background(const Palette& c)
{
    const int w = 560;
    const int h = 460;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient paper(0, 0, 0, h);
    paper.setColorAt(0, c.paperTop);
    paper.setColorAt(1, c.paperBottom);
    p.fillRect(image.rect(), paper);

    // A soft light from the upper left.
    QRadialGradient light(QPointF(w * 0.2, h * 0.1), w * 0.8);
    light.setColorAt(0, QColor(255, 255, 255, 150));
    light.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), light);

    QLinearGradient top(0, 0, w, 0);
    top.setColorAt(0, c.accentDark);
    top.setColorAt(0.9, c.accent);
    p.fillRect(QRect(0, 0, w, 6), top);
    QColor line = c.accent;
    line.setAlpha(70);
    p.fillRect(QRect(0, 6, w, 2), line);
    p.end();
    return image;
}
} // namespace

bool WriteSkinArtwork(const QString& out)
{
    bool ok = true;
    const int backgrounds[4] = {899, 1016, 1017, 1018};
    const int skins[4] = {5010, 5011, 5012, 5013};
    for (int i = 0; i < 4; ++i)
    {
        ok &= Save(Background(kPalettes[i]), QString("%1/bmp-%2.png").arg(out).arg(backgrounds[i]));
        ok &= Save(Skin(kPalettes[i]), QString("%1/bmp-%2.png").arg(out).arg(skins[i]));
    }
    return ok;
}
