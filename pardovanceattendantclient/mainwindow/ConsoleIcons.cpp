#include "ConsoleIcons.h"

#include "ConsoleVocabulary.h"
#include "NumberingPlan.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace
{
constexpr int kTileWidth = 62;
constexpr int kTileHeight = 24;

struct Look
{
    QColor top;
    QColor bottom;
    QColor text;
};

Look LookOfGroup(int group)
{
    switch (group)
    {
    case ICON_GROUP_RINGING:
        return {QColor(255, 214, 102), QColor(242, 153, 35), QColor(60, 30, 0)};
    case ICON_GROUP_ON_HOOK:
        return {QColor(150, 214, 140), QColor(74, 160, 82), QColor(12, 48, 16)};
    case ICON_GROUP_BUSY:
        return {QColor(240, 128, 118), QColor(196, 52, 46), QColor(255, 255, 255)};
    case ICON_GROUP_HOLDING:
        return {QColor(164, 170, 240), QColor(92, 98, 196), QColor(255, 255, 255)};
    case ICON_GROUP_VOICEMAIL:
        return {QColor(120, 208, 214), QColor(40, 140, 152), QColor(255, 255, 255)};
    case ICON_GROUP_DND:
        return {QColor(170, 90, 100), QColor(110, 30, 44), QColor(255, 255, 255)};
    case ICON_GROUP_INACTIVE:
        return {QColor(214, 216, 222), QColor(160, 164, 172), QColor(70, 72, 80)};
    default:
        return {QColor(232, 234, 238), QColor(200, 203, 210), QColor(70, 72, 80)};
    }
}

QPixmap Tile(const Look& look, const QString& text, bool online, bool roundLeft)
{
    QPixmap pixmap(kTileWidth, kTileHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF body(0.5, 0.5, kTileWidth - 1, kTileHeight - 1);
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0, look.top);
    gradient.setColorAt(1, look.bottom);
    QPainterPath path;
    path.addRoundedRect(body, roundLeft ? 11 : 5, roundLeft ? 11 : 5);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(look.bottom.darker(130), 1));
    painter.drawPath(path);
    QFont font("Sans", 9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(look.text);
    painter.drawText(body.adjusted(4, 0, online ? -10 : -4, 0), Qt::AlignCenter, text);
    if (online)
    {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(QColor(46, 204, 64));
        painter.drawEllipse(QPointF(kTileWidth - 8, 8), 4, 4);
    }
    return pixmap;
}
} // namespace

QPixmap ConsoleIcons::ExtensionIcon(int imageKey, const CExtensionData& record, bool online)
{
    static QHash<QString, QPixmap> cache;
    int group = 0;
    if (IsValidLocalExtension(record.m_url) && imageKey > record.m_url)
        group = imageKey - record.m_url;
    const bool remote = IsValidRemoteExtension(record.m_url);
    const bool ringGroup = IsValidRingGroup(record.m_url);
    const QString number = QString::number(record.m_nDialNumber);
    const QString key =
        QString("%1/%2/%3/%4/%5").arg(group).arg(remote).arg(ringGroup).arg(number).arg(online);
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();
    Look look = LookOfGroup(group);
    if (remote)
        look = {QColor(178, 200, 232), QColor(104, 138, 190), QColor(255, 255, 255)};
    else if (ringGroup)
        look = {QColor(214, 178, 232), QColor(150, 96, 180), QColor(255, 255, 255)};
    else if (imageKey == 0)
        look = LookOfGroup(0);
    QPixmap pixmap = Tile(look, number, online, !remote && !ringGroup);
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap ConsoleIcons::LineIcon(int image)
{
    static QHash<int, QPixmap> cache;
    auto it = cache.find(image);
    if (it != cache.end())
        return it.value();
    QColor colour;
    switch (image)
    {
    case LINE_IMAGE_RINGING_A:
        colour = QColor(242, 153, 35);
        break;
    case LINE_IMAGE_RINGING_B:
        colour = QColor(255, 224, 140);
        break;
    case LINE_IMAGE_BUSY:
        colour = QColor(196, 52, 46);
        break;
    case LINE_IMAGE_NOT_REGISTERED:
        colour = QColor(120, 122, 130);
        break;
    default:
        colour = QColor(74, 160, 82);
        break;
    }
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(140), 1));
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 11, 11), 3, 3);
    cache.insert(image, pixmap);
    return pixmap;
}
