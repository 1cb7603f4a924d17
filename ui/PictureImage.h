#pragma once
// Showing a TBitmap with Qt: wrapped without a copy where Qt has the pixel
// format, converted otherwise.
#include <QImage>

#include "picture/Bitmap.h"

namespace tilora::ui {

// A QImage over the bitmap's own rows, or a null image when Qt has no
// format for them. The image is valid while the bitmap keeps its size.
QImage WrapBitmap(const TBitmap& bitmap);

// Converts the part of `rect` inside the bitmap into `image`, a
// Format_RGB32 image of the bitmap's size.
void ConvertRect(const TBitmap& bitmap, const TRect& rect, QImage& image);

// A converted copy of the whole bitmap (Format_RGB32); null when empty.
QImage ToQImage(const TBitmap& bitmap);

}  // namespace tilora::ui
