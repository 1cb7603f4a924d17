#include "ui/PictureImage.h"

#include "picture/PixelAccess.h"

namespace tilora::ui {

namespace {

QRgb ToRgb(TColor c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Qt reads palette indices beyond its colour table as garbage; a short
// palette reads as black past its end, as the bitmap itself does.
QList<QRgb> ColorTable(const TBitmap& bitmap) {
    QList<QRgb> table(qsizetype(1) << bitmap.BitsPerPixel(), qRgb(0, 0, 0));
    const auto& palette = bitmap.Format().Palette;
    for (size_t i = 0; i < palette.size() && i < size_t(table.size()); ++i) table[qsizetype(i)] = ToRgb(palette[i]);
    return table;
}

QImage::Format WrappedFormat(const TBitmap& bitmap) {
    const TColorMasks& m = bitmap.Format().Masks;
    switch (bitmap.BitsPerPixel()) {
    case 1: return QImage::Format_Mono;
    case 8: return QImage::Format_Indexed8;
    case 24: return QImage::Format_BGR888;
    case 16:
        if (m.IsNone() || m == TColorMasks{0x7C00, 0x03E0, 0x001F}) return QImage::Format_RGB555;
        if (m == TColorMasks{0xF800, 0x07E0, 0x001F}) return QImage::Format_RGB16;
        break;
    case 32:
        if (m.IsNone() || m == TColorMasks{0xFF0000, 0x00FF00, 0x0000FF}) return QImage::Format_RGB32;
        break;
    }
    return QImage::Format_Invalid;
}

}  // namespace

QImage WrapBitmap(const TBitmap& bitmap) {
    const QImage::Format format = WrappedFormat(bitmap);
    if (bitmap.Empty() || format == QImage::Format_Invalid) return {};
    QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), qsizetype(bitmap.Stride()), format);
    if (bitmap.BitsPerPixel() <= 8) image.setColorTable(ColorTable(bitmap));
    return image;
}

void ConvertRect(const TBitmap& bitmap, const TRect& rect, QImage& image) {
    const TRect r = rect.Intersect(bitmap.Bounds());
    if (r.IsEmpty()) return;
    DispatchBits(bitmap.BitsPerPixel(), [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const uint8_t* source = bitmap.ScanLine(y);
            auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int32_t x = r.Left; x < r.Right; ++x) target[x] = ToRgb(bitmap.RawToColor(Row::Get(source, x)));
        }
    });
}

QImage ToQImage(const TBitmap& bitmap) {
    if (bitmap.Empty()) return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    if (image.isNull()) return {};
    ConvertRect(bitmap, bitmap.Bounds(), image);
    return image;
}

}  // namespace tilora::ui
