// tilora-cli: the window's open, mix, edit and save logic without a window,
// for batch work. Every step goes through the same core as the window, so a
// file written here is the file the window would write.
//
// A command is one row of kCommands: its name, its synopsis for the usage,
// what it takes, and the function that runs it once the command line has
// been checked against that row.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "files/CountText.h"
#include "files/ErrorText.h"
#include "files/KestUnit.h"
#include "files/PictureFiles.h"
#include "files/PictureStreams.h"
#include "files/TiloraUnit.h"
#include "picture/Bitmap.h"
#include "picture/Error.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/TileEditor.h"
#include "tiles/TileGrid.h"
#include "tiles/TileMap.h"
#include "tiles/solve/FindGrid.h"

#ifndef TILORA_VERSION
#define TILORA_VERSION "unknown"
#endif

namespace {

using namespace tilora;

constexpr const char* kDetails =
    "\n"
    "IN is read as its name says: a BMP file when the name ends in .bmp, a JPEG\n"
    "file when it ends in .jpg or .jpeg (letter case ignored). OUT is written\n"
    "the same way, under exactly that name, through a temporary file beside it\n"
    "that takes its place only once complete.\n"
    "\n"
    "'-' as IN reads standard input, taken as a BMP or a JPEG file as its first\n"
    "bytes say. '-' as OUT writes standard output, as the type --format names.\n"
    "A picture written to standard output cannot be written atomically: when\n"
    "writing fails part-way, what went out stays out.\n"
    "\n"
    "options:\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "  --rows R, --cols C   grid counts, read as the window reads its count\n"
    "                       fields: a whole number (leading zeros, '+', '$' for\n"
    "                       hex), clamped into 2..99 with a note on standard\n"
    "                       error; text that is no number is refused\n"
    "  --seed N             a decimal 64-bit seed: the same picture size, counts\n"
    "                       and seed give the same mix everywhere; without one,\n"
    "                       mix takes the clock's and prints it ('seed N') on\n"
    "                       standard error, so the mix can be undone with unmix\n"
    "  --format bmp|jpeg    the type to write to standard output ('-' as OUT)\n"
    "  --quality Q          JPEG quality of OUT, 1..100 (default 90, as the window)\n"
    "  --display-depth D    bits per pixel of the display the decoders assume\n"
    "                       (default 24; 8 or fewer gives colour JPEGs a palette)\n"
    "  --json               info: one JSON array of objects with the same fields\n"
    "  --turns, --flips     solve: tiles may also have been turned a quarter or\n"
    "                       half turn (square tiles only), or mirrored\n"
    "\n"
    "info prints for each picture: WIDTHxHEIGHT BITSbpp palette=N\n"
    "masks=RED,GREEN,BLUE|none header=windows|os2; with several files each line\n"
    "starts with the file's name, and a file that fails does not stop the rest.\n"
    "\n"
    "solve puts a mixed picture back without its seed, from the pixels alone;\n"
    "the remainder strips stay where they are. A count not given is found\n"
    "from the seams the mix left and said ('grid R x C') on standard error; a\n"
    "picture that shows no grid is written unchanged, with a note. On a\n"
    "terminal, a solve that runs longer than a second draws a progress bar on\n"
    "standard error.\n"
    "\n"
    "edit operations, applied in order as left presses at picture coordinates:\n"
    "  swap:X1,Y1:X2,Y2     drag the tile under X1,Y1 onto the tile under X2,Y2\n"
    "  fliph:X,Y            mirror the tile under X,Y left to right\n"
    "  flipv:X,Y            mirror it top to bottom\n"
    "  rot90:X,Y            turn it a quarter turn counter-clockwise\n"
    "  rot-90:X,Y           turn it a quarter turn clockwise\n"
    "\n"
    "exit status: 0 done, 1 a file could not be opened or saved or an edit\n"
    "failed (the window's message, then the file and the reason), 2 a wrong\n"
    "command line.\n";

// A wrong command line: one line saying what is wrong.
struct TUsageError {
    std::string What;
};

// A step that failed: the window's message, exactly, and on the line after
// it the file it concerns and why, when that is known.
struct TFailure {
    std::string Message;
    std::string Where;
    std::string Reason;
};

void PrintFailure(const TFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.Message.c_str());
    if (failure.Reason.empty()) return;
    if (failure.Where.empty()) std::fprintf(stderr, "  %s\n", failure.Reason.c_str());
    else std::fprintf(stderr, "  %s: %s\n", failure.Where.c_str(), failure.Reason.c_str());
}

