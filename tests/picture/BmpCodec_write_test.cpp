// Writing BMP files: the exact layout, and that reading what we wrote gives
// the picture back in every format the reader keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "picture/BmpCodec.h"
#include "picture/Error.h"
#include "picture/PixelAccess.h"
#include "tests/picture/ScatteredRows.h"

using namespace tilora;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Write(const TBitmap& b) {
    TMemorySink sink;
    WriteBmp(b, sink);
    return sink.Bytes;
}

// Pixel bytes in rows, padding included: the writer and reader both keep
// padding zero, so whole rows compare.
void ExpectSamePicture(const TBitmap& got, const TBitmap& expected) {
    ASSERT_EQ(got.Format(), expected.Format());
    ASSERT_EQ(got.Size(), expected.Size());
    ASSERT_EQ(got.Stride(), expected.Stride());
    for (int32_t y = 0; y < got.Height(); ++y)
        ASSERT_EQ(std::memcmp(got.ScanLine(y), expected.ScanLine(y), got.Stride()), 0) << "row " << y;
}

// Every raw value a pixel of the format can take shows up somewhere.
void FillPattern(TBitmap& b) {
    uint32_t seed = 12345;
    DispatchBits(b.BitsPerPixel(), [&](auto bits) {
        using Row = TPixelRow<decltype(bits)::value>;
        const uint32_t mask = bits() == 32 ? 0xFFFFFFFFu : (1u << bits()) - 1;
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                Row::Set(b.ScanLine(y), x, (seed ^ (seed >> 13)) & mask);
            }
    });
}

std::vector<TColor> Ramp(size_t n) {
    std::vector<TColor> pal;
    for (size_t i = 0; i < n; ++i) pal.push_back(RGBColor(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 131)));
    return pal;
}

TPixelFormat Os2(TPixelFormat f) {
    f.Os2Header = true;
    return f;
}

}  // namespace

// Whole files for three small pictures: the Windows header with a table,
// the OS/2 header with 3-byte entries, and bit fields. Padding and unused
// low bits in the bitmap are not zero; the file's are.
TEST(BmpWrite, LaysOutHeadersTablesAndBottomUpRows) {
    struct TCase {
        const char* what;
        std::function<TBitmap()> make;
        std::vector<uint8_t> bytes;
    };
    const TColor red = RGBColor(255, 0, 0), green = RGBColor(0, 255, 0);
    const TCase cases[] = {
        {"8 bits, 2-entry table",
         [&] {
             TBitmap b(3, 2, TPixelFormat::Indexed(8, {red, green}));
             const uint8_t top[4] = {0, 1, 0, 0xEE}, bottom[4] = {1, 1, 0, 0xEE};
             std::memcpy(b.ScanLine(0), top, 4);
             std::memcpy(b.ScanLine(1), bottom, 4);
             return b;
         },
         {'B', 'M', 70,  0, 0, 0,   0, 0, 0, 0, 62, 0, 0, 0,                    // file header
          40,  0,   0,   0, 3, 0,   0, 0, 2, 0, 0,  0, 1, 0, 8, 0, 0, 0, 0, 0,  // size, 3 x 2, 1 plane, 8 bits, BI_RGB
          8,   0,   0,   0, 0, 0,   0, 0, 0, 0, 0,  0, 2, 0, 0, 0, 0, 0, 0, 0,  // image size, resolution 0, 2 colours
          0,   0,   255, 0, 0, 255, 0, 0,                                       // table B, G, R, 0
          1,   1,   0,   0, 0, 1,   0, 0}},                                     // bottom row first
        {"OS/2, 1 bit",
         [&] {
             TBitmap b(9, 1, Os2(TPixelFormat::Indexed(1, {clBlack, clWhite})));
             const uint8_t row[4] = {0xAA, 0xFF, 0x12, 0};  // pixel 8 is the top bit of byte 1
             std::memcpy(b.ScanLine(0), row, 4);
             return b;
         },
         {'B',  'M',  36, 0,   0,   0,   0, 0, 0, 0, 32, 0, 0, 0,  //
          12,   0,    0,  0,   9,   0,   1, 0, 1, 0, 1,  0,        // size, 16-bit 9 x 1, 1 plane, 1 bit
          0,    0,    0,  255, 255, 255,                           // 3-byte entries
          0xAA, 0x80, 0,  0}},
        {"16 bits, 5-6-5 fields",
         [&] {
             TBitmap b(1, 1, TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F}));
             TPixelRow<16>::Set(b.ScanLine(0), 0, 0xF81F);
             return b;
         },
         {'B',  'M',  70, 0, 0,    0,    0, 0, 0,    0, 66, 0, 0, 0,                     //
          40,   0,    0,  0, 1,    0,    0, 0, 1,    0, 0,  0, 1, 0, 16, 0, 3, 0, 0, 0,  // BI_BITFIELDS
          4,    0,    0,  0, 0,    0,    0, 0, 0,    0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  // no table
          0,    0xF8, 0,  0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0,  0,                           // red, green, blue masks
          0x1F, 0xF8, 0,  0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(c.make()), c.bytes);
    }
}

