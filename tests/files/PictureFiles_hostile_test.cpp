// Decompression bombs and hostile headers: small files that claim huge
// pictures, RLE streams that run past the picture, colour tables larger than
// the file, JPEG frames of huge sizes and files of endless scans, PNG
// headers over the limit, deflate bombs in pixels and in text. Each is
// opened the way File > Open does, in a child with its address space and
// processor time capped; it must end with "cannot open file" or with the
// picture that is really there, without meeting either cap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "files/PictureFiles.h"
#include "picture/Canvas.h"
#include "picture/JpegCodec.h"
#include "tests/support/CappedOpen.h"
#include "tests/support/Libjpeg.h"
#include "tests/support/Libpng.h"
#include "tests/support/TempFolder.h"

namespace tilora::test {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

void Put16(TBytes& d, uint32_t v) {
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(v >> 8));
}
void Put32(TBytes& d, uint32_t v) {
    Put16(d, v);
    Put16(d, v >> 16);
}

// A BMP file with a 40-byte header (12 for OS/2), then `table`, then `pixels`.
struct TBmp {
    int32_t Width = 4, Height = 4;
    uint16_t Bits = 24;
    uint32_t Compression = 0, ClrUsed = 0;
    bool Os2 = false;
    TBytes Table{}, Pixels{};
    std::optional<uint32_t> OffBits{};

    TBytes Bytes() const {
        TBytes d{'B', 'M'};
        const uint32_t start = 14 + (Os2 ? 12 : 40) + uint32_t(Table.size());
        Put32(d, start + uint32_t(Pixels.size()));
        Put32(d, 0);
        Put32(d, OffBits.value_or(start));
        if (Os2) {
            Put32(d, 12);
            Put16(d, uint32_t(Width));
            Put16(d, uint32_t(Height));
            Put16(d, 1);
            Put16(d, Bits);
        } else {
            Put32(d, 40);
            Put32(d, uint32_t(Width));
            Put32(d, uint32_t(Height));
            Put16(d, 1);
            Put16(d, Bits);
            Put32(d, Compression);
            for (int i = 0; i < 5; ++i) Put32(d, i == 3 ? ClrUsed : 0);
        }
        d.insert(d.end(), Table.begin(), Table.end());
        d.insert(d.end(), Pixels.begin(), Pixels.end());
        return d;
    }
};

TBytes GrayTable(int entries) {
    TBytes t;
    for (int i = 0; i < entries; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return t;
}

TBytes Repeat(const TBytes& piece, size_t times) {
    TBytes d;
    for (size_t i = 0; i < times; ++i) d.insert(d.end(), piece.begin(), piece.end());
    return d;
}

// A small picture with some detail, so that its JPEG has real scans.
TBitmap Pattern(int32_t w, int32_t h) {
    TBitmap picture(w, h, TPixelFormat::Direct(24));
    TCanvas canvas(picture);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            canvas.SetPixels(x, y, RGBColor(uint8_t(x * 37), uint8_t(y * 11), uint8_t(x ^ y)));
    return picture;
}

// A progressive JPEG of `picture` with every component sampled 1x1 (the
// most coefficient memory per pixel).
TBytes EncodeProgressive(const TBitmap& picture) {
    return test::EncodeWithLibjpeg(picture, {.H = 1, .V = 1, .Progressive = true});
}

// The position of each marker segment: (offset of the 0xFF, marker).
std::vector<std::pair<size_t, uint8_t>> Segments(const TBytes& d) {
    std::vector<std::pair<size_t, uint8_t>> found;
    size_t i = 2;
    while (i + 4 <= d.size() && d[i] == 0xFF) {
        const uint8_t marker = d[i + 1];
        found.emplace_back(i, marker);
        if (marker == 0xD9) break;
        size_t next = i + 2 + (size_t(d[i + 2]) << 8 | d[i + 3]);
        if (marker == 0xDA) {  // entropy-coded data up to the next marker
            while (next + 1 < d.size() && !(d[next] == 0xFF && d[next + 1] != 0 && (d[next + 1] & 0xF8) != 0xD0))
                ++next;
        }
        i = next;
    }
    return found;
}

// The frame header claims another size.
TBytes WithFrameSize(TBytes d, uint32_t width, uint32_t height) {
    for (const auto& [at, marker] : Segments(d)) {
        if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC) continue;
        d[at + 5] = uint8_t(height >> 8);
        d[at + 6] = uint8_t(height);
        d[at + 7] = uint8_t(width >> 8);
        d[at + 8] = uint8_t(width);
        return d;
    }
    ADD_FAILURE() << "no frame header";
    return d;
}

