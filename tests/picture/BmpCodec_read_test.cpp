// Reading BMP files: the conformance suite, short files, and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "picture/BmpCodec.h"
#include "picture/Error.h"
#include "picture/PixelAccess.h"
#include "tests/support/Files.h"

using namespace tilora;
namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(TILORA_TEST_DATA) / "bmpsuite";

std::vector<uint8_t> Load(const std::string& name) {
    const std::string bytes = tilora::test::ReadFixture("bmpsuite/" + name);
    return {bytes.begin(), bytes.end()};
}

TBitmap Open(const std::string& name) { return ReadBmp(Load(name)); }

TColor ColorAt(const TBitmap& b, int32_t x, int32_t y) {
    return b.RawToColor(DispatchBits(
        b.BitsPerPixel(), [&](auto bits) { return TPixelRow<decltype(bits)::value>::Get(b.ScanLine(y), x); }));
}

std::vector<TColor> Colors(const TBitmap& b) {
    std::vector<TColor> out;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) out.push_back(ColorAt(b, x, y));
    return out;
}

// Every file of the suite with what opening it gives. Files that open give
// their size and bit count; RLE files expand to 32 bits. Palette: the entries
// kept (-1: no table kept).
struct TSuiteFile {
    const char* name;
    bool opens;
    int32_t width = 0, height = 0;
    int bits = 0;
    int palette = -1;
    bool os2 = false;
};

