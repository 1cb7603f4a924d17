#pragma once
// PNG files through libpng.
//
// Decoding gives the nearest TBitmap format that keeps every pixel:
// - palette (1, 2, 4 or 8 bits): the palette picture of 1, 4, 4 or 8 bits
//   with the file's colours, in its order (2-bit indices widen to 4 bits);
// - grey without transparency (1 to 16 bits): a palette picture of 1, 4, 4
//   or 8 bits whose palette is the grey levels of the file's depth, in order
//   (2 levels, 4 or 16 of them, or 256); 16-bit grey is rounded to 8 bits;
// - RGB: 24 bits;
// - RGBA, grey + alpha, and any form with a transparency chunk that makes a
//   pixel less than opaque: 32 bits with the Alpha flag, B, G, R and then
//   the opacity in the fourth byte, colours as stored (not premultiplied,
//   never blended with a background). A palette whose transparency chunk
//   leaves every entry opaque stays a palette.
// 16-bit samples are rounded to the nearest 8-bit value (v * 255 / 65535).
// Interlaced files decode to the same pixels as plain ones. Gamma, colour
// profiles and text chunks are skipped unread: the samples are taken as
// they are. Pictures over the limits are refused from the header alone,
// before anything is allocated. A file that ends inside its pixel data
// gives the rows it holds and white for the rest, with a warning ("Premature
// end of PNG file: ..."); one that ends after them, before its end chunk,
// gives the whole picture with a warning. Pixel data that break off, which
// libpng gets past with a warning, give the rows before the break and white
// for the rest, with both warnings. Everything else the library refuses
// throws EError("PNG error") with the library's own text as its reason; its
// other warnings (a damaged ancillary chunk, say) go to the caller's list.
//
// Encoding writes the picture in its own form where PNG has one: a palette
// picture whose palette is exactly the grey levels of some depth (2, 4, 16
// or 256 levels in order) as grey of that depth, the index its sample (an
// index past the levels, which shows black, as 0), any other palette
// picture as a palette of its bit count with its colours (indices past the
// palette are written as they are, and read back as the black they show);
// 24 bits as RGB; 32 bits with the Alpha flag as RGBA; other 32-bit, and
// 16-bit, pictures as RGB of their colours. Not interlaced, 8 bits a sample,
// no ancillary chunks. `level` is zlib's (0 stores, 9 packs tightest;
// out-of-range values are clamped): levels up to 5 filter every row of a
// truecolour or 8-bit grey picture with Up, which costs least for what it
// saves on photographs; 6 and above let libpng choose each row's filter.
// Palette and sub-byte grey rows are not filtered. Rows are asked for top
// row first; the bytes go to the sink in blocks as they are made, and an
// error the sink throws passes on unchanged. An empty picture encodes to
// no bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/ByteReader.h"
#include "picture/ByteSink.h"
#include "picture/DecodeLimits.h"
#include "picture/RowSource.h"
#include "picture/Warnings.h"

namespace tilora {

// The level writers use unless told otherwise: zlib's fastest. A
// photograph comes out about a sixth larger than at 6, in under half the
// time (docs/benchmarks.md, "PNG").
inline constexpr int kPngDefaultLevel = 1;
inline constexpr int kPngMinLevel = 0, kPngMaxLevel = 9;

// True when `head` starts with the eight bytes every PNG file starts with.
bool IsPngSignature(std::span<const uint8_t> head);

TBitmap DecodePng(std::span<const uint8_t> data, const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);
// From a reader, a block at a time: memory follows the picture, not the file.
TBitmap DecodePng(const TByteReader& read, const TDecodeLimits& limits = {}, TWarnings* warnings = nullptr);

// What decoding would give, from the chunks before the pixels alone, with
// the same refusals they allow.
struct TPngInfo {
    TSize Size;
    TPixelFormat Format;
};
TPngInfo ReadPngInfo(const TByteReader& read, const TDecodeLimits& limits = {});

// The bytes of a picture as a file, into a sink or in memory.
void EncodePng(const TRowSource& source, TByteSink& sink, int level = kPngDefaultLevel);
std::vector<uint8_t> EncodePng(const TBitmap& bitmap, int level = kPngDefaultLevel);

}  // namespace tilora
