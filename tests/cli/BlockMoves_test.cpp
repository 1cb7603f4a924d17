// mix, unmix and edit of a JPEG into a JPEG through the real program: when
// the blocks move, what it says, and when it decodes instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/BlockMoves.h"
#include "tests/support/Files.h"
#include "tests/support/Libjpeg.h"
#include "tests/support/Pictures.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

namespace tilora {
namespace {

using test::ReadFile;
using test::ReadWithLibjpeg;

struct TResult {
    int Status = -1;
    std::string Err;
};

class BlockMovesTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

    // Runs the program, standard input from `in` and standard output into `out`.
    TResult Run(const std::vector<std::string>& args, const std::string& in = "/dev/null",
                const std::string& out = "/dev/null") const {
        const std::string errName = Path(".stderr");
        TResult result;
        result.Status = test::RunProgram(TILORA_CLI, args, in, out, errName);
        result.Err = test::ReadAll(errName);
        return result;
    }

    // A JPEG made by libjpeg, 98 x 67: at 4:2:0, 3 x 4 tiles of 32 x 16 are
    // whole blocks of 16 x 16, with strips of 2 and 3 pixels.
    std::string Photo(const std::string& name, const test::TLibjpegOptions& options = {}) const {
        const std::vector<uint8_t> bytes = test::EncodeWithLibjpeg(test::Noise(98, 67), options);
        test::WriteAll(Path(name), std::string(bytes.begin(), bytes.end()));
        return Path(name);
    }

