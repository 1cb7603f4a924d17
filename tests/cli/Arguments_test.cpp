// The command line read and checked in-process: every wrong command line
// gets its one line saying what is wrong, and right ones give the values
// the commands use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"

namespace tilora::cli {
namespace {

// Reads and checks `args` as main does, up to running the command.
TInvocation Checked(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"tilora-cli"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const TArguments parsed = ParseArguments(int(argv.size()), argv.data());
    if (parsed.Command.empty()) throw TUsageError{"no command given"};
    const TCommand* command = FindCommand(parsed.Command);
    if (!command) throw TUsageError{"unknown command " + parsed.Command};
    return Check(command->Name, command->Takes, parsed);
}

std::string Joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    return line;
}

TEST(Arguments, AWrongCommandLineIsRefusedSayingWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string what;
    };
    const std::string grid[] = {"--rows", "3", "--cols", "3"};
    auto mix = [&](std::vector<std::string> more) {
        std::vector<std::string> args{"mix", "in.bmp", "out.bmp"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    auto edit = [&](const std::string& op) {
        return std::vector<std::string>{"edit", "in.bmp", "out.bmp", "--rows", "3", "--cols", "3", op};
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"shuffle", "in.bmp", "out.bmp"}, "unknown command shuffle"},
        {{"info"}, "info needs a FILE"},
        {{"convert", "in.bmp"}, "convert needs IN and OUT"},
        {{"convert", "in.bmp", "out.bmp", "extra"}, "too many arguments for convert: extra"},
        {{"convert", "in.bmp", "out.gif"}, "the output name must end in .bmp, .jpg, .jpeg or .png: out.gif"},
        {{"convert", "in.bmp", "out"}, "the output name must end in .bmp, .jpg, .jpeg or .png: out"},
        {{"convert", "in.bmp", "out.bmp", "--rows", "3"}, "convert takes no --rows or --cols"},
        {mix({"--rows", "3"}), "mix needs --rows and --cols"},
        {mix({grid[0], grid[1], grid[2], grid[3], "--seed", "12x"}), "--seed takes a decimal 64-bit number"},
        {mix({grid[0], grid[1], grid[2], grid[3], "--seed", "-1"}), "--seed takes a decimal 64-bit number"},
        {mix({grid[0], grid[1], grid[2], grid[3], "--seed", "18446744073709551616"}),
         "--seed takes a decimal 64-bit number"},
        // Text the count rule reads as no number at all.
        {mix({"--rows", "abc", "--cols", "3"}), "--rows takes a whole number, not 'abc'"},
        {mix({"--rows", "3", "--cols", ""}), "--cols takes a whole number, not ''"},
        {mix({"--rows", "3", "--cols", "4294967296"}), "--cols takes a whole number, not '4294967296'"},
        {{"unmix", "in.bmp", "out.bmp", "--rows", "3", "--cols", "3"}, "unmix needs --seed"},
        {{"edit", "in.bmp", "out.bmp", "--rows", "3", "--cols", "3"}, "edit needs at least one operation"},
        {edit("spin:1,2"), "not an edit operation: spin:1,2"},
        {edit("fliph"), "not an edit operation: fliph"},
        {edit("fliph:1"), "bad coordinates in: fliph:1"},
        {edit("fliph:1,2,3"), "bad coordinates in: fliph:1,2,3"},
        {edit("swap:1,2"), "bad coordinates in: swap:1,2"},
        {edit("rot90:1,99999999999"), "bad coordinates in: rot90:1,99999999999"},
        {{"info", "in.bmp", "--display-depth", "deep"}, "--display-depth takes a number of bits from 1 to 64"},
        {{"info", "in.bmp", "--display-depth", "65"}, "--display-depth takes a number of bits from 1 to 64"},
        {{"info", "in.bmp", "--display-depth"}, "--display-depth needs a value"},
        {{"info", "in.bmp", "--colour"}, "unknown option --colour"},
        {{"info", "in.bmp", "-x"}, "unknown option -x"},
        {{"info", "in.bmp", "--json=yes"}, "--json takes no value"},
        {{"info", "-", "-"}, "standard input can be read only once"},
        {{"convert", "in.bmp", "out.bmp", "--json"}, "convert takes no --json"},
        {{"mix", "in.bmp", "out.bmp", "--rows", "3", "--cols", "3", "--turns"}, "mix takes no --turns"},
        {{"info", "in.bmp", "--flips"}, "info takes no --flips"},
        {{"info", "in.bmp", "--seed", "1"}, "info takes no --seed"},
        // Standard output has no name to take a type from; nothing else takes --format.
        {{"convert", "in.bmp", "-"}, "writing to standard output needs --format bmp, jpeg or png"},
        {{"convert", "in.bmp", "out.bmp", "--format", "bmp"}, "--format is only for '-' as OUT"},
        {{"convert", "in.bmp", "-", "--format", "gif"}, "--format takes bmp, jpeg or png, not 'gif'"},
        // --quality is for JPEG output, 1..100.
        {{"convert", "in.bmp", "out.bmp", "--quality", "50"}, "--quality is only for JPEG output"},
        {{"convert", "in.bmp", "-", "--format", "bmp", "--quality", "50"}, "--quality is only for JPEG output"},
        {{"convert", "in.bmp", "out.jpg", "--quality", "0"}, "--quality takes a number from 1 to 100"},
        {{"convert", "in.bmp", "out.jpg", "--quality", "101"}, "--quality takes a number from 1 to 100"},
        {{"info", "in.bmp", "--quality", "50"}, "--quality is only for JPEG output"},
        // --png-level is for PNG output, 0..9.
        {{"convert", "in.bmp", "out.jpg", "--png-level", "6"}, "--png-level is only for PNG output"},
        {{"convert", "in.png", "-", "--format", "bmp", "--png-level", "6"}, "--png-level is only for PNG output"},
        {{"convert", "in.bmp", "out.png", "--png-level", "10"}, "--png-level takes a number from 0 to 9"},
        {{"convert", "in.bmp", "out.png", "--png-level", "-1"}, "--png-level takes a number from 0 to 9"},
        {{"info", "in.png", "--png-level", "1"}, "--png-level is only for PNG output"},
        // What solve writes beside OUT goes elsewhere, and only solve writes it.
        {{"mix", "in.bmp", "out.bmp", "--rows", "3", "--cols", "3", "--report", "r.json"}, "mix takes no --report"},
        {{"convert", "in.bmp", "out.bmp", "--marked", "m.bmp"}, "convert takes no --marked"},
        {{"solve", "in.bmp", "out.bmp", "--report"}, "--report needs a value"},
        {{"solve", "in.bmp", "out.bmp", "--report", "out.bmp"}, "--report must name another file than IN and OUT"},
        {{"solve", "in.bmp", "out.bmp", "--report", "in.bmp"}, "--report must name another file than IN and OUT"},
        {{"solve", "in.bmp", "-", "--format", "bmp", "--report", "-"},
         "--report - and '-' as OUT would both write standard output"},
        {{"solve", "in.bmp", "out.bmp", "--marked", "m.gif"},
         "the --marked name must end in .bmp, .jpg, .jpeg or .png: m.gif"},
        {{"solve", "in.bmp", "out.bmp", "--marked", "-"}, "--marked needs a file name, not '-'"},
        {{"solve", "in.bmp", "out.bmp", "--marked", "out.bmp"},
         "--marked must name another file than IN, OUT and the report"},
        {{"solve", "in.bmp", "out.bmp", "--report", "r.bmp", "--marked", "r.bmp"},
         "--marked must name another file than IN, OUT and the report"},
        // --lossless moves a JPEG's blocks into a JPEG, and nothing else.
        {{"convert", "in.jpg", "out.jpg", "--lossless"}, "convert takes no --lossless"},
        {{"solve", "in.jpg", "out.jpg", "--reencode"}, "solve takes no --reencode"},
        {mix({grid[0], grid[1], grid[2], grid[3], "--lossless", "--reencode"}),
         "--lossless and --reencode exclude each other"},
        {mix({grid[0], grid[1], grid[2], grid[3], "--lossless"}), "--lossless is only for a JPEG IN and a JPEG OUT"},
        {{"mix", "in.jpg", "out.bmp", grid[0], grid[1], grid[2], grid[3], "--lossless"},
         "--lossless is only for a JPEG IN and a JPEG OUT"},
        {{"mix", "in.jpg", "out.jpg", grid[0], grid[1], grid[2], grid[3], "--lossless", "--quality", "80"},
         "--lossless keeps the file's own quality and takes no --quality"},
        {{"unmix", "in.jpg", "out.jpg", grid[0], grid[1], grid[2], grid[3], "--seed", "1", "--lossless",
          "--display-depth", "8"},
         "--lossless decodes no pixels, so --display-depth 8 cannot give them a palette"},
        {{"mix", "in.jpg", "out.bmp", grid[0], grid[1], grid[2], grid[3], "--reencode"},
         "--reencode is only for JPEG output"},
    };
    for (const Case& c : cases) {
        try {
            Checked(c.args);
            ADD_FAILURE() << Joined(c.args) << ": taken";
        } catch (const TUsageError& e) {
            EXPECT_EQ(e.What, c.what) << Joined(c.args);
        }
    }
}

