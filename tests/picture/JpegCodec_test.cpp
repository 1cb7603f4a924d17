// JPEG decoding and encoding, checked against the corpus outcomes and
// against libjpeg-turbo's own command-line tools run on the same data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "picture/PixelAccess.h"
#include "tests/picture/ScatteredRows.h"
#include "tests/support/Libjpeg.h"

using namespace tilora;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

fs::path CorpusFile(const std::string& name) { return fs::path(TILORA_TEST_DATA) / "jpeg" / name; }

// A folder of its own for the files handed to djpeg and cjpeg.
class TScratchDir {
public:
    TScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "tilora-jpeg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

testing::AssertionResult ToolInPath(const std::string& tool) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << tool << " is not in PATH; install libjpeg-turbo-progs";
}

// Runs a shell command; true when it exited with status 0 (or 2, djpeg's
// "finished with warnings").
bool RunTool(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return status != -1 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2);
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A binary PGM (P5) or PPM (P6) with maxval 255.
struct TPnm {
    int Width = 0, Height = 0, Channels = 0;
    std::vector<uint8_t> Samples;
};

TPnm ReadPnm(const std::vector<uint8_t>& bytes) {
    size_t pos = 0;
    auto token = [&] {
        std::string t;
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        while (pos < bytes.size() && !isspace(bytes[pos])) t += char(bytes[pos++]);
        return t;
    };
    TPnm pnm;
    const std::string magic = token();
    pnm.Channels = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
    pnm.Width = std::stoi(token());
    pnm.Height = std::stoi(token());
    if (pnm.Channels == 0 || token() != "255") throw std::runtime_error("unexpected PNM header");
    ++pos;  // the one white-space byte before the samples
    const size_t count = size_t(pnm.Width) * size_t(pnm.Height) * size_t(pnm.Channels);
    if (bytes.size() - pos < count) throw std::runtime_error("PNM cut short");
    pnm.Samples.assign(bytes.begin() + std::ptrdiff_t(pos), bytes.begin() + std::ptrdiff_t(pos + count));
    return pnm;
}

// The colour of every pixel, whatever the format.
std::vector<TColor> Colors(const TBitmap& b) {
    std::vector<TColor> out;
    out.reserve(size_t(b.Width()) * size_t(b.Height()));
    DispatchBits(b.BitsPerPixel(), [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x) out.push_back(b.RawToColor(Row::Get(b.ScanLine(y), x)));
    });
    return out;
}

std::vector<TColor> Colors(const TPnm& p) {
    std::vector<TColor> out;
    for (size_t i = 0; i < p.Samples.size(); i += size_t(p.Channels)) {
        const uint8_t* s = &p.Samples[i];
        out.push_back(p.Channels == 1 ? RGBColor(s[0], s[0], s[0]) : RGBColor(s[0], s[1], s[2]));
    }
    return out;
}

// Index and value of the first difference, for a readable failure.
testing::AssertionResult SameColors(const std::vector<TColor>& ours, const std::vector<TColor>& theirs, int width) {
    if (ours.size() != theirs.size())
        return testing::AssertionFailure() << "pixel counts differ: " << ours.size() << " vs " << theirs.size();
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] != theirs[i])
            return testing::AssertionFailure()
                   << "first difference at (" << i % size_t(width) << ", " << i / size_t(width) << "): " << std::hex
                   << ours[i] << " vs " << theirs[i];
    }
    return testing::AssertionSuccess();
}

// A picture with smooth gradients, fine texture and hard edges, so every
// part of the DCT and of the chroma subsampling has work to do.
TColor Natural(int32_t x, int32_t y) {
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
    const int noise = int((h >> 13) % 17) - 8;
    const bool edge = ((x / 7) + (y / 5)) % 3 == 0;
    auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    return RGBColor(clamp(x * 5 + noise + (edge ? 60 : 0)), clamp(y * 7 - noise), clamp(128 + (x - y) * 3 + noise));
}

void Paint(TBitmap& b, TColor (*color)(int32_t, int32_t)) {
    DispatchBits(b.BitsPerPixel(), [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x) Row::Set(b.ScanLine(y), x, b.ColorToRaw(color(x, y)));
    });
}