const TSuiteFile kSuiteFiles[] = {
    {"g/pal1.bmp", true, 127, 64, 1, 2},
    {"g/pal1bg.bmp", true, 127, 64, 1, 2},
    {"g/pal1wb.bmp", true, 127, 64, 1, 2},
    {"g/pal4.bmp", true, 127, 64, 4, 12},
    {"g/pal4gs.bmp", true, 127, 64, 4, 12},
    {"g/pal4rle.bmp", true, 127, 64, 32},
    {"g/pal8-0.bmp", true, 127, 64, 8, 256},
    {"g/pal8.bmp", true, 127, 64, 8, 252},
    {"g/pal8gs.bmp", true, 127, 64, 8, 252},
    {"g/pal8nonsquare.bmp", true, 127, 32, 8, 252},
    {"g/pal8os2.bmp", true, 127, 64, 8, 256, true},
    {"g/pal8rle.bmp", true, 127, 64, 32},
    {"g/pal8topdown.bmp", true, 127, 64, 8, 252},
    {"g/pal8v4.bmp", true, 127, 64, 8, 252},
    {"g/pal8v5.bmp", true, 127, 64, 8, 252},
    {"g/pal8w124.bmp", true, 124, 61, 8, 252},
    {"g/pal8w125.bmp", true, 125, 62, 8, 252},
    {"g/pal8w126.bmp", true, 126, 63, 8, 252},
    {"g/rgb16-565.bmp", true, 127, 64, 16},
    {"g/rgb16-565pal.bmp", true, 127, 64, 16},
    {"g/rgb16.bmp", true, 127, 64, 16},
    {"g/rgb16bfdef.bmp", true, 127, 64, 16},
    {"g/rgb24.bmp", true, 127, 64, 24},
    {"g/rgb24pal.bmp", true, 127, 64, 24},
    {"g/rgb32.bmp", true, 127, 64, 32},
    {"g/rgb32bf.bmp", true, 127, 64, 32},
    {"g/rgb32bfdef.bmp", true, 127, 64, 32},

    {"q/pal1huffmsb.bmp", false},  // OS/2 Huffman coding
    {"q/pal1p1.bmp", true, 127, 64, 1, 1},
    {"q/pal2.bmp", false},  // 2 bits per pixel
    {"q/pal2color.bmp", false},
    {"q/pal4rlecut.bmp", true, 127, 64, 32},
    {"q/pal4rletrns.bmp", true, 127, 64, 32},
    {"q/pal8offs.bmp", true, 127, 64, 8, 252},
    {"q/pal8os2-hs.bmp", true, 127, 64, 8, 256, true},
    {"q/pal8os2-sz.bmp", true, 127, 64, 8, 256, true},
    {"q/pal8os2sp.bmp", true, 127, 64, 8, 252, true},  // table size from the pixel offset
    {"q/pal8os2v2-16.bmp", false},                     // 16-byte header
    {"q/pal8os2v2-40sz.bmp", true, 127, 64, 8, 252},
    {"q/pal8os2v2-sz.bmp", true, 127, 64, 8, 252},
    {"q/pal8os2v2.bmp", true, 127, 64, 8, 252},
    {"q/pal8oversizepal.bmp", true, 127, 64, 8, 256},  // 300 entries cut to 256
    {"q/pal8rlecut.bmp", true, 127, 64, 32},
    {"q/pal8rletrns.bmp", true, 127, 64, 32},
    {"q/rgb16-231.bmp", true, 127, 64, 16},
    {"q/rgb16-3103.bmp", true, 127, 64, 16},
    {"q/rgb16faketrns.bmp", true, 127, 64, 16},
    {"q/rgb24jpeg.bmp", false},
    {"q/rgb24largepal.bmp", true, 127, 64, 24},
    {"q/rgb24lprof.bmp", true, 127, 64, 24},
    {"q/rgb24png.bmp", false},
    {"q/rgb24prof.bmp", true, 127, 64, 24},
    {"q/rgb24prof2.bmp", true, 127, 64, 24},
    {"q/rgb24rle24.bmp", false},
    {"q/rgb32-111110.bmp", true, 127, 64, 32},
    {"q/rgb32-7187.bmp", true, 127, 64, 32},
    {"q/rgb32-xbgr.bmp", true, 127, 64, 32},
    {"q/rgb32fakealpha.bmp", true, 127, 64, 32},
    {"q/rgb32h52.bmp", true, 127, 64, 32},
    {"q/rgba16-1924.bmp", true, 127, 64, 16},
    {"q/rgba16-4444.bmp", true, 127, 64, 16},
    {"q/rgba16-5551.bmp", true, 127, 64, 16},
    {"q/rgba32-1.bmp", true, 127, 64, 32},
    {"q/rgba32-1010102.bmp", true, 127, 64, 32},
    {"q/rgba32-2.bmp", true, 127, 64, 32},
    {"q/rgba32-61754.bmp", true, 127, 64, 32},
    {"q/rgba32-81284.bmp", true, 127, 64, 32},
    {"q/rgba32abf.bmp", false},
    {"q/rgba32h56.bmp", true, 127, 64, 32},
    {"q/rgba64.bmp", false},

    {"b/badbitcount.bmp", false},
    {"b/badbitssize.bmp", true, 127, 64, 1, 2},
    {"b/baddens1.bmp", true, 127, 64, 1, 2},
    {"b/baddens2.bmp", true, 127, 64, 1, 2},
    {"b/badfilesize.bmp", true, 127, 64, 1, 2},
    {"b/badheadersize.bmp", true, 127, 64, 1, 2},
    {"b/badpalettesize.bmp", true, 127, 64, 8, 252},  // table ends at the pixels
    {"b/badplanes.bmp", false},
    {"b/badrle.bmp", true, 127, 64, 32},
    {"b/badrle4.bmp", true, 127, 64, 32},
    {"b/badrle4bis.bmp", true, 127, 64, 32},
    {"b/badrle4ter.bmp", true, 127, 64, 32},
    {"b/badrlebis.bmp", true, 127, 64, 32},
    {"b/badrleter.bmp", true, 127, 64, 32},
    {"b/badwidth.bmp", false},
    {"b/pal8badindex.bmp", true, 127, 64, 8, 101},
    {"b/reallybig.bmp", false},
    {"b/rgb16-880.bmp", true, 127, 64, 16},
    {"b/rletopdown.bmp", true, 127, 64, 32},
    {"b/shortfile.bmp", true, 127, 64, 1, 2},

    {"x/ba-bm.bmp", false},  // "BA" signature
};

}  // namespace

TEST(BmpRead, EverySuiteFileOpensOrFailsAsRecorded) {
    std::set<std::string> listed;
    for (const TSuiteFile& f : kSuiteFiles) {
        SCOPED_TRACE(f.name);
        listed.insert(f.name);
        const std::vector<uint8_t> data = Load(f.name);
        if (!f.opens) {
            EXPECT_THROW(ReadBmp(data), EError);
            continue;
        }
        const TBitmap b = ReadBmp(data);
        EXPECT_EQ(b.Width(), f.width);
        EXPECT_EQ(b.Height(), f.height);
        EXPECT_EQ(b.BitsPerPixel(), f.bits);
        EXPECT_EQ(int(b.Format().Palette.size()), std::max(f.palette, 0));
        EXPECT_EQ(b.Format().Os2Header, f.os2);
    }
    // The table covers the whole suite.
    for (const char* dir : {"g", "q", "b", "x"})
        for (const auto& entry : fs::directory_iterator(kSuite / dir))
            EXPECT_TRUE(listed.count(std::string(dir) + "/" + entry.path().filename().string()))
                << entry.path() << " has no recorded outcome";
}

