#include "files/PictureFiles.h"
#include "tests/support/Faults.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/PictureStreams.h"
#include "files/TiloraUnit.h"
#include "picture/BmpCodec.h"
#include "picture/ByteSink.h"
#include "picture/Canvas.h"
#include "picture/Error.h"
#include "picture/JpegCodec.h"
#include "picture/PngCodec.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;
using test::WriteFailingAfter;

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Corpus(const std::string& relative) { return test::ReadFixture(relative); }

// An 8-bit picture with a 3-entry palette and a pattern no two pixels of a
// row share, so a lost or shifted pixel shows.
TBitmap PalettePicture() {
    TBitmap picture(7, 5, TPixelFormat::Indexed(8, {RGBColor(255, 0, 0), RGBColor(0, 128, 0), RGBColor(1, 2, 3)}));
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) picture.ScanLine(y)[x] = uint8_t((x + 2 * y) % 3);
    return picture;
}

void ExpectSamePicture(const TBitmap& expected, const TBitmap& actual) {
    ASSERT_EQ(expected.Size(), actual.Size());
    EXPECT_EQ(expected.Format(), actual.Format());
    TBitmap a = expected, b = actual;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            ASSERT_EQ(a.Canvas().Pixels(x, y), b.Canvas().Pixels(x, y)) << x << "," << y;
}

class PictureFilesTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Every name in the folder (or a folder in it): a save must leave no
    // temporary file behind.
    std::vector<std::string> Names(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / sub)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TTempFolder folder_{"tilora-files"};
    const fs::path& dir_ = folder_.Path();
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(PictureFilesTest, OpenRunsItsChecksInOrderAndChangesNothingOnFailure) {
    const std::string bmp = Corpus("bmpsuite/g/pal8.bmp");
    const std::string jpg = Corpus("jpeg/ljt-testorig.jpg");
    ASSERT_FALSE(bmp.empty());
    ASSERT_FALSE(jpg.empty());
    WriteFile(Path("pal8.gif"), bmp);
    WriteFile(Path("bitmap.jpg"), bmp);  // misnamed: decoded by the extension
    WriteFile(Path("photo.bmp"), jpg);
    WriteFile(Path("empty.jpg"), "");
    WriteFile(Path("empty.JPEG"), "");
    fs::create_directory(Path("folder.bmp"));

    struct Case {
        std::string name, message;
    };
    const Case cases[] = {
        {Path("missing.gif"), "cannot find file \"" + Path("missing.gif") + "\""},
        {Path("missing.bmp"), "cannot find file \"" + Path("missing.bmp") + "\""},
        {Path("folder.bmp"), "cannot find file \"" + Path("folder.bmp") + "\""},
        {"", "cannot find file \"\""},
        {Path("pal8.gif"), "file is not bitmap or jpeg"},
        {Path("bitmap.jpg"), "cannot open file"},
        {Path("photo.bmp"), "cannot open file"},
        {Path("empty.jpg"), "cannot open file"},
        {Path("empty.JPEG"), "cannot open file"},
    };
    const TBitmap before = PalettePicture();
    for (const auto& c : cases) {
        TBitmap picture = before;
        EXPECT_EQ(OpenPictureFile(c.name, 24, picture), c.message) << c.name;
        ExpectSamePicture(before, picture);
    }
}

TEST_F(PictureFilesTest, OpenDecodesByTheExtensionInAnyLetterCase) {
    WriteFile(Path("Cat.Bmp"), Corpus("bmpsuite/g/pal8.bmp"));
    WriteFile(Path("CAT.JPG"), Corpus("jpeg/ljt-testorig.jpg"));
    WriteFile(Path("gray.jpeg"), Corpus("jpeg/ljt-testimggray.jpg"));
    WriteFile(Path("empty.bmp"), "");

    TBitmap picture = PalettePicture();
    EXPECT_EQ(OpenPictureFile(Path("Cat.Bmp"), 24, picture), std::nullopt);
    EXPECT_EQ(picture.Size(), (TSize{127, 64}));
    EXPECT_EQ(picture.BitsPerPixel(), 8);

    EXPECT_EQ(OpenPictureFile(Path("CAT.JPG"), 24, picture), std::nullopt);
    EXPECT_EQ(picture.Size(), (TSize{227, 149}));
    EXPECT_EQ(picture.BitsPerPixel(), 24);

    EXPECT_EQ(OpenPictureFile(Path("gray.jpeg"), 24, picture), std::nullopt);
    EXPECT_EQ(picture.BitsPerPixel(), 8);

    // Zero bytes are an empty bitmap, not an error.
    EXPECT_EQ(OpenPictureFile(Path("empty.bmp"), 24, picture), std::nullopt);
    EXPECT_EQ(picture.Size(), (TSize{0, 0}));
}