TEST(Arguments, ARightCommandLineGivesTheValuesTheCommandUses) {
    const TInvocation mix = Checked({"mix", "in.jpg", "out.JPEG", "--rows=007", "--cols", "$1F", "--seed", "42",
                                     "--quality", "75", "--display-depth", "8"});
    EXPECT_EQ(mix.Inputs, std::vector<std::string>{"in.jpg"});
    EXPECT_EQ(mix.Out, "out.JPEG");
    EXPECT_EQ(mix.OutType, TPictureType::Jpeg);
    EXPECT_EQ(mix.Rows, 7);
    EXPECT_EQ(mix.Cols, 31);
    EXPECT_EQ(mix.Seed, 42u);
    EXPECT_EQ(mix.Quality, 75);
    EXPECT_EQ(mix.DisplayDepth, 8);
    EXPECT_TRUE(mix.Notes.empty());
    // A quality, or a palette, is asked of decoded pixels.
    EXPECT_EQ(mix.Path, TJpegPath::Reencode);
    const std::vector<std::string> grid{"--rows", "4", "--cols", "4"};
    const auto path = [&](std::vector<std::string> args) {
        args.insert(args.end(), grid.begin(), grid.end());
        return Checked(args).Path;
    };
    EXPECT_EQ(path({"mix", "in.jpg", "out.jpg"}), TJpegPath::Either);
    EXPECT_EQ(path({"mix", "-", "-", "--format", "jpeg", "--lossless"}), TJpegPath::Lossless);
    EXPECT_EQ(path({"unmix", "in.jpeg", "out.jpg", "--seed", "1", "--reencode"}), TJpegPath::Reencode);
    EXPECT_EQ(path({"edit", "in.jpg", "out.jpg", "--display-depth", "16", "--lossless", "fliph:1,1"}),
              TJpegPath::Lossless);

    // A clamp is a note, not an error; "--" ends the options, so a file may
    // start with a dash.
    const TInvocation clamped = Checked({"mix", "--rows", "100", "--cols", "1", "--", "-in.bmp", "-out.bmp"});
    EXPECT_EQ(clamped.Rows, 99);
    EXPECT_EQ(clamped.Cols, 2);
    EXPECT_EQ(clamped.Notes, (std::vector<std::string>{"--rows 100 read as 99", "--cols 1 read as 2"}));
    EXPECT_EQ(clamped.Inputs, std::vector<std::string>{"-in.bmp"});
    EXPECT_EQ(clamped.Out, "-out.bmp");
    EXPECT_EQ(clamped.OutType, TPictureType::Bitmap);

    const TInvocation edit = Checked(
        {"edit", "in.bmp", "-", "--format", "jpg", "--rows", "2", "--cols", "3", "swap:1,2:-3,4", "rot-90:5,6"});
    EXPECT_EQ(edit.OutType, TPictureType::Jpeg);
    ASSERT_EQ(edit.Operations.size(), 2u);
    EXPECT_EQ(edit.Operations[0].Mode, TLeftClickMode::Drags);
    EXPECT_EQ(edit.Operations[0].X2, -3);
    EXPECT_EQ(edit.Operations[0].Y2, 4);
    EXPECT_EQ(edit.Operations[1].Mode, TLeftClickMode::RotateMinus90);
    EXPECT_EQ(edit.Operations[1].X, 5);

    // solve finds what it is not given.
    const TInvocation solve = Checked({"solve", "in.bmp", "out.bmp", "--cols", "4", "--flips"});
    EXPECT_TRUE(solve.FindRows);
    EXPECT_FALSE(solve.FindCols);
    EXPECT_EQ(solve.Cols, 4);
    EXPECT_TRUE(solve.Flips);
    EXPECT_FALSE(solve.Turns);
    EXPECT_EQ(solve.Report, "");
    EXPECT_EQ(solve.Marked, "");
    const TInvocation reported =
        Checked({"solve", "in.bmp", "-", "--format", "bmp", "--report=answer.json", "--marked", "doubts.JPG"});
    EXPECT_EQ(reported.Report, "answer.json");
    EXPECT_EQ(reported.Marked, "doubts.JPG");
    EXPECT_EQ(reported.MarkedType, TPictureType::Jpeg);

    const TInvocation info = Checked({"info", "--json", "a.bmp", "-", "b.jpg"});
    EXPECT_EQ(info.Inputs, (std::vector<std::string>{"a.bmp", "-", "b.jpg"}));
    EXPECT_TRUE(info.Json);
}

}  // namespace
}  // namespace tilora::cli