TEST(BmpRead, BitFieldFilesKeepTheirMasksAndPlainFilesHaveNone) {
    const std::pair<const char*, TColorMasks> cases[] = {
        {"g/rgb16.bmp", {}},
        {"g/rgb32.bmp", {}},
        {"g/rgb16-565.bmp", {0xF800, 0x07E0, 0x001F}},
        {"g/rgb16-565pal.bmp", {0xF800, 0x07E0, 0x001F}},
        {"g/rgb16bfdef.bmp", {0x7C00, 0x03E0, 0x001F}},  // the default layout, spelt out
        {"g/rgb32bf.bmp", {0xFF000000, 0x00000FF0, 0x00FF0000}},
        {"q/rgb32h52.bmp", {0xFF000000, 0x0000FF00, 0x000000FF}},  // inside a 52-byte header
        {"q/rgba32-1.bmp", {0x00FF0000, 0x0000FF00, 0x000000FF}},  // alpha mask dropped
        {"b/rgb16-880.bmp", {0xFF00, 0x00FF, 0}},
    };
    for (const auto& [name, masks] : cases) {
        SCOPED_TRACE(name);
        const TBitmap b = Open(name);
        EXPECT_EQ(b.Format().Masks, masks);
        EXPECT_TRUE(b.Format().Palette.empty());
    }
}

// Files that hold one picture in different forms must give the same colours
// pixel for pixel: header versions, table forms, row order, RLE, bit fields.
TEST(BmpRead, OnePictureInManyFormsGivesTheSameColours) {
    const std::map<std::string, std::vector<std::string>> same = {
        {"g/pal1.bmp",
         {"g/pal1wb.bmp", "b/badbitssize.bmp", "b/baddens1.bmp", "b/baddens2.bmp", "b/badfilesize.bmp",
          "b/badheadersize.bmp"}},
        {"g/pal4.bmp", {"g/pal4rle.bmp", "q/pal4rletrns.bmp"}},
        {"g/pal8.bmp",
         {"g/pal8-0.bmp", "g/pal8os2.bmp", "g/pal8rle.bmp", "g/pal8topdown.bmp", "g/pal8v4.bmp", "g/pal8v5.bmp",
          "q/pal8offs.bmp", "q/pal8os2-hs.bmp", "q/pal8os2-sz.bmp", "q/pal8os2sp.bmp", "q/pal8os2v2.bmp",
          "q/pal8os2v2-sz.bmp", "q/pal8os2v2-40sz.bmp", "q/pal8oversizepal.bmp", "q/pal8rletrns.bmp",
          "b/badpalettesize.bmp", "b/rletopdown.bmp"}},
        {"g/rgb16.bmp", {"g/rgb16bfdef.bmp", "q/rgba16-5551.bmp", "q/rgb16faketrns.bmp"}},
        {"g/rgb16-565.bmp", {"g/rgb16-565pal.bmp"}},
        {"g/rgb24.bmp",
         {"g/rgb24pal.bmp", "g/rgb32.bmp", "g/rgb32bf.bmp", "g/rgb32bfdef.bmp", "q/rgb24largepal.bmp",
          "q/rgb24lprof.bmp", "q/rgb24prof.bmp", "q/rgb32-xbgr.bmp", "q/rgb32fakealpha.bmp", "q/rgb32h52.bmp"}},
    };
    for (const auto& [reference, others] : same) {
        const std::vector<TColor> expected = Colors(Open(reference));
        for (const std::string& other : others) {
            SCOPED_TRACE(other + " against " + reference);
            EXPECT_EQ(Colors(Open(other)), expected);
        }
    }
}

