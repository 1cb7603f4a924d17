#include "cli/Arguments.h"

#include <algorithm>
#include <iterator>

#include "files/CountText.h"
#include "files/KestUnit.h"
#include "files/TiloraUnit.h"
#include "picture/PngCodec.h"

namespace tilora::cli {

namespace {

constexpr TOption kOptionTable[] = {
    {"--help", "", "show this help and exit", "-h"},
    {"--version", "", "show the version and exit"},
    {"--rows", "R",
     "grid rows, read as the window reads its count fields: a whole number (leading zeros, '+', '$' for "
     "hex), clamped into 2..99 with a note on standard error; text that is no number is refused"},
    {"--cols", "C", "grid columns, read as --rows"},
    {"--seed", "N",
     "a decimal 64-bit seed: the same picture size, counts and seed give the same mix everywhere; "
     "without one, mix takes the clock's and prints it ('seed N') on standard error, so the mix can be "
     "undone with unmix"},
    {"--format", "bmp|jpeg|png", "the type to write to standard output ('-' as OUT)"},
    {"--quality", "Q", "JPEG quality of OUT, 1..100 (default 90, as the window); a JPEG IN is then re-encoded"},
    {"--png-level", "L",
     "zlib level of a PNG OUT, 0..9: 1, the default, is the fastest; 9 packs tightest, in several times the "
     "time; 0 stores the pixels uncompressed"},
    {"--lossless", "",
     "mix, unmix, edit: a JPEG into a JPEG by moving its blocks, so nothing is decoded or lost; a usage error "
     "when the tiles are not whole blocks (it names counts that are) or an edit needs pixels. Without it, "
     "that is done whenever it can be, with the note 'lossless: blocks moved'"},
    {"--reencode", "", "mix, unmix, edit: decode a JPEG IN and encode the result again, as the window saves it"},
    {"--display-depth", "D",
     "bits per pixel of the display the decoders assume (default 24; 8 or fewer gives colour JPEGs a "
     "palette)"},
    {"--json", "", "info: one JSON array of objects with the same fields"},
    {"--turns", "", "solve: tiles may also have been turned a quarter or half turn (square tiles only)"},
    {"--flips", "", "solve: tiles may also have been mirrored"},
    {"--report", "FILE",
     "solve: also write the answer as JSON to FILE ('-': standard output): the grid, the confidence, "
     "whether the solve is doubtful, and for each cell the cell of IN its tile came from, its quarter "
     "turns, its mirroring and its confidence"},
    {"--marked", "FILE",
     "solve: also write the solved picture with each doubted tile outlined in red and yellow, as BMP, "
     "JPEG or PNG by FILE's name"},
};

const TOption* FindOption(std::string_view name) {
    for (const TOption& option : kOptionTable)
        if (option.Name == name || (!option.Short.empty() && option.Short == name)) return &option;
    return nullptr;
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
int32_t ParseCount(const std::string& option, const std::string& text, std::vector<std::string>& notes) {
    int32_t value = 0;
    if (!TryReadInt32(text, value)) throw TUsageError{option + " takes a whole number, not '" + text + "'"};
    const int32_t count = ReadCount(text);
    if (count != value) notes.push_back(option + " " + text + " read as " + std::to_string(count));
    return count;
}

}  // namespace

std::span<const TOption> Options() { return kOptionTable; }

const std::string* TArguments::Value(std::string_view option) const {
    const auto it = Values.find(option);
    return it == Values.end() ? nullptr : &it->second;
}

TArguments ParseArguments(int argc, const char* const* argv) {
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
        const TOption* option = FindOption(key);
        if (!option) throw TUsageError{"unknown option " + key};
        if (option->Value.empty()) {
            if (equals != std::string::npos) throw TUsageError{key + " takes no value"};
            args.Flags.insert(std::string(option->Name));
            continue;
        }
        if (equals != std::string::npos) {
            args.Values[std::string(option->Name)] = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc) throw TUsageError{key + " needs a value"};
            args.Values[std::string(option->Name)] = argv[++i];
        }
    }
    return args;
}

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