TEST(BmpWrite, EmptyPictureWritesNothing) {
    EXPECT_TRUE(Write(TBitmap()).empty());
    EXPECT_TRUE(Write(TBitmap(0, 5, TPixelFormat::Indexed(8, Ramp(3)))).empty());
}

TEST(BmpWrite, ReadingWhatWeWroteGivesThePictureBack) {
    const TPixelFormat formats[] = {
        TPixelFormat::Indexed(1, Ramp(2)),
        TPixelFormat::Indexed(1, Ramp(1)),  // short tables: indices past them stay as they are
        TPixelFormat::Indexed(4, Ramp(5)),
        TPixelFormat::Indexed(4, Ramp(16)),
        TPixelFormat::Indexed(8, Ramp(16)),
        TPixelFormat::Indexed(8, Ramp(256)),
        TPixelFormat::Direct(16),
        TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F}),
        TPixelFormat::Direct(16, {0x7C00, 0x03E0, 0x001F}),  // the default layout, kept explicit
        TPixelFormat::Direct(16, {0x0030, 0x000E, 0x0001}),
        TPixelFormat::Direct(24),
        TPixelFormat::Direct(32),
        TPixelFormat::Direct(32, {0x00FF0000, 0x0000FF00, 0x000000FF}),
        TPixelFormat::Direct(32, {0x3FF00000, 0x000FFC00, 0x000003FF}),
        Os2(TPixelFormat::Indexed(1, Ramp(2))),
        Os2(TPixelFormat::Indexed(4, Ramp(9))),
        Os2(TPixelFormat::Indexed(8, Ramp(256))),
        Os2(TPixelFormat::Direct(24)),
    };
    const TSize sizes[] = {{1, 1}, {3, 2}, {7, 3}, {9, 1}, {33, 17}};
    for (const TPixelFormat& format : formats) {
        for (const TSize size : sizes) {
            SCOPED_TRACE(std::to_string(format.BitsPerPixel) + " bits, " + std::to_string(format.Palette.size()) +
                         " colours, os2 " + std::to_string(format.Os2Header) + ", " + std::to_string(size.Width) +
                         " x " + std::to_string(size.Height));
            TBitmap b(size.Width, size.Height, format);
            FillPattern(b);
            ExpectSamePicture(ReadBmp(Write(b)), b);
        }
    }
}

// What the OS/2 header cannot hold goes out in the Windows form.
TEST(BmpWrite, Os2PicturesTooWideOrWithMasksFallBackToTheWindowsHeader) {
    const TPixelFormat cases[] = {
        Os2(TPixelFormat::Indexed(1, Ramp(2))),
        Os2(TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F})),
    };
    for (const TPixelFormat& format : cases) {
        TBitmap b(format.BitsPerPixel == 1 ? 70000 : 5, 2, format);
        FillPattern(b);
        const std::vector<uint8_t> bytes = Write(b);
        EXPECT_EQ(bytes[14], 40);
        TPixelFormat windows = format;
        windows.Os2Header = false;
        TBitmap expected(b.Width(), b.Height(), windows);
        std::memcpy(expected.Bits(), b.Bits(), b.Stride() * size_t(b.Height()));
        ExpectSamePicture(ReadBmp(bytes), expected);
    }
}

