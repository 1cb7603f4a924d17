// tilora-cli through its real process: exit status, standard output and
// standard error, and the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/PictureFiles.h"
#include "tests/support/TempFolder.h"
#include "picture/Canvas.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Corpus(const std::string& relative) { return (fs::path(TILORA_CORPUS) / relative).string(); }

struct TResult {
    int Status = -1;
    std::string Out, Err;
};

class CliTest : public ::testing::Test {
protected:

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the program with `args`; a file size limit, when given, makes
    // every write past it fail as on a full disk.
    TResult Run(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) const {
        const std::string outName = Path(".stdout"), errName = Path(".stderr");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
            if (fileSizeLimit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(TILORA_CLI)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TILORA_CLI, argv.data());
            ::_exit(127);
        }
        TResult result;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
        result.Out = ReadAll(outName);
        result.Err = ReadAll(errName);
        fs::remove(outName);
        fs::remove(errName);
        return result;
    }

    TBitmap Open(const std::string& name) const {
        TBitmap picture;
        const auto message = OpenPictureFile(name, 24, picture);
        EXPECT_EQ(message, std::nullopt) << name;
        return picture;
    }

    test::TTempFolder folder_{"tilora-cli"};
    const fs::path& dir_ = folder_.Path();
};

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
    const TResult help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("tilora-cli mix IN OUT --rows R --cols C [--seed N]"), std::string::npos);
    EXPECT_EQ(help.Err, "");

    const TResult version = Run({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("tilora-cli ", 0), 0u) << version.Out;
    EXPECT_EQ(version.Err, "");
}

TEST_F(CliTest, AWrongCommandLinePrintsTheUsageWithStatusTwoAndWritesNothing) {
    const std::string in = Corpus("bmpsuite/g/pal8.bmp");
    const std::string out = Path("out.bmp");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"shuffle", in, out},
        {"info"},
        {"info", in, "extra"},
        {"convert", in},
        {"convert", in, Path("out.png")},
        {"convert", in, Path("out")},
        {"convert", in, out, "--rows", "3"},
        {"mix", in, out, "--rows", "3"},
        {"mix", in, out, "--rows", "3", "--cols", "3", "--seed", "12x"},
        {"mix", in, out, "--rows", "3", "--cols", "3", "--seed", "-1"},
        {"mix", in, out, "--rows", "3", "--cols", "3", "--seed", "18446744073709551616"},
        {"unmix", in, out, "--rows", "3", "--cols", "3"},
        {"edit", in, out, "--rows", "3", "--cols", "3"},
        {"edit", in, out, "--rows", "3", "--cols", "3", "spin:1,2"},
        {"edit", in, out, "--rows", "3", "--cols", "3", "fliph:1"},
        {"edit", in, out, "--rows", "3", "--cols", "3", "fliph:1,2,3"},
        {"edit", in, out, "--rows", "3", "--cols", "3", "swap:1,2"},
        {"edit", in, out, "--rows", "3", "--cols", "3", "rot90:1,99999999999"},
        {"info", in, "--display-depth", "deep"},
        {"info", in, "--display-depth"},
        {"info", in, "--colour"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        const TResult r = Run(args);
        EXPECT_EQ(r.Status, 2) << line;
        EXPECT_NE(r.Err.find("usage: tilora-cli"), std::string::npos) << line;
        EXPECT_EQ(r.Out, "") << line;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliTest, TheWindowsMessagesGoToStandardErrorWithStatusOne) {
    std::ofstream(Path("picture.gif")) << "GIF89a";
    std::ofstream(Path("broken.bmp")) << "BMnot really";
    std::ofstream(Path("locked.bmp")) << "keep";
    ::chmod(Path("locked.bmp").c_str(), 0444);
    const std::string in = Corpus("bmpsuite/g/pal8.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"info", Path("missing.gif")}, "cannot find file \"" + Path("missing.gif") + "\"\n"},
        {{"convert", Path("missing.bmp"), Path("o.bmp")}, "cannot find file \"" + Path("missing.bmp") + "\"\n"},
        {{"info", Path("picture.gif")}, "file is not bitmap or jpeg\n"},
        {{"info", Path("broken.bmp")}, "cannot open file\n"},
        {{"convert", in, Path("no/folder/o.bmp")}, "Cannot create file " + Path("no/folder/o.bmp") + ".\n"},
        {{"convert", in, Path("locked.bmp")}, "Cannot create file " + Path("locked.bmp") + ".\n"},
        // 127 pixels cannot make 99 rows of one pixel or more.
        {{"edit", in, Path("o.bmp"), "--rows", "99", "--cols", "2", "fliph:0,0"}, "Division by zero.\n"},
        {{"edit", in, Path("o.bmp"), "--rows", "2", "--cols", "2", "swap:0,0:1,1", "rot90:0,0", "fliph:5,5"},
         ""},
    };
    for (const auto& c : cases) {
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Status, c.err.empty() ? 0 : 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.Err, c.err);
        EXPECT_EQ(r.Out, "");
    }
    EXPECT_EQ(ReadAll(Path("locked.bmp")), "keep");
}

