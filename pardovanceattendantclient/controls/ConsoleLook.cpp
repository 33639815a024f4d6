/*
 * Draws the console's small pictures in code and hands them out by number. Bitmap takes an id,
 * matches the fixed ones in a switch, looks the tool button faces up in the table from ToolIds,
 * and calls the drawing function for that picture. Tool faces and swatches take their colours from
 * SchemeTint, so a scheme's colour is changed in one place. Nothing is cached, and a repeated id
 * is drawn again. Background is the exception: it loads its picture from the Qt resources.
 */
#include "ConsoleLook.h"

#include "PVCDisplayOption.h"
#include "QwdTheme.h"

#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <map>

namespace ConsoleLook
{
namespace
{
// The tint of each colour scheme: blue, gray, green, silver.
QColor SchemeTint(int scheme)
{
    // Scheme 0 and any number outside 1 to 3 take the default, blue, so an unknown scheme still
    // gives a usable colour.
    switch (scheme)
    {
    case 1:
        return QColor(112, 120, 130);
    case 2:
        return QColor(70, 128, 84);
    case 3:
        return QColor(150, 158, 168);
    default:
        return QColor(47, 102, 144);
    }
}

enum class Face
{
    Up,
    Pressed,
    Focus,
    Disabled
};

QPixmap NewPixmap(int w, int h)
{
    // A new QPixmap has undefined contents, so it is cleared before the rounded shapes are drawn;
    // otherwise the corners outside them would show leftovers.
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A rounded button face with a small pictogram and a word, tinted by the scheme.
QPixmap ToolFace(int scheme, Face face, bool printer)
{
    QPixmap pixmap = NewPixmap(84, 28);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = SchemeTint(scheme);
    // lighter takes a percentage: 165 over 125 makes a raised face that is light at the top, while
    // pressed uses 120 over 150, so the light end moves to the bottom and the face looks sunken.
    QColor top = tint.lighter(face == Face::Pressed ? 120 : 165);
    QColor bottom = tint.lighter(face == Face::Pressed ? 150 : 125);
    if (face == Face::Disabled)
    {
        top = QColor(226, 229, 232);
        bottom = QColor(214, 217, 220);
    }
    // The half-pixel inset puts the centre of a one-pixel outline in the middle of the pixels,
    // from 0.5 to 83.5 in a picture 84 wide, so the line stays crisp and is not cut off.
    QRectF r(0.5, 0.5, 83, 27);
    QPainterPath path;
    path.addRoundedRect(r, 5, 5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(path, g);
    p.setPen(
        QPen(face == Face::Disabled ? QColor(180, 184, 190) : tint.darker(130), face == Face::Focus ? 2 : 1));
    p.drawPath(path);

    QColor ink = face == Face::Disabled ? QColor(150, 154, 160) : QColor(24, 36, 52);
    int dx = face == Face::Pressed ? 1 : 0;
    // The shift comes after the frame is drawn, so a pressed face moves its pictogram and word by
    // one pixel while the outline stays put.
    p.translate(dx, dx);
    p.setPen(QPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    if (printer)
    {
        p.drawRect(QRectF(10, 11, 16, 8));
        p.drawRect(QRectF(13, 6, 10, 5));
        // The white sheet covers the lower edge of the printer body, so it has to be painted after
        // the body and before its own outline.
        p.fillRect(QRectF(13, 17, 10, 5), QColor(255, 255, 255));
        p.drawRect(QRectF(13, 17, 10, 5));
    }
    else
    {
        p.drawRoundedRect(QRectF(10, 6, 16, 16), 2, 2);
        p.fillRect(QRectF(13, 7, 10, 5), ink);
        p.drawRect(QRectF(13, 14, 10, 7));
    }
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(32, 0, 48, 28), Qt::AlignVCenter | Qt::AlignLeft, printer ? "Print" : "Save");
    return pixmap;
}

// A filter toggle: a rounded box, filled with a tick when on.
QPixmap Toggle(bool on, bool focus)
{
    QPixmap pixmap = NewPixmap(18, 18);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(1.5, 1.5, 15, 15);
    QPainterPath path;
    path.addRoundedRect(r, 3.5, 3.5);
    if (on)
    {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(82, 146, 196));
        g.setColorAt(1, QColor(40, 98, 146));
        p.fillPath(path, g);
        p.setPen(QPen(QColor(255, 255, 255), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 9.5), QPointF(8, 12.5), QPointF(13, 6)}));
        p.setPen(QPen(QColor(30, 72, 108), 1));
    }
    else
    {
        p.fillPath(path, QColor(255, 255, 255));
        p.setPen(QPen(QColor(120, 134, 146), 1));
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    if (focus)
    {
        p.setPen(QPen(QColor(255, 170, 40), 1.5));
        p.drawRoundedRect(QRectF(0.75, 0.75, 16.5, 16.5), 4, 4);
    }
    return pixmap;
}

// The test-sound button: a play triangle or a stop square.
QPixmap PlayStop(bool stop, bool pressed)
{
    QPixmap pixmap = NewPixmap(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(0.5, 0.5, 23, 23);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, pressed ? QColor(176, 190, 200) : QColor(206, 218, 226));
    g.setColorAt(1, pressed ? QColor(196, 208, 216) : QColor(176, 190, 200));
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    p.fillPath(path, g);
    p.setPen(QColor(112, 128, 140));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 72, 108));
    if (stop)
        p.drawRoundedRect(QRectF(7.5, 7.5, 9, 9), 1, 1);
    else
        p.drawPolygon(QPolygonF({QPointF(9, 6.5), QPointF(17.5, 12), QPointF(9, 17.5)}));
    return pixmap;
}