std::vector<uint8_t> ToPpm(const TBitmap& b) {
    const std::string header = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    for (TColor c : Colors(b)) out.insert(out.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    return out;
}

std::vector<TColor> SpreadPalette(int count) {
    std::vector<TColor> pal;
    pal.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        pal.push_back(RGBColor(uint8_t(i * 97), uint8_t(255 - i * 3), uint8_t((i * i) >> 4)));
    return pal;
}

bool IsJpegError(const std::string& message) { return std::regex_match(message, std::regex("JPEG error #[0-9]+")); }

}  // namespace

// Every corpus file with the outcome its README gives: opened at the stated
// size and depth, or refused with the library's error. Each one is decoded
// for a deep display and for an 8-bit one.
TEST(JpegDecode, CorpusOutcomes) {
    struct TCase {
        const char* File;
        int Width, Height, Bits;  // Bits 0: the file must be refused
        size_t Colours8 = 0;      // palette size at depth 8, where the README states it
    };
    const TCase cases[] = {
        {"ljt-testorig.jpg", 227, 149, 24},
        {"ljt-testimgint.jpg", 227, 149, 24},
        {"ljt-testimgp.jpg", 227, 149, 24},
        {"ljt-testimggray.jpg", 227, 149, 8},
        {"ljt-testimgari.jpg", 227, 149, 24},
        {"ljt-monkey12.jpg", 0, 0, 0},  // 12-bit samples
        {"pil-hopper.jpg", 128, 128, 24},
        {"pil-hopper_16bit_qtables.jpg", 128, 128, 24},
        {"pil-pil_sample_cmyk.jpg", 0, 0, 0},  // YCCK
        {"pil-truncated_jpeg.jpg", 100, 100, 24},
        {"pil-junk_jpeg_header.jpg", 1024, 768, 24},
        {"ir-grayscale_16x24_sampling2x2.jpg", 16, 24, 8},
        {"ir-jpg-size-1x1.jpg", 1, 1, 24, 1},
        {"ir-jpg-size-17x17.jpg", 17, 17, 24},
        {"ir-mjpeg.jpg", 960, 720, 24},
        {"ir-jpg-cmyk-1.jpg", 0, 0, 0},    // CMYK
        {"ir-jpg-size-6x6.jpg", 0, 0, 0},  // a PNG
        {"ir-empty.jpg", 0, 0, 0},
        {"ir-progressive-missing-dc.jpg", 8, 8, 8},
        {"ir-max_size.jpg", 0, 0, 0},
        {"ir-its-32d08f4a5eb10332506ebedbb9bc7257.jpg", 3484, 2347, 24},
        {"sc-testorig_rot270_420_fastdct_q75_prog_rst100.jpg", 149, 227, 24},
        {"sc-testorig_transverse_422_q95_prog_ari.jpg", 149, 227, 24},
        {"sc-testorig_vflip_410_q10_baseline.jpg", 227, 149, 24},
        {"sc-testorig_hflip_2x4_q1_rst16.jpg", 227, 149, 24, 39},
        {"sc-testorig_rgb_444_floatdct_q100_test3icc.jpg", 227, 149, 24},
        {"sc-random8_94x97_lossless_psv2_pt7.jpg", 0, 0, 0},  // lossless
        {"sc-turbo-dht.jpg", 32, 32, 8},
        {"sc-8x8_420_tables.jpg", 0, 0, 0},              // tables only
        {"sc-sf93-id000001-flip1-pos296.jpg", 0, 0, 0},  // undefined Huffman table
    };
    // The table must cover the whole corpus.
    size_t jpegFiles = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(TILORA_TEST_DATA) / "jpeg"))
        jpegFiles += entry.path().extension() == ".jpg";
    EXPECT_EQ(jpegFiles, std::size(cases));

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> data = ReadFile(CorpusFile(c.File));
        for (int depth : {24, 8}) {
            SCOPED_TRACE(depth);
            if (c.Bits == 0) {
                try {
                    DecodeJpeg(data, depth);
                    ADD_FAILURE() << "opened a file that must be refused";
                } catch (const EError& e) {
                    EXPECT_TRUE(IsJpegError(e.what())) << e.what();
                }
                continue;
            }
            const TBitmap b = DecodeJpeg(data, depth);
            EXPECT_EQ(b.Width(), c.Width);
            EXPECT_EQ(b.Height(), c.Height);
            EXPECT_EQ(b.BitsPerPixel(), depth == 8 ? 8 : c.Bits);
            if (b.BitsPerPixel() == 24) {
                EXPECT_TRUE(b.Format().Palette.empty());
                continue;
            }
            const size_t colours = b.Format().Palette.size();
            if (c.Bits == 8) {
                EXPECT_EQ(colours, 236u);  // gray: always the full ramp
            } else if (c.Colours8 != 0) {
                EXPECT_EQ(colours, c.Colours8);
            }
            EXPECT_GE(colours, 1u);
            EXPECT_LE(colours, 236u);
            bool inPalette = true;
            for (int32_t y = 0; y < b.Height(); ++y)
                for (int32_t x = 0; x < b.Width(); ++x) inPalette &= b.ScanLine(y)[x] < colours;
            EXPECT_TRUE(inPalette) << "a pixel indexes past the palette";
        }
    }
}

