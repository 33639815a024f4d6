// The pictures of the main window: the window's own artwork by resource id, the state picture of
// an extension tile with its dial number drawn on it, the pictures of remote extensions and ring
// groups, and the icons of the lines list.
#pragma once

#include "ExtensionData.h"

#include <QIcon>
#include <QPixmap>

namespace ConsoleIcons
{
// A picture of the window's artwork by its resource id; a null pixmap for an unknown id.
QPixmap Bitmap(int id);

// The width code of the state pictures (50, 56 or 62), chosen by the list filling.
void SetIconWidth(int iconWidth);
int GetIconWidth();

// The state picture with the dial number in its lower right corner: "Arial" 18 pixels bold in
// RGB(95, 95, 95), right and bottom aligned in the picture's width × 24.
QPixmap CreateBitmapForDialNumber(int stateBitmapId, const QString& dialNumber);

// The tile of a row of an extension list: the row's image key (group base + URL id for a local
// extension, the URL id for a remote extension or ring group, 0 for none) and its record.
QPixmap ExtensionIcon(int imageKey, const CExtensionData& record, bool online);
// The image of a lines-list row (0 idle, 1 and 2 ringing phases, 3 busy, 4 not registered).
QPixmap LineIcon(int image);

// The same pictures as icons for the lists' models: one icon object per picture, made once, so
// that showing a row again costs no drawing and an unchanged picture is the same icon.
QIcon ExtensionTileIcon(int imageKey, int url, int dialNumber, bool online);
QIcon LineTileIcon(int image);
} // namespace ConsoleIcons
