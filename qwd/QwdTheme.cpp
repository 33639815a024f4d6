/*
 * Supplies the colours, icons and painting that the library's windows share. PrepareWindow and
 * WindowIcon read one flag for the icon set, so UseAdministrationIcons affects only icons fetched
 * after it.
 */
#include "QwdTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace QwdTheme
{

namespace
{
bool g_bAdministrationIcons = false;
}

void UseAdministrationIcons(bool use)
{
    g_bAdministrationIcons = use;
}

QIcon WindowIcon()
{
    QIcon icon;
    const char* set = g_bAdministrationIcons ? ":/qwd/admin-mark-%1.png" : ":/qwd/mark-%1.png";
    for (int size : {32, 64, 128})
        icon.addFile(QString(set).arg(size), QSize(size, size));
    return icon;
}

QPixmap Mark(int size)
{
    // Sizes up to 32 are scaled from the 64 pixel picture and larger ones from the 128 pixel one;
    // above 128 the mark is enlarged.
    QPixmap source(size <= 32 ? ":/qwd/mark-64.png" : ":/qwd/mark-128.png");
    if (source.isNull())
        return QPixmap();
    return source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QColor Accent()
{
    return QColor(47, 102, 144);
}

QColor AccentDark()
{
    return QColor(30, 72, 108);
}

QColor Ink()
{
    return QColor(44, 62, 80);
}

QColor Border()
{
    return QColor(138, 154, 168);
}

void PrepareWindow(QWidget* window, bool lightBackground)
{
    window->setWindowIcon(WindowIcon());
    if (lightBackground)
    {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(246, 248, 250));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
}

void PaintNoticePanel(QPainter& painter, const QRect& rect)
{
    painter.save();
    QLinearGradient background(rect.topLeft(), rect.bottomLeft());
    background.setColorAt(0, QColor(255, 255, 255));
    background.setColorAt(1, QColor(238, 242, 246));
    painter.fillRect(rect, background);
    painter.fillRect(QRect(rect.left(), rect.top(), 5, rect.height()), Accent());
    painter.setPen(Border());
    painter.setBrush(Qt::NoBrush);
    // A one pixel outline is drawn one pixel beyond the rectangle's width and height; without the
    // -1 the right and bottom edges would fall outside rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

} // namespace QwdTheme