// Grayscale output uses 236 gray levels spread evenly over 0..255, whatever
// the display.
TEST(JpegDecode, GrayPaletteIsAnEvenRamp) {
    const TBitmap b = DecodeJpeg(ReadFile(CorpusFile("ljt-testimggray.jpg")), 32);
    const std::vector<TColor>& pal = b.Format().Palette;
    ASSERT_EQ(pal.size(), 236u);
    for (int i = 0; i < 236; ++i) {
        const auto level = uint8_t((i * 255 + 117) / 235);
        EXPECT_EQ(pal[size_t(i)], RGBColor(level, level, level)) << i;
    }
}

// Our pixels are djpeg's for the same settings: plain RGB on a deep display,
// the two-pass 236-colour palette on an 8-bit one, and the dithered gray ramp.
TEST(JpegDecode, PixelsMatchDjpeg) {
    ASSERT_TRUE(ToolInPath("djpeg"));
    struct TCase {
        const char* File;
        int Depth;
        const char* Options;
        size_t Cut = 0;  // bytes kept, when not 0
    };
    const TCase cases[] = {
        {"ljt-testorig.jpg", 24, "-ppm"},
        {"ljt-testimgp.jpg", 24, "-ppm"},  // progressive: block smoothing
        {"ir-jpg-size-17x17.jpg", 24, "-ppm"},
        {"ir-mjpeg.jpg", 24, "-ppm"},
        {"sc-testorig_rgb_444_floatdct_q100_test3icc.jpg", 24, "-ppm"},
        {"pil-truncated_jpeg.jpg", 24, "-ppm"},
        {"ljt-testimgp.jpg", 24, "-ppm", 2500},                       // AC scans missing: smoothing shows
        {"ir-its-32d08f4a5eb10332506ebedbb9bc7257.jpg", 24, "-ppm"},  // cut short
        {"ljt-testorig.jpg", 8, "-colors 236 -dither fs -ppm"},
        {"pil-hopper.jpg", 8, "-colors 236 -dither fs -ppm"},
        {"ljt-testimggray.jpg", 24, "-colors 236 -dither fs -onepass -pnm"},
        {"sc-turbo-dht.jpg", 24, "-colors 236 -dither fs -onepass -pnm"},
    };
    TScratchDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Options + " cut " + std::to_string(c.Cut));
        std::vector<uint8_t> data = ReadFile(CorpusFile(c.File));
        if (c.Cut != 0) data.resize(c.Cut);
        const fs::path in = dir / "in.jpg", out = dir / "out.pnm";
        WriteFile(in, data);
        ASSERT_TRUE(
            RunTool(std::string("djpeg -dct int ") + c.Options + " -outfile " + Quoted(out) + " " + Quoted(in)));
        const TPnm expected = ReadPnm(ReadFile(out));
        const TBitmap ours = DecodeJpeg(data, c.Depth);
        ASSERT_EQ(ours.Width(), expected.Width);
        ASSERT_EQ(ours.Height(), expected.Height);
        EXPECT_TRUE(SameColors(Colors(ours), Colors(expected), ours.Width()));
    }
}

