#pragma once
// JPEG files through libjpeg-turbo.
//
// Decoding: from the file's bytes in memory, or from a reader that gives
// them a block at a time as the library asks (memory then follows the
// picture, not the file); three components give 24 bits per pixel, or 8
// bits with at most 236 colours when displayDepth <= 8; one component gives
// 8 bits with 236 gray levels. Decoder warnings (a file cut short, corrupt
// data) go, in the library's words ("Premature end of JPEG file"), to the
// caller's list when it passes one; whatever the decoder made of the data
// is taken. A fatal decoder error throws EError("JPEG error #<code>") with
// the library's own text as its reason. Pictures over the limits are
// refused after the header, before anything large is allocated. A large single-scan picture decoded to 24
// bits is decoded on two threads when the limits allow two: a second
// decoder skips the upper part and decodes the rest; the pixels are the
// same as from one.
//
// Encoding: JFIF 1.01, baseline, YCbCr 2x2/1x1/1x1, the given quality
// (1..100; out-of-range values are clamped as the library clamps them),
// accurate integer DCT, standard Huffman tables; the same bytes as
// `cjpeg -quality Q -dct int -sample 2x2,1x1,1x1 -baseline` for the same
// pixels. An empty picture encodes to no bytes. Rows are asked for top row
// first. The bytes go to the sink in blocks as they are made; an error the
// sink throws passes on unchanged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/ByteReader.h"
#include "picture/ByteSink.h"
#include "picture/DecodeLimits.h"
#include "picture/RowSource.h"
#include "picture/Warnings.h"

namespace tilora {

// libjpeg's large blocks, process-wide. This codec defines jpeg_get_large
// and jpeg_free_large, the two functions through which libjpeg takes its
// large blocks (the coefficients of a progressive picture, the two-pass
// quantiser's copy), so that they come from picture memory in huge pages.
// The definitions replace the library's own for the whole process: every
// user of the shared libjpeg in it, Qt's JPEG image plugin included, gets
// its large blocks from them. Blocks are freed through the same hook, so
// that is safe; it stops working, silently, if libjpeg is linked so that it
// calls its own (statically, or with its symbols bound inside the library),
// and progressive decoding then loses its speed. How many blocks the hook
// has handed out, for the test that watches this:
uint64_t JpegLargeBlocksServed();

// The most colours (or gray levels) a quantised picture has.
inline constexpr int kJpegColours = 236;

// A reader given to the decoder may be called from two threads at once (a
// large picture is decoded in two parts).
TBitmap DecodeJpeg(std::span<const uint8_t> data, int displayDepth, const TDecodeLimits& limits = {},
                   TWarnings* warnings = nullptr);
TBitmap DecodeJpeg(const TByteReader& read, int displayDepth, const TDecodeLimits& limits = {},
                   TWarnings* warnings = nullptr);

// What decoding would give, from the header alone, with the same refusals
// the header allows. A colour picture quantised for a display of 8 bits or
// fewer gets its palette from its pixels: its format is 8 bits with an
// empty palette, which stands for "up to 236 colours, chosen when decoded".
struct TJpegInfo {
    TSize Size;
    TPixelFormat Format;
};
TJpegInfo ReadJpegInfo(const TByteReader& read, int displayDepth, const TDecodeLimits& limits = {});

// The bytes of a picture as a file, into a sink or in memory.
void EncodeJpeg(const TRowSource& source, TByteSink& sink, int quality = 90);
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality = 90);

}  // namespace tilora
