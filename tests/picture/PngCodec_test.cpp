// PNG decoding and encoding: every form a file may have, made by libpng
// itself, decoded to the pixels its samples say; our files read back to the
// same pixels in the form they came in; damaged, cut short and hostile files
// refused or warned about.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/BmpCodec.h"
#include "picture/Error.h"
#include "picture/PixelAccess.h"
#include "picture/PngCodec.h"
#include "tests/picture/ScatteredRows.h"
#include "tests/support/Libpng.h"

using namespace tilora;
using namespace tilora::test;

namespace {

using TBytes = std::vector<uint8_t>;

uint32_t Hash(uint32_t x, uint32_t y, uint32_t c) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

enum class TTrns { None, Opaque, SomeClear, Key };

struct TForm {
    const char* Name;
    int ColorType, Depth;
    bool Interlaced;
    TTrns Trns = TTrns::None;
    int PaletteSize = 0;
    // What it decodes to, and what our encoder writes of that.
    int Bits = 0;
    bool Alpha = false;
    int WrittenType = 0, WrittenDepth = 8;
};

std::ostream& operator<<(std::ostream& out, const TForm& f) { return out << f.Name; }

constexpr int kGrey = PNG_COLOR_TYPE_GRAY, kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA, kRgb = PNG_COLOR_TYPE_RGB,
              kRgba = PNG_COLOR_TYPE_RGB_ALPHA, kPalette = PNG_COLOR_TYPE_PALETTE;

const TForm kForms[] = {
    {"grey1", kGrey, 1, false, TTrns::None, 0, 1, false, kGrey, 1},
    {"grey2", kGrey, 2, false, TTrns::None, 0, 4, false, kGrey, 2},
    {"grey2_interlaced", kGrey, 2, true, TTrns::None, 0, 4, false, kGrey, 2},
    {"grey4", kGrey, 4, false, TTrns::None, 0, 4, false, kGrey, 4},
    {"grey8", kGrey, 8, false, TTrns::None, 0, 8, false, kGrey, 8},
    {"grey16", kGrey, 16, false, TTrns::None, 0, 8, false, kGrey, 8},
    {"grey16_interlaced", kGrey, 16, true, TTrns::None, 0, 8, false, kGrey, 8},
    {"grey2_key", kGrey, 2, false, TTrns::Key, 0, 32, true, kRgba, 8},
    {"grey8_key", kGrey, 8, false, TTrns::Key, 0, 32, true, kRgba, 8},
    {"grey_alpha8", kGreyAlpha, 8, false, TTrns::None, 0, 32, true, kRgba, 8},
    {"grey_alpha16", kGreyAlpha, 16, true, TTrns::None, 0, 32, true, kRgba, 8},
    {"rgb8", kRgb, 8, false, TTrns::None, 0, 24, false, kRgb, 8},
    {"rgb8_interlaced", kRgb, 8, true, TTrns::None, 0, 24, false, kRgb, 8},
    {"rgb16", kRgb, 16, false, TTrns::None, 0, 24, false, kRgb, 8},
    {"rgb8_key", kRgb, 8, false, TTrns::Key, 0, 32, true, kRgba, 8},
    {"rgb16_key", kRgb, 16, true, TTrns::Key, 0, 32, true, kRgba, 8},
    {"rgba8", kRgba, 8, false, TTrns::None, 0, 32, true, kRgba, 8},
    {"rgba8_interlaced", kRgba, 8, true, TTrns::None, 0, 32, true, kRgba, 8},
    {"rgba16", kRgba, 16, false, TTrns::None, 0, 32, true, kRgba, 8},
    {"palette1", kPalette, 1, false, TTrns::None, 2, 1, false, kPalette, 1},
    {"palette2", kPalette, 2, false, TTrns::None, 3, 4, false, kPalette, 4},
    {"palette2_interlaced", kPalette, 2, true, TTrns::None, 4, 4, false, kPalette, 4},
    {"palette4", kPalette, 4, false, TTrns::None, 11, 4, false, kPalette, 4},
    {"palette8", kPalette, 8, false, TTrns::None, 200, 8, false, kPalette, 8},
    {"palette8_interlaced", kPalette, 8, true, TTrns::None, 256, 8, false, kPalette, 8},
    {"palette8_opaque_trns", kPalette, 8, false, TTrns::Opaque, 40, 8, false, kPalette, 8},
    {"palette4_clear_trns", kPalette, 4, false, TTrns::SomeClear, 9, 32, true, kRgba, 8},
};

const TForm& Form(const std::string& name) {
    for (const TForm& f : kForms)
        if (name == f.Name) return f;
    throw std::logic_error("no form " + name);
}

// A file of the form, `w` x `h`, with samples from Hash; the colour key, if
// any, is the pixel at (1, 1), so that some pixels are it.
TPngSpec SpecOf(const TForm& f, uint32_t w = 13, uint32_t h = 7) {
    TPngSpec s;
    s.Width = w;
    s.Height = h;
    s.ColorType = f.ColorType;
    s.Depth = f.Depth;
    s.Interlaced = f.Interlaced;
    const int channels = ChannelsOf(f.ColorType);
    const uint32_t limit = f.ColorType == kPalette ? uint32_t(f.PaletteSize) : uint32_t(1) << f.Depth;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) s.Samples.push_back(uint16_t(Hash(x, y, uint32_t(c)) % limit));
    for (int i = 0; i < f.PaletteSize; ++i)
        s.Palette.push_back(
            {uint8_t(Hash(uint32_t(i), 0, 7)), uint8_t(Hash(uint32_t(i), 1, 7)), uint8_t(Hash(uint32_t(i), 2, 7))});
    if (f.Trns == TTrns::Opaque) s.PaletteAlpha.assign(size_t(f.PaletteSize), 255);
    if (f.Trns == TTrns::SomeClear)
        for (int i = 0; i < f.PaletteSize - 2; ++i) s.PaletteAlpha.push_back(uint8_t(i * 40));
    if (f.Trns == TTrns::Key) {
        png_color_16 key{};
        const uint16_t* at = &s.Samples[(size_t(w) + 1) * size_t(channels)];
        if (f.ColorType == kGrey) key.gray = at[0];
        else key = {0, at[0], at[1], at[2], 0};
        s.Key = key;
    }
    return s;
}