// Every prefix of a good file either opens at the full size (the decoder
// fills in what is missing), saying first that the file ended early, or
// fails with the library's error. The whole file gives no warning.
TEST(JpegDecode, FilesCutShortOpenWithAWarningOrFailCleanly) {
    for (const char* name : {"ljt-testorig.jpg", "ljt-testimgp.jpg", "ljt-testimggray.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data = ReadFile(CorpusFile(name));
        int opened = 0;
        for (size_t size = 0; size < data.size(); size += 61) {
            TWarnings warnings;
            try {
                const TBitmap b = DecodeJpeg(std::span(data).first(size), 8, {}, &warnings);
                EXPECT_EQ(b.Size(), (TSize{227, 149})) << size;
                ASSERT_FALSE(warnings.empty()) << size;
                EXPECT_EQ(warnings.front(), "Premature end of JPEG file") << size;
                ++opened;
            } catch (const EError& e) {
                EXPECT_TRUE(IsJpegError(e.what())) << size << ": " << e.what();
            }
        }
        EXPECT_GT(opened, 0);  // once the header is in, the rest is filled in
        TWarnings whole;
        DecodeJpeg(data, 8, {}, &whole);
        EXPECT_EQ(whole, TWarnings{});
    }
}

// A damaged file warns once for each kind of damage, in the library's words
// for the first of its kind.
TEST(JpegDecode, EachKindOfWarningIsGivenOnce) {
    TWarnings warnings;
    DecodeJpeg(ReadFile(CorpusFile("ir-mjpeg.jpg")), 24, {}, &warnings);
    EXPECT_EQ(warnings, TWarnings{"Corrupt JPEG data: 6 extraneous bytes before marker 0xd1"});
}

// A header that claims more pixels than any reader accepts is refused before
// the picture is allocated.
TEST(JpegDecode, RefusesPicturesOverThePixelBudget) {
    TBitmap small(16, 16, TPixelFormat::Direct(24));
    Paint(small, Natural);
    std::vector<uint8_t> data = EncodeJpeg(small);
    size_t sof = 0;
    for (size_t i = 0; i + 9 < data.size() && sof == 0; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) sof = i;
    ASSERT_NE(sof, 0u);
    // 16385 x 16384 pixels: one row over 2^28.
    data[sof + 5] = 16384 >> 8;
    data[sof + 6] = 16384 & 0xFF;
    data[sof + 7] = 16385 >> 8;
    data[sof + 8] = 16385 & 0xFF;
    EXPECT_THROW(DecodeJpeg(data, 24), EError);
}

// A progressive file keeps all its coefficients in memory, so one that
// claims a frame far larger than its bytes could fill is refused once its
// data are seen to run out, from memory and through a reader alike; a whole
// file, and one cut short that still has a bit for each block, opens. The
// limit below which such files open anyway is 0 here, so that small
// pictures show the rule; by default it lets these ones open.
TEST(JpegDecode, ProgressiveFilesTooShortForTheirFrameAreRefused) {
    TBitmap picture(96, 64, TPixelFormat::Direct(24));
    Paint(picture, Natural);
    const std::vector<uint8_t> whole = test::EncodeWithLibjpeg(picture, {.H = 1, .V = 1, .Progressive = true});
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * 3 / 4));
    std::vector<uint8_t> claiming = whole;  // the frame says 2048 x 2048: 24 MB of coefficients
    size_t sof = 0;
    for (size_t i = 0; i + 9 < claiming.size() && sof == 0; ++i)
        if (claiming[i] == 0xFF && claiming[i + 1] == 0xC2) sof = i;
    ASSERT_NE(sof, 0u);
    claiming[sof + 5] = claiming[sof + 7] = 2048 >> 8;
    claiming[sof + 6] = claiming[sof + 8] = 2048 & 0xFF;

    const TDecodeLimits strict{.JpegCutShortCoefficients = 0};
    struct TCase {
        const char* what;
        const std::vector<uint8_t>& bytes;
        TDecodeLimits limits;
        std::optional<TSize> opens;
    };
    const TCase cases[] = {
        {"whole", whole, strict, TSize{96, 64}},
        {"cut to three quarters", cut, strict, TSize{96, 64}},
        {"claiming 2048 x 2048", claiming, strict, std::nullopt},
        {"claiming 2048 x 2048, default limits", claiming, {}, TSize{2048, 2048}},
    };
    for (const TCase& c : cases)
        for (const bool reader : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reader ? ", through a reader" : ", from memory"));
            const TByteReader read = [&](uint64_t offset, std::span<uint8_t> buffer) {
                const size_t n = size_t(
                    std::min<uint64_t>(buffer.size(), c.bytes.size() - std::min<uint64_t>(offset, c.bytes.size())));
                std::memcpy(buffer.data(), c.bytes.data() + offset, n);
                return n;
            };
            try {
                const TBitmap b = reader ? DecodeJpeg(read, 24, c.limits) : DecodeJpeg(c.bytes, 24, c.limits);
                EXPECT_EQ(std::optional(b.Size()), c.opens) << "opened";
            } catch (const EError& e) {
                EXPECT_FALSE(c.opens.has_value()) << e.what() << ": " << e.Reason();
                EXPECT_STREQ(e.what(), "JPEG file too short for its picture");
                EXPECT_EQ(e.Reason(),
                          "the scans end early, and the file has too few bytes for the 2048 x 2048 picture it "
                          "announces");
            }
        }
}