TEST_F(CliTest, AWriteThatStopsShortReportsItAndKeepsTheOldFile) {
    const std::string out = Path("old.bmp");
    std::ofstream(out) << "the old picture";
    const TResult r = Run({"convert", Corpus("bmpsuite/g/rgb24.bmp"), out}, 4096);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "Stream write error.\n");
    EXPECT_EQ(ReadAll(out), "the old picture");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// ---------------------------------------------------------------------------
// info and convert

TEST_F(CliTest, InfoDescribesThePictureAsOpened) {
    std::ofstream(Path("empty.bmp")).flush();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{Corpus("bmpsuite/g/pal8.bmp")}, "127x64 8bpp palette=252 masks=none header=windows\n"},
        {{Corpus("bmpsuite/g/pal1.bmp")}, "127x64 1bpp palette=2 masks=none header=windows\n"},
        {{Corpus("bmpsuite/g/pal8os2.bmp")}, "127x64 8bpp palette=256 masks=none header=os2\n"},
        {{Corpus("bmpsuite/g/rgb16-565.bmp")}, "127x64 16bpp palette=0 masks=0000f800,000007e0,0000001f header=windows\n"},
        {{Corpus("bmpsuite/g/rgb24.bmp")}, "127x64 24bpp palette=0 masks=none header=windows\n"},
        // Run-length pictures are expanded into the default format.
        {{Corpus("bmpsuite/g/pal8rle.bmp")}, "127x64 32bpp palette=0 masks=none header=windows\n"},
        {{Path("empty.bmp")}, "0x0 32bpp palette=0 masks=none header=windows\n"},
        {{Corpus("jpeg/ljt-testorig.jpg")}, "227x149 24bpp palette=0 masks=none header=windows\n"},
        {{Corpus("jpeg/ljt-testorig.jpg"), "--display-depth", "8"}, "227x149 8bpp palette=236 masks=none header=windows\n"},
        {{Corpus("jpeg/ljt-testimggray.jpg")}, "227x149 8bpp palette=236 masks=none header=windows\n"},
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
    EXPECT_EQ(info.Out, "227x149 24bpp palette=0 masks=none header=windows\n");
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
        {"pal8.bmp", "3", "5", "42"},          // 127 x 64: remainder strips on both sides
        {"rgb24.bmp", "99", "99", "18446744073709551615"},  // tiles 1 pixel wide, none high
        {"rgb16-565.bmp", "$10", "abc", "0"},  // counts by the window's rule: 16 and 2
    };
    for (const auto& c : cases) {
        const std::string in = Corpus(std::string("bmpsuite/g/") + c.file);
        const std::vector<std::string> counts{"--rows", c.rows, "--cols", c.cols, "--seed", c.seed};
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), counts.begin(), counts.end());
            return args;
        };
        ASSERT_EQ(Run(with({"mix", in, Path("mixed.bmp")})).Status, 0) << c.file;
        ASSERT_EQ(Run(with({"unmix", Path("mixed.bmp"), Path("back.bmp")})).Status, 0) << c.file;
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
        for (int32_t x = 0; x < original.Width(); ++x) moved += original.Canvas().Pixels(x, y) != mixed.Canvas().Pixels(x, y);
    EXPECT_GT(moved, 0);

    // Without a seed the clock seeds it; the mix is still a mix of the tiles.
    ASSERT_EQ(Run({"mix", in, Path("d.bmp"), "--rows", "4", "--cols", "4"}).Status, 0);
    EXPECT_EQ(Open(Path("d.bmp")).Size(), Open(in).Size());
}