TEST(BmpRead, ColoursMatchTheSuiteDescriptions) {
    // 1 bit: black first in pal1, white first in pal1wb, neither in pal1bg.
    EXPECT_EQ(Open("g/pal1.bmp").Format().Palette, (std::vector<TColor>{clBlack, clWhite}));
    EXPECT_EQ(Open("g/pal1wb.bmp").Format().Palette, (std::vector<TColor>{clWhite, clBlack}));
    const TBitmap pal1bg = Open("g/pal1bg.bmp");
    for (TColor c : pal1bg.Format().Palette) EXPECT_TRUE(c != clBlack && c != clWhite);

    // Grayscale files give only grays.
    for (const char* name : {"g/pal4gs.bmp", "g/pal8gs.bmp"})
        for (TColor c : Colors(Open(name))) ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) << name;

    // 2-3-1 bit fields: red in 4 levels, blue in 2, scaled to the full range.
    std::set<int> reds, blues;
    for (TColor c : Colors(Open("q/rgb16-231.bmp"))) {
        reds.insert(RedOf(c));
        blues.insert(BlueOf(c));
    }
    EXPECT_EQ(reds, (std::set<int>{0, 85, 170, 255}));
    EXPECT_EQ(blues, (std::set<int>{0, 255}));

    // Indices past the 101-entry table read as black.
    const TBitmap bad = Open("b/pal8badindex.bmp");
    int pastTable = 0;
    for (int32_t y = 0; y < bad.Height(); ++y)
        for (int32_t x = 0; x < bad.Width(); ++x)
            if (bad.ScanLine(y)[x] >= 101) {
                ++pastTable;
                ASSERT_EQ(ColorAt(bad, x, y), clBlack);
            }
    EXPECT_GT(pastTable, 0);
}

// RLE streams that stop early leave the rest undefined: white. (The bad RLE
// files only have to open; they draw what their broken codes say.)
TEST(BmpRead, RlePixelsLeftUndefinedAreWhite) {
    for (const auto& [full, cut] :
         {std::pair{"g/pal8rle.bmp", "q/pal8rlecut.bmp"}, {"g/pal4rle.bmp", "q/pal4rlecut.bmp"}}) {
        SCOPED_TRACE(cut);
        const std::vector<TColor> expected = Colors(Open(full)), got = Colors(Open(cut));
        ASSERT_EQ(got.size(), expected.size());
        int white = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != expected[i]) {
                ASSERT_EQ(got[i], clWhite) << "pixel " << i;
                ++white;
            }
        }
        EXPECT_GT(white, 1000);
    }
}

// Files cut short say so; whole files, RLE streams that end with their
// end-of-bitmap code early among them, do not.
TEST(BmpRead, FilesCutShortWarnAndWholeFilesDoNot) {
    std::vector<uint8_t> halfRle = Load("g/pal8rle.bmp");
    halfRle.resize(halfRle.size() / 2);
    const std::tuple<const char*, std::vector<uint8_t>, TWarnings> cases[] = {
        {"g/pal1.bmp", Load("g/pal1.bmp"), {}},
        {"g/pal8rle.bmp", Load("g/pal8rle.bmp"), {}},
        {"q/pal8rlecut.bmp", Load("q/pal8rlecut.bmp"), {}},
        {"g/pal8rle.bmp cut in half", halfRle, {"Premature end of bitmap file: the pixel data end early"}},
        {"b/shortfile.bmp", Load("b/shortfile.bmp"), {"Premature end of bitmap file: 13 of 64 rows present"}},
    };
    for (const auto& [what, bytes, expected] : cases) {
        TWarnings warnings;
        ReadBmp(bytes, {}, &warnings);
        EXPECT_EQ(warnings, expected) << what;
    }
}

TEST(BmpRead, ShortFileKeepsItsBottomRowsAndTheRestIsWhite) {
    const TBitmap cut = Open("b/shortfile.bmp");
    const TBitmap full = Open("g/pal1.bmp");
    const int32_t present = (273 - 62) / 16;  // whole 16-byte rows in the file
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 127; ++x)
            ASSERT_EQ(ColorAt(cut, x, y), y >= 64 - present ? ColorAt(full, x, y) : clWhite) << x << "," << y;
}