// Our file is cjpeg's, byte for byte, for the same pixels and quality, from
// every kind of row the encoder reads: direct 24 and 32 bits and converted
// formats, from the bitmap itself and from rows in scattered pieces.
TEST(JpegEncode, BytesMatchCjpeg) {
    ASSERT_TRUE(ToolInPath("cjpeg"));
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        int Width, Height;
        int Quality = 90;
    };
    const TCase cases[] = {
        {"24 bits", TPixelFormat::Direct(24), 37, 23},
        {"32 bits", TPixelFormat::Direct(32), 41, 19},
        {"8-bit palette", TPixelFormat::Indexed(8, SpreadPalette(256)), 29, 31},
        {"4-bit palette", TPixelFormat::Indexed(4, SpreadPalette(16)), 9, 7},
        {"1-bit palette", TPixelFormat::Indexed(1, SpreadPalette(2)), 13, 5},
        {"16 bits 5-6-5", TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F}), 18, 35},
        {"32-bit masks", TPixelFormat::Direct(32, {0x3FF00000, 0x000FFC00, 0x000003FF}), 17, 17},
        {"1x1", TPixelFormat::Direct(24), 1, 1},
        {"24 bits, quality 1", TPixelFormat::Direct(24), 37, 23, 1},
        {"24 bits, quality 55", TPixelFormat::Direct(24), 37, 23, 55},
        {"32 bits, quality 100", TPixelFormat::Direct(32), 41, 19, 100},
    };
    TScratchDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap b(c.Width, c.Height, c.Format);
        Paint(b, Natural);
        WriteFile(dir / "in.ppm", ToPpm(b));
        ASSERT_TRUE(RunTool("cjpeg -quality " + std::to_string(c.Quality) +
                            " -dct int -sample 2x2,1x1,1x1 -baseline -outfile " + Quoted(dir / "out.jpg") + " " +
                            Quoted(dir / "in.ppm")));
        const std::vector<uint8_t> expected = ReadFile(dir / "out.jpg");
        const std::vector<uint8_t> ours = c.Quality == 90 ? EncodeJpeg(b) : EncodeJpeg(b, c.Quality);
        EXPECT_EQ(ours.size(), expected.size());
        EXPECT_TRUE(ours == expected) << "the bytes differ";
        TMemorySink scattered;
        EncodeJpeg(test::ScatteredRows(b), scattered, c.Quality);
        EXPECT_TRUE(scattered.Bytes == expected) << "the bytes from scattered rows differ";
    }
}

