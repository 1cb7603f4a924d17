// The bitmap and canvas rules every tile operation relies on.
#include <gtest/gtest.h>

#include "picture/Bitmap.h"
#include "picture/Canvas.h"

using namespace tilora;

namespace {

// A colour that differs for every pixel, so misplaced pixels show.
TColor Pattern(int32_t x, int32_t y) { return RGBColor(uint8_t(x * 37 + y), uint8_t(y * 11 + 5), uint8_t(x ^ y)); }

void Paint(TBitmap& b) {
    TCanvas c = b.Canvas();
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) c.SetPixels(x, y, Pattern(x, y));
}

std::vector<TColor> Gray16() {
    std::vector<TColor> pal;
    for (int i = 0; i < 16; ++i) pal.push_back(RGBColor(uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)));
    return pal;
}

// One bitmap of every format the layer holds.
std::vector<TPixelFormat> AllFormats() {
    return {
        TPixelFormat::Indexed(1, {RGBColor(0, 0, 0), RGBColor(255, 255, 255)}),
        TPixelFormat::Indexed(4, Gray16()),
        TPixelFormat::Indexed(8, Gray16()),
        TPixelFormat::Direct(16),
        TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F}),
        TPixelFormat::Direct(24),
        TPixelFormat::Direct(32),
        TPixelFormat::Direct(32, {0x000003FF, 0x000FFC00, 0x3FF00000}),
        TPixelFormat::Default(),
    };
}

}  // namespace

TEST(Bitmap, StartsEmptyInTheDefaultFormat) {
    TBitmap b;
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_EQ(b.BitsPerPixel(), 32);
    EXPECT_EQ(b.Canvas().Pixels(0, 0), clOutside);
}

TEST(Bitmap, ResizeKeepsContentTopLeftAndAddsWhite) {
    for (const TPixelFormat& f : AllFormats()) {
        SCOPED_TRACE(f.BitsPerPixel);
        TBitmap b(4, 4, f);
        TCanvas c = b.Canvas();
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) c.SetPixels(x, y, clBlack);
        b.SetWidth(6);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(c.Pixels(x, y), clBlack);
            EXPECT_EQ(c.Pixels(4, y), clWhite);
            EXPECT_EQ(c.Pixels(5, y), clWhite);
        }
        b.SetWidth(2);
        b.SetHeight(5);
        EXPECT_EQ(c.Pixels(1, 3), clBlack);
        EXPECT_EQ(c.Pixels(1, 4), clWhite);
        EXPECT_EQ(c.Pixels(2, 0), clOutside);
        EXPECT_EQ(b.Format(), f);
    }
}

TEST(Bitmap, ResizeThroughZeroLosesThePixels) {
    TBitmap b(3, 3);
    b.Canvas().SetPixels(0, 0, clBlack);
    b.SetWidth(0);
    EXPECT_TRUE(b.Empty());
    b.SetWidth(3);
    EXPECT_EQ(b.Canvas().Pixels(0, 0), clWhite);
}

TEST(Bitmap, NewBitmapGivenHeightThenWidthIsWhite) {
    TBitmap b;
    b.SetHeight(3);
    b.SetWidth(2);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(b.Canvas().Pixels(x, y), clWhite);
}

TEST(Canvas, ColoursReadBackExactlyInEveryFormat) {
    for (const TPixelFormat& f : AllFormats()) {
        SCOPED_TRACE(f.BitsPerPixel);
        TBitmap b(9, 5, f);
        Paint(b);
        TCanvas c = b.Canvas();
        // What a format stores is what it reads back when written again.
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                const TColor held = c.Pixels(x, y);
                c.SetPixels(x, y, held);
                EXPECT_EQ(c.Pixels(x, y), held);
            }
    }
}

TEST(Canvas, DirectFormatsHoldEveryColourTheirMasksAllow) {
    TBitmap b24(1, 1, TPixelFormat::Direct(24)), b32(1, 1);
    const TColor c = RGBColor(1, 2, 3);
    b24.Canvas().SetPixels(0, 0, c);
    b32.Canvas().SetPixels(0, 0, c);
    EXPECT_EQ(b24.Canvas().Pixels(0, 0), c);
    EXPECT_EQ(b32.Canvas().Pixels(0, 0), c);
    TBitmap b16(1, 1, TPixelFormat::Direct(16));
    b16.Canvas().SetPixels(0, 0, RGBColor(255, 0, 132));
    EXPECT_EQ(b16.Canvas().Pixels(0, 0), RGBColor(255, 0, 132));  // 132 is 16 of 31 steps, exactly
}

