#include "picture/BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "picture/Error.h"
#include "picture/PixelAccess.h"

// File layout written (Windows form):
//   file header, 14 bytes: "BM", file size, two reserved words 0, pixel offset
//   info header, 40 bytes: width, height (positive: rows bottom-up), 1 plane,
//     bit count, BI_RGB or BI_BITFIELDS, image size, resolution 0 x 0,
//     colour-table entries (the palette size), 0 important colours
//   12 bytes of red, green and blue masks: BI_BITFIELDS only (16 or 32 bits
//     with explicit masks)
//   colour table, 4 bytes an entry (B, G, R, 0): 1, 4 and 8 bits only
//   rows, bottom row first, each padded with zero bytes to 4 bytes
// Pictures read from an OS/2 file get the 12-byte header again (size, 16-bit
// width and height, planes, bit count) with 3-byte table entries, unless a
// side exceeds 65535 or the picture has masks, which that form cannot hold.

namespace tilora {

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kOs2HeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// Where the three masks of a bit-field file lie: straight after a 40-byte
// header, or inside every longer header at the same place.
constexpr size_t kMasksOffset = kFileHeaderSize + kInfoHeaderSize;

[[noreturn]] void Fail(const std::string& why) { throw EError("invalid bitmap: " + why); }

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct THeader {
    int32_t width = 0, height = 0;  // height > 0
    bool topDown = false;
    uint32_t compression = kBiRgb;
    uint64_t pixelsOffset = 0;      // within the data
    TPixelFormat format;            // what the picture keeps (RLE: the palette to expand)
};

// A mask must be one run of bits inside the pixel.
bool ValidMask(uint32_t mask, int bits) {
    if (bits == 16 && mask > 0xFFFF) return false;
    if (mask == 0) return true;
    const uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

THeader ParseHeader(std::span<const uint8_t> data) {
    const uint8_t* d = data.data();
    const uint64_t size = data.size();
    if (size < kFileHeaderSize + 4 || d[0] != 'B' || d[1] != 'M') Fail("no BM file header");

    THeader h;
    const uint64_t offBits = U32(d + 10);
    const uint32_t headerSize = U32(d + 14);
    const bool os2 = headerSize == kOs2HeaderSize;
    if (!os2 && headerSize < kInfoHeaderSize) Fail("unsupported header size " + std::to_string(headerSize));
    if (kFileHeaderSize + uint64_t(headerSize) > size) Fail("header past the end of the file");
    const uint8_t* info = d + kFileHeaderSize;

    int64_t width, height;
    int planes, bits;
    uint32_t clrUsed = 0;
    if (os2) {
        width = U16(info + 4);
        height = U16(info + 6);
        planes = U16(info + 8);
        bits = U16(info + 10);
    } else {
        width = int32_t(U32(info + 4));
        height = int32_t(U32(info + 8));
        planes = U16(info + 12);
        bits = U16(info + 14);
        h.compression = U32(info + 16);
        clrUsed = U32(info + 32);
    }
    if (planes != 1) Fail("planes must be 1");
    if (!IsValidBitCount(bits)) Fail("unsupported bit count " + std::to_string(bits));
    if (width <= 0 || height == 0) Fail("empty or negative size");
    h.topDown = height < 0;
    height = height < 0 ? -height : height;  // int64: INT32_MIN negates safely
    if (width * height > kMaxPixels) Fail("too many pixels");
    h.width = int32_t(width);
    h.height = int32_t(height);

    switch (h.compression) {
    case kBiRgb: break;
    case kBiRle8:
        if (bits != 8) Fail("RLE8 needs 8 bits per pixel");
        break;
    case kBiRle4:
        if (bits != 4) Fail("RLE4 needs 4 bits per pixel");
        break;
    case kBiBitfields:
        if (bits != 16 && bits != 32) Fail("bit fields need 16 or 32 bits per pixel");
        break;
    default: Fail("unsupported compression " + std::to_string(h.compression));
    }

    // The pixels may not start inside the headers; the colour table lies
    // between the headers and the pixels.
    uint64_t headersEnd = kFileHeaderSize + headerSize;
    if (h.compression == kBiBitfields) headersEnd = std::max<uint64_t>(headersEnd, kMasksOffset + 12);
    if (offBits < headersEnd || offBits > size) Fail("pixel offset outside the file");
    h.pixelsOffset = offBits;

    h.format.BitsPerPixel = bits;
    h.format.Os2Header = os2;
    if (h.compression == kBiBitfields) {
        const TColorMasks masks{U32(d + kMasksOffset), U32(d + kMasksOffset + 4), U32(d + kMasksOffset + 8)};
        if (masks.IsNone() || !ValidMask(masks.Red, bits) || !ValidMask(masks.Green, bits) ||
            !ValidMask(masks.Blue, bits))
            Fail("invalid bit-field masks");
        h.format.Masks = masks;
    }
    if (bits <= 8) {
        // The table ends where the pixels begin. OS/2 headers have no entry
        // count, so the room left is the count; a Windows count of 0 means
        // a full table, and a count past the full table is cut to it.
        const uint64_t entrySize = os2 ? 3 : 4;
        uint64_t count = uint64_t(1) << bits;
        if (!os2 && clrUsed != 0) count = std::min<uint64_t>(count, clrUsed);
        count = std::min(count, (offBits - headersEnd) / entrySize);
        if (count == 0) Fail("no colour table");
        const uint8_t* table = d + headersEnd;
        h.format.Palette.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = table + i * entrySize;
            h.format.Palette[i] = RGBColor(e[2], e[1], e[0]);
        }
    }
    return h;
}

// Uncompressed rows, copied as they are: the bitmap keeps the file's row
// layout. Missing rows at the end of the data stay white.
TBitmap ReadRows(std::span<const uint8_t> data, const THeader& h) {
    const int bits = h.format.BitsPerPixel;
    const size_t stride = RowStride(h.width, bits);
    const uint64_t available = data.size() - h.pixelsOffset;
    const int32_t present = int32_t(std::min<uint64_t>(uint64_t(h.height), available / stride));
    TBitmap bitmap = present == h.height ? TBitmap::Uninitialized(h.width, h.height, h.format)
                                         : TBitmap(h.width, h.height, h.format);

    // Bytes that hold pixels; the rest of a row, and unused low bits of a
    // last partial byte, are cleared so the padding we keep is zero.
    const uint64_t rowBits = uint64_t(h.width) * uint64_t(bits);
    const size_t used = size_t((rowBits + 7) / 8);
    const uint8_t lastMask = rowBits % 8 ? uint8_t(0xFF << (8 - rowBits % 8)) : 0xFF;
    const uint8_t* src = data.data() + h.pixelsOffset;
    for (int32_t r = 0; r < present; ++r, src += stride) {
        uint8_t* dst = bitmap.ScanLine(h.topDown ? r : h.height - 1 - r);
        std::memcpy(dst, src, used);
        dst[used - 1] &= lastMask;
        std::memset(dst + used, 0, stride - used);
    }
    return bitmap;
}

// RLE8 and RLE4 expand into the default format through the palette. Pixels
// the stream never sets stay white; runs and moves past the right edge are
// dropped, past the last row end the decoding, and so does the end of the
// data.
TBitmap ReadRle(std::span<const uint8_t> data, const THeader& h) {
    TBitmap bitmap(h.width, h.height, TPixelFormat::Default());
    uint32_t raw[256];
    const auto& palette = h.format.Palette;
    for (size_t i = 0; i < 256; ++i) raw[i] = i < palette.size() ? bitmap.ColorToRaw(palette[i]) : bitmap.BlackRaw();

    const bool four = h.compression == kBiRle4;
    const uint8_t* p = data.data() + h.pixelsOffset;
    const uint8_t* const end = data.data() + data.size();
    const int64_t width = h.width, height = h.height;
    int64_t x = 0, y = 0;  // y counts stored rows, first stored row 0
    using Row = TPixelRow<32>;
    uint8_t* row = nullptr;
    auto selectRow = [&] { row = y < height ? bitmap.ScanLine(int32_t(h.topDown ? y : height - 1 - y)) : nullptr; };
    selectRow();

    while (row && end - p >= 2) {
        const uint8_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {  // a run of one index, or for RLE4 two alternating
            const int64_t n = std::min<int64_t>(count, std::max<int64_t>(width - x, 0));
            const uint32_t pair[2] = {raw[four ? value >> 4 : value], raw[four ? value & 0x0F : value]};
            for (int64_t i = 0; i < n; ++i) Row::Set(row, int32_t(x + i), pair[i & 1]);
            x += count;
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
            selectRow();
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and up
            if (end - p < 2) break;
            x += p[0];
            y += p[1];
            p += 2;
            selectRow();
        } else {  // literal indices, padded to a 16-bit boundary
            const int64_t bytes = four ? (value + 1) / 2 : value;
            const int64_t have = std::min<int64_t>(bytes, end - p);
            const int64_t pixels = std::min<int64_t>(value, four ? have * 2 : have);
            for (int64_t i = 0; i < pixels; ++i, ++x) {
                if (x >= width) continue;
                const uint8_t b = p[four ? i / 2 : i];
                Row::Set(row, int32_t(x), raw[four ? ((i & 1) ? b & 0x0F : b >> 4) : b]);
            }
            if (have < bytes) break;
            p += std::min<int64_t>(bytes + (bytes & 1), end - p);
        }
    }
    return bitmap;
}

} // namespace