// Every suite picture we open comes back the same through our own file;
// RLE pictures as the 32-bit pictures they became.
TEST(BmpWrite, SuitePicturesSurviveASave) {
    int tried = 0;
    for (const char* dir : {"g", "q"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(TILORA_TEST_DATA) / "bmpsuite" / dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
            TBitmap original;
            try {
                original = ReadBmp(data);
            } catch (const EError&) {
                continue;  // the reader's own test records which files fail
            }
            SCOPED_TRACE(entry.path().string());
            ExpectSamePicture(ReadBmp(Write(original)), original);
            ++tried;
        }
    }
    EXPECT_GT(tried, 50);
}

// The file goes to the sink in pieces no larger than the headers or a row.
TEST(BmpWrite, RowsAreStreamedToTheSink) {
    struct TRecordingSink final : TByteSink {
        void Write(const uint8_t* data, size_t size) override {
            largest = std::max(largest, size);
            bytes.insert(bytes.end(), data, data + size);
        }
        size_t largest = 0;
        std::vector<uint8_t> bytes;
    } sink;
    TBitmap b(100, 50, TPixelFormat::Direct(24));
    FillPattern(b);
    WriteBmp(b, sink);
    EXPECT_EQ(sink.bytes, Write(b));
    EXPECT_EQ(sink.largest, b.Stride());
}

// A row source gives the same file as the bitmap it shows, whatever the
// pieces: rows cut anywhere, a last byte with bits past the width set, rows
// that do not outlive the next one. The bitmap's own rows last, and go in
// batches of many rows; rows that do not last go one row a batch.
TEST(BmpWrite, RowSourcesGiveTheBitmapsFile) {
    const TPixelFormat formats[] = {TPixelFormat::Indexed(1, Ramp(2)), TPixelFormat::Indexed(4, Ramp(16)),
                                    TPixelFormat::Direct(24), TPixelFormat::Direct(32),
                                    TPixelFormat::Direct(16, {0xF800, 0x07E0, 0x001F})};
    for (const int32_t width : {1, 13, 64}) {
        for (const TPixelFormat& format : formats) {
            SCOPED_TRACE(std::to_string(format.BitsPerPixel) + " bits, width " + std::to_string(width));
            TBitmap b(width, 2100, format);
            FillPattern(b);
            const std::vector<uint8_t> expected = Write(b);

            TMemorySink sink;
            WriteBmp(test::ScatteredRows(b), sink);
            EXPECT_TRUE(sink.Bytes == expected);

            for (const bool lasting : {false, true}) {
                std::vector<uint8_t> gathered;
                size_t batches = 0;
                const TRowSource source = lasting ? RowsOf(b) : test::ScatteredRows(b);
                WriteBmpPieces(source, [&](TBmpPieces pieces) {
                    ++batches;
                    for (const auto piece : pieces) gathered.insert(gathered.end(), piece.begin(), piece.end());
                });
                EXPECT_TRUE(gathered == expected) << "lasting " << lasting;
                EXPECT_EQ(batches, lasting ? 3u : 2100u);
            }
        }
    }
}

// Rows that last but come in many short pieces (a fine grid's tiles) are
// copied into one piece a row, in batches of bounded size: the file is the
// same, and a batch ends before its copies would outgrow their buffer.
TEST(BmpWrite, RowsInShortLastingPiecesAreCopiedInBoundedBatches) {
    TBitmap b(3000, 700, TPixelFormat::Direct(24));
    FillPattern(b);
    const std::vector<uint8_t> expected = Write(b);
    const size_t used = UsedRowBytes(b.Width(), 24);
    const TRowSource pieces{b.Size(), b.Format(),
                            [&b, used](int32_t y, TRowPieces& out) {
                                for (size_t at = 0; at < used; at += 180)
                                    out.emplace_back(b.ScanLine(y) + at, std::min<size_t>(180, used - at));
                            },
                            true};
    std::vector<uint8_t> gathered;
    size_t batches = 0, largest = 0;
    WriteBmpPieces(pieces, [&](TBmpPieces batch) {
        ++batches;
        size_t bytes = 0;
        for (const auto piece : batch) {
            gathered.insert(gathered.end(), piece.begin(), piece.end());
            bytes += piece.size();
        }
        largest = std::max(largest, bytes);
    });
    EXPECT_TRUE(gathered == expected);
    // 9000-byte rows, 116 to a MiB: 7 batches, none much over a MiB.
    EXPECT_EQ(batches, 7u);
    EXPECT_LE(largest, (size_t(1) << 20) + 64);
}
