#pragma once
// Small pictures whose every pixel is different, and a scripted random source.
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

#include "picture/Bitmap.h"
#include "picture/Canvas.h"
#include "tiles/Random.h"

namespace tilora::test {

inline TColor PatternColor(int32_t x, int32_t y) {
    return RGBColor(uint8_t(x * 7 + 1), uint8_t(y * 5 + 2), uint8_t((x * 3) ^ (y * 11)));
}

inline TBitmap PatternBitmap(int32_t w, int32_t h, TPixelFormat format = TPixelFormat::Direct(24)) {
    TBitmap b(w, h, std::move(format));
    TCanvas c = b.Canvas();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) c.SetPixels(x, y, PatternColor(x, y));
    return b;
}

// An 8-bit palette picture whose indices follow the pixel position.
inline TBitmap PalettePattern(int32_t w, int32_t h) {
    std::vector<TColor> pal;
    for (int i = 0; i < 256; ++i) pal.push_back(RGBColor(uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)));
    TBitmap b(w, h, TPixelFormat::Indexed(8, pal));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b.ScanLine(y)[x] = uint8_t(x * 13 + y * 7);
    return b;
}

// A picture with what photographs have at tile scale: smooth shading in
// every channel, a few hard-edged shapes, and no two places alike.
inline TBitmap PhotoLike(int32_t w, int32_t h, TPixelFormat format = TPixelFormat::Direct(24)) {
    TBitmap b(w, h, std::move(format));
    TCanvas canvas = b.Canvas();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            double r = 120 + 90 * std::sin(3.1 * u + 1.7 * v) + 30 * std::cos(9.0 * v * u);
            double g = 110 + 80 * std::cos(2.3 * v - 1.1 * u + 0.5) + 25 * std::sin(7.0 * u);
            double bl = 100 + 70 * std::sin(4.2 * u * v + 2.0 * v) + 20 * std::cos(5.0 * u + 3.0 * v);
            // A disc, a bar and a wedge with sharp borders.
            if ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4)) r = 240, bl -= 60;
            if (y > h * 3 / 4 && x > w / 2) g = 30 + 0.4 * x, bl += 40;
            if (x + y < w / 4) r = 20, g = 60 + y, bl = 200;
            const auto clamp = [](double c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c); };
            canvas.SetPixels(x, y, RGBColor(clamp(r), clamp(g), clamp(bl)));
        }
    return b;
}

inline TColor At(TBitmap& b, int32_t x, int32_t y) { return b.Canvas().Pixels(x, y); }

// Hands out a fixed sequence of draws.
class TScriptedRandom final : public IRandom {
public:
    explicit TScriptedRandom(std::deque<int32_t> draws) : draws_(std::move(draws)) {}
    int32_t Random(int32_t bound) override {
        if (draws_.empty()) throw std::logic_error("no more scripted draws");
        const int32_t v = draws_.front();
        draws_.pop_front();
        if (v < 0 || v >= bound) throw std::logic_error("scripted draw out of bounds");
        return v;
    }
    bool Used() const { return draws_.empty(); }

private:
    std::deque<int32_t> draws_;
};

}  // namespace tilora::test
