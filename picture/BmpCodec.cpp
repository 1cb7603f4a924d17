#include "picture/BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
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

[[noreturn]] void Fail(const std::string& why) {
    throw EError("invalid bitmap: " + why, "invalid bitmap header: " + why);
}
[[noreturn]] void OutOfMemory() { throw EError("not enough memory for the bitmap", "out of memory"); }

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A mask must be one run of bits inside the pixel.
bool ValidMask(uint32_t mask, int bits) {
    if (bits == 16 && mask > 0xFFFF) return false;
    if (mask == 0) return true;
    const uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

// A row's bytes beyond its pixels, and the unused low bits of a last
// partial byte: the rows keep the file's layout, and these stay zero.
class TRowPadding {
public:
    TRowPadding(int32_t width, int bits) : stride_(RowStride(width, bits)), used_(UsedRowBytes(width, bits)) {
        const uint64_t rowBits = uint64_t(width) * uint64_t(bits);
        lastMask_ = rowBits % 8 ? uint8_t(0xFF << (8 - rowBits % 8)) : 0xFF;
    }

    void Clear(uint8_t* row) const {
        row[used_ - 1] &= lastMask_;
        std::memset(row + used_, 0, stride_ - used_);
    }

    // Bytes Append may copy for one row: a cleaned last byte and padding.
    static constexpr size_t kMaxCopy = 4;

    // Appends a row's pieces, which hold its used bytes, to `out`, and then
    // what follows them in the file. A last byte with bits past the width
    // goes as a cleaned copy in `copy` (kMaxCopy bytes), the padding behind
    // it; otherwise the padding is shared zeros.
    void Append(const TRowPieces& pieces, std::vector<std::span<const uint8_t>>& out, uint8_t* copy) const {
        size_t total = 0;
        for (const auto piece : pieces) total += piece.size();
        if (total != used_) throw std::logic_error("a row source gave a row of the wrong length");
        for (const auto piece : pieces)
            if (!piece.empty()) out.push_back(piece);
        if (lastMask_ != 0xFF) {
            auto& last = out.back();
            copy[0] = last.back() & lastMask_;
            std::memset(copy + 1, 0, stride_ - used_);
            last = last.first(last.size() - 1);
            if (last.empty()) out.pop_back();
            out.emplace_back(copy, 1 + stride_ - used_);
        } else if (stride_ > used_) {
            out.emplace_back(kZeros, stride_ - used_);
        }
    }

private:
    static constexpr uint8_t kZeros[4] = {};
    size_t stride_, used_;
    uint8_t lastMask_ = 0xFF;
};

}  // namespace