constexpr std::string_view kStandardStream = "-";

// Why a write to standard output first failed (an errno), or 0. Standard
// output is one for the process, and so is what became of it.
int standardOutputError = 0;

// Flushes standard output, keeping the reason of a write that fails.
void FlushStandardOutput() {
    if (std::fflush(stdout) != 0 && standardOutputError == 0) standardOutputError = errno;
}

// ---------------------------------------------------------------------------
// Values on the command line

bool ParseInt64(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    // Accumulated as a magnitude no larger than 2^63, so nothing overflows.
    constexpr uint64_t kLimit = uint64_t(1) << 63;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const unsigned d = unsigned(text[i] - '0');
        if (magnitude > (kLimit - d) / 10) return false;
        magnitude = magnitude * 10 + d;
    }
    if (!negative && magnitude == kLimit) return false;
    const int64_t result = negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
    if (result < low || result > high) return false;
    value = result;
    return true;
}

bool ParseSeed(std::string_view text, uint64_t& seed) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned d = unsigned(c - '0');
        if (value > (UINT64_MAX - d) / 10) return false;
        value = value * 10 + d;
    }
    seed = value;
    return true;
}

bool ParsePoint(std::string_view text, int32_t& x, int32_t& y) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    int64_t a = 0, b = 0;
    if (!ParseInt64(text.substr(0, comma), INT32_MIN, INT32_MAX, a) ||
        !ParseInt64(text.substr(comma + 1), INT32_MIN, INT32_MAX, b))
        return false;
    x = int32_t(a);
    y = int32_t(b);
    return true;
}

// A grid count as the window reads its field; a clamp is said, not hidden.
int32_t ParseCount(const std::string& option, const std::string& text) {
    int32_t value = 0;
    if (!TryReadInt32(text, value)) throw TUsageError{option + " takes a whole number, not '" + text + "'"};
    const int32_t count = ReadCount(text);
    if (count != value) std::fprintf(stderr, "%s %s read as %d\n", option.c_str(), text.c_str(), int(count));
    return count;
}

struct TEditOp {
    TLeftClickMode Mode = TLeftClickMode::Drags;
    int32_t X = 0, Y = 0;    // the press
    int32_t X2 = 0, Y2 = 0;  // the release of a swap
};

TEditOp ParseEditOp(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) throw TUsageError{"not an edit operation: " + text};
    const std::string_view name = std::string_view(text).substr(0, colon);
    const std::string_view rest = std::string_view(text).substr(colon + 1);
    TEditOp op;
    bool ok = false;
    if (name == "swap") {
        const size_t second = rest.find(':');
        ok = second != std::string_view::npos && ParsePoint(rest.substr(0, second), op.X, op.Y) &&
             ParsePoint(rest.substr(second + 1), op.X2, op.Y2);
    } else {
        if (name == "fliph") op.Mode = TLeftClickMode::FlipHorz;
        else if (name == "flipv") op.Mode = TLeftClickMode::FlipVert;
        else if (name == "rot90") op.Mode = TLeftClickMode::Rotate90;
        else if (name == "rot-90") op.Mode = TLeftClickMode::RotateMinus90;
        else throw TUsageError{"not an edit operation: " + text};
        ok = ParsePoint(rest, op.X, op.Y);
    }
    if (!ok) throw TUsageError{"bad coordinates in: " + text};
    return op;
}

// ---------------------------------------------------------------------------
// The command line as given

struct TArguments {
    std::string Command;
    std::vector<std::string> Positional;
    std::optional<std::string> Rows, Cols, Seed, DisplayDepth, Format, Quality;
    bool Json = false, Turns = false, Flips = false;
};

TArguments ParseArguments(int argc, char** argv) {
    TArguments args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg == kStandardStream || arg.empty() || arg[0] != '-') {
            if (args.Command.empty()) args.Command = arg;
            else args.Positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string key = arg.substr(0, equals);
        if (key == "--json" || key == "--turns" || key == "--flips") {
            if (equals != std::string::npos) throw TUsageError{key + " takes no value"};
            (key == "--json" ? args.Json : key == "--turns" ? args.Turns : args.Flips) = true;
            continue;
        }
        std::optional<std::string>* slot = nullptr;
        if (key == "--rows") slot = &args.Rows;
        else if (key == "--cols") slot = &args.Cols;
        else if (key == "--seed") slot = &args.Seed;
        else if (key == "--display-depth") slot = &args.DisplayDepth;
        else if (key == "--format") slot = &args.Format;
        else if (key == "--quality") slot = &args.Quality;
        else throw TUsageError{"unknown option " + key};
        if (equals != std::string::npos) {
            *slot = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc) throw TUsageError{key + " needs a value"};
            *slot = argv[++i];
        }
    }
    return args;
}