// A file cut short opens as it always has, and says so to a caller that
// asks; a file that fails to open adds nothing to the list.
TEST_F(PictureFilesTest, AFileCutShortOpensWithAWarningAndAFailedOneAddsNone) {
    // 8-bit rows of 128 bytes: 1000 bytes short leaves 56 of 64 rows whole.
    TBitmap indexed(127, 64, TPixelFormat::Indexed(8, {RGBColor(255, 0, 0), RGBColor(0, 128, 0), RGBColor(1, 2, 3)}));
    TBitmap photo(227, 149, TPixelFormat::Direct(24));
    for (int32_t y = 0; y < 149; ++y)
        for (int32_t x = 0; x < 227; ++x) {
            if (y < 64 && x < 127) indexed.ScanLine(y)[x] = uint8_t((x + 2 * y) % 3);
            photo.Canvas().SetPixels(x, y, RGBColor(uint8_t(x), uint8_t(y * 3), uint8_t(x ^ y)));
        }
    SavePictureFile(indexed, Path("whole.bmp"), TPictureType::Bitmap);
    SavePictureFile(photo, Path("whole.jpg"), TPictureType::Jpeg);
    const std::string jpeg = ReadAll(Path("whole.jpg")), bmp = ReadAll(Path("whole.bmp"));
    WriteFile(Path("cut.jpg"), jpeg.substr(0, jpeg.size() / 2));
    WriteFile(Path("cut.bmp"), bmp.substr(0, bmp.size() - 1000));
    WriteFile(Path("broken.jpg"), jpeg.substr(0, 100));  // inside the headers
    struct TCase {
        const char* file;
        bool opens;
        TWarnings warnings;
    };
    const TCase cases[] = {
        {"cut.jpg", true, {"Premature end of JPEG file"}},
        {"cut.bmp", true, {"Premature end of bitmap file: 56 of 64 rows present"}},
        {"whole.jpg", true, {}},
        {"broken.jpg", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap picture;
        TWarnings fromFile;
        EXPECT_EQ(OpenPictureFile(Path(c.file), 24, picture, {}, &fromFile).has_value(), !c.opens);
        EXPECT_EQ(fromFile, c.warnings);
        // Standard input's way: the bytes read to their end, then decoded.
        const int fd = ::open(Path(c.file).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        TWarnings fromStream;
        EXPECT_EQ(OpenPictureStream(fd, 24, picture, {}, &fromStream).has_value(), !c.opens);
        ::close(fd);
        EXPECT_EQ(fromStream, c.warnings);
    }
}

// A folder is no file to the window (its message stays), and the reason
// says what it is.
TEST_F(PictureFilesTest, AFolderIsNoFileAndTheReasonSaysItIsAFolder) {
    fs::create_directory(Path("holiday.bmp"));
    fs::create_directory(Path("plain"));
    for (const char* name : {"holiday.bmp", "plain"}) {
        SCOPED_TRACE(name);
        TBitmap picture;
        TPictureInfo info;
        for (const auto& failure : {OpenPictureFile(Path(name), 24, picture), ReadPictureInfo(Path(name), 24, info),
                                    OpenPictureFile(Path(name), 24, picture, {}, nullptr, TPictureNames::WithPng)}) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->Message, "cannot find file \"" + Path(name) + "\"");
            EXPECT_EQ(failure->Reason, std::strerror(EISDIR));
        }
    }
    TBitmap picture;
    EXPECT_EQ(OpenPictureFile(Path("none.bmp"), 24, picture)->Reason, "no such file");
}

// ---------------------------------------------------------------------------
// PNG: a picture file only to callers that take it (tilora-cli); to the
// window a .png name is what it always was.