// A colour-scheme swatch of the General page: a small window in the scheme's colours.
QPixmap Swatch(int scheme)
{
    QPixmap pixmap = NewPixmap(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = SchemeTint(scheme);
    QRectF r(1.5, 3.5, 29, 25);
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, tint.lighter(190));
    g.setColorAt(1, tint.lighter(150));
    p.fillPath(path, g);
    p.fillRect(QRectF(2, 4, 28, 6), tint);
    p.setPen(QPen(tint.darker(140), 1));
    // Drawn after the title band, because the band's square corners reach over the rounded corners
    // of the frame.
    p.drawPath(path);
    p.fillRect(QRectF(6, 14, 9, 3), tint.darker(110));
    p.fillRect(QRectF(6, 20, 14, 3), tint.darker(110));
    return pixmap;
}

QPixmap Splash()
{
    QPixmap pixmap(420, 220);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 220);
    g.setColorAt(0, QColor(52, 108, 152));
    g.setColorAt(1, QColor(24, 60, 94));
    p.fillRect(pixmap.rect(), g);
    QPixmap mark = QwdTheme::Mark(96);
    // Without a mark the texts keep their place at x 140; a mark 96 wide drawn at 28 ends at 124,
    // clear of them.
    if (!mark.isNull())
        p.drawPixmap(28, 56, mark);
    QFont font = p.font();
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(140, 70, 270, 40), Qt::AlignLeft | Qt::AlignVCenter, "Halvendrix");
    font.setPixelSize(20);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRectF(140, 106, 270, 30), Qt::AlignLeft | Qt::AlignVCenter, "Console");
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(200, 220, 236));
    p.drawText(QRectF(140, 180, 270, 20), Qt::AlignLeft | Qt::AlignVCenter,
               "Version 7.31.001  -  Starting...");
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawRect(QRectF(0.5, 0.5, 419, 219));
    return pixmap;
}

struct ToolId
{
    int scheme;
    Face face;
    bool printer;
};

// Built once on first use and then shared. The eight add calls fill the ids 1052 to 1083 without a
// gap or a repeat; a repeated id would silently replace the earlier face.
const std::map<int, ToolId>& ToolIds()
{
    // Print and Save of each scheme as up, pressed, focus, disabled.
    static const std::map<int, ToolId> ids = []
    {
        std::map<int, ToolId> m;
        auto add = [&m](int scheme, bool printer, int up, int pressed, int focus, int disabled)
        {
            m[up] = {scheme, Face::Up, printer};
            m[pressed] = {scheme, Face::Pressed, printer};
            m[focus] = {scheme, Face::Focus, printer};
            m[disabled] = {scheme, Face::Disabled, printer};
        };
        // Reads as scheme 0, print button: 1062 is up, 1071 pressed, 1068 focus and 1065 disabled.
        // SchemeBitmaps in CCallLogsDialog.cpp keeps the same numbers in its own table, so the two
        // have to change together.
        add(0, true, 1062, 1071, 1068, 1065);
        add(0, false, 1074, 1083, 1080, 1077);
        add(2, true, 1060, 1069, 1066, 1063);
        add(2, false, 1072, 1081, 1078, 1075);
        add(3, true, 1061, 1070, 1067, 1064);
        add(3, false, 1073, 1082, 1079, 1076);
        add(1, true, 1052, 1055, 1054, 1053);
        add(1, false, 1056, 1059, 1058, 1057);
        return m;
    }();
    return ids;
}
} // namespace

QPixmap Background(int nColorOption)
{
    // A missing resource gives a null pixmap, which a caller has to check for before painting.
    return QPixmap(QString(":/bmp/%1.png").arg(BackgroundBitmapForDisplayOption(nColorOption)));
}

QPixmap Bitmap(int nID)
{
    switch (nID)
    {
    case 1042:
        return Toggle(true, false);
    case 1085:
        return Toggle(true, true);
    case 1043:
        return Toggle(false, false);
    case 1084:
        return Toggle(false, true);
    case 1177:
        return PlayStop(false, true);
    case 1178:
        return PlayStop(false, false);
    case 1179:
        return PlayStop(true, true);
    case 1180:
        return PlayStop(true, false);
    // The swatch ids do not follow the scheme numbers: 1020 is scheme 2 and 1022 is scheme 0.
    case 1020:
        return Swatch(2);
    case 1021:
        return Swatch(1);
    case 1022:
        return Swatch(0);
    case 1023:
        return Swatch(3);
    case 1039:
        return Splash();
    default:
        break;
    }
    auto it = ToolIds().find(nID);
    if (it != ToolIds().end())
        return ToolFace(it->second.scheme, it->second.face, it->second.printer);
    return QPixmap();
}

void PrepareDialog(QWidget* dialog)
{
    QwdTheme::PrepareWindow(dialog);
}
} // namespace ConsoleLook
