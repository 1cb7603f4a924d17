#include "picture/Canvas.h"

#include <cmath>
#include <cstring>

#include "picture/PixelAccess.h"

namespace tilora {

namespace {

bool SameLayout(const TBitmap& a, const TBitmap& b) {
    const TPixelFormat& fa = a.Format();
    const TPixelFormat& fb = b.Format();
    return fa.BitsPerPixel == fb.BitsPerPixel && fa.Masks == fb.Masks && (!fa.HasPalette() || fa.Palette == fb.Palette);
}

uint32_t RawAt(const TBitmap& b, int32_t x, int32_t y) {
    return DispatchBits(b.BitsPerPixel(),
                        [&](auto bits) { return TPixelRow<decltype(bits)::value>::Get(b.ScanLine(y), x); });
}

// Raw values from `count` source pixels starting at (sx, y) written to
// (dx, dy); source pixels outside the source are black.
template <int Bits>
void CopyRowRaw(TBitmap& dst, int32_t dx, int32_t dy, const TBitmap& src, int32_t sx, int32_t sy, int32_t count) {
    using Row = TPixelRow<Bits>;
    uint8_t* out = dst.ScanLine(dy);
    const uint32_t black = dst.BlackRaw();
    if (sy < 0 || sy >= src.Height()) {
        for (int32_t i = 0; i < count; ++i) Row::Set(out, dx + i, black);
        return;
    }
    const uint8_t* in = src.ScanLine(sy);
    int32_t i = 0;
    for (; i < count && sx + i < 0; ++i) Row::Set(out, dx + i, black);
    const int32_t inside = int32_t(std::max<int64_t>(0, std::min<int64_t>(count, int64_t(src.Width()) - sx) - i));
    if constexpr (Bits % 8 == 0) {
        std::memmove(out + size_t(dx + i) * (Bits / 8), in + size_t(sx + i) * (Bits / 8), size_t(inside) * (Bits / 8));
        i += inside;
    } else {
        for (const int32_t end = i + inside; i < end; ++i) Row::Set(out, dx + i, Row::Get(in, sx + i));
    }
    for (; i < count; ++i) Row::Set(out, dx + i, black);
}

// A copy between rectangles of equal size that do not overlap in one bitmap.
void CopyEqualSize(TBitmap& dst, const TRect& d, const TBitmap& src, int32_t srcLeft, int32_t srcTop) {
    const bool raw = SameLayout(dst, src);
    DispatchBits(dst.BitsPerPixel(), [&](auto bits) {
        constexpr int Bits = decltype(bits)::value;
        using Row = TPixelRow<Bits>;
        for (int32_t y = d.Top; y < d.Bottom; ++y) {
            const int32_t sy = srcTop + (y - d.Top);
            if (raw) {
                CopyRowRaw<Bits>(dst, d.Left, y, src, srcLeft, sy, int32_t(d.Width()));
                continue;
            }
            uint8_t* out = dst.ScanLine(y);
            TColor lastColor = clOutside;
            uint32_t lastRaw = dst.BlackRaw();
            for (int32_t x = d.Left; x < d.Right; ++x) {
                const int32_t sx = srcLeft + (x - d.Left);
                TColor c = clBlack;
                if (sx >= 0 && sy >= 0 && sx < src.Width() && sy < src.Height()) c = src.RawToColor(RawAt(src, sx, sy));
                if (c != lastColor) {
                    lastColor = c;
                    lastRaw = dst.ColorToRaw(c);
                }
                Row::Set(out, x, lastRaw);
            }
        }
    });
}

void CopyStretched(TBitmap& dst, const TRect& dest, const TRect& clipped, const TBitmap& src, const TRect& s) {
    const int64_t dw = dest.Width(), dh = dest.Height();
    for (int32_t y = clipped.Top; y < clipped.Bottom; ++y) {
        const int64_t sy = s.Top + (int64_t(y) - dest.Top) * s.Height() / dh;
        for (int32_t x = clipped.Left; x < clipped.Right; ++x) {
            const int64_t sx = s.Left + (int64_t(x) - dest.Left) * s.Width() / dw;
            TColor c = clBlack;
            if (sx >= 0 && sy >= 0 && sx < src.Width() && sy < src.Height())
                c = src.RawToColor(RawAt(src, int32_t(sx), int32_t(sy)));
            const uint32_t raw = dst.ColorToRaw(c);
            DispatchBits(dst.BitsPerPixel(),
                         [&](auto bits) { TPixelRow<decltype(bits)::value>::Set(dst.ScanLine(y), x, raw); });
        }
    }
}

}  // namespace

TColor TCanvas::Pixels(int32_t x, int32_t y) const {
    const TBitmap& b = *bitmap_;
    if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return clOutside;
    return b.RawToColor(RawAt(b, x, y));
}

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
    TBitmap& b = *bitmap_;
    if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
    const uint32_t raw = b.ColorToRaw(color);
    DispatchBits(b.BitsPerPixel(), [&](auto bits) { TPixelRow<decltype(bits)::value>::Set(b.ScanLine(y), x, raw); });
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    tilora::CopyRect(*bitmap_, dest, *source.bitmap_, sourceRect);
}

void CopyRect(TBitmap& dst, const TRect& dest, const TBitmap& src, const TRect& s) {
    if (dest.IsEmpty() || s.IsEmpty()) return;
    const TRect clipped = dest.Intersect(dst.Bounds());
    if (clipped.IsEmpty()) return;

    if (dest.Width() != s.Width() || dest.Height() != s.Height()) {
        if (&dst == &src) {
            // A copy on purpose: the stretch reads the picture it writes.
            const TBitmap copy(src);  // NOLINT(performance-unnecessary-copy-initialization)
            CopyStretched(dst, dest, clipped, copy, s);
        } else {
            CopyStretched(dst, dest, clipped, src, s);
        }
        return;
    }

    const int32_t srcLeft = s.Left + (clipped.Left - dest.Left);
    const int32_t srcTop = s.Top + (clipped.Top - dest.Top);
    const TRect readFrom{srcLeft, srcTop, int32_t(srcLeft + clipped.Width()), int32_t(srcTop + clipped.Height())};
    if (&dst == &src && readFrom.Intersects(clipped) && readFrom != clipped) {
        // Overlapping rectangles of one bitmap: through a temporary.
        TBitmap temp(int32_t(clipped.Width()), int32_t(clipped.Height()), src.Format());
        CopyEqualSize(temp, temp.Bounds(), src, srcLeft, srcTop);
        CopyEqualSize(dst, clipped, temp, 0, 0);
        return;
    }
    if (&dst == &src && readFrom == clipped) return;  // a copy onto itself changes nothing
    CopyEqualSize(dst, clipped, src, srcLeft, srcTop);
}

TBitmap Grey(const TBitmap& picture) {
    TBitmap out(picture.Width(), picture.Height(), TPixelFormat::Direct(24));
    TCanvas to = out.Canvas();
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) {
            const auto v = uint8_t(std::lround(Brightness(picture.RawToColor(RawAt(picture, x, y)))));
            to.SetPixels(x, y, RGBColor(v, v, v));
        }
    return out;
}

}  // namespace tilora
