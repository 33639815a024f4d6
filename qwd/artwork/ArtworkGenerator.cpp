// Draws the shared library's pictures at build time: the animations of its waiting windows (frame
// strips read by CAnimateCtrl) and the product mark. Everything is drawn with plain shapes so the
// output is the same on every build machine.
//
//   ArtworkGenerator <output folder>
#include "SkinArtwork.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{

const QColor kInk(52, 73, 94);
const QColor kBlue(47, 102, 144);
const QColor kBlueDark(30, 72, 108);
const QColor kScreenTop(222, 236, 247);
const QColor kScreenBottom(176, 208, 232);
const QColor kMetalTop(244, 246, 248);
const QColor kMetalBottom(214, 221, 228);
const QColor kDot(196, 206, 216);
const QColor kPulse(38, 150, 214);
const QColor kAmber(232, 150, 36);
const QColor kGreen(64, 180, 96);

// Applies to the strips only: the 5002 strip of 24 frames, each 124 x 40 shown pixels, becomes an
// image of 5952 x 80. WriteMark takes its size in real pixels.
constexpr int kScale = 2; // device pixels per shown pixel

QPainterPath Rounded(const QRectF& r, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

void DrawShadow(QPainter& p, const QRectF& r)
{
    // The gradient's radius is half the width, so the shadow fades to nothing at its left and
    // right ends, while the flat ellipse cuts it off above and below before it has faded.
    QRadialGradient g(r.center(), r.width() / 2);
    g.setColorAt(0, QColor(0, 0, 0, 40));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r);
}

// A workstation: monitor with a stand, about 34 x 32.
void DrawWorkstation(QPainter& p, const QPointF& at)
{
    DrawShadow(p, QRectF(at.x() + 3, at.y() + 28, 28, 6));
    QRectF bezel(at.x(), at.y(), 34, 24);
    QLinearGradient metal(bezel.topLeft(), bezel.bottomLeft());
    metal.setColorAt(0, kInk.lighter(125));
    metal.setColorAt(1, kInk);
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawPath(Rounded(bezel, 3));
    QRectF screen = bezel.adjusted(2.5, 2.5, -2.5, -2.5);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, kScreenTop);
    glass.setColorAt(1, kScreenBottom);
    p.setBrush(glass);
    p.drawPath(Rounded(screen, 1.5));
    // A few list rows on the screen: the console's extension list.
    p.setBrush(QColor(kBlue.red(), kBlue.green(), kBlue.blue(), 120));
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(screen.left() + 3, screen.top() + 3 + i * 5, 6 + (i % 2) * 4, 2.4), 1, 1);
    p.setBrush(QColor(kGreen.red(), kGreen.green(), kGreen.blue(), 200));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(screen.right() - 4, screen.top() + 4.2 + i * 5), 1.3, 1.3);
    // Stand.
    p.setBrush(kInk);
    p.drawRect(QRectF(at.x() + 15, at.y() + 24, 4, 4));
    p.drawPath(Rounded(QRectF(at.x() + 9, at.y() + 28, 16, 2.5), 1.2));
}

// A server tower, about 22 x 32.
void DrawServer(QPainter& p, const QPointF& at, bool ledOn)
{
    DrawShadow(p, QRectF(at.x() - 2, at.y() + 28, 26, 6));
    QRectF body(at.x(), at.y(), 22, 31);
    QLinearGradient g(body.topLeft(), body.topRight());
    g.setColorAt(0, kMetalTop);
    g.setColorAt(1, kMetalBottom);
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(g);
    p.drawPath(Rounded(body, 2.5));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i)
    {
        QRectF bay(body.left() + 3.5, body.top() + 4 + i * 6.5, 15, 4);
        p.setBrush(kInk.lighter(150));
        p.drawPath(Rounded(bay, 1));
        p.setBrush(kMetalTop);
        p.drawRect(QRectF(bay.left() + 2, bay.center().y() - 0.5, 7, 1));
    }
    p.setBrush(ledOn ? kGreen : kGreen.darker(160));
    p.drawEllipse(QPointF(body.left() + 6, body.bottom() - 5), 1.6, 1.6);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(body.left() + 11, body.bottom() - 5), 1.6, 1.6);
}

