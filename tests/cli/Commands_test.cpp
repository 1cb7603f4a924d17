// tilora-cli through its real process: exit status, standard output and
// standard error, and the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/PictureFiles.h"
#include "picture/Canvas.h"
#include "picture/JpegCodec.h"
#include "picture/PixelAccess.h"
#include "picture/PngCodec.h"
#include "tests/support/Files.h"
#include "tests/support/Json.h"
#include "tests/support/Libpng.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/TileEditor.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;

std::string Corpus(const std::string& relative) { return (fs::path(TILORA_TEST_DATA) / relative).string(); }

struct TResult {
    int Status = -1;
    std::string Out, Err;
};

// Where the program's standard streams lead, when not to the result.
struct TStreams {
    std::string In = "/dev/null";
    std::string Out;  // empty: into TResult::Out
};

// Standard input from `file`.
TStreams InputFrom(const std::string& file) { return {.In = file, .Out = {}}; }

// A 24-bit picture whose every pixel has its own colour.
TBitmap Numbered(int32_t width, int32_t height) {
    TBitmap picture(width, height, TPixelFormat::Direct(24));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.Canvas().SetPixels(x, y, RGBColor(uint8_t(x), uint8_t(y), 77));
    return picture;
}

class CliTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the program with `args`; a file size limit, when given, makes
    // every write past it fail, SIGXFSZ left at its default action (which
    // ends a program that does not see to it).
    TResult Run(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY,
                const TStreams& streams = TStreams()) const {
        const std::string outName = streams.Out.empty() ? Path(".stdout") : streams.Out, errName = Path(".stderr");
        TResult result;
        result.Status = test::RunProgram(TILORA_CLI, args, streams.In, outName, errName, fileSizeLimit);
        if (streams.Out.empty()) {
            result.Out = ReadAll(outName);
            fs::remove(outName);
        }
        result.Err = ReadAll(errName);
        fs::remove(errName);
        return result;
    }

    // `picture` saved as `name` in the test's folder; its path.
    std::string Made(const std::string& name, const TBitmap& picture, TPictureType type = TPictureType::Bitmap) const {
        SavePictureFile(picture, Path(name), type);
        return Path(name);
    }

    TBitmap Open(const std::string& name) const {
        TBitmap picture;
        const auto message = OpenPictureFile(name, 24, picture, {}, nullptr, TPictureNames::WithPng);
        EXPECT_EQ(message, std::nullopt) << name;
        return picture;
    }

    test::TTempFolder folder_{"tilora-cli"};
    const fs::path& dir_ = folder_.Path();
};

// `args` with `more` after them.
std::vector<std::string> Joined(const std::vector<std::string>& more, std::vector<std::string> args) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void ExpectSamePixels(const TBitmap& expected, const TBitmap& actual, const std::string& what) {
    ASSERT_EQ(expected.Size(), actual.Size()) << what;
    TBitmap a = expected, b = actual;
    int differences = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.Canvas().Pixels(x, y) != b.Canvas().Pixels(x, y) && ++differences <= 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y;
    EXPECT_EQ(differences, 0) << what;
}

// ---------------------------------------------------------------------------
// The command line

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        const TResult help = Run({flag});
        EXPECT_EQ(help.Status, 0) << flag;
        EXPECT_NE(help.Out.find("tilora-cli mix IN OUT --rows R --cols C [--seed N]"), std::string::npos) << flag;
        EXPECT_NE(help.Out.find("cannot be written atomically"), std::string::npos) << flag;
        EXPECT_EQ(help.Err, "") << flag;
    }

    const TResult version = Run({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("tilora-cli ", 0), 0u) << version.Out;
    EXPECT_EQ(version.Err, "");
}

// What each wrong command line says is checked in-process
// (Arguments_test.cpp); here, how the program says it.
TEST_F(CliTest, AWrongCommandLineSaysWhatIsWrongInOneLineWithStatusTwoAndWritesNothing) {
    const std::string in = Corpus("bmpsuite/g/pal8.bmp");
    const std::string out = Path("out.bmp");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"convert", in, out, "extra"},
        {"mix", in, out, "--rows", "3"},
        {"edit", in, out, "--rows", "3", "--cols", "3", "fliph:1"},
        {"info", in, "--display-depth"},
        {"convert", in, Path("out.jpg"), "--quality", "0"},
        // Refused only once the file's blocks are known: no seed is said
        // for a mix that is not made.
        {"mix", Corpus("jpeg/ljt-testorig.jpg"), Path("out.jpg"), "--rows", "10", "--cols", "10", "--lossless"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        const TResult r = Run(args);
        EXPECT_EQ(r.Status, 2) << line;
        const std::string tail = "\nTry 'tilora-cli --help'.\n";
        EXPECT_EQ(r.Err.rfind("tilora-cli: ", 0), 0u) << line << r.Err;
        ASSERT_GT(r.Err.size(), tail.size()) << line;
        EXPECT_EQ(r.Err.substr(r.Err.size() - tail.size()), tail) << line;
        // One line before the hint, and not the usage.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 2) << line << r.Err;
        EXPECT_EQ(r.Out, "") << line;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(Path("out.jpg")));
}

// The window's message, exactly, then "  <file>: <reason>" when a reason is known.
void ExpectFailure(const TResult& r, const std::string& message, const std::string& file, const std::string& what) {
    EXPECT_EQ(r.Status, 1) << what;
    EXPECT_EQ(r.Err.rfind(message + "\n", 0), 0u) << what << ": " << r.Err;
    const std::string second = r.Err.substr(std::min(r.Err.size(), message.size() + 1));
    const std::string prefix = "  " + file + ": ";
    EXPECT_EQ(second.rfind(prefix, 0), 0u) << what << ": " << r.Err;
    EXPECT_GT(second.size(), prefix.size() + 1) << what << ": the reason is empty";
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << what << ": " << r.Err;
}

TEST_F(CliTest, AFailureGivesTheWindowsMessageThenTheFileAndWhy) {
    std::ofstream(Path("picture.gif")) << "GIF89a";
    std::ofstream(Path("broken.bmp")) << "BMnot really";
    const std::string in = Corpus("bmpsuite/g/pal8.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string message, file;
    };
    const Case cases[] = {
        {{"info", Path("missing.gif")}, "cannot find file \"" + Path("missing.gif") + "\"", Path("missing.gif")},
        {{"convert", Path("missing.bmp"), Path("o.bmp")},
         "cannot find file \"" + Path("missing.bmp") + "\"",
         Path("missing.bmp")},
        {{"info", Path("picture.gif")}, "file is not bitmap or jpeg", Path("picture.gif")},
        {{"info", Path("broken.bmp")}, "cannot open file", Path("broken.bmp")},
        {{"info", Corpus("bmpsuite/b/badplanes.bmp")}, "cannot open file", Corpus("bmpsuite/b/badplanes.bmp")},
    };
    for (const auto& c : cases) {
        const TResult r = Run(c.args);
        ExpectFailure(r, c.message, c.file, c.args[1]);
        EXPECT_EQ(r.Out, "");
    }
}

TEST_F(CliTest, FailuresWithoutAFileKeepTheWindowsText) {
    std::ofstream(Path("locked.bmp")) << "keep";
    ::chmod(Path("locked.bmp").c_str(), 0444);
    const std::string in = Corpus("bmpsuite/g/pal8.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"convert", in, Path("no/folder/o.bmp")}, "Cannot create file " + Path("no/folder/o.bmp") + "."},
        {{"convert", in, Path("locked.bmp")}, "Cannot create file " + Path("locked.bmp") + "."},
        // 127 pixels cannot make 99 rows of one pixel or more.
        {{"edit", in, Path("o.bmp"), "--rows", "99", "--cols", "2", "fliph:0,0"}, "Division by zero."},
        {{"edit", in, Path("o.bmp"), "--rows", "2", "--cols", "2", "swap:0,0:1,1", "rot90:0,0", "fliph:5,5"}, ""},
    };
    for (const auto& c : cases) {
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Status, c.firstLine.empty() ? 0 : 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.Err.substr(0, r.Err.find('\n') + 1), c.firstLine.empty() ? "" : c.firstLine + "\n");
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_EQ(ReadAll(Path("locked.bmp")), "keep");
}

// A write that stops short, at a file-size limit (ulimit -f) or on a full
// device, is said in the system's words; a named file keeps its old
// content and nothing is left beside it.
TEST_F(CliTest, AWriteThatStopsShortReportsItAndKeepsTheOldFile) {
    const std::string in = Path("in.bmp"), out = Path("old.bmp");
    SavePictureFile(Numbered(100, 100), in, TPictureType::Bitmap);  // 30 kB
    std::ofstream(out) << "the old picture";
    const TResult r = Run({"convert", in, out}, 4096);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "Stream write error.\n  " + out + ": File too large\n");
    EXPECT_EQ(ReadAll(out), "the old picture");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    const TResult limited = Run({"convert", in, "-", "--format", "bmp"}, 4096, {.In = "/dev/null", .Out = Path("o")});
    EXPECT_EQ(limited.Status, 1);
    EXPECT_EQ(limited.Err, "Stream write error.\n  standard output: File too large\n");

    const TResult full =
        Run({"convert", in, "-", "--format", "bmp"}, RLIM_INFINITY, {.In = "/dev/null", .Out = "/dev/full"});
    EXPECT_EQ(full.Status, 1);
    EXPECT_EQ(full.Err, "Stream write error.\n  standard output: No space left on device\n");
}