TEST(Canvas, PaletteWritesPickTheNearestEntry) {
    TBitmap b(2, 1, TPixelFormat::Indexed(8, {RGBColor(200, 0, 0), RGBColor(0, 0, 0), RGBColor(0, 0, 0)}));
    TCanvas c = b.Canvas();
    c.SetPixels(0, 0, RGBColor(250, 10, 10));
    EXPECT_EQ(c.Pixels(0, 0), RGBColor(200, 0, 0));
    c.SetPixels(1, 0, clOutside);  // written as black: the first black entry
    EXPECT_EQ(b.ScanLine(0)[1], 1);
}

TEST(Canvas, OutsideReadsOutsideAndWritesNothing) {
    TBitmap b(2, 2);
    TCanvas c = b.Canvas();
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        EXPECT_EQ(c.Pixels(x, y), clOutside);
        c.SetPixels(x, y, clBlack);
    }
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(c.Pixels(x, y), clWhite);
}

TEST(CopyRect, ClipsToTheDestinationAndReadsBlackOutsideTheSource) {
    for (const TPixelFormat& f : AllFormats()) {
        SCOPED_TRACE(f.BitsPerPixel);
        TBitmap src(6, 6, f), dst(6, 6, f);
        Paint(src);
        // Source reaches 2 pixels past the right edge; dest past the bottom.
        dst.Canvas().CopyRect(Rect(1, 3, 5, 7), src.Canvas(), Rect(4, 0, 8, 4));
        TCanvas d = dst.Canvas(), s = src.Canvas();
        for (int32_t y = 3; y < 6; ++y)
            for (int32_t x = 1; x < 5; ++x) {
                const int32_t sx = x + 3, sy = y - 3;
                EXPECT_EQ(d.Pixels(x, y), sx < 6 ? s.Pixels(sx, sy) : clBlack) << x << "," << y;
            }
        EXPECT_EQ(d.Pixels(0, 3), clWhite);
        EXPECT_EQ(d.Pixels(5, 5), clWhite);
        EXPECT_EQ(d.Pixels(1, 2), clWhite);
    }
}

TEST(CopyRect, OverlappingCopyInOneBitmapActsThroughATemporary) {
    for (const TPixelFormat& f : AllFormats()) {
        SCOPED_TRACE(f.BitsPerPixel);
        TBitmap b(10, 10, f);
        Paint(b);
        const TBitmap before(b);
        TCanvas c = b.Canvas();
        c.CopyRect(Rect(2, 1, 9, 8), c, Rect(0, 0, 7, 7));
        TBitmap ref(before);
        for (int32_t y = 1; y < 8; ++y)
            for (int32_t x = 2; x < 9; ++x) EXPECT_EQ(c.Pixels(x, y), ref.Canvas().Pixels(x - 2, y - 1));
        EXPECT_EQ(c.Pixels(0, 0), ref.Canvas().Pixels(0, 0));
        EXPECT_EQ(c.Pixels(9, 9), ref.Canvas().Pixels(9, 9));
    }
}

TEST(CopyRect, ConvertsBetweenFormatsThroughColours) {
    TBitmap src(5, 3, TPixelFormat::Indexed(4, Gray16()));
    Paint(src);
    TBitmap dst(5, 3, TPixelFormat::Direct(24));
    dst.Canvas().CopyRect(dst.Bounds(), src.Canvas(), src.Bounds());
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(dst.Canvas().Pixels(x, y), src.Canvas().Pixels(x, y));
}

TEST(CopyRect, UnequalSizesStretch) {
    TBitmap src(2, 2, TPixelFormat::Direct(24));
    Paint(src);
    TBitmap dst(4, 4, TPixelFormat::Direct(24));
    dst.Canvas().CopyRect(dst.Bounds(), src.Canvas(), src.Bounds());
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.Canvas().Pixels(x, y), src.Canvas().Pixels(x / 2, y / 2));
}