namespace {

// IN (or FILE...), OUT and the edit operations.
void CheckFiles(const std::string& name, unsigned takes, const TArguments& args, TInvocation& call) {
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
}

// OUT's type, and the options of its encoder.
void CheckOutput(unsigned takes, const TArguments& args, TInvocation& call) {
    // Standard input says its type in its first bytes; standard output
    // cannot, so it alone takes --format.
    std::optional<TPictureType> format;
    if (const std::string* text = args.Value("--format")) {
        if (call.Out != kStandardStream) throw TUsageError{"--format is only for '-' as OUT"};
        if (EqualNoCase(*text, "bmp")) format = TPictureType::Bitmap;
        else if (EqualNoCase(*text, "jpeg") || EqualNoCase(*text, "jpg")) format = TPictureType::Jpeg;
        else if (EqualNoCase(*text, "png")) format = TPictureType::Png;
        else throw TUsageError{"--format takes bmp, jpeg or png, not '" + *text + "'"};
    }
    if (takes & kOutput) {
        if (call.Out == kStandardStream) {
            if (!format) throw TUsageError{"writing to standard output needs --format bmp, jpeg or png"};
            call.OutType = *format;
        } else if (const auto type = PictureTypeOfName(call.Out, TPictureNames::WithPng)) {
            call.OutType = *type;
        } else {
            throw TUsageError{"the output name must end in .bmp, .jpg, .jpeg or .png: " + call.Out};
        }
    }

    if (const std::string* text = args.Value("--quality")) {
        if (!(takes & kOutput) || call.OutType != TPictureType::Jpeg)
            throw TUsageError{"--quality is only for JPEG output"};
        int64_t quality = 0;
        if (!ParseInt64(*text, 1, 100, quality)) throw TUsageError{"--quality takes a number from 1 to 100"};
        call.Quality = int(quality);
    }
    if (const std::string* text = args.Value("--png-level")) {
        if (!(takes & kOutput) || call.OutType != TPictureType::Png)
            throw TUsageError{"--png-level is only for PNG output"};
        int64_t level = 0;
        if (!ParseInt64(*text, kPngMinLevel, kPngMaxLevel, level))
            throw TUsageError{"--png-level takes a number from 0 to 9"};
        call.PngLevel = int(level);
    }
}

// The grid's counts and the mix's seed.
void CheckGrid(const std::string& name, unsigned takes, const TArguments& args, TInvocation& call) {
    const std::string* rows = args.Value("--rows");
    const std::string* cols = args.Value("--cols");
    if (takes & kGrid) {
        if (!(takes & kGridFound) && (!rows || !cols)) throw TUsageError{name + " needs --rows and --cols"};
        call.FindRows = !rows;
        call.FindCols = !cols;
        if (rows) call.Rows = ParseCount("--rows", *rows, call.Notes);
        if (cols) call.Cols = ParseCount("--cols", *cols, call.Notes);
    } else if (rows || cols) {
        throw TUsageError{name + " takes no --rows or --cols"};
    }

    if (const std::string* text = args.Value("--seed")) {
        if (!(takes & kSeed)) throw TUsageError{name + " takes no --seed"};
        uint64_t seed = 0;
        if (!ParseSeed(*text, seed)) throw TUsageError{"--seed takes a decimal 64-bit number"};
        call.Seed = seed;
    } else if (takes & kSeedNeeded) {
        throw TUsageError{name + " needs --seed"};
    }
}

// What solve writes beside OUT, which must not overwrite IN, OUT or each
// other.
void CheckReports(const std::string& name, unsigned takes, const TArguments& args, TInvocation& call) {
    const std::string* report = args.Value("--report");
    const std::string* marked = args.Value("--marked");
    if ((report || marked) && !(takes & kReports))
        throw TUsageError{name + " takes no " + (report ? "--report" : "--marked")};
    if (report) {
        if (*report == kStandardStream && call.Out == kStandardStream)
            throw TUsageError{"--report - and '-' as OUT would both write standard output"};
        if (*report == call.Out || *report == call.Inputs[0])
            throw TUsageError{"--report must name another file than IN and OUT"};
        call.Report = *report;
    }
    if (marked) {
        if (*marked == kStandardStream) throw TUsageError{"--marked needs a file name, not '-'"};
        const auto type = PictureTypeOfName(*marked, TPictureNames::WithPng);
        if (!type) throw TUsageError{"the --marked name must end in .bmp, .jpg, .jpeg or .png: " + *marked};
        if (*marked == call.Out || *marked == call.Inputs[0] || (report && *marked == *report))
            throw TUsageError{"--marked must name another file than IN, OUT and the report"};
        call.Marked = *marked;
        call.MarkedType = *type;
    }
}

// A JPEG into a JPEG: its blocks moved, or its pixels decoded and encoded
// again. A quality, or a palette for a small display, is asked of pixels.
void CheckJpegPath(const std::string& name, unsigned takes, const TArguments& args, TInvocation& call) {
    const bool lossless = args.Flag("--lossless"), reencode = args.Flag("--reencode");
    if ((lossless || reencode) && !(takes & kBlocks))
        throw TUsageError{name + " takes no " + (lossless ? "--lossless" : "--reencode")};
    if (lossless && reencode) throw TUsageError{"--lossless and --reencode exclude each other"};
    const std::string& in = call.Inputs.empty() ? std::string() : call.Inputs[0];
    const bool jpegIn = in == kStandardStream || (IsPictureFile(in) && !IsBitmapFile(in));
    if (lossless) {
        if (!jpegIn || call.OutType != TPictureType::Jpeg)
            throw TUsageError{"--lossless is only for a JPEG IN and a JPEG OUT"};
        if (args.Value("--quality"))
            throw TUsageError{"--lossless keeps the file's own quality and takes no --quality"};
        if (call.DisplayDepth <= 8)
            throw TUsageError{"--lossless decodes no pixels, so --display-depth " + std::to_string(call.DisplayDepth) +
                              " cannot give them a palette"};
        call.Path = TJpegPath::Lossless;
    } else if (reencode) {
        if (call.OutType != TPictureType::Jpeg) throw TUsageError{"--reencode is only for JPEG output"};
        call.Path = TJpegPath::Reencode;
    } else if (args.Value("--quality") || call.DisplayDepth <= 8) {
        call.Path = TJpegPath::Reencode;
    }
}

}  // namespace

// A command line with several faults is told of the first these find, in
// this order: its files, OUT, the grid, then the rest.
TInvocation Check(std::string_view commandName, unsigned takes, const TArguments& args) {
    const std::string name(commandName);
    TInvocation call;
    CheckFiles(name, takes, args, call);
    CheckOutput(takes, args, call);
    CheckGrid(name, takes, args, call);

    call.Json = args.Flag("--json");
    if (call.Json && !(takes & kJson)) throw TUsageError{name + " takes no --json"};
    CheckReports(name, takes, args, call);
    call.Turns = args.Flag("--turns");
    call.Flips = args.Flag("--flips");
    if ((call.Turns || call.Flips) && !(takes & kOrientations))
        throw TUsageError{name + " takes no " + (call.Turns ? "--turns" : "--flips")};

    if (const std::string* text = args.Value("--display-depth")) {
        int64_t depth = 0;
        if (!ParseInt64(*text, 1, 64, depth)) throw TUsageError{"--display-depth takes a number of bits from 1 to 64"};
        call.DisplayDepth = int(depth);
    }
    CheckJpegPath(name, takes, args, call);
    return call;
}
}  // namespace tilora::cli
