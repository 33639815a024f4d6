// Pixel metrics of the console main window. The values are those of a 96 dots-per-inch screen;
// ScaleLayoutMetrics turns them into the screen's resolution once at start-up.
#pragma once

#include <array>

struct CLayoutMetrics
{
    int m_nDpi = 96;
    int m_nMinWindowWidth = 770;
    // Equal to the minimum width, so the window can only be stretched vertically.
    int m_nMaxWindowWidth = 770;
    int m_nLinesListWidth = 720;
    int m_nLinesPanelMinHeight = 38;
    // Height of one row of eight lines in the lines list.
    int m_nLinesRowHeight = 19;
    // Added once to the height of a lines list that is not empty.
    int m_nLinesListMargin = 6;
    // Vertical distance between rows of tiles in the resource lists.
    int m_nExtensionTileHeight = 56;
    // The y of the first row of tiles; added to the y of every row.
    int m_nExtensionTileSpacing = 10;
    // Horizontal distance between the tiles of a row.
    int m_nExtensionTileWidth = 91;
    int m_nExtensionTilesPerRow = 8;
    int m_nResourceListWidth = 746;
    int m_nCurrentCallsListWidth = 718;
    std::array<int, 6> m_currentCallsColumnWidths{100, 190, 150, 80, 195, 0};
    int m_nPanelFrameWidth = 743;
    int m_nMenuBarToggleX = 722;
    int m_nLinesButtonsX = 722;
    // Upper bound of the resource lists' height, and through it of the window's height.
    int m_nMaxResourceListHeight = 466;
    // Horizontal and vertical distance between lines in the lines list.
    int m_nLineTileWidth = 88;
    int m_nLineTileHeight = 17;
};

// The metrics at the screen's horizontal resolution (dots per inch). Proportional metrics are
// multiplied by dpi / 96 and truncated; the tile metrics take fixed values above 96 and above 120
// dots per inch. A resolution that is not positive is taken as 96.
CLayoutMetrics ScaleLayoutMetrics(int dpi);