TEST_F(PictureFilesTest, PngIsAPictureOnlyWhereTheCallerTakesIt) {
    const TBitmap picture = PalettePicture();
    const std::vector<uint8_t> png = EncodePng(picture);
    WriteFile(Path("cat.png"), std::string(png.begin(), png.end()));
    WriteFile(Path("CAT.PNG"), std::string(png.begin(), png.end()));
    WriteFile(Path("bitmap.png"), Corpus("bmpsuite/g/pal8.bmp"));  // misnamed: decoded by the extension
    WriteFile(Path("pal8.gif"), Corpus("bmpsuite/g/pal8.bmp"));

    EXPECT_FALSE(IsPictureFile("cat.png"));
    EXPECT_EQ(PictureTypeOfName("cat.png"), std::nullopt);
    EXPECT_EQ(PictureTypeOfName("cat.PNG", TPictureNames::WithPng), TPictureType::Png);
    EXPECT_EQ(PictureTypeOfName("cat.JPEG", TPictureNames::WithPng), TPictureType::Jpeg);
    EXPECT_EQ(PictureTypeOfName("cat.bmp", TPictureNames::WithPng), TPictureType::Bitmap);

    // The window's rule: not a picture, and the picture held is kept.
    const TBitmap before(3, 2, TPixelFormat::Direct(24));
    TBitmap held = before;
    TPictureInfo info;
    for (const auto& failure :
         {OpenPictureFile(Path("cat.png"), 24, held), ReadPictureInfo(Path("cat.png"), 24, info)}) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->Message, "file is not bitmap or jpeg");
        EXPECT_EQ(failure->Reason, "the name ends in neither .bmp nor .jpg/.jpeg");
    }
    ExpectSamePicture(before, held);

    // tilora-cli's: a picture, in any letter case, described by its chunks.
    for (const char* name : {"cat.png", "CAT.PNG"}) {
        SCOPED_TRACE(name);
        TBitmap opened;
        ASSERT_EQ(OpenPictureFile(Path(name), 24, opened, {}, nullptr, TPictureNames::WithPng), std::nullopt);
        ExpectSamePicture(picture, opened);
        ASSERT_EQ(ReadPictureInfo(Path(name), 24, info, {}, TPictureNames::WithPng), std::nullopt);
        EXPECT_EQ(info.Type, TPictureType::Png);
        EXPECT_EQ(info.Size, picture.Size());
        EXPECT_EQ(info.Format, picture.Format());
    }
    const auto misnamed = OpenPictureFile(Path("bitmap.png"), 24, held, {}, nullptr, TPictureNames::WithPng);
    ASSERT_TRUE(misnamed.has_value());
    EXPECT_EQ(misnamed->Message, "cannot open file");
    EXPECT_EQ(misnamed->Reason, "Not a PNG file");
    const auto gif = OpenPictureFile(Path("pal8.gif"), 24, held, {}, nullptr, TPictureNames::WithPng);
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->Message, "file is not bitmap or jpeg");
    EXPECT_EQ(gif->Reason, "the name ends in none of .bmp, .jpg/.jpeg and .png");
}

