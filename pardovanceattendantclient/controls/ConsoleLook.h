// The console's look for its own dialogs and controls: the colours the lists and buttons use, the
// window backgrounds of the colour schemes, and the small pictures the console draws itself
// (filter toggles, print and save faces, play and stop, colour-scheme swatches, the splash).
#pragma once

#include "UiTypes.h"

#include <QColor>
#include <QPixmap>

class QWidget;

namespace ConsoleLook
{
inline QColor ToColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The report lists of the dialogs: background and text background RGB(226,228,235), text
// RGB(20,20,20).
constexpr COLORREF kListBackground = RGB(226, 228, 235);
constexpr COLORREF kListText = RGB(20, 20, 20);
// The flat list header.
constexpr COLORREF kHeaderBackground = RGB(101, 119, 147);

// The background picture of a colour scheme (the shared library's 899, 1016, 1017, 1018).
QPixmap Background(int nColorOption);
// A picture of the console's own by its id (see ConsoleLook.cpp for the ids drawn); a null
// pixmap for an unknown id.
QPixmap Bitmap(int nID);

// Gives a dialog the product icon and the light window colour of the shared windows.
void PrepareDialog(QWidget* dialog);
} // namespace ConsoleLook