uint8_t To8(uint32_t v, int depth) {
    if (depth == 16) return uint8_t((v * 255 + 32767) / 65535);
    return uint8_t(v * 255 / ((1u << depth) - 1));
}

// The picture the samples say, worked out from the PNG rules alone.
TBitmap Expected(const TForm& f, const TPngSpec& s) {
    TPixelFormat format;
    if (f.Alpha) {
        format = TPixelFormat::WithAlpha();
    } else if (f.ColorType == kRgb) {
        format = TPixelFormat::Direct(24);
    } else if (f.ColorType == kPalette) {
        std::vector<TColor> palette;
        for (const png_color& c : s.Palette) palette.push_back(RGBColor(c.red, c.green, c.blue));
        format = TPixelFormat::Indexed(f.Bits, palette);
    } else {
        const int levels = 1 << std::min(f.Depth, 8);
        std::vector<TColor> ramp;
        for (int i = 0; i < levels; ++i) {
            const auto v = uint8_t(i * 255 / (levels - 1));
            ramp.push_back(RGBColor(v, v, v));
        }
        format = TPixelFormat::Indexed(f.Bits, ramp);
    }
    TBitmap b(int32_t(s.Width), int32_t(s.Height), format);
    const int channels = ChannelsOf(f.ColorType);
    for (uint32_t y = 0; y < s.Height; ++y) {
        for (uint32_t x = 0; x < s.Width; ++x) {
            const uint16_t* v = &s.Samples[(size_t(y) * s.Width + x) * size_t(channels)];
            uint32_t raw = 0;
            if (f.ColorType == kPalette && !f.Alpha) {
                raw = v[0];
            } else if (f.ColorType == kPalette) {
                const png_color& c = s.Palette[v[0]];
                const uint32_t a = v[0] < s.PaletteAlpha.size() ? s.PaletteAlpha[v[0]] : 255;
                raw = c.blue | uint32_t(c.green) << 8 | uint32_t(c.red) << 16 | a << 24;
            } else if (f.ColorType == kGrey || f.ColorType == kGreyAlpha) {
                const uint32_t g = To8(v[0], f.Depth);
                if (!f.Alpha) {
                    raw = f.Depth == 16 ? g : v[0];
                } else {
                    const uint32_t a = f.ColorType == kGreyAlpha ? To8(v[1], f.Depth) : (v[0] == s.Key->gray ? 0 : 255);
                    raw = g | g << 8 | g << 16 | a << 24;
                }
            } else {
                raw = To8(v[2], f.Depth) | uint32_t(To8(v[1], f.Depth)) << 8 | uint32_t(To8(v[0], f.Depth)) << 16;
                if (f.ColorType == kRgba) raw |= uint32_t(To8(v[3], f.Depth)) << 24;
                if (f.Trns == TTrns::Key) {
                    const bool key = v[0] == s.Key->red && v[1] == s.Key->green && v[2] == s.Key->blue;
                    raw |= uint32_t(key ? 0 : 255) << 24;
                }
            }
            DispatchBits(f.Bits, [&](auto bits) {
                TPixelRow<decltype(bits)::value>::Set(b.ScanLine(int32_t(y)), int32_t(x), raw);
            });
        }
    }
    return b;
}

