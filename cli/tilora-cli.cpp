// tilora-cli: the window's open, mix, edit and save logic without a window,
// for batch work. Every step goes through the same core as the window, so a
// file written here is the file the window would write.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <chrono>
#include <unistd.h>

#include "files/CountText.h"
#include "files/KestUnit.h"
#include "files/PictureFiles.h"
#include "picture/Bitmap.h"
#include "picture/Error.h"
#include "tiles/Mix.h"
#include "tiles/Random.h"
#include "tiles/Solve.h"
#include "tiles/TileEditor.h"
#include "tiles/TileGrid.h"

#ifndef TILORA_VERSION
#define TILORA_VERSION "unknown"
#endif

namespace {

using namespace tilora;

constexpr const char* kUsage =
    "usage: tilora-cli info FILE\n"
    "       tilora-cli convert IN OUT\n"
    "       tilora-cli mix IN OUT --rows R --cols C [--seed N]\n"
    "       tilora-cli unmix IN OUT --rows R --cols C --seed N\n"
    "       tilora-cli edit IN OUT --rows R --cols C OP...\n"
    "       tilora-cli solve IN OUT --rows R --cols C [--turns] [--flips]\n"
    "       tilora-cli --help | --version\n"
    "\n"
    "OUT is a BMP file when its name ends in .bmp, a JPEG file when it ends in\n"
    ".jpg or .jpeg (letter case ignored); it is written under exactly that name.\n"
    "\n"
    "options:\n"
    "  --rows R, --cols C   grid counts, read as the window reads its count fields\n"
    "                       (a whole number clamped into 2..99, anything else 2)\n"
    "  --seed N             a decimal 64-bit seed: the same picture size, counts\n"
    "                       and seed give the same mix everywhere\n"
    "  --turns, --flips     solve: tiles may also have been turned a quarter or\n"
    "                       half turn (square tiles only), or mirrored\n"
    "  --display-depth D    bits per pixel of the display the decoders assume\n"
    "                       (default 24; 8 or fewer gives colour JPEGs a palette)\n"
    "\n"
    "solve puts a mixed picture back without its seed, from the pixels alone,\n"
    "with the grid it was mixed with; the remainder strips stay where they are.\n"
    "\n"
    "edit operations, applied in order as left presses at picture coordinates:\n"
    "  swap:X1,Y1:X2,Y2     drag the tile under X1,Y1 onto the tile under X2,Y2\n"
    "  fliph:X,Y            mirror the tile under X,Y left to right\n"
    "  flipv:X,Y            mirror it top to bottom\n"
    "  rot90:X,Y            turn it a quarter turn counter-clockwise\n"
    "  rot-90:X,Y           turn it a quarter turn clockwise\n";

// A wrong command line; its text goes before the usage.
struct TUsageError {
    std::string What;
};

// What the window's control keeps when the picture shown is empty.
constexpr TSize kEmptyControlSize{456, 329};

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

struct TEditOp {
    TLeftClickMode Mode = TLeftClickMode::Drags;
    int32_t X = 0, Y = 0;      // the press
    int32_t X2 = 0, Y2 = 0;    // the release of a swap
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

struct TArguments {
    std::string Command;
    std::vector<std::string> Positional;
    std::optional<std::string> Rows, Cols, Seed, DisplayDepth;
    bool Turns = false, Flips = false;
};

TArguments ParseArguments(int argc, char** argv) {
    TArguments args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (args.Command.empty()) args.Command = arg;
            else args.Positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--turns" || arg == "--flips") {
            (arg == "--turns" ? args.Turns : args.Flips) = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string key = arg.substr(0, equals);
        std::optional<std::string>* slot = nullptr;
        if (key == "--rows") slot = &args.Rows;
        else if (key == "--cols") slot = &args.Cols;
        else if (key == "--seed") slot = &args.Seed;
        else if (key == "--display-depth") slot = &args.DisplayDepth;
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

TPictureType OutputType(const std::string& name) {
    const std::string ext = ExtractFileExt(name);
    if (EqualNoCase(ext, ".bmp")) return TPictureType::Bitmap;
    if (EqualNoCase(ext, ".jpg") || EqualNoCase(ext, ".jpeg")) return TPictureType::Jpeg;
    throw TUsageError{"the output name must end in .bmp, .jpg or .jpeg: " + name};
}

// A message the user would read in one of the window's boxes.
struct TUserMessage {
    std::string Text;
};

TBitmap Open(const std::string& name, int displayDepth) {
    TBitmap picture;
    if (auto failure = OpenPictureFile(name, displayDepth, picture)) throw TUserMessage{failure->Message};
    return picture;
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
        const int done = int(fraction * kWidth + 0.5);
        std::fprintf(stderr, "\rsolving [%s%s] %3d%%", std::string(size_t(done), '#').c_str(),
                     std::string(size_t(kWidth - done), ' ').c_str(), int(fraction * 100 + 0.5));
        std::fflush(stderr);
        drawn_ = true;
    }
    void Finish() {
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    ~TProgressBar() { Finish(); }

private:
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

TTileGrid GridFor(const TBitmap& picture, const TArguments& args) {
    TTileGrid grid;
    grid.Control = picture.Empty() ? kEmptyControlSize : picture.Size();
    grid.Rows = ReadCount(*args.Rows);
    grid.Cols = ReadCount(*args.Cols);
    return grid;
}

void PrintInfo(const TBitmap& picture) {
    const TPixelFormat& format = picture.Format();
    std::string masks = "none";
    if (!format.Masks.IsNone()) {
        char text[32];
        std::snprintf(text, sizeof text, "%08" PRIx32 ",%08" PRIx32 ",%08" PRIx32, format.Masks.Red,
                      format.Masks.Green, format.Masks.Blue);
        masks = text;
    }
    std::printf("%" PRId32 "x%" PRId32 " %dbpp palette=%zu masks=%s header=%s\n", picture.Width(), picture.Height(),
                format.BitsPerPixel, format.Palette.size(), masks.c_str(), format.Os2Header ? "os2" : "windows");
}

int Run(const TArguments& args) {
    const std::string& command = args.Command;
    const bool gridCommand = command == "mix" || command == "unmix" || command == "edit" || command == "solve";
    if (command != "info" && command != "convert" && !gridCommand)
        throw TUsageError{command.empty() ? "no command given" : "unknown command " + command};

    // Which arguments each command takes.
    const size_t files = command == "info" ? 1 : 2;
    if (args.Positional.size() < files || (command != "edit" && args.Positional.size() > files))
        throw TUsageError{"wrong number of arguments for " + command};
    if (command == "edit" && args.Positional.size() == files) throw TUsageError{"edit needs at least one operation"};
    if (gridCommand && (!args.Rows || !args.Cols)) throw TUsageError{command + " needs --rows and --cols"};
    if (!gridCommand && (args.Rows || args.Cols)) throw TUsageError{command + " takes no --rows or --cols"};
    if (command == "unmix" && !args.Seed) throw TUsageError{"unmix needs --seed"};
    if (args.Seed && command != "mix" && command != "unmix") throw TUsageError{command + " takes no --seed"};
    if ((args.Turns || args.Flips) && command != "solve") throw TUsageError{command + " takes no --turns or --flips"};

    uint64_t seed = 0;
    if (args.Seed && !ParseSeed(*args.Seed, seed)) throw TUsageError{"--seed takes a decimal 64-bit number"};
    int64_t depth = 24;
    if (args.DisplayDepth && !ParseInt64(*args.DisplayDepth, 1, 64, depth))
        throw TUsageError{"--display-depth takes a number of bits from 1 to 64"};

    std::vector<TEditOp> ops;
    for (size_t i = files; i < args.Positional.size(); ++i) ops.push_back(ParseEditOp(args.Positional[i]));

    const std::string& in = args.Positional[0];
    if (command == "info") {
        PrintInfo(Open(in, int(depth)));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    const std::string& out = args.Positional[1];
    const TPictureType type = OutputType(out);
    TBitmap picture = Open(in, int(depth));

    if (command == "mix") {
        // The loaded picture stays apart from the displayed one, as in the
        // window: the mix reads one and writes the other.
        TBitmap loaded = picture;
        TRandom random(args.Seed ? seed : TRandom::TimeOfDaySeed());
        MixTiles(picture, loaded, GridFor(picture, args), random);
    } else if (command == "unmix") {
        TRandom random(seed);
        UnmixTiles(picture, GridFor(picture, args), random);
    } else if (command == "solve") {
        const TTileGrid grid = GridFor(picture, args);
        if (args.Turns && grid.TileWidth() != grid.TileHeight())
            throw TUsageError{"--turns needs square tiles; these are " + std::to_string(grid.TileWidth()) + " x " +
                              std::to_string(grid.TileHeight()) + " pixels"};
        TSolveOptions options;
        options.Turns = args.Turns;
        options.Flips = args.Flips;
        TProgressBar bar;
        options.Progress = [&](double fraction) { bar.Show(fraction); };
        const TSolution solution = SolveTiles(picture, grid, options);
        bar.Finish();
        ApplySolution(picture, grid, solution);
    } else if (command == "edit") {
        const TTileGrid grid = GridFor(picture, args);
        TRecordedTile tile;
        for (const TEditOp& op : ops) {
            RecordTile(tile, grid, op.X, op.Y);
            if (op.Mode == TLeftClickMode::Drags) DropTile(picture, tile, grid, op.X2, op.Y2);
            else ApplyPressMode(picture, tile, grid, op.Mode);
        }
    }

    SavePictureFile(picture, out, type);
    return 0;
}

// The error box's text: a full stop is added when the message ends in a
// character whose code lies above that of ".".
std::string AsErrorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--version") {
            std::puts("tilora-cli " TILORA_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    try {
        return Run(ParseArguments(argc, argv));
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "tilora-cli: %s\n%s", e.What.c_str(), kUsage);
        return 2;
    } catch (const TUserMessage& e) {
        // The open command's box shows its message as it stands.
        std::fprintf(stderr, "%s\n", e.Text.c_str());
        return 1;
    } catch (const EError& e) {
        std::fprintf(stderr, "%s\n", AsErrorBoxText(e.what()).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory.\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", AsErrorBoxText(e.what()).c_str());
        return 1;
    }
}
