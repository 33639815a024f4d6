// The shared windows' common look: product mark, colours and the panel of the borderless notices.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRect;
class QWidget;

namespace QwdTheme
{
// The product mark (a headset in a rounded square), as a window icon and as a picture.
QIcon WindowIcon();
// The administration program shows its own set of window icons (the mark with a gear); it
// switches to them once at start, before its first window.
void UseAdministrationIcons(bool use);
QPixmap Mark(int size);

QColor Accent();     // the product blue
QColor AccentDark(); // its dark shade
QColor Ink();        // text of captions and headings
QColor Border();     // frames of borderless windows

// Gives a window the product icon and, when asked, the product's light window colour.
void PrepareWindow(QWidget* window, bool lightBackground = true);
// Paints the body of a borderless notice: light panel, frame and an accent bar on the left.
void PaintNoticePanel(QPainter& painter, const QRect& rect);
} // namespace QwdTheme