// Same format, and the same bytes in every row, padding included.
void ExpectSamePicture(const TBitmap& actual, const TBitmap& expected) {
    ASSERT_EQ(actual.Size(), expected.Size());
    ASSERT_EQ(actual.Format(), expected.Format());
    for (int32_t y = 0; y < expected.Height(); ++y)
        ASSERT_EQ(std::memcmp(actual.ScanLine(y), expected.ScanLine(y), expected.Stride()), 0) << "row " << y;
}

TColor ColourAt(const TBitmap& b, int32_t x, int32_t y) {
    return DispatchBits(b.BitsPerPixel(), [&](auto bits) {
        return b.RawToColor(TPixelRow<decltype(bits)::value>::Get(b.ScanLine(y), x));
    });
}

TBytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TByteReader ReaderOf(const TBytes& bytes) {
    return [&bytes](uint64_t offset, std::span<uint8_t> buffer) -> size_t {
        if (offset >= bytes.size()) return 0;
        const size_t n = std::min<size_t>(buffer.size(), bytes.size() - size_t(offset));
        std::memcpy(buffer.data(), bytes.data() + offset, n);
        return n;
    };
}

class PngForms : public ::testing::TestWithParam<TForm> {};

TEST_P(PngForms, DecodeToThePixelsTheSamplesSay) {
    const TForm& f = GetParam();
    const TPngSpec spec = SpecOf(f);
    const TBytes file = WritePngWithLibpng(spec);
    TWarnings warnings;
    const TBitmap decoded = DecodePng(file, {}, &warnings);
    ExpectSamePicture(decoded, Expected(f, spec));
    EXPECT_EQ(decoded.Format().Alpha, f.Alpha);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The header alone says the same format, through a reader.
    const TPngInfo info = ReadPngInfo(ReaderOf(file));
    EXPECT_EQ(info.Size, decoded.Size());
    EXPECT_EQ(info.Format, decoded.Format());
}

TEST_P(PngForms, OurFileKeepsTheFormAndEveryPixel) {
    const TForm& f = GetParam();
    const TBitmap decoded = DecodePng(WritePngWithLibpng(SpecOf(f)));
    // Pieces of changing lengths, bits past the width set: the file must not care.
    TMemorySink sink;
    EncodePng(ScatteredRows(decoded), sink);
    const TPngForm form = ReadPngFormWithLibpng(sink.Bytes);
    EXPECT_EQ(form.ColorType, f.WrittenType);
    EXPECT_EQ(form.Depth, f.WrittenDepth);
    EXPECT_FALSE(form.Transparency);
    if (f.WrittenType == kPalette) {
        ASSERT_EQ(form.Palette.size(), decoded.Format().Palette.size());
        for (size_t i = 0; i < form.Palette.size(); ++i)
            EXPECT_EQ(RGBColor(form.Palette[i].red, form.Palette[i].green, form.Palette[i].blue),
                      decoded.Format().Palette[i]);
    }
    TWarnings warnings;
    ExpectSamePicture(DecodePng(sink.Bytes, {}, &warnings), decoded);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

INSTANTIATE_TEST_SUITE_P(Files, PngForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.Name); });