// Named or on a descriptor, a PNG is the encoder's bytes at the level asked,
// and standard input tells a PNG by its signature, cut short or whole.
TEST_F(PictureFilesTest, PngSavesTheEncodersBytesAndStandardInputTellsItByItsSignature) {
    TBitmap picture(300, 200, TPixelFormat::Direct(24));
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x)
            picture.Canvas().SetPixels(x, y, RGBColor(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
    for (const int level : {kPngDefaultLevel, 9}) {
        SCOPED_TRACE(level);
        const std::vector<uint8_t> expected = EncodePng(picture, level);
        SavePictureFile(picture, Path("named.png"), TPictureType::Png, {.PngLevel = level});
        EXPECT_TRUE(ReadAll(Path("named.png")) == std::string(expected.begin(), expected.end()));
        const int out = ::open(Path("stream.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(out, 0);
        SavePictureStream(RowsOf(picture), out, TPictureType::Png, 90, level);
        ::close(out);
        EXPECT_TRUE(ReadAll(Path("stream.png")) == std::string(expected.begin(), expected.end()));
    }
    EXPECT_NE(fs::file_size(Path("named.png")), EncodePng(picture).size());  // the levels differ

    const std::string whole = ReadAll(Path("stream.png"));
    WriteFile(Path("cut.png"), whole.substr(0, whole.size() / 2));
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(PictureTypeOfContent(signature), TPictureType::Png);
    EXPECT_EQ(PictureTypeOfContent(std::span(signature).first(7)), std::nullopt);
    for (const char* name : {"stream.png", "cut.png"}) {
        SCOPED_TRACE(name);
        const int fd = ::open(Path(name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        TBitmap opened;
        TWarnings warnings;
        EXPECT_EQ(OpenPictureStream(fd, 24, opened, {}, &warnings), std::nullopt);
        ::close(fd);
        EXPECT_EQ(opened.Size(), picture.Size());
        EXPECT_EQ(warnings.size(), std::string(name) == "cut.png" ? 1u : 0u);
        if (std::string(name) == "stream.png") ExpectSamePicture(picture, opened);
    }
    WriteFile(Path("text"), "GIF89a...");
    const int fd = ::open(Path("text").c_str(), O_RDONLY);
    TBitmap opened;
    const auto failure = OpenPictureStream(fd, 24, opened);
    ::close(fd);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Reason, "its first bytes are none of a bitmap's \"BM\", a JPEG's FF D8 and a PNG's signature");
}

TEST_F(PictureFilesTest, OpenRefusesAFileTooLargeForAnyPictureWithoutReadingIt) {
    // Sparse: costs no disk, and an open that tried to read it whole would
    // allocate over a gigabyte first.
    const std::string name = Path("huge.bmp");
    WriteFile(name, Corpus("bmpsuite/g/pal8.bmp"));
    ASSERT_EQ(::truncate(name.c_str(), kMaxPictureFileBytes + 1), 0);
    TBitmap picture;
    EXPECT_EQ(OpenPictureFile(name, 24, picture), "cannot open file");
}

TEST_F(PictureFilesTest, OpenReportsAnUnreadableFileAsCannotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "the super-user reads every file";
    const std::string name = Path("secret.bmp");
    WriteFile(name, Corpus("bmpsuite/g/pal8.bmp"));
    ::chmod(name.c_str(), 0);
    TBitmap picture;
    EXPECT_EQ(OpenPictureFile(name, 24, picture), "cannot open file");
}

// A BMP file opened by name reads its rows straight into the picture; the
// same bytes in memory go through ReadBmp. Both must give the same picture,
// or both fail: every file of the suite, cuts of some of them (inside the
// headers, the table, a row), and made files that stress the direct read.
TEST_F(PictureFilesTest, OpeningABmpFileGivesWhatReadBmpGivesOfItsBytes) {
    std::vector<std::pair<std::string, std::string>> files;  // what, bytes
    const fs::path suite = fs::path(TILORA_TEST_DATA) / "bmpsuite";
    for (const char* dir : {"g", "q", "b", "x"})
        for (const auto& entry : fs::directory_iterator(suite / dir))
            files.emplace_back(entry.path().string(), ReadAll(entry.path()));
    ASSERT_GT(files.size(), 80u);
    for (const char* name : {"g/pal1.bmp", "g/pal8os2.bmp", "g/rgb24.bmp", "g/pal8topdown.bmp", "q/pal8offs.bmp"}) {
        const std::string bytes = ReadAll(suite / name);
        const size_t offBits = uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8;
        for (const size_t cut : {size_t(20), size_t(60), offBits - 1, offBits, offBits + 1, offBits + 100,
                                 bytes.size() / 2, bytes.size() - 1})
            files.emplace_back(std::string(name) + " cut to " + std::to_string(cut), bytes.substr(0, cut));
    }

    // 1 bit a pixel, 13 wide: the last byte's low bits and 2 padding bytes
    // hold noise, which both ways clear. Rows span three gathered reads.
    auto made = [](int32_t height, uint32_t headerSize) {
        std::string d(14 + headerSize, '\0');
        auto put = [&](size_t at, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) d[at + i] = char(v >> (8 * i));
        };
        const uint32_t offBits = 14 + headerSize + 8;
        const uint32_t rows = uint32_t(std::abs(height));
        d[0] = 'B';
        d[1] = 'M';
        put(10, offBits, 4);
        put(14, headerSize, 4);
        put(18, 13, 4);
        put(22, uint32_t(height), 4);
        put(26, 1, 2);
        put(28, 1, 2);
        d += std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);  // black, white
        uint32_t state = 7;
        for (size_t i = 0; i < size_t(4) * rows; ++i) {
            state = state * 1664525u + 1013904223u;
            d += char(state >> 24);
        }
        return d;
    };
    const std::string tall = made(2500, 40);
    files.emplace_back("2500 rows", tall);
    files.emplace_back("2500 rows, cut inside the second thousand", tall.substr(0, tall.size() - size_t(4 * 1200 + 3)));
    files.emplace_back("2500 rows top-down", made(-2500, 40));
    // A header so long that the table lies past the first bytes read.
    files.emplace_back("table after a 9000-byte header", made(30, 9000));

    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const std::string name = Path("same.bmp");
        WriteFile(name, bytes);
        std::optional<TBitmap> fromFile, fromMemory;
        TWarnings fileWarnings, memoryWarnings;
        try {
            fromFile = LoadBitmapFile(name, {}, &fileWarnings);
        } catch (const EError&) {}
        try {
            fromMemory =
                ReadBmp(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {}, &memoryWarnings);
        } catch (const EError&) {}
        ASSERT_EQ(fromFile.has_value(), fromMemory.has_value());
        if (!fromFile) continue;
        EXPECT_EQ(fileWarnings, memoryWarnings);
        ASSERT_EQ(fromFile->Size(), fromMemory->Size());
        ASSERT_EQ(fromFile->Format(), fromMemory->Format());
        for (int32_t y = 0; y < fromFile->Height(); ++y)
            ASSERT_EQ(std::memcmp(fromFile->ScanLine(y), fromMemory->ScanLine(y), fromFile->Stride()), 0)
                << "row " << y;
    }
}

// A BMP file's first 54 bytes with the given fields: a 40-byte header, no
// table, no pixels.
std::string BmpHeader(int32_t width, int32_t height, uint16_t planes, uint16_t bits, uint32_t compression = 0) {
    std::string d(54, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) d[at + size_t(i)] = char(v >> (8 * i));
    };
    d[0] = 'B';
    d[1] = 'M';
    put(2, 54, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, planes, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    return d;
}

// A JPEG whose frame header claims another size.
std::string JpegClaiming(uint16_t width, uint16_t height) {
    const std::vector<uint8_t> small = EncodeJpeg(TBitmap(16, 16, TPixelFormat::Direct(24)));
    std::string d(small.begin(), small.end());
    const size_t sof = d.find("\xFF\xC0");
    d[sof + 5] = char(height >> 8);
    d[sof + 6] = char(height);
    d[sof + 7] = char(width >> 8);
    d[sof + 8] = char(width);
    return d;
}

// Every refused open keeps the window's message and says why; describing
// the file refuses it for the same reason, up to what only the pixels show.
TEST_F(PictureFilesTest, AFailedOpenSaysWhy) {
    struct Case {
        std::string file, bytes, message, reason;
        bool infoToo = true;  // the headers alone show it
    };
    const std::string pal8 = Corpus("bmpsuite/g/pal8.bmp");
    std::string corruptScan = Corpus("jpeg/ljt-testorig.jpg");
    corruptScan.resize(corruptScan.size() / 2);
    corruptScan += std::string("\xFF\xDA\x00\x02", 4);  // a scan header cut to nothing
    const Case cases[] = {
        {"two-planes.bmp", BmpHeader(4, 4, 2, 24), "cannot open file", "invalid bitmap header: 2 planes"},
        {"bits.bmp", BmpHeader(4, 4, 1, 7), "cannot open file", "invalid bitmap header: unsupported bit count 7"},
        {"rle.bmp", BmpHeader(4, 4, 1, 24, 1), "cannot open file",
         "invalid bitmap header: RLE8 needs 8 bits per pixel"},
        {"huge.bmp", BmpHeader(65536, 4097, 1, 1), "cannot open file",
         "picture of 65536 x 4097 is over the limit of 268435456 pixels"},
        {"not-bmp.bmp", "GIF89a and more bytes than a header", "cannot open file",
         "invalid bitmap header: no BM signature"},
        {"empty.jpg", "", "cannot open file", "Empty input file"},
        {"bitmap.jpg", pal8, "cannot open file", "Not a JPEG file: starts with 0x42 0x4d"},
        {"cmyk.jpg", Corpus("jpeg/ir-jpg-cmyk-1.jpg"), "cannot open file", "Unsupported color conversion request"},
        {"huge.jpg", JpegClaiming(16385, 16384), "cannot open file",
         "picture of 16385 x 16384 is over the limit of 268435456 pixels"},
        {"corrupt.jpg", corruptScan, "cannot open file", "Bogus marker length", false},
        {"picture.gif", pal8, "file is not bitmap or jpeg", "the name ends in neither .bmp nor .jpg/.jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(Path(c.file), c.bytes);
        TBitmap picture = PalettePicture();
        const std::optional<TFileFailure> failure = OpenPictureFile(Path(c.file), 24, picture);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->Message, c.message);
        EXPECT_EQ(failure->Reason, c.reason);
        ExpectSamePicture(PalettePicture(), picture);

        TPictureInfo info;
        const std::optional<TFileFailure> infoFailure = ReadPictureInfo(Path(c.file), 24, info);
        if (c.infoToo) {
            ASSERT_TRUE(infoFailure.has_value());
            EXPECT_EQ(infoFailure->Message, c.message);
            EXPECT_EQ(infoFailure->Reason, c.reason);
        }
    }

    // The file cannot be read: the system's words.
    TBitmap picture;
    const auto missing = OpenPictureFile(Path("missing.bmp"), 24, picture);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->Reason, "no such file");
    if (::geteuid() != 0) {
        WriteFile(Path("secret.bmp"), pal8);
        ::chmod(Path("secret.bmp").c_str(), 0);
        const auto secret = OpenPictureFile(Path("secret.bmp"), 24, picture);
        ASSERT_TRUE(secret.has_value());
        EXPECT_EQ(secret->Reason, "cannot open the file: Permission denied");
    }
    // Smaller limits refuse sooner, the file's size among them.
    WriteFile(Path("pal8.bmp"), pal8);
    const TDecodeLimits small{.MaxPixels = 1000};
    const auto limited = OpenPictureFile(Path("pal8.bmp"), 24, picture, small);
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(limited->Reason, "picture of 127 x 64 is over the limit of 1000 pixels");
    ASSERT_EQ(::truncate(Path("pal8.bmp").c_str(), small.MaxFileBytes() + 1), 0);
    const auto tooLong = OpenPictureFile(Path("pal8.bmp"), 24, picture, small);
    ASSERT_TRUE(tooLong.has_value());
    EXPECT_EQ(tooLong->Reason, "file of " + std::to_string(small.MaxFileBytes() + 1) + " bytes is over the limit of " +
                                   std::to_string(small.MaxFileBytes()) + " bytes");
}

