/*
 * Builds the pixel metrics for a screen resolution. Each call starts from a default-constructed
 * object, so scaling does not compound over calls; proportional values are scaled first and tile
 * values are then chosen by resolution range.
 */
#include "LayoutMetrics.h"

namespace
{
constexpr int BASE_DPI = 96;

int Scaled(int value, int dpi)
{
    // Truncates: 770 at 120 dots per inch is 962.5 and becomes 962.
    return static_cast<int>(static_cast<double>(value) * dpi / BASE_DPI);
}
} // namespace

CLayoutMetrics ScaleLayoutMetrics(int dpi)
{
    if (dpi <= 0)
        dpi = BASE_DPI;
    CLayoutMetrics metrics;
    metrics.m_nDpi = dpi;
    metrics.m_nMinWindowWidth = Scaled(metrics.m_nMinWindowWidth, dpi);
    metrics.m_nMaxWindowWidth = metrics.m_nMinWindowWidth;
    metrics.m_nLinesListWidth = Scaled(metrics.m_nLinesListWidth, dpi);
    metrics.m_nLinesPanelMinHeight = Scaled(metrics.m_nLinesPanelMinHeight, dpi);
    metrics.m_nLinesListMargin = Scaled(metrics.m_nLinesListMargin, dpi);
    metrics.m_nExtensionTileHeight = Scaled(metrics.m_nExtensionTileHeight, dpi);
    metrics.m_nExtensionTileSpacing = Scaled(metrics.m_nExtensionTileSpacing, dpi);
    metrics.m_nResourceListWidth = Scaled(metrics.m_nResourceListWidth, dpi);
    metrics.m_nCurrentCallsListWidth = Scaled(metrics.m_nCurrentCallsListWidth, dpi);
    for (int& width : metrics.m_currentCallsColumnWidths)
        width = Scaled(width, dpi);
    metrics.m_nPanelFrameWidth = Scaled(metrics.m_nPanelFrameWidth, dpi);
    metrics.m_nMenuBarToggleX = Scaled(metrics.m_nMenuBarToggleX, dpi);
    metrics.m_nLinesButtonsX = Scaled(metrics.m_nLinesButtonsX, dpi);
    metrics.m_nMaxResourceListHeight = Scaled(metrics.m_nMaxResourceListHeight, dpi);
    if (dpi > BASE_DPI)
        metrics.m_nLineTileWidth = Scaled(metrics.m_nLineTileWidth, dpi);

    // These values are steps, not proportions. At 144 dots per inch nine tiles of 120 take 1080 of
    // the list's 1119 pixels. Up to 120 the row height stays at 19.
    if (dpi > 120)
    {
        metrics.m_nLinesRowHeight = 25;
        metrics.m_nLineTileHeight = 21;
        metrics.m_nExtensionTileWidth = 120;
        metrics.m_nExtensionTilesPerRow = 9;
    }
    else if (dpi > BASE_DPI)
    {
        metrics.m_nExtensionTileWidth = 111;
    }
    return metrics;
}
