// Draws the chat window's backgrounds and the pop-up skins into the folder as bmp-<id>.png.
#pragma once

#include <QString>

bool WriteSkinArtwork(const QString& out);