// Describing a file gives what opening it gives, for every file of the
// corpora at a deep and an 8-bit display: the same size and format (a
// palette chosen from a colour JPEG's pixels is left empty), or the same
// refusal; only a fault in a JPEG's data, which the headers cannot show,
// may open nothing where the description succeeds.
TEST_F(PictureFilesTest, PictureInfoIsWhatOpeningGives) {
    std::vector<fs::path> files;
    for (const char* dir : {"bmpsuite/g", "bmpsuite/q", "bmpsuite/b", "jpeg"})
        for (const auto& entry : fs::directory_iterator(fs::path(TILORA_TEST_DATA) / dir))
            files.push_back(entry.path());
    WriteFile(Path("empty.bmp"), "");
    files.push_back(Path("empty.bmp"));
    ASSERT_GT(files.size(), 100u);
    int described = 0;
    for (const fs::path& file : files) {
        for (const int depth : {24, 8}) {
            SCOPED_TRACE(file.string() + " at depth " + std::to_string(depth));
            TBitmap picture;
            TPictureInfo info;
            const auto openFailure = OpenPictureFile(file.string(), depth, picture);
            const auto infoFailure = ReadPictureInfo(file.string(), depth, info);
            const bool jpeg = !IsBitmapFile(file.string());
            if (infoFailure) {
                ASSERT_TRUE(openFailure.has_value());
                EXPECT_EQ(*infoFailure, openFailure->Message);
                if (!jpeg) {
                    EXPECT_EQ(infoFailure->Reason, openFailure->Reason);
                }
                continue;
            }
            if (openFailure) {
                EXPECT_TRUE(jpeg) << openFailure->Reason;
                continue;
            }
            ++described;
            EXPECT_EQ(info.Type, jpeg ? TPictureType::Jpeg : TPictureType::Bitmap);
            EXPECT_EQ(info.Size, picture.Size());
            TPixelFormat expected = picture.Format();
            if (jpeg && depth == 8 && info.Format.Palette.empty()) {
                EXPECT_EQ(expected.BitsPerPixel, 8);
                expected.Palette.clear();
            }
            EXPECT_EQ(info.Format, expected);
        }
    }
    EXPECT_GT(described, 150);
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(PictureFilesTest, BmpSaveOpensAgainAsTheSamePictureAndReplacesAnExistingFile) {
    const std::string name = Path("round.bmp");
    WriteFile(name, std::string(100000, 'x'));  // longer than the new file: no tail may survive
    ::chmod(name.c_str(), 0640);
    const TBitmap picture = PalettePicture();
    SavePictureFile(picture, name, TPictureType::Bitmap);

    TBitmap opened;
    ASSERT_EQ(OpenPictureFile(name, 24, opened), std::nullopt);
    ExpectSamePicture(picture, opened);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"round.bmp"});
}

