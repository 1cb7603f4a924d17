#pragma once
// Windows BMP files.
//
// Reading accepts the "BM" signature with a 12-byte (OS/2) header or a
// header of 40 bytes or more, one plane, 1, 4, 8, 16, 24 or 32 bits per
// pixel, uncompressed, RLE8, RLE4 or bit fields; rows bottom-up or top-down.
// Pictures keep their own format, palette and masks; RLE pictures expand
// into the default format. Zero bytes read as an empty picture. Rows that
// end early keep the rows present. Everything else, and every picture over
// kMaxPixels, throws EError.
//
// Writing produces the picture at its own format (see the .cpp for the
// exact layout); an empty picture writes no bytes.
#include <cstdint>
#include <span>

#include "picture/Bitmap.h"
#include "picture/ByteSink.h"

namespace tilora {

TBitmap ReadBmp(std::span<const uint8_t> data);
void WriteBmp(const TBitmap& bitmap, TByteSink& sink);

} // namespace tilora
