// Saving a picture handed over row by row gives the bytes of saving the
// picture itself.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "files/PictureFiles.h"
#include "tests/picture/ScatteredRows.h"
#include "tests/support/TempFolder.h"

using namespace tilora;
using namespace tilora::test;

namespace {

std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TBitmap Pattern(int32_t w, int32_t h, TPixelFormat format) {
    TBitmap b = TBitmap::Uninitialized(w, h, std::move(format));
    for (int32_t y = 0; y < h; ++y)
        for (size_t i = 0; i < b.Stride(); ++i) b.ScanLine(y)[i] = uint8_t(i * 7 + size_t(y) * 13);
    return b;
}

}  // namespace

TEST(SavePictureRows, WritesTheBytesOfTheSavedPicture) {
    TTempFolder folder("tilora-save-rows");
    std::vector<TColor> palette;
    for (int i = 0; i < 16; ++i) palette.push_back(RGBColor(uint8_t(i * 16), uint8_t(i), uint8_t(255 - i)));
    const TBitmap pictures[] = {Pattern(37, 21, TPixelFormat::Direct(24)), Pattern(33, 18, TPixelFormat::Direct(32)),
                                Pattern(35, 19, TPixelFormat::Indexed(4, palette))};
    for (const TBitmap& picture : pictures)
        for (const TPictureType type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
            SCOPED_TRACE(testing::Message()
                         << picture.BitsPerPixel() << " bits, " << (type == TPictureType::Bitmap ? "BMP" : "JPEG"));
            const auto whole = folder.Path() / "whole", rows = folder.Path() / "rows";
            SavePictureFile(picture, whole.string(), type);
            SavePictureRows(ScatteredRows(picture), rows.string(), type);
            const std::string expected = Bytes(whole);
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(Bytes(rows) == expected);
        }
}