// A BMP save gathers the picture's rows into large writes (a row with dirty
// padding goes as a cleaned copy) and may be taken a little at a time: the
// file holds exactly WriteBmp's bytes either way. Large enough for several
// thousand-row batches and several megabytes between write-backs.
TEST_F(PictureFilesTest, BmpSaveWritesWriteBmpsBytesFromLargeOrShortWrites) {
    TBitmap picture = TBitmap::Uninitialized(1501, 2100, TPixelFormat::Direct(24));  // 1 byte of padding a row
    uint32_t state = 99;
    for (int32_t y = 0; y < picture.Height(); ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (size_t i = 0; i < picture.Stride(); ++i) row[i] = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        if (y % 500 != 7) row[picture.Stride() - 1] = 0;  // only some rows keep dirty padding
    }
    TMemorySink expected;
    WriteBmp(picture, expected);
    ASSERT_GT(expected.Bytes.size(), size_t(9) << 20);

    const std::string name = Path("big.bmp");
    SavePictureFile(picture, name, TPictureType::Bitmap);
    EXPECT_TRUE(ReadAll(name) == std::string(expected.Bytes.begin(), expected.Bytes.end()));

    // Writes that take at most 1000 bytes end inside rows and headers.
    TSaveOptions shortWrites;
    shortWrites.Calls.Write = [](int fd, const void* data, size_t size) -> long {
        return long(::write(fd, data, std::min<size_t>(size, 1000)));
    };
    fs::remove(name);
    SavePictureFile(picture, name, TPictureType::Bitmap, shortWrites);
    EXPECT_TRUE(ReadAll(name) == std::string(expected.Bytes.begin(), expected.Bytes.end()));
}