// Interlaced files of every small size: passes that hold no pixel at all.
// Cut just before the end chunk, each is still known to be whole.
TEST(PngDecode, InterlacedPicturesOfEverySmallSize) {
    for (const TForm& f : {Form("rgb8_interlaced"), Form("grey2_interlaced"), Form("rgba8_interlaced")})
        for (uint32_t w = 1; w <= 9; ++w)
            for (uint32_t h = 1; h <= 9; ++h) {
                const TPngSpec spec = SpecOf(f, w, h);
                SCOPED_TRACE(std::string(f.Name) + " " + std::to_string(w) + " x " + std::to_string(h));
                const TBytes file = WritePngWithLibpng(spec);
                ExpectSamePicture(DecodePng(file), Expected(f, spec));
                TWarnings warnings;
                ExpectSamePicture(
                    DecodePng(std::span(file).first(FindChunk(PngChunks(file), "IEND").At), {}, &warnings),
                    Expected(f, spec));
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_NE(warnings[0].find("after the pixels"), std::string::npos) << warnings[0];
            }
}

// Pictures of BMP formats PNG has no form for go in as the colours they show.
TEST(PngEncode, FormatsWithoutAPngFormGoInAsTheirColours) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        int Type, Depth;
    };
    const TCase cases[] = {
        {"16 bits 5-5-5", TPixelFormat::Direct(16), kRgb, 8},
        {"16 bits 5-6-5", TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F}), kRgb, 8},
        {"32 bits 10-10-10", TPixelFormat::Direct(32, {0x3FF00000, 0x000FFC00, 0x000003FF}), kRgb, 8},
        {"32 bits, fourth byte unused", TPixelFormat::Direct(32), kRgb, 8},
        {"8-bit palette of two grey levels", TPixelFormat::Indexed(8, {clBlack, clWhite}), kGrey, 1},
        {"4-bit palette of four grey levels", TPixelFormat::Indexed(4, {0, 0x555555, 0xAAAAAA, clWhite}), kGrey, 2},
        {"8-bit palette of sixteen grey levels",
         TPixelFormat::Indexed(8,
                               [] {
                                   std::vector<TColor> ramp;
                                   for (uint8_t i = 0; i < 16; ++i) ramp.push_back(RGBColor(i * 17, i * 17, i * 17));
                                   return ramp;
                               }()),
         kGrey, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap picture(11, 5, c.Format);
        DispatchBits(c.Format.BitsPerPixel, [&](auto bits) {
            using Row = TPixelRow<decltype(bits)::value>;
            for (int32_t y = 0; y < picture.Height(); ++y)
                for (int32_t x = 0; x < picture.Width(); ++x)
                    Row::Set(picture.ScanLine(y), x, Hash(uint32_t(x), uint32_t(y), 3));
        });
        const TBytes file = EncodePng(picture);
        const TPngForm form = ReadPngFormWithLibpng(file);
        EXPECT_EQ(form.ColorType, c.Type);
        EXPECT_EQ(form.Depth, c.Depth);
        const TBitmap back = DecodePng(file);
        ASSERT_EQ(back.Size(), picture.Size());
        // Palette indices past the palette show black, and come back black.
        for (int32_t y = 0; y < picture.Height(); ++y)
            for (int32_t x = 0; x < picture.Width(); ++x) {
                const auto get = [](const TBitmap& b, int32_t px, int32_t py) {
                    return DispatchBits(b.BitsPerPixel(), [&](auto bits) {
                        return b.RawToColor(TPixelRow<decltype(bits)::value>::Get(b.ScanLine(py), px));
                    });
                };
                ASSERT_EQ(get(back, x, y), get(picture, x, y)) << x << "," << y;
            }
    }
}

