#pragma once
// JPEG files through libjpeg-turbo.
//
// Decoding: the whole file in memory; three components give 24 bits per
// pixel, or 8 bits with at most 236 colours when displayDepth <= 8; one
// component gives 8 bits with 236 gray levels. Decoder warnings are ignored;
// a fatal decoder error throws EError("JPEG error #<code>").
//
// Encoding: JFIF 1.01, baseline, YCbCr 2x2/1x1/1x1, the given quality
// (1..100; out-of-range values are clamped as the library clamps them),
// accurate integer DCT, standard Huffman tables; the same bytes as
// `cjpeg -quality Q -dct int -sample 2x2,1x1,1x1 -baseline` for the same
// pixels. An empty picture encodes to no bytes. Rows are asked for top row
// first. The bytes go to the sink in blocks as they are made; an error the
// sink throws passes on unchanged.
#include <cstdint>
#include <span>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/ByteSink.h"
#include "picture/RowSource.h"

namespace tilora {

TBitmap DecodeJpeg(std::span<const uint8_t> data, int displayDepth);
void EncodeJpeg(const TRowSource& source, TByteSink& sink, int quality = 90);
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality = 90);

} // namespace tilora