TEST_F(PictureFilesTest, JpegSaveWritesTheEncodersBytes) {
    const std::string name = Path("photo.jpg");
    TBitmap picture(33, 17, TPixelFormat::Direct(24));
    SavePictureFile(picture, name, TPictureType::Jpeg);
    const std::vector<uint8_t> expected = EncodeJpeg(picture);
    const std::string written = ReadAll(name);
    EXPECT_EQ(written, std::string(expected.begin(), expected.end()));

    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(PictureFilesTest, AnEmptyPictureSavesAsAZeroByteFileOfEitherType) {
    for (const auto& [file, type] : {std::pair{"empty.bmp", TPictureType::Bitmap}, {"empty.jpg", TPictureType::Jpeg}}) {
        WriteFile(Path(file), "old contents");
        SavePictureFile(TBitmap(), Path(file), type);
        EXPECT_EQ(fs::file_size(Path(file)), 0u) << file;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"empty.bmp", "empty.jpg"}));
}

TEST_F(PictureFilesTest, SaveThatCannotCreateItsFileSaysSoAndWritesNothing) {
    const std::string readOnly = Path("locked.bmp");
    WriteFile(readOnly, "keep me");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);  // refused even to the super-user
    fs::create_directory(Path("sub.bmp"));

    // The reason names the path and gives the system's error text.
    const std::pair<std::string, std::string> cases[] = {
        {Path("no/such/folder/cat.bmp"), Path("no/such/folder") + ": " + std::strerror(ENOENT)},
        {readOnly, readOnly + ": " + std::strerror(EACCES)},
        {Path("sub.bmp"), Path("sub.bmp") + ": " + std::strerror(EISDIR)},
        {"", std::string("(no name): ") + std::strerror(ENOENT)},
    };
    for (const auto& [name, reason] : cases) {
        try {
            SavePictureFile(PalettePicture(), name, TPictureType::Bitmap);
            ADD_FAILURE() << "saved " << name;
        } catch (const EError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + name);
            EXPECT_EQ(e.Reason(), reason);
        }
    }
    EXPECT_EQ(ReadAll(readOnly), "keep me");
    EXPECT_EQ(Names(), (std::vector<std::string>{"locked.bmp", "sub.bmp"}));
}

TEST_F(PictureFilesTest, SaveIntoAFolderWithoutWriteRightFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "the super-user writes into every folder";
    fs::create_directory(Path("closed"));
    ::chmod(Path("closed").c_str(), 0555);
    EXPECT_THROW(SavePictureFile(PalettePicture(), Path("closed/cat.bmp"), TPictureType::Bitmap), EError);
}

TEST_F(PictureFilesTest, SaveStaysInItsFolderWhenTheFolderIsMovedMeanwhile) {
    // The folder is renamed as the first bytes go out: a save that completes
    // replaces the file in the moved folder, one that fails leaves it as it
    // was and no temporary file there.
    fs::create_directory(Path("before"));
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing save" : "completed save");
        WriteFile(Path("before/cat.bmp"), "the old picture");
        const auto diskFull = WriteFailingAfter(100);
        bool moved = false;
        TSaveOptions hooks;
        hooks.Calls.Write = [&](int fd, const void* data, size_t size) -> long {
            if (!moved) fs::rename(Path("before"), Path("after"));
            moved = true;
            return fails ? diskFull(fd, data, size) : long(::write(fd, data, size));
        };
        if (fails) {
            EXPECT_THROW(SavePictureFile(PalettePicture(), Path("before/cat.bmp"), TPictureType::Bitmap, hooks),
                         EError);
            EXPECT_EQ(ReadAll(Path("after/cat.bmp")), "the old picture");
        } else {
            SavePictureFile(PalettePicture(), Path("before/cat.bmp"), TPictureType::Bitmap, hooks);
            TBitmap saved;
            EXPECT_EQ(OpenPictureFile(Path("after/cat.bmp"), 24, saved), std::nullopt);
            EXPECT_EQ(saved.Size(), PalettePicture().Size());
        }
        EXPECT_TRUE(moved);
        EXPECT_EQ(Names("after"), std::vector<std::string>{"cat.bmp"});
        fs::rename(Path("after"), Path("before"));
    }
}