// A palette shorter than its bit count allows keeps its entries; indices
// past it are written as they are, show black as in the picture, and read
// back as the same indices.
TEST(PngEncode, IndicesPastAShortPaletteComeBackAsThey) {
    TBitmap picture(8, 2, TPixelFormat::Indexed(4, {0x102030, 0x405060, 0x708090}));
    for (int32_t x = 0; x < 8; ++x) TPixelRow<4>::Set(picture.ScanLine(0), x, uint32_t(x));
    const TBytes file = EncodePng(picture);
    EXPECT_EQ(ReadPngFormWithLibpng(file).Palette.size(), 3u);
    ExpectSamePicture(DecodePng(file), picture);
}

TEST(PngEncode, EveryLevelGivesThePixelsBack) {
    const TForm& rgba = Form("rgba8");
    // Smooth, so that the levels differ; the alpha is the samples' own.
    TBitmap picture = DecodePng(WritePngWithLibpng(SpecOf(rgba, 64, 40)));
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) picture.ScanLine(y)[4 * x + c] = uint8_t(x * 3 + y * c);
    size_t stored = 0, tightest = 0;
    for (int level = -1; level <= 10; ++level) {  // out of range: clamped
        SCOPED_TRACE(level);
        const TBytes file = EncodePng(picture, level);
        ExpectSamePicture(DecodePng(file), picture);
        if (level == 0) stored = file.size();
        if (level == 9) tightest = file.size();
    }
    EXPECT_GT(stored, tightest);
    EXPECT_GE(stored, size_t(64 * 40 * 4));
}

TEST(PngEncode, EmptyPictureGivesNoBytes) {
    EXPECT_TRUE(EncodePng(TBitmap()).empty());
    EXPECT_TRUE(EncodePng(TBitmap(0, 5, TPixelFormat::Direct(24))).empty());
}

TEST(PngEncode, ASinkFailurePassesOnUnchanged) {
    class TFailingSink final : public TByteSink {
    public:
        void Write(const uint8_t*, size_t) override { throw EError("Stream write error", "disk full"); }
    };
    const TBitmap picture(300, 300, TPixelFormat::Direct(24));
    TFailingSink sink;
    try {
        EncodePng(RowsOf(picture), sink);
        FAIL() << "no error";
    } catch (const EError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
        EXPECT_EQ(e.Reason(), "disk full");
    }
}

// Files other programs wrote (tests/data/png): each opens in the form it
// has, the lossless ones with the colours of the bitmap they were made
// from, and each comes back from our file exactly.
TEST(PngDecode, FilesFromOtherProgramsOpenInTheirForm) {
    const std::filesystem::path dir = std::filesystem::path(TILORA_TEST_DATA) / "png";
    struct TCase {
        const char* File;
        int Bits;
        bool Alpha;
        size_t Palette;
        bool SameColours;  // as the bitmap's top-left 64 x 32
    };
    const TCase cases[] = {
        {"im-rgb8.png", 24, false, 0, true},
        {"im-rgb16.png", 24, false, 0, true},
        {"im-rgb8-interlaced.png", 24, false, 0, true},
        {"crush-rgb8-reduced.png", 24, false, 0, true},
        {"im-rgba8.png", 32, true, 0, true},
        {"im-rgba16.png", 32, true, 0, true},
        {"im-grey1.png", 1, false, 2, false},
        {"pil-grey1.png", 1, false, 2, false},
        {"im-grey2.png", 4, false, 4, false},
        {"im-grey4.png", 4, false, 16, false},
        {"im-grey8.png", 8, false, 256, false},
        {"im-grey16.png", 8, false, 256, false},
        {"pil-grey16.png", 8, false, 256, false},
        {"im-grey-alpha8.png", 32, true, 0, false},
        {"pil-grey-alpha8.png", 32, true, 0, false},
        {"pil-palette1.png", 1, false, 2, false},
        {"pil-palette2.png", 4, false, 4, false},
        {"im-palette2-interlaced.png", 4, false, 4, false},
        {"im-palette4.png", 4, false, 15, false},
        {"im-palette8.png", 8, false, 173, false},
        {"crush-palette8-reduced.png", 8, false, 173, false},
        {"im-palette8-trns.png", 32, true, 0, false},
        {"pil-palette8-trns.png", 32, true, 0, false},
        {"pil-rgb8-key.png", 32, true, 0, false},
        {"pil-grey8-key.png", 32, true, 0, false},
    };
    const std::vector<uint8_t> bmp = ReadFile(std::filesystem::path(TILORA_TEST_DATA) / "bmpsuite/g/rgb24.bmp");
    const TBitmap source = ReadBmp(bmp);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        TWarnings warnings;
        const TBitmap picture = DecodePng(ReadFile(dir / c.File), {}, &warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        ASSERT_EQ(picture.Size(), (TSize{64, 32}));
        EXPECT_EQ(picture.BitsPerPixel(), c.Bits);
        EXPECT_EQ(picture.Format().Alpha, c.Alpha);
        EXPECT_EQ(picture.Format().Palette.size(), c.Palette);
        for (int32_t y = 0; c.SameColours && y < 32; ++y)
            for (int32_t x = 0; x < 64; ++x)
                ASSERT_EQ(ColourAt(picture, x, y), ColourAt(source, x, y)) << x << "," << y;
        ExpectSamePicture(DecodePng(EncodePng(picture)), picture);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), std::ssize(cases) + 1);  // and README.md
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