// Every command that writes to standard output says when the writing
// failed, as a save to it says it.
TEST_F(CliTest, AFailedWriteToStandardOutputIsSaid) {
    const std::string pal1 = Made("in.bmp", Numbered(127, 64)), missing = Path("missing.bmp");
    const std::string failed = "Stream write error.\n  standard output: No space left on device\n";
    const std::vector<std::vector<std::string>> commands = {
        {"info", pal1}, {"info", "--json", pal1}, {"--help"}, {"--version"}, {"convert", pal1, "-", "--format", "bmp"},
    };
    for (const auto& args : commands) {
        const TResult r = Run(args, RLIM_INFINITY, {.In = "/dev/null", .Out = "/dev/full"});
        EXPECT_EQ(r.Status, 1) << args[0];
        EXPECT_EQ(r.Err, failed) << args[0];
    }
    // Output flushed early, before a file's failure is said, keeps its reason.
    const TResult r = Run({"info", pal1, missing}, RLIM_INFINITY, {.In = "/dev/null", .Out = "/dev/full"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "cannot find file \"" + missing + "\"\n  " + missing + ": no such file\n" + failed);
}

// A file cut short converts as the window opens it, with a warning line on
// standard error; whole files give none.
TEST_F(CliTest, AFileCutShortIsConvertedWithAWarning) {
    // 8-bit rows of 128 bytes: 1000 bytes short leaves 56 of 64 rows whole.
    std::vector<TColor> palette;
    palette.reserve(252);
    for (int i = 0; i < 252; ++i) palette.push_back(RGBColor(uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)));
    TBitmap indexed(127, 64, TPixelFormat::Indexed(8, palette));
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 127; ++x) indexed.ScanLine(y)[x] = uint8_t((x * 13 + y * 7) % 252);
    const std::string whole = Made("whole.jpg", Numbered(227, 149), TPictureType::Jpeg);
    const std::string jpeg = ReadAll(whole), bmp = ReadAll(Made("whole.bmp", indexed));
    std::ofstream(Path("cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    std::ofstream(Path("cut.bmp"), std::ios::binary) << bmp.substr(0, bmp.size() - 1000);
    struct TCase {
        std::string in;
        TStreams streams;
        std::string err;
    };
    const TCase cases[] = {
        {Path("cut.jpg"), {}, "warning: " + Path("cut.jpg") + ": Premature end of JPEG file\n"},
        {"-", InputFrom(Path("cut.jpg")), "warning: standard input: Premature end of JPEG file\n"},
        {Path("cut.bmp"),
         {},
         "warning: " + Path("cut.bmp") + ": Premature end of bitmap file: 56 of 64 rows present\n"},
        {Path("cut.png"), {}, "warning: " + Path("cut.png") + ": Premature end of PNG file: 74 of 149 rows present\n"},
        {whole, {}, ""},
    };
    ASSERT_EQ(Run({"convert", whole, Path("whole.png"), "--png-level", "0"}).Status, 0);
    const std::string png = ReadAll(Path("whole.png"));
    std::ofstream(Path("cut.png"), std::ios::binary) << png.substr(0, png.size() / 2);
    for (const TCase& c : cases) {
        fs::remove(Path("out.bmp"));
        const TResult r = Run({"convert", c.in, Path("out.bmp")}, RLIM_INFINITY, c.streams);
        EXPECT_EQ(r.Status, 0) << c.in;
        EXPECT_EQ(r.Err, c.err) << c.in;
        EXPECT_TRUE(fs::exists(Path("out.bmp"))) << c.in;
    }
}

// ---------------------------------------------------------------------------
// info and convert

TEST_F(CliTest, InfoDescribesThePictureAsOpened) {
    std::ofstream(Path("empty.bmp")).flush();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{Corpus("bmpsuite/g/pal8.bmp")}, "bmp 127x64 8bpp palette=252 masks=none header=windows\n"},
        {{Corpus("bmpsuite/g/pal1.bmp")}, "bmp 127x64 1bpp palette=2 masks=none header=windows\n"},
        {{Corpus("bmpsuite/g/pal8os2.bmp")}, "bmp 127x64 8bpp palette=256 masks=none header=os2\n"},
        {{Corpus("bmpsuite/g/rgb16-565.bmp")},
         "bmp 127x64 16bpp palette=0 masks=0000f800,000007e0,0000001f header=windows\n"},
        {{Corpus("bmpsuite/g/rgb24.bmp")}, "bmp 127x64 24bpp palette=0 masks=none header=windows\n"},
        // Run-length pictures are expanded into the default format.
        {{Corpus("bmpsuite/g/pal8rle.bmp")}, "bmp 127x64 32bpp palette=0 masks=none header=windows\n"},
        {{Path("empty.bmp")}, "bmp 0x0 32bpp palette=0 masks=none header=windows\n"},
        {{Corpus("jpeg/ljt-testorig.jpg")}, "jpeg 227x149 24bpp palette=0\n"},
        {{Corpus("jpeg/ljt-testorig.jpg"), "--display-depth", "8"}, "jpeg 227x149 8bpp palette=<=236\n"},
        {{Corpus("jpeg/ljt-testimggray.jpg")}, "jpeg 227x149 8bpp palette=236\n"},
    };
    for (const auto& [args, line] : cases) {
        std::vector<std::string> full{"info"};
        full.insert(full.end(), args.begin(), args.end());
        const TResult r = Run(full);
        EXPECT_EQ(r.Status, 0) << args[0];
        EXPECT_EQ(r.Out, line) << args[0];
        EXPECT_EQ(r.Err, "");
    }
}

TEST_F(CliTest, InfoOnSeveralFilesNamesEachAndGoesOnPastAFailure) {
    const std::string pal8 = Corpus("bmpsuite/g/pal8.bmp"), masks = Corpus("bmpsuite/g/rgb16-565.bmp");
    const std::string missing = Path("missing.bmp");
    const TResult r = Run({"info", pal8, missing, masks});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, pal8 + ": bmp 127x64 8bpp palette=252 masks=none header=windows\n" + masks +
                         ": bmp 127x64 16bpp palette=0 masks=0000f800,000007e0,0000001f header=windows\n");
    ExpectFailure(r, "cannot find file \"" + missing + "\"", missing, "missing");

    const TResult json = Run({"info", "--json", pal8, missing, masks});
    EXPECT_EQ(json.Status, 1);
    EXPECT_EQ(json.Out,
              "[\n"
              "  {\"file\":\"" +
                  pal8 +
                  "\",\"type\":\"bmp\",\"width\":127,\"height\":64,\"bitsPerPixel\":8,\"palette\":252,"
                  "\"masks\":null,\"header\":\"windows\"},\n"
                  "  {\"file\":\"" +
                  masks +
                  "\",\"type\":\"bmp\",\"width\":127,\"height\":64,\"bitsPerPixel\":16,\"palette\":0,"
                  "\"masks\":[\"0000f800\",\"000007e0\",\"0000001f\"],\"header\":\"windows\"}\n"
                  "]\n");
    EXPECT_EQ(json.Err, r.Err);

    // Names that need escaping stay valid JSON strings; nothing described is still an array.
    const std::string odd = Path("a \"quoted\"\\name\t.bmp");
    fs::copy_file(Corpus("bmpsuite/g/pal1.bmp"), odd);
    const TResult escaped = Run({"info", "--json", odd});
    EXPECT_EQ(escaped.Status, 0);
    EXPECT_NE(escaped.Out.find("a \\\"quoted\\\"\\\\name\\u0009.bmp\""), std::string::npos) << escaped.Out;
    EXPECT_EQ(Run({"info", "--json", missing}).Out, "[]\n");
}

