/*
 * Draws two boxes and the link between them in one of three states. Play picks the state and
 * starts or stops the timer, the timer steps the highlighted dot, and each paint redraws the whole
 * picture from the current id and frame.
 */
#include "CLinkStateIndicator.h"

#include <QPainter>
#include <QPainterPath>

CLinkStateIndicator::CLinkStateIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(150, 40);
    QObject::connect(&m_timer, &QTimer::timeout, this,
                     [this]
                     {
                         // Wraps from 7 to 0 to match the eight dots; at 120 ms a frame one round
                         // takes 960 ms.
                         m_nFrame = (m_nFrame + 1) % 8;
                         update();
                     });
}

// Starts again at frame 0, even for the id already shown. Only the transition moves, so the other
// ids stop the timer and its repaints.
void CLinkStateIndicator::Play(UINT nID)
{
    m_nID = nID;
    m_nFrame = 0;
    if (nID == IDR_AVI_LINK_TRANSITION)
        m_timer.start(120);
    else
        m_timer.stop();
    update();
}

void CLinkStateIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The Communications Manager on the left, the PBX on the right, the link between them.
    auto box = [&p](const QRectF& r, const QColor& c)
    {
        QPainterPath path;
        path.addRoundedRect(r, 3, 3);
        p.fillPath(path, c);
        p.setPen(c.darker(140));
        p.drawPath(path);
    };
    box(QRectF(4, 8, 26, 24), QColor(120, 150, 180));
    box(QRectF(120, 11, 26, 18), QColor(52, 60, 72));
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRectF(124 + i * 5.5, 15, 3, 3), QColor(120, 200, 255));
    const double y = 20;
    if (m_nID == IDR_AVI_LINK_CONNECTED)
    {
        p.setPen(QPen(QColor(46, 160, 67), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(34, y), QPointF(116, y));
        p.setBrush(QColor(46, 160, 67));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(75, y), 6, 6);
    }
    else if (m_nID == IDR_AVI_LINK_TRANSITION)
    {
        for (int i = 0; i < 8; ++i)
        {
            QColor c = i == m_nFrame ? QColor(240, 160, 40) : QColor(190, 198, 206);
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(40 + i * 10, y), i == m_nFrame ? 4 : 3, i == m_nFrame ? 4 : 3);
        }
    }
    else
    {
        // Drawn for any id other than connected and transition, also for the initial 0 before Play
        // is called: a line broken between x 66 and 84, with a red cross in the gap.
        p.setPen(QPen(QColor(170, 176, 184), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(34, y), QPointF(66, y));
        p.drawLine(QPointF(84, y), QPointF(116, y));
        p.setPen(QPen(QColor(200, 60, 50), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(70, y - 5), QPointF(80, y + 5));
        p.drawLine(QPointF(70, y + 5), QPointF(80, y - 5));
    }
}