TBytes SmallRgb() { return WritePngWithLibpng(SpecOf(Form("rgb8"), 40, 30)); }

// IHDR's width and height set, its checksum mended.
TBytes WithClaimedSize(TBytes d, uint32_t width, uint32_t height) {
    WriteBig32(&d[16], width);
    WriteBig32(&d[20], height);
    MendCrc(d, 8);
    return d;
}

std::string ReasonOf(const TBytes& file, const TDecodeLimits& limits = {}) {
    try {
        DecodePng(file, limits);
    } catch (const EError& e) {
        return e.Reason();
    }
    return "(decoded)";
}

TEST(PngDecode, HostileFilesAreRefusedWithTheReason) {
    const TBytes good = SmallRgb();
    const auto chunks = PngChunks(good);
    const TPngChunk idat = FindChunk(chunks, "IDAT");
    struct TCase {
        const char* Name;
        TBytes File;
        const char* Reason;  // a part of it
    };
    std::vector<TCase> cases;
    cases.push_back({"empty", {}, "the file ends before its pixels"});
    cases.push_back({"not a PNG", TBytes(good.begin() + 1, good.end()), "Not a PNG file"});
    TBytes header = good;
    header[idat.At + 8] ^= 0x0F;  // the deflate stream's header
    MendCrc(header, idat.At);
    cases.push_back({"IDAT not a deflate stream", header, "IDAT"});
    TBytes critical = good;
    const TBytes unknown = MakeChunk("QUUX", {1, 2, 3});
    critical.insert(critical.begin() + ptrdiff_t(idat.At), unknown.begin(), unknown.end());
    cases.push_back({"unknown critical chunk", critical, "QUUX: unhandled critical chunk"});
    TBytes depth = good;
    depth[24] = 7;  // bit depth
    MendCrc(depth, 8);
    cases.push_back({"bit depth 7", depth, "bit depth"});
    const TForm& palette = Form("palette8");
    TBytes noPalette = WritePngWithLibpng(SpecOf(palette));
    const TPngChunk plte = FindChunk(PngChunks(noPalette), "PLTE");
    noPalette.erase(noPalette.begin() + ptrdiff_t(plte.At), noPalette.begin() + ptrdiff_t(plte.At + 12 + plte.Length));
    cases.push_back({"palette picture without a palette", noPalette, "PLTE"});
    cases.push_back({"zero width", WithClaimedSize(good, 0, 30), "width"});
    cases.push_back({"width past 2^31", WithClaimedSize(good, 0x80000000u, 1), "over the limit"});
    cases.push_back({"both sides near 2^32", WithClaimedSize(good, 0xE000000Cu, 0x9324F056u), "over the limit"});
    // 2^31 pixels, refused from the header before anything is allocated.
    cases.push_back({"2^31 pixels", WithClaimedSize(good, 65536, 32768), "picture of 65536 x 32768 is over the limit"});
    for (const TCase& c : cases) {
        EXPECT_NE(ReasonOf(c.File).find(c.Reason), std::string::npos) << c.Name << ": " << ReasonOf(c.File);
        try {
            ReadPngInfo(ReaderOf(c.File));
        } catch (const EError&) {
            // The header alone may or may not show the fault; it must not crash.
        }
    }
}

