/*
 * Shows the operator's notices in a small frameless window of its own and keeps it placed against
 * the main window's frame. Each new text is joined to the label's text, which is the only store of
 * notices, then the window is sized, placed and shown. An event filter on the main window runs the
 * same placement again while the notices are visible. The close button empties the label and hides
 * the window.
 */
#include "CConsoleNotices.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

namespace
{
constexpr int kWidth = 360;
constexpr int kMargin = 8;
} // namespace

// The window has no parent, so Qt does not delete it along with the main window.
CConsoleNotices::CConsoleNotices(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_pMainWindow(mainWindow)
{
    setObjectName("consoleNotices");
    setWindowTitle("Console notices");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    m_pText = new QLabel(this);
    m_pText->setObjectName("noticeText");
    m_pText->setWordWrap(true);
    // Plain text keeps Qt from reading a notice that contains tags as rich text.
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setFocusPolicy(Qt::NoFocus);
    // With the width fixed and the words wrapped, longer text adds height only.
    m_pText->setFixedWidth(kWidth);
    auto* close = new QToolButton(this);
    close->setObjectName("noticeClose");
    close->setText("Close");
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this,
            [this]
            {
                // Cleared before hiding, or the next notice would be appended to those already
                // dismissed.
                m_pText->clear();
                hide();
            });
    layout->addWidget(m_pText, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    if (m_pMainWindow)
        m_pMainWindow->installEventFilter(this);
}

bool CConsoleNotices::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pMainWindow && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Place();
    // The events are only observed: the base filter's result lets them go on to the main window.
    return QWidget::eventFilter(watched, event);
}

void CConsoleNotices::AddNotice(const QString& text)
{
    // "A" followed by "B" reads as A, an empty line, then B.
    m_pText->setText(m_pText->text().isEmpty() ? text : m_pText->text() + "\n\n" + text);
    adjustSize();
    // Placement uses the size hint, so it follows the new text, and it precedes show() so that the
    // window appears in position.
    Place();
    show();
}

QString CConsoleNotices::Text() const
{
    return m_pText->text();
}

void CConsoleNotices::Place()
{
    const QScreen* screen = m_pMainWindow && m_pMainWindow->screen() ? m_pMainWindow->screen()
                                                                     : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A hidden console gives a null rectangle, which intersects nothing, so the bottom right
    // corner is taken.
    const QRect console = m_pMainWindow && m_pMainWindow->isVisible() ? m_pMainWindow->frameGeometry() : QRect();
    const QSize size = sizeHint();
    // The first corner of the screen where it leaves the console's window free; else beside it.
    const QPoint corners[] = {
        {area.right() - size.width() - kMargin, area.bottom() - size.height() - kMargin},
        {area.left() + kMargin, area.bottom() - size.height() - kMargin},
        {area.right() - size.width() - kMargin, area.top() + kMargin},
        {area.left() + kMargin, area.top() + kMargin},
    };
    // On a 1920 by 1040 area at 0,0, a 460 by 60 notice gets 1919 - 460 - 8 = 1451 and 1039 - 60 -
    // 8 = 971.
    QPoint place = corners[0];
    bool free = false;
    for (const QPoint& corner : corners)
        if (!QRect(corner, size).intersects(console))
        {
            place = corner;
            free = true;
            break;
        }
    if (!free)
    {
        // The console fills the screen's corners: below or above it, else at the bottom.
        if (console.bottom() + kMargin + size.height() <= area.bottom())
            place = {console.left(), console.bottom() + kMargin};
        else if (console.top() - kMargin - size.height() >= area.top())
            place = {console.left(), console.top() - kMargin - size.height()};
    }
    move(place);
}
