#include "ConsoleIcons.h"

#include "ConsoleVocabulary.h"
#include "NumberingPlan.h"
#include "SchemeResources.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

QPixmap ConsoleIcons::Bitmap(int id, qreal ratio)
{
    InitConsoleArtwork();
    const int scale = ratio > 1.0 ? 2 : 1;
    static QHash<qint64, QPixmap> cache;
    const qint64 key = static_cast<qint64>(id) * 4 + scale;
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();
    QPixmap pixmap;
    if (scale == 2)
    {
        pixmap = QPixmap(QString(":/console/%1@2x.png").arg(id));
        if (!pixmap.isNull())
            pixmap.setDevicePixelRatio(2.0);
    }
    if (pixmap.isNull())
        pixmap = QPixmap(QString(":/console/%1.png").arg(id));
    cache.insert(key, pixmap);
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

namespace
{
constexpr int kTileHeight = 24;
constexpr qreal kDotRadius = 3.0;
constexpr int kLargestNumberPixels = 18;
constexpr int kSmallestNumberPixels = 9;

QFont NumberFont(int pixelSize)
{
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Bold);
    return font;
}

// The number's ink at a pixel size, right-aligned at right with its baseline at baseline. The
// glyphs are measured as they are drawn at the device pixel ratio (a font of scale times the size).
QRectF NumberInk(const QString& number, int pixelSize, qreal ratio, qreal right, qreal baseline,
                 QPointF* start = nullptr)
{
    const qreal scale = std::max<qreal>(1.0, std::round(ratio));
    const QRectF device = QFontMetricsF(NumberFont(qRound(pixelSize * scale))).tightBoundingRect(number);
    const QRectF tight(device.x() / scale, device.y() / scale, device.width() / scale, device.height() / scale);
    const QPointF origin(right - tight.right(), baseline);
    if (start)
        *start = origin;
    return tight.translated(origin);
}
} // namespace

ConsoleIcons::CTileGeometry ConsoleIcons::TileGeometry(int pictureWidth, const QString& dialNumber, qreal ratio)
{
    // A device pixel is the finest step: the parts keep one of them (at least) apart.
    const qreal gap = 1.0 / std::max<qreal>(1.0, ratio);
    CTileGeometry geometry;
    geometry.picture = QRectF(0, 0, kStatePictogramRight, kTileHeight);
    geometry.dot = QRectF(pictureWidth - 2 - 2 * kDotRadius, 2, 2 * kDotRadius, 2 * kDotRadius);
    const qreal right = pictureWidth - 3;
    const qreal baseline = kTileHeight - 3;
    for (int size = kLargestNumberPixels; size >= kSmallestNumberPixels; --size)
    {
        QPointF start;
        const QRectF ink = NumberInk(dialNumber, size, ratio, right, baseline, &start);
        geometry.number = ink;
        geometry.numberPixelSize = size;
        geometry.baseline = start;
        if (ink.left() >= geometry.picture.right() + gap && ink.top() >= geometry.dot.bottom() + gap)
            break;
    }
    return geometry;
}

QPixmap ConsoleIcons::TilePicture(int stateBitmapId, const QString& dialNumber, bool online, qreal ratio)
{
    QPixmap state = Bitmap(stateBitmapId, ratio);
    if (state.isNull())
        return state;
    // The state picture's own pixels, at the ratio it was drawn for, copied into a picture of the
    // asked-for ratio (a picture drawn for 2 serves 1.5 as well).
    const QSizeF logical = state.deviceIndependentSize();
    const qreal scale = std::max<qreal>(1.0, ratio);
    QPixmap pixmap((logical * scale).toSize());
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    const CTileGeometry geometry = TileGeometry(qRound(logical.width()), dialNumber, scale);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(QPointF(0, 0), logical), state, QRectF(state.rect()));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(NumberFont(geometry.numberPixelSize));
    painter.setPen(QColor(95, 95, 95));
    painter.drawText(geometry.baseline, dialNumber);
    if (online)
    {
        // Available for chat: a small green mark in the upper right corner.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(46, 204, 64));
        painter.drawEllipse(geometry.dot);
    }
    return pixmap;
}

QPixmap ConsoleIcons::CreateBitmapForDialNumber(int stateBitmapId, const QString& dialNumber)
{
    return TilePicture(stateBitmapId, dialNumber, false, 1.0);
}

namespace
{
// The picture of an extension tile: the state bitmap, the dial number and the online mark.
QPixmap ExtensionPicture(int imageKey, int url, int dialNumber, bool online, qreal ratio)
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
    const int scale = ratio > 1.0 ? 2 : 1;
    const quint64 key = (static_cast<quint64>(static_cast<quint32>(bitmap)) << 34) |
                        (static_cast<quint64>(static_cast<quint32>(dialNumber)) << 2) |
                        (scale == 2 ? 2u : 0u) | (online ? 1u : 0u);
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();
    QPixmap pixmap = ConsoleIcons::TilePicture(bitmap, QString::number(dialNumber), online, scale);
    cache.insert(key, pixmap);
    return pixmap;
}

// One icon per picture, by the picture's cache key; it holds the picture for each device pixel
// ratio, and a view paints the one for its screen.
QIcon IconOf(const QPixmap& pixmap, const QPixmap& pixmap2x)
{
    static QHash<qint64, QIcon> icons;
    auto it = icons.find(pixmap.cacheKey());
    if (it != icons.end())
        return it.value();
    QIcon icon(pixmap);
    if (!pixmap2x.isNull() && pixmap2x.cacheKey() != pixmap.cacheKey())
        icon.addPixmap(pixmap2x);
    icons.insert(pixmap.cacheKey(), icon);
    return icon;
}
} // namespace

QPixmap ConsoleIcons::LineIcon(int image)
{
    return Bitmap(LineIconOfImage(image));
}

QIcon ConsoleIcons::ExtensionTileIcon(int imageKey, int url, int dialNumber, bool online)
{
    // The sharper picture is drawn only where a screen would show it: it holds four times the
    // pixels, and on ordinary screens nothing ever paints it.
    const bool sharp = qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
    return IconOf(ExtensionPicture(imageKey, url, dialNumber, online, 1.0),
                  sharp ? ExtensionPicture(imageKey, url, dialNumber, online, 2.0) : QPixmap());
}

QIcon ConsoleIcons::LineTileIcon(int image)
{
    return IconOf(LineIcon(image), Bitmap(LineIconOfImage(image), 2.0));
}