namespace {

// The header's fields as they lie in the file, OS/2 or Windows form.
struct TBmpFields {
    uint64_t OffBits = 0;
    uint32_t HeaderSize = 0;
    bool Os2 = false;
    int64_t Width = 0, Height = 0;
    int Planes = 0, Bits = 0;
    uint32_t Compression = kBiRgb, ClrUsed = 0;
};

// Reads the fields of the first 66 bytes of a file of `size` bytes.
TBmpFields ReadFields(const uint8_t* d, uint64_t size) {
    if (size < kFileHeaderSize + 4 || d[0] != 'B' || d[1] != 'M') Fail("no BM signature");
    TBmpFields f;
    f.OffBits = U32(d + 10);
    f.HeaderSize = U32(d + 14);
    f.Os2 = f.HeaderSize == kOs2HeaderSize;
    if (!f.Os2 && f.HeaderSize < kInfoHeaderSize) Fail("unsupported header size " + std::to_string(f.HeaderSize));
    if (kFileHeaderSize + uint64_t(f.HeaderSize) > size) Fail("header past the end of the file");
    const uint8_t* info = d + kFileHeaderSize;
    if (f.Os2) {
        f.Width = U16(info + 4);
        f.Height = U16(info + 6);
        f.Planes = U16(info + 8);
        f.Bits = U16(info + 10);
    } else {
        f.Width = int32_t(U32(info + 4));
        f.Height = int32_t(U32(info + 8));
        f.Planes = U16(info + 12);
        f.Bits = U16(info + 14);
        f.Compression = U32(info + 16);
        f.ClrUsed = U32(info + 32);
    }
    return f;
}

// Each compression goes with its bit counts.
void CheckCompression(uint32_t compression, int bits) {
    switch (compression) {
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
    default: Fail("unsupported compression " + std::to_string(compression));
    }
}

TColorMasks ReadMasks(const uint8_t* d, int bits) {
    const TColorMasks masks{U32(d + kMasksOffset), U32(d + kMasksOffset + 4), U32(d + kMasksOffset + 8)};
    if (masks.IsNone() || !ValidMask(masks.Red, bits) || !ValidMask(masks.Green, bits) || !ValidMask(masks.Blue, bits))
        Fail("invalid bit-field masks");
    return masks;
}

// The table ends where the pixels begin. OS/2 headers have no entry count,
// so the room left is the count; a Windows count of 0 means a full table,
// and a count past the full table is cut to it. A table past `head` is read
// through `readPast`; nothing without one.
std::optional<std::vector<TColor>> ReadColourTable(std::span<const uint8_t> head, const TBmpFields& f,
                                                   uint64_t headersEnd, const TByteReader& readPast) {
    const uint64_t entrySize = f.Os2 ? 3 : 4;
    uint64_t count = uint64_t(1) << f.Bits;
    if (!f.Os2 && f.ClrUsed != 0) count = std::min<uint64_t>(count, f.ClrUsed);
    count = std::min(count, (f.OffBits - headersEnd) / entrySize);
    if (count == 0) Fail("no colour table");
    // At most 256 entries of 4 bytes.
    uint8_t far[1024];
    const uint8_t* table = head.data() + headersEnd;
    if (headersEnd + count * entrySize > head.size()) {
        if (!readPast) return std::nullopt;
        const std::span<uint8_t> bytes(far, size_t(count * entrySize));
        if (readPast(headersEnd, bytes) < bytes.size()) Fail("colour table past the end of the file");
        table = far;
    }
    std::vector<TColor> palette(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = table + i * entrySize;
        palette[i] = RGBColor(e[2], e[1], e[0]);
    }
    return palette;
}

}  // namespace

std::optional<TBmpHeader> ParseBmpHeader(std::span<const uint8_t> head, uint64_t fileSize, const TDecodeLimits& limits,
                                         const TByteReader& readPast) {
    // Every field but the colour table lies in the first 66 bytes.
    if (head.size() < std::min<uint64_t>(fileSize, kMasksOffset + 12)) return std::nullopt;
    const TBmpFields f = ReadFields(head.data(), fileSize);
    if (f.Planes != 1) Fail(std::to_string(f.Planes) + " planes");
    if (!IsValidBitCount(f.Bits)) Fail("unsupported bit count " + std::to_string(f.Bits));
    if (f.Width <= 0 || f.Height == 0) Fail("size " + std::to_string(f.Width) + " x " + std::to_string(f.Height));
    const int64_t height = f.Height < 0 ? -f.Height : f.Height;  // int64: INT32_MIN negates safely
    if (f.Width * height > limits.MaxPixels)
        throw EError("invalid bitmap: too many pixels", OverPixelLimit(f.Width, height, limits));
    CheckCompression(f.Compression, f.Bits);

    // The pixels may not start inside the headers; the colour table lies
    // between the headers and the pixels.
    uint64_t headersEnd = kFileHeaderSize + f.HeaderSize;
    if (f.Compression == kBiBitfields) headersEnd = std::max<uint64_t>(headersEnd, kMasksOffset + 12);
    if (f.OffBits < headersEnd || f.OffBits > fileSize)
        Fail("pixel offset " + std::to_string(f.OffBits) + " outside " + std::to_string(headersEnd) + ".." +
             std::to_string(fileSize));

    TBmpHeader h;
    h.Width = int32_t(f.Width);
    h.Height = int32_t(height);
    h.TopDown = f.Height < 0;
    h.PixelsOffset = f.OffBits;
    h.Compressed = f.Compression == kBiRle8 || f.Compression == kBiRle4;
    h.Format.BitsPerPixel = f.Bits;
    h.Format.Os2Header = f.Os2;
    if (f.Compression == kBiBitfields) h.Format.Masks = ReadMasks(head.data(), f.Bits);
    if (f.Bits <= 8) {
        auto palette = ReadColourTable(head, f, headersEnd, readPast);
        if (!palette) return std::nullopt;
        h.Format.Palette = std::move(*palette);
    }
    return h;
}

