/*
 * Plays a strip of side-by-side frames from one image on a timer. Open measures the strip and sets
 * the interval, Play picks a frame range and starts the timer, and each tick moves the current
 * frame, which the paint handler cuts out of the strip. Play fails until Open has succeeded.
 */
#include "CAnimateCtrl.h"

#include <QPainter>

CAnimateCtrl::CAnimateCtrl(QWidget* parent) : QWidget(parent)
{
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Advance(); });
}

BOOL CAnimateCtrl::Open(UINT nID)
{
    return Open(QString(":/avi/%1.png").arg(nID));
}

BOOL CAnimateCtrl::Open(const QString& path)
{
    // Closing first leaves the control empty when the load below fails.
    Close();
    QImage strip(path);
    if (strip.isNull() || strip.height() <= 0)
        return FALSE;
    bool ok = false;
    int frameWidth = strip.text("FrameWidth").toInt(&ok);
    // Without a usable width, a 320 by 32 strip gives ten 32-pixel frames. Taking the lesser side
    // keeps a frame from being wider than the strip.
    if (!ok || frameWidth <= 0 || frameWidth > strip.width())
        frameWidth = std::min(strip.height(), strip.width());
    m_strip = strip;
    m_nFrameWidth = frameWidth;
    m_nFrameHeight = strip.height();
    m_nFrames = std::max(1, strip.width() / frameWidth);
    int interval = strip.text("FrameInterval").toInt(&ok);
    m_timer.setInterval(ok && interval > 0 ? interval : 60);
    double scale = strip.text("Scale").toDouble(&ok);
    m_scale = ok && scale > 0 ? scale : 1.0;
    m_nFrame = 0;
    updateGeometry();
    update();
    return TRUE;
}

BOOL CAnimateCtrl::Play(UINT nFrom, UINT nTo, UINT nRep)
{
    if (!IsOpen())
        return FALSE;
    const int last = m_nFrames - 1;
    m_nFrom = std::min<int>(static_cast<int>(nFrom), last);
    m_nTo = nTo == 0xFFFF ? last : std::min<int>(static_cast<int>(nTo), last);
    if (m_nTo < m_nFrom)
        return FALSE;
    m_nRepeatsLeft = nRep == static_cast<UINT>(-1) ? -1 : static_cast<int>(nRep);
    m_nFrame = m_nFrom;
    update();
    if (m_nRepeatsLeft != 0)
        m_timer.start();
    return TRUE;
}

BOOL CAnimateCtrl::Stop()
{
    m_timer.stop();
    return TRUE;
}

BOOL CAnimateCtrl::Close()
{
    m_timer.stop();
    m_strip = QImage();
    m_nFrames = 0;
    m_nFrame = 0;
    update();
    return TRUE;
}

void CAnimateCtrl::SeekTo(int frame)
{
    // An empty control has no valid range to clamp to.
    if (m_nFrames > 0)
        m_nFrame = std::clamp(frame, 0, m_nFrames - 1);
    update();
}

void CAnimateCtrl::Advance()
{
    // With range 0 to 2 and two repeats, the first pass lowers the count to 1 and rewinds; the
    // second lowers it to 0 and stops, leaving frame 2 on show. A negative count is not lowered,
    // so it loops on.
    if (m_nFrame < m_nTo)
        ++m_nFrame;
    else if (m_nRepeatsLeft < 0 || --m_nRepeatsLeft > 0)
        m_nFrame = m_nFrom;
    else
        m_timer.stop();
    update();
}

QSize CAnimateCtrl::sizeHint() const
{
    if (!IsOpen())
        return QSize(32, 32);
    return QSize(static_cast<int>(m_nFrameWidth / m_scale), static_cast<int>(m_nFrameHeight / m_scale));
}

void CAnimateCtrl::paintEvent(QPaintEvent*)
{
    if (!IsOpen())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect source(m_nFrame * m_nFrameWidth, 0, m_nFrameWidth, m_nFrameHeight);
    const QSize shown = sizeHint();
    // Centred at the hinted size; a larger widget does not stretch the picture.
    const QRect target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    painter.drawImage(target, m_strip, source);
}
