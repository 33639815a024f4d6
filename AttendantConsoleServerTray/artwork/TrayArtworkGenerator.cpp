// Draws the tray monitor's pictures at build time: the four notification-area icons at every size
// a tray asks for, and the about box's picture. Everything is drawn with plain shapes, each size on
// its own grid, so the output is the same on every build machine and sharp when small.
//
//   TrayArtworkGenerator <output folder>
//
// Writes icon-<id>-<size>.png for the icons 5 (link up), 131 (link down), 133 (service stopped) and
// 134 (link changing), and about-1035.png.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace
{
const QColor kBlueTop(72, 132, 182);
const QColor kBlueBottom(30, 72, 108);
const QColor kGreyTop(150, 158, 166);
const QColor kGreyBottom(96, 104, 112);
const QColor kGreen(52, 176, 88);
const QColor kRed(214, 64, 52);
const QColor kAmber(236, 156, 32);
const QColor kSlate(70, 78, 88);
const QColor kWhite(255, 255, 255);

enum class IconState
{
    LinkUp,
    LinkDown,
    LinkChanging,
    ServiceStopped,
};

// The Communications Manager: a rounded cabinet with two drive lights, and the link to the PBX as
// a cable leaving it to a small node. s is the picture's size; everything scales with it.
void DrawCabinet(QPainter& p, qreal s, IconState state)
{
    const bool stopped = state == IconState::ServiceStopped;
    QRectF body(s * 0.06, s * 0.04, s * 0.56, s * 0.80);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, stopped ? kGreyTop : kBlueTop);
    fill.setColorAt(1, stopped ? kGreyBottom : kBlueBottom);
    p.setPen(QPen(QColor(0, 0, 0, 90), qMax<qreal>(1.0, s / 32)));
    p.setBrush(fill);
    p.drawRoundedRect(body, s * 0.10, s * 0.10);

    // Two bays with their lights.
    p.setPen(Qt::NoPen);
    for (int bay = 0; bay < 2; ++bay)
    {
        QRectF slot(body.left() + s * 0.09, body.top() + s * (0.13 + 0.20 * bay), body.width() - s * 0.18,
                    s * 0.10);
        p.setBrush(QColor(255, 255, 255, stopped ? 70 : 120));
        p.drawRoundedRect(slot, s * 0.03, s * 0.03);
        QColor light = stopped ? QColor(60, 60, 60)
                               : (state == IconState::LinkDown ? kRed.lighter(130) : kGreen.lighter(140));
        p.setBrush(light);
        qreal r = s * 0.035;
        p.drawEllipse(QPointF(slot.right() - r * 1.6, slot.center().y()), r, r);
    }

    // The PBX: a small box in the upper right corner.
    QRectF pbx(s * 0.70, s * 0.05, s * 0.26, s * 0.24);
    p.setPen(QPen(QColor(0, 0, 0, 100), qMax<qreal>(1.0, s / 40)));
    p.setBrush(stopped ? QColor(170, 176, 182) : QColor(228, 234, 240));
    p.drawRoundedRect(pbx, s * 0.04, s * 0.04);
    p.setPen(Qt::NoPen);
    p.setBrush(stopped ? QColor(120, 126, 132) : kSlate);
    for (int key = 0; key < 3; ++key)
        p.drawRect(QRectF(pbx.left() + s * (0.045 + 0.065 * key), pbx.top() + s * 0.13, s * 0.04, s * 0.05));

    // The link from the cabinet to the PBX.
    QPointF from(body.right(), body.top() + s * 0.22);
    QPointF to(pbx.left() + pbx.width() * 0.5, pbx.bottom());
    QPen cable(stopped ? QColor(120, 126, 132) : kSlate, qMax<qreal>(1.2, s * 0.06), Qt::SolidLine,
               Qt::RoundCap);
    if (state == IconState::LinkChanging)
        cable.setDashPattern({1.0, 1.4});
    p.setPen(cable);
    p.setBrush(Qt::NoBrush);
    QPainterPath path(from);
    if (state == IconState::LinkDown)
        path.quadTo(QPointF(to.x(), from.y()), QPointF(to.x() - s * 0.02, from.y() - s * 0.02)); // cut short
    else
        path.quadTo(QPointF(to.x(), from.y()), to);
    p.drawPath(path);
}