// A sink that fails part-way stops the encoding with the sink's own error,
// as it passes through the library, and the bytes before it went out in
// order.
TEST(JpegEncode, ASinkFailurePassesOnUnchanged) {
    struct TFailingSink final : TByteSink {
        void Write(const uint8_t* data, size_t size) override {
            if (Bytes.size() + size > Budget) throw EError("Stream write error", "disk full");
            Bytes.insert(Bytes.end(), data, data + size);
        }
        size_t Budget;
        std::vector<uint8_t> Bytes;
    };
    TBitmap b(640, 480, TPixelFormat::Direct(24));
    uint32_t state = 5;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (size_t i = 0; i < b.Stride(); ++i)
            b.ScanLine(y)[i] = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    const std::vector<uint8_t> whole = EncodeJpeg(b);
    ASSERT_GT(whole.size(), size_t(100000));  // several of the encoder's blocks
    for (const size_t budget : {size_t(0), whole.size() / 2, whole.size() - 1}) {
        TFailingSink sink;
        sink.Budget = budget;
        try {
            EncodeJpeg(RowsOf(b), sink);
            ADD_FAILURE() << "encoded into a sink of " << budget << " bytes";
        } catch (const EError& e) {
            EXPECT_STREQ(e.what(), "Stream write error");
            EXPECT_EQ(e.Reason(), "disk full");
        }
        EXPECT_LE(sink.Bytes.size(), budget);
        EXPECT_TRUE(std::equal(sink.Bytes.begin(), sink.Bytes.end(), whole.begin()));
    }
}

TEST(JpegEncode, RoundTripStaysClose) {
    TBitmap b(203, 101, TPixelFormat::Direct(24));
    Paint(b, [](int32_t x, int32_t y) { return RGBColor(uint8_t(x), uint8_t(y * 2), uint8_t(128 + (x - y) / 2)); });
    const TBitmap back = DecodeJpeg(EncodeJpeg(b), 24);
    ASSERT_EQ(back.Size(), b.Size());
    ASSERT_EQ(back.BitsPerPixel(), 24);
    const std::vector<TColor> before = Colors(b), after = Colors(back);
    int worst = 0;
    double total = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int d = std::abs(int((before[i] >> shift) & 0xFF) - int((after[i] >> shift) & 0xFF));
            worst = std::max(worst, d);
            total += d;
        }
    }
    EXPECT_LE(worst, 8);
    EXPECT_LT(total / double(before.size() * 3), 1.5);
}

// A grayscale picture is saved as a three-component colour JPEG whose
// pixels stay gray.
TEST(JpegEncode, GrayPictureBecomesThreeComponentJpeg) {
    const TBitmap gray = DecodeJpeg(ReadFile(CorpusFile("ljt-testimggray.jpg")), 24);
    ASSERT_EQ(gray.BitsPerPixel(), 8);
    const std::vector<uint8_t> data = EncodeJpeg(gray);
    size_t sof = 0;
    for (size_t i = 0; i + 9 < data.size() && sof == 0; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) sof = i;
    ASSERT_NE(sof, 0u) << "no baseline frame";
    EXPECT_EQ(data[sof + 9], 3) << "component count";

    const TBitmap back = DecodeJpeg(data, 24);
    ASSERT_EQ(back.BitsPerPixel(), 24);
    int spread = 0;
    for (TColor c : Colors(back))
        spread = std::max({spread, std::abs(RedOf(c) - GreenOf(c)), std::abs(GreenOf(c) - BlueOf(c))});
    EXPECT_LE(spread, 2);
}

TEST(JpegEncode, EmptyPictureGivesNoBytes) {
    EXPECT_TRUE(EncodeJpeg(TBitmap()).empty());
    EXPECT_TRUE(EncodeJpeg(TBitmap(0, 5, TPixelFormat::Direct(24))).empty());
}

