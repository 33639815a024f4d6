// The pictures of the main window's lists: the state icon of an extension tile with its dial
// number on it, the icons of remote extensions and ring groups, and the small images of the lines.
#pragma once

#include "ExtensionData.h"

#include <QPixmap>

namespace ConsoleIcons
{
// The tile of a row of an extension list: the row's image key (group base + URL id for a local
// extension, the URL id for a remote extension or ring group, 0 for none) and its record.
QPixmap ExtensionIcon(int imageKey, const CExtensionData& record, bool online);
// The image of a lines-list row (0 idle, 1 and 2 ringing phases, 3 busy, 4 not registered).
QPixmap LineIcon(int image);
} // namespace ConsoleIcons
