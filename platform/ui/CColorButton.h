// A push button that paints itself in chosen colours: a flat face (another one when disabled),
// the classic raised edges in four shades, a black frame when it has the focus, and text that
// moves down and right while pressed and is engraved while disabled.
#pragma once

#include "UiTypes.h"

#include <QPushButton>

class CColorButton : public QPushButton
{
public:
    explicit CColorButton(const QString& text = QString(), QWidget* parent = nullptr);

    void SetTextColor(COLORREF color);
    // The face, and the face while disabled.
    void SetFaceColors(COLORREF face, COLORREF disabledFace);
    // The console's colours: black text on RGB(190, 205, 215), RGB(176, 190, 200) when disabled.
    void SetConsoleColors();

    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetFaceColor1() const { return m_crFace; }
    COLORREF GetFaceColor2() const { return m_crDisabledFace; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    COLORREF m_crText;
    COLORREF m_crFace;
    COLORREF m_crDisabledFace;
    COLORREF m_crLight;
    COLORREF m_crHighlight;
    COLORREF m_crShadow;
    COLORREF m_crDarkShadow;
};
