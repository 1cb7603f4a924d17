#pragma once
// Windows BMP files.
//
// Reading accepts the "BM" signature with a 12-byte (OS/2) header or a
// header of 40 bytes or more, one plane, 1, 4, 8, 16, 24 or 32 bits per
// pixel, uncompressed, RLE8, RLE4 or bit fields; rows bottom-up or top-down.
// Pictures keep their own format, palette and masks; RLE pictures expand
// into the default format. Zero bytes read as an empty picture. Rows that
// end early keep the rows present, with a warning ("Premature end of bitmap
// file: ..."). Everything else, and every picture over
// the limits' pixel count, throws EError; its Reason() names the field at
// fault ("invalid bitmap header: 2 planes") or the limit.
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
//   decoding stops with what it has (with a warning when the data end
//   first, before an end-of-bitmap code).
// - Row padding, and unused low bits of a last partial byte, read as 0.
//
// Writing produces the picture at its own format (see the .cpp for the
// exact layout), bottom row first, streamed row by row to the sink; an empty
// picture writes no bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "picture/Bitmap.h"
#include "picture/ByteReader.h"
#include "picture/ByteSink.h"
#include "picture/DecodeLimits.h"
#include "picture/RowSource.h"
#include "picture/Warnings.h"

namespace tilora {

TBitmap ReadBmp(std::span<const uint8_t> data, const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);
void WriteBmp(const TBitmap& bitmap, TByteSink& sink);

// ---------------------------------------------------------------------------
// The same two in steps, for callers that hold a file rather than its bytes:
// the rows go between the file and the picture's own rows with no copy in
// between. ReadBmp and WriteBmp are built on these, so the rules are one.

// What a file's headers and colour table say.
struct TBmpHeader {
    int32_t Width = 0, Height = 0;
    bool TopDown = false;
    bool Compressed = false;    // RLE: rows do not lie in the file as the picture keeps them
    uint64_t PixelsOffset = 0;  // where the pixels start in the file
    TPixelFormat Format;        // what the picture keeps (RLE: the palette to expand)
};

// Parses `head`, the first bytes of a file of `fileSize` bytes (all of them
// when the file is shorter), with ReadBmp's rules, and throws as ReadBmp
// would for the whole file. A colour table that reaches past `head` (after
// headers that claim to be long) is read through `readPast`, its bytes
// alone, at most 1 KiB whatever the headers claim; without a reader the
// result is then nothing, which cannot happen when `head` is the whole file.
std::optional<TBmpHeader> ParseBmpHeader(std::span<const uint8_t> head, uint64_t fileSize,
                                         const TDecodeLimits& limits = {}, const TByteReader& readPast = {});

// Fills `rows` (in the order they lie in the file, each `rowBytes` long)
// from the file's consecutive rows starting at byte `offset`; returns how
// many it filled whole, in order. Fewer than asked means the data ended.
using TBmpRowReader = std::function<size_t(uint64_t offset, std::span<uint8_t* const> rows, size_t rowBytes)>;

// The picture of an uncompressed file of `fileSize` bytes described by
// `header`, its rows filled by `read` in batches of at most kBmpRowBatch.
// Rows the file does not hold whole stay white, with a warning; padding is
// cleared as ReadBmp clears it. Throws EError when the picture cannot be
// allocated.
inline constexpr size_t kBmpRowBatch = 1024;
TBitmap ReadBmpRows(const TBmpHeader& header, uint64_t fileSize, const TBmpRowReader& read,
                    TWarnings* warnings = nullptr);

// WriteBmp's bytes, in order, as pieces: the headers, then each row as the
// pieces its source gave, followed by its padding. Rows are not copied;
// only a last byte holding bits past the width goes as a cleaned copy.
// `write` is called with the headers and the rows bottom row first, whole
// rows at a time (at most kBmpRowBatch of them, and one when the source's
// spans do not last); the pieces stay valid until it returns.
using TBmpPieces = std::span<const std::span<const uint8_t>>;
void WriteBmpPieces(const TRowSource& source, const std::function<void(TBmpPieces)>& write);
void WriteBmpPieces(const TBitmap& bitmap, const std::function<void(TBmpPieces)>& write);
void WriteBmp(const TRowSource& source, TByteSink& sink);

}  // namespace tilora