// The PBX: a flat rack unit with rows of port lights, about 38 x 24.
void DrawPbx(QPainter& p, const QPointF& at, int frame, bool linked)
{
    DrawShadow(p, QRectF(at.x() + 2, at.y() + 24, 34, 6));
    QRectF body(at.x(), at.y() + 4, 38, 22);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, kInk.lighter(130));
    g.setColorAt(1, kInk);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(Rounded(body, 3));
    QRectF panel = body.adjusted(3, 3, -3, -3);
    p.setBrush(kInk.darker(130));
    p.drawPath(Rounded(panel, 1.5));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 6; ++col)
        {
            QRectF port(panel.left() + 2 + col * 5.2, panel.top() + 2.5 + row * 8, 3.6, 4.5);
            p.setBrush(QColor(30, 40, 52));
            p.drawRoundedRect(port, 0.8, 0.8);
            // When linked, the dark lamps move on every third frame: in the upper row columns 0
            // and 5 are dark at frame 0, column 2 at frame 3. When not linked the pattern ignores
            // the frame, with columns 0 and 3 lit above and 2 and 5 below.
            const bool lit = linked ? ((col * 7 + row * 3 + frame / 3) % 5) != 0 : ((col + row) % 3 == 0);
            p.setBrush(lit ? (linked ? kGreen : kAmber) : QColor(70, 82, 94));
            p.drawEllipse(QPointF(port.center().x(), port.top() - 0.9), 0.8, 0.8);
        }
}

