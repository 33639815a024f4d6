#include "ConsoleIcons.h"

#include "ConsoleVocabulary.h"
#include "NumberingPlan.h"
#include "SchemeResources.h"

#include <QFont>
#include <QHash>
#include <QPainter>

static void InitConsoleArtwork()
{
    // The artwork is compiled into a static library: its registration is pulled in here.
    static const bool done = []
    {
        Q_INIT_RESOURCE(console_artwork);
        return true;
    }();
    (void)done;
}

namespace
{
int g_iconWidth = 62;
} // namespace

QPixmap ConsoleIcons::Bitmap(int id)
{
    InitConsoleArtwork();
    static QHash<int, QPixmap> cache;
    auto it = cache.find(id);
    if (it != cache.end())
        return it.value();
    QPixmap pixmap(QString(":/console/%1.png").arg(id));
    cache.insert(id, pixmap);
    return pixmap;
}

void ConsoleIcons::SetIconWidth(int iconWidth)
{
    g_iconWidth = iconWidth;
}

int ConsoleIcons::GetIconWidth()
{
    return g_iconWidth;
}

QPixmap ConsoleIcons::CreateBitmapForDialNumber(int stateBitmapId, const QString& dialNumber)
{
    QPixmap pixmap = Bitmap(stateBitmapId);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(95, 95, 95));
    painter.drawText(QRect(0, 0, pixmap.width(), 24), Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                     dialNumber);
    return pixmap;
}

namespace
{
// The picture of an extension tile: the state bitmap, the dial number and the online mark.
QPixmap ExtensionPicture(int imageKey, int url, int dialNumber, bool online)
{
    static QHash<quint64, QPixmap> cache;
    int group = 0;
    if (IsValidLocalExtension(url) && imageKey > url)
        group = imageKey - url;
    int bitmap = 0;
    if (IsValidRemoteExtension(url))
        bitmap = GetStateBitmap(STATE_BITMAP_REXT, g_iconWidth);
    else if (IsValidRingGroup(url))
        bitmap = GetStateBitmap(STATE_BITMAP_RING_GROUP, g_iconWidth);
    else
        bitmap = StateBitmapOfGroup(group ? group : ICON_GROUP_INACTIVE, g_iconWidth);
    const quint64 key = (static_cast<quint64>(static_cast<quint32>(bitmap)) << 33) |
                        (static_cast<quint64>(static_cast<quint32>(dialNumber)) << 1) | (online ? 1u : 0u);
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();
    QPixmap pixmap = ConsoleIcons::CreateBitmapForDialNumber(bitmap, QString::number(dialNumber));
    if (online && !pixmap.isNull())
    {
        // Available for chat: a small green mark in the upper right corner.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(QColor(46, 204, 64));
        painter.drawEllipse(QPointF(pixmap.width() - 6, 6), 3.5, 3.5);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

// One icon per picture, by the picture's cache key.
QIcon IconOf(const QPixmap& pixmap)
{
    static QHash<qint64, QIcon> icons;
    auto it = icons.find(pixmap.cacheKey());
    if (it != icons.end())
        return it.value();
    QIcon icon(pixmap);
    icons.insert(pixmap.cacheKey(), icon);
    return icon;
}
} // namespace

QPixmap ConsoleIcons::ExtensionIcon(int imageKey, const CExtensionData& record, bool online)
{
    return ExtensionPicture(imageKey, record.m_url, record.m_nDialNumber, online);
}

QPixmap ConsoleIcons::LineIcon(int image)
{
    return Bitmap(LineIconOfImage(image));
}

QIcon ConsoleIcons::ExtensionTileIcon(int imageKey, int url, int dialNumber, bool online)
{
    return IconOf(ExtensionPicture(imageKey, url, dialNumber, online));
}

QIcon ConsoleIcons::LineTileIcon(int image)
{
    return IconOf(LineIcon(image));
}