// The first scan (its header and data) repeated `times`, then the end.
TBytes WithScanRepeated(const TBytes& d, size_t times) {
    const auto segments = Segments(d);
    for (size_t k = 0; k + 1 < segments.size(); ++k) {
        if (segments[k].second != 0xDA) continue;
        const TBytes scan(d.begin() + ptrdiff_t(segments[k].first), d.begin() + ptrdiff_t(segments[k + 1].first));
        TBytes out(d.begin(), d.begin() + ptrdiff_t(segments[k].first));
        const TBytes scans = Repeat(scan, times);
        out.insert(out.end(), scans.begin(), scans.end());
        out.insert(out.end(), {0xFF, 0xD9});
        return out;
    }
    ADD_FAILURE() << "no scan";
    return d;
}

// A PNG of the given header whose IDAT holds `rows` rows of zero bytes,
// deflated as zlib does (a million rows of a few bytes each cost little),
// or `idat` as it is; `extra` chunks go before IDAT.
TBytes PngClaiming(uint32_t width, uint32_t height, int colorType, int depth, uint32_t rows, const TBytes& extra = {},
                   bool interlaced = false, std::optional<TBytes> idat = std::nullopt) {
    TBytes d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    TBytes ihdr(13);
    WriteBig32(&ihdr[0], width);
    WriteBig32(&ihdr[4], height);
    ihdr[8] = uint8_t(depth);
    ihdr[9] = uint8_t(colorType);
    ihdr[12] = interlaced ? 1 : 0;
    const TBytes head = MakeChunk("IHDR", ihdr);
    d.insert(d.end(), head.begin(), head.end());
    d.insert(d.end(), extra.begin(), extra.end());
    if (!idat) {
        const size_t rowBytes = 1 + (size_t(width) * size_t(ChannelsOf(colorType)) * size_t(depth) + 7) / 8;
        const TBytes zeros(rowBytes, 0);
        z_stream z{};
        deflateInit(&z, Z_BEST_SPEED);
        TBytes packed;
        std::vector<uint8_t> out(1 << 16);
        for (uint32_t r = 0; r <= rows; ++r) {
            z.next_in = const_cast<Bytef*>(zeros.data());
            z.avail_in = r < rows ? uInt(rowBytes) : 0;
            const int flush = r < rows ? Z_NO_FLUSH : Z_FINISH;
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        idat = packed;
    }
    const TBytes data = MakeChunk("IDAT", *idat), end = MakeChunk("IEND", {});
    d.insert(d.end(), data.begin(), data.end());
    d.insert(d.end(), end.begin(), end.end());
    return d;
}

// A zTXt chunk whose text inflates to `megabytes` of zeros.
TBytes TextBomb(size_t megabytes) {
    const TBytes zeros(size_t(1) << 20, 0);
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    TBytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    std::vector<uint8_t> out(1 << 16);
    for (size_t m = 0; m <= megabytes; ++m) {
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = m < megabytes ? uInt(zeros.size()) : 0;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, m < megabytes ? Z_NO_FLUSH : Z_FINISH);
            data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return MakeChunk("zTXt", data);
}

struct TBomb {
    const char* Name;
    const char* Extension;
    TBytes (*Make)();
    int Depth;
    // What must come of it: nullopt for "cannot open file".
    std::optional<TSize> Opens;
    int Bits = 0;
};

std::ostream& operator<<(std::ostream& out, const TBomb& b) { return out << b.Name; }

const TBomb kBombs[] = {
    // BMP headers claiming pictures the file does not hold.
    {"bmp_budget_claimed_no_rows", ".bmp", [] { return TBmp{.Width = 1 << 14, .Height = 1 << 14, .Bits = 32}.Bytes(); },
     32, TSize{1 << 14, 1 << 14}, 32},
    {"bmp_one_row_of_the_budget", ".bmp",
     [] { return TBmp{.Width = 1 << 28, .Height = 1, .Bits = 1, .Table = GrayTable(2)}.Bytes(); }, 32,
     TSize{1 << 28, 1}, 1},
    {"bmp_over_the_budget", ".bmp", [] { return TBmp{.Width = 1 << 16, .Height = 4097, .Bits = 1}.Bytes(); }, 32,
     std::nullopt},
    {"bmp_os2_largest_sides", ".bmp", [] { return TBmp{.Width = 65535, .Height = 65535, .Os2 = true}.Bytes(); }, 32,
     std::nullopt},
    {"bmp_top_down_int32_min", ".bmp", [] { return TBmp{.Width = 1, .Height = INT32_MIN}.Bytes(); }, 32, std::nullopt},
    // RLE streams over a budget-sized picture, and past its edges.
    {"rle8_budget_of_end_of_lines", ".bmp",
     [] {
         return TBmp{.Width = 1 << 14,
                     .Height = 1 << 14,
                     .Bits = 8,
                     .Compression = 1,
                     .Table = GrayTable(256),
                     .Pixels = Repeat({0, 0}, 1 << 15)}
             .Bytes();
     },
     32, TSize{1 << 14, 1 << 14}, 32},
    {"rle8_runs_and_moves_past_the_picture", ".bmp",
     [] {
         TBytes s = Repeat({255, 7}, 5000);                    // runs past the right edge
         s.insert(s.end(), {0, 2, 255, 255, 0, 2, 255, 255});  // moves past the last row
         const TBytes after = Repeat({255, 9}, 5000);          // never reached
         s.insert(s.end(), after.begin(), after.end());
         return TBmp{.Width = 300, .Height = 200, .Bits = 8, .Compression = 1, .Table = GrayTable(16), .Pixels = s}
             .Bytes();
     },
     32, TSize{300, 200}, 32},
    {"rle4_literal_longer_than_the_file", ".bmp",
     [] {
         return TBmp{.Width = 1 << 14,
                     .Height = 1 << 14,
                     .Bits = 4,
                     .Compression = 2,
                     .Table = GrayTable(16),
                     .Pixels = {0, 255, 0x12, 0x34}}
             .Bytes();
     },
     32, TSize{1 << 14, 1 << 14}, 32},
    // Colour tables that claim more than the file holds.
    {"bmp_colour_count_beyond_the_file", ".bmp",
     [] {
         return TBmp{
             .Width = 4, .Height = 4, .Bits = 8, .ClrUsed = 0xFFFFFFFF, .Table = GrayTable(3), .Pixels = TBytes(16, 2)}
             .Bytes();
     },
     32, TSize{4, 4}, 8},
    {"bmp_colour_table_past_the_end", ".bmp",
     [] { return TBmp{.Width = 4, .Height = 4, .Bits = 8, .ClrUsed = 256, .OffBits = 54 + 1024}.Bytes(); }, 32,
     std::nullopt},
    {"bmp_os2_table_past_the_end", ".bmp",
     [] { return TBmp{.Width = 4, .Height = 4, .Bits = 8, .Os2 = true, .OffBits = 0xFFFFFFFF}.Bytes(); }, 32,
     std::nullopt},
    // JPEG frames of huge sizes over a few bytes of scan.
    {"jpeg_65500_square", ".jpg", [] { return WithFrameSize(EncodeJpeg(Pattern(16, 16)), 65500, 65500); }, 32,
     std::nullopt},
    {"jpeg_30000_square_quantised", ".jpg", [] { return WithFrameSize(EncodeJpeg(Pattern(16, 16)), 30000, 30000); }, 8,
     std::nullopt},
    {"jpeg_budget_baseline", ".jpg", [] { return WithFrameSize(EncodeJpeg(Pattern(16, 16)), 1 << 14, 1 << 14); }, 32,
     TSize{1 << 14, 1 << 14}, 24},
    {"jpeg_8192_square_quantised", ".jpg", [] { return WithFrameSize(EncodeJpeg(Pattern(16, 16)), 8192, 8192); }, 8,
     TSize{8192, 8192}, 8},
    // Its scans end early, far too short to fill its 1.5 GB of coefficients:
    // refused before they are filled in.
    {"jpeg_budget_progressive", ".jpg",
     [] { return WithFrameSize(EncodeProgressive(Pattern(16, 16)), 1 << 14, 1 << 14); }, 32, std::nullopt},
    // Progressive files of endless scans, each going over every block.
    {"jpeg_many_scans_small", ".jpg", [] { return WithScanRepeated(EncodeProgressive(Pattern(64, 64)), 50000); }, 32,
     std::nullopt},
    {"jpeg_many_scans_large", ".jpg",
     [] { return WithFrameSize(WithScanRepeated(EncodeProgressive(Pattern(16, 16)), 20000), 2048, 2048); }, 32,
     std::nullopt},
    // PNG headers claiming pictures over the limit: refused from the first
    // chunk, before anything is allocated.
    {"png_2_to_the_31_pixels", ".png", [] { return PngClaiming(65536, 32768, PNG_COLOR_TYPE_GRAY, 1, 0); }, 32,
     std::nullopt},
    {"png_over_the_budget", ".png", [] { return PngClaiming(16385, 16384, PNG_COLOR_TYPE_RGB_ALPHA, 8, 0); }, 32,
     std::nullopt},
    {"png_width_past_int32", ".png", [] { return PngClaiming(0x80000000u, 1, PNG_COLOR_TYPE_GRAY, 1, 0); }, 32,
     std::nullopt},
    // The largest picture allowed, claimed with no rows to it: nothing to
    // show, refused.
    {"png_budget_claimed_no_rows", ".png", [] { return PngClaiming(1 << 14, 1 << 14, PNG_COLOR_TYPE_RGB_ALPHA, 8, 0); },
     32, std::nullopt},
    // Rows of zeros deflated a thousand to one: the picture is really there,
    // and opens at the limit, 4 bytes a pixel.
    {"png_deflate_bomb_at_the_budget", ".png",
     [] { return PngClaiming(1 << 14, 1 << 14, PNG_COLOR_TYPE_RGB_ALPHA, 8, 1 << 14); }, 32, TSize{1 << 14, 1 << 14},
     32},
    // The same, cut to its first rows: those and white.
    {"png_deflate_bomb_one_row", ".png",
     [] { return PngClaiming(1 << 14, 1 << 14, PNG_COLOR_TYPE_GRAY, 2, 1, {}, true); }, 32, TSize{1 << 14, 1 << 14}, 4},
    // A text chunk that would inflate to 512 MiB, before a small picture: skipped unread.
    {"png_text_bomb", ".png", [] { return PngClaiming(16, 16, PNG_COLOR_TYPE_RGB, 8, 16, TextBomb(512)); }, 32,
     TSize{16, 16}, 24},
    // A chunk claiming 2^31 - 1 bytes in a small file.
    {"png_chunk_of_two_gigabytes", ".png",
     [] {
         TBytes chunk = MakeChunk("abCd", {1, 2, 3});
         WriteBig32(chunk.data(), 0x7FFFFFFF);
         return PngClaiming(16, 16, PNG_COLOR_TYPE_RGB, 8, 16, chunk);
     },
     32, std::nullopt},
};

class Bombs : public ::testing::TestWithParam<TBomb> {
protected:
    test::TTempFolder folder_{"tilora-bombs"};
    const fs::path& dir_ = folder_.Path();
};

TEST_P(Bombs, EndsCleanlyWithinTheCaps) {
    const TBomb& bomb = GetParam();
    const TBytes bytes = bomb.Make();
    const std::string name = (dir_ / (std::string(bomb.Name) + bomb.Extension)).string();
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const TCappedOpen o = OpenCapped(name, bomb.Depth);
    ExpectCleanOutcome(o, bomb.Name);
    if (bomb.Opens) {
        EXPECT_EQ(o.Message, "") << o;
        EXPECT_EQ((TSize{o.Width, o.Height}), *bomb.Opens) << o;
        EXPECT_EQ(o.Bits, bomb.Bits) << o;
    } else {
        EXPECT_EQ(o.Message, kCannotOpenFile) << o;
    }
    RecordProperty("file_bytes", int(bytes.size()));
    RecordProperty("peak_rss_mib", int(o.PeakRssMiB));
    RecordProperty("cpu_ms", int(o.CpuSeconds * 1000));
    std::printf("%s: %zu bytes -> %s\n", bomb.Name, bytes.size(), ::testing::PrintToString(o).c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, Bombs, ::testing::ValuesIn(kBombs),
                         [](const auto& info) { return std::string(info.param.Name); });

// A file as large as any picture file may be, all zeros (sparse): read in
// full, then refused, within the caps.
TEST(Bombs, TheLargestFileAllowedIsReadAndRefused) {
    char pattern[] = "/tmp/tilora-sparse-XXXXXX.bmp";
    const int fd = ::mkstemps(pattern, 4);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kMaxPictureFileBytes), 0);
    ::close(fd);
    const TCappedOpen o = OpenCapped(pattern);
    ::unlink(pattern);
    ExpectCleanOutcome(o, "sparse file");
    EXPECT_EQ(o.Message, kCannotOpenFile) << o;
}