    test::TTempFolder folder_{"tilora-blocks"};
};

const std::vector<std::string> kGrid{"--rows", "4", "--cols", "3", "--seed", "9"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more = kGrid) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(BlockMovesTest, AMixOfWholeBlocksMovesThemSaysSoAndIsUndoneExactly) {
    const std::string in = Photo("in.jpg", {.Progressive = true});
    const TResult mixed = Run(With({"mix", in, Path("mixed.jpg")}));
    EXPECT_EQ(mixed.Status, 0);
    EXPECT_EQ(mixed.Err, "lossless: blocks moved\n");
    // Asked for, it is done without a word; standard input and output give the same file.
    EXPECT_EQ(Run(With({"mix", in, Path("asked.jpg"), "--lossless"})).Err, "");
    EXPECT_EQ(ReadFile(Path("asked.jpg")), ReadFile(Path("mixed.jpg")));
    EXPECT_EQ(Run(With({"mix", "-", "-", "--format", "jpeg"}), in, Path("piped.jpg")).Err, "lossless: blocks moved\n");
    EXPECT_EQ(ReadFile(Path("piped.jpg")), ReadFile(Path("mixed.jpg")));

    ASSERT_EQ(Run(With({"unmix", Path("mixed.jpg"), Path("back.jpg"), "--lossless"})).Status, 0);
    const test::TLibjpegFile original = ReadWithLibjpeg(ReadFile(in)),
                             back = ReadWithLibjpeg(ReadFile(Path("back.jpg")));
    ASSERT_EQ(back.Components.size(), 3u);
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(back.Components[c].Coefficients, original.Components[c].Coefficients);
    EXPECT_EQ(back.Pixels, original.Pixels);
}

// Tiles that are not whole blocks, a BMP either side, a quality asked for:
// the pixels are decoded and encoded again, exactly as the window saves them.
TEST_F(BlockMovesTest, WhatBlocksCannotDoIsDecodedAndEncodedAgainWithoutANote) {
    const std::string in = Photo("in.jpg");
    ASSERT_EQ(Run({"convert", in, Path("in.bmp")}).Status, 0);
    const std::vector<std::string> uneven{"--rows", "3", "--cols", "4", "--seed", "9"};  // 24 x 22
    ASSERT_EQ(Run(With({"mix", Path("in.bmp"), Path("window.jpg")}, uneven)).Status, 0);
    const TResult r = Run(With({"mix", in, Path("mixed.jpg")}, uneven));
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(ReadFile(Path("mixed.jpg")), ReadFile(Path("window.jpg")));

    ASSERT_EQ(Run(With({"mix", Path("in.bmp"), Path("window.jpg")})).Status, 0);
    for (const std::vector<std::string>& asked :
         {std::vector<std::string>{"--reencode"}, {"--quality", "90"}, {"--display-depth", "8"}}) {
        const TResult again = Run(With(With({"mix", in, Path("again.jpg")}), asked));
        EXPECT_EQ(again.Err, "") << asked[0];
        if (asked[0] != "--display-depth") {
            EXPECT_EQ(ReadFile(Path("again.jpg")), ReadFile(Path("window.jpg"))) << asked[0];
        }
    }
}

// --lossless insists: what cannot be done by blocks is a usage error that
// says why, and nothing is written.
TEST_F(BlockMovesTest, LosslessRefusesWhatBlocksCannotDoSayingWhy) {
    const std::string in420 = Photo("420.jpg"), in422 = Photo("422.jpg", {.H = 2, .V = 1});
    struct Case {
        std::vector<std::string> args;
        std::string what;
    };
    const Case cases[] = {
        {With({"mix", in420, Path("out.jpg"), "--lossless"}, {"--rows", "3", "--cols", "4", "--seed", "1"}),
         "--lossless needs tiles of whole 16 x 16 blocks (these are 24 x 22 pixels): try --rows 4, --cols 3 or 6"},
        {With({"mix", in420, Path("out.jpg"), "--lossless"}, {"--rows", "4", "--cols", "50", "--seed", "1"}),
         "--lossless needs tiles of whole 16 x 16 blocks (these are 1 x 16 pixels): try --cols 6"},
        {With({"edit", in420, Path("out.jpg"), "--lossless", "fliph:97,10"}, {"--rows", "4", "--cols", "3"}),
         "--lossless cannot move the blocks: the picture's edge cuts the tile at 96,0, so it cannot be mirrored "
         "whole"},
        {With({"edit", in422, Path("out.jpg"), "--lossless", "rot90:1,1"}, {"--rows", "4", "--cols", "6"}),
         "--lossless cannot turn a tile of this JPEG: its colour blocks cover 16 x 8 pixels, not a square"},
    };
    for (const Case& c : cases) {
        const TResult r = Run(c.args);
        EXPECT_EQ(r.Status, 2) << c.what;
        EXPECT_EQ(r.Err, "tilora-cli: " + c.what + "\nTry 'tilora-cli --help'.\n");
        EXPECT_FALSE(std::filesystem::exists(Path("out.jpg"))) << c.what;
    }
    // Without it, the same edits decode the picture.
    const TResult turned = Run(With({"edit", in422, Path("out.jpg"), "rot90:1,1"}, {"--rows", "4", "--cols", "6"}));
    EXPECT_EQ(turned.Status, 0);
    EXPECT_EQ(turned.Err, "");
    // A square tile of 4:2:0 turns in its blocks.
    const TResult square = Run(With({"edit", in420, Path("sq.jpg"), "rot-90:20,20"}, {"--rows", "4", "--cols", "6"}));
    EXPECT_EQ(square.Err, "lossless: blocks moved\n");
}

// The usage error names counts that would do, or says that none would.
TEST(BlockMoves, TheRefusedGridNamesTheNearestCountsThatGiveWholeBlocks) {
    struct Case {
        TSize size, grain;
        int32_t rows, cols;
        std::string refusal;
    };
    const Case cases[] = {
        {{6000, 4000}, {16, 16}, 10, 15, ""},
        {{6000, 4000},
         {16, 16},
         10,
         10,
         "--lossless needs tiles of whole 16 x 16 blocks (these are 600 x 400 pixels): try --cols 5 or 15"},
        {{756, 560},
         {16, 16},
         20,
         27,
         "--lossless needs tiles of whole 16 x 16 blocks (these are 28 x 28 pixels): try --rows 17 or 33, --cols 23 "
         "or 45"},
        {{227, 149},
         {16, 32},
         2,
         2,
         "--lossless needs tiles of whole 16 x 32 blocks, and no count of rows from 2 to 99 gives them on a picture "
         "149 "
         "pixels high"},
        {{17, 17},
         {16, 16},
         2,
         2,
         "--lossless needs tiles of whole 16 x 16 blocks, and no count of rows or columns from 2 to 99 gives them on a "
         "picture of 17 x 17 pixels"},
    };
    for (const Case& c : cases) {
        const TJpegFrame frame{c.size, c.grain, 3, false, c.grain.Width == c.grain.Height};
        EXPECT_EQ(cli::GridRefusal(frame, {c.size, c.rows, c.cols}), c.refusal);
    }
}

}  // namespace
}  // namespace tilora