// Every prefix of a file either fails (headers or table cut short) or opens
// at full size: uncompressed files with the whole rows present, from the
// bottom up, and white rows above them; RLE files with what was decoded and
// white elsewhere.
TEST(BmpRead, EveryPrefixOfAFileFailsOrOpensWithWhatItHolds) {
    for (const char* name : {"g/pal1.bmp", "g/pal8os2.bmp", "g/rgb16-565.bmp", "g/pal4rle.bmp"}) {
        const std::vector<uint8_t> data = Load(name);
        const TBitmap full = ReadBmp(data);
        const TBitmap white(full.Width(), 1, full.Format());
        const size_t offBits = data[10] | data[11] << 8, stride = full.Stride();
        const bool rle = full.BitsPerPixel() == 32;
        for (size_t len = 1; len < data.size(); ++len) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(len));
            const std::span<const uint8_t> prefix(data.data(), len);
            if (len < offBits) {
                ASSERT_THROW(ReadBmp(prefix), EError);
                continue;
            }
            TWarnings warnings;
            const TBitmap b = ReadBmp(prefix, {}, &warnings);
            ASSERT_EQ(b.Format(), full.Format());
            ASSERT_EQ(b.Size(), full.Size());
            const int32_t firstPresent = b.Height() - int32_t((len - offBits) / stride);
            // A stream that lacks only its last codes (end of line, end of
            // bitmap) has drawn every row.
            TWarnings expected;
            if (!rle)
                expected = {"Premature end of bitmap file: " + std::to_string(b.Height() - firstPresent) + " of " +
                            std::to_string(b.Height()) + " rows present"};
            else if (len + 4 <= data.size()) expected = {"Premature end of bitmap file: the pixel data end early"};
            if (!rle || len + 4 <= data.size()) {
                EXPECT_EQ(warnings, expected);
            }
            for (int32_t y = 0; y < b.Height(); ++y) {
                if (rle) {
                    for (int32_t x = 0; x < b.Width(); ++x) {
                        const uint32_t v = TPixelRow<32>::Get(b.ScanLine(y), x);
                        ASSERT_TRUE(v == TPixelRow<32>::Get(full.ScanLine(y), x) || v == b.WhiteRaw()) << x << "," << y;
                    }
                } else {
                    const uint8_t* expected = y >= firstPresent ? full.ScanLine(y) : white.ScanLine(0);
                    ASSERT_EQ(std::memcmp(b.ScanLine(y), expected, stride), 0) << "row " << y;
                }
            }
        }
    }
}

TEST(BmpRead, ZeroBytesGiveAnEmptyPicture) {
    const TBitmap b = ReadBmp({});
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Size(), (TSize{0, 0}));
    EXPECT_EQ(b.Format(), TPixelFormat::Default());
}

namespace {

// A hand-made file with a 40-byte (or longer) header; every field settable.
struct TFile {
    uint32_t headerSize = 40;
    int32_t width = 4, height = 3;
    uint16_t planes = 1, bits = 8;
    uint32_t compression = 0, clrUsed = 0;
    std::vector<TColor> table;        // written B, G, R, 0
    std::vector<uint8_t> pixels;      // follows the table
    std::optional<uint32_t> offBits;  // default: right after the table
    std::vector<uint32_t> masks;      // written right after the header

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> d;
        auto u16 = [&](uint32_t v) {
            d.push_back(uint8_t(v));
            d.push_back(uint8_t(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v);
            u16(v >> 16);
        };
        const uint32_t start = 14 + headerSize + 4 * uint32_t(masks.size() + table.size());
        d.push_back('B');
        d.push_back('M');
        u32(start + uint32_t(pixels.size()));
        u32(0);
        u32(offBits.value_or(start));
        u32(headerSize);
        u32(uint32_t(width));
        u32(uint32_t(height));
        u16(planes);
        u16(bits);
        u32(compression);
        for (int i = 0; i < 5; ++i) u32(i == 3 ? clrUsed : 0);
        d.resize(14 + std::min<uint32_t>(headerSize, 4096), 0);
        for (uint32_t m : masks) u32(m);
        for (TColor c : table) {
            d.push_back(BlueOf(c));
            d.push_back(GreenOf(c));
            d.push_back(RedOf(c));
            d.push_back(0);
        }
        d.insert(d.end(), pixels.begin(), pixels.end());
        return d;
    }
};

const TColor kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0), kBlue = RGBColor(0, 0, 255);

template <class F>
TFile Make(F change) {
    TFile f;
    change(f);
    return f;
}

}  // namespace