TBitmap ReadBmp(std::span<const uint8_t> data) {
    if (data.empty()) return TBitmap();
    try {
        const THeader h = ParseHeader(data);
        if (h.compression == kBiRle8 || h.compression == kBiRle4) return ReadRle(data, h);
        return ReadRows(data, h);
    } catch (const std::bad_alloc&) {
        throw EError("not enough memory for the bitmap");
    }
}

namespace {

class THeaderWriter {
public:
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    std::vector<uint8_t> bytes;
};

} // namespace

void WriteBmp(const TBitmap& bitmap, TByteSink& sink) {
    if (bitmap.Empty()) return;
    const TPixelFormat& format = bitmap.Format();
    const int bits = format.BitsPerPixel;
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    const bool fields = (bits == 16 || bits == 32) && !format.Masks.IsNone();
    const bool os2 = format.Os2Header && !fields && width <= 0xFFFF && height <= 0xFFFF;

    // A palette picture always gets a table, if only one black entry: a
    // count of 0 would mean a full table to a reader.
    std::vector<TColor> table;
    if (format.HasPalette()) table = format.Palette.empty() ? std::vector<TColor>{clBlack} : format.Palette;

    const size_t stride = bitmap.Stride();
    const uint64_t imageSize = uint64_t(stride) * uint64_t(height);
    const uint64_t offBits = kFileHeaderSize + (os2 ? kOs2HeaderSize : kInfoHeaderSize) + (fields ? 12 : 0) +
                             table.size() * (os2 ? 3 : 4);
    const uint64_t fileSize = offBits + imageSize;
    if (fileSize > std::numeric_limits<uint32_t>::max()) throw EError("picture too large for a bitmap file");

    sink.Expect(size_t(fileSize));
    THeaderWriter w;
    w.bytes.reserve(size_t(offBits));
    w.U8('B');
    w.U8('M');
    w.U32(uint32_t(fileSize));
    w.U32(0);
    w.U32(uint32_t(offBits));
    if (os2) {
        w.U32(kOs2HeaderSize);
        w.U16(uint32_t(width));
        w.U16(uint32_t(height));
        w.U16(1);
        w.U16(uint32_t(bits));
    } else {
        w.U32(kInfoHeaderSize);
        w.U32(uint32_t(width));
        w.U32(uint32_t(height));
        w.U16(1);
        w.U16(uint32_t(bits));
        w.U32(fields ? kBiBitfields : kBiRgb);
        w.U32(uint32_t(imageSize));
        w.U32(0);
        w.U32(0);
        w.U32(uint32_t(table.size()));
        w.U32(0);
        if (fields) {
            w.U32(format.Masks.Red);
            w.U32(format.Masks.Green);
            w.U32(format.Masks.Blue);
        }
    }
    for (const TColor c : table) {
        w.U8(BlueOf(c));
        w.U8(GreenOf(c));
        w.U8(RedOf(c));
        if (!os2) w.U8(0);
    }
    sink.Write(w.bytes.data(), w.bytes.size());

    // Rows go out straight from the bitmap. One whose padding (or unused
    // low bits of a last partial byte) is not zero goes through a cleaned copy.
    const uint64_t rowBits = uint64_t(width) * uint64_t(bits);
    const size_t used = size_t((rowBits + 7) / 8);
    const uint8_t lastMask = rowBits % 8 ? uint8_t(0xFF << (8 - rowBits % 8)) : 0xFF;
    std::vector<uint8_t> clean;
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = bitmap.ScanLine(y);
        bool dirty = (row[used - 1] & ~lastMask) != 0;
        for (size_t i = used; i < stride; ++i) dirty |= row[i] != 0;
        if (dirty) {
            clean.assign(row, row + used);
            clean.back() &= lastMask;
            clean.resize(stride, 0);
            row = clean.data();
        }
        sink.Write(row, stride);
    }
}

} // namespace tilora
