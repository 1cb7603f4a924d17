#pragma once
// TCanvas: the drawing surface of a TBitmap, a small view that does not own it.
//
// Contract:
// - Pixels(x, y) gives the colour 0x00BBGGRR; outside the bitmap it gives
//   clOutside (0xFFFFFFFF).
// - SetPixels(x, y, c) stores the nearest colour the format holds (a colour
//   read from the same bitmap is stored exactly, palettes included);
//   clOutside is written as black; a point outside changes nothing.
// - CopyRect(dest, source, sourceRect) copies the source rectangle of the
//   source canvas onto dest, writing only the part of dest inside this
//   bitmap. Where the source rectangle lies outside its bitmap the copy reads
//   black. The source may be this canvas itself; overlapping rectangles copy
//   as if through a temporary. Equal sizes in one format are row copies;
//   other formats convert through colours; unequal sizes stretch (nearest
//   pixel).
#include "picture/Bitmap.h"
#include "picture/Color.h"

namespace tilora {

class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : bitmap_(&bitmap) {}

    TColor Pixels(int32_t x, int32_t y) const;
    void SetPixels(int32_t x, int32_t y, TColor color);
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

    TBitmap& Bitmap() const { return *bitmap_; }

private:
    TBitmap* bitmap_;
};

// The same copy for callers that hold the source as const.
void CopyRect(TBitmap& dest, const TRect& destRect, const TBitmap& source, const TRect& sourceRect);

// The picture in grey, 24 bits: each pixel's Brightness, rounded, in all
// three channels.
TBitmap Grey(const TBitmap& picture);

}  // namespace tilora