// ---------------------------------------------------------------------------
// The commands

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
    bool Json = false, Turns = false, Flips = false;
};

std::string DisplayName(const std::string& name, bool output = false) {
    if (name != kStandardStream) return name;
    return output ? "standard output" : "standard input";
}

TBitmap Open(const std::string& name, const TInvocation& call) {
    TBitmap picture;
    TWarnings warnings;
    const std::optional<TFileFailure> failure =
        name == kStandardStream ? OpenPictureStream(STDIN_FILENO, call.DisplayDepth, picture, {}, &warnings)
                                : OpenPictureFile(name, call.DisplayDepth, picture, {}, &warnings);
    // The open command's box shows its message as it stands.
    if (failure) throw TFailure{failure->Message, DisplayName(name), failure->Reason};
    // A file cut short opens as the window opens it, but is not taken
    // without a word.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "warning: %s: %s\n", DisplayName(name).c_str(), warning.c_str());
    return picture;
}

// Every command writes row by row, so that no result need exist whole in
// memory beside the picture it came from, and a JPEG goes out as it is made.
void Save(const TRowSource& rows, const TInvocation& call) {
    try {
        if (call.Out == kStandardStream) SavePictureStream(rows, STDOUT_FILENO, call.OutType, call.Quality);
        else SavePictureRows(rows, call.Out, call.OutType, {.JpegQuality = call.Quality});
    } catch (const EError& e) {
        // A named file's save says itself which path failed (the target, or
        // the new file beside it); standard output has no path to say.
        const bool named = call.Out != kStandardStream;
        throw TFailure{ErrorBoxText(e.what()), named ? std::string() : DisplayName(call.Out, true), e.Reason()};
    }
}

TTileGrid GridFor(const TBitmap& picture, const TInvocation& call) {
    TTileGrid grid;
    grid.Control = picture.Empty() ? kEmptyControlSize : picture.Size();
    grid.Rows = call.Rows;
    grid.Cols = call.Cols;
    return grid;
}

// How many bytes the UTF-8 sequence starting at text[i] takes, or 0 when
// none starts there (a stray byte, a sequence cut short, an overlong form,
// a surrogate, a code point past U+10FFFF).
size_t Utf8SequenceAt(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = at(i);
    if (lead < 0x80) return 1;
    if (lead < 0xC2 || lead > 0xF4) return 0;
    const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return length;
}

// A JSON string of `text`, always valid UTF-8: a byte that starts no UTF-8
// sequence is written as U+FFFD. Returns false when there was such a byte.
bool AppendJsonString(std::string& out, std::string_view text) {
    bool exact = true;
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            out += "\\ufffd";
            exact = false;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    out += '"';
    return exact;
}

// What info tells of a file: from its headers alone for a named file; from
// the picture itself for standard input, which has to be read whole anyway.
TPictureInfo Describe(const std::string& name, const TInvocation& call) {
    TPictureInfo info;
    if (name == kStandardStream) {
        const TBitmap picture = Open(name, call);
        info.Size = picture.Size();
        info.Format = picture.Format();
        return info;
    }
    if (auto failure = ReadPictureInfo(name, call.DisplayDepth, info))
        throw TFailure{failure->Message, name, failure->Reason};
    return info;
}

