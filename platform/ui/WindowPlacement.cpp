#include "WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QWidget* WindowToStandOver(QWidget* preferred)
{
    auto onScreen = [](QWidget* window) { return window && window->isVisible() && !window->isMinimized(); };
    if (preferred)
        preferred = preferred->window();
    if (onScreen(preferred))
        return preferred;
    if (QWidget* modal = QApplication::activeModalWidget(); onScreen(modal))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); onScreen(active))
        return active;
    return nullptr;
}

void PlaceOver(QWidget* window, QWidget* over)
{
    if (!window || !over)
        return;
    window = window->window();
    over = over->window();
    if (window == over)
        return;
    const QRect overFrame = over->frameGeometry();
    const QRect overClient = over->geometry();
    // The borders the window manager gives (or will give) the window.
    const QMargins ownBorders(window->geometry().left() - window->frameGeometry().left(),
                              window->geometry().top() - window->frameGeometry().top(),
                              window->frameGeometry().right() - window->geometry().right(),
                              window->frameGeometry().bottom() - window->geometry().bottom());
    const QMargins borders = ownBorders.isNull() ? QMargins(overClient.left() - overFrame.left(),
                                                            overClient.top() - overFrame.top(),
                                                            overFrame.right() - overClient.right(),
                                                            overFrame.bottom() - overClient.bottom())
                                                 : ownBorders;
    const QSize frameSize = window->size().grownBy(borders);
    QPoint frameTopLeft(overFrame.left() + (overFrame.width() - frameSize.width()) / 2,
                        overFrame.top() + (overFrame.height() - frameSize.height()) / 2);
    if (QScreen* screen = over->screen())
    {
        // Inside the work area; a window larger than it keeps its top left corner in view.
        const QRect area = screen->availableGeometry();
        frameTopLeft.setX(std::max(area.left(), std::min(frameTopLeft.x(), area.right() + 1 - frameSize.width())));
        frameTopLeft.setY(std::max(area.top(), std::min(frameTopLeft.y(), area.bottom() + 1 - frameSize.height())));
    }
    // move() takes the frame's corner as far as the toolkit knows the frame; place the client area
    // so that the frame lands where it should once the window manager has framed it.
    const QPoint clientTopLeft = frameTopLeft + QPoint(borders.left(), borders.top());
    const QPoint knownBorder = window->geometry().topLeft() - window->pos();
    window->move(clientTopLeft - knownBorder);
}
