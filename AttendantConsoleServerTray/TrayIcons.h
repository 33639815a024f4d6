// The tray monitor's pictures, drawn at build time (artwork/TrayArtworkGenerator.cpp) and compiled
// in as Qt resources.
#pragma once

#include <QIcon>
#include <QPixmap>

// The icon of that resource id (5, 131, 133, 134) at every size drawn; a null icon for other ids.
QIcon LoadTrayIcon(int iconRes);
// The about box's picture (1035).
QPixmap LoadTrayPicture(int pictureRes);
