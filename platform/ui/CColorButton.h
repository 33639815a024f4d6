// A push button drawn with its own text colour, two face colours (top and bottom of the face)
// and a frame colour.
#pragma once

#include "UiTypes.h"

#include <QPushButton>

class CColorButton : public QPushButton
{
public:
    explicit CColorButton(const QString& text = QString(), QWidget* parent = nullptr);

    void SetTextColor(COLORREF color);
    void SetFaceColors(COLORREF top, COLORREF bottom);
    void SetFrameColor(COLORREF color);
    // The console's colours: black text on the faces RGB(190, 205, 215) and RGB(176, 190, 200).
    void SetConsoleColors();

    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetFaceColor1() const { return m_crFace1; }
    COLORREF GetFaceColor2() const { return m_crFace2; }
    COLORREF GetFrameColor() const { return m_crFrame; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    COLORREF m_crText;
    COLORREF m_crFace1;
    COLORREF m_crFace2;
    COLORREF m_crFrame;
};