// The state badge in the lower right corner.
void DrawBadge(QPainter& p, qreal s, IconState state)
{
    qreal r = s * 0.22;
    QPointF c(s - r - s * 0.02, s - r - s * 0.02);
    QColor colour = state == IconState::LinkUp         ? kGreen
                    : state == IconState::LinkDown     ? kRed
                    : state == IconState::LinkChanging ? kAmber
                                                       : kSlate;
    p.setPen(QPen(kWhite, qMax<qreal>(1.0, s * 0.05)));
    p.setBrush(colour);
    p.drawEllipse(c, r, r);

    QPen mark(kWhite, qMax<qreal>(1.2, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    qreal k = r * 0.5;
    switch (state)
    {
    case IconState::LinkUp: // a tick
    {
        QPainterPath tick(QPointF(c.x() - k, c.y()));
        tick.lineTo(c.x() - k * 0.25, c.y() + k * 0.7);
        tick.lineTo(c.x() + k, c.y() - k * 0.6);
        p.drawPath(tick);
        break;
    }
    case IconState::LinkDown: // a cross
        p.drawLine(QPointF(c.x() - k * 0.75, c.y() - k * 0.75), QPointF(c.x() + k * 0.75, c.y() + k * 0.75));
        p.drawLine(QPointF(c.x() + k * 0.75, c.y() - k * 0.75), QPointF(c.x() - k * 0.75, c.y() + k * 0.75));
        break;
    case IconState::LinkChanging: // two arrows in opposite directions
        p.drawLine(QPointF(c.x() - k, c.y() - k * 0.45), QPointF(c.x() + k, c.y() - k * 0.45));
        p.drawLine(QPointF(c.x() + k * 0.45, c.y() - k), QPointF(c.x() + k, c.y() - k * 0.45));
        p.drawLine(QPointF(c.x() + k, c.y() + k * 0.45), QPointF(c.x() - k, c.y() + k * 0.45));
        p.drawLine(QPointF(c.x() - k * 0.45, c.y() + k), QPointF(c.x() - k, c.y() + k * 0.45));
        break;
    case IconState::ServiceStopped: // a stop square
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRect(QRectF(c.x() - k * 0.7, c.y() - k * 0.7, k * 1.4, k * 1.4));
        break;
    }
}

bool WriteIcon(const QString& path, int size, IconState state)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawCabinet(p, size, state);
    DrawBadge(p, size, state);
    p.end();
    return image.save(path, "png");
}

// The about box's picture: the icon large on a light panel with a soft gradient.
bool WriteAbout(const QString& path)
{
    const int w = 120, h = 120;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient panel(0, 0, 0, h);
    panel.setColorAt(0, QColor(236, 243, 249));
    panel.setColorAt(1, QColor(205, 222, 236));
    p.setPen(QPen(QColor(160, 182, 202), 1));
    p.setBrush(panel);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 10, 10);
    p.translate(16, 16);
    DrawCabinet(p, 88, IconState::LinkUp);
    DrawBadge(p, 88, IconState::LinkUp);
    p.end();
    return image.save(path, "png");
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: TrayArtworkGenerator <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const struct
    {
        int id;
        IconState state;
    } icons[] = {
        {5, IconState::LinkUp},
        {131, IconState::LinkDown},
        {133, IconState::ServiceStopped},
        {134, IconState::LinkChanging},
    };
    bool ok = true;
    for (const auto& icon : icons)
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            ok &= WriteIcon(QString("%1/icon-%2-%3.png").arg(out).arg(icon.id).arg(size), size, icon.state);
    ok &= WriteAbout(out + "/about-1035.png");
    return ok ? 0 : 1;
}