// A file name need not be UTF-8, but JSON must be: bytes that are no UTF-8
// come as U+FFFD, and the name's exact bytes follow in hexadecimal. Names
// that are UTF-8, whatever their characters, come as they are.
TEST_F(CliTest, InfoJsonIsValidUtf8WhateverTheFileNamesBytes) {
    struct TCase {
        std::string name, file, fileBytes;
    };
    const TCase cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa8.bmp", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa8.bmp", ""},
        {"latin1-caf\xe9.bmp", "latin1-caf\\ufffd.bmp", "6c6174696e312d636166e92e626d70"},
        // Cut short, overlong, a surrogate, past U+10FFFF: each byte on its own.
        {"\xe2\x82.\xc0\xaf.\xed\xa0\x80.\xf4\x90\x80\x80.bmp",
         "\\ufffd\\ufffd.\\ufffd\\ufffd.\\ufffd\\ufffd\\ufffd.\\ufffd\\ufffd\\ufffd\\ufffd.bmp",
         "e2822ec0af2eeda0802ef49080802e626d70"},
    };
    for (const TCase& c : cases) {
        const std::string path = Path(c.name);
        SavePictureFile(Numbered(127, 64), path, TPictureType::Bitmap);
        const TResult r = Run({"info", "--json", path});
        EXPECT_EQ(r.Status, 0) << r.Err;
        std::string expected = "\"file\":\"" + dir_.string() + "/" + c.file + "\"";
        if (!c.fileBytes.empty()) {
            std::string prefix;
            for (const unsigned char b : dir_.string() + "/") {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", unsigned(b));
                prefix += hex;
            }
            expected += ",\"fileBytes\":\"" + prefix + c.fileBytes + "\"";
        }
        EXPECT_NE(r.Out.find("{" + expected + ",\"type\":\"bmp\",\"width\":127,"), std::string::npos) << r.Out;
        fs::remove(path);
    }
}

// A safety copy that a save killed during its overwrite in place left
// beside the file: info and the next save say where it is and leave it. One
// that a live save holds is no leftover.
TEST_F(CliTest, InfoAndTheNextSaveTellOfWhatAKilledSaveLeft) {
    const std::string target = Made("picture.bmp", Numbered(127, 64));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Named as a save names it: the file's device and inode after the random digits.
    char leaf[96];
    std::snprintf(leaf, sizeof leaf, ".tilora-0123456789ab-%llx-%llx.old", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string copy = Path(leaf);
    std::ofstream(copy) << "the old picture";
    const std::string note = copy + " holds the content " + target +
                             " had before a save of it was interrupted; it is left for you to recover or remove\n";

    const int held = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(Run({"info", target}).Err, "");
    ::close(held);

    const TResult info = Run({"info", target});
    EXPECT_EQ(info.Status, 0);
    EXPECT_EQ(info.Out, "bmp 127x64 24bpp palette=0 masks=none header=windows\n");
    EXPECT_EQ(info.Err, note);
    const TResult convert = Run({"convert", Made("new.bmp", Numbered(20, 10)), target});
    EXPECT_EQ(convert.Status, 0);
    EXPECT_EQ(convert.Err, note);
    EXPECT_EQ(ReadAll(copy), "the old picture");
}

TEST_F(CliTest, StandardInputIsTypedByItsFirstBytesAndStandardOutputByFormat) {
    const std::string bmp = Corpus("bmpsuite/g/pal4.bmp"), jpeg = Corpus("jpeg/ljt-testorig.jpg");
    // From standard input to standard output gives the bytes a named file would.
    ASSERT_EQ(Run({"convert", bmp, Path("named.bmp")}).Status, 0);
    ASSERT_EQ(
        Run({"convert", "-", "-", "--format", "bmp"}, RLIM_INFINITY, {.In = bmp, .Out = Path("piped.bmp")}).Status, 0);
    EXPECT_EQ(ReadAll(Path("piped.bmp")), ReadAll(Path("named.bmp")));
    ASSERT_EQ(Run({"convert", jpeg, Path("named.jpg")}).Status, 0);
    ASSERT_EQ(
        Run({"convert", "-", "-", "--format", "JPEG"}, RLIM_INFINITY, {.In = jpeg, .Out = Path("piped.jpg")}).Status,
        0);
    EXPECT_EQ(ReadAll(Path("piped.jpg")), ReadAll(Path("named.jpg")));

    // A JPEG's bytes under a .bmp name: the name decides for a file, the bytes for standard input.
    fs::copy_file(jpeg, Path("jpeg-inside.bmp"));
    EXPECT_EQ(Run({"info", Path("jpeg-inside.bmp")}).Status, 1);
    const TResult sniffed = Run({"info", "-"}, RLIM_INFINITY, InputFrom(Path("jpeg-inside.bmp")));
    EXPECT_EQ(sniffed.Status, 0);
    EXPECT_EQ(sniffed.Out, "jpeg 227x149 24bpp palette=0\n");

    std::ofstream(Path("text")) << "GIF89a, not ours";
    std::ofstream(Path("broken")) << "BM and nothing a bitmap needs";
    ExpectFailure(Run({"info", "-"}, RLIM_INFINITY, InputFrom(Path("text"))), "file is not bitmap or jpeg",
                  "standard input", "text");
    ExpectFailure(Run({"info", "-"}), "file is not bitmap or jpeg", "standard input", "empty");
    ExpectFailure(Run({"info", "-"}, RLIM_INFINITY, InputFrom(Path("broken"))), "cannot open file", "standard input",
                  "broken");
}

TEST_F(CliTest, QualityIsTheEncodersAndNinetyWhenNotGiven) {
    const std::string in = Corpus("bmpsuite/g/rgb24.bmp");
    const TBitmap picture = Open(in);
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 90}, {{"--quality", "30"}, 30}, {{"--quality=100"}, 100}, {{"--quality", "1"}, 1}};
    for (const auto& [options, quality] : cases) {
        std::vector<std::string> args{"convert", in, "-", "--format", "jpeg"};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(Run(args, RLIM_INFINITY, {.In = "/dev/null", .Out = Path("out.jpg")}).Status, 0) << quality;
        const std::vector<uint8_t> expected = EncodeJpeg(picture, quality);
        EXPECT_EQ(ReadAll(Path("out.jpg")), std::string(expected.begin(), expected.end())) << quality;
        // A named file gets the same bytes.
        args[2] = Path("named.jpg");
        args.erase(args.begin() + 3, args.begin() + 5);  // no --format
        ASSERT_EQ(Run(args).Status, 0) << quality;
        EXPECT_EQ(ReadAll(Path("named.jpg")), ReadAll(Path("out.jpg"))) << quality;
    }
}

TEST_F(CliTest, CountsKeepTheWindowsReadingAndSayWhenTheyWereClamped) {
    const std::string in = Corpus("bmpsuite/g/rgb24.bmp");
    auto mix = [&](const std::string& out, const std::string& rows, const std::string& cols) {
        return Run({"mix", in, Path(out), "--rows", rows, "--cols", cols, "--seed", "7"});
    };
    struct Case {
        const char* rows;
        const char* cols;
        const char* sameAs;  // the counts they stand for
        const char* notes;
    };
    const Case cases[] = {
        {"003", "+4", "3 4", ""},
        {"$A", " 5", "10 5", ""},
        {"100", "1", "99 2", "--rows 100 read as 99\n--cols 1 read as 2\n"},
        {"-7", "$FFFFFFFF", "2 2", "--rows -7 read as 2\n--cols $FFFFFFFF read as 2\n"},
    };
    for (const auto& c : cases) {
        const TResult r = mix("given.bmp", c.rows, c.cols);
        EXPECT_EQ(r.Status, 0) << c.rows << " " << c.cols;
        EXPECT_EQ(r.Err, c.notes);
        const std::string counts = c.sameAs;
        const TResult plain = mix("plain.bmp", counts.substr(0, counts.find(' ')), counts.substr(counts.find(' ') + 1));
        EXPECT_EQ(plain.Err, "");
        EXPECT_EQ(ReadAll(Path("given.bmp")), ReadAll(Path("plain.bmp"))) << c.rows << " " << c.cols;
    }
}

TEST_F(CliTest, ConvertKeepsEveryBmpFormatAndItsPixels) {
    for (const char* name : {"pal1.bmp", "pal4.bmp", "pal8.bmp", "pal8os2.bmp", "pal8topdown.bmp", "rgb16-565.bmp",
                             "rgb16.bmp", "rgb24.bmp", "rgb32bf.bmp", "pal8rle.bmp"}) {
        const std::string in = Corpus(std::string("bmpsuite/g/") + name);
        const std::string out = Path(std::string("copy-") + name);
        ASSERT_EQ(Run({"convert", in, out}).Status, 0) << name;
        const TBitmap original = Open(in), copy = Open(out);
        EXPECT_EQ(original.Format(), copy.Format()) << name;
        ExpectSamePixels(original, copy, name);
        // Converting the copy again gives the very same bytes.
        ASSERT_EQ(Run({"convert", out, Path("again.BMP")}).Status, 0);
        EXPECT_EQ(ReadAll(out), ReadAll(Path("again.BMP"))) << name;
    }
}

