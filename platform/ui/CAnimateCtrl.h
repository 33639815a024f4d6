// The animation control: plays a looping picture animation of the program's resources.
//
// An animation resource with id N is the Qt resource ":/avi/N.png": a strip of frames side by side,
// optionally with the PNG text keys "FrameWidth" (pixels, default the strip's height: square
// frames), "FrameInterval" (milliseconds, default 60) and "Scale" (image pixels per shown pixel,
// default 1).
#pragma once

#include "UiTypes.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

class CAnimateCtrl : public QWidget
{
public:
    explicit CAnimateCtrl(QWidget* parent = nullptr);

    // Loads animation resource nID (or a resource path); false when it does not exist.
    BOOL Open(UINT nID);
    BOOL Open(const QString& path);
    // Plays frames nFrom to nTo (0xFFFF: the last), nRep times (-1: without end).
    BOOL Play(UINT nFrom, UINT nTo, UINT nRep);
    BOOL Stop();
    BOOL Close();

    bool IsOpen() const { return !m_strip.isNull(); }
    bool IsPlaying() const { return m_timer.isActive(); }
    int GetFrameCount() const { return m_nFrames; }
    int GetCurrentFrame() const { return m_nFrame; }
    // Shows one frame (for pictures of the window at a chosen moment).
    void SeekTo(int frame);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Advance();

    QImage m_strip;
    int m_nFrames = 0;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    qreal m_scale = 1;
    int m_nFrame = 0;
    int m_nFrom = 0;
    int m_nTo = 0;
    int m_nRepeatsLeft = 0;
    QTimer m_timer;
};
