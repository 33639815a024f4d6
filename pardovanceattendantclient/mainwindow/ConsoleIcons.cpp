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

QPixmap ConsoleIcons::ExtensionIcon(int imageKey, const CExtensionData& record, bool online)
{
    static QHash<QString, QPixmap> cache;
    int group = 0;
    if (IsValidLocalExtension(record.m_url) && imageKey > record.m_url)
        group = imageKey - record.m_url;
    int bitmap = 0;
    if (IsValidRemoteExtension(record.m_url))
        bitmap = GetStateBitmap(STATE_BITMAP_REXT, g_iconWidth);
    else if (IsValidRingGroup(record.m_url))
        bitmap = GetStateBitmap(STATE_BITMAP_RING_GROUP, g_iconWidth);
    else
        bitmap = StateBitmapOfGroup(group ? group : ICON_GROUP_INACTIVE, g_iconWidth);
    const QString number = QString::number(record.m_nDialNumber);
    const QString key = QString("%1/%2/%3").arg(bitmap).arg(number).arg(online);
    auto it = cache.find(key);
    if (it != cache.end())
        return it.value();
    QPixmap pixmap = CreateBitmapForDialNumber(bitmap, number);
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

QPixmap ConsoleIcons::LineIcon(int image)
{
    return Bitmap(LineIconOfImage(image));
}