TEST_F(CliTest, ConvertToJpegGivesAColourJpegOfTheSameSizeUnderTheExactName) {
    ASSERT_EQ(Run({"convert", Corpus("jpeg/ljt-testimggray.jpg"), Path("gray.JPEG")}).Status, 0);
    const TResult info = Run({"info", Path("gray.JPEG")});
    EXPECT_EQ(info.Out, "jpeg 227x149 24bpp palette=0\n");
    // Gray in, gray out: every pixel's three channels agree closely.
    TBitmap picture = Open(Path("gray.JPEG"));
    for (int32_t y = 0; y < picture.Height(); y += 7)
        for (int32_t x = 0; x < picture.Width(); x += 7) {
            const TColor c = picture.Canvas().Pixels(x, y);
            EXPECT_NEAR(RedOf(c), GreenOf(c), 3);
            EXPECT_NEAR(BlueOf(c), GreenOf(c), 3);
        }

    std::ofstream(Path("empty.bmp")).flush();
    ASSERT_EQ(Run({"convert", Path("empty.bmp"), Path("empty.jpg")}).Status, 0);
    EXPECT_EQ(fs::file_size(Path("empty.jpg")), 0u);
}

// The type comes first, and only a bitmap has masks and a header form: a
// JPEG and a BMP of one picture no longer print the same line.
TEST_F(CliTest, InfoSaysTheTypeFirstAndOnlyABitmapHasHeaderDetails) {
    const std::string jpeg = Corpus("jpeg/ljt-testorig.jpg");
    ASSERT_EQ(Run({"convert", jpeg, Path("photo.bmp")}).Status, 0);
    ASSERT_EQ(Run({"convert", jpeg, Path("photo.png")}).Status, 0);
    fs::copy_file(jpeg, Path("photo.jpg"));
    const TResult r = Run({"info", Path("photo.bmp"), Path("photo.jpg"), Path("photo.png")});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, Path("photo.bmp") + ": bmp 227x149 24bpp palette=0 masks=none header=windows\n" +
                         Path("photo.jpg") + ": jpeg 227x149 24bpp palette=0\n" + Path("photo.png") +
                         ": png 227x149 24bpp palette=0 alpha=no\n");
    const TResult json = Run({"info", "--json", Path("photo.jpg"), Path("photo.png")});
    EXPECT_EQ(json.Out, "[\n  {\"file\":\"" + Path("photo.jpg") +
                            "\",\"type\":\"jpeg\",\"width\":227,\"height\":149,\"bitsPerPixel\":24,\"palette\":0},\n"
                            "  {\"file\":\"" +
                            Path("photo.png") +
                            "\",\"type\":\"png\",\"width\":227,\"height\":149,\"bitsPerPixel\":24,\"palette\":0,"
                            "\"alpha\":false}\n]\n");
    // Standard input says its type by its first bytes, and info says which it was.
    EXPECT_EQ(Run({"info", "-"}, RLIM_INFINITY, InputFrom(Path("photo.png"))).Out,
              "png 227x149 24bpp palette=0 alpha=no\n");
}

