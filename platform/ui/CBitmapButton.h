// A button drawn from four pictures: normal, pressed, focused and disabled. Until pictures are
// loaded it draws a plain flat face with its text. The text stays the button's accessible name
// also when a picture replaces it on screen.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class CBitmapButton : public QAbstractButton
{
public:
    explicit CBitmapButton(const QString& text = QString(), QWidget* parent = nullptr);

    // The pictures of the four states; a null picture falls back to the normal one.
    void LoadBitmaps(const QPixmap& normal, const QPixmap& pressed = QPixmap(),
                     const QPixmap& focused = QPixmap(), const QPixmap& disabled = QPixmap());
    // The resource ids the pictures came from (0 where none was given), for the window's tests.
    void SetBitmapIds(int normal, int pressed, int focused, int disabled);
    int GetNormalId() const { return m_ids[0]; }
    int GetPressedId() const { return m_ids[1]; }
    int GetFocusedId() const { return m_ids[2]; }
    int GetDisabledId() const { return m_ids[3]; }
    bool HasBitmaps() const { return !m_normal.isNull(); }

    // The picture the button shows now, by its state.
    QPixmap CurrentBitmap() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_pressed;
    QPixmap m_focused;
    QPixmap m_disabled;
    int m_ids[4] = {0, 0, 0, 0};
};
