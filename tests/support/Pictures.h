#pragma once
// Pictures made up for tests.
#include <cstdint>
#include <utility>

#include "picture/Bitmap.h"
#include "picture/Canvas.h"

namespace tilora::test {

// Pixels that compress badly, so that the JPEG is about as large as the BMP.
inline TBitmap Noise(int32_t w, int32_t h, TPixelFormat format = TPixelFormat::Direct(24)) {
    TBitmap picture(w, h, std::move(format));
    TCanvas canvas(picture);
    uint32_t state = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            canvas.SetPixels(x, y, TColor(state >> 8 & 0xFFFFFF));
        }
    return picture;
}

inline TColor PixelOf(const TBitmap& picture, int32_t x, int32_t y) {
    return TCanvas(const_cast<TBitmap&>(picture)).Pixels(x, y);
}

// True when every pixel of a and b is the same colour.
inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Size() != b.Size()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (PixelOf(a, x, y) != PixelOf(b, x, y)) return false;
    return true;
}

}  // namespace tilora::test