// One picture's description as the text line, or as a JSON object.
std::string DescriptionText(const TPictureInfo& info, const std::string& name, bool json) {
    const TPixelFormat& format = info.Format;
    char masks[32] = "none";
    if (!format.Masks.IsNone())
        std::snprintf(masks, sizeof masks, "%08" PRIx32 ",%08" PRIx32 ",%08" PRIx32, format.Masks.Red,
                      format.Masks.Green, format.Masks.Blue);
    const char* header = format.Os2Header ? "os2" : "windows";
    // A palette chosen from the pixels is known only once they are decoded.
    const bool paletteToCome = format.HasPalette() && format.Palette.empty();
    const std::string palette = paletteToCome ? "<=236" : std::to_string(format.Palette.size());
    char text[160];
    if (!json) {
        std::snprintf(text, sizeof text, "%" PRId32 "x%" PRId32 " %dbpp palette=%s masks=%s header=%s", info.Size.Width,
                      info.Size.Height, format.BitsPerPixel, palette.c_str(), masks, header);
        return text;
    }
    std::string out = "{\"file\":";
    if (!AppendJsonString(out, name)) {
        // A name that is not UTF-8 cannot be a JSON string as it is: its
        // exact bytes follow in hexadecimal.
        out += ",\"fileBytes\":\"";
        for (const char c : name) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", unsigned(static_cast<unsigned char>(c)));
            out += hex;
        }
        out += '"';
    }
    std::snprintf(text, sizeof text,
                  ",\"width\":%" PRId32 ",\"height\":%" PRId32 ",\"bitsPerPixel\":%d,\"palette\":%s,", info.Size.Width,
                  info.Size.Height, format.BitsPerPixel, paletteToCome ? "null" : palette.c_str());
    out += text;
    if (format.Masks.IsNone()) {
        out += "\"masks\":null";
    } else {
        std::snprintf(text, sizeof text, "\"masks\":[\"%08" PRIx32 "\",\"%08" PRIx32 "\",\"%08" PRIx32 "\"]",
                      format.Masks.Red, format.Masks.Green, format.Masks.Blue);
        out += text;
    }
    out += ",\"header\":\"";
    out += header;
    out += "\"}";
    return out;
}

int RunInfo(const TInvocation& call) {
    const bool named = call.Inputs.size() > 1;
    bool failed = false;
    std::string json;
    for (const std::string& name : call.Inputs) {
        try {
            const std::string line = DescriptionText(Describe(name, call), DisplayName(name), call.Json);
            if (call.Json) {
                json += json.empty() ? "[\n  " : ",\n  ";
                json += line;
            } else {
                std::printf("%s%s%s\n", named ? DisplayName(name).c_str() : "", named ? ": " : "", line.c_str());
            }
        } catch (const TFailure& failure) {
            // As identify does: the others are still described.
            FlushStandardOutput();
            PrintFailure(failure);
            failed = true;
        }
        // What a save of it killed midway left (the file itself may be what
        // failed above), as the next save would tell.
        if (name != kStandardStream) {
            FlushStandardOutput();
            for (const std::string& note : InterruptedSaveNotes(name)) std::fprintf(stderr, "%s\n", note.c_str());
        }
    }
    if (call.Json) std::printf("%s\n", json.empty() ? "[]" : (json + "\n]").c_str());
    return failed ? 1 : 0;
}

int RunConvert(const TInvocation& call) {
    const TBitmap picture = Open(call.Inputs[0], call);
    Save(RowsOf(picture), call);
    return 0;
}

// The result of mix, unmix and edit is written straight from the loaded
// picture through a map of its tiles, so no second picture is made; only
// tiles that an edit flips or turns are copied.
void SaveThroughMap(const TTileMap& map, const TInvocation& call) { Save(map.Rows(), call); }

int RunMix(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    uint64_t seed = 0;
    if (call.Seed) {
        seed = *call.Seed;
    } else {
        seed = TRandom::TimeOfDaySeed();
        std::fprintf(stderr, "seed %" PRIu64 "\n", seed);
    }
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map(picture, grid);
    TRandom random(seed);
    map.Mix(DrawMixPlan(grid.Rows, grid.Cols, random));
    SaveThroughMap(map, call);
    return 0;
}

int RunUnmix(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map(picture, grid);
    TRandom random(*call.Seed);
    map.Unmix(DrawMixPlan(grid.Rows, grid.Cols, random));
    SaveThroughMap(map, call);
    return 0;
}

int RunEdit(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    const TTileGrid grid = GridFor(picture, call);
    TTileMap map = TTileMap::EditingInPlace(picture, grid);
    TRecordedTile tile;
    for (const TEditOp& op : call.Operations) {
        RecordTile(tile, grid, op.X, op.Y);
        if (op.Mode == TLeftClickMode::Drags) map.DropTile(tile, op.X2, op.Y2);
        else map.ApplyPressMode(tile, op.Mode);
    }
    SaveThroughMap(map, call);
    return 0;
}