// An 8-bit 16 x 16 BMP whose info header claims to be `headerSize` bytes
// long, its colour table and pixels behind it, the rest zeros (left
// sparse): (file's first bytes, file's size).
std::pair<TBytes, uint64_t> LongHeaderBmp(uint32_t headerSize) {
    TBytes d = TBmp{.Width = 16, .Height = 16, .Bits = 8}.Bytes();
    const uint32_t offBits = 14 + headerSize + 1024;
    for (int i = 0; i < 4; ++i) {
        d[10 + size_t(i)] = uint8_t(offBits >> (8 * i));
        d[14 + size_t(i)] = uint8_t(headerSize >> (8 * i));
    }
    return {d, uint64_t(offBits) + uint64_t(16 * 16)};
}

// Describing a file reads its headers only: headers that claim the largest
// pictures allowed, or to be a gigabyte long, cost no more than the file,
// under a cap a decoding of them could never meet.
TEST(Bombs, PictureInfoReadsOnlyTheHeaders) {
    test::TTempFolder folder("tilora-info");
    struct TCase {
        const char* Name;
        TBytes Bytes;
        TSize Size;
        uint64_t SparseTo = 0;  // the file's size, zeros after Bytes
    };
    const auto [longHead, longSize] = LongHeaderBmp(1000000000);
    const TCase cases[] = {
        {"claim.bmp", TBmp{.Width = 1 << 14, .Height = 1 << 14, .Bits = 32}.Bytes(), {1 << 14, 1 << 14}},
        {"claim.jpg", WithFrameSize(EncodeProgressive(Pattern(16, 16)), 1 << 14, 1 << 14), {1 << 14, 1 << 14}},
        {"long-header.bmp", longHead, {16, 16}, longSize},
        {"claim.png", PngClaiming(1 << 14, 1 << 14, PNG_COLOR_TYPE_RGB_ALPHA, 8, 0), {1 << 14, 1 << 14}},
    };
    for (const TCase& c : cases) {
        const std::string name = (folder.Path() / c.Name).string();
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.Bytes.data()), std::streamsize(c.Bytes.size()));
        if (c.SparseTo) {
            ASSERT_EQ(::truncate(name.c_str(), off_t(c.SparseTo)), 0);
        }
        const TCappedOpen o = OpenCapped(name, 32, true, long(512) << 20);
        EXPECT_TRUE(o.Finished) << c.Name << ": " << o;
        EXPECT_EQ(o.Message, "") << c.Name << ": " << o;
        EXPECT_EQ((TSize{o.Width, o.Height}), c.Size) << c.Name << ": " << o;
        EXPECT_LT(o.CpuSeconds, 1.0) << c.Name << ": " << o;
    }
}

// A JPEG is read as the decoder asks for it: a small picture followed by a
// gigabyte of padding opens within a small address space, and the padding
// is never read.
TEST(Bombs, JpegMemoryFollowsThePictureNotTheFile) {
    test::TTempFolder folder("tilora-padded");
    const std::string name = (folder.Path() / "padded.jpg").string();
    const TBytes bytes = EncodeJpeg(Pattern(64, 48));
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_EQ(::truncate(name.c_str(), off_t(bytes.size()) + (off_t(1000) << 20)), 0);  // sparse zeros
    const TCappedOpen o = OpenCapped(name, 32, false, long(512) << 20);
    EXPECT_TRUE(o.Finished) << o;
    EXPECT_EQ(o.Message, "") << o;
    EXPECT_EQ((TSize{o.Width, o.Height}), (TSize{64, 48})) << o;
    EXPECT_LT(o.PeakRssMiB, 64) << o;
    EXPECT_LT(o.CpuSeconds, 1.0) << o;
}

}  // namespace
}  // namespace tilora::test
