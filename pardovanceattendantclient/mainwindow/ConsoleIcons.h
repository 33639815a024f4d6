// The pictures of the main window: the window's own artwork by resource id, the state picture of
// an extension tile with its dial number drawn on it, the pictures of remote extensions and ring
// groups, and the icons of the lines list.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

namespace ConsoleIcons
{
// A picture of the window's artwork by its resource id; a null pixmap for an unknown id. With a
// device pixel ratio above 1 the picture drawn for ratio 2 where the artwork has one.
QPixmap Bitmap(int id, qreal ratio = 1.0);

// The width code of the state pictures (50, 56 or 62), chosen by the list filling.
void SetIconWidth(int iconWidth);
int GetIconWidth();

// The state picture with the dial number in its lower right corner: "Arial" bold in
// RGB(95, 95, 95), 18 pixels high where it fits beside the picture's pictogram (TileGeometry).
QPixmap CreateBitmapForDialNumber(int stateBitmapId, const QString& dialNumber);

// Where the parts of a tile go, in the picture's pixels: the pictogram at the left, the dial
// number at the lower right and the chat mark at the upper right, none over another. The number
// is drawn 18 pixels high where that fits beside the pictogram and below the mark, smaller where
// it would not (a long number, or a font wider than Arial).
struct CTileGeometry
{
    QRectF picture;
    QRectF number; // the number's ink
    QRectF dot;
    int numberPixelSize = 18;
    QPointF baseline; // where the number's text starts
};
CTileGeometry TileGeometry(int pictureWidth, const QString& dialNumber, qreal ratio = 1.0);
// The tile drawn for the device pixel ratio: the state picture, the dial number and, when online,
// the chat mark, placed as TileGeometry says.
QPixmap TilePicture(int stateBitmapId, const QString& dialNumber, bool online, qreal ratio = 1.0);

// The image of a lines-list row (0 idle, 1 and 2 ringing phases, 3 busy, 4 not registered).
QPixmap LineIcon(int image);

// The same pictures as icons for the lists' models: one icon object per picture, made once, so
// that showing a row again costs no drawing and an unchanged picture is the same icon. The image
// key of an extension list's row is the group base + URL id for a local extension, the URL id for
// a remote extension or ring group, 0 for none.
QIcon ExtensionTileIcon(int imageKey, int url, int dialNumber, bool online);
QIcon LineTileIcon(int image);
} // namespace ConsoleIcons