namespace {

// RLE8 and RLE4 expand into the default format through the palette. Pixels
// the stream never sets stay white; runs and moves past the right edge are
// dropped, past the last row end the decoding, and so does the end of the
// data.
TBitmap ReadRle(std::span<const uint8_t> data, const TBmpHeader& h, TWarnings* warnings) {
    TBitmap bitmap(h.Width, h.Height, TPixelFormat::Default());
    uint32_t raw[256];
    const auto& palette = h.Format.Palette;
    for (size_t i = 0; i < 256; ++i) raw[i] = i < palette.size() ? bitmap.ColorToRaw(palette[i]) : bitmap.BlackRaw();

    const bool four = h.Format.BitsPerPixel == 4;
    const uint8_t* p = data.data() + h.PixelsOffset;
    const uint8_t* const end = data.data() + data.size();
    const int64_t width = h.Width, height = h.Height;
    int64_t x = 0, y = 0;  // y counts stored rows, first stored row 0
    using Row = TPixelRow<32>;
    uint8_t* row = nullptr;
    auto selectRow = [&] { row = y < height ? bitmap.ScanLine(int32_t(h.TopDown ? y : height - 1 - y)) : nullptr; };
    selectRow();

    bool ended = false;  // by an end-of-bitmap code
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
            ended = true;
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
            if (have < bytes) {
                p = end;
                break;
            }
            p += std::min<int64_t>(bytes + (bytes & 1), end - p);
        }
    }
    // The data ran out inside the picture, before an end-of-bitmap code:
    // the file was cut short.
    if (row && !ended) AddWarning(warnings, "Premature end of bitmap file: the pixel data end early");
    return bitmap;
}

}  // namespace

