// Draws the console main window's pictures at build time, one PNG per resource id: the faces of
// the command buttons in the four colour schemes and four states, the tab buttons, the menu-bar
// toggle, the section labels, the extension state pictures in their three widths and the icons
// of the lines list (those two also for a device pixel ratio of 2, as "<id>@2x.png"). It walks
// the same tables the window reads (SchemeResources, ViewLogic), so every id the window asks for
// is drawn, and fails when one is missing. Everything is drawn with plain shapes and the default
// sans font so the output is the same on every build machine.
//
//   ConsoleArtworkGenerator <output folder> <qrc file>
#include "MainWindowControls.h"
#include "SchemeResources.h"
#include "ViewLogic.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace
{
constexpr int kScale = 2; // device pixels per shown pixel of the faces and labels

enum class Face
{
    Normal,
    Pressed,
    Focused,
    Disabled
};

// The tint of each scheme: blue, gray, green, silver.
QColor Tint(int scheme)
{
    switch (scheme)
    {
    case 1:
        return QColor(104, 112, 124);
    case 2:
        return QColor(64, 128, 80);
    case 3:
        return QColor(146, 156, 168);
    default:
        return QColor(47, 102, 144);
    }
}

std::map<int, QImage> g_images;
std::map<int, QImage> g_images2x; // the same pictures drawn for a device pixel ratio of 2
int g_failures = 0;

void Keep(int id, const QImage& image)
{
    if (id <= 0)
        return;
    g_images[id] = image;
}

// A picture drawn once per device pixel ratio (the extension state pictures, the lines' icons).
void KeepForRatios(int id, const std::function<QImage(int scale)>& draw)
{
    if (id <= 0)
        return;
    for (int scale : kStatePictureRatios)
        (scale == 1 ? g_images : g_images2x)[id] = draw(scale);
}

QImage NewImage(int width, int height, int scale)
{
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

QPainterPath Rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The pictogram of a command, drawn in a square of the size at the point.
void DrawPictogram(QPainter& p, const QString& what, const QRectF& box, const QColor& ink)
{
    p.save();
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal x = box.x(), y = box.y(), s = box.width();
    if (what == "Hold")
    {
        p.setBrush(ink);
        p.drawRect(QRectF(x + s * 0.22, y + s * 0.18, s * 0.18, s * 0.64));
        p.drawRect(QRectF(x + s * 0.60, y + s * 0.18, s * 0.18, s * 0.64));
    }
    else if (what == "Retrieve")
    {
        p.setBrush(ink);
        QPainterPath play;
        play.moveTo(x + s * 0.25, y + s * 0.15);
        play.lineTo(x + s * 0.85, y + s * 0.5);
        play.lineTo(x + s * 0.25, y + s * 0.85);
        play.closeSubpath();
        p.drawPath(play);
    }
    else if (what == "Transfer")
    {
        p.drawLine(QPointF(x + s * 0.1, y + s * 0.5), QPointF(x + s * 0.85, y + s * 0.5));
        p.drawLine(QPointF(x + s * 0.6, y + s * 0.25), QPointF(x + s * 0.85, y + s * 0.5));
        p.drawLine(QPointF(x + s * 0.6, y + s * 0.75), QPointF(x + s * 0.85, y + s * 0.5));
    }
    else if (what == "Voicemail")
    {
        p.drawEllipse(QRectF(x + s * 0.05, y + s * 0.3, s * 0.36, s * 0.36));
        p.drawEllipse(QRectF(x + s * 0.59, y + s * 0.3, s * 0.36, s * 0.36));
        p.drawLine(QPointF(x + s * 0.23, y + s * 0.66), QPointF(x + s * 0.77, y + s * 0.66));
    }
    else if (what == "Park" || what == "Unpark")
    {
        p.drawRoundedRect(QRectF(x + s * 0.12, y + s * 0.1, s * 0.76, s * 0.8), 2, 2);
        QFont font("Sans");
        font.setPixelSize(qRound(s * 0.62));
        font.setBold(true);
        p.setFont(font);
        p.drawText(box, Qt::AlignCenter, "P");
        if (what == "Unpark")
            p.drawLine(QPointF(x, y + s), QPointF(x + s, y));
    }
    else if (what == "Page")
    {
        QPainterPath horn;
        horn.moveTo(x + s * 0.1, y + s * 0.38);
        horn.lineTo(x + s * 0.35, y + s * 0.38);
        horn.lineTo(x + s * 0.75, y + s * 0.12);
        horn.lineTo(x + s * 0.75, y + s * 0.88);
        horn.lineTo(x + s * 0.35, y + s * 0.62);
        horn.lineTo(x + s * 0.1, y + s * 0.62);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawArc(QRectF(x + s * 0.7, y + s * 0.3, s * 0.3, s * 0.4), -60 * 16, 120 * 16);
    }
    else if (what == "Cancel")
    {
        p.drawLine(QPointF(x + s * 0.2, y + s * 0.2), QPointF(x + s * 0.8, y + s * 0.8));
        p.drawLine(QPointF(x + s * 0.8, y + s * 0.2), QPointF(x + s * 0.2, y + s * 0.8));
    }
    else if (what == "Hang Up")
    {
        // A handset lying down.
        p.setPen(QPen(ink, s * 0.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(x + s * 0.05, y + s * 0.3, s * 0.9, s * 0.7), 30 * 16, 120 * 16);
    }
    p.restore();
}

// A command button face: a rounded plate in the scheme's tint with a pictogram and the caption.
QImage CommandFace(int scheme, const QString& caption, Face face, int width)
{
    const int height = 29;
    QImage image = NewImage(width, height, kScale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor tint = Tint(scheme);
    QColor top = tint.lighter(175);
    QColor bottom = tint.lighter(118);
    if (face == Face::Pressed)
        std::swap(top, bottom);
    if (face == Face::Disabled)
    {
        top = QColor(226, 228, 232);
        bottom = QColor(200, 204, 210);
    }
    const QRectF plate(0.75, 0.75, width - 1.5, height - 1.5);
    QLinearGradient gradient(plate.topLeft(), plate.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillPath(Rounded(plate, 5), gradient);
    p.setPen(QPen(face == Face::Disabled ? QColor(170, 176, 184) : tint.darker(150), 1));
    p.drawPath(Rounded(plate, 5));
    if (face == Face::Focused)
    {
        p.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
        p.drawPath(Rounded(plate.adjusted(2, 2, -2, -2), 3.5));
    }
    const QColor ink = face == Face::Disabled ? QColor(150, 154, 160) : QColor(20, 30, 44);
    const qreal shift = face == Face::Pressed ? 1 : 0;
    DrawPictogram(p, caption, QRectF(8 + shift, 7 + shift, 15, 15), ink);
    QFont font("Sans");
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    const QRectF text(26 + shift, shift, width - 30, height);
    if (face == Face::Disabled)
    {
        p.setPen(QColor(255, 255, 255));
        p.drawText(text.translated(1, 1), Qt::AlignCenter, caption);
    }
    p.setPen(ink);
    p.drawText(text, Qt::AlignCenter, caption);
    return image;
}

void CommandButton(int scheme, const CButtonImages& images, const QString& caption, int width)
{
    Keep(images.m_nNormal, CommandFace(scheme, caption, Face::Normal, width));
    Keep(images.m_nPressed, CommandFace(scheme, caption, Face::Pressed, width));
    Keep(images.m_nFocused, CommandFace(scheme, caption, Face::Focused, width));
    Keep(images.m_nDisabled, CommandFace(scheme, caption, Face::Disabled, width));
}

// The lines panel's small buttons: a chevron up (collapse) or down (open).
QImage LinesButton(int scheme, bool collapse, bool focused)
{
    QImage image = NewImage(20, 18, kScale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Tint(scheme);
    const QRectF plate(0.75, 0.75, 18.5, 16.5);
    QLinearGradient gradient(plate.topLeft(), plate.bottomLeft());
    gradient.setColorAt(0, tint.lighter(170));
    gradient.setColorAt(1, tint.lighter(115));
    p.fillPath(Rounded(plate, 3), gradient);
    p.setPen(QPen(focused ? QColor(255, 255, 255) : tint.darker(150), focused ? 1.5 : 1));
    p.drawPath(Rounded(plate, 3));
    p.setPen(QPen(QColor(20, 30, 44), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (collapse)
    {
        p.drawLine(QPointF(5.5, 11), QPointF(10, 6.5));
        p.drawLine(QPointF(10, 6.5), QPointF(14.5, 11));
    }
    else
    {
        p.drawLine(QPointF(5.5, 7), QPointF(10, 11.5));
        p.drawLine(QPointF(10, 11.5), QPointF(14.5, 7));
    }
    return image;
}

// The menu-bar toggle: a small bar with a triangle pointing up (hide) or down (show).
QImage ToggleFace(int scheme, bool menuShown)
{
    QImage image = NewImage(17, 16, kScale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Tint(scheme);
    p.fillPath(Rounded(QRectF(0.5, 0.5, 16, 15), 3), tint.lighter(150));
    p.setPen(QPen(tint.darker(150), 1));
    p.drawPath(Rounded(QRectF(0.5, 0.5, 16, 15), 3));
    p.fillRect(QRectF(3.5, 3, 10, 2), QColor(20, 30, 44));
    QPainterPath arrow;
    if (menuShown)
    {
        arrow.moveTo(4.5, 12);
        arrow.lineTo(8.5, 7);
        arrow.lineTo(12.5, 12);
    }
    else
    {
        arrow.moveTo(4.5, 7);
        arrow.lineTo(8.5, 12);
        arrow.lineTo(12.5, 7);
    }
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(20, 30, 44));
    return image;
}

// A section label: bold words on a soft plate in the scheme's tint.
QImage SectionLabel(int scheme, const QString& text, int width, int height)
{
    QImage image = NewImage(width, height, kScale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Dark enough under the white words also in the light silver scheme.
    const QColor tint = scheme == 3 ? Tint(scheme).darker(135) : Tint(scheme);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, tint.lighter(140));
    p.fillPath(Rounded(QRectF(0, 0, width, height), 3), gradient);
    QFont font("Sans");
    font.setBold(true);
    // The largest size at which the words fit.
    for (int size = height - 5; size > 6; --size)
    {
        font.setPixelSize(size);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width - 9)
            break;
    }
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(5, 0, width - 6, height), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

// A tab button: selected tabs are light and joined to the list below, others darker.
QImage TabFace(const QString& text, bool selected, bool pressed, bool focused)
{
    const int width = 107, height = 23;
    QImage image = NewImage(width, height, kScale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath path;
    path.moveTo(0.5, height);
    path.lineTo(0.5, 5);
    path.quadTo(0.5, 0.5, 5, 0.5);
    path.lineTo(width - 5, 0.5);
    path.quadTo(width - 0.5, 0.5, width - 0.5, 5);
    path.lineTo(width - 0.5, height);
    QLinearGradient gradient(0, 0, 0, height);
    if (selected)
    {
        gradient.setColorAt(0, QColor(255, 255, 255));
        gradient.setColorAt(1, QColor(236, 240, 246));
    }
    else
    {
        gradient.setColorAt(0, pressed ? QColor(150, 166, 190) : QColor(198, 208, 222));
        gradient.setColorAt(1, pressed ? QColor(176, 190, 210) : QColor(160, 176, 198));
    }
    p.fillPath(path, gradient);
    p.setPen(QPen(QColor(101, 119, 147), 1));
    p.drawPath(path);
    QFont font("Sans");
    font.setBold(selected || focused);
    for (int size = 11; size > 6; --size)
    {
        font.setPixelSize(size);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width - 10)
            break;
    }
    p.setFont(font);
    p.setPen(QColor(20, 30, 44));
    p.drawText(QRectF(3, pressed ? 2 : 1, width - 6, height - 1), Qt::AlignCenter, text);
    if (focused)
    {
        p.setPen(QPen(QColor(47, 102, 144), 1, Qt::DotLine));
        p.drawRect(QRectF(4.5, 4.5, width - 9, height - 8));
    }
    return image;
}

void TabButton(int id, const QString& text, bool threeTabs)
{
    const CButtonImages selected = TabButtonImages(id, true, threeTabs);
    const CButtonImages plain = TabButtonImages(id, false, threeTabs);
    Keep(selected.m_nNormal, TabFace(text, true, false, false));
    Keep(plain.m_nNormal, TabFace(text, false, false, false));
    Keep(plain.m_nPressed, TabFace(text, false, true, false));
    // The focused picture is the selected one for every tab (the Address Book tab shows its
    // focused picture while it is selected).
    if (plain.m_nFocused != selected.m_nNormal)
        Keep(plain.m_nFocused, TabFace(text, false, false, true));
}

// The state picture of an extension: a rounded tile in the state's colour with a small
// pictogram at the left, leaving the right side for the dial number drawn on it at run time.
QImage StatePicture(int width, const QColor& fill, const QString& mark, int scale)
{
    QImage image = NewImage(width, 24, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Light enough for the dark gray dial number drawn on it.
    const QRectF tile(0.5, 0.5, width - 1, 23);
    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    gradient.setColorAt(0, fill.lighter(190));
    gradient.setColorAt(1, fill.lighter(140));
    p.fillPath(Rounded(tile, 6), gradient);
    p.setPen(QPen(fill, 1.2));
    p.drawPath(Rounded(tile, 6));
    // The pictogram: a handset, a person for remote extensions, three dots for ring groups. It
    // stays in the left part; the right part is the dial number's and the chat mark's.
    p.setClipRect(QRectF(0, 0, kStatePictogramRight, 24));
    const QColor ink = fill.darker(115);
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (mark == "group")
    {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(5 + i * 4.5, i == 1 ? 8 : 12), 2.2, 2.2);
    }
    else if (mark == "remote")
    {
        p.drawEllipse(QPointF(9, 7.5), 3, 3);
        p.drawArc(QRectF(3.5, 11, 11, 10), 0, 180 * 16);
    }
    else if (mark == "book")
    {
        p.drawRect(QRectF(4, 4, 10, 14));
        p.drawLine(QPointF(6.5, 8), QPointF(11.5, 8));
        p.drawLine(QPointF(6.5, 12), QPointF(11.5, 12));
    }
    else
    {
        p.drawArc(QRectF(3, 4, 13, 14), 200 * 16, 140 * 16);
        p.drawLine(QPointF(4, 10), QPointF(4, 13));
        if (mark == "slash")
        {
            p.setPen(QPen(ink, 1.6));
            p.drawLine(QPointF(2, 19), QPointF(16, 3));
        }
    }
    return image;
}

QColor GroupColour(int group)
{
    switch (group)
    {
    case 10000:
        return QColor(232, 140, 28); // ringing and holding share a picture
    case 20000:
        return QColor(60, 150, 72);
    case 30000:
        return QColor(196, 52, 46); // busy and voicemail share a picture
    case 60000:
        return QColor(156, 84, 104); // light enough behind the dark gray number
    case 70000:
        return QColor(146, 150, 158);
    default:
        return QColor(120, 120, 120);
    }
}

// A 16 × 16 icon of the lines list: a small phone in the colour of the line's state.
QImage LineIcon(const QColor& colour, bool ringing, int scale)
{
    QImage image = NewImage(16, 16, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2.5, 6.5, 11, 8), 2, 2);
    p.setPen(QPen(colour.darker(150), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2, 1.5, 12, 8), 20 * 16, 140 * 16);
    if (ringing)
    {
        p.setPen(QPen(QColor(255, 255, 255), 1));
        p.drawLine(QPointF(6, 10.5), QPointF(10, 10.5));
    }
    return image;
}

// The picture of the About box: a headset over the product's blue.
QImage AboutPicture()
{
    QImage image = NewImage(64, 64, kScale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 64);
    gradient.setColorAt(0, QColor(72, 130, 176));
    gradient.setColorAt(1, QColor(30, 72, 108));
    p.fillPath(Rounded(QRectF(2, 2, 60, 60), 12), gradient);
    p.setPen(QPen(QColor(255, 255, 255), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(14, 12, 36, 36), 0, 180 * 16);
    p.setBrush(QColor(255, 255, 255));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(10, 28, 10, 16), 3, 3);
    p.drawRoundedRect(QRectF(44, 28, 10, 16), 3, 3);
    p.setPen(QPen(QColor(255, 255, 255), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(22, 30, 28, 22), 200 * 16, 90 * 16);
    return image;
}

void DrawAll()
{
    Keep(1035, AboutPicture());
    struct Command
    {
        int id;
        const char* caption;
        int width;
    };
    const Command commands[] = {{CTRL_BUTTON_TRANSFER, "Transfer", 102}, {CTRL_BUTTON_VOICEMAIL, "Voicemail", 102},
                                {CTRL_BUTTON_PAGE, "Page", 102},         {CTRL_BUTTON_CANCEL, "Cancel", 102},
                                {CTRL_BUTTON_HANGUP, "Hang Up", 104}};
    for (int scheme = 0; scheme <= 3; ++scheme)
    {
        for (const Command& command : commands)
            CommandButton(scheme, CommandButtonImages(command.id, scheme), command.caption, command.width);
        CommandButton(scheme, HoldButtonImages(scheme, true), "Hold", 104);
        CommandButton(scheme, HoldButtonImages(scheme, false), "Retrieve", 104);
        CommandButton(scheme, ParkButtonImages(scheme, true), "Park", 102);
        CommandButton(scheme, ParkButtonImages(scheme, false), "Unpark", 102);
        for (int button : {CTRL_LINES_MAX, CTRL_LINES_MIN})
        {
            const CButtonImages images = CommandButtonImages(button, scheme);
            Keep(images.m_nNormal, LinesButton(scheme, button == CTRL_LINES_MIN, false));
            Keep(images.m_nFocused, LinesButton(scheme, button == CTRL_LINES_MIN, true));
        }
        for (bool shown : {true, false})
            Keep(MenuBarToggleBitmap(scheme, shown), ToggleFace(scheme, shown));
        Keep(SectionLabelBitmap(CTRL_LINES_LABEL, scheme), SectionLabel(scheme, "Telephone Lines", 126, 18));
        Keep(SectionLabelBitmap(CTRL_CALLS_LABEL, scheme), SectionLabel(scheme, "Current Calls", 77, 18));
        Keep(SectionLabelBitmap(CTRL_RESOURCES_LABEL, scheme), SectionLabel(scheme, "Extensions", 92, 16));
    }
    TabButton(CTRL_TAB_LOCAL, "Local Extensions", true);
    TabButton(CTRL_TAB_LOCAL, "All Extensions", false);
    TabButton(CTRL_TAB_REMOTE, "Remote Extensions", true);
    TabButton(CTRL_TAB_RING_GROUPS, "Ring Groups", true);
    TabButton(CTRL_TAB_ADDRESS_BOOK, "Address Book", true);

    auto state = [](int id, int pixels, const QColor& fill, const char* mark)
    { KeepForRatios(id, [=](int scale) { return StatePicture(pixels, fill, mark, scale); }); };
    for (int width : {50, 56, 62})
    {
        const int pixels = StateBitmapWidth(width);
        for (int group : {10000, 20000, 30000, 60000, 70000})
            state(StateBitmapOfGroup(group, width), pixels, GroupColour(group), group == 60000 ? "slash" : "phone");
        state(GetStateBitmap(STATE_BITMAP_REXT, width), pixels, QColor(88, 120, 178), "remote");
        state(GetStateBitmap(STATE_BITMAP_RING_GROUP, width), pixels, QColor(138, 86, 170), "group");
    }
    state(GetStateBitmap(STATE_BITMAP_ADDRESS_BOOK, 62), 62, QColor(76, 140, 150), "book");

    auto line = [](int image, const QColor& colour, bool ringing)
    { KeepForRatios(LineIconOfImage(image), [=](int scale) { return LineIcon(colour, ringing, scale); }); };
    line(0, QColor(74, 160, 82), false);
    line(1, QColor(232, 140, 28), true);
    line(2, QColor(255, 214, 120), true);
    line(3, QColor(196, 52, 46), false);
    line(4, QColor(140, 144, 152), false);
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: ConsoleArtworkGenerator <output folder> <qrc file>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    DrawAll();
    for (int id : AllMainWindowBitmaps())
        if (!g_images.count(id))
        {
            std::fprintf(stderr, "no picture drawn for bitmap %d\n", id);
            ++g_failures;
        }
    QFile qrc(QString::fromLocal8Bit(argv[2]));
    if (g_failures || !qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream out(&qrc);
    out << "<RCC>\n<qresource prefix=\"/console\">\n";
    for (const auto& [images, suffix] : {std::pair{&g_images, ""}, std::pair{&g_images2x, "@2x"}})
        for (const auto& [id, image] : *images)
        {
            const QString name = QString("%1%2.png").arg(id).arg(suffix);
            if (!image.save(folder + "/" + name))
            {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
                return 1;
            }
            out << "<file alias=\"" << name << "\">" << folder << "/" << name << "</file>\n";
        }
    out << "</qresource>\n</RCC>\n";
    return 0;
}
