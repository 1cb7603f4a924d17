// The picture control shows every pixel format as its colours, wrapped
// without a copy where Qt has the format, and shows changed rectangles.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QImage>
#include <QPixmap>
#include <QTest>

#include "picture/Canvas.h"
#include "ui/Image.h"

namespace tilora::ui {
namespace {

struct FormatCase {
    const char* name;
    TPixelFormat format;
    bool wrapped;
    int tolerance;  // 16-bit channels expand to 8 bits by either rule
};

std::vector<TColor> Palette(int n) {
    std::vector<TColor> palette;
    for (int i = 0; i < n; ++i) palette.push_back(RGBColor(uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91)));
    return palette;
}

const FormatCase kFormats[] = {
    {"1-bit", TPixelFormat::Indexed(1, Palette(2)), true, 0},
    {"4-bit", TPixelFormat::Indexed(4, Palette(16)), false, 0},
    {"8-bit short palette", TPixelFormat::Indexed(8, Palette(20)), true, 0},
    {"16-bit 5-5-5", TPixelFormat::Direct(16), true, 8},
    {"16-bit 5-6-5", TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F}), true, 8},
    {"16-bit 4-4-4", TPixelFormat::Direct(16, {0x0F00, 0x00F0, 0x000F}), false, 17},
    {"24-bit", TPixelFormat::Direct(24), true, 0},
    {"32-bit", TPixelFormat::Direct(32), true, 0},
    {"32-bit R and B swapped", TPixelFormat::Direct(32, {0x0000FF, 0x00FF00, 0xFF0000}), false, 0},
};

// Every pixel takes a colour of the format: palette entries in turn, or a
// spread of colours for direct formats.
TBitmap FilledPicture(const TPixelFormat& format, int32_t w, int32_t h) {
    TBitmap picture(w, h, format);
    TCanvas canvas(picture);
    const auto& palette = format.Palette;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TColor c = palette.empty() ? RGBColor(uint8_t(x * 40), uint8_t(y * 60), uint8_t(255 - x * 30))
                                             : palette[size_t(x + y * w) % palette.size()];
            canvas.SetPixels(x, y, c);
        }
    return picture;
}

void ExpectShows(TImage& image, int tolerance, const std::string& name) {
    const QImage shown = image.grab().toImage();
    TCanvas canvas(image.Picture());
    for (int32_t y = 0; y < image.Picture().Height(); ++y)
        for (int32_t x = 0; x < image.Picture().Width(); ++x) {
            const TColor want = canvas.Pixels(x, y);
            const QColor got = shown.pixelColor(x, y);
            EXPECT_LE(std::abs(got.red() - RedOf(want)), tolerance) << name << " at " << x << "," << y;
            EXPECT_LE(std::abs(got.green() - GreenOf(want)), tolerance) << name << " at " << x << "," << y;
            EXPECT_LE(std::abs(got.blue() - BlueOf(want)), tolerance) << name << " at " << x << "," << y;
        }
}

TEST(ImageControl, ShowsEveryPixelFormatAsItsColours) {
    for (const FormatCase& c : kFormats) {
        TImage image(nullptr);
        image.AssignPicture(FilledPicture(c.format, 9, 4));
        EXPECT_EQ(image.ShowsWithoutCopy(), c.wrapped) << c.name;
        ExpectShows(image, c.tolerance, c.name);
    }
}

TEST(ImageControl, ShowsAChangedRectangleInEveryPath) {
    for (const FormatCase& c : kFormats) {
        TImage image(nullptr);
        image.AssignPicture(FilledPicture(c.format, 9, 4));
        TCanvas canvas(image.Picture());
        const TColor replacement = canvas.Pixels(0, 0);
        for (int32_t x = 3; x < 6; ++x) canvas.SetPixels(x, 2, replacement);
        image.Changed(Rect(3, 2, 6, 3));
        ExpectShows(image, c.tolerance, c.name);
    }
}

TEST(ImageControl, TakesThePicturesSizeOnlyWhenItHasPixels) {
    TImage image(nullptr);
    image.resize(456, 329);
    image.AssignPicture(TBitmap());
    EXPECT_EQ(image.size(), QSize(456, 329));
    image.AssignPicture(TBitmap(30, 20));
    EXPECT_EQ(image.size(), QSize(30, 20));
    image.AssignPicture(TBitmap(0, 50));
    EXPECT_EQ(image.size(), QSize(30, 20));
}

TEST(ImageControl, TheShownPictureIsACopyOfWhatWasAssigned) {
    TBitmap source = FilledPicture(TPixelFormat::Direct(24), 4, 4);
    TImage image(nullptr);
    image.AssignPicture(source);
    TCanvas(image.Picture()).SetPixels(0, 0, clWhite);
    EXPECT_NE(TCanvas(source).Pixels(0, 0), clWhite);
}

}  // namespace
}  // namespace tilora::ui
