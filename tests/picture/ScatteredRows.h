#pragma once
// A row source that is hard on writers: each row is a fresh copy in one
// scratch buffer that the next row overwrites (a writer that keeps a row's
// spans past the next call writes the wrong bytes), cut into pieces of
// changing lengths, empty ones among them, with the bits past the width of
// a last partial byte set.
#include <memory>
#include <vector>

#include "picture/RowSource.h"

namespace tilora::test {

inline TRowSource ScatteredRows(const TBitmap& bitmap) {
    auto scratch = std::make_shared<std::vector<uint8_t>>();
    const size_t used = UsedRowBytes(bitmap.Width(), bitmap.BitsPerPixel());
    const unsigned tailBits = unsigned(uint64_t(bitmap.Width()) * unsigned(bitmap.BitsPerPixel()) % 8);
    return {bitmap.Size(), bitmap.Format(), [&bitmap, scratch, used, tailBits](int32_t y, TRowPieces& pieces) {
                scratch->assign(bitmap.ScanLine(y), bitmap.ScanLine(y) + used);
                if (tailBits) scratch->back() |= uint8_t(0xFF >> tailBits);
                const uint8_t* p = scratch->data();
                size_t left = used, cut = size_t(y) % 5;
                while (left > 0) {
                    const size_t n = std::min(left, cut);
                    pieces.emplace_back(p, n);  // n may be 0
                    p += n;
                    left -= n;
                    cut = cut * 2 + 1;
                }
            }};
}

}  // namespace tilora::test
