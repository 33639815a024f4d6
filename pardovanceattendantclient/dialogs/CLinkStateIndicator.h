// The picture of the PBX link's state on the Communication page: connected (996), disconnected
// (997) or changing (998, animated).
#pragma once

#include "UiTypes.h"

#include <QTimer>
#include <QWidget>

constexpr UINT IDR_AVI_LINK_CONNECTED = 996;
constexpr UINT IDR_AVI_LINK_DISCONNECTED = 997;
constexpr UINT IDR_AVI_LINK_TRANSITION = 998;

class CLinkStateIndicator : public QWidget
{
public:
    explicit CLinkStateIndicator(QWidget* parent = nullptr);

    // Shows the animation of that id from its first frame, repeated without end.
    void Play(UINT nID);
    UINT GetAnimationId() const { return m_nID; }
    QSize sizeHint() const override { return QSize(150, 40); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UINT m_nID = 0;
    int m_nFrame = 0;
    QTimer m_timer;
};