// Rows missing from the data stay white; every row read has its padding
// cleared.
TBitmap ReadBmpRows(const TBmpHeader& h, uint64_t fileSize, const TBmpRowReader& read, TWarnings* warnings) {
    try {
        const int bits = h.Format.BitsPerPixel;
        const size_t stride = RowStride(h.Width, bits);
        const uint64_t available = fileSize - std::min(fileSize, h.PixelsOffset);
        const int32_t present = int32_t(std::min<uint64_t>(uint64_t(h.Height), available / stride));
        TBitmap bitmap = present == h.Height ? TBitmap::Uninitialized(h.Width, h.Height, h.Format)
                                             : TBitmap(h.Width, h.Height, h.Format);

        const TRowPadding padding(h.Width, bits);
        auto fileRow = [&](int32_t r) { return bitmap.ScanLine(h.TopDown ? r : h.Height - 1 - r); };
        uint8_t* rows[kBmpRowBatch];
        int32_t filled = 0;  // rows of the file read so far
        while (filled < present) {
            const size_t batch = std::min<size_t>(kBmpRowBatch, size_t(present - filled));
            for (size_t i = 0; i < batch; ++i) rows[i] = fileRow(filled + int32_t(i));
            const size_t got = std::min(batch, read(h.PixelsOffset + uint64_t(filled) * stride, {rows, batch}, stride));
            for (size_t i = 0; i < got; ++i) padding.Clear(rows[i]);
            filled += int32_t(got);
            if (got < batch) break;
        }
        if (filled < present) {
            // The data ended early (a file that shrank while read). A row
            // read in part holds anything, so from there on rows are white.
            const TBitmap white(h.Width, 1, h.Format);
            for (int32_t r = filled; r < present; ++r) std::memcpy(fileRow(r), white.ScanLine(0), stride);
        }
        if (filled < h.Height)
            AddWarning(warnings, "Premature end of bitmap file: " + std::to_string(filled) + " of " +
                                     std::to_string(h.Height) + " rows present");
        return bitmap;
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}

TBitmap ReadBmp(std::span<const uint8_t> data, const TDecodeLimits& limits, TWarnings* warnings) {
    if (data.empty()) return TBitmap();
    try {
        const TBmpHeader h = *ParseBmpHeader(data, data.size(), limits);  // given all of it, it has all it needs
        if (h.Compressed) return ReadRle(data, h, warnings);
        return ReadBmpRows(
            h, data.size(),
            [data](uint64_t offset, std::span<uint8_t* const> rows, size_t rowBytes) {
                const uint8_t* src = data.data() + offset;
                for (uint8_t* row : rows) {
                    std::memcpy(row, src, rowBytes);
                    src += rowBytes;
                }
                return rows.size();
            },
            warnings);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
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

// The headers and colour table of the file for a picture, and its size.
struct TFileStart {
    std::vector<uint8_t> Bytes;
    uint64_t FileSize = 0;
};

TFileStart FileStart(TSize size, const TPixelFormat& format) {
    const int bits = format.BitsPerPixel;
    const int32_t width = size.Width, height = size.Height;
    const bool fields = (bits == 16 || bits == 32) && !format.Masks.IsNone();
    const bool os2 = format.Os2Header && !fields && width <= 0xFFFF && height <= 0xFFFF;

    // A palette picture always gets a table, if only one black entry: a
    // count of 0 would mean a full table to a reader.
    std::vector<TColor> table;
    if (format.HasPalette()) table = format.Palette.empty() ? std::vector<TColor>{clBlack} : format.Palette;

    const uint64_t imageSize = uint64_t(RowStride(width, bits)) * uint64_t(height);
    const uint64_t offBits =
        kFileHeaderSize + (os2 ? kOs2HeaderSize : kInfoHeaderSize) + (fields ? 12 : 0) + table.size() * (os2 ? 3 : 4);
    const uint64_t fileSize = offBits + imageSize;
    if (fileSize > std::numeric_limits<uint32_t>::max()) throw EError("picture too large for a bitmap file");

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
    return {std::move(w.bytes), fileSize};
}

// A row handed over in pieces shorter than this on average is copied into
// one piece first: a gathered write pays per piece, and the scattered
// 100-200-byte pieces of a fine grid cost the kernel more than the copy.
constexpr size_t kSmallPiece = 4096;
// Bytes of such copies one batch may hold.
constexpr size_t kStagingBytes = size_t(1) << 20;

// Hands over the headers, then the rows bottom row first, whole rows a
// batch at a time.
void WritePieces(const TRowSource& source, const TFileStart& start, const std::function<void(TBmpPieces)>& write) {
    const TRowPadding padding(source.Size.Width, source.Format.BitsPerPixel);
    const size_t batchRows = source.Lasting ? kBmpRowBatch : 1;
    const size_t used = UsedRowBytes(source.Size.Width, source.Format.BitsPerPixel);

    std::vector<uint8_t> copies(batchRows * TRowPadding::kMaxCopy);
    std::vector<uint8_t> staging;
    size_t staged = 0;
    std::vector<std::span<const uint8_t>> pieces;
    pieces.reserve(2 * batchRows + 1);
    pieces.emplace_back(start.Bytes);
    TRowPieces row;
    size_t rows = 0;
    for (int32_t y = source.Size.Height - 1; y >= 0; --y) {
        row.clear();
        source.Row(y, row);
        if (row.size() > 1 && used / row.size() < kSmallPiece) {
            if (staging.empty()) staging.resize(std::max(kStagingBytes, used));
            if (staged + used > staging.size()) {
                write(pieces);
                pieces.clear();
                rows = staged = 0;
            }
            uint8_t* to = staging.data() + staged;
            CopyRowPieces(row, to, used);
            row.assign(1, std::span<const uint8_t>(to, used));
            staged += used;
        }
        padding.Append(row, pieces, copies.data() + rows * TRowPadding::kMaxCopy);
        if (++rows == batchRows || y == 0) {
            write(pieces);
            pieces.clear();
            rows = staged = 0;
        }
    }
}

}  // namespace

void WriteBmpPieces(const TRowSource& source, const std::function<void(TBmpPieces)>& write) {
    if (source.Empty()) return;
    WritePieces(source, FileStart(source.Size, source.Format), write);
}

void WriteBmpPieces(const TBitmap& bitmap, const std::function<void(TBmpPieces)>& write) {
    WriteBmpPieces(RowsOf(bitmap), write);
}

void WriteBmp(const TRowSource& source, TByteSink& sink) {
    if (source.Empty()) return;
    const TFileStart start = FileStart(source.Size, source.Format);
    sink.Expect(size_t(start.FileSize));
    WritePieces(source, start, [&sink](TBmpPieces pieces) {
        for (const auto piece : pieces) sink.Write(piece.data(), piece.size());
    });
}

void WriteBmp(const TBitmap& bitmap, TByteSink& sink) { WriteBmp(RowsOf(bitmap), sink); }

}  // namespace tilora