// A bar on standard error for a solve that takes a while, drawn only when
// standard error is a terminal and the solve has run for a second.
class TProgressBar {
public:
    void Show(double fraction) {
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr int kWidth = 40;
        const int done = std::clamp(int(std::lround(fraction * kWidth)), 0, kWidth);
        std::fprintf(stderr, "\rsolving [%s%s] %3d%%", std::string(size_t(done), '#').c_str(),
                     std::string(size_t(kWidth - done), ' ').c_str(), int(std::lround(fraction * 100)));
        std::fflush(stderr);
        drawn_ = true;
    }
    // Clears the bar's line.
    ~TProgressBar() {
        if (drawn_) std::fputs("\r\033[K", stderr);
    }

private:
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

int RunSolve(const TInvocation& call) {
    TBitmap picture = Open(call.Inputs[0], call);
    TTileGrid grid = GridFor(picture, call);
    if (call.FindRows || call.FindCols) {
        TFindGridOptions find;
        if (!call.FindRows) find.Rows = call.Rows;
        if (!call.FindCols) find.Cols = call.Cols;
        const std::optional<TGridGuess> guess = FindGrid(picture, find);
        if (!guess) {
            std::fprintf(stderr, "no grid found: the picture shows no seams of a mix; written unchanged\n");
            Save(RowsOf(picture), call);
            return 0;
        }
        grid.Rows = guess->Rows;
        grid.Cols = guess->Cols;
        std::fprintf(stderr, "grid %d x %d\n", int(grid.Rows), int(grid.Cols));
    }
    if (call.Turns && grid.TileWidth() != grid.TileHeight())
        throw TUsageError{"--turns needs square tiles; these are " + std::to_string(grid.TileWidth()) + " x " +
                          std::to_string(grid.TileHeight()) + " pixels"};
    TSolveOptions options;
    options.Turns = call.Turns;
    options.Flips = call.Flips;
    TSolution solution;
    {
        TProgressBar bar;
        options.Progress = [&](double fraction) { bar.Show(fraction); };
        solution = SolveTiles(picture, grid, options);
    }
    TTileMap map = TTileMap::EditingInPlace(picture, grid);
    ApplySolution(map, grid, solution);
    SaveThroughMap(map, call);
    return 0;
}

struct TCommand {
    std::string_view Name;
    std::string_view Synopsis;  // after "tilora-cli NAME "
    unsigned Takes;
    int (*Run)(const TInvocation&);
};

constexpr TCommand kCommands[] = {
    {"info", "[--json] FILE...", kManyInputs | kJson, RunInfo},
    {"convert", "IN OUT [--quality Q]", kOutput, RunConvert},
    {"mix", "IN OUT --rows R --cols C [--seed N]", kOutput | kGrid | kSeed, RunMix},
    {"unmix", "IN OUT --rows R --cols C --seed N", kOutput | kGrid | kSeed | kSeedNeeded, RunUnmix},
    {"edit", "IN OUT --rows R --cols C OP...", kOutput | kGrid | kOperations, RunEdit},
    {"solve", "IN OUT [--rows R] [--cols C] [--turns] [--flips]", kOutput | kGrid | kGridFound | kOrientations,
     RunSolve},
};

std::string Usage() {
    std::string text;
    for (const TCommand& command : kCommands) {
        text += text.empty() ? "usage: " : "       ";
        text += "tilora-cli ";
        text += command.Name;
        text += ' ';
        text += command.Synopsis;
        text += '\n';
    }
    text += "       tilora-cli -h | --help | --version\n";
    return text + kDetails;
}

// Checks the command line against the command's row and reads its values.
TInvocation Check(const TCommand& command, const TArguments& args) {
    const std::string name(command.Name);
    const unsigned takes = command.Takes;
    TInvocation call;

    const std::vector<std::string>& pos = args.Positional;
    const size_t files = (takes & kOutput) ? 2 : 1;
    if (pos.size() < files) throw TUsageError{name + " needs " + (files == 2 ? "IN and OUT" : "a FILE")};
    if (pos.size() > files && !(takes & (kManyInputs | kOperations)))
        throw TUsageError{"too many arguments for " + name + ": " + pos[files]};
    if (takes & kManyInputs) {
        call.Inputs = pos;
    } else {
        call.Inputs = {pos[0]};
        if (takes & kOutput) call.Out = pos[1];
    }
    if ((takes & kOperations) && pos.size() == files) throw TUsageError{name + " needs at least one operation"};
    for (size_t i = files; (takes & kOperations) && i < pos.size(); ++i) call.Operations.push_back(ParseEditOp(pos[i]));

    if (std::count(call.Inputs.begin(), call.Inputs.end(), kStandardStream) > 1)
        throw TUsageError{"standard input can be read only once"};

    // Standard input says its type in its first bytes; standard output
    // cannot, so it alone takes --format.
    std::optional<TPictureType> format;
    if (args.Format) {
        if (call.Out != kStandardStream) throw TUsageError{"--format is only for '-' as OUT"};
        if (EqualNoCase(*args.Format, "bmp")) format = TPictureType::Bitmap;
        else if (EqualNoCase(*args.Format, "jpeg") || EqualNoCase(*args.Format, "jpg")) format = TPictureType::Jpeg;
        else throw TUsageError{"--format takes bmp or jpeg, not '" + *args.Format + "'"};
    }
    if (takes & kOutput) {
        if (call.Out == kStandardStream) {
            if (!format) throw TUsageError{"writing to standard output needs --format bmp or --format jpeg"};
            call.OutType = *format;
        } else if (IsPictureFile(call.Out)) {
            call.OutType = IsBitmapFile(call.Out) ? TPictureType::Bitmap : TPictureType::Jpeg;
        } else {
            throw TUsageError{"the output name must end in .bmp, .jpg or .jpeg: " + call.Out};
        }
    }

    if (args.Quality) {
        if (!(takes & kOutput) || call.OutType != TPictureType::Jpeg)
            throw TUsageError{"--quality is only for JPEG output"};
        int64_t quality = 0;
        if (!ParseInt64(*args.Quality, 1, 100, quality)) throw TUsageError{"--quality takes a number from 1 to 100"};
        call.Quality = int(quality);
    }

    if (takes & kGrid) {
        if (!(takes & kGridFound) && (!args.Rows || !args.Cols)) throw TUsageError{name + " needs --rows and --cols"};
        call.FindRows = !args.Rows;
        call.FindCols = !args.Cols;
        if (args.Rows) call.Rows = ParseCount("--rows", *args.Rows);
        if (args.Cols) call.Cols = ParseCount("--cols", *args.Cols);
    } else if (args.Rows || args.Cols) {
        throw TUsageError{name + " takes no --rows or --cols"};
    }

    if (args.Seed) {
        if (!(takes & kSeed)) throw TUsageError{name + " takes no --seed"};
        uint64_t seed = 0;
        if (!ParseSeed(*args.Seed, seed)) throw TUsageError{"--seed takes a decimal 64-bit number"};
        call.Seed = seed;
    } else if (takes & kSeedNeeded) {
        throw TUsageError{name + " needs --seed"};
    }

    if (args.Json && !(takes & kJson)) throw TUsageError{name + " takes no --json"};
    call.Json = args.Json;
    if ((args.Turns || args.Flips) && !(takes & kOrientations))
        throw TUsageError{name + " takes no " + (args.Turns ? "--turns" : "--flips")};
    call.Turns = args.Turns;
    call.Flips = args.Flips;

    if (args.DisplayDepth) {
        int64_t depth = 0;
        if (!ParseInt64(*args.DisplayDepth, 1, 64, depth))
            throw TUsageError{"--display-depth takes a number of bits from 1 to 64"};
        call.DisplayDepth = int(depth);
    }
    return call;
}

int Run(const TArguments& args) {
    if (args.Command.empty()) throw TUsageError{"no command given"};
    for (const TCommand& command : kCommands)
        if (command.Name == args.Command) return command.Run(Check(command, args));
    throw TUsageError{"unknown command " + args.Command};
}

// What went to standard output must have arrived: a write that failed (a
// full disk, say) fails the command, said as a save to it says it.
int Flushed(int status) {
    FlushStandardOutput();
    if (!std::ferror(stdout)) return status;
    // A write stdio made on its own, its buffer full, keeps no reason.
    const std::string reason =
        standardOutputError ? std::strerror(standardOutputError) : "not all of the output could be written";
    PrintFailure({ErrorBoxText(kStreamWriteError), DisplayName(std::string(kStandardStream), true), reason});
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage().c_str(), stdout);
            return Flushed(0);
        }
        if (arg == "--version") {
            std::puts("tilora-cli " TILORA_VERSION);
            return Flushed(0);
        }
    }
    try {
        return Flushed(Run(ParseArguments(argc, argv)));
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "tilora-cli: %s\nTry 'tilora-cli --help'.\n", e.What.c_str());
        return 2;
    } catch (const TFailure& failure) {
        PrintFailure(failure);
        return 1;
    } catch (const EError& e) {
        PrintFailure({ErrorBoxText(e.what()), {}, e.Reason()});
        return 1;
    } catch (const std::bad_alloc&) {
        PrintFailure({"Out of memory.", {}, {}});
        return 1;
    } catch (const std::exception& e) {
        PrintFailure({ErrorBoxText(e.what()), {}, "internal error"});
        return 1;
    }
}