// The dotted link between two devices, with a pulse at position t (0..1) moving along it.
void DrawLink(QPainter& p, qreal x0, qreal x1, qreal y, qreal t, const QColor& pulse, int dots)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < dots; ++i)
    {
        const qreal x = x0 + (x1 - x0) * (i + 0.5) / dots;
        const qreal pos = (i + 0.5) / dots;
        qreal d = std::fabs(pos - t);
        // Expects t from 0 to 1. With 7 dots and t = 0 the last dot is at 0.93, which wraps to a
        // distance of 0.07, the same as the first dot's, so both ends glow alike and the loop
        // shows no jump.
        d = std::min(d, 1 - d); // wrap so the pulse enters as it leaves
        // The glow is 1 at the pulse and reaches 0 at 1.6 dot spacings from it, so it spreads over
        // a few neighbouring dots. It drives both the colour, from kDot towards pulse, and the
        // radius, from 1.6 to 2.8.
        const qreal glow = std::max<qreal>(0, 1 - d * dots / 1.6);
        QColor c;
        c.setRgbF(kDot.redF() + (pulse.redF() - kDot.redF()) * glow,
                  kDot.greenF() + (pulse.greenF() - kDot.greenF()) * glow,
                  kDot.blueF() + (pulse.blueF() - kDot.blueF()) * glow);
        p.setBrush(c);
        const qreal r = 1.6 + 1.2 * glow;
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

// Two arrows chasing each other round a circle: reconnecting.
void DrawReconnect(QPainter& p, const QPointF& c, qreal radius, qreal angleDeg)
{
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < 2; ++k)
    {
        // The two arcs start half a turn apart and span 120 degrees each, which leaves gaps of 60
        // degrees for the arrow heads.
        const qreal start = angleDeg + k * 180;
        QPen pen(kAmber, 2.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The minus signs make
        // a growing angleDeg turn clockwise and match the arrow head below, whose sine and cosine
        // run clockwise because y grows downwards.
        p.drawArc(box, static_cast<int>(-start * 16), static_cast<int>(-120 * 16));
        // Arrow head at the end of the arc (clockwise).
        const qreal end = (start + 120) * M_PI / 180.0;
        QPointF tip(c.x() + radius * std::cos(end), c.y() + radius * std::sin(end));
        QPointF tangent(-std::sin(end), std::cos(end));
        QPointF normal(std::cos(end), std::sin(end));
        QPolygonF head;
        // The point lies 3.2 ahead of the arc's end along the tangent; the base lies 0.8 behind it
        // and is 6 wide, so it covers the round end of the line.
        head << tip + tangent * 3.2 << tip - normal * 3.0 - tangent * 0.8 << tip + normal * 3.0 - tangent * 0.8;
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawPolygon(head);
    }
}

// Describes a strip whose frames lie side by side in one row.
struct Strip
{
    int frameWidth;  // shown pixels
    int frameHeight; // shown pixels
    int frames;
    // Written unchanged to the PNG's FrameInterval text; nothing here computes with it.
    int interval;
};

// Calls draw once for each frame, with the origin at that frame's top-left corner and coordinates
// in shown pixels, so a draw function needs no knowledge of the strip or of kScale. False when the
// file could not be written.
bool WriteStrip(const QString& path, const Strip& s, const std::function<void(QPainter&, int)>& draw)
{
    QImage image(s.frameWidth * s.frames * kScale, s.frameHeight * kScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that painting has ended before the image gets
        // its texts and is written.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int f = 0; f < s.frames; ++f)
        {
            // Each frame starts again from the untouched state; otherwise shifts and scales would
            // add up and the clip areas would intersect to nothing.
            p.save();
            // Comes before the scaling, so the shift is in device pixels: frame 1 of the 5002
            // strip starts at 248.
            p.translate(f * s.frameWidth * kScale, 0);
            p.scale(kScale, kScale);
            // Keeps a shape that reaches over the frame's edge from showing up in the neighbouring
            // frame.
            p.setClipRect(QRectF(0, 0, s.frameWidth, s.frameHeight));
            draw(p, f);
            p.restore();
        }
    }
    image.setText("FrameInterval", QString::number(s.interval));
    // In device pixels, unlike Strip::frameWidth: 248 for the 5002 strip. Dividing it by the Scale
    // text gives the shown width.
    image.setText("FrameWidth", QString::number(s.frameWidth * kScale));
    image.setText("Scale", QString::number(kScale));
    QImageWriter writer(path, "png");
    writer.setText("Software", "Halvendrix Console artwork");
    if (!writer.write(image))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A gear of eight teeth around a hole, centred on c.
void DrawGear(QPainter& p, QPointF c, qreal radius, const QColor& colour)
{
    QPainterPath gear;
    // With this rule the inner circle added at the end is left open as the hole, and what was
    // painted before shows through it.
    gear.setFillRule(Qt::OddEvenFill);
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i)
    {
        // The circle is cut into 16 sectors of 22.5 degrees, even ones at the full radius as teeth
        // and odd ones at 0.74 of it as gaps. The half step centres the first tooth on angle 0,
        // from -11.25 to 11.25 degrees.
        const qreal a0 = (i - 0.5) * M_PI / teeth;
        const qreal a1 = (i + 0.5) * M_PI / teeth;
        const qreal r = i % 2 == 0 ? radius : radius * 0.74;
        QPointF from(c.x() + r * std::cos(a0), c.y() + r * std::sin(a0));
        QPointF to(c.x() + r * std::cos(a1), c.y() + r * std::sin(a1));
        if (i == 0)
            gear.moveTo(from);
        else
            gear.lineTo(from);
        gear.lineTo(to);
    }
    gear.closeSubpath();
    gear.addEllipse(c, radius * 0.32, radius * 0.32);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(gear);
}

// The product mark: a headset in a rounded square. The administration program's mark is the same
// headset on a slate square with a gear in its corner.
bool WriteMark(const QString& path, int size, bool administration = false)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 64 x 64 grid, whatever the size asked for; at size 16 each
    // unit is a quarter pixel.
    p.scale(size / 64.0, size / 64.0);
    QRectF tile(2, 2, 60, 60);
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, administration ? QColor(96, 112, 128) : kBlue.lighter(118));
    g.setColorAt(1, administration ? QColor(44, 54, 66) : kBlueDark);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(Rounded(tile, 14));
    // Headband.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    // From 20 to 160 degrees counter-clockwise from the right, which is the upper part of the
    // circle.
    p.drawArc(QRectF(15, 13, 34, 34), 20 * 16, 140 * 16);
    // Ear cups.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(Rounded(QRectF(12, 27, 10, 16), 4));
    p.drawPath(Rounded(QRectF(42, 27, 10, 16), 4));
    // Microphone boom.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    QPainterPath boom;
    boom.moveTo(17, 43);
    boom.cubicTo(17, 51, 24, 52, 30, 52);
    p.drawPath(boom);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 200, 240));
    p.drawEllipse(QPointF(32.5, 52), 3.2, 3.2);
    if (administration)
    {
        // The slate disc goes over the finished headset to give the gear a plain ground. Its
        // radius of 14 around 48 just reaches the tile's edge at 62 and leaves a rim of 2.5 around
        // the gear.
        p.setBrush(QColor(44, 54, 66));
        p.drawEllipse(QPointF(48, 48), 14, 14);
        DrawGear(p, QPointF(48, 48), 11.5, kAmber);
    }
    p.end();
    return image.save(path, "png");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // QGuiApplication has already taken Qt's own options, such as -platform, out of argc and argv,
    // so the folder is the first argument left.
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: ArtworkGenerator <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Collected with &=, which always evaluates its right side, so one failed picture doesn't stop
    // the others from being written.
    bool ok = true;

    // 5002: the console reaching its Communications Manager.
    const Strip connecting{124, 40, 24, 50};
    ok &= WriteStrip(out + "/5002.png", connecting, [&](QPainter& p, int f) {
        DrawWorkstation(p, QPointF(4, 3));
        // The lamp changes every 6 frames, and 24 frames hold two full on-off cycles, so the
        // blinking runs on evenly when the strip repeats.
        DrawServer(p, QPointF(96, 3), (f / 6) % 2 == 0);
        // The position ends at 23/24 and not at 1, because 1 would look the same as frame 0 and
        // make the pulse pause.
        DrawLink(p, 42, 92, 16, static_cast<qreal>(f) / connecting.frames, kPulse, 7);
    });

    // 5006: the Communications Manager reconnecting to the PBX.
    const Strip reconnecting{132, 40, 36, 45};
    ok &= WriteStrip(out + "/5006.png", reconnecting, [&](QPainter& p, int f) {
        DrawServer(p, QPointF(4, 3), true);
        DrawPbx(p, QPointF(90, 4), f, false);
        // With kDot as the pulse colour and t fixed at 0.5 the dots keep their colour and size;
        // only the arrows between the two short links move.
        DrawLink(p, 30, 50, 18, 0.5, kDot, 2);
        DrawLink(p, 70, 88, 18, 0.5, kDot, 2);
        // 36 frames make one turn, 10 degrees each, so the last frame leads straight into the
        // first.
        DrawReconnect(p, QPointF(60, 18), 8.5, f * 360.0 / reconnecting.frames);
    });

    // The marks at every size a desktop's menus and windows ask for (the desktop entries' icons).
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    {
        // QwdTheme asks for sizes 32, 64 and 128 under these file names, so a new name or a
        // dropped size has to be matched there.
        ok &= WriteMark(out + QString("/mark-%1.png").arg(size), size);
        ok &= WriteMark(out + QString("/admin-mark-%1.png").arg(size), size, true);
    }
    ok &= WriteSkinArtwork(out);
    // The exit code is 1 when any picture failed and 2 when the folder argument is absent, so a
    // build step can stop on either.
    return ok ? 0 : 1;
}
