#pragma once
// JPEG files through libjpeg-turbo.
//
// Decoding: the whole file in memory; three components give 24 bits per
// pixel, or 8 bits with at most 236 colours when displayDepth <= 8; one
// component gives 8 bits with 236 gray levels. Decoder warnings are ignored;
// a fatal decoder error throws EError("JPEG error #<code>").
//
// Encoding: JFIF 1.01, baseline, YCbCr 2x2/1x1/1x1, quality 90, accurate
// integer DCT, standard Huffman tables; the same bytes as
// `cjpeg -quality 90 -dct int -sample 2x2,1x1,1x1 -baseline` for the same
// pixels. An empty picture encodes to no bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "picture/Bitmap.h"

namespace tilora {

TBitmap DecodeJpeg(std::span<const uint8_t> data, int displayDepth);
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap);

} // namespace tilora
