#pragma once
// The command line of tilora-cli: the options it knows, reading them, and
// checking a command's arguments into the values the commands use. No
// command runs from here, so the whole of it can be tested in-process.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/PictureFiles.h"
#include "picture/PngCodec.h"
#include "tiles/TileEditor.h"
#include "tiles/TileGrid.h"

namespace tilora::cli {

// A wrong command line: one line saying what is wrong.
struct TUsageError {
    std::string What;
};

inline constexpr std::string_view kStandardStream = "-";

// One option: its name, the value it takes ("" for a flag) and its line of
// help. The help text and the option reader are both made from this table,
// and the manual page is checked against it.
struct TOption {
    std::string_view Name;
    std::string_view Value;  // "" for a flag
    std::string_view Help;   // one paragraph, wrapped by the help text
    std::string_view Short = {};
};
std::span<const TOption> Options();

// The command line as given, before any command has looked at it.
struct TArguments {
    std::string Command;
    std::vector<std::string> Positional;
    std::map<std::string, std::string, std::less<>> Values;  // option -> value
    std::set<std::string, std::less<>> Flags;

    const std::string* Value(std::string_view option) const;
    bool Flag(std::string_view option) const { return Flags.contains(option); }
};

// Reads argv[1..argc) against Options(): "--name value", "--name=value",
// flags, "--" ending the options and "-" as a file. Throws TUsageError for
// an unknown option, a flag with a value or a value left out.
TArguments ParseArguments(int argc, const char* const* argv);

// What a command takes beyond its input.
enum TTakes : unsigned {
    kManyInputs = 1u << 0,    // FILE... instead of IN
    kOutput = 1u << 1,        // OUT after IN
    kGrid = 1u << 2,          // --rows and --cols, both needed
    kSeed = 1u << 3,          // --seed, may be left out
    kSeedNeeded = 1u << 4,    // --seed, needed
    kOperations = 1u << 5,    // one or more operations after OUT
    kJson = 1u << 6,          // --json
    kOrientations = 1u << 7,  // --turns and --flips
    kGridFound = 1u << 8,     // with kGrid: a count left out is found from the picture
    kReports = 1u << 9,       // --report and --marked
    kBlocks = 1u << 10,       // --lossless and --reencode: a JPEG into a JPEG by moving its blocks
};

// How a command that moves tiles turns a JPEG into a JPEG.
enum class TJpegPath {
    Either,    // moving its blocks where it can, decoding and encoding again where not
    Lossless,  // moving its blocks, or not at all (--lossless)
    Reencode,  // decoding and encoding again (--reencode, --quality, a small display)
};

// One edit operation, as a left press (and, for a swap, its release).
struct TEditOp {
    TLeftClickMode Mode = TLeftClickMode::Drags;
    int32_t X = 0, Y = 0;    // the press
    int32_t X2 = 0, Y2 = 0;  // the release of a swap
};

// A checked command line, as the commands use it.
struct TInvocation {
    std::vector<std::string> Inputs;
    std::string Out;
    TPictureType OutType = TPictureType::Bitmap;
    std::vector<TEditOp> Operations;
    int32_t Rows = kMinCount, Cols = kMinCount;
    bool FindRows = false, FindCols = false;  // left out, to be found
    std::optional<uint64_t> Seed;
    int DisplayDepth = 24;
    int Quality = 90;
    int PngLevel = kPngDefaultLevel;
    bool Json = false, Turns = false, Flips = false;
    // solve: where the answer goes as JSON and the picture with its doubted
    // tiles outlined; empty when not asked for.
    std::string Report, Marked;
    TPictureType MarkedType = TPictureType::Bitmap;
    TJpegPath Path = TJpegPath::Either;
    // Notes for standard error that checking made (a count clamped).
    std::vector<std::string> Notes;
};

// Checks the arguments of the command `name`, which takes `takes`, and
// reads their values. Throws TUsageError saying the first thing wrong.
TInvocation Check(std::string_view name, unsigned takes, const TArguments& args);

// The values on their own, for the checks above and their tests.
bool ParseInt64(std::string_view text, int64_t low, int64_t high, int64_t& value);
bool ParseSeed(std::string_view text, uint64_t& seed);
TEditOp ParseEditOp(const std::string& text);

}  // namespace tilora::cli
