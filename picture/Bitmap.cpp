#include "picture/Bitmap.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "picture/Canvas.h"
#include "picture/Error.h"
#include "picture/PixelAccess.h"

namespace tilora {

bool IsValidBitCount(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

size_t RowStride(int64_t width, int bits) {
    if (width < 0 || bits <= 0) return 0;
    const uint64_t rowBits = uint64_t(width) * uint64_t(bits);
    if (rowBits / uint64_t(bits) != uint64_t(width)) return 0;
    return size_t(((rowBits + 31) / 32) * 4);
}

namespace {

// 8-bit value of a channel read through a mask: the nearest of 0..255.
uint32_t ScaleTo8(uint32_t value, uint32_t max) {
    if (max == 0) return 0;
    return uint32_t((uint64_t(value) * 255 + max / 2) / max);
}

uint32_t ScaleFrom8(uint32_t value, uint32_t max) { return uint32_t((uint64_t(value) * max + 127) / 255); }

constexpr TColorMasks kDefault16Masks{0x7C00, 0x03E0, 0x001F};

}  // namespace

TBitmap::TBitmap() { PrepareCodec(); }

TBitmap::TBitmap(TPixelFormat format) : format_(std::move(format)) {
    if (!IsValidBitCount(format_.BitsPerPixel)) throw EError("unsupported bit count");
    if (format_.HasPalette() && format_.Palette.size() > (size_t(1) << format_.BitsPerPixel))
        format_.Palette.resize(size_t(1) << format_.BitsPerPixel);
    if (format_.HasPalette() || format_.BitsPerPixel == 24) format_.Masks = {};
    if (format_.BitsPerPixel != 32 || !format_.Masks.IsNone()) format_.Alpha = false;
    PrepareCodec();
}

TBitmap::TBitmap(int32_t width, int32_t height, TPixelFormat format) : TBitmap(std::move(format)) {
    Resize(std::max(width, 0), std::max(height, 0));
}

TBitmap TBitmap::Uninitialized(int32_t width, int32_t height, TPixelFormat format) {
    TBitmap b(std::move(format));
    b.Allocate(std::max(width, 0), std::max(height, 0));
    return b;
}

TBitmap::TBitmap(const TBitmap& other)
    : format_(other.format_),
      width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      red_(other.red_),
      green_(other.green_),
      blue_(other.blue_),
      plain32_(other.plain32_),
      blackRaw_(other.blackRaw_),
      whiteRaw_(other.whiteRaw_) {
    if (other.pixels_) {
        const size_t bytes = stride_ * size_t(height_);
        pixels_ = AllocatePixelMemory(bytes);
        std::memcpy(pixels_.get(), other.pixels_.get(), bytes);
    }
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) {
        TBitmap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept = default;
TBitmap& TBitmap::operator=(TBitmap&& other) noexcept = default;
TBitmap::~TBitmap() = default;

void TBitmap::Allocate(int32_t width, int32_t height) {
    const size_t stride = RowStride(width, format_.BitsPerPixel);
    if (width > 0 && height > 0) {
        if (stride == 0 || size_t(height) > std::numeric_limits<size_t>::max() / stride) throw std::bad_alloc();
        pixels_ = AllocatePixelMemory(stride * size_t(height));
    } else {
        pixels_.reset();
    }
    width_ = width;
    height_ = height;
    stride_ = stride;
}

void TBitmap::SetWidth(int32_t width) { Resize(std::max(width, 0), height_); }
void TBitmap::SetHeight(int32_t height) { Resize(width_, std::max(height, 0)); }

void TBitmap::Resize(int32_t width, int32_t height) {
    if (width == width_ && height == height_) return;
    TPixelMemory oldPixels = std::move(pixels_);
    const int32_t oldWidth = width_, oldHeight = height_;
    const size_t oldStride = stride_;
    try {
        Allocate(width, height);
    } catch (...) {
        pixels_ = std::move(oldPixels);  // a failed resize leaves the picture as it was
        throw;
    }
    if (Empty()) return;

    FillRows(0, height_, whiteRaw_);
    if (!oldPixels) return;
    const int32_t keepRows = std::min(height_, oldHeight);
    const int32_t keepCols = std::min(width_, oldWidth);
    const int bits = format_.BitsPerPixel;
    const size_t wholeBytes = size_t(keepCols) * size_t(bits) / 8;
    for (int32_t y = 0; y < keepRows; ++y) {
        uint8_t* dst = ScanLine(y);
        const uint8_t* src = oldPixels.get() + size_t(y) * oldStride;
        std::memcpy(dst, src, wholeBytes);
        // A sub-byte format may leave a partly kept byte at the end.
        if (bits < 8) {
            DispatchBits(bits, [&](auto b) {
                using Row = TPixelRow<decltype(b)::value>;
                for (int32_t x = int32_t(wholeBytes * 8 / bits); x < keepCols; ++x) Row::Set(dst, x, Row::Get(src, x));
            });
        }
    }
}

void TBitmap::FillRows(int32_t fromY, int32_t toY, uint32_t raw) {
    if (fromY >= toY || width_ == 0) return;
    const int bits = format_.BitsPerPixel;
    // Build one row, then copy it.
    uint8_t* first = ScanLine(fromY);
    std::memset(first, 0, stride_);
    if (bits == 8) {
        std::memset(first, int(raw & 0xFF), size_t(width_));
    } else {
        DispatchBits(bits, [&](auto b) {
            using Row = TPixelRow<decltype(b)::value>;
            for (int32_t x = 0; x < width_; ++x) Row::Set(first, x, raw);
        });
    }
    for (int32_t y = fromY + 1; y < toY; ++y) std::memcpy(ScanLine(y), first, stride_);
}

void TBitmap::PrepareCodec() {
    const int bits = format_.BitsPerPixel;
    plain32_ = bits == 32 && format_.Masks.IsNone();
    TColorMasks masks = format_.Masks;
    if (bits == 16 && masks.IsNone()) masks = kDefault16Masks;
    auto channel = [](uint32_t mask) {
        Channel c;
        c.mask = mask;
        c.shift = mask ? std::countr_zero(mask) : 0;
        c.max = mask >> c.shift;
        return c;
    };
    red_ = channel(masks.Red);
    green_ = channel(masks.Green);
    blue_ = channel(masks.Blue);
    blackRaw_ = ColorToRaw(clBlack);
    whiteRaw_ = ColorToRaw(clWhite);
}

TColor TBitmap::RawToColor(uint32_t raw) const {
    switch (format_.BitsPerPixel) {
    case 1:
    case 4:
    case 8: return raw < format_.Palette.size() ? format_.Palette[raw] & 0xFFFFFF : clBlack;
    case 24: return RGBColor(uint8_t(raw >> 16), uint8_t(raw >> 8), uint8_t(raw));
    case 32:
        if (plain32_) return RGBColor(uint8_t(raw >> 16), uint8_t(raw >> 8), uint8_t(raw));
        [[fallthrough]];
    default:  // 16 bits, and 32 bits with masks
        return RGBColor(uint8_t(ScaleTo8((raw & red_.mask) >> red_.shift, red_.max)),
                        uint8_t(ScaleTo8((raw & green_.mask) >> green_.shift, green_.max)),
                        uint8_t(ScaleTo8((raw & blue_.mask) >> blue_.shift, blue_.max)));
    }
}

uint32_t TBitmap::ColorToRaw(TColor color) const {
    if (color == clOutside) color = clBlack;
    color &= 0xFFFFFF;
    const uint32_t r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    switch (format_.BitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        const auto& pal = format_.Palette;
        uint32_t best = 0;
        int64_t bestDistance = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < pal.size(); ++i) {
            const TColor p = pal[i] & 0xFFFFFF;
            if (p == color) return uint32_t(i);
            const int64_t dr = int64_t(RedOf(p)) - r, dg = int64_t(GreenOf(p)) - g, db = int64_t(BlueOf(p)) - b;
            const int64_t d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = uint32_t(i);
            }
        }
        return best;
    }
    case 24: return b | (g << 8) | (r << 16);
    case 32:
        if (plain32_) return b | (g << 8) | (r << 16);
        [[fallthrough]];
    default:
        return ((ScaleFrom8(r, red_.max) << red_.shift) & red_.mask) |
               ((ScaleFrom8(g, green_.max) << green_.shift) & green_.mask) |
               ((ScaleFrom8(b, blue_.max) << blue_.shift) & blue_.mask);
    }
}

TCanvas TBitmap::Canvas() { return TCanvas(*this); }

}  // namespace tilora