// Pixel data that break off inside the stream: libpng gets past them with
// its warning; the rows before the break stay, the rest are white, and the
// shortfall is said.
TEST(PngDecode, BrokenPixelDataGiveTheRowsBeforeTheBreak) {
    const TForm& rgb = Form("rgb8");
    TBytes file = WritePngWithLibpng(SpecOf(rgb, 40, 300));
    const TPngChunk idat = FindChunk(PngChunks(file), "IDAT");
    for (size_t i = idat.Length / 2; i < idat.Length; ++i) file[idat.At + 8 + i] = uint8_t(Hash(uint32_t(i), 5, 5));
    MendCrc(file, idat.At);
    TWarnings warnings;
    const TBitmap picture = DecodePng(file, {}, &warnings);
    EXPECT_EQ(picture.Size(), (TSize{40, 300}));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "bad adaptive filter value");
    EXPECT_EQ(warnings[1].rfind("PNG pixel data end early: ", 0), 0u) << warnings[1];
    const int present = std::stoi(warnings[1].substr(26));
    EXPECT_GT(present, 0);
    // Rows decoded from the garbage before libpng noticed it are garbage;
    // the first ones are the file's, and from the break on they are white.
    const TBitmap whole = DecodePng(WritePngWithLibpng(SpecOf(rgb, 40, 300)));
    const TBitmap white(40, 1, whole.Format());
    EXPECT_EQ(std::memcmp(picture.ScanLine(0), whole.ScanLine(0), whole.Stride()), 0);
    for (int32_t y = present; y < 300; ++y)
        ASSERT_EQ(std::memcmp(picture.ScanLine(y), white.ScanLine(0), whole.Stride()), 0) << "row " << y;

    // A damaged checksum after the last row: the picture, with the library's words.
    TBytes crc = WritePngWithLibpng(SpecOf(rgb, 40, 30));
    const TPngChunk last = FindChunk(PngChunks(crc), "IDAT");
    crc[last.At + 8 + last.Length] ^= 0x40;
    warnings.clear();
    ExpectSamePicture(DecodePng(crc, {}, &warnings), DecodePng(WritePngWithLibpng(SpecOf(rgb, 40, 30))));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "IDAT: CRC error");
}

TEST(PngDecode, TheLimitsArePerCall) {
    const TBytes file = SmallRgb();  // 40 x 30
    EXPECT_EQ(ReasonOf(file, {.MaxPixels = 1199}), "picture of 40 x 30 is over the limit of 1199 pixels");
    EXPECT_EQ(DecodePng(file, {.MaxPixels = 1200}).Size(), (TSize{40, 30}));
    EXPECT_THROW(ReadPngInfo(ReaderOf(file), {.MaxPixels = 1199}), EError);
}

// A small file that claims the largest picture the limits allow is read
// only as far as it goes.
TEST(PngDecode, ReadsOnlyWhatTheReaderHas) {
    const TBytes file = WithClaimedSize(SmallRgb(), 1 << 12, 1 << 12);
    size_t asked = 0;
    const TByteReader counting = [&](uint64_t offset, std::span<uint8_t> buffer) {
        asked += buffer.size();
        return ReaderOf(file)(offset, buffer);
    };
    EXPECT_THROW(DecodePng(counting, {.MaxPixels = (1 << 24) - 1}), EError);
    EXPECT_LE(asked, size_t(64) << 10);  // the first block, refused from it
}