// A folder is "Is a directory", as other tools say it, after the window's message.
TEST_F(CliTest, AFolderGivenAsAFileIsSaidToBeAFolder) {
    fs::create_directory(Path("pictures"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", Path("pictures")}, {"convert", Path("pictures"), Path("out.png")}}) {
        const TResult r = Run(args);
        EXPECT_EQ(r.Status, 1) << args[0];
        EXPECT_EQ(r.Err, "cannot find file \"" + Path("pictures") + "\"\n  " + Path("pictures") + ": Is a directory\n");
    }
}

// convert decodes and encodes: a JPEG to a JPEG is made again at the
// quality asked (90 when not), as the manual says, not copied.
TEST_F(CliTest, ConvertOfAJpegToAJpegEncodesItAgain) {
    const std::string in = Corpus("jpeg/ljt-testorig.jpg");
    ASSERT_EQ(Run({"convert", in, Path("again.jpg")}).Status, 0);
    TBitmap decoded;
    ASSERT_EQ(OpenPictureFile(in, 24, decoded), std::nullopt);
    const std::vector<uint8_t> expected = EncodeJpeg(decoded, 90);
    EXPECT_NE(ReadAll(Path("again.jpg")), ReadAll(in));
    EXPECT_EQ(ReadAll(Path("again.jpg")), std::string(expected.begin(), expected.end()));
}

// ---------------------------------------------------------------------------
// PNG

// A PNG of each form a file may have, made by libpng itself: 31 x 23, so
// that a 4 x 5 grid leaves strips.
std::vector<std::pair<std::string, std::vector<uint8_t>>> PngOfEveryForm() {
    struct TForm {
        const char* Name;
        int ColorType, Depth;
        bool Interlaced = false;
        int Palette = 0;
        bool Transparency = false;
    };
    const TForm forms[] = {
        {"grey1", PNG_COLOR_TYPE_GRAY, 1},
        {"grey2", PNG_COLOR_TYPE_GRAY, 2},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16},
        {"grey8-key", PNG_COLOR_TYPE_GRAY, 8, false, 0, true},
        {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey-alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8},
        {"rgb8-interlaced", PNG_COLOR_TYPE_RGB, 8, true},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16},
        {"rgb8-key", PNG_COLOR_TYPE_RGB, 8, false, 0, true},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"rgba16-interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, 2},
        {"palette2-interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, 3},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, 13},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, 190},
        {"palette8-transparent", PNG_COLOR_TYPE_PALETTE, 8, false, 40, true},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    uint32_t state = 17;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (const TForm& f : forms) {
        test::TPngSpec s;
        s.Width = 31;
        s.Height = 23;
        s.ColorType = f.ColorType;
        s.Depth = f.Depth;
        s.Interlaced = f.Interlaced;
        const uint32_t limit = f.Palette ? uint32_t(f.Palette) : uint32_t(1) << f.Depth;
        for (size_t i = 0; i < size_t(s.Width) * s.Height * size_t(test::ChannelsOf(f.ColorType)); ++i)
            s.Samples.push_back(uint16_t(next() % limit));
        for (int i = 0; i < f.Palette; ++i) s.Palette.push_back({uint8_t(next()), uint8_t(next()), uint8_t(next())});
        if (f.Transparency && f.Palette) {
            for (int i = 0; i < f.Palette / 2; ++i) s.PaletteAlpha.push_back(uint8_t(i * 6));
        } else if (f.Transparency) {
            png_color_16 key{};
            key.gray = key.red = s.Samples[0];
            key.green = s.Samples[1 % s.Samples.size()];
            key.blue = s.Samples[2];
            s.Key = key;
        }
        files.emplace_back(f.Name, test::WritePngWithLibpng(s));
    }
    return files;
}

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Same format and the same bytes in every row: the alpha of every pixel too.
void ExpectSamePicture(const TBitmap& expected, const TBitmap& actual, const std::string& what) {
    ASSERT_EQ(expected.Size(), actual.Size()) << what;
    ASSERT_EQ(expected.Format(), actual.Format()) << what;
    const size_t used = UsedRowBytes(expected.Width(), expected.BitsPerPixel());
    for (int32_t y = 0; y < expected.Height(); ++y)
        ASSERT_EQ(std::memcmp(expected.ScanLine(y), actual.ScanLine(y), used), 0) << what << ": row " << y;
}

TEST_F(CliTest, MixThenUnmixOfAPngGivesItsPixelsBackInEveryForm) {
    const std::vector<std::string> grid{"--rows", "4", "--cols", "5", "--seed", "9"};
    for (const auto& [form, bytes] : PngOfEveryForm()) {
        SCOPED_TRACE(form);
        WriteBytes(Path("in.png"), bytes);
        std::vector<std::string> mix{"mix", Path("in.png"), Path("mixed.png")},
            unmix{"unmix", Path("mixed.png"), Path("back.png")};
        mix.insert(mix.end(), grid.begin(), grid.end());
        unmix.insert(unmix.end(), grid.begin(), grid.end());
        const TResult mixed = Run(mix);
        ASSERT_EQ(mixed.Status, 0) << mixed.Err;
        EXPECT_EQ(mixed.Err, "");
        ASSERT_EQ(Run(unmix).Status, 0);
        const TBitmap original = Open(Path("in.png"));
        EXPECT_NE(ReadAll(Path("mixed.png")), ReadAll(Path("back.png")));
        ExpectSamePicture(original, Open(Path("back.png")), form);
        EXPECT_EQ(Open(Path("mixed.png")).Format(), original.Format());
    }
}

TEST_F(CliTest, ConvertBetweenBmpAndPngKeepsEveryPixel) {
    // Every PNG form to BMP and back: the colours of every pixel stay.
    for (const auto& [form, bytes] : PngOfEveryForm()) {
        WriteBytes(Path("in.png"), bytes);
        ASSERT_EQ(Run({"convert", Path("in.png"), Path("out.bmp")}).Status, 0) << form;
        ASSERT_EQ(Run({"convert", Path("out.bmp"), Path("again.png")}).Status, 0) << form;
        const TBitmap original = Open(Path("in.png"));
        ExpectSamePixels(original, Open(Path("out.bmp")), form + " as BMP");
        ExpectSamePixels(original, Open(Path("again.png")), form + " as BMP, then PNG");
    }
    // Every BMP format to PNG and back.
    for (const char* name : {"pal1.bmp", "pal1bg.bmp", "pal4.bmp", "pal8.bmp", "pal8gs.bmp", "pal8os2.bmp",
                             "rgb16-565.bmp", "rgb16.bmp", "rgb24.bmp", "rgb32.bmp", "rgb32bf.bmp", "pal8rle.bmp"}) {
        const std::string in = Corpus(std::string("bmpsuite/g/") + name);
        ASSERT_EQ(Run({"convert", in, Path("out.png")}).Status, 0) << name;
        ASSERT_EQ(Run({"convert", Path("out.png"), Path("back.bmp")}).Status, 0) << name;
        ExpectSamePixels(Open(in), Open(Path("out.png")), std::string(name) + " as PNG");
        ExpectSamePixels(Open(in), Open(Path("back.bmp")), std::string(name) + " as PNG, then BMP");
    }
}

// convert, mix, unmix, edit and solve take PNG in and out, by name and on
// the standard streams, and give the pixels they give a BMP.
TEST_F(CliTest, EveryCommandTakesPngInAndOut) {
    const std::string jpeg = Corpus("jpeg/ljt-testorig.jpg");
    ASSERT_EQ(Run({"convert", jpeg, Path("in.bmp")}).Status, 0);
    ASSERT_EQ(Run({"convert", jpeg, Path("in.png")}).Status, 0);
    const std::vector<std::string> grid{"--rows", "5", "--cols", "8"};
    const std::vector<std::vector<std::string>> steps = {
        {"mix", "in", "mixed", "--seed", "31"},
        {"unmix", "mixed", "unmixed", "--seed", "31"},
        {"edit", "mixed", "edited", "swap:10,10:200,140", "fliph:60,40", "rot90:0,0"},
        {"solve", "mixed", "solved"},
    };
    for (const auto& step : steps) {
        for (const std::string ext : {".bmp", ".png"}) {
            std::vector<std::string> args{step[0], Path(step[1] + ext), Path(step[2] + ext)};
            args.insert(args.end(), step.begin() + 3, step.end());
            args.insert(args.end(), grid.begin(), grid.end());
            const TResult r = Run(args);
            ASSERT_EQ(r.Status, 0) << step[0] << ext << ": " << r.Err;
        }
        ExpectSamePixels(Open(Path(step[2] + ".bmp")), Open(Path(step[2] + ".png")), step[0]);
    }
    ExpectSamePixels(Open(Path("in.png")), Open(Path("solved.png")), "solved");
    // solve's marked picture too (nothing doubted here, so nothing outlined).
    ASSERT_EQ(Run({"solve", Path("mixed.png"), Path("again.png"), "--rows", "5", "--cols", "8", "--marked",
                   Path("marked.png")})
                  .Status,
              0);
    ExpectSamePixels(Open(Path("solved.png")), Open(Path("marked.png")), "marked");

    // Standard input is told by its first bytes; --format png writes the
    // bytes a named file gets, at the level asked.
    for (const std::string level : {"1", "9"}) {
        ASSERT_EQ(Run({"convert", Path("in.bmp"), Path("named.png"), "--png-level", level}).Status, 0);
        ASSERT_EQ(Run({"convert", "-", "-", "--format", "png", "--png-level", level}, RLIM_INFINITY,
                      {.In = Path("in.png"), .Out = Path("piped.png")})
                      .Status,
                  0);
        EXPECT_EQ(ReadAll(Path("piped.png")), ReadAll(Path("named.png"))) << level;
        const std::vector<uint8_t> expected = EncodePng(Open(Path("in.bmp")), std::stoi(level));
        EXPECT_EQ(ReadAll(Path("named.png")), std::string(expected.begin(), expected.end())) << level;
    }
}

// ---------------------------------------------------------------------------
// mix and unmix

TEST_F(CliTest, UnmixWithTheSameCountsAndSeedGivesTheOriginalBack) {
    struct Case {
        const char* file;
        const char* rows;
        const char* cols;
        const char* seed;
    };
    const Case cases[] = {
        {"pal8.bmp", "3", "5", "42"},                       // 127 x 64: remainder strips on both sides
        {"rgb24.bmp", "99", "99", "18446744073709551615"},  // tiles 1 pixel wide, none high
        {"rgb16-565.bmp", "$10", "+02", "0"},               // counts by the window's rule: 16 and 2
    };
    for (const auto& c : cases) {
        const std::string in = Corpus(std::string("bmpsuite/g/") + c.file);
        const std::vector<std::string> counts{"--rows", c.rows, "--cols", c.cols, "--seed", c.seed};
        ASSERT_EQ(Run(Joined(counts, {"mix", in, Path("mixed.bmp")})).Status, 0) << c.file;
        ASSERT_EQ(Run(Joined(counts, {"unmix", Path("mixed.bmp"), Path("back.bmp")})).Status, 0) << c.file;
        const TBitmap original = Open(in);
        EXPECT_EQ(Open(Path("mixed.bmp")).Format(), original.Format());
        ExpectSamePixels(original, Open(Path("back.bmp")), c.file);
    }
}

TEST_F(CliTest, ASeedGivesTheSameMixEveryTimeAndAnotherSeedAnotherMix) {
    const std::string in = Corpus("bmpsuite/g/rgb24.bmp");
    auto mix = [&](const std::string& out, const std::string& seed) {
        return Run({"mix", in, Path(out), "--rows", "4", "--cols", "4", "--seed", seed}).Status;
    };
    ASSERT_EQ(mix("a.bmp", "123456789"), 0);
    ASSERT_EQ(mix("b.bmp", "123456789"), 0);
    ASSERT_EQ(mix("c.bmp", "987654321"), 0);
    EXPECT_EQ(ReadAll(Path("a.bmp")), ReadAll(Path("b.bmp")));
    EXPECT_NE(ReadAll(Path("a.bmp")), ReadAll(Path("c.bmp")));
    // And the mix did move tiles.
    TBitmap original = Open(in), mixed = Open(Path("a.bmp"));
    int moved = 0;
    for (int32_t y = 0; y < original.Height(); ++y)
        for (int32_t x = 0; x < original.Width(); ++x)
            moved += original.Canvas().Pixels(x, y) != mixed.Canvas().Pixels(x, y);
    EXPECT_GT(moved, 0);

    // Without a seed the clock seeds it, and says which, so that unmix can undo it.
    const TResult chosen = Run({"mix", in, Path("d.bmp"), "--rows", "4", "--cols", "4"});
    ASSERT_EQ(chosen.Status, 0);
    ASSERT_EQ(chosen.Err.rfind("seed ", 0), 0u) << chosen.Err;
    const std::string seed = chosen.Err.substr(5, chosen.Err.size() - 6);
    EXPECT_EQ(chosen.Err, "seed " + seed + "\n");
    ASSERT_EQ(Run({"unmix", Path("d.bmp"), Path("e.bmp"), "--rows", "4", "--cols", "4", "--seed", seed}).Status, 0);
    ExpectSamePixels(Open(in), Open(Path("e.bmp")), "unmixed with the printed seed");
}

// ---------------------------------------------------------------------------
// edit

TEST_F(CliTest, EditOperationsActAsLeftPressesOnTheGrid) {
    // 10 x 9 with 2 x 2 cells: tiles 5 x 4, square-free on purpose for flips;
    // the turns use a 12 x 12 picture with 4 x 4 tiles. Each expected picture
    // is built here from its own pixel rule.
    using Rule = std::function<TColor(TBitmap&, int32_t, int32_t)>;
    auto same = [](TBitmap& p, int32_t x, int32_t y) { return p.Canvas().Pixels(x, y); };
    struct Case {
        const char* op;
        TSize size;
        const char* rows;
        const char* cols;
        Rule expected;
    };
    const Case cases[] = {
        {"fliph:7,6",
         {10, 9},
         "2",
         "2",
         [&](TBitmap& p, int32_t x, int32_t y) {
             return (x >= 5 && y >= 4 && y < 8) ? p.Canvas().Pixels(14 - x, y) : same(p, x, y);
         }},
        {"flipv:0,0",
         {10, 9},
         "2",
         "2",
         [&](TBitmap& p, int32_t x, int32_t y) {
             return (x < 5 && y < 4) ? p.Canvas().Pixels(x, 3 - y) : same(p, x, y);
         }},
        // Tile 1 of column 1: x 5..9, y 0..3, swapped with the tile at 0..4, 4..7.
        {"swap:9,0:-3,4",
         {10, 9},
         "2",
         "2",
         [&](TBitmap& p, int32_t x, int32_t y) {
             if (x >= 5 && y < 4) return p.Canvas().Pixels(x - 5, y + 4);
             if (x < 5 && y >= 4 && y < 8) return p.Canvas().Pixels(x + 5, y - 4);
             return same(p, x, y);
         }},
        // Counter-clockwise: the tile's pixel (3 - v, u) lands at (u, v).
        {"rot90:5,5",
         {12, 12},
         "3",
         "3",
         [&](TBitmap& p, int32_t x, int32_t y) {
             if (x < 4 || x >= 8 || y < 4 || y >= 8) return same(p, x, y);
             return p.Canvas().Pixels(4 + (3 - (y - 4)), 4 + (x - 4));
         }},
        // Clockwise: the tile's pixel (v, 3 - u) lands at (u, v).
        {"rot-90:11,0",
         {12, 12},
         "3",
         "3",
         [&](TBitmap& p, int32_t x, int32_t y) {
             if (x < 8 || y >= 4) return same(p, x, y);
             return p.Canvas().Pixels(8 + y, 3 - (x - 8));
         }},
        // The last, partial column of tiles: mirror partners outside are black.
        {"fliph:10,0",
         {11, 8},
         "2",
         "2",
         [&](TBitmap& p, int32_t x, int32_t y) { return (x == 10 && y < 4) ? clBlack : same(p, x, y); }},
        // A drop wholly outside the picture trades nothing; a drop on the
        // partial last column trades only the column both tiles have.
        {"swap:2,2:60,2", {10, 9}, "2", "2", same},
        {"swap:0,4:10,0",
         {11, 8},
         "2",
         "2",
         [&](TBitmap& p, int32_t x, int32_t y) {
             if (x == 0 && y >= 4) return p.Canvas().Pixels(10, y - 4);
             if (x == 10 && y < 4) return p.Canvas().Pixels(0, y + 4);
             return same(p, x, y);
         }},
        // A press far outside records a tile wholly outside: nothing changes.
        {"rot90:-50,400", {10, 9}, "2", "2", same},
    };
    for (const auto& c : cases) {
        TBitmap original = Numbered(c.size.Width, c.size.Height);
        SavePictureFile(original, Path("in.bmp"), TPictureType::Bitmap);
        const TResult r = Run({"edit", Path("in.bmp"), Path("out.bmp"), "--rows", c.rows, "--cols", c.cols, c.op});
        ASSERT_EQ(r.Status, 0) << c.op << ": " << r.Err;
        TBitmap expected = Numbered(c.size.Width, c.size.Height);
        for (int32_t y = 0; y < expected.Height(); ++y)
            for (int32_t x = 0; x < expected.Width(); ++x)
                expected.Canvas().SetPixels(x, y, c.expected(original, x, y));
        ExpectSamePixels(expected, Open(Path("out.bmp")), c.op);
    }
}

TEST_F(CliTest, EditOperationsApplyInOrder) {
    // Four quarter turns the same way, and a flip done twice, restore the tile.
    const TBitmap original = Numbered(12, 12);
    SavePictureFile(original, Path("in.bmp"), TPictureType::Bitmap);
    const TResult r = Run({"edit", Path("in.bmp"), Path("out.bmp"), "--rows", "3", "--cols", "3", "rot90:1,1",
                           "rot90:1,1", "rot90:1,1", "rot90:1,1", "flipv:11,11", "flipv:8,8"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectSamePixels(original, Open(Path("out.bmp")), "restored");

    // Two turns make a half turn, which is a flip each way.
    ASSERT_EQ(Run({"edit", Path("in.bmp"), Path("half.bmp"), "--rows", "3", "--cols", "3", "rot-90:0,0", "rot-90:0,0"})
                  .Status,
              0);
    ASSERT_EQ(
        Run({"edit", Path("in.bmp"), Path("flips.bmp"), "--rows", "3", "--cols", "3", "fliph:0,0", "flipv:0,0"}).Status,
        0);
    ExpectSamePixels(Open(Path("flips.bmp")), Open(Path("half.bmp")), "half turn");
}

TEST_F(CliTest, EditReachesWholeTilesInsideTheStripsAsTheWindowsEditorDoes) {
    // 37 x 23 in 6 columns and 9 rows: tiles 6 x 2, the bottom strip 5 rows
    // high holds two whole tiles, the right one 1 column wide.
    const TBitmap original = Numbered(37, 23);
    SavePictureFile(original, Path("in.bmp"), TPictureType::Bitmap);
    const TTileGrid grid{{37, 23}, 9, 6};
    struct TPress {
        TLeftClickMode mode;
        int32_t x, y, x2 = 0, y2 = 0;
    };
    const std::vector<std::pair<std::string, TPress>> ops = {
        {"rot90:17,20", {TLeftClickMode::Rotate90, 17, 20}},
        {"swap:1,1:30,21", {TLeftClickMode::Drags, 1, 1, 30, 21}},
        {"fliph:30,21", {TLeftClickMode::FlipHorz, 30, 21}},
        {"swap:36,19:0,22", {TLeftClickMode::Drags, 36, 19, 0, 22}},
    };
    std::vector<std::string> args = {"edit", Path("in.bmp"), Path("out.bmp"), "--rows", "9", "--cols", "6"};
    TBitmap expected = original;
    for (const auto& [text, press] : ops) {
        args.push_back(text);
        TRecordedTile tile;
        RecordTile(tile, grid, press.x, press.y);
        if (press.mode == TLeftClickMode::Drags) DropTile(expected, tile, grid, press.x2, press.y2);
        else ApplyPressMode(expected, tile, grid, press.mode);
    }
    const TResult r = Run(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectSamePixels(expected, Open(Path("out.bmp")), "edited in the strips");
}

// Random sequences of every operation, pressed anywhere (in the strips, the
// corner past the grid, outside the picture), give the window's editor's
// pixels in every BMP pixel format, on grids whose strips hold two or more
// whole tiles.
TEST_F(CliTest, RandomEditsGiveTheWindowsEditorsPixelsInEveryFormat) {
    std::vector<TColor> palette;
    palette.reserve(256);
    for (int i = 0; i < 256; ++i) palette.push_back(RGBColor(uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)));
    const TPixelFormat formats[] = {TPixelFormat::Indexed(1, {palette.begin(), palette.begin() + 2}),
                                    TPixelFormat::Indexed(4, {palette.begin(), palette.begin() + 16}),
                                    TPixelFormat::Indexed(8, palette),
                                    TPixelFormat::Direct(16),
                                    TPixelFormat::Direct(24),
                                    TPixelFormat::Direct(32)};
    struct TGrid {
        int32_t width, height, rows, cols;
    };
    constexpr TGrid kGrids[] = {
        {37, 23, 9, 6},  // tiles 6 x 2: the bottom strip holds two whole tiles and a cut one
        {26, 27, 7, 9},  // tiles 2 x 3, square-free: strips of 4 and 2 whole tiles
        {35, 34, 9, 9},  // square 3 x 3 tiles, so turns move pixels: strips of 2 whole tiles and a cut one
    };
    const char* const kNames[] = {"swap", "fliph", "flipv", "rot90", "rot-90"};
    const TLeftClickMode kModes[] = {TLeftClickMode::Drags, TLeftClickMode::FlipHorz, TLeftClickMode::FlipVert,
                                     TLeftClickMode::Rotate90, TLeftClickMode::RotateMinus90};
    for (const TPixelFormat& format : formats)
        for (const TGrid& g : kGrids)
            for (const uint64_t seed : {1u, 2u}) {
                const std::string what = std::to_string(format.BitsPerPixel) + " bits, " + std::to_string(g.width) +
                                         "x" + std::to_string(g.height) + " in " + std::to_string(g.rows) + " x " +
                                         std::to_string(g.cols) + ", seed " + std::to_string(seed);
                // Raw values that differ from neighbour to neighbour in every
                // format, so that a pixel in the wrong place shows.
                TBitmap original(g.width, g.height, format);
                DispatchBits(format.BitsPerPixel, [&](auto bits) {
                    using Row = TPixelRow<decltype(bits)::value>;
                    for (int32_t y = 0; y < g.height; ++y)
                        for (int32_t x = 0; x < g.width; ++x)
                            Row::Set(original.ScanLine(y), x, uint32_t(x * 2654435761u ^ y * 40503u ^ (x * y) * 97u));
                });
                SavePictureFile(original, Path("in.bmp"), TPictureType::Bitmap);
                const TTileGrid grid{{g.width, g.height}, g.rows, g.cols};
                const int32_t tw = grid.TileWidth(), th = grid.TileHeight();
                TRandom random(seed);
                // A tile beyond each edge at most, so some presses land outside.
                const auto x = [&] { return random.Random(g.width + 2 * tw) - tw; };
                const auto y = [&] { return random.Random(g.height + 2 * th) - th; };
                std::vector<std::string> args = {
                    "edit",   Path("in.bmp"),        Path("out.bmp"), "--rows", std::to_string(g.rows),
                    "--cols", std::to_string(g.cols)};
                TBitmap expected = original;
                TRecordedTile tile;
                for (int i = 0; i < 24; ++i) {
                    const int kind = random.Random(5);
                    const int32_t px = x(), py = y();
                    std::string op = std::string(kNames[kind]) + ":" + std::to_string(px) + "," + std::to_string(py);
                    RecordTile(tile, grid, px, py);
                    if (kModes[kind] == TLeftClickMode::Drags) {
                        const int32_t rx = x(), ry = y();
                        op += ":" + std::to_string(rx) + "," + std::to_string(ry);
                        DropTile(expected, tile, grid, rx, ry);
                    } else {
                        ApplyPressMode(expected, tile, grid, kModes[kind]);
                    }
                    args.push_back(op);
                }
                const TResult r = Run(args);
                ASSERT_EQ(r.Status, 0) << what << ": " << r.Err;
                const TBitmap out = Open(Path("out.bmp"));
                EXPECT_EQ(out.BitsPerPixel(), format.BitsPerPixel) << what;
                ExpectSamePixels(expected, out, what);
            }
}

TEST_F(CliTest, SolvePutsAMixedPhotographBackWithoutTheSeed) {
    // 227 x 149 in 5 x 8 tiles of 28 x 29 pixels, strips 3 and 4 wide.
    ASSERT_EQ(Run({"convert", Corpus("jpeg/ljt-testorig.jpg"), Path("in.bmp")}).Status, 0);
    const std::vector<std::string> grid{"--rows", "5", "--cols", "8"};
    ASSERT_EQ(Run(Joined(grid, {"mix", Path("in.bmp"), Path("mixed.bmp"), "--seed", "31"})).Status, 0);
    const TResult r = Run(Joined(grid, {"solve", Path("mixed.bmp"), Path("back.bmp")}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Only the confidence: no progress bar when standard error is not a
    // terminal.
    EXPECT_TRUE(std::regex_match(r.Err, std::regex("confidence (9[0-9]|100) %\n"))) << r.Err;
    ExpectSamePixels(Open(Path("in.bmp")), Open(Path("back.bmp")), "solved");

    // Quarter turns need square tiles.
    const TResult turns = Run(Joined(grid, {"solve", Path("mixed.bmp"), Path("turned.bmp"), "--turns"}));
    EXPECT_EQ(turns.Status, 2);
    EXPECT_NE(turns.Err.find("--turns needs square tiles; these are 28 x 29 pixels"), std::string::npos) << turns.Err;
    EXPECT_FALSE(fs::exists(Path("turned.bmp")));
}

TEST_F(CliTest, SolveReadsAJpegMixTileByTileAndMovesItsDecodedTiles) {
    // The landscape in 13 x 9 tiles of 28 px, mixed with this seed and
    // saved at quality 75 (found by trying seeds): from the decoder's
    // picture alone most tiles land wrong; read tile by tile from the
    // file's blocks most land right. The tiles moved are the decoded ones.
    ASSERT_EQ(Run({"convert", Corpus("landscape-364x252.jpg"), Path("in.bmp")}).Status, 0);
    const std::vector<std::string> grid{"--rows", "9", "--cols", "13"};
    ASSERT_EQ(Run(Joined(grid, {"mix", Path("in.bmp"), Path("mixed.jpg"), "--seed", "4", "--quality", "75"})).Status,
              0);
    ASSERT_EQ(Run(Joined(grid, {"unmix", Path("mixed.jpg"), Path("truth.bmp"), "--seed", "4"})).Status, 0);
    const TResult r = Run(Joined(grid, {"solve", Path("mixed.jpg"), Path("back.bmp")}));
    ASSERT_LE(r.Status, 3) << r.Err;
    TBitmap mixed = Open(Path("mixed.jpg")), truth = Open(Path("truth.bmp")), back = Open(Path("back.bmp"));
    const TTileGrid cells{mixed.Size(), 9, 13};
    TBitmap plain = mixed;
    ApplySolution(plain, cells, SolveTiles(mixed, cells));
    // Tiles whose every pixel is the truth's.
    const auto inPlace = [&](TBitmap& solved) {
        int right = 0;
        for (int32_t r = 0; r < 9; ++r)
            for (int32_t c = 0; c < 13; ++c) {
                bool same = true;
                for (int32_t y = r * 28; y < r * 28 + 28 && same; ++y)
                    for (int32_t x = c * 28; x < c * 28 + 28 && same; ++x)
                        same = solved.Canvas().Pixels(x, y) == truth.Canvas().Pixels(x, y);
                right += same;
            }
        return right;
    };
    EXPECT_GE(inPlace(back), 90) << r.Err;
    EXPECT_LE(inPlace(plain), 40);
}

TEST_F(CliTest, SolveOfAJpegItCannotReadTileByTileSolvesTheDecodedPicture) {
    // Colour sampled four pixels wide, mixed by moving its blocks (7 x 9
    // tiles of 32 x 16 px) so that the file keeps its sampling: the reader
    // leaves it to the decoder, and the answer is the decoded picture's.
    const std::vector<std::string> grid{"--rows", "9", "--cols", "7"};
    ASSERT_EQ(Run(Joined(grid, {"mix", Corpus("jpeg/sc-testorig_vflip_410_q10_baseline.jpg"), Path("mixed.jpg"),
                                "--seed", "3", "--lossless"}))
                  .Status,
              0);
    const TResult r = Run(Joined(grid, {"solve", Path("mixed.jpg"), Path("back.bmp")}));
    ASSERT_LE(r.Status, 3) << r.Err;
    TBitmap mixed = Open(Path("mixed.jpg"));
    const TTileGrid cells{mixed.Size(), 9, 7};
    ApplySolution(mixed, cells, SolveTiles(mixed, cells));
    ExpectSamePixels(mixed, Open(Path("back.bmp")), "solved");
}

TEST_F(CliTest, SolveFindsACountLeftOutAndLeavesAPictureNeverMixed) {
    // 227 x 149 in 5 x 8 tiles of 28 x 29 pixels, strips 3 and 4 wide.
    ASSERT_EQ(Run({"convert", Corpus("jpeg/ljt-testorig.jpg"), Path("in.bmp")}).Status, 0);
    ASSERT_EQ(Run({"mix", Path("in.bmp"), Path("mixed.bmp"), "--rows", "5", "--cols", "8", "--seed", "31"}).Status, 0);
    const std::vector<std::vector<std::string>> given{{}, {"--rows", "5"}, {"--cols", "8"}};
    for (const auto& counts : given) {
        std::vector<std::string> args{"solve", Path("mixed.bmp"), Path("back.bmp")};
        args.insert(args.end(), counts.begin(), counts.end());
        const TResult r = Run(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Err.substr(0, r.Err.find('\n') + 1), "grid 5 x 8\n");
        ExpectSamePixels(Open(Path("in.bmp")), Open(Path("back.bmp")), "solved");
    }

    // A picture never mixed shows no grid: written as it was, and said so.
    const TResult none = Run({"solve", Path("in.bmp"), Path("out.bmp")});
    ASSERT_EQ(none.Status, 0) << none.Err;
    EXPECT_EQ(none.Err, "no grid found: the picture shows no seams of a mix; written unchanged\n");
    ExpectSamePixels(Open(Path("in.bmp")), Open(Path("out.bmp")), "unchanged");

    // What was asked for beside OUT is written too, and says nothing was
    // solved.
    const TResult asked = Run(
        {"solve", Path("in.bmp"), Path("out.bmp"), "--report", Path("none.json"), "--marked", Path("none-marked.bmp")});
    ASSERT_EQ(asked.Status, 0) << asked.Err;
    const test::TJson report = test::TJsonReader::Parse(ReadAll(Path("none.json")));
    EXPECT_FALSE(report["gridFound"].Bool());
    EXPECT_TRUE(report["rows"].IsNull());
    EXPECT_TRUE(report["cells"].Array().empty());
    ExpectSamePixels(Open(Path("in.bmp")), Open(Path("none-marked.bmp")), "marked, unchanged");
}

// The report of a solve of `grid`, checked as data: it parses, and names
// every cell once, each showing a tile of IN once.
test::TJson CheckedReport(const std::string& text, int rows, int cols) {
    const test::TJson report = test::TJsonReader::Parse(text);
    EXPECT_TRUE(report["gridFound"].Bool());
    EXPECT_EQ(report["rows"].Number(), rows);
    EXPECT_EQ(report["cols"].Number(), cols);
    std::set<std::pair<int, int>> cells, sources;
    for (const test::TJson& cell : report["cells"].Array()) {
        EXPECT_TRUE(cells.insert({int(cell["row"].Number()), int(cell["col"].Number())}).second);
        EXPECT_TRUE(sources.insert({int(cell["sourceRow"].Number()), int(cell["sourceCol"].Number())}).second);
        const double confidence = cell["confidence"].Number();
        EXPECT_TRUE(confidence >= 0 && confidence <= 1);
        EXPECT_EQ(cell["doubted"].Bool(), confidence < 0.5);
    }
    EXPECT_EQ(cells.size(), size_t(rows * cols));
    EXPECT_EQ(sources.size(), size_t(rows * cols));
    for (const auto& [r, c] : sources) EXPECT_TRUE(r >= 0 && r < rows && c >= 0 && c < cols);
    return report;
}

TEST_F(CliTest, SolveFindsTilesThatLeaveAStripWiderThanTheCountAndKeepsTheStrips) {
    // The landscape mixed in 13 x 9 tiles of 28 px, set in a picture 20 px
    // wider and taller, as a mix cropped from a larger one is: 384 / 13 is
    // 29, so its tiles are not the picture's size over the counts. They
    // are found, put back, and the strips kept as they were.
    ASSERT_EQ(Run({"convert", Corpus("landscape-364x252.jpg"), Path("in.bmp")}).Status, 0);
    const auto framed = [&](const std::string& name) {
        TBitmap inner = Open(Path(name)), picture(364 + 20, 252 + 20, TPixelFormat::Direct(24));
        for (int32_t y = 0; y < picture.Height(); ++y)
            for (int32_t x = 0; x < picture.Width(); ++x)
                picture.Canvas().SetPixels(x, y,
                                           x < 364 && y < 252 ? inner.Canvas().Pixels(x, y) : RGBColor(90, 100, 110));
        return picture;
    };
    const auto solve = [&](const std::string& in) {
        EXPECT_EQ(Run({"mix", Path(in), Path("mixed.bmp"), "--rows", "9", "--cols", "13", "--seed", "4"}).Status, 0);
        const TResult r = Run({"solve", Made("framed.bmp", framed("mixed.bmp")), Path("back.bmp"), "--report",
                               Path("answer.json"), "--marked", Path("marked.bmp")});
        EXPECT_EQ(r.Err.substr(0, r.Err.find('\n') + 1), "grid 9 x 13\n");
        return r;
    };
    const TResult r = solve("in.bmp");
    ASSERT_EQ(r.Status, 0) << r.Err;
    ExpectSamePixels(framed("in.bmp"), Open(Path("back.bmp")), "solved");
    const test::TJson report = CheckedReport(ReadAll(Path("answer.json")), 9, 13);
    EXPECT_EQ(report["tileWidth"].Number(), 28);
    EXPECT_EQ(report["tileHeight"].Number(), 28);

    // With its last row of tiles noise, which no seam can place, tiles are
    // doubted: each is outlined in the cell it went to, and the rest of the
    // marked picture is OUT, the strips included.
    TBitmap noisy = Open(Path("in.bmp"));
    uint32_t state = 12345;
    for (int32_t y = 224; y < 252; ++y)
        for (int32_t x = 0; x < 364; ++x) {
            state = state * 1664525u + 1013904223u;
            noisy.Canvas().SetPixels(x, y, RGBColor(uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(state >> 8)));
        }
    Made("noisy.bmp", noisy);
    ASSERT_LE(solve("noisy.bmp").Status, 3);
    TBitmap back = Open(Path("back.bmp")), marked = Open(Path("marked.bmp"));
    ASSERT_EQ(marked.Size(), back.Size());
    int doubted = 0;
    const test::TJson answer = CheckedReport(ReadAll(Path("answer.json")), 9, 13);
    for (const test::TJson& cell : answer["cells"].Array()) {
        const int x = int(cell["col"].Number()) * 28, y = int(cell["row"].Number()) * 28;
        if (cell["doubted"].Bool()) {
            ++doubted;
            EXPECT_EQ(marked.Canvas().Pixels(x, y + 14), RGBColor(255, 0, 0));
            EXPECT_EQ(marked.Canvas().Pixels(x + 14, y + 14), back.Canvas().Pixels(x + 14, y + 14));
        } else {
            EXPECT_EQ(marked.Canvas().Pixels(x, y + 14), back.Canvas().Pixels(x, y + 14));
        }
    }
    EXPECT_GT(doubted, 0);
    EXPECT_EQ(marked.Canvas().Pixels(370, 260), RGBColor(90, 100, 110));
}

TEST_F(CliTest, SolveReportsItsAnswerAsDataThatDescribesOut) {
    // 227 x 149 in 5 x 8 tiles of 28 x 29 pixels, strips 3 and 4 wide.
    ASSERT_EQ(Run({"convert", Corpus("jpeg/ljt-testorig.jpg"), Path("in.bmp")}).Status, 0);
    ASSERT_EQ(Run({"mix", Path("in.bmp"), Path("mixed.bmp"), "--rows", "5", "--cols", "8", "--seed", "31"}).Status, 0);
    const TResult r = Run({"solve", Path("mixed.bmp"), Path("back.bmp"), "--rows", "5", "--cols", "8", "--report",
                           Path("answer.json"), "--marked", Path("marked.bmp")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const test::TJson report = CheckedReport(ReadAll(Path("answer.json")), 5, 8);
    EXPECT_EQ(report["tileWidth"].Number(), 28);
    EXPECT_EQ(report["tileHeight"].Number(), 29);
    EXPECT_FALSE(report["doubtful"].Bool());
    EXPECT_EQ(report["doubtedTiles"].Number(), 0);
    // Each cell of OUT holds the pixels of the tile of IN the report names.
    TBitmap mixed = Open(Path("mixed.bmp")), back = Open(Path("back.bmp"));
    for (const test::TJson& cell : report["cells"].Array()) {
        ASSERT_EQ(cell["turns"].Number(), 0);
        ASSERT_FALSE(cell["mirror"].Bool());
        const int x = int(cell["col"].Number()) * 28, y = int(cell["row"].Number()) * 29;
        const int sx = int(cell["sourceCol"].Number()) * 28, sy = int(cell["sourceRow"].Number()) * 29;
        for (int dy = 0; dy < 29; dy += 7)
            for (int dx = 0; dx < 28; dx += 7)
                ASSERT_EQ(back.Canvas().Pixels(x + dx, y + dy), mixed.Canvas().Pixels(sx + dx, sy + dy));
    }
    // Nothing doubted, nothing outlined.
    ExpectSamePixels(back, Open(Path("marked.bmp")), "marked");

    // The same report on standard output, beside OUT.
    const TResult out =
        Run({"solve", Path("mixed.bmp"), Path("back2.bmp"), "--rows", "5", "--cols", "8", "--report", "-"});
    ASSERT_EQ(out.Status, 0) << out.Err;
    EXPECT_EQ(out.Out, ReadAll(Path("answer.json")));
}

TEST_F(CliTest, SolveWithAWrongCountIsDoubtfulOutlinesItsTilesAndStillWritesOut) {
    ASSERT_EQ(Run({"convert", Corpus("jpeg/ljt-testorig.jpg"), Path("in.bmp")}).Status, 0);
    ASSERT_EQ(Run({"mix", Path("in.bmp"), Path("mixed.bmp"), "--rows", "5", "--cols", "8", "--seed", "31"}).Status, 0);
    struct Case {
        std::string rows, cols, why;
    };
    const Case cases[] = {
        {"5", "7", "doubtful: the borders of the columns show no seams of a mix; is the column count right?\n"},
        {"6", "8", "doubtful: the borders of the rows show no seams of a mix; is the row count right?\n"},
        {"4", "7", "doubtful: the borders of the rows and columns show no seams of a mix; are the counts right?\n"},
    };
    for (const Case& c : cases) {
        const TResult r = Run({"solve", Path("mixed.bmp"), Path("back.bmp"), "--rows", c.rows, "--cols", c.cols,
                               "--report", Path("answer.json"), "--marked", Path("marked.bmp")});
        EXPECT_EQ(r.Status, 3) << c.rows << " x " << c.cols << ": " << r.Err;
        const size_t line = r.Err.find('\n') + 1;
        EXPECT_TRUE(std::regex_match(r.Err.substr(0, line), std::regex("confidence [0-9] %\n"))) << r.Err;
        EXPECT_EQ(r.Err.substr(line), c.why);
        const int rows = std::stoi(c.rows), cols = std::stoi(c.cols);
        const test::TJson report = CheckedReport(ReadAll(Path("answer.json")), rows, cols);
        EXPECT_TRUE(report["doubtful"].Bool());
        EXPECT_EQ(report["doubtedTiles"].Number(), rows * cols);
        // OUT is written; the marked picture is OUT with a red rim round
        // every tile, yellow inside it.
        TBitmap back = Open(Path("back.bmp")), marked = Open(Path("marked.bmp"));
        ASSERT_EQ(marked.Size(), back.Size());
        const int tw = 227 / cols, th = 149 / rows;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                TCanvas m = marked.Canvas(), b = back.Canvas();
                EXPECT_EQ(m.Pixels(x * tw, y * th), RGBColor(255, 0, 0));
                EXPECT_EQ(m.Pixels(x * tw + tw - 2, y * th + th / 2), RGBColor(255, 255, 0));
                EXPECT_EQ(m.Pixels(x * tw + tw / 2, y * th + th / 2), b.Pixels(x * tw + tw / 2, y * th + th / 2));
            }
    }
}

}  // namespace
}  // namespace tilora
