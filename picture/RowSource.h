#pragma once
// A picture handed to a writer row by row, without having to exist whole:
// the loaded picture seen through a tile map, say. Writers take one of these
// so that a mixed picture can be saved straight from the picture it came
// from.
//
// Contract:
// - Rows are asked for each once, from one thread at a time, in the order
//   the file wants them: top row first for JPEG, bottom row first for BMP.
// - Row(y, pieces) appends to `pieces` spans that together hold row y's used
//   bytes, (Width * BitsPerPixel + 7) / 8, in the layout a TBitmap of Format
//   keeps them; bits past the width in a last partial byte may be anything.
//   The spans stay valid until the next call of Row, or, when Lasting is
//   set, as long as the source: a writer may then gather many rows into one
//   system call without copying them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "picture/Bitmap.h"

namespace tilora {

using TRowPieces = std::vector<std::span<const uint8_t>>;

struct TRowSource {
    TSize Size;
    TPixelFormat Format;
    std::function<void(int32_t y, TRowPieces& pieces)> Row;
    bool Lasting = false;

    bool Empty() const { return Size.Width <= 0 || Size.Height <= 0; }
};

// The bytes of a row: how many Row must hand over.
inline size_t UsedRowBytes(int32_t width, int bits) { return (size_t(width) * size_t(bits) + 7) / 8; }

// Copies a row's pieces one after another to `to`, which takes the row's
// `used` bytes; a source that hands over more or fewer is at fault.
inline void CopyRowPieces(const TRowPieces& pieces, uint8_t* to, size_t used) {
    size_t at = 0;
    for (const auto piece : pieces) {
        if (piece.size() > used - at) throw std::logic_error("a row source gave a row too long");
        std::memcpy(to + at, piece.data(), piece.size());
        at += piece.size();
    }
    if (at != used) throw std::logic_error("a row source gave a row too short");
}

// A bitmap as a row source: each row is one piece of its own memory. The
// bitmap must outlive the source.
inline TRowSource RowsOf(const TBitmap& bitmap) {
    return {bitmap.Size(), bitmap.Format(),
            [&bitmap](int32_t y, TRowPieces& pieces) {
                pieces.emplace_back(bitmap.ScanLine(y), UsedRowBytes(bitmap.Width(), bitmap.BitsPerPixel()));
            },
            true};
}

}  // namespace tilora
