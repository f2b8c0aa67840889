// Writes data/marbletiled.jpg, the image a new FileTexture node shows: a tileable grey
// marble made of sine veins bent by tileable turbulence. The committed file was made
// with it:
//
//   cmake --build build --target make_marbletiled
//   build/bin/make_marbletiled data/marbletiled.jpg
#include "util/noise.h"

#include <QImage>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_marbletiled <output.jpg>\n");
        return 2;
    }
    const int size = 256;
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = float(x) / size;
            const float v = float(y) / size;
            // Both terms repeat with period 1, so the picture tiles.
            const float bend = 4.0f * TileableTurbulence2D(u, v, 5, 2.0f, 0.5f);
            const float vein = 0.5f + 0.5f * std::sin(6.2831853f * (2.0f * u + v) + 6.0f * bend);
            const float shade = 0.55f + 0.45f * std::pow(vein, 0.35f);
            const int g = int(shade * 235.0f);
            image.setPixel(x, y, qRgb(g, g, std::min(255, g + 8)));
        }
    }
    if (!image.save(argv[1], "JPG", 88)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