// Headers that lie: each fails cleanly, or opens with sane bounds, never
// allocating from the header's word.
TEST(BmpRead, HostileHeadersFailOrOpenCleanly) {
    const TFile ok = Make([](TFile& f) {
        f.table = {kRed, kGreen};
        f.pixels.assign(12, 1);
    });
    ASSERT_NO_THROW(ReadBmp(ok.Bytes()));

    struct TCase {
        const char* what;
        TFile file;
        bool opens;
    };
    auto with = [&](auto change) {
        TFile f = ok;
        change(f);
        return f;
    };
    const TCase cases[] = {
        {"huge sides, tiny file", with([](TFile& f) { f.width = f.height = 0x7FFFFFFF; }), false},
        {"just over the pixel budget", with([](TFile& f) {
             f.bits = 1;
             f.width = 1 << 14;
             f.height = (1 << 14) + 1;
         }),
         false},
        {"height INT32_MIN", with([](TFile& f) { f.height = INT32_MIN; }), false},
        {"zero width", with([](TFile& f) { f.width = 0; }), false},
        {"zero height", with([](TFile& f) { f.height = 0; }), false},
        {"pixels past the end", with([](TFile& f) { f.offBits = 0x7FFFFFF0; }), false},
        {"pixels inside the header", with([](TFile& f) { f.offBits = 20; }), false},
        {"header past the end", with([](TFile& f) { f.headerSize = 0xFFFFFFF0; }), false},
        {"header of 39 bytes", with([](TFile& f) { f.headerSize = 39; }), false},
        {"odd header of 56 bytes", with([](TFile& f) { f.headerSize = 56; }), true},
        {"absurd colour count", with([](TFile& f) { f.clrUsed = 0xFFFFFFFF; }), true},
        {"no room for a colour table", with([](TFile& f) { f.table.clear(); }), false},
        {"RLE8 at 4 bits", with([](TFile& f) {
             f.compression = 1;
             f.bits = 4;
         }),
         false},
        {"RLE4 at 8 bits", with([](TFile& f) { f.compression = 2; }), false},
        {"bit fields at 24 bits", with([](TFile& f) {
             f.compression = 3;
             f.bits = 24;
             f.masks = {0xFF0000, 0xFF00, 0xFF};
         }),
         false},
        {"bit fields all zero", with([](TFile& f) {
             f.compression = 3;
             f.bits = 32;
             f.masks = {0, 0, 0};
         }),
         false},
        {"bit field with a gap", with([](TFile& f) {
             f.compression = 3;
             f.bits = 32;
             f.masks = {0xF0F00000, 0xFF00, 0xFF};
         }),
         false},
        {"16-bit field past 16 bits", with([](TFile& f) {
             f.compression = 3;
             f.bits = 16;
             f.masks = {0x1F0000, 0x7E0, 0x1F};
         }),
         false},
        {"compression 7", with([](TFile& f) { f.compression = 7; }), false},
        {"two planes", with([](TFile& f) { f.planes = 2; }), false},
        {"bit count 2", with([](TFile& f) { f.bits = 2; }), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.opens) {
            const TBitmap b = ReadBmp(c.file.Bytes());
            EXPECT_EQ(b.Size(), (TSize{4, 3}));
            EXPECT_LE(b.Format().Palette.size(), 256u);
        } else {
            EXPECT_THROW(ReadBmp(c.file.Bytes()), EError);
        }
    }
    // The budget itself is allowed: 2^28 one-bit pixels with no rows present.
    const TBitmap atBudget = ReadBmp(with([](TFile& f) {
                                         f.bits = 1;
                                         f.width = f.height = 1 << 14;
                                     }).Bytes());
    EXPECT_EQ(atBudget.Size(), (TSize{1 << 14, 1 << 14}));
}

TEST(BmpRead, TopDownRowsComeFirstInTheFile) {
    TFile f = Make([](TFile& f) {
        f.width = 2;
        f.height = -2;
        f.table = {kRed, kGreen, kBlue};
        f.pixels = {0, 1, 0, 0, 2, 2, 0, 0};
    });
    const TBitmap b = ReadBmp(f.Bytes());
    EXPECT_EQ(Colors(b), (std::vector<TColor>{kRed, kGreen, kBlue, kBlue}));
    f.height = 2;
    EXPECT_EQ(Colors(ReadBmp(f.Bytes())), (std::vector<TColor>{kBlue, kBlue, kRed, kGreen}));
}