TEST_F(PictureFilesTest, SaveThatStopsShortLeavesTheOldFileAndNoTemporary) {
    struct Case {
        const char* what;
        TSaveSystemCalls calls;
        std::string reason;  // after the path
    };
    const Case cases[] = {
        {"disk full at once", {WriteFailingAfter(0), {}, {}}, std::strerror(ENOSPC)},
        {"disk full part-way", {WriteFailingAfter(100), {}, {}}, std::strerror(ENOSPC)},
        {"write takes nothing",
         {[](int, const void*, size_t) -> long { return 0; }, {}, {}},
         "the file system took no more bytes"},
        {"flush fails",
         {{},
          [](int) {
              errno = EIO;
              return -1;
          },
          {}},
         std::strerror(EIO)},
        {"rename fails",
         {{},
          {},
          [](int, const char*, const char*) {
              errno = EIO;
              return -1;
          }},
         std::strerror(EIO)},
    };
    // A picture large enough for several buffered writes.
    TBitmap big(700, 600, TPixelFormat::Direct(24));
    for (const auto& c : cases) {
        for (const auto type : {TPictureType::Bitmap, TPictureType::Jpeg}) {
            const std::string name = Path("old.bmp");
            WriteFile(name, "the old picture");
            try {
                SavePictureFile(big, name, type, {.Calls = c.calls});
                ADD_FAILURE() << c.what << ": saved";
            } catch (const EError& e) {
                EXPECT_EQ(std::string(e.what()), "Stream write error") << c.what;
                EXPECT_EQ(e.Reason(), name + ": " + c.reason) << c.what;
            }
            EXPECT_EQ(ReadAll(name), "the old picture") << c.what;
            EXPECT_EQ(Names(), std::vector<std::string>{"old.bmp"}) << c.what;
        }
    }
    // Without the failing calls the same save succeeds.
    SavePictureFile(big, Path("old.bmp"), TPictureType::Bitmap);
    TBitmap opened;
    ASSERT_EQ(OpenPictureFile(Path("old.bmp"), 24, opened), std::nullopt);
    EXPECT_EQ(opened.Size(), big.Size());
}

// A rename refused as it is over a mount point (a file mounted on its own
// that the save did not recognise as one) ends in writing the file in place.
TEST_F(PictureFilesTest, ARenameRefusedOverAMountPointEndsInWritingInPlace) {
    for (const int error : {EBUSY, EXDEV}) {
        const std::string name = Path("mounted.bmp");
        WriteFile(name, "the old picture");
        struct stat before {
        }, after{};
        ASSERT_EQ(::stat(name.c_str(), &before), 0);
        TSaveOptions options;
        options.Calls.Rename = [error, refused = false](int folder, const char* from, const char* to) mutable {
            if (!refused) {
                refused = true;
                errno = error;
                return -1;
            }
            return ::renameat(folder, from, folder, to);
        };
        SavePictureFile(PalettePicture(), name, TPictureType::Bitmap, options);
        TMemorySink expected;
        WriteBmp(PalettePicture(), expected);
        EXPECT_TRUE(ReadAll(name) == std::string(expected.Bytes.begin(), expected.Bytes.end())) << error;
        ASSERT_EQ(::stat(name.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << error;
        EXPECT_EQ(Names(), std::vector<std::string>{"mounted.bmp"}) << error;
    }
}

TEST_F(PictureFilesTest, SaveThroughASymbolicLinkReplacesTheFileItNames) {
    WriteFile(Path("real.bmp"), "old");
    fs::create_symlink(Path("real.bmp"), Path("link.bmp"));
    SavePictureFile(PalettePicture(), Path("link.bmp"), TPictureType::Bitmap);
    EXPECT_TRUE(fs::is_symlink(Path("link.bmp")));
    TBitmap opened;
    ASSERT_EQ(OpenPictureFile(Path("real.bmp"), 24, opened), std::nullopt);
    ExpectSamePicture(PalettePicture(), opened);
}

}  // namespace
}  // namespace tilora