// ---------------------------------------------------------------------------
// edit

// A 24-bit picture whose every pixel has its own colour.
TBitmap Numbered(int32_t width, int32_t height) {
    TBitmap picture(width, height, TPixelFormat::Direct(24));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.Canvas().SetPixels(x, y, RGBColor(uint8_t(x), uint8_t(y), 77));
    return picture;
}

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
        {"fliph:7,6", {10, 9}, "2", "2",
         [&](TBitmap& p, int32_t x, int32_t y) {
             return (x >= 5 && y >= 4 && y < 8) ? p.Canvas().Pixels(14 - x, y) : same(p, x, y);
         }},
        {"flipv:0,0", {10, 9}, "2", "2",
         [&](TBitmap& p, int32_t x, int32_t y) {
             return (x < 5 && y < 4) ? p.Canvas().Pixels(x, 3 - y) : same(p, x, y);
         }},
        // Tile 1 of column 1: x 5..9, y 0..3, swapped with the tile at 0..4, 4..7.
        {"swap:9,0:-3,4", {10, 9}, "2", "2",
         [&](TBitmap& p, int32_t x, int32_t y) {
             if (x >= 5 && y < 4) return p.Canvas().Pixels(x - 5, y + 4);
             if (x < 5 && y >= 4 && y < 8) return p.Canvas().Pixels(x + 5, y - 4);
             return same(p, x, y);
         }},
        // Counter-clockwise: the tile's pixel (3 - v, u) lands at (u, v).
        {"rot90:5,5", {12, 12}, "3", "3",
         [&](TBitmap& p, int32_t x, int32_t y) {
             if (x < 4 || x >= 8 || y < 4 || y >= 8) return same(p, x, y);
             return p.Canvas().Pixels(4 + (3 - (y - 4)), 4 + (x - 4));
         }},
        // Clockwise: the tile's pixel (v, 3 - u) lands at (u, v).
        {"rot-90:11,0", {12, 12}, "3", "3",
         [&](TBitmap& p, int32_t x, int32_t y) {
             if (x < 8 || y >= 4) return same(p, x, y);
             return p.Canvas().Pixels(8 + y, 3 - (x - 8));
         }},
        // The last, partial column of tiles: mirror partners outside are black.
        {"fliph:10,0", {11, 8}, "2", "2",
         [&](TBitmap& p, int32_t x, int32_t y) { return (x == 10 && y < 4) ? clBlack : same(p, x, y); }},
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
            for (int32_t x = 0; x < expected.Width(); ++x) expected.Canvas().SetPixels(x, y, c.expected(original, x, y));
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
    ASSERT_EQ(Run({"edit", Path("in.bmp"), Path("flips.bmp"), "--rows", "3", "--cols", "3", "fliph:0,0", "flipv:0,0"})
                  .Status,
              0);
    ExpectSamePixels(Open(Path("flips.bmp")), Open(Path("half.bmp")), "half turn");
}

TEST_F(CliTest, SolvePutsAMixedPhotographBackWithoutTheSeed) {
    // 227 x 149 in 5 x 8 tiles of 28 x 29 pixels, strips 3 and 4 wide.
    ASSERT_EQ(Run({"convert", Corpus("jpeg/ljt-testorig.jpg"), Path("in.bmp")}).Status, 0);
    const std::vector<std::string> grid{"--rows", "5", "--cols", "8"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), grid.begin(), grid.end());
        return args;
    };
    ASSERT_EQ(Run(with({"mix", Path("in.bmp"), Path("mixed.bmp"), "--seed", "31"})).Status, 0);
    const TResult r = Run(with({"solve", Path("mixed.bmp"), Path("back.bmp")}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");  // no progress bar when standard error is not a terminal
    ExpectSamePixels(Open(Path("in.bmp")), Open(Path("back.bmp")), "solved");

    // Quarter turns need square tiles.
    const TResult turns = Run(with({"solve", Path("mixed.bmp"), Path("turned.bmp"), "--turns"}));
    EXPECT_EQ(turns.Status, 2);
    EXPECT_NE(turns.Err.find("--turns needs square tiles; these are 28 x 29 pixels"), std::string::npos) << turns.Err;
    EXPECT_FALSE(fs::exists(Path("turned.bmp")));
}

} // namespace
} // namespace tilora
