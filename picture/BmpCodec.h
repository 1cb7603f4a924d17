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
// Details of reading:
// - The colour table lies between the headers and the pixel offset. A
//   Windows header's entry count (0: a full table) is cut to the full table
//   and to the room before the pixels; an OS/2 table fills that room, up to
//   the full table. A palette format without a single entry fails.
// - Bit-field masks are read at offset 54 (after a 40-byte header, inside
//   longer ones); each must be one run of bits inside the pixel, not all 0.
//   Alpha masks are ignored. Tables in 16-, 24- and 32-bit files are skipped.
// - Rows missing at the end of the data are white; so are pixels an RLE
//   stream leaves undefined. RLE runs and moves past the right edge are
//   dropped (no wrap); past the last row, or at the end of the data, the
//   decoding stops with what it has.
// - Row padding, and unused low bits of a last partial byte, read as 0.
//
// Writing produces the picture at its own format (see the .cpp for the
// exact layout), bottom row first, streamed row by row to the sink; an empty
// picture writes no bytes.
#include <cstdint>
#include <span>

#include "picture/Bitmap.h"
#include "picture/ByteSink.h"

namespace tilora {

TBitmap ReadBmp(std::span<const uint8_t> data);
void WriteBmp(const TBitmap& bitmap, TByteSink& sink);

} // namespace tilora
