#pragma once
// TBitmap: a picture in memory, in one of the pixel formats a BMP file can
// hold, with its rows addressed directly.
//
// Contract:
// - A new bitmap is empty (0 x 0) and has the default format, 32 bits per
//   pixel, which holds every colour.
// - Rows are stored top row first, each Stride() bytes apart (a multiple of 4,
//   the row size of a BMP file), so a row can be written to or wrapped by a
//   display image without conversion.
// - Resizing keeps the pixel format; pixels that exist before and after keep
//   their place and colour (anchored top-left), new pixels are white. While
//   either side is 0 the bitmap holds no pixels.
// - Raw pixel values: the palette index for 1, 4 and 8 bits; the 16-bit
//   little-endian word; for 24 bits B | G << 8 | R << 16 (the byte order of
//   the row); the 32-bit little-endian word.
// - Palette entries past the end of a short palette read as black.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/Color.h"
#include "picture/PixelMemory.h"

namespace tilora {

class TCanvas;

// Bit-field masks of a 16- or 32-bit picture. All zero means the plain
// layout: 5-5-5 for 16 bits, bytes B, G, R, unused for 32 bits.
struct TColorMasks {
    uint32_t Red = 0, Green = 0, Blue = 0;
    constexpr bool IsNone() const { return Red == 0 && Green == 0 && Blue == 0; }
    friend constexpr bool operator==(const TColorMasks&, const TColorMasks&) = default;
};

struct TPixelFormat {
    int BitsPerPixel = 32;        // 1, 4, 8, 16, 24 or 32
    std::vector<TColor> Palette;  // 1, 4 and 8 bits: at most 2^bits entries
    TColorMasks Masks;            // 16 and 32 bits: explicit bit fields, or none
    bool Os2Header = false;       // read from a 12-byte BMP header; saved that way again
    // 32 bits without masks: the fourth byte is the pixel's opacity (0
    // transparent, 255 opaque), read from a PNG with alpha and saved to PNG
    // as alpha again. It is never applied to the colours: every picture is
    // shown and saved to BMP and JPEG as its colours alone, the fourth byte
    // of a 32-bit BMP kept as it is. Without the flag a PNG gets no alpha.
    bool Alpha = false;

    static TPixelFormat Default() { return {}; }
    static TPixelFormat Indexed(int bits, std::vector<TColor> palette) {
        return {bits, std::move(palette), {}, false, false};
    }
    static TPixelFormat Direct(int bits, TColorMasks masks = {}) { return {bits, {}, masks, false, false}; }
    static TPixelFormat WithAlpha() { return {32, {}, {}, false, true}; }

    bool HasPalette() const { return BitsPerPixel <= 8; }
    friend bool operator==(const TPixelFormat&, const TPixelFormat&) = default;
};

// True for the bit counts a TBitmap can hold.
bool IsValidBitCount(int bits);

// Bytes in one stored row: width * bits rounded up to whole 32-bit words.
// Returns 0 when the result would not fit in size_t-sized arithmetic (never
// for sizes that pass the pixel budget).
size_t RowStride(int64_t width, int bits);

// Pictures larger than this many pixels are refused by every reader.
inline constexpr int64_t kMaxPixels = int64_t(1) << 28;

class TBitmap {
public:
    TBitmap();
    explicit TBitmap(TPixelFormat format);
    // A white bitmap of the given size.
    TBitmap(int32_t width, int32_t height, TPixelFormat format = TPixelFormat::Default());
    // For readers that fill every row themselves: the pixels start undefined.
    static TBitmap Uninitialized(int32_t width, int32_t height, TPixelFormat format);

    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;
    ~TBitmap();

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    TSize Size() const { return {width_, height_}; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    TRect Bounds() const { return {0, 0, width_, height_}; }

    // The resize rule of the contract above. Negative sizes count as 0.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);

    const TPixelFormat& Format() const { return format_; }
    int BitsPerPixel() const { return format_.BitsPerPixel; }

    size_t Stride() const { return stride_; }
    uint8_t* ScanLine(int32_t y) { return pixels_.get() + size_t(y) * stride_; }
    const uint8_t* ScanLine(int32_t y) const { return pixels_.get() + size_t(y) * stride_; }
    uint8_t* Bits() { return pixels_.get(); }
    const uint8_t* Bits() const { return pixels_.get(); }

    // Colour of a raw pixel value of this format, and the raw value of the
    // nearest colour this format holds (exact for a colour it holds; in a
    // palette, the first entry of that colour).
    TColor RawToColor(uint32_t raw) const;
    uint32_t ColorToRaw(TColor color) const;
    // The raw values of black and white in this format.
    uint32_t BlackRaw() const { return blackRaw_; }
    uint32_t WhiteRaw() const { return whiteRaw_; }

    TCanvas Canvas();

private:
    struct Channel {
        uint32_t mask = 0;
        int shift = 0;
        uint32_t max = 0;  // mask >> shift
    };

    void Allocate(int32_t width, int32_t height);
    void Resize(int32_t width, int32_t height);
    void PrepareCodec();
    void FillRows(int32_t fromY, int32_t toY, uint32_t raw);

    TPixelFormat format_;
    int32_t width_ = 0, height_ = 0;
    size_t stride_ = 0;
    TPixelMemory pixels_;

    Channel red_, green_, blue_;  // 16 and 32 bits
    bool plain32_ = true;         // 32 bits without masks: bytes B, G, R, unused
    uint32_t blackRaw_ = 0, whiteRaw_ = 0;
};

}  // namespace tilora