// One stream with every RLE code and every way of running off the picture.
TEST(BmpRead, Rle8RunsAndMovesAreClippedToThePicture) {
    const TFile f = Make([](TFile& f) {
        f.compression = 1;
        f.table = {kRed, kGreen, kBlue};
        f.pixels = {
            6, 1,              // bottom row: 6 greens, the last 2 dropped (no wrap)
            0, 0,              // end of line
            0, 3, 2, 7, 2, 0,  // literal blue, index past the table (black), blue; pad
            0, 2, 5, 0,        // move 5 right: past the edge
            2, 0,              // so these reds are dropped
            0, 0,              // end of line
            0, 2, 1, 0,        // move 1 right
            1, 2,              // one blue
            0, 2, 0, 5,        // move up past the last row: decoding ends
            4, 0,              // never drawn
        };
    });
    const TBitmap b = ReadBmp(f.Bytes());
    EXPECT_EQ(b.Format(), TPixelFormat::Default());
    EXPECT_EQ(Colors(b), (std::vector<TColor>{
                             clWhite, kBlue, clWhite, clWhite,  //
                             kBlue, clBlack, kBlue, clWhite,    //
                             kGreen, kGreen, kGreen, kGreen,    //
                         }));
}

TEST(BmpRead, Rle4AlternatesTheTwoIndicesOfARun) {
    const TFile f = Make([](TFile& f) {
        f.width = 5;
        f.height = 2;
        f.bits = 4;
        f.compression = 2;
        f.table = {kRed, kGreen, kBlue};
        f.pixels = {
            5, 0x12,                    // bottom row: green blue green blue green
            0, 0,    0, 3, 0x20, 0x10,  // literal blue red green, two bytes: no pad
            0, 1,                       // end of bitmap
        };
    });
    EXPECT_EQ(Colors(ReadBmp(f.Bytes())), (std::vector<TColor>{
                                              kBlue, kRed, kGreen, clWhite, clWhite,  //
                                              kGreen, kBlue, kGreen, kBlue, kGreen,   //
                                          }));
}

// Rows read straight into the picture: when the reader stops early (a file
// that shrank while it was read), the rows it filled stay and every row from
// there on is white, the one it left half-filled too. Batches ask for
// consecutive rows at the right offsets.
TEST(BmpRead, RowsFromAReaderThatStopsEarlyAreWhiteFromThereOn) {
    constexpr int32_t kHeight = int32_t(kBmpRowBatch) * 2 + 100;
    constexpr int32_t kStop = int32_t(kBmpRowBatch) + 37;  // inside the second batch
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        TFile f = Make([&](TFile& f) {
            f.width = 5;  // 3 bytes of padding a row
            f.height = topDown ? -kHeight : kHeight;
            f.table = {kRed, kGreen, clWhite};
            f.pixels.assign(size_t(8) * kHeight, 1);
        });
        const std::vector<uint8_t> bytes = f.Bytes();
        const std::optional<TBmpHeader> h = ParseBmpHeader(bytes, bytes.size());
        ASSERT_TRUE(h);
        size_t next = 0;  // the file row the next batch should start at
        TWarnings warnings;
        const TBitmap b = ReadBmpRows(
            *h, bytes.size(),
            [&](uint64_t offset, std::span<uint8_t* const> rows, size_t size) {
                EXPECT_EQ(size, 8u);
                EXPECT_EQ(offset, h->PixelsOffset + next * size);
                EXPECT_LE(rows.size(), kBmpRowBatch);
                size_t filled = 0;
                for (uint8_t* row : rows) {
                    if (next == size_t(kStop)) {
                        std::memset(row, 0xAB, size / 2);  // a row read in part
                        break;
                    }
                    std::memset(row, 0x01, size);  // padding too, which must be cleared
                    ++filled;
                    ++next;
                }
                return filled;
            },
            &warnings);
        ASSERT_EQ(b.Size(), (TSize{5, kHeight}));
        EXPECT_EQ(warnings, TWarnings{"Premature end of bitmap file: " + std::to_string(kStop) + " of " +
                                      std::to_string(kHeight) + " rows present"});
        const uint8_t green[8] = {1, 1, 1, 1, 1, 0, 0, 0}, white[8] = {2, 2, 2, 2, 2, 0, 0, 0};
        for (int32_t r = 0; r < kHeight; ++r) {
            const int32_t y = topDown ? r : kHeight - 1 - r;
            ASSERT_EQ(std::memcmp(b.ScanLine(y), r < kStop ? green : white, 8), 0) << "file row " << r;
        }
    }
}