TEST(PngDecode, FilesCutShortGiveTheRowsTheyHoldWithAWarning) {
    const TForm &rgb = Form("rgb8"), &interlaced = Form("rgb8_interlaced");
    const TBytes plain = WritePngWithLibpng(SpecOf(rgb, 40, 300));
    const TBitmap whole = DecodePng(plain);
    const TPngChunk firstIdat = FindChunk(PngChunks(plain), "IDAT");
    const TPngChunk iend = FindChunk(PngChunks(plain), "IEND");

    // Cut inside the pixel data: the rows before the cut, then white.
    TWarnings warnings;
    const TBitmap cut = DecodePng(std::span(plain).first(firstIdat.At + 8 + firstIdat.Length / 2), {}, &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Premature end of PNG file: ", 0), 0u) << warnings[0];
    const int present = std::stoi(warnings[0].substr(27));
    EXPECT_GT(present, 0);
    EXPECT_LT(present, 300);
    for (int32_t y = 0; y < 300; ++y) {
        const TBitmap white(40, 1, whole.Format());
        const uint8_t* want = y < present ? whole.ScanLine(y) : white.ScanLine(0);
        ASSERT_EQ(std::memcmp(cut.ScanLine(y), want, whole.Stride()), 0) << "row " << y;
    }

    // Cut after the pixels, before the end chunk: all of it, with a warning.
    warnings.clear();
    ExpectSamePicture(DecodePng(std::span(plain).first(iend.At + 4), {}, &warnings), whole);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Premature end of PNG file", 0), 0u) << warnings[0];

    // Interlaced: the passes that came; which pass is said.
    const TBytes adam7 = WritePngWithLibpng(SpecOf(interlaced, 40, 300));
    const TPngChunk idat7 = FindChunk(PngChunks(adam7), "IDAT");
    warnings.clear();
    const TBitmap partly = DecodePng(std::span(adam7).first(idat7.At + 8 + idat7.Length / 2), {}, &warnings);
    EXPECT_EQ(partly.Size(), (TSize{40, 300}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(" of 7"), std::string::npos) << warnings[0];

    // Cut before the pixels: nothing to show.
    EXPECT_EQ(ReasonOf(TBytes(plain.begin(), plain.begin() + ptrdiff_t(firstIdat.At))),
              "the file ends before its pixels");
}

TEST(PngDecode, AReaderFailurePassesOnUnchanged) {
    const TBytes file = SmallRgb();
    for (const uint64_t failAt : {uint64_t(0), uint64_t(40)}) {
        const TByteReader failing = [&](uint64_t offset, std::span<uint8_t> buffer) -> size_t {
            if (offset >= failAt) throw EError("cannot open file", "cannot read the file: Input/output error");
            return ReaderOf(file)(offset, buffer.first(std::min<size_t>(buffer.size(), size_t(failAt - offset))));
        };
        try {
            DecodePng(failing);
            FAIL() << "no error";
        } catch (const EError& e) {
            EXPECT_EQ(e.Reason(), "cannot read the file: Input/output error");
        }
    }
}

TEST(PngDecode, AncillaryChunksAreSkippedUnread) {
    // A compressed text chunk of nonsense and a damaged profile: neither is
    // inflated, so neither can fail the file.
    TBytes file = SmallRgb();
    const TPngChunk idat = FindChunk(PngChunks(file), "IDAT");
    TBytes extra = MakeChunk("zTXt", {'k', 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});
    const TBytes profile = MakeChunk("iCCP", {'p', 0, 0, 1, 2, 3, 4, 5});
    extra.insert(extra.end(), profile.begin(), profile.end());
    file.insert(file.begin() + ptrdiff_t(idat.At), extra.begin(), extra.end());
    TWarnings warnings;
    ExpectSamePicture(DecodePng(file, {}, &warnings), DecodePng(SmallRgb()));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST(PngSignature, IsTheEightBytes) {
    const TBytes file = SmallRgb();
    EXPECT_TRUE(IsPngSignature(file));
    EXPECT_FALSE(IsPngSignature(std::span(file).first(7)));
    EXPECT_FALSE(IsPngSignature(TBytes{'B', 'M', 0, 0, 0, 0, 0, 0}));
}

}  // namespace
