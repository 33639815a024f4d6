/*
 * Writes pixels given row by row from the top, as 0xRRGGBB values, through QImage, which picks the
 * format by the path's suffix.
 */
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
    return image.save(QString::fromStdString(path));
}