// JPEG holds at most 65500 pixels a side; a wider picture is refused by the
// library, and the failure path frees what it took.
TEST(JpegEncode, RefusesPicturesWiderThanJpegAllows) {
    const TBitmap wide(65501, 1, TPixelFormat::Direct(24));
    try {
        EncodeJpeg(wide);
        ADD_FAILURE() << "encoded a picture JPEG cannot hold";
    } catch (const EError& e) {
        EXPECT_TRUE(IsJpegError(e.what())) << e.what();
    }
}

// libjpeg takes the large blocks of a progressive decoding through our hook,
// not through its own allocator (which would keep working, only slower).
TEST(JpegDecode, LargeBlocksComeThroughOurHook) {
    const uint64_t before = JpegLargeBlocksServed();
    const TBitmap b = DecodeJpeg(ReadFile(CorpusFile("ljt-testimgp.jpg")), 24);
    ASSERT_EQ(b.Size(), (TSize{227, 149}));
    EXPECT_GT(JpegLargeBlocksServed(), before);
}

namespace {

// A JPEG of `picture` with the given sampling of Y (Cb and Cr 1x1) and
// restart interval, through the library directly.
std::vector<uint8_t> EncodeWith(const TBitmap& picture, int h, int v, int restartRows, bool cut = false) {
    std::vector<uint8_t> bytes = test::EncodeWithLibjpeg(picture, {.H = h, .V = v, .RestartRows = restartRows});
    if (cut) bytes.resize(bytes.size() * 9 / 10);  // the lowest rows' data missing
    return bytes;
}

}  // namespace

// A large picture decoded on two threads (a second decoder skipping to the
// lower part) has exactly the pixels of a decoding on one, for every
// sampling, with restart markers and without, a height that ends inside an
// MCU row, and a file cut short; and it is djpeg's picture. The reader sees
// both decoders start at the file's beginning.
TEST(JpegDecode, TwoThreadsGiveTheSamePixelsAsOne) {
    ASSERT_TRUE(ToolInPath("djpeg"));
    TBitmap picture(2400, 1811, TPixelFormat::Direct(24));
    Paint(picture, Natural);
    struct TCase {
        const char* Name;
        int H, V, RestartRows;
        bool Cut;
    };
    const TCase cases[] = {
        {"4:2:0", 2, 2, 0, false}, {"4:4:4", 1, 1, 0, false},          {"4:2:2 with restarts", 2, 1, 3, false},
        {"4:4:0", 1, 2, 0, false}, {"4:2:0 cut short", 2, 2, 0, true},
    };
    TScratchDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> data = EncodeWith(picture, c.H, c.V, c.RestartRows, c.Cut);
        int starts = 0;
        const TByteReader read = [&](uint64_t offset, std::span<uint8_t> buffer) {
            if (offset == 0) ++starts;
            const size_t n =
                size_t(std::min<uint64_t>(buffer.size(), data.size() - std::min<uint64_t>(offset, data.size())));
            std::memcpy(buffer.data(), data.data() + offset, n);
            return n;
        };
        TWarnings twoWarned, oneWarned;
        const TBitmap two = DecodeJpeg(read, 24, {.Threads = 2}, &twoWarned);
        EXPECT_EQ(starts, 2);
        const TBitmap one = DecodeJpeg(data, 24, {.Threads = 1}, &oneWarned);
        // The end missing shows in the lower part, read by the second decoder.
        EXPECT_EQ(oneWarned, c.Cut ? TWarnings{"Premature end of JPEG file"} : TWarnings{});
        EXPECT_EQ(twoWarned, oneWarned);
        ASSERT_EQ(two.Size(), one.Size());
        bool same = true;
        for (int32_t y = 0; y < one.Height() && same; ++y) {
            same = std::memcmp(one.ScanLine(y), two.ScanLine(y), size_t(one.Width()) * 3) == 0;
            EXPECT_TRUE(same) << "row " << y;
        }
        WriteFile(dir / "in.jpg", data);
        ASSERT_TRUE(RunTool("djpeg -dct int -ppm -outfile " + Quoted(dir / "out.ppm") + " " + Quoted(dir / "in.jpg")));
        EXPECT_TRUE(SameColors(Colors(two), Colors(ReadPnm(ReadFile(dir / "out.ppm"))), two.Width()));
    }
}
